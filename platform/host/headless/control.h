// Control of the headless host, for tests.
//
// Virtual clock: one time line in microseconds, which moves only when told:
// by HeadlessClockSet/Advance, by a step after each reading of a source, or
// by a step on each Sleep. The sources read it as:
//   timer    (timeGetTime)             = time / 1000, wrapping at 2^32
//   counter  (QueryPerformanceCounter) = time * counter frequency / 1000000
//   TSC      (ReadTimeStampCounter)    = time * TSC frequency / 1000000
// After a reading, the time moves on by that source's read step. Sleep(ms)
// moves it by ms when "sleep advances" is on, then by the sleep step; it
// also really sleeps min(ms, real sleep cap) milliseconds, so that other
// threads run (cap 1 by default).
//
// Fault points: HeadlessFailCall("CreateFileA", 3) makes the 3rd call that
// asks that point (counted from now) fail; count > 1 fails that many calls in
// a row, count -1 every call from the Nth on.
//
// HeadlessReset() puts everything back as at program start: time 0, no
// steps, counter 10 MHz, TSC 3 GHz, timer minimum period 1 ms, the real
// processor and system records, no faults, empty debugger capture, no exit
// hook. Call it in each test's set-up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/host.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/system.h"
#include "platform/host/headless/input_control.h"  // scripted keyboard, mouse and joypads

void HeadlessReset();

// Clock.
void HeadlessClockSet(ULONGLONG microseconds);
void HeadlessClockAdvance(ULONGLONG microseconds);
ULONGLONG HeadlessClockNow();
void HeadlessClockSetTimerStep(ULONGLONG microsecondsPerRead);
// From now on only the calling thread's readings and sleeps move the clock
// (its sleeps below the real sleep cap no longer yield the processor); other
// threads read it as it stands and sleep for real, 20 ms at most.
void HeadlessClockOwnThread();
void HeadlessClockSetCounterStep(ULONGLONG microsecondsPerRead);
void HeadlessClockSetTscStep(ULONGLONG microsecondsPerRead);
// Per Sleep: advance by the requested milliseconds (on/off), then by stepMicroseconds.
void HeadlessClockSetSleepRule(bool advanceByRequest, ULONGLONG stepMicroseconds);
// Sleeps that moved the clock since the reset (with an owner thread: its own).
ULONGLONG HeadlessClockSleeps();
void HeadlessSetRealSleepCap(DWORD milliseconds);
// The replay's clock, owned by the calling thread: each of its sleeps moves
// the clock by the time asked and sleeps for nothing real, each reading of a
// clock moves it by a microsecond (so that a loop waiting on one ends).
void HeadlessClockUseReplayRules();
void HeadlessSetCounterFrequency(LONGLONG countsPerSecond);  // 0: no performance counter
void HeadlessSetTscFrequency(LONGLONG ticksPerSecond);
void HeadlessSetTimerMinPeriod(UINT milliseconds);
// Fixes the local time GetLocalTime gives (null: the real local time again).
void HeadlessSetLocalTime(const SYSTEMTIME* time);

// Faults.
void HeadlessFailCall(const char* point, int nth, int count = 1);
void HeadlessClearFaults();
// Calls that asked `point` since it was armed (0 when not armed).
int HeadlessFaultCalls(const char* point);

// Debugger output: everything sent since the last take (bytes as sent; the
// first 16 MiB of it).
std::string HeadlessTakeDebugOutput();

// A made-up processor for CPUID (null: the real one); the fields are read
// as platform/host/host.h describes.
using HeadlessCpu = HostCpu;
void HeadlessSetCpu(const HeadlessCpu* cpu);

// Made-up system records (null: the real ones).
void HeadlessSetVersion(const OSVERSIONINFOA* version);
void HeadlessSetMemoryStatus(const MEMORYSTATUS* status);

// Process exit: HeadlessThrowOnExit() installs an exit hook that throws
// HeadlessExit carrying the code, so a test can catch what ExitProcess was
// asked for. HeadlessReset removes it.
struct HeadlessExit {
    UINT code;
};
void HeadlessThrowOnExit();

// Audio output: while the sound device has it open, each move of the virtual
// clock pulls the mixed frames due for the time that passed (44100 per
// second, a second at a time, on the thread that moved the clock: with an
// owner (HeadlessClockOwnThread) on the owner's only; one move pulls at most
// an hour, the rest of a larger jump is dropped). The frames pulled are kept, 16-bit stereo interleaved, up to the
// keep limit (120 seconds after HeadlessReset); HeadlessTakeAudio hands them
// over and starts keeping anew.
std::vector<std::int16_t> HeadlessTakeAudio();
bool HeadlessAudioIsOpen();
ULONGLONG HeadlessAudioFramesPulled();  // since the output opened
void HeadlessAudioSetKeepLimit(std::size_t frames);
