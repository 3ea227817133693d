#include "engine/soft/paint_triangle.h"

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

int PaintMemImgTriangle(MEMIMG* dst, const MEMIMG* src, const PaintTriangle* tri, int trans, const MEMIMG* blend,
                        int colour)
{
    if (src != nullptr && src->ColorType != dst->ColorType) return 0;
    if (dst->PaletteFlag != 0 || dst->AlphaFlag != 0) return 0;
    for (const PaintVertex& p : tri->vertex) {
        if (!InFixedRange(p.x) || !InFixedRange(p.y) || !InFixedRange(p.u) || !InFixedRange(p.v)) return 0;
    }
    if (src != nullptr) {
        if (src->Width > kFixedMaxPixel || src->Height > kFixedMaxPixel) return 0;
        if (blend != nullptr &&
            (blend->ColorType != MEMIMG_VALUE8 || blend->Width < src->Width || blend->Height < src->Height)) {
            return 0;
        }
    }
    TriangleSetup t;
    if (!SetupTriangle(*tri, &t)) return 0;
    const PaintCallState st = ReadPaintCallState(dst);
    if (st.area.right <= st.area.left || st.area.bottom <= st.area.top) return 0;

    if (src == nullptr) {
        DispatchSolid(dst->ColorType, static_cast<std::uint32_t>(colour), st, [&](const auto& pixel) {
            constexpr int kBytes = std::remove_cvref_t<decltype(pixel)>::kBytes;
            WalkTriangleRows(t, st.area, [&](int y, int x0, int n, std::uint32_t, std::uint32_t) {
                BYTE* p = dst->Pixels + static_cast<long>(y) * dst->Pitch + static_cast<long>(x0) * kBytes;
                for (int i = 0; i < n; ++i, p += kBytes) pixel(p);
            });
        });
        return 0;
    }

    const std::uint32_t uLimit = static_cast<std::uint32_t>(src->Width) << 18;
    const std::uint32_t vLimit = static_cast<std::uint32_t>(src->Height) << 18;
    const std::uint32_t dudx = static_cast<std::uint32_t>(t.dudx), dvdx = static_cast<std::uint32_t>(t.dvdx);
    DispatchTexel(src, st, trans, blend != nullptr, [&](const auto& pixel) {
        using Pixel = std::remove_cvref_t<decltype(pixel)>;
        WalkTriangleRows(t, st.area, [&](int y, int x0, int n, std::uint32_t u, std::uint32_t v) {
            BYTE* p = dst->Pixels + static_cast<long>(y) * dst->Pitch + static_cast<long>(x0) * Pixel::kDstBytes;
            for (int i = 0; i < n; ++i, p += Pixel::kDstBytes, u += dudx, v += dvdx) {
                if (u >= uLimit || v >= vLimit) continue;
                const std::uint32_t col = u >> 18, row = v >> 18;
                const BYTE* sp = src->Pixels + static_cast<long>(row) * src->Pitch + col * Pixel::kSrcBytes;
                const std::uint32_t b = Pixel::kBlend ? blend->Pixels[static_cast<long>(row) * blend->Pitch + col] : 0;
                pixel(p, sp, b);
            }
        });
    });
    return 0;
}
