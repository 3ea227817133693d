// Input: the keyboard, the mouse buttons and up to eight joypads, read
// through the DirectInput-like devices, with the Win32 keyboard state as a
// second source for the keys; the pad bit set and pad vibration.
//
// Every operation runs under the engine lock (public entries, the window
// procedure and the message pump). The query bodies open input again when it
// was closed (after a graphics restore); such a query reports no input.
// Without a main window (before start-up, after one that failed) input never
// opens itself.
#pragma once

#include "platform/dinput/dinput.h"

constexpr int kMaxPads = 8;
// Added to a pad number: merge the keyboard into the pad bits.
constexpr int kPadWithKeyboard = 0x1000;

// The input bit set of one pad (ReadPadInputBits): its directions, then its
// buttons 0-23 from bit 4 on; merged keys set the same bits (the arrows and
// the number pad's 2, 4, 6, 8 for the directions; Z X C A S D Q W, Escape and
// Space for buttons 0 to 9).
using PadInputBits = int;
constexpr PadInputBits kPadDown = 0x1;
constexpr PadInputBits kPadLeft = 0x2;
constexpr PadInputBits kPadRight = 0x4;
constexpr PadInputBits kPadUp = 0x8;
constexpr PadInputBits kPadButton0 = 0x10;  // button i: kPadButton0 << i
constexpr int kPadReportedButtons = 24;

struct PadSlot {
    IDirectInputDevice7A* device;
    IDirectInputEffect* constantEffect;
    IDirectInputEffect* sineEffect;
    HANDLE event;
    DIJOYSTATE state;
    DWORD lastPoll;
    int vibrationOn;
    int power;       // 10000 at rest; the sine effect runs only above 5000
    int durationMs;  // negative: until ended
    int elapsedMs;
    int lastTimerMs;
    int constantRunning;
    int sineRunning;
};

struct InputState {
    IDirectInput7A* directInput;
    IDirectInputDevice7A* mouse;
    IDirectInputDevice7A* keyboard;
    HANDLE keyboardEvent;
    DWORD keyboardLastPoll;
    BYTE keyState[256];
    int padCount;
    PadSlot pads[kMaxPads];
    int f10Down;
    int hookMessageFlag;  // 1 while the hook library's message 0x470 says so
};

extern InputState g_input;

// Pairs of (virtual-key code, DirectInput key code) naming one key: the
// first part, kVkToDikSeparator, the second part, kVkToDikEnd. Keys of the
// first part follow the Win32 keyboard state even when a keyboard device
// is open.
struct VkDikPair {
    WORD vk;
    WORD dik;
};
constexpr WORD kVkToDikSeparator = 0xFFFE;
constexpr WORD kVkToDikEnd = 0xFFFF;
extern const VkDikPair VkToDikTable[];

// Keyboard and mouse.
int OpenInputDevices();   // 0 (also when open), -1 no input object, 1 keyboard without event
// The lazy opening of the query bodies, after the inactive wait: true when
// input was closed and this call opened it again; the query then reports
// nothing for this call.
bool ReopenedLazily();
int CloseInputDevices();  // 0
void ReleaseInputDevices();  // what closing releases, without its log line
int PollKeyboardState();  // 1 refreshed, 0 unchanged
int TestKeyDownBody(int keyCode);  // key codes outside 0-255 are never down
int ScanAnyInputBody();
int ReadMouseButtons();  // bit i: button i down
int SetHookF10Down();
int SetHookF10Up();
// The keyboard-hook library's second flag (its message 0x470): kept, read by
// nothing else in input.
int SetHookMessageFlag();
int ClearHookMessageFlag();
int ReacquireInputDevices();
int InputNoOp();

// Joypads.
BOOL OnEnumPadDevice(const DIDEVICEINSTANCEA* instance, void* context);
int PollPadState(int padIndex);  // 0, or -1 when the pump says the program must quit
PadInputBits ReadPadInputBitsBody(int pad);
int EndPadVibration(int pad);
int UpdatePadVibrationTimers();
int ApplyPadVibration();
// Starts pad 1-8 vibrating at `power` (0-10000; above 5000 the periodic
// effect joins the constant one) for durationMs milliseconds (negative:
// until EndPadVibration). 0, or -1 for a pad that is missing or cannot
// vibrate.
int StartPadVibration(int pad, int power, int durationMs);
