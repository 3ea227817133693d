// A race of a teardown against threads that take the engine lock: one thread
// calls `tear` again and again, and after each call holds up one of the
// taking threads with a signal (for a few microseconds, wherever it stands:
// between any two of its steps), while the takers call `take` until the
// tearing is over. A run in which a thread never finishes ends the test
// program with a line saying so, as a lock left held for good would leave the
// test waiting for ever.
#pragma once

#include "engine/frame/start/engine_lock.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

namespace teardown_race {

inline void HoldUp(int)
{
    for (volatile int i = 0; i < 3000;) {
        i = i + 1;
    }
}

// take(way) runs on taker `way` (1 to takers); tear() runs `rounds` times.
template <typename Take, typename Tear>
void Run(int takers, int rounds, Take take, Tear tear)
{
    struct sigaction action {};
    struct sigaction before {};
    action.sa_handler = HoldUp;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR1, &action, &before);
    std::atomic<int> running{takers + 1}, started{0};
    std::atomic<bool> stop{false};
    std::mutex m;
    std::condition_variable ended;
    auto finish = [&] {
        std::lock_guard hold(m);
        if (--running == 0) ended.notify_one();
    };
    std::vector<std::thread> threads;
    std::vector<pthread_t> handles;
    for (int way = 1; way <= takers; ++way) {
        threads.emplace_back([&, way] {
            ++started;
            while (!stop) take(way);
            finish();
        });
        handles.push_back(threads.back().native_handle());
    }
    std::thread tearing([&] {
        while (started != takers) std::this_thread::yield();
        for (int i = 0; i < rounds; ++i) {
            tear();
            pthread_kill(handles[static_cast<std::size_t>(i % takers)], SIGUSR1);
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
    for (std::thread& thread : threads) thread.join();
    sigaction(SIGUSR1, &before, nullptr);
}

}  // namespace teardown_race
