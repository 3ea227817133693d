// Drawing entries (draw_entries.h).
#include "engine/graphics/draw_entries.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/d3d/draw3d.h"

#include "engine/ddraw/draw_soft.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/texture_draw_screen.h"
#include "engine/frame/base/numbers.h"
#include "engine/frame/window/message_pump.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/movie.h"
#include "engine/graphics/render_state.h"
#include "engine/graphics/mask_screen.h"
#include "engine/soft/render_state.h"

namespace {

bool DrawAreaEmpty()
{
    const RECT& a = CurrentPaintState.DrawArea;
    return a.left >= a.right || a.top >= a.bottom;
}

}  // namespace

int EmptyAreaResult()
{
    return gScreenState.DirectDrawObject == nullptr ? -1 : 0;
}

namespace {

// The graph record of a draw, or null: an invalid handle, or a blend graph
// that is invalid or smaller than the graph.
GraphHandleData* DrawnGraph(int handle)
{
    GraphHandleData* g = GetGraphRecord(handle);
    if (g == nullptr) return nullptr;
    const int blend = CurrentPaintState.BlendGraphHandle;
    if (blend != -1) {
        const GraphHandleData* b = GetGraphRecord(blend);
        if (b == nullptr || b->Width < g->Width || b->Height < g->Height) return nullptr;
    }
    return g;
}

// Waits while the application is inactive. The wait pumps messages, and a
// message may delete the graph: it is looked up again afterwards.
GraphHandleData* WaitAndRecheck(int handle)
{
    WaitWhileInactive();
    GraphHandleData* g = DrawnGraph(handle);
    // A movie's newest frame comes into the graph before it is drawn.
    if (g != nullptr && g->Movie != -1) {
        UpdateMovieFrame(handle);
        g = DrawnGraph(handle);
    }
    return g;
}

// A movie shown as an overlay is moved to the draw position instead of being
// drawn; true then.
bool PlacedAsOverlay(const GraphHandleData* g, int x, int y, int scale)
{
    if (g->Movie == -1) return false;
    MovieGraphData* m = GetMovieRecord(g->Movie);
    if (m == nullptr || m->Mode != 1) return false;
    ShowMovieOverlay(x, y, scale, m, 1);
    return true;
}

RECT Ordered(int x1, int y1, int x2, int y2)
{
    return {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}

// The frame around one draw: on the software front screen the window's
// picture is read back first when it is newer, and the drawn rectangle is
// shown in the window afterwards (also after a failed draw).
template <class Draw>
int DrawFrame(const RECT& rect, const Draw& draw)
{
    const bool front = IsSoftwareScreen() == 1 && GetDrawTarget() == -4;
    if (front && gScreenState.FrontMemImgStale == 1) CopyFrontToMemImg();
    // A texture graph as draw screen: what the device queued is drawn
    // first, and a staged graph's rectangle comes into the stage and goes
    // back afterwards.
    if (BeginTextureScreenDraw(rect) < 0) return -1;
    int result = DrawThroughMask(rect, draw);
    if (EndTextureScreenDraw(result >= 0) < 0) result = -1;
    if (front) CopyMemImgToFrontRect(&rect);
    return result;
}

// Boxes and circles go through the device while graphs are textures.
bool PrimitivesIn3D()
{
    return gRenderState.UseTextureGraphs != 0 && gGraphics.Direct3DUsable != 0 && gScreenState.SoftwareMode == 0;
}

// The device has no subtracting blend: a subtract draw is made as invert,
// add weighted by alpha, invert, over a rectangle that holds every pixel the
// draw can touch.
template <class Draw>
[[gnu::noinline]] int Draw3DSubtracted(const RECT& rect, const Draw& draw)
{
    RenderState& r = gRenderState;
    const int white = MakeScreenColorBody(255, 255, 255);
    const DWORD tint = r.DrawBright;
    const int param = r.DrawBlendParam;
    auto invert = [&] {
        SetBrightColor(0xFFFFFF);
        SetBlendModeParam(3, 255);
        G_D3D_DrawFilledRect(rect.left, rect.top, rect.right, rect.bottom, white);
        SetBrightColor(tint);
    };
    invert();
    SetBlendModeParam(5, param);
    const int result = draw();
    invert();
    SetBlendModeParam(3, param);
    return result;
}

// The draw, in the subtract mode as above (apart, so that the draws of the
// other modes go straight to the device).
template <class Draw>
int Draw3DSubtracting(const RECT& rect, const Draw& draw)
{
    return gRenderState.DrawBlendMode != 3 ? draw() : Draw3DSubtracted(rect, draw);
}

// A draw through the device, inside the mask's steps like every draw (the
// device renders into the mask's store while the mask is in effect).
template <class Draw>
int Draw3D(const RECT& rect, const Draw& draw)
{
    return DrawFrame(rect, [&] { return Draw3DSubtracting(rect, draw); });
}

}  // namespace

int BlitGraphBody(int x, int y, int graph, int transparent)
{
    if (DrawAreaEmpty()) return EmptyAreaResult();
    GraphHandleData* g = DrawnGraph(graph);
    if (g == nullptr || (g = WaitAndRecheck(graph)) == nullptr) return -1;
    if (PlacedAsOverlay(g, x, y, 1)) return -1;
    const RECT rect{x, y, AddClamped(x, g->Width), AddClamped(y, g->Height)};
    if (g->Flags.Texture != 0) return Draw3D(rect, [&] { return G_D3D_DrawImage(x, y, g, transparent, 1); });
    return DrawFrame(rect, [&] { return DrawSurface2DSoftAt(x, y, g, transparent, 1); });
}

int BlitGraphStretchedBody(int x1, int y1, int x2, int y2, int graph, int transparent)
{
    if (DrawAreaEmpty()) return EmptyAreaResult();
    GraphHandleData* g = DrawnGraph(graph);
    if (g == nullptr || (g = WaitAndRecheck(graph)) == nullptr) return -1;
    if (PlacedAsOverlay(g, x1, y1, ClampToInt((std::int64_t{x2} - x1) / g->Width))) return -1;
    if (g->Flags.Texture != 0) {
        return Draw3D(Ordered(x1, y1, x2, y2),
                      [&] { return G_D3D_DrawImageStretched(x1, y1, x2, y2, g, transparent, 1); });
    }
    return DrawFrame(Ordered(x1, y1, x2, y2),
                     [&] { return DrawSurface2DStretchedSoft(x1, y1, x2, y2, g, transparent, 1); });
}

RECT RotatedDrawRect(int cx, int cy, int width, int height, double scale, double angle)
{
    const float fa = static_cast<float>(angle);
    const double s = std::sin(fa), c = std::cos(fa);
    const int hw = width / 2, hh = height / 2;
    const double us[4] = {static_cast<double>(-hw), static_cast<double>(width - hw), static_cast<double>(-hw),
                          static_cast<double>(width - hw)};
    const double vs[4] = {static_cast<double>(-hh), static_cast<double>(-hh), static_cast<double>(height - hh),
                          static_cast<double>(height - hh)};
    double box[4] = {1e300, 1e300, -1e300, -1e300};
    for (int i = 0; i < 4; ++i) {
        const double X = (us[i] * c - vs[i] * s) * scale + cx;
        const double Y = (us[i] * s + vs[i] * c) * scale + cy;
        if (X < box[0]) box[0] = X;
        if (Y < box[1]) box[1] = Y;
        if (X > box[2]) box[2] = X;
        if (Y > box[3]) box[3] = Y;
    }
    const double widened[4] = {box[0] - 5, box[1] - 5, box[2] + 5, box[3] + 5};
    int out[4];
    RectDoubleToInt(widened, out);
    return {out[0], out[1], out[2], out[3]};
}

namespace {

// A value the draws can work with: finite, and within float's range, as the
// painters and the device take scales, angles and corners as floats (a
// double beyond it has no float to become).
bool UsableFloat(double value)
{
    return value >= -std::numeric_limits<float>::max() && value <= std::numeric_limits<float>::max();
}

}  // namespace

int BlitGraphRotatedCore(float x, float y, double scale, double angle, int graph, int transparent, int turn)
{
    // A scale or angle that is not a number the draw can use is refused
    // before anything is drawn.
    if (!UsableFloat(x) || !UsableFloat(y) || !UsableFloat(scale) || !UsableFloat(angle)) return -1;
    if (DrawAreaEmpty()) return EmptyAreaResult();
    GraphHandleData* g = DrawnGraph(graph);
    if (g == nullptr || (g = WaitAndRecheck(graph)) == nullptr) return -1;
    const RECT rect = RotatedDrawRect(FloatToInt(x), FloatToInt(y), g->Width, g->Height, scale, angle);
    if (g->Flags.Texture != 0) {
        return Draw3D(rect, [&] { return G_D3D_DrawImageRotated(x, y, scale, angle, g, transparent, turn); });
    }
    return DrawFrame(rect, [&] { return DrawSurface2DRotatedSoft(x, y, scale, angle, g, transparent, turn); });
}

int BlitGraphRotatedBody(int x, int y, double scale, double angle, int graph, int transparent, int turn)
{
    return BlitGraphRotatedCore(static_cast<float>(x), static_cast<float>(y), scale, angle, graph, transparent, turn);
}

int BlitGraphQuadBody(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int transparent)
{
    // So is a corner that is not finite: no picture has a corner there.
    for (const float v : {x1, y1, x2, y2, x3, y3, x4, y4}) {
        if (!UsableFloat(v)) return -1;
    }
    if (DrawAreaEmpty()) return EmptyAreaResult();
    GraphHandleData* g = DrawnGraph(graph);
    if (g == nullptr || (g = WaitAndRecheck(graph)) == nullptr) return -1;
    // The rectangle holds every pixel either path can touch: the rasteriser
    // lights pixels whose centres lie inside, the painters paint both ends of
    // every span between the corners truncated toward zero. So it starts at
    // the floor of the smallest corner and reaches one past the largest.
    const float xs[4] = {x1, x2, x3, x4}, ys[4] = {y1, y2, y3, y4};
    const RECT cover{FloatToInt(std::floor(*std::min_element(xs, xs + 4))),
                     FloatToInt(std::floor(*std::min_element(ys, ys + 4))),
                     FloatToInt(std::ceil(*std::max_element(xs, xs + 4))) + 1,
                     FloatToInt(std::ceil(*std::max_element(ys, ys + 4))) + 1};
    // The painters take the corners top-left, top-right, bottom-left, bottom-right.
    if (g->Flags.Texture != 0) {
        return Draw3D(cover, [&] { return G_D3D_DrawImageQuadF(x1, y1, x2, y2, x4, y4, x3, y3, g, transparent); });
    }
    return DrawFrame(cover, [&] { return DrawQuadSoftF(x1, y1, x2, y2, x4, y4, x3, y3, g, transparent); });
}

int BlitGraphMirroredBody(int x, int y, int graph, int transparent)
{
    const GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr) return -1;
    return BlitGraphStretchedBody(AddClamped(x, g->Width), y, x, AddClamped(y, g->Height), graph, transparent);
}

int BlitGraphRectBody(int x, int y, int sx, int sy, int w, int h, int graph, int transparent, int mirror)
{
    // The cell's rectangle clips the draw on every path, so that a cell never
    // shows its neighbours in the shared picture.
    RECT area{x, y, AddClamped(x, w), AddClamped(y, h)};
    ClipRectBody(&area, &CurrentPaintState.DrawArea);
    const ScopedDrawArea cell(area, false);
    const int top = ClampToInt(std::int64_t{y} - sy);
    if (mirror == 0) return BlitGraphBody(ClampToInt(std::int64_t{x} - sx), top, graph, transparent);
    const GraphHandleData* g = GetGraphRecord(graph);
    return g != nullptr ? BlitGraphMirroredBody(ClampToInt(std::int64_t{x} + sx + w - g->Width), top, graph, transparent)
                        : -1;
}

int PaintBoxFilled(int x1, int y1, int x2, int y2, int colour)
{
    if (DrawAreaEmpty()) return EmptyAreaResult();
    WaitWhileInactive();
    // (The corners are taken by value: they stay in registers.)
    if (PrimitivesIn3D()) {
        return Draw3D(Ordered(x1, y1, x2, y2), [=] { return G_D3D_DrawFilledRect(x1, y1, x2, y2, colour); });
    }
    return DrawFrame(Ordered(x1, y1, x2, y2), [=] { return DrawFilledBoxSoft(x1, y1, x2, y2, colour); });
}

int PaintBoxFrame(int x1, int y1, int x2, int y2, int colour)
{
    if (DrawAreaEmpty()) return EmptyAreaResult();
    WaitWhileInactive();
    if (PrimitivesIn3D()) {
        return Draw3D(Ordered(x1, y1, x2, y2), [&] { return G_D3D_DrawRectFrame(x1, y1, x2, y2, colour); });
    }
    return DrawFrame(Ordered(x1, y1, x2, y2), [&] { return DrawBoxFrameSoft(x1, y1, x2, y2, colour); });
}

int PaintBoxBody(int x1, int y1, int x2, int y2, int colour, int fill)
{
    return fill != 0 ? PaintBoxFilled(x1, y1, x2, y2, colour) : PaintBoxFrame(x1, y1, x2, y2, colour);
}

int PaintCircleBody(int x, int y, int radius, int colour, int fill)
{
    if (DrawAreaEmpty()) return EmptyAreaResult();
    WaitWhileInactive();
    if (radius < 0) return 0;
    const std::int64_t reach = std::int64_t{radius} + 1;
    const RECT rect{ClampToInt(x - reach), ClampToInt(y - reach), ClampToInt(x + reach), ClampToInt(y + reach)};
    if (PrimitivesIn3D()) return Draw3D(rect, [&] { return G_D3D_DrawCircle(x, y, radius, colour, fill); });
    return DrawFrame(rect, [&] { return DrawCircleSoft(x, y, radius, colour, fill); });
}

int ClearScreenBody()
{
    // Without a screen (before start-up, after shutdown) there is nothing
    // to clear: refused as every draw is.
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    WaitWhileInactive();
    if (gGraphics.Direct3DUsable != 0) G_D3D_ClearDrawScreenGraph();
    ClearDrawTarget();
    if (IsSoftwareScreen() == 1 && GetDrawTarget() == -4) {
        int w = 0, h = 0;
        GetScreenSizeBody(&w, &h);
        const RECT all{0, 0, w, h};
        CopyMemImgToFrontRect(&all);
    }
    return 0;
}
