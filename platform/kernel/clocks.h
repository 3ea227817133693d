// Clocks: the multimedia timer (milliseconds, 32 bits, wrapping), its
// resolution, the performance counter, the processor's time-stamp counter
// and the local date and time.
//
// All readings come from the host: on the headless host they follow the
// virtual clock (platform/host/headless/control.h), so tests decide what each
// reading gives. Only differences between readings of one clock mean
// anything; the origins differ.
#pragma once

#include "platform/kernel/base.h"

using MMRESULT = UINT;
constexpr MMRESULT TIMERR_NOERROR = 0;
constexpr MMRESULT TIMERR_NOCANDO = 97;

struct TIMECAPS {
    UINT wPeriodMin;  // finest timer resolution in milliseconds
    UINT wPeriodMax;
};

// Milliseconds since an arbitrary origin, wrapping at 2^32.
DWORD timeGetTime();
// Fills caps (capsSize must be sizeof(TIMECAPS)); TIMERR_NOERROR or TIMERR_NOCANDO.
MMRESULT timeGetDevCaps(TIMECAPS* caps, UINT capsSize);
// Requests a timer resolution between the minimum and maximum period.
MMRESULT timeBeginPeriod(UINT period);
MMRESULT timeEndPeriod(UINT period);

struct LARGE_INTEGER {
    LONGLONG QuadPart;
};

// Counts per second of the performance counter; FALSE with 0 when there is none.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// The counter's reading; FALSE with 0 when there is none.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);

// The processor's time-stamp counter (RDTSC), as a signed 64-bit value.
LONGLONG ReadTimeStampCounter();

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1-12
    WORD wDayOfWeek;  // 0 Sunday
    WORD wDay;        // 1-31
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

void GetLocalTime(SYSTEMTIME* time);
