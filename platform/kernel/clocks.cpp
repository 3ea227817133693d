// Clocks, read through the host.
#include "platform/kernel/clocks.h"

#include "platform/host/host.h"

namespace {

// Passes each clock reading on to the host that HostGet gives at that moment and puts the answer
// into the caller's structure or result. No state is kept here, so the calls need no order among
// themselves. The longest timer period is fixed by this layer, while the shortest is asked of the
// host.
constexpr UINT kTimerMaxPeriod = 1000000;

}  // namespace

DWORD timeGetTime()
{
    return HostGet().TimerMilliseconds();
}

MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT capsSize)
{
    if (caps == nullptr || capsSize != sizeof(TIMECAPS)) {
        return TIMERR_NOCANDO;
    }
    caps->wPeriodMin = HostGet().TimerMinPeriod();
    caps->wPeriodMax = kTimerMaxPeriod;
    return TIMERR_NOERROR;
}

MMRESULT timeBeginPeriod(UINT period)
{
    // Only the range is checked, both ends included: with a host minimum of 1, periods 1 and
    // 1000000 pass and 0 fails.
    return period < HostGet().TimerMinPeriod() || period > kTimerMaxPeriod ? TIMERR_NOCANDO : TIMERR_NOERROR;
}

MMRESULT timeEndPeriod(UINT period)
{
    return timeBeginPeriod(period);
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency)
{
    LONGLONG value = HostGet().PerfFrequency();
    if (frequency != nullptr) {
        frequency->QuadPart = value;
    }
    return value != 0 ? TRUE : FALSE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count)
{
    const HostOps& host = HostGet();
    // A frequency of 0 means there is no counter, so it is not read and the caller's count becomes
    // 0.
    if (host.PerfFrequency() == 0) {
        if (count != nullptr) {
            count->QuadPart = 0;
        }
        return FALSE;
    }
    LONGLONG value = host.PerfCounter();
    if (count != nullptr) {
        count->QuadPart = value;
    }
    return TRUE;
}

LONGLONG ReadTimeStampCounter()
{
    return HostGet().TimeStampCounter();
}

void GetLocalTime(SYSTEMTIME* time)
{
    if (time == nullptr) {
        return;
    }
    WORD fields[8] = {};
    HostGet().LocalTime(fields);
    time->wYear = fields[0];
    time->wMonth = fields[1];
    time->wDayOfWeek = fields[2];
    time->wDay = fields[3];
    time->wHour = fields[4];
    time->wMinute = fields[5];
    time->wSecond = fields[6];
    time->wMilliseconds = fields[7];
}
