// Control of the headless host's keyboard, mouse and joypads, for tests.
//
// Input is scripted on the virtual clock: HeadlessInputAt(t, event) makes the
// event happen once the clock has reached t microseconds (it is delivered
// before the next read of any input device or of the keyboard state, in the
// order of time and then of scripting). The Headless* shortcuts below
// deliver at once. Keys are DirectInput key codes; the Win32 keyboard state
// follows them, unless HeadlessSetWin32Key sets it apart.
//
// Pads: HeadlessPadPlug attaches one and gives its id; it stays in the
// attached list (in the order of plugging) until unplugged. Axes take raw
// values from -32768 to 32767; HeadlessPadMotors reports the strengths its
// motors run at now.
//
// HeadlessReset() clears all of it: no pads, nothing down, nothing scripted.
#pragma once

#include "platform/types.h"

struct HeadlessInputEvent {
    enum Kind { Key, MouseButton, MouseMotion, PadAxis, PadButton, PadHat, PadUnplug, FocusLost } kind;
    int a;   // key code, mouse button, pad id
    int b;   // down (0/1), dx, axis (0 X, 1 Y, 2 Z, 3 Rx, 4 Ry, 5 Rz, 6-7 sliders), button, hat
    LONG c;  // dy, axis value, button down (0/1), hat value
    LONG d;  // dz
};

void HeadlessInputAt(ULONGLONG microseconds, const HeadlessInputEvent& event);
// Delivers everything scripted up to the clock's time now.
void HeadlessInputDeliver();

void HeadlessKeyboardKey(BYTE dikCode, bool down);
void HeadlessSetWin32Key(BYTE virtualKey, bool down);
void HeadlessMouseButton(int button, bool down);
void HeadlessMouseMove(LONG dx, LONG dy, LONG dz = 0);
void HeadlessInputFocusLost();

int HeadlessPadPlug(const char* name, const char* product, bool canVibrate);
void HeadlessPadUnplug(int id);
void HeadlessPadAxis(int id, int axis, LONG value);
void HeadlessPadButton(int id, int button, bool down);
void HeadlessPadHat(int id, int hat, DWORD value);
// Strong and weak motor strengths now (0: still); false for an unknown pad.
bool HeadlessPadMotors(int id, WORD* strong, WORD* weak);

// Inside the host: forgets all input (HeadlessReset calls it), and the
// host table's input part.
void HeadlessInputReset();
extern const struct InputHostOps kHeadlessInputOps;
