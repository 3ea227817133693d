// The presenting part of the host in use; a host without one gets a display
// that shows nothing and runs on the real clock at 60 Hz.
#include <time.h>

#include "platform/ddraw/present_backend.h"
#include "platform/host/host.h"

namespace {

ULONGLONG RealNow()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<ULONGLONG>(ts.tv_sec) * 1000000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000u;
}

void RealWaitUntil(ULONGLONG microseconds)
{
    const ULONGLONG now = RealNow();
    if (microseconds <= now) return;
    const ULONGLONG wait = microseconds - now;
    timespec ts{static_cast<time_t>(wait / 1000000u), static_cast<long>(wait % 1000000u) * 1000};
    nanosleep(&ts, nullptr);
}

const PresentHostOps kNoDisplay = {
    .RefreshRate = [] { return 60; },
    .Is555 = [] { return false; },
    .VideoMemory = [] { return static_cast<DWORD>(16u << 20); },
    .Present = [](HWND, const PresentImage&) {},
    .NowMicroseconds = RealNow,
    .WaitUntil = RealWaitUntil,
    .Poll = [] {},
};

}  // namespace

const PresentHostOps& PresentHost()
{
    const PresentHostOps* ops = HostGet().present;
    return ops != nullptr ? *ops : kNoDisplay;
}
