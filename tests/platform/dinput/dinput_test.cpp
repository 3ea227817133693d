// The DirectInput-like devices over the headless host: joypad axes with
// range and dead zone, foreground acquisition, pads pulled out, effects
// driving the motors, the Win32 keyboard state beside the keyboard, and the
// mouse's motion counts.
#include <gtest/gtest.h>

#include <limits>

#include "platform/com/com_create.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/keyboard_state.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"
#include "platform/kernel/sync.h"
#include "tests/platform/window/window_fixture.h"

namespace {

class DirectInputTest : public window_test::WindowTest {
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        window_ = Make(WS_POPUP | WS_VISIBLE);
        HeadlessActivate(window_, true);
        void* object = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_DirectInput, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectInput7A, &object),
                  S_OK);
        input_ = static_cast<IDirectInput7A*>(object);
        ASSERT_EQ(input_->Initialize(nullptr, 0x0700), DI_OK);
    }

    void TearDown() override
    {
        input_->Release();
        EXPECT_EQ(DirectInputLiveObjects(), 0);
        WindowTest::TearDown();
    }

    // The first attached pad, set up as a game sets it: -1000 to 1000 with a
    // dead zone of 2500, exclusive in the foreground, acquired.
    IDirectInputDevice7A* OpenPad()
    {
        GUID guid{};
        input_->EnumDevices(
            DIDEVTYPE_JOYSTICK,
            [](const DIDEVICEINSTANCEA* instance, void* context) {
                *static_cast<GUID*>(context) = instance->guidInstance;
                return DIENUM_STOP;
            },
            &guid, DIEDFL_ATTACHEDONLY);
        IDirectInputDevice7A* pad = nullptr;
        EXPECT_EQ(input_->CreateDeviceEx(guid, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&pad), nullptr),
                  DI_OK);
        if (pad == nullptr) return nullptr;
        EXPECT_EQ(pad->SetDataFormat(&c_dfDIJoystick), DI_OK);
        EXPECT_EQ(pad->SetCooperativeLevel(window_, DISCL_EXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        for (DWORD axis : {DIJOFS_X, DIJOFS_Y}) {
            DIPROPRANGE range{{sizeof(DIPROPRANGE), sizeof(DIPROPHEADER), axis, DIPH_BYOFFSET}, -1000, 1000};
            EXPECT_EQ(pad->SetProperty(DIPROP_RANGE, &range.diph), DI_OK);
            DIPROPDWORD dead{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), axis, DIPH_BYOFFSET}, 2500};
            EXPECT_EQ(pad->SetProperty(DIPROP_DEADZONE, &dead.diph), DI_OK);
        }
        EXPECT_EQ(pad->SetEventNotification(nullptr), DI_POLLEDDEVICE);
        EXPECT_EQ(pad->Acquire(), DI_OK);
        return pad;
    }

    HWND window_ = nullptr;
    IDirectInput7A* input_ = nullptr;
};

TEST_F(DirectInputTest, PadAxesKeepTheirRangeBeyondTheDeadZone)
{
    const int id = HeadlessPadPlug("Pad One", "Maker Pad", false);
    IDirectInputDevice7A* pad = OpenPad();
    ASSERT_NE(pad, nullptr);
    DIDEVICEINSTANCEA info{};
    ASSERT_EQ(pad->GetDeviceInfo(&info), DI_OK);
    EXPECT_STREQ(info.tszInstanceName, "Pad One");
    EXPECT_STREQ(info.tszProductName, "Maker Pad");
    struct Case {
        LONG raw;
        LONG x;  // in -1000..1000 after the dead zone
        LONG z;  // Z keeps the default range 0..65535 without dead zone
    };
    const Case cases[] = {
        {0, 0, 32767},        {8000, 0, 40767},       {-8191, 0, 24576},      {32767, 1000, 65535},
        {-32768, -1000, 0},   {20479, 500, 53246},    {-20479, -500, 12288},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        HeadlessPadAxis(id, 0, c.raw);
        HeadlessPadAxis(id, 2, c.raw);
        DIJOYSTATE state{};
        ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
        EXPECT_NEAR(state.lX, c.x, 1);
        EXPECT_NEAR(state.lZ, c.z, 1);
    }
    HeadlessPadHat(id, 0, 9000);
    HeadlessPadButton(id, 31, true);
    DIJOYSTATE state{};
    ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
    EXPECT_EQ(state.rgdwPOV[0], 9000u);
    EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
    EXPECT_EQ(state.rgbButtons[31], 0x80);
    EXPECT_EQ(pad->GetDeviceState(10, &state), DIERR_INVALIDPARAM);
    pad->Release();
}

// A foreground pad reads only while its window is in front, and an
// unplugged one not at all, until the same pad is attached again.
TEST_F(DirectInputTest, PadsNeedTheForegroundAndTheirPlug)
{
    const int id = HeadlessPadPlug("pad", "pad", false);
    IDirectInputDevice7A* pad = OpenPad();
    ASSERT_NE(pad, nullptr);
    DIJOYSTATE state{};
    HeadlessActivate(window_, false);
    EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DIERR_INPUTLOST);
    EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
    EXPECT_EQ(pad->Acquire(), DIERR_OTHERAPPHASPRIO);
    HeadlessActivate(window_, true);
    EXPECT_EQ(pad->Acquire(), DI_OK);
    EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
    HeadlessPadUnplug(id);
    EXPECT_EQ(pad->GetDeviceState(sizeof state, &state), DIERR_INPUTLOST);
    EXPECT_EQ(pad->Acquire(), DIERR_UNPLUGGED);
    int listed = 0;
    input_->EnumDevices(
        DIDEVTYPE_JOYSTICK, [](const DIDEVICEINSTANCEA*, void* n) { return ++*static_cast<int*>(n), DIENUM_CONTINUE; },
        &listed, DIEDFL_ATTACHEDONLY);
    EXPECT_EQ(listed, 0);
    pad->Release();
}

// The running effects drive the motors at magnitude x gain, while the pad
// is acquired; releasing the last reference stops them.
TEST_F(DirectInputTest, EffectsDriveTheMotorsWhileAcquired)
{
    const int id = HeadlessPadPlug("pad", "pad", true);
    IDirectInputDevice7A* pad = OpenPad();
    ASSERT_NE(pad, nullptr);
    DICONSTANTFORCE force{-10000};
    DIPERIODIC wave{10000, 0, 0, 1500000};
    DIEFFECT strong{};
    strong.dwSize = sizeof strong;
    strong.dwGain = 5000;
    strong.cbTypeSpecificParams = sizeof force;
    strong.lpvTypeSpecificParams = &force;
    DIEFFECT weak = strong;
    weak.dwGain = 10000;
    weak.cbTypeSpecificParams = sizeof wave;
    weak.lpvTypeSpecificParams = &wave;
    IDirectInputEffect* constant = nullptr;
    IDirectInputEffect* sine = nullptr;
    ASSERT_EQ(pad->CreateEffect(GUID_ConstantForce, &strong, &constant, nullptr), DI_OK);
    ASSERT_EQ(pad->CreateEffect(GUID_Sine, &weak, &sine, nullptr), DI_OK);
    WORD s = 0, w = 0;
    constant->Start(1, 0);
    HeadlessPadMotors(id, &s, &w);
    EXPECT_EQ(s, 32767);
    EXPECT_EQ(w, 0);
    sine->Start(1, 0);
    HeadlessPadMotors(id, &s, &w);
    EXPECT_EQ(w, 65535);
    pad->Unacquire();
    HeadlessPadMotors(id, &s, &w);
    EXPECT_EQ(s | w, 0);
    pad->Acquire();  // the effects still run
    HeadlessPadMotors(id, &s, &w);
    EXPECT_EQ(s, 32767);
    sine->Release();
    HeadlessPadMotors(id, &s, &w);
    EXPECT_EQ(w, 0);
    pad->Release();  // the constant effect still holds the pad
    HeadlessPadMotors(id, &s, &w);
    EXPECT_EQ(s, 32767);
    constant->Release();
    HeadlessPadMotors(id, &s, &w);
    EXPECT_EQ(s, 0);

    const int still = HeadlessPadPlug("still", "pad", false);
    HeadlessPadUnplug(id);
    IDirectInputDevice7A* other = OpenPad();
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->CreateEffect(GUID_ConstantForce, &strong, &constant, nullptr), DIERR_UNSUPPORTED);
    EXPECT_EQ(constant, nullptr);
    other->Release();
    HeadlessPadUnplug(still);
}

// The keyboard signals its event on each key change; the Win32 state sets a
// key's virtual key and the generic Shift, Control and Alt of either side.
TEST_F(DirectInputTest, KeyboardAndWin32StateFollowTheSameKeys)
{
    IDirectInputDevice7A* keyboard = nullptr;
    ASSERT_EQ(input_->CreateDeviceEx(GUID_SysKeyboard, IID_IDirectInputDevice7A,
                                     reinterpret_cast<void**>(&keyboard), nullptr),
              DI_OK);
    keyboard->SetDataFormat(&c_dfDIKeyboard);
    keyboard->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(keyboard->SetEventNotification(event), DI_OK);
    BYTE keys[256];
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    HeadlessKeyboardKey(DIK_RSHIFT, true);
    HeadlessKeyboardKey(DIK_NUMPADENTER, true);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
    EXPECT_EQ(keys[DIK_RSHIFT], 0x80);
    EXPECT_EQ(keys[DIK_RETURN], 0);
    BYTE vk[256];
    ASSERT_TRUE(GetKeyboardState(vk));
    EXPECT_EQ(vk[VK_RSHIFT], 0x80);
    EXPECT_EQ(vk[VK_SHIFT], 0x80);
    EXPECT_EQ(vk[VK_RETURN], 0x80);
    // Enter and the keypad's Enter share a virtual key: up when both are.
    HeadlessKeyboardKey(DIK_RETURN, true);
    HeadlessKeyboardKey(DIK_NUMPADENTER, false);
    GetKeyboardState(vk);
    EXPECT_EQ(vk[VK_RETURN], 0x80);
    HeadlessKeyboardKey(DIK_RETURN, false);
    HeadlessKeyboardKey(DIK_RSHIFT, false);
    GetKeyboardState(vk);
    EXPECT_EQ(vk[VK_RETURN], 0);
    EXPECT_EQ(vk[VK_SHIFT], 0);
    // Losing the focus releases what is down.
    HeadlessKeyboardKey(DIK_LMENU, true);
    keyboard->GetDeviceState(sizeof keys, keys);
    GetKeyboardState(vk);
    HeadlessInputFocusLost();
    keyboard->GetDeviceState(sizeof keys, keys);
    GetKeyboardState(vk);
    EXPECT_EQ(keys[DIK_LMENU], 0);
    EXPECT_EQ(vk[VK_MENU], 0);
    keyboard->Release();
    CloseHandle(event);
}

// The mouse gives the motion since its last read, however large: motions
// that add up beyond LONG's range give its end.
TEST_F(DirectInputTest, MouseMotionAddsUpToItsRange)
{
    IDirectInputDevice7A* mouse = nullptr;
    ASSERT_EQ(input_->CreateDeviceEx(GUID_SysMouse, IID_IDirectInputDevice7A, reinterpret_cast<void**>(&mouse), nullptr),
              DI_OK);
    mouse->SetDataFormat(&c_dfDIMouse2);
    mouse->SetCooperativeLevel(window_, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    constexpr LONG kMost = std::numeric_limits<LONG>::max(), kLeast = std::numeric_limits<LONG>::min();
    struct Case {
        LONG dx, dy, dz;  // each of two motions before a read
        LONG x, y, z;     // the read
    };
    for (const Case c : {Case{3, -4, 5, 6, -8, 10}, Case{kMost, kLeast, kMost / 2 + 1, kMost, kLeast, kMost},
                         Case{kMost - 1, kLeast + 1, -1, kMost, kLeast, -2}}) {
        SCOPED_TRACE(testing::Message() << c.dx << " " << c.dy << " " << c.dz);
        HeadlessMouseMove(c.dx, c.dy, c.dz);
        HeadlessMouseMove(c.dx, c.dy, c.dz);
        DIMOUSESTATE2 state{};
        ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
        EXPECT_EQ(state.lX, c.x);
        EXPECT_EQ(state.lY, c.y);
        EXPECT_EQ(state.lZ, c.z);
    }
    mouse->Release();
}

}  // namespace
