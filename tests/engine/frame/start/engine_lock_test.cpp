// The engine lock: recursion, first-come first-served hand-off with real
// threads, the full queue, the message thread's variant, teardown and rebuild.
#include "engine/frame/start/engine_lock.h"

#include "platform/kernel/sync.h"

#include "support/teardown_race.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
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

// A teardown after every release on one thread while others take the lock
// (one the message thread's way), each held up at random points as the
// tearing thread tears down: a teardown, and the rebuild behind it, must
// never wipe a hold another thread has just taken. So never two owners, no
// hold lost, nobody stranded, and the lock free at the end.
TEST_F(EngineLockTest, TeardownAndRebuildRacingOtherThreadsNeverAdmitTwo)
{
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    long long teardowns = 0;
    auto take = [&](int way) {
        if (way == 1) {
            LockEngineUnlessQuit([] { return 0; });
        } else {
            LockEngine();
        }
        if (inside.exchange(1) != 0) overlapped = true;
        inside = 0;
        UnlockEngine();
    };
    teardown_race::Run(3, 20000, take, [&] {
        take(0);
        teardowns += DestroyEngineLock();
    });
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

std::atomic<int> g_handlerStep{0};
std::atomic<bool> g_handlerEnds{false};
std::atomic<int> g_handlerTeardown{-1};
void TakeTheLockInAHandler(int)
{
    const int saved = errno;
    g_handlerStep = 1;
    LockEngine();
    UnlockEngine();
    if (g_handlerEnds) g_handlerTeardown = DestroyEngineLock();
    g_handlerStep = 2;
    errno = saved;
}

// A signal handler that takes the lock, or takes it and tears it down (as a
// program's exit() in a handler ends the engine), inside its thread's own
// wait for the lock: the handler is admitted in turn and its teardown
// returns, and the interrupted wait, going on when the handler returns, is
// admitted after it (building the lock again after a teardown).
TEST_F(EngineLockTest, HandlerInsideItsThreadsWaitTakesOrEndsTheLockAndTheWaitGoesOn)
{
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = TakeTheLockInAHandler;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, &before);
    for (const bool ends : {false, true}) {
        g_handlerStep = 0;
        g_handlerEnds = ends;
        g_handlerTeardown = -1;
        LockEngine();
        std::atomic<bool> admitted{false};
        std::thread waiter([&] {
            LockEngine();
            admitted = true;
            UnlockEngine();
        });
        ASSERT_TRUE(WaitForWaiters(1));
        pthread_kill(waiter.native_handle(), SIGUSR2);
        while (g_handlerStep == 0) std::this_thread::yield();
        // The handler's LockEngine waits meanwhile, in the thread's one entry.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ViewEngineLock().WaiterCount, 1);
        UnlockEngine();
        for (int i = 0; i < 10000 && !admitted; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (!admitted) {
            // The thread is stuck for good: in the handler, or in the wait it interrupted.
            std::fprintf(stderr, "stranded: the interrupted waiter (handler %s, at step %d) was never admitted\n",
                         ends ? "ending the lock" : "taking the lock", g_handlerStep.load());
            std::fflush(stderr);
            std::_Exit(1);
        }
        waiter.join();
        EXPECT_EQ(g_handlerStep.load(), 2);
        EXPECT_EQ(g_handlerTeardown.load(), ends ? 1 : -1);
        EXPECT_EQ(ViewEngineLock().Created, 1);
        EXPECT_EQ(ViewEngineLock().WaiterCount, 0);
    }
    sigaction(SIGUSR2, &before, nullptr);
}

}  // namespace
