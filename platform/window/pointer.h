// The mouse pointer's position on the desktop. The SDL host reads the real
// pointer; elsewhere it is where SetCursorPos last put it (0, 0 at first).
#pragma once

#include "platform/window/window.h"

BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);

// Clears the state of the window system's input extras (IME contexts,
// menus, regions, drops, pointer position); the headless host's window reset
// calls it.
void WindowExtrasReset();
