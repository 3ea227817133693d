// The SDL host's display (see sdl_present.cpp).
#pragma once

#include <cstdint>
#include <vector>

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

// What the window shows now (the last picture drawn at the window's size, as
// 0x00RRGGBB rows); false when nothing was presented into it. On the pumping
// thread.
// The renderer was reset (renderer true: its textures are gone and are made
// again at the next picture) or the display changed: counts a loss of the
// display device. On the pumping thread.
void SdlPresentDeviceLost(bool renderer);
ULONGLONG SdlPresentLossCount();

bool SdlPresentReadBack(HWND window, int* width, int* height, std::vector<std::uint32_t>* pixels);

// Whether SDL backs a window's surface (what the software renderer draws
// into) with a texture of another renderer of its own; false once a window
// was prepared, unless the environment asks for it.
bool SdlPresentWindowSurfaceThroughRenderer();
