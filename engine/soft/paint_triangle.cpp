#include "engine/soft/paint_triangle.h"

#include "engine/frame/base/heap.h"
#include "engine/frame/base/numbers.h"
#include "engine/soft/paint_setup.h"

namespace {

struct FixedVertex {
    std::int64_t X, Y;  // pixel centre
    std::int64_t U, V;
};

bool InFixedRange(int value)
{
    return value >= kFixedMinPixel && value <= kFixedMaxPixel;
}

// Exchange sort of three indices by key, swapping only on a strictly greater
// key, so that ties keep the order this procedure gives.
template <class Key>
void SortThree(int order[3], Key key)
{
    for (int i = 0; i < 2; ++i) {
        for (int j = i + 1; j < 3; ++j) {
            if (key(order[i]) > key(order[j])) {
                const int t = order[i];
                order[i] = order[j];
                order[j] = t;
            }
        }
    }
}

bool MakeSegment(std::int64_t xs, std::int64_t ys, std::int64_t xe, std::int64_t ye, TriangleEdgeSegment* seg)
{
    seg->startX = xs;
    seg->startY = ys;
    seg->rows = FixedWhole(ye - ys);
    if (seg->rows <= 0) return false;
    seg->step = (xe - xs) / seg->rows;
    return true;
}

}  // namespace

bool SetupTriangle(const PaintTriangle& tri, TriangleSetup* t)
{
    FixedVertex f[3];
    for (int i = 0; i < 3; ++i) {
        const PaintVertex& p = tri.vertex[i];
        f[i] = {static_cast<std::int64_t>(p.x) * kFixedOne + kFixedOne / 2,
                static_cast<std::int64_t>(p.y) * kFixedOne + kFixedOne / 2, static_cast<std::int64_t>(p.u) * kFixedOne,
                static_cast<std::int64_t>(p.v) * kFixedOne};
    }
    int byX[3] = {0, 1, 2};
    int byY[3] = {0, 1, 2};
    SortThree(byX, [&](int i) { return f[i].X; });
    SortThree(byY, [&](int i) { return f[i].Y; });

    const PaintVertex& l0 = tri.vertex[byX[0]];
    const PaintVertex& l1 = tri.vertex[byX[1]];
    const PaintVertex& l2 = tri.vertex[byX[2]];
    const std::int64_t dx1 = l1.x - l0.x, dy1 = l1.y - l0.y, du1 = l1.u - l0.u, dv1 = l1.v - l0.v;
    const std::int64_t dx2 = l2.x - l0.x, dy2 = l2.y - l0.y, du2 = l2.u - l0.u, dv2 = l2.v - l0.v;
    const std::int64_t det = dx2 * dy1 - dx1 * dy2;
    if (det == 0) return false;
    const double ddet = static_cast<double>(det);
    t->dudx = DoubleToInt(static_cast<double>(du2 * dy1 - du1 * dy2) * 262144.0 / ddet);
    t->dudy = DoubleToInt(static_cast<double>(du1 * dx2 - du2 * dx1) * 262144.0 / ddet);
    t->dvdx = DoubleToInt(static_cast<double>(dv2 * dy1 - dv1 * dy2) * 262144.0 / ddet);
    t->dvdy = DoubleToInt(static_cast<double>(dv1 * dx2 - dv2 * dx1) * 262144.0 / ddet);
    const FixedVertex& o = f[byX[0]];
    t->ox = FixedWhole(o.X);
    t->oy = FixedWhole(o.Y);
    t->ou = static_cast<std::uint32_t>(o.U);
    t->ov = static_cast<std::uint32_t>(o.V);

    const FixedVertex& T = f[byY[0]];
    const FixedVertex& M = f[byY[1]];
    const FixedVertex& B = f[byY[2]];
    bool ok = true;
    if (T.Y == M.Y) {
        const FixedVertex& lt = T.X > M.X ? M : T;
        const FixedVertex& rt = T.X > M.X ? T : M;
        ok = MakeSegment(lt.X, lt.Y, B.X, B.Y, &t->left[0]) && MakeSegment(rt.X, rt.Y, B.X, B.Y, &t->right[0]);
        t->leftSegments = t->rightSegments = 1;
    } else if (B.Y == M.Y) {
        const FixedVertex& lb = M.X > B.X ? B : M;
        const FixedVertex& rb = M.X > B.X ? M : B;
        ok = MakeSegment(T.X, T.Y, lb.X, lb.Y, &t->left[0]) && MakeSegment(T.X, T.Y, rb.X, rb.Y, &t->right[0]);
        t->leftSegments = t->rightSegments = 1;
    } else {
        const double s1 = static_cast<double>(M.X - T.X) / static_cast<double>(FixedWhole(M.Y - T.Y));
        const double s2 = static_cast<double>(B.X - T.X) / static_cast<double>(FixedWhole(B.Y - T.Y));
        if (s1 < s2) {
            ok = MakeSegment(T.X, T.Y, M.X, M.Y, &t->left[0]) && MakeSegment(M.X, M.Y, B.X, B.Y, &t->left[1]) &&
                 MakeSegment(T.X, T.Y, B.X, B.Y, &t->right[0]);
            t->leftSegments = 2;
            t->rightSegments = 1;
        } else {
            // The lower right segment starts one fixed-point unit right of
            // the middle vertex.
            ok = MakeSegment(T.X, T.Y, B.X, B.Y, &t->left[0]) && MakeSegment(T.X, T.Y, M.X, M.Y, &t->right[0]) &&
                 MakeSegment(M.X + 1, M.Y, B.X, B.Y, &t->right[1]);
            t->leftSegments = 1;
            t->rightSegments = 2;
        }
    }
    return ok;
}

namespace {

// The refusals of PaintMemImgTriangle that do not depend on the drawing state.
bool TrianglePaintable(const MEMIMG* dst, const MEMIMG* src, const PaintTriangle& tri, const MEMIMG* blend)
{
    if (src != nullptr && src->ColorType != dst->ColorType) return false;
    if (dst->PaletteFlag != 0 || dst->AlphaFlag != 0) return false;
    for (const PaintVertex& p : tri.vertex) {
        if (!InFixedRange(p.x) || !InFixedRange(p.y) || !InFixedRange(p.u) || !InFixedRange(p.v)) return false;
    }
    if (src != nullptr) {
        if (src->Width > kFixedMaxPixel || src->Height > kFixedMaxPixel) return false;
        if (blend != nullptr &&
            (blend->ColorType != MEMIMG_VALUE8 || blend->Width < src->Width || blend->Height < src->Height)) {
            return false;
        }
    }
    return true;
}

// Paints the rows of a set-up triangle. For each row's span, cut(y, x0, n,
// u, v, paint) calls paint(x, count) for the parts of it to be painted (u
// and v: the source position at x0; 0 without a source).
template <class Cut>
void PaintTriangleRows(MEMIMG* dst, const MEMIMG* src, const TriangleSetup& t, const PaintCallState& st, int trans,
                       const MEMIMG* blend, int colour, Cut&& cut)
{
    if (src == nullptr) {
        DispatchSolid(dst->ColorType, static_cast<std::uint32_t>(colour), st, [&](const auto& pixel) {
            constexpr int kBytes = std::remove_cvref_t<decltype(pixel)>::kBytes;
            WalkTriangleRows(t, st.area, [&](int y, int x0, int n, std::uint32_t, std::uint32_t) {
                cut(y, x0, n, 0u, 0u, [&](int x, int count) {
                    BYTE* p = dst->Pixels + static_cast<long>(y) * dst->Pitch + static_cast<long>(x) * kBytes;
                    for (int i = 0; i < count; ++i, p += kBytes) pixel(p);
                });
            });
        });
        return;
    }

    const std::uint32_t uLimit = static_cast<std::uint32_t>(src->Width) << 18;
    const std::uint32_t vLimit = static_cast<std::uint32_t>(src->Height) << 18;
    const std::uint32_t dudx = static_cast<std::uint32_t>(t.dudx), dvdx = static_cast<std::uint32_t>(t.dvdx);
    DispatchTexel(src, st, trans, blend != nullptr, [&](const auto& pixel) {
        using Pixel = std::remove_cvref_t<decltype(pixel)>;
        WalkTriangleRows(t, st.area, [&](int y, int x0, int n, std::uint32_t u0, std::uint32_t v0) {
            cut(y, x0, n, u0, v0, [&](int x, int count) {
                // The source position steps on from the span's start, as if
                // every pixel before x had been visited.
                const std::uint32_t skipped = static_cast<std::uint32_t>(x - x0);
                std::uint32_t u = u0 + skipped * dudx, v = v0 + skipped * dvdx;
                BYTE* p = dst->Pixels + static_cast<long>(y) * dst->Pitch + static_cast<long>(x) * Pixel::kDstBytes;
                for (int i = 0; i < count; ++i, p += Pixel::kDstBytes, u += dudx, v += dvdx) {
                    if (u >= uLimit || v >= vLimit) continue;
                    const std::uint32_t col = u >> 18, row = v >> 18;
                    const BYTE* sp = src->Pixels + static_cast<long>(row) * src->Pitch + col * Pixel::kSrcBytes;
                    const std::uint32_t b =
                        Pixel::kBlend ? blend->Pixels[static_cast<long>(row) * blend->Pitch + col] : 0;
                    pixel(p, sp, b);
                }
            });
        });
    });
}

// Which side of the line from a to b the point p lies on: 1, -1, or 0 on it.
int SideOf(const PaintVertex& a, const PaintVertex& b, const PaintVertex& p)
{
    const std::int64_t cross = (static_cast<std::int64_t>(b.x) - a.x) * (static_cast<std::int64_t>(p.y) - a.y) -
                               (static_cast<std::int64_t>(b.y) - a.y) * (static_cast<std::int64_t>(p.x) - a.x);
    return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

// One row's span of a painted triangle, [lo, hi); empty when lo == hi.
struct RowSpan {
    int lo, hi;
};

constexpr int kStackSpans = 1024;

// A row's span painted whole.
constexpr auto WholeSpan = [](int, int x0, int n, std::uint32_t, std::uint32_t, auto&& paint) { paint(x0, n); };

}  // namespace

int PaintMemImgTriangle(MEMIMG* dst, const MEMIMG* src, const PaintTriangle* tri, int trans, const MEMIMG* blend,
                        int colour)
{
    if (!TrianglePaintable(dst, src, *tri, blend)) return 0;
    TriangleSetup t;
    if (!SetupTriangle(*tri, &t)) return 0;
    const PaintCallState st = ReadPaintCallState(dst);
    if (st.area.right <= st.area.left || st.area.bottom <= st.area.top) return 0;
    PaintTriangleRows(dst, src, t, st, trans, blend, colour, WholeSpan);
    return 0;
}

int PaintMemImgTriangleQuad(MEMIMG* dst, const MEMIMG* src, const PaintVertex corner[4], int trans, const MEMIMG* blend,
                            int colour)
{
    const PaintTriangle first{{corner[0], corner[1], corner[2]}};
    const PaintTriangle second{{corner[1], corner[2], corner[3]}};
    // The two triangles cover disjoint areas only when corners 0 and 3 lie
    // on either side of the shared edge; a folded quadrilateral is painted
    // as its two triangles, the second over the first.
    bool apart = TrianglePaintable(dst, src, first, blend) && TrianglePaintable(dst, src, second, blend);
    apart = apart && SideOf(corner[1], corner[2], corner[0]) * SideOf(corner[1], corner[2], corner[3]) < 0;
    TriangleSetup t1;
    const PaintCallState st = ReadPaintCallState(dst);
    if (!apart || !SetupTriangle(first, &t1) ||
        st.area.right <= st.area.left || st.area.bottom <= st.area.top) {
        PaintMemImgTriangle(dst, src, &first, trans, blend, colour);
        return PaintMemImgTriangle(dst, src, &second, trans, blend, colour);
    }
    // The rows the first triangle can paint: its vertices' rows, one more
    // either way for the rounding of rows above 0, within the draw area.
    int ymin = corner[0].y, ymax = ymin;
    for (int i = 1; i < 3; ++i) {
        ymin = corner[i].y < ymin ? corner[i].y : ymin;
        ymax = corner[i].y > ymax ? corner[i].y : ymax;
    }
    const int rowLo = ymin - 1 > st.area.top ? ymin - 1 : st.area.top;
    const int rowHi = ymax + 2 < st.area.bottom ? ymax + 2 : st.area.bottom;
    const int rows = rowHi > rowLo ? rowHi - rowLo : 0;
    RowSpan stackSpans[kStackSpans];
    RowSpan* spans = stackSpans;
    void* block = nullptr;
    if (rows > kStackSpans) {
        block = AllocTrackedBlock(static_cast<int>(sizeof(RowSpan)) * rows, __FILE__, __LINE__);
        spans = static_cast<RowSpan*>(block);
    }
    if (spans == nullptr) {
        PaintTriangleRows(dst, src, t1, st, trans, blend, colour, WholeSpan);
        return PaintMemImgTriangle(dst, src, &second, trans, blend, colour);
    }
    for (int i = 0; i < rows; ++i) spans[i] = {0, 0};
    // The first triangle whole, keeping on each row the pixels it painted:
    // those of its span whose source position lies inside the source, one
    // stretch of it (the position moves on a straight line).
    const std::uint32_t uLimit = src != nullptr ? static_cast<std::uint32_t>(src->Width) << 18 : 0;
    const std::uint32_t vLimit = src != nullptr ? static_cast<std::uint32_t>(src->Height) << 18 : 0;
    const std::uint32_t dudx = static_cast<std::uint32_t>(t1.dudx), dvdx = static_cast<std::uint32_t>(t1.dvdx);
    PaintTriangleRows(dst, src, t1, st, trans, blend, colour,
                      [&](int y, int x0, int n, std::uint32_t u, std::uint32_t v, auto&& paint) {
                          int lo = x0, hi = x0 + n;
                          if (src != nullptr) {
                              lo = hi;
                              for (int i = 0; i < n; ++i, u += dudx, v += dvdx) {
                                  if (u >= uLimit || v >= vLimit) continue;
                                  if (lo == x0 + n) lo = x0 + i;
                                  hi = x0 + i + 1;
                              }
                          }
                          if (y >= rowLo && y < rowHi && lo < hi) {
                              RowSpan& s = spans[y - rowLo];
                              s = s.lo == s.hi ? RowSpan{lo, hi}
                                               : RowSpan{lo < s.lo ? lo : s.lo, hi > s.hi ? hi : s.hi};
                          }
                          paint(x0, n);
                      });
    // The second without the pixels the first painted: on the shared edge
    // both spans take the pixel the edge crosses, which would be blended twice.
    TriangleSetup t2;
    if (SetupTriangle(second, &t2)) {
        PaintTriangleRows(dst, src, t2, st, trans, blend, colour,
                          [&](int y, int x0, int n, std::uint32_t, std::uint32_t, auto&& paint) {
            const RowSpan s = y >= rowLo && y < rowHi ? spans[y - rowLo] : RowSpan{0, 0};
            const int end = x0 + n;
            if (s.lo == s.hi || s.hi <= x0 || s.lo >= end) {
                paint(x0, n);
                return;
            }
            if (s.lo > x0) paint(x0, s.lo - x0);
            if (s.hi < end) paint(s.hi, end - s.hi);
        });
    }
    FreeTrackedBlock(block);
    return 0;
}
