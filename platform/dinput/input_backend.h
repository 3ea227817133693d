// What the input devices need of a host, and the events a host reports.
//
// A host reports keys by DirectInput key code (DIK_), mouse buttons and
// movement, and the loss of the input focus, on the thread that pumps its
// events. The devices (dinput.h) and the Win32 keyboard state
// (keyboard_state.h) are both fed from these, so the two agree.
#pragma once

#include "platform/types.h"

struct PadHostOps;

struct InputHostOps {
    // Delivers input that is due now (the headless host's scripted time
    // line); null when the host reports everything from its event pump.
    void (*Update)();
    // The host's joypads; null for none.
    const PadHostOps* pads;
};

// The input part of the host in use (never null; its fields may be).
const InputHostOps& InputHost();
// Runs the host's Update, if any. Called before every read of input.
void InputHostUpdate();

// A key went down or up. Repeats of a held key change nothing.
void InputEventKey(BYTE dikCode, bool down);
// A mouse button (0 left, 1 right, 2 middle, 3-7 others) went down or up.
void InputEventMouseButton(int button, bool down);
// The mouse moved (pixels) or its wheel turned (positive away from the user).
void InputEventMouseMotion(LONG dx, LONG dy, LONG dz);
// The program lost the input focus: every key and button is released, since
// the host reports no releases while it is away.
void InputEventFocusLost();
// Forgets all keys, buttons and movement (for a fresh start of a test).
void InputEventReset();
