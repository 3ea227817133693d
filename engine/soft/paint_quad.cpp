/*
 * Turns a whole-image quadrilateral into four vertices carrying source positions and hands them to
 * the triangle painter. Before that it compares the corners' widened box with the draw area, so a
 * quadrilateral well outside costs no set-up.
 */
#include "engine/soft/paint_quad.h"

#include "engine/soft/paint_setup.h"

int PaintMemImgQuad(MEMIMG* dst, const MEMIMG* src, const PaintQuad* quad, int trans, const MEMIMG* blendImage)
{
    const PaintQuad q = *quad;
    int xmin = q.point[0].x, xmax = xmin, ymin = q.point[0].y, ymax = ymin;
    for (int i = 1; i < 4; ++i) {
        if (q.point[i].x < xmin) xmin = q.point[i].x;
        if (q.point[i].x > xmax) xmax = q.point[i].x;
        if (q.point[i].y < ymin) ymin = q.point[i].y;
        if (q.point[i].y > ymax) ymax = q.point[i].y;
    }
    // The widened box in 64 bits: corners near the int limits must not wrap
    // into the area. Corners outside the fixed-point range are refused by the
    // triangle painter.
    const PaintCallState st = ReadPaintCallState(dst);
    const std::int64_t l = static_cast<std::int64_t>(xmin) - 2, t = static_cast<std::int64_t>(ymin) - 2;
    const std::int64_t r = static_cast<std::int64_t>(xmax) + 4, b = static_cast<std::int64_t>(ymax) + 4;
    if (r <= st.area.left || l >= st.area.right || b <= st.area.top || t >= st.area.bottom) return 0;
    // An empty area inside the box passes the test above: with left and right both 50 and a box of
    // 8 to 24 × 4, neither side rejects it.
    if (st.area.right <= st.area.left || st.area.bottom <= st.area.top) return 0;

    const int w = src->Width, h = src->Height;
    // Source positions are edges, not pixel centres, hence w and h rather than w - 1 and h - 1.
    const PaintVertex corner[4] = {{q.point[0].x, q.point[0].y, 0, 0},
                                   {q.point[1].x, q.point[1].y, w, 0},
                                   {q.point[2].x, q.point[2].y, 0, h},
                                   {q.point[3].x, q.point[3].y, w, h}};
    return PaintMemImgTriangleQuad(dst, src, corner, trans, blendImage, 0);
}
