#include "engine/ddraw/draw_soft.h"

#include <cstdint>
#include <cstring>

#include "engine/ddraw/draw_target.h"
#include "engine/d3d/d3d.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/memimg.h"
#include "engine/frame/base/numbers.h"
#include "engine/soft/render_state.h"
#include "engine/soft/paint_circle.h"
#include "engine/soft/paint_setup.h"
#include "engine/soft/paint_rect_line.h"
#include "engine/soft/paint_rotate.h"
#include "engine/soft/paint_stretch.h"
#include "engine/soft/paint_triangle.h"

namespace {

bool SoftwareScreen() { return IsSoftwareScreen() != 0; }

MEMIMG* SoftwareTarget()
{
    return GetMaskInEffect() ? GetMaskMemImg() : gScreenState.DrawTarget.Image;
}

void EndDirect3DWork()
{
    G_D3D_FlushCurrentVertexBatch();
    if (gScreenState.EndSceneBeforeDirectDraw) G_D3D_EndScene();
}

// Where a graph's pixels are: its 2D record, and on a software entry the
// entry's image or a view of the graph's rectangle in it.
struct GraphSource {
    Surface2D* surface = nullptr;
    MEMIMG* image = nullptr;
    MEMIMG view{};
    MEMIMG copy{};
    // What the painters read on the software screen painting into target:
    // the image, or a copy of it taken first when it lies in target.
    const MEMIMG* For(const MEMIMG* target) { return SoftwarePaintSource(surface, image, target, &copy); }
};

bool FindGraphSource(const GraphHandleData* graph, GraphSource* out)
{
    if (graph == nullptr || graph->PartCount < 1) return false;
    out->surface = GetSurface2DChecked(graph->PartHandles[0]);
    if (out->surface == nullptr) return false;
    SurfaceData* data = GetSurfaceRecord(out->surface->SurfaceDataHandle);
    if (data == nullptr) return false;
    if (data->Software != 1) return !SoftwareScreen();
    if (out->surface->Width == data->Image.Width && out->surface->Height == data->Image.Height) {
        out->image = &data->Image;
    } else {
        out->image = DeriveMemImg(&out->view, &data->Image, out->surface->ImageX, out->surface->ImageY,
                                  out->surface->Width, out->surface->Height);
    }
    return true;
}

int Clamp(std::int64_t v, int lo, int hi)
{
    return v < lo ? lo : (v > hi ? hi : static_cast<int>(v));
}

int IntFrom(int bits, int intCoords)
{
    if (intCoords == 1) return bits;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return FloatToInt(f);
}

const RECT& CurrentDrawArea()
{
    return CurrentPaintState.DrawArea;
}

// Cuts a lock rectangle to the draw area, outside which no painter writes;
// false when nothing is left to lock (and nothing would be painted).
bool CutLockToDrawArea(RECT* r)
{
    ClipPaintRect(r, CurrentDrawArea());
    return r->right > r->left && r->bottom > r->top;
}

}  // namespace

int DrawCircleSoft(int x, int y, int radius, int colour, int fill)
{
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    if (SoftwareScreen()) {
        PaintMemImgCircle(SoftwareTarget(), x, y, radius, colour, fill);
        return 0;
    }
    EndDirect3DWork();
    if (radius <= 0) return 0;
    const std::int64_t r = radius;
    RECT rect{Clamp(x - r - 1, INT32_MIN, INT32_MAX), Clamp(y - r - 1, INT32_MIN, INT32_MAX),
              Clamp(x + r + 1, INT32_MIN, INT32_MAX), Clamp(y + r + 1, INT32_MIN, INT32_MAX)};
    if (!CutLockToDrawArea(&rect)) return 0;
    if (LockDrawTargets(nullptr, 0, nullptr, &rect, 1, &colour) < 0) return -1;
    do {
        PaintMemImgCircle(gScreenState.DrawLock.TargetViewPtr, x, y, radius, colour, fill);
    } while (UnlockDrawTargets() == 1);
    return 0;
}

int DrawSurface2DStretchedSoft(int x1Bits, int y1Bits, int x2Bits, int y2Bits, GraphHandleData* graph, int trans,
                               int intCoords)
{
    const int x1 = IntFrom(x1Bits, intCoords), y1 = IntFrom(y1Bits, intCoords);
    const int x2 = IntFrom(x2Bits, intCoords), y2 = IntFrom(y2Bits, intCoords);
    const int R[4] = {x1, y1, x2, y2};
    const bool mirrorX = x2 < x1, mirrorY = y2 < y1;
    const RECT D{mirrorX ? x2 : x1, mirrorY ? y2 : y1, mirrorX ? x1 : x2, mirrorY ? y1 : y2};
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    GraphSource src;
    if (!FindGraphSource(graph, &src)) return -1;
    MEMIMG* blend = GetBlendGraphImage();
    // A rectangle without width or height is refused on every path, as the
    // device refuses it.
    const std::int64_t w = static_cast<std::int64_t>(D.right) - D.left, h = static_cast<std::int64_t>(D.bottom) - D.top;
    if (w == 0 || h == 0) return -1;
    if (SoftwareScreen()) {
        MEMIMG* target = SoftwareTarget();
        PaintMemImgStretch(target, src.For(target), R, trans, blend);
        return 0;
    }
    EndDirect3DWork();
    if (w == graph->Width && h == graph->Height && !mirrorX && !mirrorY) {
        return DrawSurface2DSoftAt(x1Bits, y1Bits, graph, trans, intCoords);
    }
    if (graph->Width <= 0 || graph->Height <= 0) return -1;
    // 16.16 scale of the draw.
    const std::uint64_t sx = static_cast<std::uint64_t>(w << 16) / static_cast<std::uint64_t>(graph->Width);
    const std::uint64_t sy = static_cast<std::uint64_t>(h << 16) / static_cast<std::uint64_t>(graph->Height);
    if (sx == 0 || sy == 0) return -1;
    // Outside the draw area the draw shows nothing and has not failed, as a
    // plain draw there (and a stretched one on the device).
    RECT C = D;
    ClipPaintRect(&C, CurrentDrawArea());
    if (C.right <= C.left || C.bottom <= C.top) return 0;
    // The graph pixels the painter reads for C: from the one under C's first
    // pixel to the one under its last, the far edges rounded up, kept inside
    // the graph. (C may start inside a graph pixel: its far edge is counted
    // from D's, not as C's width from the first pixel read.)
    const std::uint64_t sl = C.left > D.left ? (static_cast<std::uint64_t>(std::int64_t{C.left} - D.left) << 16) / sx : 0;
    const std::uint64_t st = C.top > D.top ? (static_cast<std::uint64_t>(std::int64_t{C.top} - D.top) << 16) / sy : 0;
    const std::uint64_t sr = ((static_cast<std::uint64_t>(std::int64_t{C.right} - D.left) << 16) + sx - 1) / sx;
    const std::uint64_t sb = ((static_cast<std::uint64_t>(std::int64_t{C.bottom} - D.top) << 16) + sy - 1) / sy;
    const auto fit = [](std::uint64_t v, int size) { return v > static_cast<std::uint64_t>(size) ? size : static_cast<int>(v); };
    RECT S{fit(sl, graph->Width), fit(st, graph->Height), fit(sr, graph->Width), fit(sb, graph->Height)};
    if (mirrorX) S = {graph->Width - S.right, S.top, graph->Width - S.left, S.bottom};
    if (mirrorY) S = {S.left, graph->Height - S.bottom, S.right, graph->Height - S.top};
    if (LockDrawTargets(src.surface, 0, &S, &C, 0, nullptr) < 0) return -1;
    do {
        PaintMemImgStretch(gScreenState.DrawLock.TargetViewPtr, gScreenState.DrawLock.SourceViewPtr, R, trans, blend);
    } while (UnlockDrawTargets() == 1);
    return 0;
}

int DrawSurface2DRotatedSoft(float x, float y, double scale, double angle, GraphHandleData* graph, int trans, int turn)
{
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    // A picture scaled to nothing is refused, as the device refuses it.
    if (scale == 0.0) return -1;
    const int cx = FloatToInt(x), cy = FloatToInt(y);
    GraphSource src;
    if (!FindGraphSource(graph, &src)) return -1;
    MEMIMG* blend = GetBlendGraphImage();
    const float fAngle = static_cast<float>(angle), fScale = static_cast<float>(scale);
    if (SoftwareScreen()) {
        MEMIMG* target = SoftwareTarget();
        PaintMemImgRotate(target, src.For(target), cx, cy, fAngle, fScale, trans, turn, blend);
        return 0;
    }
    EndDirect3DWork();
    // Lock the painter's own box: the turned corners widened by its margins,
    // within the draw area.
    RotateSetup r;
    if (!SetupRotate(src.surface->Width, src.surface->Height, cx, cy, fAngle, fScale, CurrentDrawArea(), false, &r)) {
        return 0;
    }
    std::int32_t xmin = r.corner[0][0], xmax = xmin, ymin = r.corner[0][1], ymax = ymin;
    for (int i = 1; i < 4; ++i) {
        if (r.corner[i][0] < xmin) xmin = r.corner[i][0];
        if (r.corner[i][0] > xmax) xmax = r.corner[i][0];
        if (r.corner[i][1] < ymin) ymin = r.corner[i][1];
        if (r.corner[i][1] > ymax) ymax = r.corner[i][1];
    }
    RECT box{xmin / kFixedOne - 2, ymin / kFixedOne - 2, xmax / kFixedOne + 4, ymax / kFixedOne + 4};
    if (!CutLockToDrawArea(&box)) return 0;
    const RECT S{0, 0, src.surface->Width, src.surface->Height};
    if (LockDrawTargets(src.surface, 0, &S, &box, 0, nullptr) < 0) return -1;
    do {
        PaintMemImgRotate(gScreenState.DrawLock.TargetViewPtr, gScreenState.DrawLock.SourceViewPtr, cx, cy, fAngle, fScale,
                          trans, turn, blend);
    } while (UnlockDrawTargets() == 1);
    return 0;
}

namespace {

// A triangle (three vertices) or a quadrilateral (four: the triangles 0, 1, 2
// and 1, 2, 3) painted into the draw screen through one lock.
int PaintPolygonSoft(const PaintVertex* vertex, int count, GraphHandleData* graph, int trans, int colour)
{
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    GraphSource src;
    MEMIMG* blend = nullptr;
    if (graph != nullptr) {
        if (!FindGraphSource(graph, &src)) return -1;
        blend = GetBlendGraphImage();
    }
    const auto paint = [&](MEMIMG* target, const MEMIMG* source) {
        if (count == 4) {
            PaintMemImgTriangleQuad(target, source, vertex, trans, blend, colour);
        } else {
            const PaintTriangle tri{{vertex[0], vertex[1], vertex[2]}};
            PaintMemImgTriangle(target, source, &tri, trans, blend, colour);
        }
    };
    if (SoftwareScreen()) {
        MEMIMG* target = SoftwareTarget();
        paint(target, src.For(target));
        return 0;
    }
    EndDirect3DWork();
    RECT box{1000000, 1000000, -1000000, -1000000};
    RECT uv{1000000, 1000000, -1000000, -1000000};
    for (int i = 0; i < count; ++i) {
        const PaintVertex& p = vertex[i];
        if (p.x < box.left) box.left = p.x;
        if (p.y < box.top) box.top = p.y;
        if (p.x > box.right) box.right = p.x;
        if (p.y > box.bottom) box.bottom = p.y;
        if (p.u < uv.left) uv.left = p.u;
        if (p.v < uv.top) uv.top = p.v;
        if (p.u > uv.right) uv.right = p.u;
        if (p.v > uv.bottom) uv.bottom = p.v;
    }
    // Both ends of every span are painted, and so can be the bottom row of a
    // triangle reaching above row 0: the lock includes the last column and row.
    box.right = Clamp(static_cast<std::int64_t>(box.right) + 1, INT32_MIN, INT32_MAX);
    box.bottom = Clamp(static_cast<std::int64_t>(box.bottom) + 1, INT32_MIN, INT32_MAX);
    if (!CutLockToDrawArea(&box)) return 0;
    RECT* sourceRect = nullptr;
    if (src.surface != nullptr) {
        uv = {Clamp(uv.left, 0, src.surface->Width), Clamp(uv.top, 0, src.surface->Height),
              Clamp(uv.right, 0, src.surface->Width), Clamp(uv.bottom, 0, src.surface->Height)};
        sourceRect = &uv;
    }
    if (LockDrawTargets(src.surface, 0, sourceRect, &box, 0, nullptr) < 0) return -1;
    do {
        paint(gScreenState.DrawLock.TargetViewPtr, src.surface != nullptr ? gScreenState.DrawLock.SourceViewPtr : nullptr);
    } while (UnlockDrawTargets() == 1);
    return 0;
}

}  // namespace

int DrawTriangleSoft(const PaintTriangle* tri, GraphHandleData* graph, int trans, int colour)
{
    return PaintPolygonSoft(tri->vertex, 3, graph, trans, colour);
}

int DrawQuadSoft(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphHandleData* graph, int trans)
{
    if (graph == nullptr) return -1;
    const int w = graph->Width, h = graph->Height;
    // The triangles (1, 2, 3) and (2, 3, 4), which meet on the diagonal from
    // the picture's top-right to its bottom-left corner: painted together,
    // so that the diagonal's pixels are blended once.
    const PaintVertex v[4] = {{x1, y1, 0, 0}, {x2, y2, w, 0}, {x3, y3, 0, h}, {x4, y4, w, h}};
    return PaintPolygonSoft(v, 4, graph, trans, 0);
}

int DrawQuadSoftF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                  GraphHandleData* graph, int trans)
{
    return DrawQuadSoft(FloatToInt(x1), FloatToInt(y1), FloatToInt(x2), FloatToInt(y2), FloatToInt(x3), FloatToInt(y3),
                        FloatToInt(x4), FloatToInt(y4), graph, trans);
}

int DrawFilledBoxSoft(int x1, int y1, int x2, int y2, int colour)
{
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    const int rect[4] = {x1, y1, x2, y2};
    if (SoftwareScreen()) {
        PaintMemImgRect(SoftwareTarget(), rect, colour);
        return 0;
    }
    EndDirect3DWork();
    // The painter orders the corners; the lock needs them ordered too.
    RECT box{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    if (!CutLockToDrawArea(&box)) return 0;
    if (const int filled = FillBoxInPlace(box, colour); filled != 1) return filled;
    if (LockDrawTargets(nullptr, 0, nullptr, &box, 1, &colour) < 0) return -1;
    do {
        PaintMemImgRect(gScreenState.DrawLock.TargetViewPtr, rect, colour);
    } while (UnlockDrawTargets() == 1);
    return 0;
}

int DrawBoxFrameSoft(int x1, int y1, int x2, int y2, int colour)
{
    // Corners in either order give the same box: they are ordered before the
    // last column and row are formed (in 64 bits, held to the int range).
    const int left = x1 < x2 ? x1 : x2, top = y1 < y2 ? y1 : y2;
    const int right = ClampToInt(std::int64_t{x1 < x2 ? x2 : x1} - 1);
    const int bottom = ClampToInt(std::int64_t{y1 < y2 ? y2 : y1} - 1);
    const int param = CurrentPaintState.DrawBlendParam;
    const PaintLine lines[4] = {
        {left, top, right, top, colour, param},
        {right, top, right, bottom, colour, param},
        {right, bottom, left, bottom, colour, param},
        {left, bottom, left, top, colour, param},
    };
    return DrawLinesSoft(lines, 4);
}
