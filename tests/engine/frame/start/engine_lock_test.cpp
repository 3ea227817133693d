// The engine lock: recursion, first-come first-served hand-off with real
// threads, the full queue, the message thread's variant, teardown and rebuild.
#include "engine/frame/start/engine_lock.h"

#include "platform/kernel/sync.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Waits (really) until the lock's queue holds `count` waiters.
bool WaitForWaiters(int count)
{
    for (int i = 0; i < 20000; ++i) {
        if (ViewEngineLock().WaiterCount == count) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return false;
}

std::vector<unsigned> SortedEvents(const EngineLockView& view)
{
    std::vector<unsigned> events(view.WaiterEvents.begin(), view.WaiterEvents.end());
    std::sort(events.begin(), events.end());
    return events;
}

class EngineLockTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ASSERT_EQ(ViewEngineLock().Locked, 0);
        DestroyEngineLock();
    }
};

TEST_F(EngineLockTest, FreeLockAdmitsAtOnceRecursesAndReleasesLevelByLevel)
{
    LockEngine();
    EngineLockView held = ViewEngineLock();
    EXPECT_EQ(held.Created, 1);
    EXPECT_EQ(held.Locked, 1);
    EXPECT_EQ(held.Recursion, 1);
    EXPECT_EQ(held.OwnerThreadId, GetCurrentThreadId());

    LockEngine();
    LockEngine();
    EXPECT_EQ(ViewEngineLock().Recursion, 3);
    UnlockEngine();
    UnlockEngine();
    EXPECT_EQ(ViewEngineLock().Recursion, 1);
    EXPECT_EQ(ViewEngineLock().Locked, 1);

    UnlockEngine();
    EngineLockView freed = ViewEngineLock();
    EXPECT_EQ(freed.Locked, 0);
    EXPECT_EQ(freed.Recursion, 0);
    EXPECT_EQ(freed.OwnerThreadId, kEngineLockNoOwner);
    EXPECT_EQ(freed.WaiterCount, 0);
}

// The owner holds the lock while two threads queue; after its release it asks
// again at once and must come third. The second waiter keeps its own event
// when it moves to the head, and the 256 events are never lost or duplicated.
TEST_F(EngineLockTest, HandsOnFirstComeFirstServedAndKeepsEveryEvent)
{
    LockEngine();
    std::vector<unsigned> events = SortedEvents(ViewEngineLock());
    std::mutex orderGuard;
    std::vector<DWORD> order;
    std::atomic<DWORD> secondId{0};
    unsigned secondEvent = 0;
    EngineLockView seenByFirst{};

    auto admitted = [&](bool first) {
        LockEngine();
        {
            std::lock_guard<std::mutex> hold(orderGuard);
            order.push_back(GetCurrentThreadId());
        }
        if (first) seenByFirst = ViewEngineLock();
        UnlockEngine();
    };
    std::atomic<DWORD> firstId{0};
    std::thread first([&] { firstId = GetCurrentThreadId(); admitted(true); });
    ASSERT_TRUE(WaitForWaiters(1));
    std::thread second([&] { secondId = GetCurrentThreadId(); admitted(false); });
    ASSERT_TRUE(WaitForWaiters(2));
    EngineLockView queued = ViewEngineLock();
    EXPECT_EQ(queued.WaiterThreadIds[0], firstId.load());
    EXPECT_EQ(queued.WaiterThreadIds[1], secondId.load());
    secondEvent = queued.WaiterEvents[1];

    UnlockEngine();
    LockEngine();
    order.push_back(GetCurrentThreadId());
    first.join();
    second.join();

    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(order[0], firstId.load());
    EXPECT_EQ(order[1], secondId.load());
    EXPECT_EQ(order[2], GetCurrentThreadId());
    // Inside the first waiter's hold: the second stands at the head with the
    // event it queued on.
    EXPECT_EQ(seenByFirst.OwnerThreadId, firstId.load());
    EXPECT_EQ(seenByFirst.WaiterThreadIds[0], secondId.load());
    EXPECT_EQ(seenByFirst.WaiterEvents[0], secondEvent);
    EXPECT_EQ(SortedEvents(ViewEngineLock()), events);
    UnlockEngine();
}

TEST_F(EngineLockTest, ThreadsBeyondAFullQueuePollUntilAllAreAdmitted)
{
    constexpr int kThreads = kEngineLockWaiterMax + 8;
    LockEngine();
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&] {
            LockEngine();
            LockEngine();
            ++admitted;
            UnlockEngine();
            UnlockEngine();
        });
    }
    ASSERT_TRUE(WaitForWaiters(kEngineLockWaiterMax));
    EXPECT_EQ(admitted.load(), 0);
    UnlockEngine();
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(admitted.load(), kThreads);
    EXPECT_EQ(ViewEngineLock().WaiterCount, 0);
}

// Threads taking the lock as fast as they can, the owner again inside, one of
// them the message thread's way: never two inside at once, no hold lost, and
// the lock free and its queue empty at the end.
TEST_F(EngineLockTest, ThreadsTakingTheLockAtOnceAreKeptApart)
{
    constexpr int kThreads = 4, kRounds = 20000;
    std::atomic<int> inside{0};
    long long counter = 0;
    bool overlapped = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                if (t == 0) {
                    if (LockEngineUnlessQuit([] { return 0; }) != 1) return;
                } else {
                    LockEngine();
                }
                if (inside.exchange(1) != 0) overlapped = true;
                if (i % 3 == 0) LockEngine();
                ++counter;
                if (i % 3 == 0) UnlockEngine();
                inside = 0;
                if (i % 2 == 0) {
                    UnlockEngineNoYield();
                } else {
                    UnlockEngine();
                }
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, static_cast<long long>(kThreads) * kRounds);
    const EngineLockView view = ViewEngineLock();
    EXPECT_EQ(view.WaiterCount, 0);
    EXPECT_EQ(view.Recursion, 0);
    EXPECT_EQ(view.OwnerThreadId, kEngineLockNoOwner);
    // Still taken at once afterwards.
    LockEngine();
    EXPECT_EQ(ViewEngineLock().Recursion, 1);
    UnlockEngine();
}

// A signal that holds up the thread it lands on for a few microseconds,
// wherever that thread stands: between any two of its steps.
void HoldUp(int)
{
    for (volatile int i = 0; i < 3000; i = i + 1) {
    }
}

// A teardown after every release on one thread while others take the lock
// (one the message thread's way), each held up at random points as the
// tearing thread tears down: a teardown, and the rebuild behind it, must
// never wipe a hold another thread has just taken. So never two owners, no
// hold lost, nobody stranded, and the lock free at the end.
TEST_F(EngineLockTest, TeardownAndRebuildRacingOtherThreadsNeverAdmitTwo)
{
    constexpr int kTakers = 3, kRounds = 20000;
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = HoldUp;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &before), 0);
    std::atomic<int> inside{0}, running{kTakers + 1}, started{0};
    std::atomic<bool> overlapped{false}, stop{false};
    long long counter = 0;
    std::mutex m;
    std::condition_variable ended;
    auto take = [&](int way) {
        if (way == 1) {
            LockEngineUnlessQuit([] { return 0; });
        } else {
            LockEngine();
        }
        if (inside.exchange(1) != 0) overlapped = true;
        ++counter;
        inside = 0;
        UnlockEngine();
    };
    auto finish = [&] {
        std::lock_guard hold(m);
        if (--running == 0) ended.notify_one();
    };
    std::vector<std::thread> takers;
    std::vector<pthread_t> handles;
    for (int way = 1; way <= kTakers; ++way) {
        takers.emplace_back([&, way] {
            ++started;
            while (!stop) take(way);
            finish();
        });
        handles.push_back(takers.back().native_handle());
    }
    long long teardowns = 0;
    std::thread tearing([&] {
        while (started != kTakers) std::this_thread::yield();
        for (int i = 0; i < kRounds; ++i) {
            take(0);
            pthread_kill(handles[static_cast<std::size_t>(i % kTakers)], SIGUSR1);
            teardowns += DestroyEngineLock();
        }
        stop = true;
        finish();
    });
    {
        std::unique_lock hold(m);
        if (!ended.wait_for(hold, std::chrono::seconds(60), [&] { return running == 0; })) {
            const EngineLockView view = ViewEngineLock();
            std::fprintf(stderr, "stranded: %d thread(s) never finished; lock held %d by %u, %d waiting\n",
                         running.load(), view.Locked, static_cast<unsigned>(view.OwnerThreadId), view.WaiterCount);
            std::fflush(stderr);
            std::_Exit(1);
        }
    }
    tearing.join();
    for (std::thread& thread : takers) thread.join();
    sigaction(SIGUSR1, &before, nullptr);
    EXPECT_FALSE(overlapped);
    EXPECT_GT(teardowns, 0);
    const EngineLockView view = ViewEngineLock();
    EXPECT_EQ(view.Locked, 0);
    EXPECT_EQ(view.Recursion, 0);
    EXPECT_EQ(view.WaiterCount, 0);
    EXPECT_EQ(view.OwnerThreadId, kEngineLockNoOwner);
    // Still taken at once afterwards.
    LockEngine();
    EXPECT_EQ(ViewEngineLock().Recursion, 1);
    UnlockEngine();
}

std::atomic<int> g_quit{0};
int QuitRequested() { return g_quit.load(); }

TEST_F(EngineLockTest, MessageThreadVariantTakesTheLockOrLeavesTheQueueOnQuit)
{
    g_quit = 0;
    std::atomic<int> result{-1};
    LockEngine();
    std::thread waiter([&] {
        result = LockEngineUnlessQuit(QuitRequested);
        if (result == 1) UnlockEngineNoYield();
    });
    ASSERT_TRUE(WaitForWaiters(1));
    UnlockEngine();
    waiter.join();
    EXPECT_EQ(result.load(), 1);

    LockEngine();
    std::thread quitter([&] { result = LockEngineUnlessQuit(QuitRequested); });
    ASSERT_TRUE(WaitForWaiters(1));
    g_quit = 1;
    NudgeEngineLockWaiters();
    quitter.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(ViewEngineLock().WaiterCount, 0);
    UnlockEngine();
}

// A head that leaves on quit after the release chose it passes the wake-up
// on: the thread behind it must not be stranded.
TEST_F(EngineLockTest, HeadLeavingOnQuitWakesTheNextWaiter)
{
    g_quit = 0;
    LockEngine();
    std::thread messageThread([] { LockEngineUnlessQuit(QuitRequested); });
    ASSERT_TRUE(WaitForWaiters(1));
    std::atomic<int> admitted{0};
    std::thread game([&] {
        LockEngine();
        admitted = 1;
        UnlockEngine();
    });
    ASSERT_TRUE(WaitForWaiters(2));
    g_quit = 1;
    UnlockEngine();
    messageThread.join();
    game.join();
    EXPECT_EQ(admitted.load(), 1);
}

TEST_F(EngineLockTest, TeardownBuildsANewLockOnNextUseButNeverUnderAWaiter)
{
    LockEngine();
    EngineLockView before = ViewEngineLock();
    UnlockEngine();
    EXPECT_EQ(DestroyEngineLock(), 1);
    EXPECT_EQ(ViewEngineLock().Created, 0);

    LockEngine();
    EngineLockView rebuilt = ViewEngineLock();
    EXPECT_EQ(rebuilt.Created, 1);
    EXPECT_EQ(rebuilt.Builds, before.Builds + 1);
    EXPECT_GT(*std::min_element(rebuilt.WaiterEvents.begin(), rebuilt.WaiterEvents.end()),
              *std::max_element(before.WaiterEvents.begin(), before.WaiterEvents.end()));

    std::thread waiter([] {
        LockEngine();
        UnlockEngine();
    });
    ASSERT_TRUE(WaitForWaiters(1));
    EXPECT_EQ(DestroyEngineLock(), 0);
    EXPECT_EQ(ViewEngineLock().Created, 1);
    UnlockEngine();
    waiter.join();
}

}  // namespace
