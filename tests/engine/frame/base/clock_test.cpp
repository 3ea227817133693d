/*
 * Checks how the engine chooses between the multimedia timer and the performance counter, and how
 * its time functions then read the chosen source or the time stamp counter. The headless platform
 * supplies a clock that is set, advanced or stepped on each read, so times can be compared with
 * fixed numbers. The race is judged by gClock and by the text in the log file; other tests write
 * the fields of gClock directly to select a path. As gClock and EngineUpFlag are global, the
 * fixture saves and clears them before a test and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/frame/base/clock.h"
#include "engine/frame/base/frame_services_fixture.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/files.h"

namespace {

using frame_services_test::ServicesTest;

class ClockTest : public ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        savedClock_ = gClock;
        savedEngineUp_ = EngineUpFlag;
        gClock = ClockState{};
        EngineUpFlag = 0;
        // Without time stamps the log can be compared as a whole string.
        gLog.LogNoTimeStamp = 1;
        pumpPasses = 0;
        pumpQuitsAt = -1;
    }
    void TearDown() override
    {
        gClock = savedClock_;
        EngineUpFlag = savedEngineUp_;
        ServicesTest::TearDown();
    }

    // Handed to ChooseTimerSource as a plain function pointer, so it has to be static and keeps
    // its state in static members. With pumpQuitsAt at -1 it never reports quit, because the count
    // only goes up from 0.
    static int Pump()
    {
        ++pumpPasses;
        return pumpPasses == pumpQuitsAt ? -1 : 0;
    }

    static inline int pumpPasses = 0;
    static inline int pumpQuitsAt = -1;

private:
    ClockState savedClock_{};
    int savedEngineUp_ = 0;
};

const std::string kRaceStart = "タイマーの精度を検査します\r\n";

// The timer's count comes first, then the counter's, as in the log line.
std::string RaceResult(int timer, int counter)
{
    return "精度結果 更新回数 マルチメディアタイマー：" + std::to_string(timer) + "  パフォーマンスカウンター：" +
           std::to_string(counter) + "\r\n";
}

} // namespace

TEST_F(ClockTest, TimerRaceOutcomes)
{
    struct Case {
        const char* name;
        LONGLONG frequency;
        ULONGLONG counterStep;  // microseconds per counter read
        ULONGLONG timerStep;    // microseconds per timer read
        int quitAt;             // pump pass that reports quit, -1 none
        int usePerfCounter;
        std::string log;
    };
    // A race ends at 60 changes. In the tie, each counter read moves the clock by 1000
    // microseconds, so the timer gains a millisecond as well and both reach 60. A quit on the
    // first pass leaves 0 to 0, which is also a tie and keeps the counter. The logged resolution
    // is the frequency over 1000: 3579545 gives 3579.545 KHz.
    const Case cases[] = {
        {"counter changes on every read", 10000000, 1, 0, -1, 1,
         kRaceStart + RaceResult(0, 60) + "パフォーマンスカウンターを使用します タイマー分解能 : 10000.000000 KHz "},
        {"counter slower than the timer", 1, 0, 1000, -1, 0,
         kRaceStart + RaceResult(60, 0) + "マルチメディアタイマーを使用します タイマー分解能 : 1.00 ms "},
        {"a tie keeps the counter", 3579545, 1000, 0, -1, 1,
         kRaceStart + RaceResult(60, 60) + "パフォーマンスカウンターを使用します タイマー分解能 : 3579.545000 KHz "},
        {"quit before the first round", 3579545, 1000, 0, 1, 1,
         kRaceStart + RaceResult(0, 0) + "パフォーマンスカウンターを使用します タイマー分解能 : 3579.545000 KHz "},
        {"no performance counter", 0, 1000, 1000, -1, 0, ""},
    };
    for (const Case& c : cases) {
        HeadlessReset();
        // The log is compared whole, so the text of the previous case has to go.
        std::filesystem::remove(dir_ / "AppLog.txt");
        HeadlessSetCounterFrequency(c.frequency);
        HeadlessClockSetCounterStep(c.counterStep);
        HeadlessClockSetTimerStep(c.timerStep);
        pumpPasses = 0;
        pumpQuitsAt = c.quitAt;
        EXPECT_EQ(ChooseTimerSource(&Pump), 0);
        EXPECT_EQ(gClock.UsePerfCounter, c.usePerfCounter) << c.name;
        EXPECT_EQ(gClock.PerfCounterFrequency, c.frequency) << c.name;
        EXPECT_EQ(LogFile(), c.log) << c.name;
        // The choice leaves its line open for the next text.
        EXPECT_EQ(gLog.LogLineOpen, c.log.empty() ? 0 : 1) << c.name;
        // Closed by hand so that the next case starts on a fresh line; the last case logs nothing
        // and expects to find 0 here.
        gLog.LogLineOpen = 0;
    }
    EXPECT_EQ(pumpPasses, 0);  // no race without a counter
}

TEST_F(ClockTest, MicrosecondsFollowTheChosenSource)
{
    HeadlessSetCounterFrequency(3579545);
    HeadlessClockSet(1234567);
    ProbePerformanceCounter();
    ASSERT_EQ(gClock.UsePerfCounter, 1);
    LONGLONG us = GetMicrosecondCount(0);
    // At 3579545 Hz a tick lasts about 0.28 microseconds, so going to ticks and back can lose a
    // fraction and round down by one.
    EXPECT_GE(us, 1234566);
    EXPECT_LE(us, 1234567);

    gClock.UsePerfCounter = 0;  // the timer won the race
    // The timer knows whole milliseconds only: 1234567 becomes 1234 ms and then 1234000.
    EXPECT_EQ(GetMicrosecondCount(0), 1234000);
    HeadlessClockSet(0xFFFFFFFFull * 1000 + 999);  // the timer's last value before it wraps
    // The timer value has to be widened as unsigned before the multiplication; taken as a signed
    // int it would be -1 and give -1000.
    EXPECT_EQ(GetMicrosecondCount(0), 0xFFFFFFFFll * 1000);
}

TEST_F(ClockTest, TimeStampCounterPathNeedsEngineUpAndTicks)
{
    HeadlessSetTscFrequency(1000000);
    gClock.HasTimeStampCounter = 1;
    gClock.TscCalibrationTicks = 500000;  // 1 MHz over 500 ms
    HeadlessClockSet(7000000);

    // Before the engine is up, and without calibration ticks, it is the timer.
    EXPECT_EQ(GetMillisecondCountBody(1), 7000);
    HeadlessClockAdvance(1500);
    // The clock stands at 7001500. The missing 500 shows that the timer answered, since at 1 MHz
    // the time stamp counter would resolve single microseconds.
    EXPECT_EQ(GetMicrosecondCount(1), 7001000);
    EngineUpFlag = 1;
    gClock.TscCalibrationTicks = 0;
    EXPECT_EQ(GetMillisecondCountBody(1), 7001);

    gClock.TscCalibrationTicks = 500000;
    int ms = GetMillisecondCountBody(1);
    LONGLONG us = GetMicrosecondCount(1);
    HeadlessClockAdvance(1000000);
    // Only differences are compared here, so the check does not depend on where the count starts.
    EXPECT_EQ(GetMillisecondCountBody(1) - ms, 1000);
    EXPECT_EQ(GetMicrosecondCount(1) - us, 1000000);
    // An argument of 0 asks for the timer even when the time stamp counter is ready for use.
    EXPECT_EQ(GetMillisecondCountBody(0), static_cast<int>(timeGetTime()));
}

TEST_F(ClockTest, TimeStampMillisecondsWrapLikeTheTimer)
{
    HeadlessSetTscFrequency(1000000);
    gClock.HasTimeStampCounter = 1;
    gClock.TscCalibrationTicks = 500000;
    EngineUpFlag = 1;
    // The values lie on both sides of the sign bit and of the 32-bit limit: 0xFFFFFFFF has to come
    // out as -1, and 0x100000000 + 12345 as 12345.
    for (ULONGLONG ms : {0x7FFFFFF0ull, 0x80000005ull, 0xFFFFFFFFull, 0x100000000ull + 12345}) {
        HeadlessClockSet(ms * 1000);
        EXPECT_EQ(GetMillisecondCountBody(1), static_cast<int>(static_cast<DWORD>(ms))) << ms;
    }
}

TEST_F(ClockTest, CalibrationCountsTicksOverHalfASecond)
{
    HeadlessSetTscFrequency(3000000000);
    HeadlessClockSetTimerStep(100);
    // Half a second at 3 GHz is 1500000000 ticks. The other 300000 are one timer step of 100
    // microseconds, so the span measured is 500.1 ms.
    EXPECT_EQ(CalibrateTimeStampCounter(), 1500300000);
    EXPECT_EQ(gClock.TscCalibrationTicks, 1500300000);
}

TEST_F(ClockTest, LocalDateTimeCopiesTheSixFields)
{
    SYSTEMTIME t = {};
    t.wYear = 2011;
    t.wMonth = 3;
    // The weekday differs from the day of the month, so mixing up the two fields would show.
    t.wDayOfWeek = 4;
    t.wDay = 3;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 30;
    t.wMilliseconds = 999;
    HeadlessSetLocalTime(&t);
    LocalDateTime now = {};
    EXPECT_EQ(GetLocalDateTime(&now), 0);
    EXPECT_EQ(now.Year, 2011);
    EXPECT_EQ(now.Month, 3);
    EXPECT_EQ(now.Day, 3);
    EXPECT_EQ(now.Hour, 9);
    EXPECT_EQ(now.Minute, 5);
    EXPECT_EQ(now.Second, 30);
}
