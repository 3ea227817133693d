// Clock, sleep, local time and debugger output of the real machine.
#include <sched.h>
#include <x86intrin.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/host/host.h"
#include "platform/kernel/codepage.h"

namespace {

// Backs a host's time and debug hooks with the Linux machine itself. The timer and performance
// counter both derive from one monotonic nanosecond reading, so they agree with each other and do
// not jump when the wall clock is set; only local time follows the wall clock. The functions share
// no state, apart from a debug switch that is read once.
LONGLONG MonotonicNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<LONGLONG>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

}  // namespace

DWORD HostRealTimerMilliseconds()
{
    // The cast keeps the low 32 bits, so the count wraps to 0 after about 49.7 days; differences
    // taken in unsigned arithmetic stay right across the wrap.
    return static_cast<DWORD>(static_cast<ULONGLONG>(MonotonicNanoseconds()) / 1000000u);
}

LONGLONG HostRealPerfCounter()
{
    return MonotonicNanoseconds();
}

LONGLONG HostRealPerfFrequency()
{
    return 1000000000LL;
}

LONGLONG HostRealTimeStampCounter()
{
    return static_cast<LONGLONG>(__rdtsc());
}

UINT HostRealTimerMinPeriod()
{
    return 1;
}

void HostRealSleep(DWORD milliseconds)
{
    if (milliseconds == 0) {
        sched_yield();
        return;
    }
    // 1500 ms becomes 1 s and 500000000 ns; the nanosecond part has to stay below one second.
    timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
    // A signal ends nanosleep early and leaves the remaining time in wait, so the loop sleeps only
    // the rest.
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

void HostRealLocalTime(WORD fields[8])
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    fields[0] = static_cast<WORD>(local.tm_year + 1900);
    fields[1] = static_cast<WORD>(local.tm_mon + 1);
    fields[2] = static_cast<WORD>(local.tm_wday);
    fields[3] = static_cast<WORD>(local.tm_mday);
    fields[4] = static_cast<WORD>(local.tm_hour);
    fields[5] = static_cast<WORD>(local.tm_min);
    // tm_sec may be 60 in a leap second.
    fields[6] = static_cast<WORD>(local.tm_sec > 59 ? 59 : local.tm_sec);
    fields[7] = static_cast<WORD>(now.tv_nsec / 1000000);
}

void HostRealDebugOutput(const char* text)
{
    static const bool enabled = [] {
        const char* flag = std::getenv("TELVA_DEBUG_OUTPUT");
        return flag != nullptr && flag[0] != '\0' && std::strcmp(flag, "0") != 0;
    }();
    if (!enabled || text == nullptr) {
        return;
    }
    std::string utf8;
    if (!SjisToUtf8(text, std::strlen(text), &utf8)) {
        // Text that does not convert is written with its bytes unchanged.
        utf8 = text;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
}
