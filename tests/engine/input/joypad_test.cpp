// Joypads: set-up, the pad bit set with the keyboard merged, vibration and
// its timers, pads lost while being read.
#include "tests/engine/input/input_fixture.h"

using namespace input_test;

namespace {

using Joypad = InputTest;

constexpr LONG kFar = 20000;   // beyond the dead zone (a quarter of the half-range)
constexpr LONG kNear = 6000;   // inside it

TEST_F(Joypad, BitsFromTheStickAndButtons)
{
    const int pad = HeadlessPadPlug("pad", "pad", false);
    Open();
    struct Case {
        LONG x, y;
        int button;  // -1: none
        int bits;
    };
    const Case cases[] = {
        {0, 0, -1, 0},           {-kFar, 0, -1, 0x2},     {kFar, 0, -1, 0x4},       {0, -kFar, -1, 0x8},
        {0, kFar, -1, 0x1},      {-kFar, -kFar, -1, 0xA}, {kFar, kFar, -1, 0x5},    {kNear, -kNear, -1, 0},
        {-32768, 32767, -1, 0x3}, {0, 0, 0, 0x10},        {0, 0, 9, 0x2000},        {0, 0, 23, 0x10 << 23},
        {0, 0, 24, 0},           {0, 0, 31, 0},           {kFar, 0, 1, 0x24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " button " << c.button);
        HeadlessPadAxis(pad, 0, c.x);
        HeadlessPadAxis(pad, 1, c.y);
        if (c.button >= 0) HeadlessPadButton(pad, c.button, true);
        Tick();
        EXPECT_EQ(ReadPadInputBitsBody(1), c.bits);
        if (c.button >= 0) HeadlessPadButton(pad, c.button, false);
    }
}

TEST_F(Joypad, KeyboardMergesIntoTheBitsWhenAskedFor)
{
    const int pad = HeadlessPadPlug("pad", "pad", false);
    Open();
    struct Case {
        BYTE keys[3];
        int padArgument;
        int bits;
    };
    const Case cases[] = {
        {{DIK_DOWN, DIK_NUMPAD8}, 1 | kPadWithKeyboard, 0x9},
        {{DIK_NUMPAD4, DIK_RIGHT}, 1 | kPadWithKeyboard, 0x6},
        {{DIK_ESCAPE}, 1 | kPadWithKeyboard, 0x1000},
        {{DIK_Z, DIK_X, DIK_SPACE}, 1 | kPadWithKeyboard, 0x2030},
        {{DIK_C, DIK_A, DIK_S}, 0 | kPadWithKeyboard, 0x1C0},
        {{DIK_D, DIK_Q, DIK_W}, 2 | kPadWithKeyboard, 0xE00},  // no second pad: keys only
        {{DIK_Z}, 1, 0x4},                                     // the pad alone
        {{DIK_Z}, 0, 0},
        {{DIK_Z}, 9 | kPadWithKeyboard, 0},
        {{DIK_Z}, -1, 0},
    };
    HeadlessPadAxis(pad, 0, kFar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padArgument);
        for (BYTE key : c.keys) if (key) HeadlessKeyboardKey(key, true);
        Tick();
        const int pad1 = c.padArgument == 1 || c.padArgument == (1 | kPadWithKeyboard) ? 0x4 : 0;
        EXPECT_EQ(ReadPadInputBitsBody(c.padArgument), c.bits | (c.padArgument & kPadWithKeyboard ? pad1 : 0));
        for (BYTE key : c.keys) if (key) HeadlessKeyboardKey(key, false);
    }
}

TEST_F(Joypad, SeveralPadsReadApartInTheirOrder)
{
    const int first = HeadlessPadPlug("first", "pad", false);
    const int second = HeadlessPadPlug("second", "pad", true);
    Open();
    ASSERT_EQ(g_input.padCount, 2);
    HeadlessPadAxis(first, 1, -kFar);
    HeadlessPadButton(second, 2, true);
    HeadlessPadAxis(second, 0, -kFar);
    Tick();
    EXPECT_EQ(ReadPadInputBitsBody(1), 0x8);
    EXPECT_EQ(ReadPadInputBitsBody(2), 0x42);
    EXPECT_NE(Log().find("デバイスの登録名:second"), std::string::npos);
}

TEST_F(Joypad, AtMostEightPadsAreSetUp)
{
    for (int i = 0; i < 9; ++i) HeadlessPadPlug("pad", "pad", false);
    const int ninth = 9;
    Open();
    EXPECT_EQ(g_input.padCount, 8);
    HeadlessPadButton(ninth, 0, true);
    Tick();
    EXPECT_EQ(ScanAnyInputBody(), 0);
}

// A pad whose set-up fails is skipped with its log line; the next one is added.
TEST_F(Joypad, APadWhoseSetUpFailsIsSkipped)
{
    struct Case {
        const char* fault;
        int nth;
        const char* text;
    };
    const Case cases[] = {
        {"CreateDeviceEx joystick", 1, "入力装置の取得に失敗しました"},
        {"SetDataFormat joystick", 1, "ジョイパッドデバイスではありませんでした、又は設定に失敗しました"},
        {"SetCooperativeLevel joystick", 1, "ジョイパッドデバイスの協調レベルの設定に失敗しました"},
        {"SetProperty joystick", 1, "ジョイパッドデバイスのＸ軸関係の設定に失敗しました"},
        {"SetProperty joystick", 2, "ジョイパッドデバイスのＹ軸関係の設定に失敗しました"},
        {"SetProperty joystick", 5, "ジョイパッドデバイスのＸ軸の無効ゾーンの設定に失敗しました"},
        {"SetProperty joystick", 6, "ジョイパッドデバイスのＹ軸の無効ゾーンの設定に失敗しました"},
        {"SetEventNotification joystick", 1, "ジョイパッドイベントのセットアップが失敗しました"},
    };
    HeadlessPadPlug("first", "pad", true);
    const int second = HeadlessPadPlug("second", "pad", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.fault << " " << c.nth);
        HeadlessFailCall(c.fault, c.nth);
        ASSERT_EQ(OpenInputDevices(), 0);
        EXPECT_NE(Log().find(c.text), std::string::npos);
        EXPECT_EQ(g_input.padCount, 1);
        HeadlessPadButton(second, 0, true);
        Tick();
        EXPECT_EQ(ReadPadInputBitsBody(1), 0x10);  // the second pad took slot 1
        HeadlessPadButton(second, 0, false);
        CloseInputDevices();
        HeadlessClearFaults();
        EXPECT_EQ(DirectInputLiveObjects(), 0);
    }
    // The Z and RZ settings and the effects only lose what failed.
    HeadlessFailCall("SetProperty joystick", 3);
    HeadlessFailCall("CreateEffect", 1);
    Open();
    EXPECT_EQ(g_input.padCount, 2);
    EXPECT_EQ(g_input.pads[0].sineEffect, nullptr);
    EXPECT_NE(g_input.pads[0].constantEffect, nullptr);
}

// A pad that cannot be read holds nothing: pulled out with a button and the
// stick held, it reports no bits and no input; a read that fails once and
// works after re-acquiring gives the state held, and one whose re-acquiring
// fails, or whose read after re-acquiring fails too, gives nothing until the
// pad can be read again.
TEST_F(Joypad, APadThatCannotBeReadHoldsNothing)
{
    const int pad = HeadlessPadPlug("pad", "pad", false);
    Open();
    HeadlessPadButton(pad, 1, true);
    HeadlessPadAxis(pad, 0, -kFar);
    Tick();
    EXPECT_EQ(ReadPadInputBitsBody(1), 0x22);
    struct Case {
        const char* name;
        int failedReads;  // in a row, from the first
        bool acquireFails;
        int bits;
    };
    for (const Case c : {Case{"read fails once", 1, false, 0x22}, Case{"re-acquiring fails", 1, true, 0},
                         Case{"read fails again after re-acquiring", 2, false, 0}}) {
        SCOPED_TRACE(c.name);
        HeadlessFailCall("GetDeviceState joystick", 1, c.failedReads);
        if (c.acquireFails) HeadlessFailCall("Acquire joystick", 1);
        Tick();
        EXPECT_EQ(ReadPadInputBitsBody(1), c.bits);
        HeadlessClearFaults();
        Tick();
        EXPECT_EQ(ReadPadInputBitsBody(1), 0x22);
    }
    HeadlessPadUnplug(pad);
    for (int i = 0; i < 3; ++i) {
        Tick();
        EXPECT_EQ(ReadPadInputBitsBody(1), 0);
        EXPECT_EQ(ReadPadInputBitsBody(1 | kPadWithKeyboard), 0);
        EXPECT_EQ(ScanAnyInputBody(), 0);
    }
}

// A pump pass inside a failed pad read may close input (a graphics
// restore): the read stops there instead of using the released device.
TEST_F(Joypad, InputClosedDuringAPadReadIsNotTouched)
{
    for (bool unplugged : {true, false}) {
        SCOPED_TRACE(unplugged ? "pad pulled out" : "read failed");
        const int pad = HeadlessPadPlug("pad", "pad", true);
        Open();
        ASSERT_EQ(StartPadVibration(1, 10000, -1), 0);
        if (unplugged) {
            HeadlessPadUnplug(pad);
        } else {
            HeadlessFailCall("GetDeviceState joystick", 1);
        }
        CloseInputInNextPump();
        EXPECT_EQ(PollPadState(0), 0);
        EXPECT_EQ(g_input.directInput, nullptr);
        EXPECT_EQ(DirectInputLiveObjects(), 0);
        WORD strong = 1, weak = 1;
        HeadlessPadMotors(pad, &strong, &weak);
        EXPECT_EQ(strong | weak, 0);
        HeadlessPadUnplug(pad);
    }
}

// Vibration runs the pad's motors for its duration, counted by the timer
// step of the pump on the engine's millisecond clock.
TEST_F(Joypad, VibrationStartsEndsAndTimesOut)
{
    const int pad = HeadlessPadPlug("pad", "pad", true);
    Open();
    WORD strong = 0, weak = 0;
    ASSERT_EQ(StartPadVibration(1, 10000, 100), 0);
    ASSERT_TRUE(HeadlessPadMotors(pad, &strong, &weak));
    EXPECT_EQ(strong, 0xFFFF);
    EXPECT_EQ(weak, 0xFFFF);  // above half power the periodic effect joins
    Tick(60);
    UpdatePadVibrationTimers();
    EXPECT_EQ(g_input.pads[0].vibrationOn, 1);
    Tick(40);
    UpdatePadVibrationTimers();
    EXPECT_EQ(g_input.pads[0].vibrationOn, 0);
    EXPECT_EQ(g_input.pads[0].power, 10000);
    HeadlessPadMotors(pad, &strong, &weak);
    EXPECT_EQ(strong | weak, 0);

    // Half power: the constant effect alone; a negative duration runs until ended.
    ASSERT_EQ(StartPadVibration(1, 5000, -1), 0);
    HeadlessPadMotors(pad, &strong, &weak);
    EXPECT_EQ(strong, 0xFFFF);
    EXPECT_EQ(weak, 0);
    Tick(100000);
    UpdatePadVibrationTimers();
    EXPECT_EQ(g_input.pads[0].vibrationOn, 1);
    EXPECT_EQ(EndPadVibration(1 | kPadWithKeyboard), 0);
    EXPECT_EQ(g_input.pads[0].vibrationOn, 0);
    HeadlessPadMotors(pad, &strong, &weak);
    EXPECT_EQ(strong, 0);

    // A clock that went back counts no time.
    ASSERT_EQ(StartPadVibration(1, 10000, 50), 0);
    g_input.pads[0].lastTimerMs += 1000;
    UpdatePadVibrationTimers();
    Tick(49);
    UpdatePadVibrationTimers();
    EXPECT_EQ(g_input.pads[0].elapsedMs, 49);
    EXPECT_EQ(g_input.pads[0].vibrationOn, 1);
    EndPadVibration(1);
}

TEST_F(Joypad, VibrationNeedsAPadThatCanVibrate)
{
    HeadlessPadPlug("still", "pad", false);
    Open();
    EXPECT_EQ(g_input.pads[0].constantEffect, nullptr);
    EXPECT_EQ(StartPadVibration(1, 10000, 10), -1);
    EXPECT_EQ(StartPadVibration(2, 10000, 10), -1);
    EXPECT_EQ(EndPadVibration(1), 0);
    EXPECT_EQ(EndPadVibration(0), 0);
    EXPECT_EQ(EndPadVibration(9), 0);
}

// Deactivation stops the effects; reactivation starts those of pads still
// vibrating. The timer goes on counting meanwhile and ends the vibration
// without waiting for the application to become active.
TEST_F(Joypad, DeactivationStopsEffectsAndReactivationRestartsThem)
{
    const int pad = HeadlessPadPlug("pad", "pad", true);
    Open();
    WORD strong = 0, weak = 0;
    ASSERT_EQ(StartPadVibration(1, 8000, 500), 0);
    HeadlessActivate(window_, false);
    EXPECT_EQ(g_input.pads[0].constantRunning, 0);
    EXPECT_EQ(g_input.pads[0].sineRunning, 0);
    HeadlessPadMotors(pad, &strong, &weak);
    EXPECT_EQ(strong | weak, 0);
    HeadlessActivate(window_, true);
    EXPECT_EQ(g_input.pads[0].constantRunning, 1);
    EXPECT_EQ(g_input.pads[0].sineRunning, 1);
    HeadlessPadMotors(pad, &strong, &weak);
    EXPECT_EQ(strong, 0xFFFF);

    HeadlessActivate(window_, false);
    Tick(500);
    EXPECT_EQ(UpdatePadVibrationTimers(), 0);
    EXPECT_EQ(g_input.pads[0].vibrationOn, 0);
    HeadlessActivate(window_, true);
    HeadlessPadMotors(pad, &strong, &weak);
    EXPECT_EQ(strong | weak, 0);
}

}  // namespace
