// The headless host: virtual clock, fault points, debugger capture, exit hook,
// made-up processor and system records.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/host/headless/control.h"
#include "platform/host/host.h"
#include "platform/kernel/kernel.h"

namespace {

// Sets the headless host's clock, faults and made-up records through its control functions, then
// reads them back through the Windows-style calls that programs use. These settings are shared by
// the whole process, so the fixture resets them before and after each test. Timer, performance
// counter and time stamp counter all derive from one clock in microseconds, so a step caused by
// reading one shows in the others.
class HostHeadless : public ::testing::Test {
protected:
    void SetUp() override { HeadlessReset(); }
    void TearDown() override { HeadlessReset(); }
};

TEST_F(HostHeadless, IsTheHostInTests)
{
    EXPECT_TRUE(HostIsHeadless());
    EXPECT_STREQ(HostGet().name, "headless");
}

TEST_F(HostHeadless, ClockMovesOnlyWhenTold)
{
    HeadlessClockSet(1000 * 1000);
    EXPECT_EQ(timeGetTime(), 1000u);
    EXPECT_EQ(timeGetTime(), 1000u);
    Sleep(5);
    EXPECT_EQ(timeGetTime(), 1000u) << "sleeping does not move the clock by default";
    HeadlessClockAdvance(2500);
    // 1,002,500 microseconds are cut down to whole milliseconds.
    EXPECT_EQ(timeGetTime(), 1002u);
    // The timer wraps at 2^32 milliseconds.
    HeadlessClockSet((ULONGLONG(1) << 32) * 1000 + 7000);
    EXPECT_EQ(timeGetTime(), 7u);
}

TEST_F(HostHeadless, StepsPerReadAndPerSleepEndWaitLoops)
{
    HeadlessClockSet(1000 * 1000);
    HeadlessClockSetTimerStep(1000);
    // The step is added after the reading, so the first call still gives the time that was set.
    EXPECT_EQ(timeGetTime(), 1000u);
    EXPECT_EQ(timeGetTime(), 1001u);
    EXPECT_EQ(timeGetTime(), 1002u);
    // A wait loop like the calibration's ends after 500 readings.
    DWORD start = timeGetTime();
    int reads = 0;
    while (timeGetTime() - start < 500) {
        ++reads;
    }
    // The differences seen are 1, 2 and so on; 499 of them are below 500, and the 500th reading
    // ends the loop without counting.
    EXPECT_EQ(reads, 499);

    // Reading must stop moving the clock, or the two readings below would add to the time slept.
    HeadlessClockSetTimerStep(0);
    HeadlessClockSetSleepRule(true, 250);
    DWORD before = timeGetTime();
    Sleep(17);
    Sleep(0);
    EXPECT_EQ(timeGetTime() - before, 17u);  // 17 ms + 2 x 0.25 ms
    // The clock stood on a whole millisecond, so the 500 left over are the two extra 250 us steps,
    // which timeGetTime cannot show.
    EXPECT_EQ(HeadlessClockNow() % 1000, 500u);
}

TEST_F(HostHeadless, PerformanceCounterFollowsTheClockAtItsFrequency)
{
    LARGE_INTEGER frequency{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    EXPECT_EQ(frequency.QuadPart, 10000000);

    HeadlessSetCounterFrequency(3579545);
    HeadlessClockSet(2000000);  // 2 s
    LARGE_INTEGER count{};
    ASSERT_TRUE(QueryPerformanceCounter(&count));
    EXPECT_EQ(count.QuadPart, 2 * 3579545);
    HeadlessClockSetCounterStep(1);
    QueryPerformanceCounter(&count);
    LARGE_INTEGER next{};
    QueryPerformanceCounter(&next);
    // The exact step is 3.58 counts; whole counts go from 7159090 to 7159093.
    EXPECT_EQ(next.QuadPart - count.QuadPart, 3);  // one microsecond at 3.58 MHz
    EXPECT_EQ(timeGetTime(), 2000u) << "the counter's step moves the one time line";

    HeadlessSetCounterFrequency(0);
    EXPECT_FALSE(QueryPerformanceFrequency(&frequency));
    // The earlier 10000000 must be overwritten, not left behind by the failing call.
    EXPECT_EQ(frequency.QuadPart, 0);
    EXPECT_FALSE(QueryPerformanceCounter(&count));

    HeadlessSetTscFrequency(3000000000LL);
    HeadlessClockSet(500000);
    EXPECT_EQ(ReadTimeStampCounter(), 1500000000LL);
}

TEST_F(HostHeadless, TimerResolutionAndLocalTime)
{
    TIMECAPS caps{};
    ASSERT_EQ(timeGetDevCaps(&caps, sizeof caps), TIMERR_NOERROR);
    EXPECT_EQ(caps.wPeriodMin, 1u);
    EXPECT_EQ(timeBeginPeriod(caps.wPeriodMin), TIMERR_NOERROR);
    HeadlessSetTimerMinPeriod(2);
    EXPECT_EQ(timeBeginPeriod(1), TIMERR_NOCANDO);

    SYSTEMTIME fixed{2011, 3, 4, 3, 9, 5, 30, 250};
    HeadlessSetLocalTime(&fixed);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    // SYSTEMTIME is eight WORDs without padding, so comparing raw bytes is exact.
    EXPECT_EQ(std::memcmp(&now, &fixed, sizeof now), 0);
    HeadlessSetLocalTime(nullptr);
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
}

TEST_F(HostHeadless, FaultPointsFailTheChosenCalls)
{
    EXPECT_FALSE(HostFaultPoint("X"));
    // Fails two calls starting from the second, counted from this line; the earlier call on the
    // same point is not in the count of 5 below.
    HeadlessFailCall("X", 2, 2);
    bool results[5];
    for (bool& result : results) {
        result = HostFaultPoint("X");
    }
    EXPECT_EQ(results[0], false);
    EXPECT_EQ(results[1], true);
    EXPECT_EQ(results[2], true);
    EXPECT_EQ(results[3], false);
    EXPECT_EQ(HeadlessFaultCalls("X"), 5);
    EXPECT_FALSE(HostFaultPoint("Y")) << "other points are untouched";

    // Arming again starts a new count, and -1 makes the failures go on without end from the third
    // call.
    HeadlessFailCall("X", 3, -1);
    EXPECT_FALSE(HostFaultPoint("X"));
    EXPECT_FALSE(HostFaultPoint("X"));
    EXPECT_TRUE(HostFaultPoint("X"));
    EXPECT_TRUE(HostFaultPoint("X"));

    HeadlessFailCall("HeapAlloc", 1);
    EXPECT_EQ(HeapAlloc(GetProcessHeap(), 0, 16), nullptr);
    void* block = HeapAlloc(GetProcessHeap(), 0, 16);
    EXPECT_NE(block, nullptr);
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, block));
    EXPECT_TRUE(HeapFree(GetProcessHeap(), 0, nullptr));

    HeadlessClearFaults();
    EXPECT_FALSE(HostFaultPoint("X"));
    EXPECT_EQ(HeadlessFaultCalls("X"), 0);
}

TEST_F(HostHeadless, DebuggerOutputIsCapturedAsBytes)
{
    OutputDebugStringA("ソフト\t");
    OutputDebugStringA("abc\r\n");
    OutputDebugStringA(nullptr);
    EXPECT_EQ(HeadlessTakeDebugOutput(), std::string("ソフト\tabc\r\n"));
    // Taking the output empties it, and the null string before added nothing.
    EXPECT_EQ(HeadlessTakeDebugOutput(), "");
}

TEST_F(HostHeadless, ExitProcessReachesTheHook)
{
    // With the hook set, ExitProcess leaves by an exception, so the test can go on and read the
    // code.
    HeadlessThrowOnExit();
    try {
        ExitProcess(static_cast<UINT>(-1));
        FAIL() << "ExitProcess returned";
    } catch (const HeadlessExit& exit) {
        EXPECT_EQ(exit.code, 0xFFFFFFFFu);
    }
    // Without the hook the process really ends, so this runs in a child process. Its status keeps
    // just the low 8 bits, turning 0xFFFFFFFF into 255.
    EXPECT_EXIT(
        {
            SetExitProcessHook(nullptr);
            ExitProcess(static_cast<UINT>(-1));
        },
        ::testing::ExitedWithCode(255), "");
}

TEST_F(HostHeadless, MadeUpProcessorAnswersCpuid)
{
    HeadlessCpu cpu{true, "GenuineTelva", (1u << 4) | (1u << 23), 0x80000004u, {}};
    std::strcpy(cpu.brand, "  Telva Test CPU @ 3.00GHz");
    HeadlessSetCpu(&cpu);
    ASSERT_TRUE(CpuidSupported());
    DWORD regs[4];
    ReadCpuid(0, regs);
    char vendor[13] = {};
    // CPUID gives the vendor name in EBX, EDX, ECX, while the array is in the order EAX, EBX, ECX,
    // EDX; hence 1, 3, 2.
    std::memcpy(vendor, &regs[1], 4);
    std::memcpy(vendor + 4, &regs[3], 4);
    std::memcpy(vendor + 8, &regs[2], 4);
    EXPECT_STREQ(vendor, "GenuineTelva");
    ReadCpuid(1, regs);
    EXPECT_EQ(regs[3], (1u << 4) | (1u << 23));
    char brand[49] = {};
    // The brand comes in three leaves of 16 bytes, 48 in all, and the 49th byte of the array ends
    // the string.
    for (DWORD leaf = 0x80000002u; leaf <= 0x80000004u; ++leaf) {
        ReadCpuid(leaf, regs);
        std::memcpy(brand + (leaf - 0x80000002u) * 16, regs, 16);
    }
    EXPECT_STREQ(brand, cpu.brand);

    cpu.hasCpuid = false;
    HeadlessSetCpu(&cpu);
    EXPECT_FALSE(CpuidSupported());

    HeadlessSetCpu(nullptr);
    ASSERT_TRUE(CpuidSupported());
    ReadCpuid(0, regs);
    EXPECT_GE(regs[0], 1u) << "the real processor";
}

TEST_F(HostHeadless, SystemRecordsRealAndMadeUp)
{
    OSVERSIONINFOA version{};
    // The zeroed record has a size of 0, which the call refuses.
    EXPECT_FALSE(GetVersionExA(&version)) << "the size must be set";
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(std::strncmp(version.szCSDVersion, "Linux ", 6), 0) << version.szCSDVersion;

    OSVERSIONINFOA xp{sizeof(OSVERSIONINFOA), 5, 1, 2600, VER_PLATFORM_WIN32_NT, "Service Pack 2"};
    HeadlessSetVersion(&xp);
    OSVERSIONINFOA read{};
    read.dwOSVersionInfoSize = sizeof read;
    ASSERT_TRUE(GetVersionExA(&read));
    EXPECT_EQ(read.dwMajorVersion, 5u);
    EXPECT_EQ(read.dwBuildNumber, 2600u);
    EXPECT_STREQ(read.szCSDVersion, "Service Pack 2");

    MEMORYSTATUS memory{};
    GlobalMemoryStatus(&memory);
    EXPECT_EQ(memory.dwLength, sizeof memory);
    EXPECT_GT(memory.dwTotalPhys, 0u);
    EXPECT_LE(memory.dwAvailPhys, memory.dwTotalPhys);
    MEMORYSTATUS fake{};
    fake.dwTotalPhys = 512u << 20;
    fake.dwAvailPhys = 256u << 20;
    HeadlessSetMemoryStatus(&fake);
    GlobalMemoryStatus(&memory);
    EXPECT_EQ(memory.dwTotalPhys, 512u << 20);
    EXPECT_EQ(memory.dwAvailPhys, 256u << 20);
    EXPECT_EQ(GetOEMCP(), 932u);
}

}  // namespace
