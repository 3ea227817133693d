// The host: what the platform layer needs of the machine it runs on, behind
// one table of operations. Two hosts implement it: `headless` (deterministic,
// for tests: virtual clock, captured output; see headless/control.h) and
// `sdl` (a real window, input and audio, built when SDL2 is found).
//
// The environment variable TELVA_HOST ("headless" or "sdl", default "sdl")
// picks the host the first time HostGet() is called. The hosts built into the
// program are listed in host.cpp; asking for one that is not built in says so
// on the error output and falls back to the headless host.
//
// The platform modules call the host only through this table, so that both
// hosts stay thin. Modules that need more of the host (window, presenting,
// events, audio) add fields at the end, each service with a backend header of
// its own (platform/window/window_backend.h); a host fills its table with
// designated initialisers and leaves the fields it does not offer null.
#pragma once

#include <atomic>

#include "platform/types.h"

struct HostCpu;
struct MEMORYSTATUS;
struct OSVERSIONINFOA;
struct WindowHostOps;
struct InputHostOps;

struct HostOps {
    const char* name = nullptr;  // "headless" or "sdl"

    // Clocks: the multimedia timer in milliseconds, the performance counter
    // and its frequency (0: none), the time-stamp counter.
    DWORD (*TimerMilliseconds)() = nullptr;
    LONGLONG (*PerfCounter)() = nullptr;
    LONGLONG (*PerfFrequency)() = nullptr;
    LONGLONG (*TimeStampCounter)() = nullptr;
    // The finest timer period in milliseconds.
    UINT (*TimerMinPeriod)() = nullptr;
    // Gives up the processor (0: yield to other ready threads).
    void (*Sleep)(DWORD milliseconds) = nullptr;
    // Local date and time: year, month, day of week, day, hour, minute,
    // second, milliseconds (as SYSTEMTIME orders them).
    void (*LocalTime)(WORD fields[8]) = nullptr;
    // One Shift-JIS text sent to the debugger output.
    void (*DebugOutput)(const char* text) = nullptr;

    // The window system's part of the host (platform/window/window_backend.h);
    // null: windows live only in memory on a fixed desktop.
    const WindowHostOps* window = nullptr;

    // Made-up system records in place of the real machine's (for tests); each
    // gives true and fills `out` while one is set. Null, or false: the real one.
    bool (*MadeUpCpu)(HostCpu* out) = nullptr;
    bool (*MadeUpVersion)(OSVERSIONINFOA* out) = nullptr;
    bool (*MadeUpMemory)(MEMORYSTATUS* out) = nullptr;

    // Keyboard, mouse and joypads (platform/dinput/input_backend.h); null
    // when the host reports keys and buttons only through its event pump and
    // has no joypads.
    const InputHostOps* input = nullptr;

    // Presenting and the display (platform/ddraw/present_backend.h); null:
    // a display that shows nothing.
    const struct PresentHostOps* present = nullptr;
    // The audio output (platform/dsound/audio_backend.h); null on a host
    // without one.
    const struct AudioHostOps* audio = nullptr;
    // The run's trace (platform/kernel/trace.h): whether one is kept, and one
    // line for it. Null: no trace.
    bool (*TraceWanted)() = nullptr;
    void (*TraceLine)(const char* text) = nullptr;
    // Run once, on the first use of the host after it was picked.
    void (*Begin)() = nullptr;
};

// A processor as CPUID describes it. The leaves read as: 0 -> max leaf 1 and
// the vendor; 1 -> leaf1Edx in EDX; 0x80000000 -> maxExtendedLeaf;
// 0x80000002-4 -> the brand bytes (when maxExtendedLeaf reaches 0x80000004).
struct HostCpu {
    bool hasCpuid;
    char vendor[13];  // 12 characters
    DWORD leaf1Edx;   // bit 4: time-stamp counter, bit 23: MMX
    DWORD maxExtendedLeaf;
    char brand[49];  // 48 characters at most
};

// The hosts built into the program, for host.cpp's list.
const HostOps& HeadlessHost();
const HostOps& SdlHost();

// The host in use (picked on first use, then fixed).
const HostOps& HostGet();

// True when the headless host is in use.
bool HostIsHeadless();

// Fault points: a platform call that can fail asks its point by name before
// doing its work ("CreateFileA", "HeapAlloc", "refuse display mode", ...);
// true means: fail now, the way the system would. Points are armed only
// through the headless control (headless/control.h, which defines this);
// otherwise this is always false and costs one atomic read.
namespace host_internal {
extern std::atomic<bool> gAnyFaultArmed;
bool FaultPointFails(const char* point);
}  // namespace host_internal
inline bool HostFaultPoint(const char* point)
{
    return host_internal::gAnyFaultArmed.load(std::memory_order_acquire) && host_internal::FaultPointFails(point);
}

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
