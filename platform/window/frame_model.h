// The room a window frame takes on each side of the client area (see
// frame_model.cpp for the model).
#pragma once

#include "platform/types.h"

struct FrameInsets {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

FrameInsets FrameInsetsFor(DWORD style, bool menu, DWORD exStyle);
