// Keys by DirectInput key code with the Win32 state as a second source, the
// any-input scan, mouse buttons, opening and closing input.
#include <set>

#include "engine/frame/start/engine_init.h"
#include "tests/engine/input/input_fixture.h"

using namespace input_test;

namespace {

using KeyboardMouse = InputTest;

// Every pair of the key table names one key both ways: the platform's
// virtual key of each DirectInput code is the table's, and a key pressed on
// the host reads down by its code.
TEST_F(KeyboardMouse, KeyTableNamesEachKeyBothWays)
{
    Open();
    int first = 0;
    int second = 0;
    const VkDikPair* pair = VkToDikTable;
    for (; pair->vk != kVkToDikSeparator; ++pair) ++first;
    for (++pair; pair->vk != kVkToDikEnd; ++pair) ++second;
    EXPECT_EQ(first, 72);
    EXPECT_EQ(second, 27);
    std::set<int> codes;
    for (pair = VkToDikTable; pair->vk != kVkToDikEnd; ++pair) {
        if (pair->vk == kVkToDikSeparator) continue;
        SCOPED_TRACE(pair->dik);
        EXPECT_TRUE(codes.insert(pair->dik).second) << "a key code twice";
        EXPECT_EQ(VirtualKeyOfDik(static_cast<BYTE>(pair->dik)), pair->vk);
        HeadlessKeyboardKey(static_cast<BYTE>(pair->dik), true);
        Tick();
        EXPECT_EQ(TestKeyDownBody(pair->dik), 1);
        HeadlessKeyboardKey(static_cast<BYTE>(pair->dik), false);
        Tick();
        EXPECT_EQ(TestKeyDownBody(pair->dik), 0);
    }
}

// With a keyboard device the first part of the table follows the Win32
// state where the two disagree, the second part the device.
TEST_F(KeyboardMouse, FirstPartFollowsTheWin32StateSecondPartTheDevice)
{
    Open();
    struct Case {
        BYTE dik;
        BYTE vk;
        bool followsWin32;
    };
    const Case cases[] = {
        {DIK_Z, 'Z', true},          {DIK_5, '5', true},         {DIK_UP, 0x26, true},
        {DIK_AT, 0xC0, true},        {DIK_ESCAPE, 0x1B, true},   {DIK_NUMPAD8, 0x68, true},
        {DIK_LSHIFT, 0xA0, false},   {DIK_RCONTROL, 0xA3, false}, {DIK_PRIOR, 0x21, false},
        {DIK_CAPITAL, 0x14, false},  {DIK_NUMPADENTER, 0x0D, false}, {DIK_F12, 0x7B, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dik);
        // Down on the device only.
        HeadlessKeyboardKey(c.dik, true);
        HeadlessSetWin32Key(c.vk, false);
        Tick();
        EXPECT_EQ(TestKeyDownBody(c.dik), c.followsWin32 ? 0 : 1);
        // Down in the Win32 state only.
        HeadlessKeyboardKey(c.dik, false);
        HeadlessSetWin32Key(c.vk, true);
        Tick();
        EXPECT_EQ(TestKeyDownBody(c.dik), c.followsWin32 ? 1 : 0);
        HeadlessSetWin32Key(c.vk, false);
    }
}

// While the window closes input stays closed and the keys come from the
// Win32 state alone, Enter setting both Enter codes.
TEST_F(KeyboardMouse, WithoutDevicesEnterSetsBothEnterCodes)
{
    gWin.Run.Closing = 1;
    HeadlessSetWin32Key(0x0D, true);
    EXPECT_EQ(TestKeyDownBody(DIK_RETURN), 1);
    EXPECT_EQ(TestKeyDownBody(DIK_NUMPADENTER), 1);
    EXPECT_EQ(g_input.directInput, nullptr);
    gWin.Run.Closing = 0;
}

TEST_F(KeyboardMouse, KeyCodesOutsideTheStateAreNeverDown)
{
    Open();
    HeadlessKeyboardKey(DIK_ESCAPE, true);
    HeadlessKeyboardKey(0xFF, true);
    for (int code : {-1, 256, 0x101, -255, 0x7FFFFFFF}) {
        Tick();
        EXPECT_EQ(TestKeyDownBody(code), 0) << code;
    }
}

// A tap between two reads is seen by the next read, once.
TEST_F(KeyboardMouse, ATapBetweenTwoReadsIsSeenOnce)
{
    Open();
    HeadlessKeyboardKey(DIK_SPACE, true);
    HeadlessKeyboardKey(DIK_SPACE, false);
    Tick();
    EXPECT_EQ(TestKeyDownBody(DIK_SPACE), 1);
    Tick();
    EXPECT_EQ(TestKeyDownBody(DIK_SPACE), 0);
}

TEST_F(KeyboardMouse, ScanReportsTheFirstInputInItsOrder)
{
    const int pad = HeadlessPadPlug("pad", "pad", false);
    Open();
    EXPECT_EQ(ScanAnyInputBody(), 0);
    // The Kanji key alone is no input; with another key that key is reported.
    HeadlessKeyboardKey(DIK_KANJI, true);
    Tick();
    EXPECT_EQ(ScanAnyInputBody(), 0);
    HeadlessKeyboardKey(DIK_DOWN, true);
    HeadlessKeyboardKey(DIK_X, true);
    Tick();
    EXPECT_EQ(ScanAnyInputBody(), DIK_X);
    HeadlessKeyboardKey(DIK_X, false);
    Tick();
    EXPECT_EQ(ScanAnyInputBody(), DIK_DOWN);
    HeadlessKeyboardKey(DIK_DOWN, false);
    HeadlessKeyboardKey(DIK_KANJI, false);
    // The hook's F10, although F10's own byte is clear.
    SetHookF10Down();
    Tick();
    EXPECT_EQ(ScanAnyInputBody(), DIK_F10);
    SetHookF10Up();
    // A pad button, then a mouse button.
    HeadlessPadButton(pad, 3, true);
    Tick();
    EXPECT_EQ(ScanAnyInputBody(), 1);
    HeadlessPadButton(pad, 3, false);
    HeadlessMouseButton(1, true);
    Tick();
    EXPECT_EQ(ScanAnyInputBody(), 1);
    EXPECT_EQ(ReadMouseButtons(), 0x2);
    HeadlessMouseButton(1, false);
    HeadlessMouseButton(4, true);
    EXPECT_EQ(ReadMouseButtons(), 0x10);
    HeadlessMouseButton(4, false);
    Tick();
    EXPECT_EQ(ScanAnyInputBody(), 0);
}

// At most one device read a millisecond, unless a key change was signalled.
TEST_F(KeyboardMouse, OneKeyboardReadPerMillisecondUnlessSignalled)
{
    Open();
    const int before = DirectInputStateReads(DIDEVTYPE_KEYBOARD);
    TestKeyDownBody(DIK_Z);
    TestKeyDownBody(DIK_Z);
    EXPECT_EQ(DirectInputStateReads(DIDEVTYPE_KEYBOARD), before + 1);
    HeadlessKeyboardKey(DIK_Z, true);
    EXPECT_EQ(TestKeyDownBody(DIK_Z), 1);
    EXPECT_EQ(DirectInputStateReads(DIDEVTYPE_KEYBOARD), before + 2);
    Tick();
    TestKeyDownBody(DIK_Z);
    EXPECT_EQ(DirectInputStateReads(DIDEVTYPE_KEYBOARD), before + 3);
}

// Keys scripted on the clock arrive when the clock reaches them.
TEST_F(KeyboardMouse, ScriptedKeysArriveOnTheClock)
{
    Open();
    const ULONGLONG now = HeadlessClockNow();
    HeadlessInputAt(now + 5000, {HeadlessInputEvent::Key, DIK_RETURN, 1, 0, 0});
    HeadlessInputAt(now + 9000, {HeadlessInputEvent::Key, DIK_RETURN, 0, 0, 0});
    Tick(4);
    EXPECT_EQ(TestKeyDownBody(DIK_RETURN), 0);
    Tick(1);
    EXPECT_EQ(TestKeyDownBody(DIK_RETURN), 1);
    Tick(3);
    EXPECT_EQ(TestKeyDownBody(DIK_RETURN), 1);
    Tick(1);
    EXPECT_EQ(TestKeyDownBody(DIK_RETURN), 0);
}

// A query that finds input closed opens it and reports nothing, whatever the
// opening gave; the next query reads.
TEST_F(KeyboardMouse, AQueryThatReopensInputReportsNothing)
{
    struct Case {
        const char* fault;  // null: the opening succeeds
        int opened;         // what OpenInputDevices gives for that fault
    };
    const Case cases[] = {{nullptr, 0}, {"SetEventNotification keyboard", 1}, {"CoCreateInstance", -1}};
    HeadlessKeyboardKey(DIK_ESCAPE, true);
    HeadlessPadPlug("pad", "pad", false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "none");
        CloseInputDevices();
        if (c.fault) HeadlessFailCall(c.fault, 1);
        EXPECT_EQ(TestKeyDownBody(DIK_ESCAPE), 0);
        EXPECT_EQ(g_input.directInput != nullptr, c.opened != -1);
        CloseInputDevices();
        if (c.fault) HeadlessFailCall(c.fault, 1);
        EXPECT_EQ(ScanAnyInputBody(), 0);
        CloseInputDevices();
        if (c.fault) HeadlessFailCall(c.fault, 1);
        EXPECT_EQ(ReadPadInputBitsBody(1 | kPadWithKeyboard), 0);
        if (c.opened != -1) {
            Tick();
            EXPECT_EQ(TestKeyDownBody(DIK_ESCAPE), 1);
            EXPECT_EQ(ReadPadInputBitsBody(1 | kPadWithKeyboard), 0x1000);
        }
    }
}

// A keyboard without event notification still reads: it is acquired on
// the first read.
TEST_F(KeyboardMouse, AKeyboardWithoutEventIsAcquiredByItsFirstRead)
{
    HeadlessFailCall("SetEventNotification keyboard", 1);
    EXPECT_EQ(OpenInputDevices(), 1);
    EXPECT_NE(Log().find("キーボードイベントのセットアップが失敗しました"), std::string::npos);
    HeadlessKeyboardKey(DIK_W, true);
    Tick();
    EXPECT_EQ(TestKeyDownBody(DIK_W), 1);
}

// Failures while opening: -1 for the input object, the process's end for the
// mouse and keyboard devices, a log line only for the buffer size.
TEST_F(KeyboardMouse, OpeningFailuresGiveTheirResults)
{
    struct Case {
        const char* fault;
        int nth;
        int result;         // 2: the process ends
        const char* text;   // the log line or the fatal message
    };
    const Case cases[] = {
        {"CoCreateInstance", 1, -1, "取得に失敗"},
        {"DirectInput Initialize", 1, -1, "初期化に失敗"},
        {"CreateDeviceEx mouse", 1, 2, "マウスデバイスの取得に失敗しました"},
        {"SetDataFormat mouse", 1, 2, "マウスデバイスのデータ形式の設定に失敗しました"},
        {"SetCooperativeLevel mouse", 1, 2, "マウスデバイスの協調レベルの設定に失敗しました"},
        {"CreateDeviceEx keyboard", 1, 2, "キーボードデバイスの取得に失敗しました"},
        {"SetDataFormat keyboard", 1, 2, "キーボードデバイスのデータ形式の設定に失敗しました"},
        {"SetCooperativeLevel keyboard", 1, 2, "キーボードデバイスの協調レベルの設定に失敗しました"},
        {"SetProperty keyboard", 1, 0, "キーボードのプロパティ設定に失敗しました"},
    };
    HeadlessPadPlug("pad", "pad", true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        HeadlessFailCall(c.fault, c.nth);
        if (c.result == 2) {
            HeadlessThrowOnExit();
            try {
                OpenInputDevices();
                ADD_FAILURE() << "the process did not end";
            } catch (const HeadlessExit& exit) {
                EXPECT_EQ(exit.code, 0xFFFFFFFFu);
            }
            SetExitProcessHook(nullptr);
            EXPECT_NE(Log().find(c.text), std::string::npos);
            // Ending the process took the main window with it.
            Restart();
        } else {
            EXPECT_EQ(OpenInputDevices(), c.result);
            EXPECT_NE(Log().find(c.text), std::string::npos);
        }
        CloseInputDevices();
        HeadlessClearFaults();
        EXPECT_EQ(DirectInputLiveObjects(), 0);
    }
    // The keyboard's acquisition is tried twice.
    HeadlessFailCall("Acquire keyboard", 1);
    EXPECT_EQ(OpenInputDevices(), 0);
}

// A pump pass inside the opening that closes input (a graphics restore)
// does not pull the devices from under it: input closes once it is open.
TEST_F(KeyboardMouse, ACloseDuringTheOpeningWaitsForItsEnd)
{
    HeadlessPadPlug("pad", "pad", true);
    CloseInputInNextPump();
    EXPECT_EQ(OpenInputDevices(), 0);
    EXPECT_EQ(g_input.directInput, nullptr);
    EXPECT_EQ(DirectInputLiveObjects(), 0);
}

// Activation re-acquires the pads and the keyboard; losing the focus
// releases every key the host reported down.
TEST_F(KeyboardMouse, FocusLossReleasesKeysAndActivationReacquires)
{
    const int pad = HeadlessPadPlug("pad", "pad", false);
    Open();
    HeadlessKeyboardKey(DIK_LEFT, true);
    HeadlessPadButton(pad, 0, true);
    Tick();
    EXPECT_EQ(ReadPadInputBitsBody(1 | kPadWithKeyboard), 0x12);
    HeadlessInputFocusLost();
    HeadlessActivate(window_, false);
    EXPECT_EQ(g_input.pads[0].device->Acquire(), DIERR_OTHERAPPHASPRIO);
    HeadlessActivate(window_, true);  // the window procedure re-acquires
    Tick();
    EXPECT_EQ(ReadPadInputBitsBody(1 | kPadWithKeyboard), 0x10);
    EXPECT_EQ(g_input.pads[0].device->Acquire(), S_FALSE);  // already acquired
}

}  // namespace
