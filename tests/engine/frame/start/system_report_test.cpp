/*
 * Runs LogSystemInfo against scripted Windows version records and processors and checks where the
 * findings land: the log text, the strings and speed in gSystemInfo, and the globals
 * OsVersionCode, MmxFlag and gClock. A test builds its records with Version and Cpu and installs
 * them in the headless host before the call, since the report is made from what is installed at
 * that moment. Those globals are shared by the whole test program, so the fixture saves them and
 * puts them back.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/frame/start/system_report.h"
#include "engine/frame/base/frame_services_fixture.h"
#include "platform/kernel/system.h"

namespace {

using frame_services_test::ServicesTest;

class SystemReportTest : public ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        // Saved after the base set-up, so TearDown returns to the state that set-up left; TearDown
        // undoes the two in the opposite order.
        savedInfo_ = gSystemInfo;
        savedClock_ = gClock;
        savedOs_ = OsVersionCode;
        savedMmx_ = MmxFlag;
        // Without time stamps the log can be compared as exact text.
        gLog.LogNoTimeStamp = 1;
        HeadlessClockSetTimerStep(100);  // the calibration's busy wait moves on
    }
    void TearDown() override
    {
        gSystemInfo = savedInfo_;
        gClock = savedClock_;
        OsVersionCode = savedOs_;
        MmxFlag = savedMmx_;
        ServicesTest::TearDown();
    }

private:
    SystemInfo savedInfo_{};
    ClockState savedClock_{};
    int savedOs_ = 0;
    int savedMmx_ = 0;
};

// The service pack text is copied without a length check, so with its terminator it must fit the
// 128 bytes of szCSDVersion.
OSVERSIONINFOA Version(DWORD platform, DWORD major, DWORD minor, DWORD build, const char* servicePack)
{
    OSVERSIONINFOA v = {};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwPlatformId = platform;
    v.dwMajorVersion = major;
    v.dwMinorVersion = minor;
    v.dwBuildNumber = build;
    std::strcpy(v.szCSDVersion, servicePack);
    return v;
}

// Stores the values as given even when cpuid is false, which lets a case offer features that the
// report must then ignore. Vendor and brand must fit their arrays.
HeadlessCpu Cpu(bool cpuid, const char* vendor, DWORD edx, DWORD maxExtended, const char* brand)
{
    HeadlessCpu cpu = {};
    cpu.hasCpuid = cpuid;
    std::strcpy(cpu.vendor, vendor);
    cpu.leaf1Edx = edx;
    cpu.maxExtendedLeaf = maxExtended;
    std::strcpy(cpu.brand, brand);
    return cpu;
}

// Feature bits of CPUID leaf 1 in EDX: bit 4 is the time stamp counter, bit 23 is MMX.
constexpr DWORD kTsc = 1u << 4;
constexpr DWORD kMmx = 1u << 23;

} // namespace

TEST_F(SystemReportTest, FullReportOnAProcessorWithMmxAndCounter)
{
    OSVERSIONINFOA xp = Version(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "Service Pack 2");
    HeadlessSetVersion(&xp);
    HeadlessCpu cpu = Cpu(true, "GenuineTelva", kTsc | kMmx, 0x80000004u, "  Fake Processor 3.0GHz");
    HeadlessSetCpu(&cpu);
    HeadlessSetTscFrequency(3000000000);

    EXPECT_EQ(LogSystemInfo(), 0);
    EXPECT_EQ(LogFile(), "システムの情報を出力します\r\n"
                         "\tTelva Ver1.00\r\n"
                         "\tＯＳ  WindowsXP ( Build 2600 Service Pack 2 )\r\n"
                         "\tＣＰＵ動作速度：3000MHz\r\n"
                         "\tＭＭＸ命令を使用します\r\n"
                         "\tＣＰＵベンダ：GenuineTelva\r\n"
                         "\tＣＰＵ名：  Fake Processor 3.0GHz\r\n");
    EXPECT_EQ(gLog.LogIndentLevel, 0);
    EXPECT_EQ(OsVersionCode, 0x107);
    EXPECT_EQ(GetMmxFlag(), 1);
    EXPECT_EQ(gClock.HasTimeStampCounter, 1);
    // At 3000000000 ticks a second this is 0.5001 seconds of the fake clock, and the speed still
    // comes out as an even 3000 MHz.
    EXPECT_EQ(gClock.TscCalibrationTicks, 1500300000);
    EXPECT_EQ(gSystemInfo.CpuSpeed, 3000);
    EXPECT_STREQ(gSystemInfo.CpuName, "  Fake Processor 3.0GHz");
    EXPECT_STREQ(gSystemInfo.OsText, "WindowsXP ( Build 2600 Service Pack 2 )");
}

TEST_F(SystemReportTest, WindowsNameAndCodeFromTheVersionRecord)
{
    struct Case {
        OSVERSIONINFOA version;
        const char* text;
        int code;  // -1: left as it was
    };
    // An empty service pack still leaves its separating blank, hence two blanks before the
    // bracket. On the 4.0 and 4.10 records "C" and "A" select OSR2 and SE, while " B" stays plain
    // Windows95.
    const Case cases[] = {
        {Version(VER_PLATFORM_WIN32s, 3, 10, 0, ""), "Windows3.1 ( Build 0  )", 0},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, "C"), "Windows95OSR2 ( Build 950 C )", 1},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950, " B"), "Windows95 ( Build 950  B )", 1},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222, "A"), "Windows98SE ( Build 2222 A )", 2},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998, ""), "Windows98 ( Build 1998  )", 2},
        {Version(VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3000, ""), "WindowsMe ( Build 3000  )", 3},
        {Version(VER_PLATFORM_WIN32_NT, 3, 51, 1057, ""), "WindowsNT 3.51 ( Build 1057  )", 0x104},
        {Version(VER_PLATFORM_WIN32_NT, 4, 0, 1381, "Service Pack 6"), "Windows4.0 ( Build 1381 Service Pack 6 )",
         0x105},
        {Version(VER_PLATFORM_WIN32_NT, 5, 0, 2195, ""), "Windows2000 ( Build 2195  )", 0x106},
        {Version(VER_PLATFORM_WIN32_NT, 6, 0, 6000, ""), "Windows ( Build 6000  )", -1},
        {Version(VER_PLATFORM_WIN32_NT, 10, 0, 0, "Linux 6.1.0"), "Windows ( Build 0 Linux 6.1.0 )", -1},
    };
    HeadlessCpu none = Cpu(false, "", 0, 0, "");
    HeadlessSetCpu(&none);
    for (const Case& c : cases) {
        // Starts a new log, so the line found below can only come from this case.
        std::filesystem::remove(dir_ / "AppLog.txt");
        // A value that no row expects as a code, so a call that leaves OsVersionCode alone can be
        // told from one that sets it.
        OsVersionCode = 0x55;
        HeadlessSetVersion(&c.version);
        LogSystemInfo();
        EXPECT_STREQ(gSystemInfo.OsText, c.text);
        EXPECT_EQ(OsVersionCode, c.code < 0 ? 0x55 : c.code) << c.text;
        EXPECT_NE(LogFile().find(std::string("\tＯＳ  ") + c.text + "\r\n"), std::string::npos) << c.text;
    }
}

TEST_F(SystemReportTest, ProcessorLinesFollowWhatTheProcessorOffers)
{
    OSVERSIONINFOA xp = Version(VER_PLATFORM_WIN32_NT, 5, 1, 2600, "");
    HeadlessSetVersion(&xp);
    const std::string head = "システムの情報を出力します\r\n\tTelva Ver1.00\r\n\tＯＳ  WindowsXP ( Build 2600  )\r\n";
    struct Case {
        const char* name;
        HeadlessCpu cpu;
        std::string tail;
        int mmx;
    };
    // The first row offers MMX, a counter and a brand, all ignored without CPUID. The second stops
    // at extended leaf 0x80000001, short of the brand leaves that end at 0x80000004, so its brand
    // is not reported.
    const Case cases[] = {
        {"no CPUID", Cpu(false, "", kTsc | kMmx, 0x80000004u, "ignored"), "\tＣＰＵＩＤ命令は使えません\r\n", 0},
        {"CPUID without MMX, counter or brand", Cpu(true, "AuthenticOld", 0, 0x80000001u, "ignored"),
         "\tＭＭＸは使えません\r\n\tＣＰＵベンダ：AuthenticOld\r\n", 0},
        {"MMX without extended leaves", Cpu(true, "GenuineTelva", kMmx, 0, ""),
         "\tＭＭＸ命令を使用します\r\n\tＣＰＵベンダ：GenuineTelva\r\n", 1},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(dir_ / "AppLog.txt");
        // Starts from the opposite of the expected flag, so the check fails if the call doesn't
        // write it. The stale name and speed below serve the same end: both must be cleared when
        // nothing is found.
        MmxFlag = 1 - c.mmx;
        std::strcpy(gSystemInfo.CpuName, "stale");
        gSystemInfo.CpuSpeed = 77;
        HeadlessSetCpu(&c.cpu);
        LogSystemInfo();
        EXPECT_EQ(LogFile(), head + c.tail) << c.name;
        EXPECT_EQ(GetMmxFlag(), c.mmx) << c.name;
        EXPECT_EQ(gClock.HasTimeStampCounter, 0) << c.name;
        EXPECT_STREQ(gSystemInfo.CpuName, "") << c.name;
        EXPECT_EQ(gSystemInfo.CpuSpeed, 0) << c.name;
    }
}
