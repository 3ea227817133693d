// A bound on calls that could wait for ever in the engine's pump. (<chrono>
// itself is left out: its literals do not convert to the Shift-JIS execution
// character set; the duration types come with <condition_variable>.)
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine/frame/window/main_window.h"

// Runs `calls` on this thread. When they have not returned within a second,
// a watchdog sets the quit state, which ends any wait of the pump: a wait
// that would never end fails the test instead of hanging it. True when the
// calls returned in time.
template <typename Calls>
bool EndsWithinASecond(Calls calls)
{
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool late = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        if (!cv.wait_for(lock, std::chrono::seconds(1), [&] { return done; })) {
            late = true;
            gWin.Run.Quit = 1;
        }
    });
    calls();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_one();
    watchdog.join();
    return !late;
}
