// The start-up report of the machine: engine version, Windows version,
// processor vendor, name and speed, MMX and the time-stamp counter. What it
// finds is kept for the rest of the run: the MMX flag selects the MMX forms of
// the painters and the blitter, the OS code steers system-key blocking, the
// time-stamp counter's calibration serves the clocks.
#pragma once

#include "engine/frame/base/clock.h"
#include "platform/types.h"

// The engine's version, as the report shows it.
inline constexpr const char kTelvaVersionText[] = "1.00";

struct SystemInfo {
    char OsText[256];                    // Windows name, build number, service-pack text
    char CpuName[256];                   // processor brand string, empty when there is none
    int CpuSpeed;                        // MHz, from the time-stamp counter; 0 without one
    DWORD FreePhysicalMemory;            // filled at window creation
    DWORD TotalPhysicalMemory;
    char DisplayDriverName[256];         // filled by the DirectDraw layer
    char DisplayDriverDescription[256];
    DWORD FreeVideoMemory;
    DWORD TotalVideoMemory;
};

extern SystemInfo gSystemInfo;

// 0 Win32s, 1 Windows 95, 2 98, 3 Me, 0x104 NT 3.51, 0x105 NT 4.0, 0x106 2000,
// 0x107 XP; another system leaves it as it was. From 0x104 up: the NT family.
extern int OsVersionCode;
// 1 when the processor has MMX (set by the report).
extern int MmxFlag;

int LogSystemInfo();
int GetMmxFlag();
