// Memory status, version record, CPUID, debugger output, process heap, exit.
#include "platform/kernel/system.h"

#include <cpuid.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/host/host.h"
#include "platform/kernel/internal.h"

namespace {

// Saturates instead of truncating: a plain cast of exactly 4 GiB (0x100000000) would give 0, while
// this gives 0xFFFFFFFF.
DWORD Clamp32(ULONGLONG value)
{
    return value > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(value);
}

// Physical memory from /proc/meminfo (MemAvailable is what a program can
// still get), or from sysinfo when that file is missing.
void ReadPhysicalMemory(ULONGLONG* total, ULONGLONG* available, ULONGLONG* swapTotal, ULONGLONG* swapFree)
{
    *total = *available = *swapTotal = *swapFree = 0;
    struct sysinfo info{};
    // sysinfo counts in units of mem_unit bytes, hence the products; if the call fails the zeros
    // above stay.
    if (sysinfo(&info) == 0) {
        *total = static_cast<ULONGLONG>(info.totalram) * info.mem_unit;
        *available = static_cast<ULONGLONG>(info.freeram) * info.mem_unit;
        *swapTotal = static_cast<ULONGLONG>(info.totalswap) * info.mem_unit;
        *swapFree = static_cast<ULONGLONG>(info.freeswap) * info.mem_unit;
    }
    if (FILE* file = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, file) != nullptr) {
            unsigned long long kib = 0;
            // sscanf gives 1 only when the label matched and a number was read, so other lines
            // leave the sysinfo figure alone. A value of 2048 kB becomes 2097152 bytes.
            if (std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1) {
                *available = kib * 1024u;
            }
        }
        std::fclose(file);
    }
}

// Atomic, because one thread may swap the hook while another is exiting.
std::atomic<ExitProcessHook> exitHook{nullptr};

// Only the address matters: it is the handle GetProcessHeap gives out and HeapAlloc and HeapFree
// compare against.
int processHeapTag;

}  // namespace

void GlobalMemoryStatus(MEMORYSTATUS* status)
{
    if (status == nullptr) {
        return;
    }
    if (HostGet().MadeUpMemory != nullptr && HostGet().MadeUpMemory(status)) {
        status->dwLength = sizeof(MEMORYSTATUS);
        return;
    }
    ULONGLONG total = 0;
    ULONGLONG available = 0;
    ULONGLONG swapTotal = 0;
    ULONGLONG swapFree = 0;
    ReadPhysicalMemory(&total, &available, &swapTotal, &swapFree);
    status->dwLength = sizeof(MEMORYSTATUS);
    // Worked out from the 64-bit sizes, before clamping, so machines above 4 GiB still get a true
    // percentage: 8 GiB in total with 2 GiB available gives 75.
    status->dwMemoryLoad = total == 0 ? 0 : static_cast<DWORD>((total - available) * 100 / total);
    status->dwTotalPhys = Clamp32(total);
    status->dwAvailPhys = Clamp32(available);
    // Added first and clamped afterwards: 3 GiB of memory plus 2 GiB of swap reads as 0xFFFFFFFF,
    // where a 32-bit sum would wrap to 1 GiB.
    status->dwTotalPageFile = Clamp32(total + swapTotal);
    status->dwAvailPageFile = Clamp32(available + swapFree);
    // The address space a 32-bit program would have seen.
    status->dwTotalVirtual = 0x7FFE0000u;
    status->dwAvailVirtual = 0x7FFE0000u;
}

BOOL GetVersionExA(OSVERSIONINFOA* info)
{
    if (info == nullptr || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
        return kernel::Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    if (HostGet().MadeUpVersion != nullptr && HostGet().MadeUpVersion(info)) {
        info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        // Ends the text whatever the host wrote into it.
        info->szCSDVersion[sizeof info->szCSDVersion - 1] = '\0';
        return TRUE;
    }
    info->dwMajorVersion = 10;
    info->dwMinorVersion = 0;
    info->dwPlatformId = VER_PLATFORM_WIN32_NT;
    info->dwBuildNumber = 0;
    // Clearing the whole field also supplies the final zero: the strncpy below copies at most 127
    // characters and adds no terminator to a longer text. If uname fails, the text stays empty.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    utsname host{};
    if (uname(&host) == 0) {
        // The build number is the kernel's patch level; the text is its name and release.
        unsigned major = 0;
        unsigned minor = 0;
        unsigned patch = 0;
        // All three numbers must be there: "5.15.87-generic" gives build 87, while "6.1-custom"
        // leaves it at 0.
        if (std::sscanf(host.release, "%u.%u.%u", &major, &minor, &patch) == 3) {
            info->dwBuildNumber = patch;
        }
        std::string text = std::string(host.sysname) + " " + host.release;
        std::strncpy(info->szCSDVersion, text.c_str(), sizeof info->szCSDVersion - 1);
    }
    return TRUE;
}

BOOL CpuidSupported()
{
    HostCpu fake{};
    if (HostGet().MadeUpCpu != nullptr && HostGet().MadeUpCpu(&fake)) {
        return fake.hasCpuid ? TRUE : FALSE;
    }
    return TRUE;  // every x86-64 processor has it
}

void ReadCpuid(DWORD leaf, DWORD regs[4])
{
    // Leaves that the made-up processor does not answer, and a processor without CPUID, read as
    // four zeros.
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    HostCpu fake{};
    if (HostGet().MadeUpCpu != nullptr && HostGet().MadeUpCpu(&fake)) {
        if (!fake.hasCpuid) {
            return;
        }
        if (leaf == 0) {
            // The vendor text runs through EBX, EDX, ECX, but regs is in the order EAX, EBX, ECX,
            // EDX, so characters 4 to 7 go to regs[3] and 8 to 11 to regs[2].
            regs[0] = 1;
            std::memcpy(&regs[1], fake.vendor, 4);
            std::memcpy(&regs[3], fake.vendor + 4, 4);
            std::memcpy(&regs[2], fake.vendor + 8, 4);
        } else if (leaf == 1) {
            regs[3] = fake.leaf1Edx;
        } else if (leaf == 0x80000000u) {
            regs[0] = fake.maxExtendedLeaf;
        } else if (leaf >= 0x80000002u && leaf <= 0x80000004u && fake.maxExtendedLeaf >= 0x80000004u) {
            // Each of the three brand leaves carries 16 characters: leaf 0x80000003 copies
            // characters 16 to 31.
            std::memcpy(regs, fake.brand + (leaf - 0x80000002u) * 16, 16);
        }
        return;
    }
    unsigned a = 0;
    unsigned b = 0;
    unsigned c = 0;
    unsigned d = 0;
    __cpuid(leaf, a, b, c, d);
    regs[0] = a;
    regs[1] = b;
    regs[2] = c;
    regs[3] = d;
}

void OutputDebugStringA(const char* text)
{
    if (text != nullptr) {
        HostGet().DebugOutput(text);
    }
}

HANDLE GetProcessHeap()
{
    return &processHeapTag;
}

void* HeapAlloc(HANDLE heap, DWORD /*flags*/, SIZE_T bytes)
{
    if (heap != &processHeapTag) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (HostFaultPoint("HeapAlloc")) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // malloc(0) may return null, which a caller would take for exhausted memory, so an empty
    // request asks for one byte.
    void* memory = std::malloc(bytes == 0 ? 1 : bytes);
    if (memory == nullptr) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    }
    return memory;
}

BOOL HeapFree(HANDLE heap, DWORD /*flags*/, void* memory)
{
    if (heap != &processHeapTag) {
        return kernel::Fail(ERROR_INVALID_HANDLE);
    }
    std::free(memory);
    return TRUE;
}

void ExitProcess(UINT exitCode)
{
    // Loaded once into a local, so the pointer tested is the pointer called even if the hook is
    // replaced meanwhile.
    if (ExitProcessHook hook = exitHook.load()) {
        hook(exitCode);
    }
    // _exit runs no exit handlers and flushes no stdio buffers, so buffered output would be lost
    // without this.
    std::fflush(nullptr);
    _exit(static_cast<int>(exitCode & 0xFFu));
}

ExitProcessHook SetExitProcessHook(ExitProcessHook hook)
{
    // One atomic step, so the hook returned is exactly the one replaced and a caller can put it
    // back.
    return exitHook.exchange(hook);
}

UINT GetACP()
{
    return 932;
}

UINT GetOEMCP()
{
    return 932;
}
