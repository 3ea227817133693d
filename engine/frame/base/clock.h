// Clocks: a 32-bit millisecond count (the multimedia timer, or the processor's
// time-stamp counter on request), a 64-bit microsecond count (the performance
// counter when it proved at least as fine as the timer, else the timer) and
// the local date and time.
#pragma once

#include "platform/types.h"

struct ClockState {
    int UsePerfCounter;            // 1: microseconds come from the performance counter
    LONGLONG PerfCounterFrequency; // counts per second
    // Results of the system report, kept when the window state is cleared.
    int HasTimeStampCounter;       // 1: the processor has a time-stamp counter
    LONGLONG TscCalibrationTicks;  // counter ticks over the 500 ms calibration
};

extern ClockState gClock;

// Read by the clocks, owned by start-up: 1 while the engine is up (the
// time-stamp counter serves only then).
extern int EngineUpFlag;

struct LocalDateTime {
    int Year;
    int Month;  // 1-12
    int Day;    // 1-31
    int Hour;   // 0-23
    int Minute; // 0-59
    int Second; // 0-59
};

int GetMillisecondCountBody(int useTsc);
LONGLONG GetMicrosecondCount(int useTsc);
int GetLocalDateTime(LocalDateTime* out);

// Start-up: UsePerfCounter := whether the machine has a performance counter.
int ProbePerformanceCounter();

// Window creation: raises the timer resolution for the life of the process
// and, when there is a performance counter, races it against the multimedia
// timer (one pass of `pumpPass` before each round; a non-zero result ends the
// race) until one has changed 60 times. The counter is kept unless it changed
// less often than the timer. Gives 0.
int ChooseTimerSource(int (*pumpPass)());

// Counts time-stamp-counter ticks over 500 ms of the multimedia timer (a busy
// wait) into TscCalibrationTicks and gives them.
LONGLONG CalibrateTimeStampCounter();
