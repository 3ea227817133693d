// Drawing through the Direct3D device (draw3d.h).
#include "engine/d3d/draw3d.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/graphics/surface_list.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/draw_soft.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/numbers.h"
#include "engine/frame/start/engine_init.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/paint_circle.h"
#include "engine/soft/render_state.h"

namespace {

// Gives the selected slot only when the Direct3D object exists, the index lies within the slot
// table, and the slot is in use with a device. The index is tested before the table is addressed.
// The drawers below rely on a non-null result to mean that Device can be called.
Device3DSlot* Current()
{
    const int slot = gD3D.CurrentSlot;
    if (gD3D.Direct3DObject == nullptr || slot < 0 || slot >= kDeviceSlots) return nullptr;
    Device3DSlot* s = &gD3DSlots[slot];
    return s->InUse != 0 && s->Device != nullptr ? s : nullptr;
}

// An empty graph gives null like a null one, so PartHandles[0] is not read when there are no
// parts.
const Surface3DData* FirstPiece(const GraphHandleData* g)
{
    return g != nullptr && g->PartCount > 0 ? GetSurface3DData(g->PartHandles[0]) : nullptr;
}

// Null stands for "no texture", which is also the value that selects untextured drawing when
// passed to G_D3D_SetTexture.
DirectDrawSurface* TextureOf(const Surface3DData* p)
{
    const SurfaceData* e = GetSurface3DTexture(p);
    return e != nullptr ? e->Surface : nullptr;
}

// The frame's end: on the front screen the drawing shows at once.
int Finish()
{
    if (gD3D.EndSceneEveryDraw != 0) G_D3D_EndScene();
    return 0;
}

// Switches to the piece's texture and applies a changed blend state.
void UsePieceTexture(Device3DSlot* s, const Surface3DData* p)
{
    // A piece on the texture already bound costs no switch. The dirty test comes second so that it
    // sees the state after the switch. Callers must read VertexKind only after this call, because
    // the vertex layout follows the texture.
    DirectDrawSurface* t = TextureOf(p);
    if (t != s->Texture) G_D3D_SetTexture(t, gD3D.CurrentSlot);
    if (s->BlendDirty != 0 || s->TextureDirty != 0) G_D3D_ApplyBlendState(gD3D.CurrentSlot);
}

// The six vertices of a piece's two triangles in batch order: top-left,
// top-right, bottom-left, bottom-right, bottom-left, top-right.
constexpr int PieceQuadLayout[6] = {0, 1, 2, 3, 2, 1};

// A piece's six vertices as placed on the target: positions in pos (corner
// order), texture coordinates from the piece, the colour on the first vertex
// of each triangle, the blend coordinates for kind 2.
struct Placed {
    // Target pixels, one entry per corner: top-left, top-right, bottom-left, bottom-right.
    // FromPiece leaves these two arrays unset, so the caller must fill them before Queue.
    float x[4], y[4];
    float u[4], v[4];    // texture coordinates
    float bu[4], bv[4];  // blend-texture coordinates (kind 2)
};

// The blend coordinates come from the corner's place inside the picture, not on the screen, so the
// blend picture moves with the drawn one. With an inverse size of 1/256, a corner at x = 64 gets
// bu = 0.25.
void FromPiece(const Surface3DData* p, Placed* q)
{
    for (int i = 0; i < 4; ++i) {
        q->u[i] = p->Corners[i].u;
        q->v[i] = p->Corners[i].v;
        q->bu[i] = p->Corners[i].x * gD3D.BlendTexInvSize[0];
        q->bv[i] = p->Corners[i].y * gD3D.BlendTexInvSize[1];
    }
}

// Appends the six vertices of q to the batch (kind 1 or 2; kind 0 writes nothing).
void Queue(Device3DSlot* s, const Placed& q)
{
    // The kind must be settled before this point, since it decides which vertex structure the
    // reserved memory is written as. Kind 0 has no texture coordinates and cannot carry a piece.
    if (s->VertexKind == 0) return;
    // The reservation only hands out room. The vertices count as queued once WritePosition and
    // Queued are moved on below, and both must move by the same six. When no room is given the
    // piece is dropped and nothing changes.
    void* at = G_D3D_ReserveVertices(gD3D.CurrentSlot, 6);
    if (at == nullptr) return;
    const DWORD colour = gD3D.DrawVertexColor;
    if (s->VertexKind == 1) {
        auto* v = static_cast<VertexTLTex*>(at);
        for (int i = 0; i < 6; ++i) {
            const int c = PieceQuadLayout[i];
            v[i].x = q.x[c];
            v[i].y = q.y[c];
            v[i].u = q.u[c];
            v[i].v = q.v[c];
            v[i].z = 0.0f;
            v[i].rhw = 1.0f;
        }
        // Flat shading takes a triangle's colour from its first vertex, so entries 0 and 3 are
        // enough. The diffuse of the other four is not written and holds whatever the buffer held,
        // so a Gouraud-shaded use would have to set all six.
        v[0].diffuse = colour;
        v[3].diffuse = colour;
        s->WritePosition = v + 6;
    } else {
        auto* v = static_cast<VertexTLTex2*>(at);
        for (int i = 0; i < 6; ++i) {
            const int c = PieceQuadLayout[i];
            v[i].x = q.x[c];
            v[i].y = q.y[c];
            // In this layout the first coordinate pair belongs to the blend texture and the second
            // to the picture itself. Swapping them would sample each texture with the other's
            // coordinates.
            v[i].u1 = q.bu[c];
            v[i].v1 = q.bv[c];
            v[i].u2 = q.u[c];
            v[i].v2 = q.v[c];
            v[i].z = 0.0f;
            v[i].rhw = 1.0f;
            v[i].specular = 0xFFFFFFFF;
        }
        v[0].diffuse = colour;
        v[3].diffuse = colour;
        s->WritePosition = v + 6;
    }
    s->Queued += 6;
}

// Clamps one coordinate to [lo, hi]; the texture coordinate t follows at dt
// per pixel, the blend coordinate bt at dbt.
void ClipAxis(float& pos, float& t, float& bt, float lo, float hi, float dt, float dbt)
{
    // With lo = 10, pos = 4 and dt = 1/64, the corner moves 6 pixels right and t grows by 6/64, so
    // the visible part keeps its texels instead of being squeezed.
    if (pos < lo) {
        const float d = lo - pos;
        t += d * dt;
        bt += d * dbt;
        pos = lo;
    } else if (pos > hi) {
        const float d = pos - hi;
        t -= d * dt;
        bt -= d * dbt;
        pos = hi;
    }
}

// Clamps the four corners of q to the rectangle; the texture coordinates
// follow at du per pixel across and dv per pixel down (negative for mirrored
// draws), the blend coordinates at bdu, bdv.
void Clip(Placed* q, const float edge[4], float du, float dv, float bdu, float bdv)
{
    // Each corner is clamped on its own, which is right only for upright rectangles, where two
    // corners share each edge and move alike. A piece wholly outside collapses onto the edge with
    // no area. Rotated or skewed corners must not come through here.
    for (int i = 0; i < 4; ++i) {
        ClipAxis(q->x[i], q->u[i], q->bu[i], edge[0], edge[2], du, bdu);
        ClipAxis(q->y[i], q->v[i], q->bv[i], edge[1], edge[3], dv, bdv);
    }
}

// Frame steps shared by the image drawers: 1 when drawing goes on, 0 when the
// draw screen takes nothing (result 0), -1 on failure. Opens the scene and
// prepares the state from the first piece.
int Begin(const GraphHandleData* g, int flags, Device3DSlot** slot)
{
    Device3DSlot* s = Current();
    if (s == nullptr) return -1;
    // Tested before the scene is opened, so a draw that is switched off leaves the device
    // untouched.
    if (gD3D.D3DDrawDisabled != 0) return 0;
    G_D3D_BeginDeviceScene(gD3D.CurrentSlot);
    const Surface3DData* first = FirstPiece(g);
    if (first == nullptr) return -1;
    // The alpha handling chosen here from the first piece holds for the whole graph; the loops
    // that follow switch only the texture through UsePieceTexture.
    G_D3D_SetupDrawState(first, flags);
    *slot = s;
    return 1;
}

// A coordinate arrives either as a plain integer or as the bits of a float packed in an int. The
// float goes to f for placing corners, and the integer is returned for the clip tests. With
// intCoords 0, the bits 0x41200000 give f = 10.0 and the result 10; with intCoords 1, the value 10
// gives both.
int Bits(int value, int intCoords, float* f)
{
    if (intCoords == 1) {
        *f = static_cast<float>(value);
        return value;
    }
    // Copies the bit pattern; a cast would convert the number instead, and reading through a float
    // pointer would break the aliasing rules.
    std::memcpy(f, &value, sizeof *f);
    return FloatToInt(*f);
}

// ShapeColour's split of a colour value on a screen of 8-bit channels (the
// split SplitScreenColor makes there, without its calls); false elsewhere.
bool SplitEightBitChannels(int colour, DWORD* r, DWORD* g, DWORD* b)
{
    const ScreenState& screen = gScreenState;
    // On false the three outputs are left as they were, so the caller must not use them.
    if (screen.ScreenBits == 8 || screen.SoftwareMode != 0) return false;
    const ColorFormat& f = screen.ScreenColorFormat;
    if (f.RW != 8 || f.GW != 8 || f.BW != 8) return false;
    // Unsigned, so that a mask reaching the top bit shifts down without dragging the sign along.
    // With a red mask of 0xFF0000 and a shift of 16, the colour 0x336699 gives red 0x33.
    const unsigned v = static_cast<unsigned>(colour);
    *r = (v & f.RM) >> f.RL;
    *g = (v & f.GM) >> f.GL;
    *b = (v & f.BM) >> f.BL;
    return true;
}

// ShapeColour beyond its untinted split on 8-bit channels.
DWORD ShapeColourSplit(int colour)
{
    const DWORD c = gD3D.DrawVertexColor;
    int r = 0, g = 0, b = 0;
    SplitScreenColor(colour, &r, &g, &b);
    // The product is at most 255 * 255, so it cannot overflow, and the division drops the
    // fraction. A tint of 128 on a channel of 200 gives 25600 / 255 = 100.
    const DWORD R = ((c >> 16) & 0xFF) * static_cast<DWORD>(r) / 255;
    const DWORD G = ((c >> 8) & 0xFF) * static_cast<DWORD>(g) / 255;
    const DWORD B = (c & 0xFF) * static_cast<DWORD>(b) / 255;
    return (c & 0xFF000000u) | R << 16 | G << 8 | B;
}

// The colour of an untextured shape: the screen colour tinted by the vertex
// colour, with its alpha.
inline DWORD ShapeColour(int colour)
{
    const DWORD c = gD3D.DrawVertexColor;
    // Untinted, each channel times 255 over 255 is the channel.
    DWORD r8 = 0, g8 = 0, b8 = 0;
    if ((c & 0xFFFFFF) == 0xFFFFFF && SplitEightBitChannels(colour, &r8, &g8, &b8)) {
        return (c & 0xFF000000u) | r8 << 16 | g8 << 8 | b8;
    }
    return ShapeColourSplit(colour);
}

// Whether the slot is in the untextured state already, with its scene open
// and nothing to apply: then Untextured would change nothing (each of its
// steps finds what it sets as it is), and the state need not be worked out
// again for the next shape.
bool UntexturedAlready(const Device3DSlot* s)
{
    // These conditions must stay in step with G_D3D_SetupDrawState called with no piece and no
    // flags: the two values below repeat its formulas for that case. A state added there but not
    // here would be skipped when one shape follows another.
    const RenderState& r = gRenderState;
    const int diffuse = (r.DrawBright & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    const int alpha = r.DrawBlendMode != 0 ? 1 : 0;
    return s->SceneOpen != 0 && s->Texture == nullptr && s->ReapplyFlag == 0 && s->VertexKind == 0 &&
           s->BlendDirty == 0 && s->TextureDirty == 0 && s->Perspective == 0 && s->DiffuseColorUse == diffuse &&
           s->DiffuseAlphaUse == alpha && s->ShadeMode == static_cast<int>(D3DSHADE_FLAT) &&
           s->BlendMode == r.DrawBlendMode && s->AlphaTest == 0 && s->AlphaChannel == 0 && s->ZEnable == 0;
}

// The untextured state of boxes and circles.
void Untextured()
{
    const Device3DSlot* s = Current();
    if (s != nullptr && UntexturedAlready(s)) return;
    G_D3D_BeginDeviceScene(gD3D.CurrentSlot);
    G_D3D_SetTexture(nullptr, gD3D.CurrentSlot);
    // No piece and no flags mean no alpha test or alpha channel, flat shading, no perspective and
    // no depth test. The brightness and the blend mode still come from the render state.
    G_D3D_SetupDrawState(nullptr, 0);
}

}  // namespace

// Brings the current slot to the state one piece needs. Each wanted value is compared with what
// the slot records, and the setter is called only on a difference. A null piece asks for the
// untextured state, and without a usable slot nothing happens.
void G_D3D_SetupDrawState(const Surface3DData* piece, int flags)
{
    const int slot = gD3D.CurrentSlot;
    Device3DSlot* s = Current();
    if (s == nullptr) return;
    const RenderState& r = gRenderState;
    const SurfaceData* e = GetSurface3DTexture(piece);
    DirectDrawSurface* texture = e != nullptr ? e->Surface : nullptr;
    int alphaTest = 0, alphaChannel = 0;
    if ((flags & SETUP_TRANSPARENT) != 0 && e != nullptr && (e->Flags.AlphaTestFlag != 0 || e->Flags.AlphaChFlag != 0)) {
        // At most one of alphaTest and alphaChannel ends up set. A texture with only
        // AlphaTestFlag, drawn unblended on whole pixels, keeps the plain test. Drawn at
        // fractional positions with SamplingMode 1, it switches to its alpha channel.
        if (r.DrawBlendMode != 0 || ((flags & SETUP_WHOLE_PIXEL) == 0 && r.SamplingMode == 1)) {
            // Blended or filtered, alpha-tested texels are blended by their alpha.
            alphaChannel = 1;
        } else {
            alphaChannel = e->Flags.AlphaChFlag;
            // A real alpha channel wins over the test when a texture carries both flags.
            alphaTest = e->Flags.AlphaChFlag != 0 ? 0 : e->Flags.AlphaTestFlag;
        }
    }
    const int perspective = (flags & SETUP_PERSPECTIVE) != 0 ? 1 : 0;
    if (perspective != s->Perspective) G_D3D_SetTexturePerspective(perspective, slot);
    // The vertex colour is needed when the caller supplies its own colours or when the brightness
    // is anything but full white; 0xFFFFFF would multiply by one. The alpha below follows the same
    // pattern with the blend mode.
    const int diffuse = (flags & SETUP_VERTEX_COLOUR) != 0 || (r.DrawBright & 0xFFFFFF) != 0xFFFFFF ? 1 : 0;
    if (diffuse != s->DiffuseColorUse) G_D3D_SetDiffuseColorUse(diffuse, slot);
    const int alpha = (flags & SETUP_VERTEX_ALPHA) != 0 || r.DrawBlendMode != 0 ? 1 : 0;
    if (alpha != s->DiffuseAlphaUse) G_D3D_SetDiffuseAlphaUse(alpha, slot);
    if (texture != s->Texture) G_D3D_SetTexture(texture, slot);
    const int shade = (flags & SETUP_GOURAUD) != 0 ? static_cast<int>(D3DSHADE_GOURAUD) : static_cast<int>(D3DSHADE_FLAT);
    if (shade != s->ShadeMode) G_D3D_SetShadeMode(shade, slot);
    if (r.DrawBlendMode != s->BlendMode || alphaTest != s->AlphaTest || alphaChannel != s->AlphaChannel) {
        G_D3D_SetBlendMode(r.DrawBlendMode, alphaTest, alphaChannel, slot);
    }
    // The vertex layout must follow the texture (a fresh slot has no texture
    // yet but the one-texture layout).
    if ((s->Texture == nullptr) != (s->VertexKind == 0)) s->BlendDirty = 1;
    // Runs after the setters above, so whatever they marked is applied before vertices are
    // written. VertexKind is to be trusted only from here on.
    if (s->BlendDirty != 0 || s->TextureDirty != 0) G_D3D_ApplyBlendState(slot);
    // Without the depth flag only the depth test is turned off. ZWriteEnable may stay as it was,
    // because Direct3D writes no depth while the test is disabled.
    if ((flags & SETUP_DEPTH) != 0) {
        if (r.DrawZTest != s->ZEnable) G_D3D_SetZEnable(r.DrawZTest, slot);
        if (r.DrawZWrite != s->ZWriteEnable) G_D3D_SetZWriteEnable(r.DrawZWrite, slot);
    } else if (s->ZEnable != 0) {
        G_D3D_SetZEnable(0, slot);
    }
}

// Draws the picture unscaled with its top-left corner at the given position. The result is -1 for
// a missing device, graph or piece, and 0 otherwise, also when nothing was visible.
int G_D3D_DrawImage(int xi, int yi, GraphHandleData* g, int transparent, int intCoords)
{
    if (Current() == nullptr || g == nullptr) return -1;
    Device3DSlot* s = nullptr;
    const int begun = Begin(g, (transparent != 0 ? SETUP_TRANSPARENT : 0) | (intCoords == 1 ? SETUP_WHOLE_PIXEL : 0), &s);
    if (begun <= 0) return begun;
    const RenderState& r = gRenderState;
    float fx = 0, fy = 0;
    const int x = Bits(xi, intCoords, &fx), y = Bits(yi, intCoords, &fy);
    const RECT& a = r.DrawArea;
    // The far edges in 64 bits: a position near the end of the range puts
    // them beyond it.
    const std::int64_t right = std::int64_t{x} + g->Width, bottom = std::int64_t{y} + g->Height;
    // Decided once for the whole picture, so that pieces of a fully visible one skip clipping. Far
    // edges are exclusive: a picture 64 wide at x = -64 has right = 0 and is rejected below for an
    // area starting at 0.
    const bool inside = x >= a.left && right <= a.right && y >= a.top && bottom <= a.bottom;
    if (!inside && (x >= a.right || right <= a.left || y >= a.bottom || bottom <= a.top)) return 0;
    const RECT& off = r.FrontDrawOffsetRect;
    // This generation of Direct3D puts pixel centres at whole coordinates. Moving the quad back by
    // half a pixel puts texel centres on pixel centres: at x = 10 the quad starts at 9.5, and
    // pixel 10 samples the middle of the first texel. Without it, filtering would blur the
    // picture.
    const float X0 = (fx - 0.5f) + static_cast<float>(off.left), Y0 = (fy - 0.5f) + static_cast<float>(off.top);
    // The corners already include the front-screen offset, so the clip edges need it too. The
    // visibility tests above compare without it on both sides.
    const float edge[4] = {r.DrawAreaF[0] + static_cast<float>(off.left), r.DrawAreaF[1] + static_cast<float>(off.top),
                           r.DrawAreaF[2] + static_cast<float>(off.left), r.DrawAreaF[3] + static_cast<float>(off.top)};
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) return -1;
        // Must come before Queue, which picks its vertex structure by the layout in force for this
        // texture.
        UsePieceTexture(s, p);
        Placed q;
        FromPiece(p, &q);
        for (int c = 0; c < 4; ++c) {
            q.x[c] = X0 + p->Corners[c].x;
            q.y[c] = Y0 + p->Corners[c].y;
        }
        if (!inside) {
            const SurfaceData* e = GetSurface3DTexture(p);
            // Unscaled, one pixel is one texel, so a texture 256 wide moves u by 1/256 per clipped
            // pixel.
            Clip(&q, edge, 1.0f / e->Width, 1.0f / e->Height, gD3D.BlendTexInvSize[0], gD3D.BlendTexInvSize[1]);
        }
        Queue(s, q);
    }
    return Finish();
}

// Stretches the picture between two opposite corners, the second being exclusive. Swapped corners
// mirror it through a negative scale.
int G_D3D_DrawImageStretched(int x1i, int y1i, int x2i, int y2i, GraphHandleData* g, int transparent, int intCoords)
{
    if (Current() == nullptr || g == nullptr) return -1;
    if (gD3D.D3DDrawDisabled != 0) return 0;
    float fx1, fy1, fx2, fy2;
    const int x1 = Bits(x1i, intCoords, &fx1), y1 = Bits(y1i, intCoords, &fy1);
    const int x2 = Bits(x2i, intCoords, &fx2), y2 = Bits(y2i, intCoords, &fy2);
    // Compared after conversion to integers, so float edges that land on the same pixel are
    // refused as well. It also keeps sx and sy from being zero, by which the clip steps further
    // down divide.
    if (x1 == x2 || y1 == y2) return -1;
    const RenderState& r = gRenderState;
    Device3DSlot* s = nullptr;
    // Stretching samples between texels even when the corners are whole pixels, so with
    // SamplingMode 1 the whole-pixel flag is held back and G_D3D_SetupDrawState treats the alpha
    // as for a filtered draw.
    const int flags = (transparent != 0 ? SETUP_TRANSPARENT : 0) |
                      (intCoords == 1 && r.SamplingMode != 1 ? SETUP_WHOLE_PIXEL : 0);
    const int begun = Begin(g, flags, &s);
    if (begun <= 0) return begun;
    // Signed scale: a picture 64 wide drawn from x1 = 100 to x2 = 36 gives sx = -1, and its
    // corners run leftwards from 100.
    const float sx = (fx2 - fx1) / static_cast<float>(g->Width), sy = (fy2 - fy1) / static_cast<float>(g->Height);
    const RECT& off = r.FrontDrawOffsetRect;
    const float X1 = (fx1 - 0.5f) + static_cast<float>(off.left), Y1 = (fy1 - 0.5f) + static_cast<float>(off.top);
    const RECT& a = r.DrawArea;
    const bool inside = x2 <= a.right && x1 >= a.left && y2 <= a.bottom && y1 >= a.top;
    const int lx = x1 < x2 ? x1 : x2, rx = x1 < x2 ? x2 : x1, ty = y1 < y2 ? y1 : y2, by = y1 < y2 ? y2 : y1;
    // Mirrored rectangles are tested in order too.
    const bool insideOrdered = rx <= a.right && lx >= a.left && by <= a.bottom && ty >= a.top;
    if (!insideOrdered && (lx >= a.right || rx <= a.left || ty >= a.bottom || by <= a.top)) return 0;
    const float edge[4] = {r.DrawAreaF[0] - 0.5f + static_cast<float>(off.left),
                           r.DrawAreaF[1] - 0.5f + static_cast<float>(off.top),
                           r.DrawAreaF[2] - 0.5f + static_cast<float>(off.left),
                           r.DrawAreaF[3] - 0.5f + static_cast<float>(off.top)};
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) return -1;
        UsePieceTexture(s, p);
        Placed q;
        FromPiece(p, &q);
        for (int c = 0; c < 4; ++c) {
            q.x[c] = X1 + p->Corners[c].x * sx;
            q.y[c] = Y1 + p->Corners[c].y * sy;
        }
        // The unordered test can pass for a mirrored rectangle that sticks out: with an area of 0
        // to 640, x1 = 50 and x2 = -20 satisfy it, although the picture reaches 20 pixels past the
        // left edge. The ordered test catches that.
        if (!(inside && insideOrdered)) {
            const SurfaceData* e = GetSurface3DTexture(p);
            // One screen pixel crosses 1/sx texels, so a texture 256 wide at double size moves u
            // by 1/512 per pixel. For mirrored draws the step is negative, which makes ClipAxis
            // move the coordinate the right way.
            Clip(&q, edge, 1.0f / (e->Width * sx), 1.0f / (e->Height * sy), gD3D.BlendTexInvSize[0] / sx,
                 gD3D.BlendTexInvSize[1] / sy);
        }
        Queue(s, q);
    }
    return Finish();
}

// Draws the picture scaled and turned about its middle, which is placed at (cx, cy). Corners are
// not clamped to the draw area here, since Clip works only for upright rectangles.
int G_D3D_DrawImageRotated(float cx, float cy, double scale, double angle, GraphHandleData* g, int transparent,
                           int turn)
{
    if (Current() == nullptr || g == nullptr) return -1;
    if (gD3D.D3DDrawDisabled != 0) return 0;
    if (scale == 0.0) return -1;
    Device3DSlot* s = nullptr;
    const int begun = Begin(g, transparent != 0 ? SETUP_TRANSPARENT : 0, &s);
    if (begun <= 0) return begun;
    const RECT& off = gRenderState.FrontDrawOffsetRect;
    cx += static_cast<float>(off.left);
    cy += static_cast<float>(off.top);
    float sn = 0, cs = 1;
    ComputeSineCosine(static_cast<float>(angle), &sn, &cs);
    float hw = static_cast<float>(g->Width) / 2.0f, hh = static_cast<float>(g->Height) / 2.0f;
    const bool evenW = g->Width % 2 == 0, evenH = g->Height % 2 == 0;
    // Keeps unrotated, unscaled edges on half coordinates, between pixel centres. A 3x3 picture
    // spans cx - 1.5 to cx + 1.5 and needs no shift. A 4x4 one is shifted to span cx - 2.5 to cx +
    // 1.5.
    if (scale != 1.0 || (evenW && evenH)) {
        cx -= 0.5f;
        cy -= 0.5f;
    } else if (evenW != evenH) {
        // When just one side is even, the pivot moves half a texel along that side instead of
        // moving the centre. For a 4x3 picture hw becomes 1.5, so x spans cx - 1.5 to cx + 2.5 and
        // y stays centred.
        if (evenW) hw -= 0.5f;
        else hh -= 0.5f;
    }
    // Only the x scale changes sign, so the picture is mirrored before it is rotated, and the
    // angle keeps its direction.
    const float xs = static_cast<float>(turn == 1 ? -scale : scale), ys = static_cast<float>(scale);
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) return -1;
        UsePieceTexture(s, p);
        Placed q;
        FromPiece(p, &q);
        for (int c = 0; c < 4; ++c) {
            const float ox = (p->Corners[c].x - hw) * xs, oy = (p->Corners[c].y - hh) * ys;
            // The corner is scaled about the middle, rotated, then moved into place. As y grows
            // downwards, the offset (1, 0) with sn = 1 and cs = 0 becomes (0, 1): right turns to
            // down, which is clockwise on the screen.
            q.x[c] = ox * cs - oy * sn + cx;
            q.y[c] = ox * sn + oy * cs + cy;
        }
        Queue(s, q);
    }
    return Finish();
}

int G_D3D_DrawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphHandleData* g,
                        int transparent)
{
    // Corners run top-left, top-right, bottom-left, bottom-right. An upright rectangle needs only
    // corners 1 and 4, and can then be batched and clipped by the stretched drawer.
    if (x1 == x3 && x2 == x4 && y1 == y2 && y3 == y4) return G_D3D_DrawImageStretched(x1, y1, x4, y4, g, transparent, 1);
    // This test and the one in G_D3D_DrawImageQuadF are exact opposites. They must stay so, or the
    // two functions would call each other without end.
    if (gRenderState.BlendGraphHandle == -1) {
        return G_D3D_DrawImageQuadF(static_cast<float>(x1), static_cast<float>(y1), static_cast<float>(x2),
                                    static_cast<float>(y2), static_cast<float>(x3), static_cast<float>(y3),
                                    static_cast<float>(x4), static_cast<float>(y4), g, transparent);
    }
    if (Current() == nullptr || g == nullptr) return -1;
    if (gD3D.D3DDrawDisabled != 0) return 0;
    // The pieces below go straight to the device, so what is already queued has to be drawn first
    // to keep the drawing order.
    G_D3D_FlushVertexBatch(gD3D.CurrentSlot);
    const RECT& off = gRenderState.FrontDrawOffsetRect;
    x1 += off.left, x2 += off.left, x3 += off.left, x4 += off.left;
    y1 += off.top, y2 += off.top, y3 += off.top, y4 += off.top;
    Device3DSlot* s = nullptr;
    const int begun = Begin(g, (transparent != 0 ? SETUP_TRANSPARENT : 0) | SETUP_WHOLE_PIXEL, &s);
    if (begun <= 0) return begun;
    const float W = static_cast<float>(g->Width), H = static_cast<float>(g->Height);
    // Maps a picture point for the half next to corner 1, using the edges 1-2 and 1-3: (W, 0)
    // lands on corner 2 and (0, H) on corner 3, less half a pixel.
    auto mapA = [&](float px, float py, float* X, float* Y) {
        *X = px * (x2 - x1) / W + py * (x3 - x1) / H + (x1 - 0.5f);
        *Y = py * (y3 - y1) / H + px * (y2 - y1) / W + (y1 - 0.5f);
    };
    // Does the same for the half next to corner 4, along the edges 4-3 and 4-2. The offsets are
    // zero or negative, and dividing by -W and -H turns them into fractions from 0 to 1. Both maps
    // agree on corners 2 and 3, so the halves meet along that diagonal.
    auto mapB = [&](float px, float py, float* X, float* Y) {
        const float ox = px - W, oy = py - H;
        *X = ox * (x3 - x4) / (-W) + oy * (x2 - x4) / (-H) + (x4 - 0.5f);
        *Y = oy * (y2 - y4) / (-H) + ox * (y3 - y4) / (-W) + (y4 - 0.5f);
    };
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) return -1;
        UsePieceTexture(s, p);
        if (s->VertexKind == 0) continue;
        VertexTLTex2 v2[4];
        VertexTLTex v1[4];
        for (int c = 0; c < 4; ++c) {
            float X, Y;
            // CornerSide tells for each corner which half of the picture it lies in, and so which
            // map places it.
            if (p->CornerSide[c] != 0) mapA(p->Corners[c].x, p->Corners[c].y, &X, &Y);
            else mapB(p->Corners[c].x, p->Corners[c].y, &X, &Y);
            // Both layouts are filled, and the draw below uses the one matching VertexKind.
            // Copying the stored corner keeps its texture coordinates and remaining fields.
            v1[c] = p->Corners[c];
            v1[c].x = X;
            v1[c].y = Y;
            v1[c].diffuse = gD3D.DrawVertexColor;
            v2[c] = VertexTLTex2{X, Y, 0.0f, 1.0f, gD3D.DrawVertexColor, 0xFFFFFFFF,
                                 p->Corners[c].x * gD3D.BlendTexInvSize[0], p->Corners[c].y * gD3D.BlendTexInvSize[1],
                                 p->Corners[c].u, p->Corners[c].v};
        }
        // Strip order: top-left, top-right, bottom-left, bottom-right.
        if (s->VertexKind == 1) {
            s->Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, kVertexFormats[1], v1, 4, 0);
        } else if (s->DropFlag == 0) {
            // Under the drop flag the blend graph hides the whole draw.
            s->Device->DrawPrimitive(D3DPT_TRIANGLESTRIP, kVertexFormats[2], v2, 4, 0);
        }
    }
    return Finish();
}

int G_D3D_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GraphHandleData* g, int transparent)
{
    if (Current() == nullptr || g == nullptr) return -1;
    if (gD3D.D3DDrawDisabled != 0) return 0;
    if (gRenderState.BlendGraphHandle != -1) {
        return G_D3D_DrawImageQuad(FloatToInt(x1), FloatToInt(y1), FloatToInt(x2), FloatToInt(y2), FloatToInt(x3),
                                   FloatToInt(y3), FloatToInt(x4), FloatToInt(y4), g, transparent);
    }
    Device3DSlot* s = nullptr;
    const int begun = Begin(g, transparent != 0 ? SETUP_TRANSPARENT : 0, &s);
    if (begun <= 0) return begun;
    // Added only after the hand-over to G_D3D_DrawImageQuad, which adds the offset itself; earlier
    // it would count twice.
    const RECT& off = gRenderState.FrontDrawOffsetRect;
    const float ox = static_cast<float>(off.left), oy = static_cast<float>(off.top);
    x1 += ox, x2 += ox, x3 += ox, x4 += ox;
    y1 += oy, y2 += oy, y3 += oy, y4 += oy;
    if (g->PartCount == 1) {
        G_D3D_DrawPieceQuad(x1, y1, x2, y2, x3, y3, x4, y4, g->PartHandles[0], 0);
        return Finish();
    }
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (p == nullptr) return -1;
        float X[4], Y[4];
        for (int c = 0; c < 4; ++c) {
            // Places a piece's corner by its fraction of the whole picture: ty picks a point on
            // the left and on the right edge, and tx goes between them. In a 256x64 picture the
            // corner (64, 32) gives tx = 0.25 and ty = 0.5. Neighbouring pieces share these
            // fractions, so they meet without gaps.
            const double ty = p->Corners[c].y / static_cast<double>(g->Height);
            const double tx = p->Corners[c].x / static_cast<double>(g->Width);
            const double lx = x1 + (x3 - x1) * ty, ly = y1 + (y3 - y1) * ty;
            const double rx = x2 + (x4 - x2) * ty, ry = y2 + (y4 - y2) * ty;
            X[c] = static_cast<float>(lx + (rx - lx) * tx);
            Y[c] = static_cast<float>(ly + (ry - ly) * tx);
        }
        G_D3D_DrawPieceQuad(X[0], Y[0], X[1], Y[1], X[2], Y[2], X[3], Y[3], g->PartHandles[i], 0);
    }
    return Finish();
}

// Draws one piece onto four free corners. It switches only the texture; the scene and the rest of
// the state must have been prepared already, as Begin does. The positions must include the
// front-screen offset.
void G_D3D_DrawPieceQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int piece,
                         int /*unused*/)
{
    Device3DSlot* s = Current();
    const Surface3DData* p = GetSurface3DData(piece);
    if (s == nullptr || p == nullptr) return;
    UsePieceTexture(s, p);
    if (s->VertexKind == 0) return;
    // Two triangles map the texture evenly only when opposite sides match, here to within one
    // pixel on each axis. Any other shape would show a bend along the diagonal, so it is drawn as
    // a fine grid instead.
    const bool parallelogram = std::fabs((x2 - x1) - (x4 - x3)) < 1 && std::fabs((y2 - y1) - (y4 - y3)) < 1 &&
                               std::fabs((x3 - x1) - (x4 - x2)) < 1 && std::fabs((y3 - y1) - (y4 - y2)) < 1;
    if (parallelogram) {
        Placed q;
        FromPiece(p, &q);
        const float X[4] = {x1, x2, x3, x4}, Y[4] = {y1, y2, y3, y4};
        for (int c = 0; c < 4; ++c) {
            q.x[c] = X[c];
            q.y[c] = Y[c];
        }
        Queue(s, q);
        return;
    }
    // Shared by all calls and rewritten in full each time, so its contents matter only until the
    // mesh has been drawn.
    static VertexTLTex grid[64];
    // Corners 0 and 3 alone describe the texture rectangle, which therefore has to be upright
    // within the texture.
    const float u0 = p->Corners[0].u, v0 = p->Corners[0].v, u1 = p->Corners[3].u, v1 = p->Corners[3].v;
    for (int i = 0; i < 8; ++i) {
        // Eight rows make seven steps, so i = 0 lies on the top edge and i = 7 exactly on the
        // bottom one. The columns work the same way, giving 49 cells.
        const float t = static_cast<float>(i) / 7.0f;
        const float lx = x1 + (x3 - x1) * t, ly = y1 + (y3 - y1) * t;
        const float rx = x2 + (x4 - x2) * t, ry = y2 + (y4 - y2) * t;
        for (int j = 0; j < 8; ++j) {
            const float k = static_cast<float>(j) / 7.0f;
            grid[i * 8 + j] = VertexTLTex{lx + (rx - lx) * k, ly + (ry - ly) * k, 0.0f, 1.0f, gD3D.DrawVertexColor,
                                          u0 + j * (u1 - u0) / 7.0f, v0 + i * (v1 - v0) / 7.0f};
        }
    }
    G_D3D_DrawIndexedStripMesh(grid, 8, 8, gD3D.CurrentSlot);
}

// Fills the box between two corners given in any order; the larger coordinates are exclusive.
int G_D3D_DrawFilledRect(int x1, int y1, int x2, int y2, int colour)
{
    Device3DSlot* s = Current();
    if (s == nullptr) return -1;
    if (gD3D.D3DDrawDisabled != 0) return DrawFilledBoxSoft(x1, y1, x2, y2, colour);
    RECT b{x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
    // Clipping happens before the front offset is added, as the draw area does not include it. A
    // box left without width or height ends here, before any device state is touched.
    ClipRectBody(&b, &gRenderState.DrawArea);
    if (b.left == b.right || b.top == b.bottom) return 0;
    // (The test first: a box after a box is in the state already.)
    if (!UntexturedAlready(s)) Untextured();
    const DWORD c = ShapeColour(colour);
    const RECT& off = gRenderState.FrontDrawOffsetRect;
    // No half-pixel shift here: without a texture only coverage counts, and Direct3D's top-left
    // rule fills pixels 10 to 19 for edges at 10 and 20.
    const float L = static_cast<float>(b.left + off.left), R = static_cast<float>(b.right + off.left);
    const float T = static_cast<float>(b.top + off.top), B = static_cast<float>(b.bottom + off.top);
    if (s->BlendDirty != 0 || s->TextureDirty != 0) G_D3D_ApplyBlendState(gD3D.CurrentSlot);
    // VertexTL has no texture coordinates, so it may only be written while the slot uses layout 0.
    if (s->VertexKind != 0) return Finish();
    // Room in the queued triangle list is taken as the reservation takes it.
    auto* v = s->PrimitiveType == D3DPT_TRIANGLELIST && s->Queued + 6 <= kVertexCapacity[0]
                  ? static_cast<VertexTL*>(s->WritePosition)
                  : static_cast<VertexTL*>(G_D3D_ReserveVertices(gD3D.CurrentSlot, 6));
    if (v == nullptr) return Finish();
    const float X[4] = {L, R, L, R}, Y[4] = {T, T, B, B};
    for (int i = 0; i < 6; ++i) v[i] = VertexTL{X[PieceQuadLayout[i]], Y[PieceQuadLayout[i]], 0.0f, 1.0f, c};
    s->WritePosition = v + 6;
    s->Queued += 6;
    return Finish();
}

int G_D3D_DrawRectFrame(int x1, int y1, int x2, int y2, int colour)
{
    Device3DSlot* s = Current();
    if (s == nullptr) return -1;
    if (gD3D.D3DDrawDisabled != 0) return DrawBoxFrameSoft(x1, y1, x2, y2, colour);
    Untextured();
    if (s->BlendDirty != 0 || s->TextureDirty != 0) G_D3D_ApplyBlendState(gD3D.CurrentSlot);
    if (s->VertexKind != 0) return Finish();
    // The eight vertices can join the batch only if it already holds lines and has room for all of
    // them. Lines added to queued triangles would be drawn as triangles.
    if (s->Queued > 0 && (s->PrimitiveType != D3DPT_LINELIST || s->Queued + 8 > kVertexCapacity[0])) {
        G_D3D_FlushVertexBatch(gD3D.CurrentSlot);
    }
    if (s->Queued == 0) s->WritePosition = s->ArrayStart[0];
    // Recorded with the batch, because the filled box looks at this field to decide whether its
    // triangles may be appended directly.
    s->PrimitiveType = D3DPT_LINELIST;
    const DWORD c = ShapeColour(colour);
    const RECT& off = gRenderState.FrontDrawOffsetRect;
    // In 64 bits: corners near the ends of the range and the front offset
    // reach beyond it.
    const std::int64_t l = std::int64_t{x1 < x2 ? x1 : x2} + off.left, r = std::int64_t{x1 < x2 ? x2 : x1} + off.left;
    const std::int64_t t = std::int64_t{y1 < y2 ? y1 : y2} + off.top, b = std::int64_t{y1 < y2 ? y2 : y1} + off.top;
    const float L = static_cast<float>(l), T = static_cast<float>(t);
    // The far corner is exclusive, so a frame from 10 to 20 has its last column and row at 19.
    const float R = static_cast<float>(r - 1), B = static_cast<float>(b - 1);
    // Four lines in the order top, right, bottom, left. The ends are shortened or lengthened so
    // that lines do not share a corner: the top one stops short of R, where the right one starts,
    // and the bottom one takes both lower corners. A blended frame would otherwise show darker or
    // brighter corners.
    const float points[8][2] = {{L, T}, {R - 0.1f, T}, {R, T}, {R, B - 0.1f},
                                {L, B}, {R + 0.9f, B}, {L, T + 1.0f}, {L, B - 0.1f}};
    auto* v = static_cast<VertexTL*>(s->WritePosition);
    for (int i = 0; i < 8; ++i) v[i] = VertexTL{points[i][0], points[i][1], 0.0f, 1.0f, c};
    s->WritePosition = v + 8;
    s->Queued += 8;
    return Finish();
}

int G_D3D_DrawCircle(int x, int y, int radius, int colour, int fill)
{
    Device3DSlot* s = Current();
    if (s == nullptr) return -1;
    // Circles are sent straight to the device, and the software path draws past the batch too, so
    // earlier queued drawing has to go out first in both cases.
    G_D3D_FlushVertexBatch(gD3D.CurrentSlot);
    if (gD3D.D3DDrawDisabled != 0) return DrawCircleSoft(x, y, radius, colour, fill);
    Untextured();
    const RECT& off = gRenderState.FrontDrawOffsetRect;
    const RECT& a = gRenderState.DrawArea;
    // Inclusive limits of the draw area in target coordinates, hence the minus one on the far
    // sides.
    const int CL = a.left + off.left, CR = a.right - 1 + off.left, CT = a.top + off.top, CB = a.bottom - 1 + off.top;
    // The walk runs in 64 bits: a centre or radius near the ends of the
    // range puts its points beyond them.
    const std::int64_t cx = std::int64_t{x} + off.left, cy = std::int64_t{y} + off.top;
    const DWORD c = ShapeColour(colour);
    VertexTL v[40];
    // Depth, rhw and colour stay the same for the whole circle, so the drawing below sets only x
    // and y.
    for (VertexTL& e : v) e = VertexTL{0.0f, 0.0f, 0.0f, 1.0f, c};
    if (fill != 0) {
        // With the last row above the target there is nothing to fill, and the row table would
        // have no size.
        if (CB < 0) return Finish();
        // One zeroed flag per row from 0 to CB. The walk can reach a row more than once, and the
        // flag lets it be painted only once, which matters when blending.
        auto* rows = static_cast<BYTE*>(AllocTrackedBlockZero(CB + 1, __FILE__, __LINE__));
        if (rows == nullptr) FatalErrorExit("メモリの確保に失敗しました in G_D3D_DrawCircle");
        auto span = [&](std::int64_t row, std::int64_t h) {
            std::int64_t xa = cx - h, xb = cx + h;
            // The row limits are checked before the table is read, so rows[row] stays within its
            // CB + 1 entries.
            if (xb < CL || xa > CR || row < CT || row > CB || row < 0 || rows[row] != 0) return;
            if (xa < CL) xa = CL;
            if (xb > CR) xb = CR;
            rows[row] = 1;
            v[0].x = static_cast<float>(xa);
            v[0].y = static_cast<float>(row);
            // The line ends one column past the last one to fill: a half-width of 3 around 50 runs
            // from 47 to 51. A half-width of 0 thus still has some length.
            v[1].x = static_cast<float>(xb + 1);
            v[1].y = static_cast<float>(row);
            s->Device->DrawPrimitive(D3DPT_LINELIST, kVertexFormats[0], v, 2, 0);
        };
        const CircleReach reach{CT > 0 ? CT : 0, CB, CL, CR, true};
        WalkCirclePasses(cx, cy, radius, reach, [&](std::int64_t X, std::int64_t Y, std::int64_t d, bool first) {
            if (!first) {
                span(cy + Y, X);
                span(cy - Y, X);
            } else {
                span(cy, X);
            }
            // Since a row keeps the first span it gets, these rows at distance X are offered only
            // on passes with d >= 0. Offering them on every pass would fix their width too early.
            if (d >= 0) {
                span(cy + X, Y);
                span(cy - X, Y);
            }
        });
        FreeTrackedBlock(rows);
        return Finish();
    }
    int n = 0;
    auto point = [&](std::int64_t px, std::int64_t py) {
        // The first test drops columns that do not fit in an int. The unsigned comparison then
        // drops negative ones along with those past CR, as -1 becomes 4294967295.
        if (px != static_cast<int>(px) || static_cast<unsigned>(px) > static_cast<unsigned>(CR) || py < CT || py > CB)
            return;
        v[n].x = static_cast<float>(px);
        v[n].y = static_cast<float>(py);
        // A full buffer is drawn at once and the count starts again, so n is below 40 whenever a
        // point is stored.
        if (++n == 40) {
            s->Device->DrawPrimitive(D3DPT_POINTLIST, kVertexFormats[0], v, 40, 0);
            n = 0;
        }
    };
    // Points are emitted from column 0 (the viewport removes those left of
    // the draw area) to the area's last column.
    const CircleReach reach{CT, CB, 0, CR, false};
    WalkCirclePasses(cx, cy, radius, reach, [&](std::int64_t X, std::int64_t Y, std::int64_t, bool first) {
        // The first pass lies on the two axes, where the eight mirrored points fall together in
        // pairs; four points avoid painting any twice.
        if (first) {
            point(cx - X, cy);
            point(cx + X, cy);
            point(cx + Y, cy + X);
            point(cx + Y, cy - X);
            return;
        }
        // One step of the walk gives eight points by changing signs and swapping X with Y: X = 5,
        // Y = 2 marks (±5, ±2) and (±2, ±5) around the centre.
        point(cx - X, cy + Y);
        point(cx + X, cy + Y);
        point(cx + Y, cy + X);
        point(cx - Y, cy + X);
        point(cx + X, cy - Y);
        point(cx - X, cy - Y);
        point(cx + Y, cy - X);
        point(cx - Y, cy - X);
    });
    // Sends the points left over from the last full buffer; n is 0 when none were visible or the
    // last batch came out even.
    if (n > 0) s->Device->DrawPrimitive(D3DPT_POINTLIST, kVertexFormats[0], v, static_cast<DWORD>(n), 0);
    return Finish();
}

int G_D3D_DrawString(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical)
{
    const FontHandleData* f = GetFontRecord(font);
    // An unknown font and one without a texture cache both go to the software drawer, before the
    // text pointer or the device state is looked at.
    if (f == nullptr || f->TextureCache == 0) return DrawStringSoft(x, y, text, colour, font, edgeColour, vertical);
    if (gD3D.D3DDrawDisabled != 0 || text == nullptr) return -1;
    PrepareFontScreens(font);
    // The length is counted in bytes, so a multi-byte character counts more than once.
    DrawTextCore(1, x, y, text, colour, nullptr, &gRenderState.DrawArea, 1, font, edgeColour,
                 static_cast<int>(std::strlen(text)), vertical, nullptr);
    return 0;
}

int G_D3D_ClearDrawScreenGraph()
{
    if (Current() == nullptr) return -1;
    // Queued drawing has to reach the surface before the fill, or it would appear on top of the
    // cleared picture. The scene is closed because the clearing is done by blits.
    G_D3D_FlushVertexBatch(gD3D.CurrentSlot);
    G_D3D_EndScene();
    const int screen = gRenderState.DrawScreenHandle;
    // For these handles, and for a graph that is not a texture, only the flush and the end of the
    // scene take place.
    if (screen == -4 || screen == -3 || screen == -2) return 0;
    const GraphHandleData* g = GetGraphRecord(screen);
    if (g == nullptr || g->Flags.Texture == 0) return 0;
    if (FirstPiece(g) == nullptr) return -1;
    // Each piece's own rectangle of its texture: a texture may be shared
    // with the other cells of a divided picture, which keep their pixels.
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        SurfaceData* e = GetSurface3DTexture(p);
        if (e == nullptr || e->Surface == nullptr) return -1;
        // The right and bottom sides are exclusive: a piece at TexX = 64 that is 32 wide covers
        // columns 64 to 95.
        RECT own{p->TexX, p->TexY, p->TexX + p->Width, p->TexY + p->Height};
        // The depth surface is reset over the same rectangle, to the largest 16-bit value, so that
        // old depths do not outlast the pixels they belonged to.
        if (e->ZSurface != nullptr) {
            DDBLTFX depth{};
            depth.dwSize = sizeof depth;
            depth.dwFillDepth = 0xFFFF;
            e->ZSurface->Blt(&own, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &depth);
        }
        DDBLTFX fill{};
        fill.dwSize = sizeof fill;
        // Zero clears every bit of the pixel in whatever format the surface has, including any
        // alpha bits.
        fill.dwFillColor = 0;
        e->Surface->Blt(&own, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
    }
    return 0;
}

int FillGraph3D(GraphHandleData* g, int r, int gr, int b, int a)
{
    if (Current() == nullptr || g == nullptr) return -1;
    if (gD3D.D3DDrawDisabled != 0) return 0;
    // Draws already queued may still read this picture, so they must go out while it holds its old
    // pixels.
    G_D3D_FlushVertexBatch(gD3D.CurrentSlot);
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = LookupSurface3DData(g->PartHandles[i]);
        // A missing piece stops the fill at once; the pieces before it keep their new colour.
        if (p == nullptr) return -1;
        // A cell shares its texture with its siblings: only its own texels.
        const RECT own{p->TexX, p->TexY, p->TexX + p->Width, p->TexY + p->Height};
        FillSurfaceData(p->Texture, r, gr, b, a, &own);
    }
    return 0;
}

// A null graph takes the blend texture away. Otherwise only the first piece's texture is used, so
// a picture split over several textures blends with its first part alone, and a graph without
// pieces is refused with -1.
int G_D3D_SetBlendGraph(GraphHandleData* g, int param, int range)
{
    if (g == nullptr) return G_D3D_SetBlendTexture(nullptr, param, range);
    const Surface3DData* p = FirstPiece(g);
    if (p == nullptr) return -1;
    return G_D3D_SetBlendTexture(TextureOf(p), param, range);
}
