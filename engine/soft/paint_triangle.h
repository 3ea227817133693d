// Triangles painted into a MEMIMG, textured affinely from a source image
// (nearest texel) or filled with one colour, with the current blend mode,
// parameter, tint, blend image, source alpha and transparent colour, clipped
// to the draw area. Geometry is 14.18 fixed point (262144 = one pixel).
#pragma once

#include <cstdint>

#include "engine/soft/memimg.h"
#include "platform/types.h"

// One vertex: destination position (x, y) and source position (u, v), whole
// pixels; a source's right and bottom edges are its width and height.
struct PaintVertex {
    int x, y;
    int u, v;
};

// Three vertices in any order.
struct PaintTriangle {
    PaintVertex vertex[3];
};

// Where the source's top-left, top-right, bottom-left and bottom-right
// corners land, in destination pixels.
struct PaintQuad {
    struct Point {
        int x, y;
    } point[4];
};

constexpr int kFixedOne = 262144;      // 1.0 in 14.18 fixed point
constexpr int kFixedMinPixel = -8192;  // the range of whole pixels 14.18 holds
constexpr int kFixedMaxPixel = 8191;

// Paints tri from src (null: one colour, colour in dst's format) into dst.
// Nothing is painted when src's colour type differs from dst's, dst has a
// palette or alpha, the three vertices lie on one line, a vertex or texture
// position lies outside -8192..8191, src is larger than 8191 pixels, or blend
// is not an 8-bit image at least as large as src. The result carries no meaning.
int PaintMemImgTriangle(MEMIMG* dst, const MEMIMG* src, const PaintTriangle* tri, int trans, const MEMIMG* blend,
                        int colour);

// The quadrilateral of the four vertices as the triangles (0, 1, 2) and
// (1, 2, 3), painted as PaintMemImgTriangle paints them, except that where
// the two lie on either side of their shared edge (1, 2) every pixel is
// painted once: the second leaves out what the first painted on each row.
// A folded quadrilateral (0 and 3 on one side of the edge, or on it) is
// painted as the two triangles. The result carries no meaning.
int PaintMemImgTriangleQuad(MEMIMG* dst, const MEMIMG* src, const PaintVertex corner[4], int trans, const MEMIMG* blend,
                            int colour);

// Whole pixels of a fixed-point value: division rounding toward zero.
inline int FixedWhole(std::int64_t value)
{
    return static_cast<int>(value / kFixedOne);
}

// One stretch of a triangle side: from (startX, startY), rows rows down,
// moving step in x per row.
struct TriangleEdgeSegment {
    std::int64_t startX;
    std::int64_t startY;
    int rows;
    std::int64_t step;
};

// Everything the row walk needs, set up once per triangle.
struct TriangleSetup {
    int ox, oy;                // whole column and row of the leftmost vertex
    std::uint32_t ou, ov;      // its u and v in fixed point
    std::int32_t dudx, dudy;   // fixed-point change of u per column and per row
    std::int32_t dvdx, dvdy;
    TriangleEdgeSegment left[2], right[2];
    int leftSegments, rightSegments;
};

// Sorts the vertices, computes gradients and edges. False when the vertices
// lie on one line (nothing to paint).
bool SetupTriangle(const PaintTriangle& tri, TriangleSetup* setup);

// The row walk: row(y, x0, count, u, v) for each painted row, count pixels
// from x0 (already cut to area), u and v the fixed-point source position at x0.
template <class Row>
void WalkTriangleRows(const TriangleSetup& t, const RECT& area, Row&& row)
{
    int li = 0, ri = 0;
    std::int64_t lx = t.left[0].startX, rx = t.right[0].startX;
    int lrem = t.left[0].rows, rrem = t.right[0].rows;
    int y = FixedWhole(t.left[0].startY);
    for (;;) {
        const int xl = FixedWhole(lx), xr = FixedWhole(rx);
        const int x0 = xl < area.left ? area.left : xl;
        const std::int64_t count = static_cast<std::int64_t>(xr) - x0 + 1;
        if (y >= area.top && y < area.bottom && x0 < area.right && count > 0) {
            const std::int64_t room = static_cast<std::int64_t>(area.right) - x0;
            const int n = static_cast<int>(count < room ? count : room);
            // u and v wrap as 32-bit numbers; the texel test reads them unsigned.
            const std::uint32_t cx = static_cast<std::uint32_t>(x0 - t.ox);
            const std::uint32_t cy = static_cast<std::uint32_t>(y - t.oy);
            const std::uint32_t u = t.ou + cx * static_cast<std::uint32_t>(t.dudx) + cy * static_cast<std::uint32_t>(t.dudy);
            const std::uint32_t v = t.ov + cx * static_cast<std::uint32_t>(t.dvdx) + cy * static_cast<std::uint32_t>(t.dvdy);
            row(y, x0, n, u, v);
        }
        rx += t.right[ri].step;
        lx += t.left[li].step;
        ++y;
        --lrem;
        --rrem;
        if (lrem == 0) {
            if (li + 1 >= t.leftSegments) break;
            ++li;
            lx = t.left[li].startX;
            lrem = t.left[li].rows;
            y = FixedWhole(t.left[li].startY);
        }
        if (rrem == 0) {
            if (ri + 1 >= t.rightSegments) break;
            ++ri;
            rx = t.right[ri].startX;
            rrem = t.right[ri].rows;
        }
    }
}
