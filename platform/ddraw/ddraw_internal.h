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

}  // namespace ddraw_internal
