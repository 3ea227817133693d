// Regions: sets of rectangles that shape a window. A region is a list of
// rectangles (right and bottom exclusive) made by union; a window given one
// keeps its own copy, so the caller's region object stays the caller's.
// The window system records the shape; the hosts draw windows rectangular.
#pragma once

#include <vector>

#include "platform/gdi/bitmap.h"
#include "platform/window/window.h"

constexpr int RGN_ERROR = 0;
constexpr int NULLREGION = 1;
constexpr int SIMPLEREGION = 2;
constexpr int COMPLEXREGION = 3;
constexpr int RGN_OR = 2;
constexpr int RGN_COPY = 5;

// Null when the region cannot be made.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
// RGN_OR: destination := a joined with b; RGN_COPY: destination := a.
// Gives the kind of the result, or RGN_ERROR.
int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode);
// Regions are freed with DeleteObject (platform/gdi/bitmap.h).
// Shapes the window by a copy of the region (null: rectangular again);
// 0 for a bad window or region.
int SetWindowRgn(HWND window, HRGN region, BOOL redraw);

// Read-outs: the rectangles of a region or of a window's shape (false when
// there is none), and the region objects alive.
bool RegionRects(HRGN region, std::vector<RECT>* rects);
bool WindowRegionRects(HWND window, std::vector<RECT>* rects);
int LiveRegionCount();

void RegionsReset();
