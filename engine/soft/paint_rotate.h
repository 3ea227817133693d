// An image painted turned about a centre and magnified, by inverse mapping
// with nearest texels, with the same drawing state as the plain painter.
#pragma once

#include <cstdint>

#include "engine/soft/memimg.h"
#include "platform/types.h"

// Paints the whole of src into dst with source point (width >> 1,
// height >> 1) at (cx, cy), turned by angle radians (clockwise on a screen
// whose y points down) and magnified by scale. With turn non-zero the image
// is mirrored left to right first, in place: it covers the pixels it covers
// unmirrored, each showing the column across from its own. Nothing is painted
// when dst differs from src in colour type or has a palette or alpha, when
// src is larger than 8191 pixels, the centre or a turned corner lies outside
// -8192..8191, or blend is not an 8-bit image at least as large as src.
// The result carries no meaning.
int PaintMemImgRotate(MEMIMG* dst, const MEMIMG* src, int cx, int cy, float angle, float scale, int trans, int turn,
                      const MEMIMG* blendImage);

// The mapping of one call, in 14.18 fixed point.
struct RotateSetup {
    std::int32_t corner[4][2];  // P0 top-left, P1 bottom-left, P2 bottom-right, P3 top-right (x, y)
    RECT box;                   // painted box (L, T, R, B), clipped
    std::uint32_t u0, v0;       // source position at (L, T)
    std::int32_t duRow, dvRow;  // change from one row start to the next
    std::int32_t duCol, dvCol;  // change from one pixel to the next
};

// Computes the corners of a width x height image (always) and, when
// withMapping, the clipped box and the steps. Returns false when a position
// leaves the fixed-point range, or, with withMapping, when there is nothing
// to paint (empty box, or all corners on one row).
bool SetupRotate(int width, int height, int cx, int cy, float angle, float scale, const RECT& area, bool withMapping,
                 RotateSetup* setup);
