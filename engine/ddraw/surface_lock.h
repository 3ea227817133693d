// Reaching a surface's pixels: a rectangle locked, a lost surface given
// back its memory, the pixel layout as the painters' ColorFormat, and two
// layouts compared. Shared by the draw target, the paint copy and the
// texture draw screens.
#pragma once

#include "engine/soft/color_format.h"
#include "platform/ddraw/ddraw.h"

inline RECT MovedRect(const RECT& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
inline bool EmptyRect(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Converts a w x h block between two layouts.
void ConvertPixelBlock(BYTE* dst, int dstPitch, const ColorFormat& dstFormat, const BYTE* src, int srcPitch,
                       const ColorFormat& srcFormat, int w, int h);
// The transparent colour 0x00RRGGBB in the layout's channels (alpha left out).
DWORD KeyInLayout(const ColorFormat& f, DWORD key);

// Locks r of the surface with flags into lock. False when the lock fails.
bool LockSurfaceRect(DirectDrawSurface* surface, const RECT& r, DWORD flags, DDSURFACEDESC2* lock);
// Whether the surface holds its memory, restoring it when it was lost.
bool SurfaceUsable(DirectDrawSurface* surface);
ColorFormat FormatOfPixelFormat(const DDPIXELFORMAT& f);
// The same depth, channel masks and alpha mask.
bool SamePixelLayout(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b);
