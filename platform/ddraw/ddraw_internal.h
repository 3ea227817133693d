// Shared between the display layer's files.
#pragma once

#include <mutex>

#include "platform/ddraw/ddraw.h"

namespace ddraw_internal {

std::mutex& LiveMutex();
int& LiveSurfaceCount();
int& LiveDeviceCount();
int& LiveClipperCount();
int& LivePaletteCount();
// The display's pixel format at a depth (16 bits in the host's layout).
DDPIXELFORMAT DisplayFormat(int bits);
// The desktop as the window system shows it.
void Desktop(int* width, int* height, int* bits);
// One refresh of the display, in microseconds of its clock.
ULONGLONG FramePeriod();
// A changed primary waits here until it is shown; a surface leaves the list
// when it goes.
void ListChangedPrimary(DirectDrawSurface* primary);
void UnlistSurface(DirectDrawSurface* surface);

}  // namespace ddraw_internal
