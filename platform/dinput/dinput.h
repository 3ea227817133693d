// Input devices in the manner of DirectInput 7: one input object that lists
// and makes devices (the system keyboard, the system mouse and the attached
// joypads), devices that are acquired and read as state blocks, and
// force-feedback effects on joypads.
//
// What the devices read:
// - Keyboard (c_dfDIKeyboard): 256 bytes by DIK_ key code, 0x80 while down,
//   and also for a key that was pressed since the previous read (so that a
//   tap shorter than the time between two reads is not lost). Its event
//   (SetEventNotification) is signalled on every key change.
// - Mouse (c_dfDIMouse2, DIMOUSESTATE2): movement since the last read and
//   eight buttons (0 left, 1 right, 2 middle, 3 and 4 the side buttons).
// - Joypad (c_dfDIJoystick, DIJOYSTATE): axes scaled to the range set with
//   DIPROP_RANGE (0-65535 until set), a dead zone in ten-thousandths of the
//   half-range (DIPROP_DEADZONE: inside it an axis reads its centre, beyond
//   it the deflection is rescaled so that the ends stay the ends), four POV
//   hats (hundredths of degrees clockwise from up, 0xFFFFFFFF centred) and 32
//   buttons. Joypads are polled devices: SetEventNotification gives
//   DI_POLLEDDEVICE and their events are never signalled.
// - Cooperative levels: keyboard and mouse read in the background; a joypad
//   set to DISCL_FOREGROUND can be acquired only while its window is the
//   foreground window, and loses acquisition (DIERR_INPUTLOST) when it is not.
// - A joypad that is unplugged fails every read and acquisition; EnumDevices
//   lists the joypads attached at the time of the call.
// - Effects (GUID_ConstantForce, GUID_Sine) on a joypad that can vibrate:
//   Start runs one until Stop (INFINITE duration); the pad's motors follow
//   the running effects (constant force the strong motor, sine the weak one,
//   at magnitude x gain). CreateEffect on a pad that cannot vibrate gives
//   DIERR_UNSUPPORTED.
//
// Fault points (headless host), each failing the call as named:
// "DirectInput Initialize", and "<call> <kind>" with kind keyboard, mouse or
// joystick for CreateDeviceEx, SetDataFormat, SetCooperativeLevel,
// SetProperty, SetEventNotification, Acquire and GetDeviceState;
// "CreateEffect" for effects.
#pragma once

#include "platform/com/guid.h"
#include "platform/dinput/key_codes.h"
#include "platform/kernel/base.h"
#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_POLLEDDEVICE = 2;
constexpr HRESULT DIERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DIERR_UNSUPPORTED = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT DIERR_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT DIERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DIERR_NOTINITIALIZED = static_cast<HRESULT>(0x80070015u);
constexpr HRESULT DIERR_DEVICENOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT DIERR_INPUTLOST = static_cast<HRESULT>(0x8007001Eu);
constexpr HRESULT DIERR_NOTACQUIRED = static_cast<HRESULT>(0x8007000Cu);
constexpr HRESULT DIERR_OTHERAPPHASPRIO = static_cast<HRESULT>(0x80070005u);
constexpr HRESULT DIERR_ACQUIRED = static_cast<HRESULT>(0x800700AAu);
constexpr HRESULT DIERR_UNPLUGGED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT DIERR_NOTEXCLUSIVEACQUIRED = static_cast<HRESULT>(0x80040205u);

constexpr DWORD DIDEVTYPE_MOUSE = 2;
constexpr DWORD DIDEVTYPE_KEYBOARD = 3;
constexpr DWORD DIDEVTYPE_JOYSTICK = 4;
constexpr DWORD DIEDFL_ATTACHEDONLY = 0x1;
constexpr BOOL DIENUM_STOP = 0;
constexpr BOOL DIENUM_CONTINUE = 1;

constexpr DWORD DISCL_EXCLUSIVE = 0x1;
constexpr DWORD DISCL_NONEXCLUSIVE = 0x2;
constexpr DWORD DISCL_FOREGROUND = 0x4;
constexpr DWORD DISCL_BACKGROUND = 0x8;

constexpr DWORD DIPH_DEVICE = 0;
constexpr DWORD DIPH_BYOFFSET = 1;

// Object offsets of DIJOYSTATE.
constexpr DWORD DIJOFS_X = 0;
constexpr DWORD DIJOFS_Y = 4;
constexpr DWORD DIJOFS_Z = 8;
constexpr DWORD DIJOFS_RX = 12;
constexpr DWORD DIJOFS_RY = 16;
constexpr DWORD DIJOFS_RZ = 20;

constexpr DWORD DIEFF_OBJECTOFFSETS = 0x2;
constexpr DWORD DIEFF_CARTESIAN = 0x10;
constexpr DWORD DIEFF_POLAR = 0x20;
constexpr DWORD DIEB_NOTRIGGER = 0xFFFFFFFFu;

extern const CLSID CLSID_DirectInput;
extern const IID IID_IDirectInput7A;
extern const IID IID_IDirectInputDevice7A;
extern const GUID GUID_SysMouse;
extern const GUID GUID_SysKeyboard;
extern const GUID GUID_Sine;
extern const GUID GUID_ConstantForce;
extern const GUID DIPROP_BUFFERSIZE;
extern const GUID DIPROP_RANGE;
extern const GUID DIPROP_DEADZONE;

struct DIDEVICEINSTANCEA {
    DWORD dwSize;
    GUID guidInstance;
    GUID guidProduct;
    DWORD dwDevType;
    char tszInstanceName[MAX_PATH];  // Shift-JIS
    char tszProductName[MAX_PATH];
    GUID guidFFDriver;
    WORD wUsagePage;
    WORD wUsage;
};

// What a device's state block holds (the three formats below).
struct DIDATAFORMAT {
    DWORD dwSize;
    DWORD dwDataSize;  // bytes of the state block
    DWORD kind;        // DIDEVTYPE_ of the devices it fits
};
extern const DIDATAFORMAT c_dfDIKeyboard;
extern const DIDATAFORMAT c_dfDIMouse2;
extern const DIDATAFORMAT c_dfDIJoystick;

struct DIPROPHEADER {
    DWORD dwSize;
    DWORD dwHeaderSize;
    DWORD dwObj;  // object offset with DIPH_BYOFFSET, 0 with DIPH_DEVICE
    DWORD dwHow;
};
struct DIPROPDWORD {
    DIPROPHEADER diph;
    DWORD dwData;
};
struct DIPROPRANGE {
    DIPROPHEADER diph;
    LONG lMin;
    LONG lMax;
};

struct DIMOUSESTATE2 {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[8];
};
static_assert(sizeof(DIMOUSESTATE2) == 20);

struct DIJOYSTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    LONG lRx;
    LONG lRy;
    LONG lRz;
    LONG rglSlider[2];
    DWORD rgdwPOV[4];
    BYTE rgbButtons[32];
};
static_assert(sizeof(DIJOYSTATE) == 80);

struct DIENVELOPE {
    DWORD dwSize;
    DWORD dwAttackLevel;
    DWORD dwAttackTime;  // microseconds
    DWORD dwFadeLevel;
    DWORD dwFadeTime;
};
struct DIPERIODIC {
    DWORD dwMagnitude;
    LONG lOffset;
    DWORD dwPhase;
    DWORD dwPeriod;  // microseconds
};
struct DICONSTANTFORCE {
    LONG lMagnitude;
};
struct DIEFFECT {
    DWORD dwSize;
    DWORD dwFlags;
    DWORD dwDuration;  // microseconds, INFINITE: until stopped
    DWORD dwSamplePeriod;
    DWORD dwGain;  // 0-10000
    DWORD dwTriggerButton;
    DWORD dwTriggerRepeatInterval;
    DWORD cAxes;
    DWORD* rgdwAxes;
    LONG* rglDirection;
    DIENVELOPE* lpEnvelope;
    DWORD cbTypeSpecificParams;
    void* lpvTypeSpecificParams;
    DWORD dwStartDelay;
};

struct IDirectInputEffect : IUnknown {
    // iterations: 1 (INFINITE repeats); flags: none are offered.
    virtual HRESULT Start(DWORD iterations, DWORD flags) = 0;
    virtual HRESULT Stop() = 0;

protected:
    ~IDirectInputEffect() = default;
};

struct IDirectInputDevice7A : IUnknown {
    virtual HRESULT GetDeviceInfo(DIDEVICEINSTANCEA* info) = 0;
    virtual HRESULT SetDataFormat(const DIDATAFORMAT* format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND window, DWORD flags) = 0;
    virtual HRESULT SetProperty(REFGUID property, const DIPROPHEADER* header) = 0;
    virtual HRESULT SetEventNotification(HANDLE event) = 0;
    virtual HRESULT Acquire() = 0;
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT Poll() = 0;
    virtual HRESULT GetDeviceState(DWORD size, void* state) = 0;
    virtual HRESULT CreateEffect(REFGUID effect, const DIEFFECT* parameters, IDirectInputEffect** out,
                                 IUnknown* outer) = 0;

protected:
    ~IDirectInputDevice7A() = default;
};

using LPDIENUMDEVICESCALLBACKA = BOOL (*)(const DIDEVICEINSTANCEA* instance, void* context);

struct IDirectInput7A : IUnknown {
    virtual HRESULT Initialize(HINSTANCE module, DWORD version) = 0;
    virtual HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, void* context,
                                DWORD flags) = 0;
    virtual HRESULT CreateDeviceEx(REFGUID device, REFIID interfaceId, void** out, IUnknown* outer) = 0;

protected:
    ~IDirectInput7A() = default;
};

// The class factory behind CoCreateInstance(CLSID_DirectInput, ...).
HRESULT DirectInputCreateObject(REFIID interfaceId, void** object);

// For tests: input objects, devices and effects not yet released, and the
// device-state reads of one kind of device (DIDEVTYPE_) since start.
int DirectInputLiveObjects();
int DirectInputStateReads(DWORD deviceType);
