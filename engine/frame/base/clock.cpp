/*
 * Supplies millisecond and microsecond counts and the local time, choosing a source on each call
 * from the shared gClock record and EngineUpFlag. ProbePerformanceCounter records whether a
 * performance counter exists; ChooseTimerSource calls it, then may withdraw that counter after
 * racing it against the multimedia timer. CalibrateTimeStampCounter supplies the tick rate, and
 * until it has run, requests for the time-stamp counter fall through to the other sources.
 */
#include "engine/frame/base/clock.h"

#include "engine/frame/base/log.h"
#include "engine/frame/base/numbers.h"
#include "platform/kernel/clocks.h"

ClockState gClock = {};
int EngineUpFlag = 0;

namespace {

constexpr int kRaceChanges = 60;
constexpr DWORD kCalibrationMs = 500;

// The time-stamp counter serves only while the engine is up and a calibration
// has counted ticks; without ticks there is no rate to divide by.
bool UseTimeStampCounter(int useTsc)
{
    return useTsc == 1 && gClock.HasTimeStampCounter == 1 && EngineUpFlag == 1 && gClock.TscCalibrationTicks > 0;
}

// Time-stamp-counter reading scaled to `perSecond` units; the rate is taken as
// twice the ticks of the 500 ms calibration.
LONGLONG ScaledTimeStamp(long double perSecond)
{
    // With 1,000,000,000 calibration ticks the rate is 2,000,000,000 per second, so a reading of
    // 6,000,000,000 scaled by 1000 gives 3000 ms. Floating point is used because the product with
    // 1,000,000 would overflow 64-bit integers at large readings.
    long double q = static_cast<long double>(ReadTimeStampCounter()) * perSecond /
                    (2.0L * static_cast<long double>(gClock.TscCalibrationTicks));
    return DoubleToInt64(static_cast<double>(q));
}

} // namespace

int GetMillisecondCountBody(int useTsc)
{
    if (UseTimeStampCounter(useTsc)) {
        // Wraps at 2^32 like the multimedia timer.
        return static_cast<int>(static_cast<DWORD>(static_cast<ULONGLONG>(ScaledTimeStamp(1000.0L))));
    }
    return static_cast<int>(timeGetTime());
}

LONGLONG GetMicrosecondCount(int useTsc)
{
    if (UseTimeStampCounter(useTsc)) {
        return ScaledTimeStamp(1000000.0L);
    }
    if (gClock.UsePerfCounter == 1) {
        LARGE_INTEGER count = {};
        QueryPerformanceCounter(&count);
        // The division relies on ProbePerformanceCounter setting UsePerfCounter only when the
        // frequency is not zero.
        long double seconds =
            static_cast<long double>(count.QuadPart) / static_cast<long double>(gClock.PerfCounterFrequency);
        return DoubleToInt64(static_cast<double>(seconds * 1000000.0L));
    }
    // Widened before multiplying, so the product does not wrap; the timer itself still restarts
    // from 0 after 2^32 ms, about 49.7 days.
    return static_cast<LONGLONG>(timeGetTime()) * 1000;
}

int GetLocalDateTime(LocalDateTime* out)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    out->Year = now.wYear;
    out->Month = now.wMonth;
    out->Day = now.wDay;
    out->Hour = now.wHour;
    out->Minute = now.wMinute;
    out->Second = now.wSecond;
    return 0;
}

int ProbePerformanceCounter()
{
    LARGE_INTEGER frequency = {};
    // The frequency starts at 0, so a failed query reads as having no counter.
    QueryPerformanceFrequency(&frequency);
    gClock.PerfCounterFrequency = frequency.QuadPart;
    gClock.UsePerfCounter = frequency.QuadPart != 0 ? 1 : 0;
    return 0;
}

int ChooseTimerSource(int (*pumpPass)())
{
    ProbePerformanceCounter();
    TIMECAPS caps = {};
    timeGetDevCaps(&caps, sizeof caps);
    // Done before the early return because timeGetTime is then the clock in use, and before the
    // race so that the timer competes at its finest resolution.
    timeBeginPeriod(caps.wPeriodMin);
    if (gClock.UsePerfCounter != 1) {
        return 0;
    }

    LogAdd("タイマーの精度を検査します\n");
    int timerChanges = 0;
    int counterChanges = 0;
    DWORD lastTimer = timeGetTime();
    LARGE_INTEGER lastCounter = {};
    QueryPerformanceCounter(&lastCounter);
    // A round samples each clock once, so several ticks between samples count as one change. If
    // pumpPass ends the race early, the counts so far decide.
    while ((pumpPass == nullptr || pumpPass() == 0) && timerChanges < kRaceChanges && counterChanges < kRaceChanges) {
        LARGE_INTEGER counter = {};
        QueryPerformanceCounter(&counter);
        if (counter.QuadPart != lastCounter.QuadPart) {
            ++counterChanges;
            lastCounter = counter;
        }
        DWORD timer = timeGetTime();
        if (timer != lastTimer) {
            ++timerChanges;
            lastTimer = timer;
        }
    }
    LogFmtAdd("精度結果 更新回数 マルチメディアタイマー：%d  パフォーマンスカウンター：%d", timerChanges, counterChanges);
    // A tie keeps the performance counter: 60 to 60 retains it, 59 to 60 drops it.
    if (counterChanges < timerChanges) {
        LogFmtText("マルチメディアタイマーを使用します タイマー分解能 : %d.00 ms ", static_cast<int>(caps.wPeriodMin));
        gClock.UsePerfCounter = 0;
    } else {
        LogFmtText("パフォーマンスカウンターを使用します タイマー分解能 : %lf KHz ",
                   static_cast<double>(gClock.PerfCounterFrequency) * 0.001);
    }
    return 0;
}

LONGLONG CalibrateTimeStampCounter()
{
    LONGLONG start = ReadTimeStampCounter();
    DWORD m0 = timeGetTime();
    // The unsigned difference stays right when the timer wraps: from 0xFFFFFF00 to 0x00000100 it
    // is 512, which ends the wait.
    while (timeGetTime() - m0 < kCalibrationMs) {
    }
    LONGLONG end = ReadTimeStampCounter();
    gClock.TscCalibrationTicks = end - start;
    return gClock.TscCalibrationTicks;
}
