// The SDL host's display (see sdl_present.cpp).
#pragma once

#include "platform/ddraw/present_backend.h"

const PresentHostOps& SdlPresentHostOps();

// Called by the window part on the thread that pumps SDL's events: makes a
// new window's renderer, shows a
// picture presented from another thread, shows the last picture again after
// the window was exposed or resized, and lets go of a window's renderer
// before the window itself is destroyed.
void SdlPresentPrepare(HWND window);
void SdlPresentPending();
void SdlPresentRedraw(HWND window);
void SdlPresentForget(HWND window);
