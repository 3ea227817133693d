// System services: memory status, the operating-system version record, the
// processor's CPUID, debugger output, the process heap and process exit.
//
// - GlobalMemoryStatus reports physical memory in 32-bit fields; sizes of
//   4 GiB or more read as 0xFFFFFFFF.
// - GetVersionExA describes this system as an NT-family system newer than any
//   the engine names (major 10, minor 0), with the host kernel's name and
//   release as the service-pack text ("Linux 6.1.0").
// - CpuidSupported/ReadCpuid read the processor; the headless host can put a
//   made-up processor in its place (platform/host/headless/control.h).
// - OutputDebugStringA sends a Shift-JIS text to the debugger output: the
//   headless host captures it for tests; a real host writes it to the error
//   output as UTF-8 when TELVA_DEBUG_OUTPUT is set, and drops it otherwise.
// - HeapAlloc/HeapFree allocate raw memory (fault point "HeapAlloc").
// - ExitProcess ends the process through a hook that tests may replace.
#pragma once

#include "platform/kernel/base.h"

struct MEMORYSTATUS {
    DWORD dwLength;
    DWORD dwMemoryLoad;  // percent of physical memory in use
    DWORD dwTotalPhys;
    DWORD dwAvailPhys;
    DWORD dwTotalPageFile;
    DWORD dwAvailPageFile;
    DWORD dwTotalVirtual;
    DWORD dwAvailVirtual;
};

void GlobalMemoryStatus(MEMORYSTATUS* status);

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

// dwOSVersionInfoSize must be set to sizeof(OSVERSIONINFOA) (148) by the caller.
struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];  // service-pack text
};
static_assert(sizeof(OSVERSIONINFOA) == 148);

// FALSE (ERROR_INSUFFICIENT_BUFFER) when dwOSVersionInfoSize is not 148.
BOOL GetVersionExA(OSVERSIONINFOA* info);

// TRUE when the processor offers CPUID (bit 21 of the flags can be toggled).
BOOL CpuidSupported();
// CPUID of leaf `leaf`: regs receives EAX, EBX, ECX, EDX in that order.
void ReadCpuid(DWORD leaf, DWORD regs[4]);

void OutputDebugStringA(const char* text);

// The process heap: one handle, allocation without flags (flags are ignored;
// contents are undefined). HeapAlloc gives null when no memory is left or
// the "HeapAlloc" fault point is armed. HeapFree of null gives TRUE.
HANDLE GetProcessHeap();
void* HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, void* memory);

// Ends the process with `exitCode` (UINT(-1) reads as 255 to the host). The
// installed hook runs first; a hook that returns lets the process end.
// Tests install a hook that leaves by throwing, see
// platform/host/headless/control.h.
[[noreturn]] void ExitProcess(UINT exitCode);
using ExitProcessHook = void (*)(UINT exitCode);
// Installs a hook (null: none) and gives the previous one.
ExitProcessHook SetExitProcessHook(ExitProcessHook hook);

// Code pages: the ANSI and OEM code page are 932 (Shift-JIS).
UINT GetACP();
UINT GetOEMCP();
