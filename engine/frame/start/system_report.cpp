/*
 * Probes Windows and the processor at start-up, logs the findings and keeps them in globals.
 * LogSystemInfo drives it: the Windows version goes through WindowsNameSuffix into
 * gSystemInfo.OsText and OsVersionCode, then ReadProcessor gathers the CPUID data into a local
 * CpuReport. ReadProcessor also sets gClock.HasTimeStampCounter, so it has to run before the speed
 * is measured. GetMmxFlag gives 0 until the report has found MMX.
 */
#include "engine/frame/start/system_report.h"

#include <cstring>

#include "engine/frame/base/log.h"
#include "engine/frame/base/numbers.h"
#include "engine/frame/base/strings.h"
#include "platform/kernel/system.h"

SystemInfo gSystemInfo = {};
int OsVersionCode = 0;
int MmxFlag = 0;

namespace {

constexpr DWORD kTscBit = 1u << 4;
constexpr DWORD kMmxBit = 1u << 23;

// Appends the suffix of the Windows name and gives the OS code, or -1 for a
// system the table does not name.
int WindowsNameSuffix(const OSVERSIONINFOA& v, char* name)
{
    switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        StrAppendInto(name, "3.1");
        return 0;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (v.dwMinorVersion == 0) {
            StrAppendInto(name, v.szCSDVersion[0] == 'C' ? "95OSR2" : "95");
            return 1;
        }
        if (v.dwMinorVersion == 10) {
            StrAppendInto(name, v.szCSDVersion[0] == 'A' ? "98SE" : "98");
            return 2;
        }
        if (v.dwMinorVersion == 90) {
            StrAppendInto(name, "Me");
            return 3;
        }
        return -1;
    case VER_PLATFORM_WIN32_NT:
        if (v.dwMajorVersion == 3) {
            StrAppendInto(name, "NT 3.51");
            return 0x104;
        }
        if (v.dwMajorVersion == 4) {
            StrAppendInto(name, "4.0");
            return 0x105;
        }
        if (v.dwMajorVersion == 5 && v.dwMinorVersion == 0) {
            StrAppendInto(name, "2000");
            return 0x106;
        }
        if (v.dwMajorVersion == 5 && v.dwMinorVersion == 1) {
            StrAppendInto(name, "XP");
            return 0x107;
        }
        // Nothing has been appended at this point, so the report line shows plain "Windows" with
        // the build number.
        return -1;
    default:
        return -1;
    }
}

void LogOperatingSystem()
{
    LogAdd("ＯＳ  ");
    OSVERSIONINFOA version;
    std::memset(&version, 0, sizeof version);
    // GetVersionExA requires the structure's size to be filled in before the call.
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    version.szCSDVersion[sizeof version.szCSDVersion - 1] = '\0';

    char name[256] = "Windows";
    int code = WindowsNameSuffix(version, name);
    if (code >= 0) {
        OsVersionCode = code;
    }
    FormatString(gSystemInfo.OsText, static_cast<int>(sizeof gSystemInfo.OsText), "%s ( Build %d %s )", name,
                 static_cast<int>(version.dwBuildNumber), version.szCSDVersion);
    LogFmtAdd("%s", gSystemInfo.OsText);
}

// The texts have one byte more than their 4 and 48 characters, for the terminator.
struct CpuReport {
    int level;        // 0 no CPUID, 1 CPUID, 3 CPUID with MMX
    char vendor[3][5];
    char brand[49];
};

// Unpacks the lowest byte first and writes five bytes, terminator included: 0x64636261 gives
// "abcd".
void CopyRegister(char* out, DWORD reg)
{
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<char>((reg >> (8 * i)) & 0xFF);
    }
    out[4] = '\0';
}

CpuReport ReadProcessor()
{
    CpuReport cpu = {};
    // Cleared before the CPUID test, so a processor without CPUID leaves it 0 and the speed
    // measurement is skipped.
    gClock.HasTimeStampCounter = 0;
    if (!CpuidSupported()) {
        return cpu;
    }
    DWORD regs[4];
    ReadCpuid(0, regs);
    // CPUID returns the vendor text in EBX, EDX, ECX order, hence the indexes 1, 3, 2.
    CopyRegister(cpu.vendor[0], regs[1]);
    CopyRegister(cpu.vendor[1], regs[3]);
    CopyRegister(cpu.vendor[2], regs[2]);
    cpu.level = 1;

    ReadCpuid(1, regs);
    gClock.HasTimeStampCounter = (regs[3] & kTscBit) != 0 ? 1 : 0;

    ReadCpuid(0x80000000u, regs);
    // Leaf 0x80000000 returns the highest extended leaf. The brand string needs 0x80000002 to
    // 0x80000004; below that it stays empty.
    if (regs[0] >= 0x80000004u) {
        for (DWORD leaf = 0; leaf < 3; ++leaf) {
            ReadCpuid(0x80000002u + leaf, regs);
            for (int r = 0; r < 4; ++r) {
                // Each terminator is overwritten by the next piece. The last piece starts at 2 *
                // 16 + 3 * 4 = 44, so its terminator lands on index 48, the last of the array.
                CopyRegister(cpu.brand + leaf * 16 + r * 4, regs[r]);
            }
        }
    }
    cpu.brand[48] = '\0';

    ReadCpuid(1, regs);
    if ((regs[3] & kMmxBit) != 0) {
        cpu.level = 3;
    }
    return cpu;
}

} // namespace

int LogSystemInfo()
{
    LogAdd("システムの情報を出力します\n");
    LogIndent();
    LogFmtAdd("Telva Ver%s", kTelvaVersionText);
    LogOperatingSystem();

    CpuReport cpu = ReadProcessor();
    gSystemInfo.CpuSpeed = 0;
    if (gClock.HasTimeStampCounter == 1) {
        LONGLONG ticks = CalibrateTimeStampCounter();
        // The factor gives MHz for ticks counted over half a second: 500,000,000 ticks become
        // 1000.
        gSystemInfo.CpuSpeed = DoubleToInt(static_cast<double>(ticks) * 0.000002);
        LogFmtAdd("ＣＰＵ動作速度：%dMHz", gSystemInfo.CpuSpeed);
    }

    MmxFlag = 0;
    switch (cpu.level) {
    case 0:
        LogAdd("ＣＰＵＩＤ命令は使えません\n");
        break;
    case 1:
        LogAdd("ＭＭＸは使えません\n");
        break;
    default:
        LogAdd("ＭＭＸ命令を使用します\n");
        MmxFlag = 1;
        break;
    }

    gSystemInfo.CpuName[0] = '\0';
    if (cpu.level > 0) {
        LogAdd("ＣＰＵベンダ：");
        for (const char* part : cpu.vendor) {
            LogAdd(part);
        }
        LogAdd("\n");
        if (cpu.brand[0] != '\0') {
            LogFmtAdd("ＣＰＵ名：%s", cpu.brand);
            StrCopyInto(gSystemInfo.CpuName, cpu.brand);
        }
    }
    LogUnindent();
    return 0;
}

int GetMmxFlag()
{
    return MmxFlag;
}
