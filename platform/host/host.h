// The host: what the platform layer needs of the machine it runs on, behind
// one table of operations. Two hosts implement it: `headless` (deterministic,
// for tests: virtual clock, captured output; see headless/control.h) and
// `sdl` (a real window, input and audio; library platform_sdl).
//
// The environment variable TELVA_HOST ("headless" or "sdl", default "sdl")
// picks the host the first time HostGet() is called. When the SDL host is not
// linked into the program, "sdl" falls back to the headless host. A program
// that links platform_sdl makes the SDL host reachable by defining
// TelvaSdlHost() (the SDL host's library does; the program must keep that
// object linked, for instance by calling TelvaSdlHost once).
//
// The platform modules call the host only through this table, so that both
// hosts stay thin. Modules that need more of the host (window, presenting,
// events, audio) add fields at the end; a host leaves fields it does not
// offer null.
#pragma once

#include "platform/types.h"

struct HostOps {
    const char* name;  // "headless" or "sdl"

    // Clocks: the multimedia timer in milliseconds, the performance counter
    // and its frequency (0: none), the time-stamp counter.
    DWORD (*TimerMilliseconds)();
    LONGLONG (*PerfCounter)();
    LONGLONG (*PerfFrequency)();
    LONGLONG (*TimeStampCounter)();
    // The finest timer period in milliseconds.
    UINT (*TimerMinPeriod)();
    // Gives up the processor (0: yield to other ready threads).
    void (*Sleep)(DWORD milliseconds);
    // Local date and time: year, month, day of week, day, hour, minute,
    // second, milliseconds (as SYSTEMTIME orders them).
    void (*LocalTime)(WORD fields[8]);
    // One Shift-JIS text sent to the debugger output.
    void (*DebugOutput)(const char* text);

    // The window system's part of the host (platform/window/window_backend.h);
    // null on a host without native windows.
    const struct WindowHostOps* window;

    // The audio output (platform/dsound/audio_backend.h); null on a host
    // without one.
    const struct AudioHostOps* audio;
};

// The host in use (picked on first use, then fixed).
const HostOps& HostGet();

// True when the headless host is in use.
bool HostIsHeadless();

// Fault points: a platform call that can fail asks its point by name before
// doing its work ("CreateFileA", "HeapAlloc", "refuse display mode", ...);
// true means: fail now, the way the system would. Points are armed only
// through the headless control (headless/control.h); otherwise this is
// always false and costs one atomic read.
bool HostFaultPoint(const char* point);

// Real-machine clock operations (monotonic clock, nanosleep, RDTSC, local
// time), for hosts that run on the real machine.
DWORD HostRealTimerMilliseconds();
LONGLONG HostRealPerfCounter();
LONGLONG HostRealPerfFrequency();
LONGLONG HostRealTimeStampCounter();
UINT HostRealTimerMinPeriod();
void HostRealSleep(DWORD milliseconds);
void HostRealLocalTime(WORD fields[8]);
// Writes the text as UTF-8 to the error output when TELVA_DEBUG_OUTPUT is set.
void HostRealDebugOutput(const char* text);

// Defined by the SDL host's library; weak here so that programs without it link.
extern "C" const HostOps* TelvaSdlHost() __attribute__((weak));
