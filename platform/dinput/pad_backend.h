// What the joypad devices need of a host: the pads attached now, their raw
// state, and their motors. A pad keeps its id while it is attached; a host
// may give a pad that comes back (the same model plugged in again) the id it
// had, so that devices made for it read it again.
#pragma once

#include "platform/kernel/base.h"
#include "platform/types.h"

struct PadHostInfo {
    unsigned id;
    char instanceName[MAX_PATH];  // UTF-8
    char productName[MAX_PATH];   // UTF-8
    bool canVibrate;
};

// Raw state: axes and sliders from -32768 to 32767 (X and Y positive right
// and down), hats in hundredths of degrees clockwise from up or 0xFFFFFFFF
// when centred, buttons nonzero while down.
struct PadHostState {
    LONG x, y, z, rx, ry, rz;
    LONG slider[2];
    DWORD pov[4];
    BYTE buttons[32];
};

struct PadHostOps {
    // Fills up to `capacity` entries with the attached pads, in a stable
    // order; gives how many were written.
    int (*List)(PadHostInfo* out, int capacity);
    // The pad's state now; false when it is not attached.
    bool (*Read)(unsigned id, PadHostState* out);
    // Runs the strong and the weak motor at the given strengths (0: off)
    // until changed; false when the pad is gone or cannot vibrate.
    bool (*Vibrate)(unsigned id, WORD strong, WORD weak);
};

// The pad part of the host in use; a host without pads has none attached.
const PadHostOps& PadHost();
