// The stretched painter: a whole source image scaled into a rectangle of a
// destination image by nearest-neighbour sampling in 16.16 fixed point,
// mirrored when the rectangle's corners are given reversed, under the same
// drawing state as the plain painter.
#pragma once

#include "engine/soft/memimg.h"

// Paints src into rect = {x1, y1, x2, y2} of dst (larger edges exclusive),
// clipped to DrawArea. x2 < x1 mirrors left to right, y2 < y1 top to bottom.
// A rectangle of exactly the source's size, not mirrored, is handed to
// PaintMemImg and its result returned. Rectangles of any extent are painted;
// sizes whose 16.16 step would be 0 paint nothing, as do a blend image smaller
// than the source and everything PaintMemImg refuses. Returns 0 otherwise.
int PaintMemImgStretch(MEMIMG* dst, const MEMIMG* src, const int* rect, int trans, const MEMIMG* blend);
