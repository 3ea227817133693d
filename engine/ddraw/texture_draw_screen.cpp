// A texture graph as the draw screen (texture_draw_screen.h): what the
// device renders into, and the bracket around every draw entry on it.
//
// The device is the platform's own rasteriser, which renders into a
// texture in the texture's own layout, alpha included, whether or not it
// was made to be rendered into. A graph of one piece at the origin of its
// texture is therefore rendered into where it lies, with no copy at all,
// when every draw into it either lands whole or changes nothing.
//
// A graph of several pieces, or one piece at a place inside a texture shared
// with other cells, is rendered into through the stage: a surface of the
// graph's size in the layout of its textures, in whatever memory has room.
// So is a graph of one piece a draw could leave half made where it lies: a
// picture keyed by its alpha (the pixels a draw changed take their alpha
// under a lock of their own, after the device drew them), and one larger
// than the screen (the mask's store is the screen's size: what lies beyond
// it is drawn straight onto the picture before the store goes back).
// Each draw entry takes the rectangle it can touch from the pieces into the
// stage and gives it back after the draw, byte for byte (CopyStageRect), or,
// when the draw failed, not at all. So choosing and leaving such a graph
// copies nothing, a pixel no draw touched keeps its exact value, a draw that
// fails leaves the picture as it was, what else changes the pieces (a fill,
// a reload, a draw of the graph onto itself) is seen by the next draw, and a
// lost or re-made stage loses nothing. The stage is kept across selections
// and serves every graph of its size and layout.
//
// Every draw entry on a texture draw screen, staged or rendered in place, is
// bracketed (BeginTextureScreenDraw / EndTextureScreenDraw): what the device
// queued is drawn at both ends (so that a draw of the picture onto itself
// reads it as it was before that draw), a staged graph's rectangle comes
// into the stage and goes back, and in a picture keyed by its alpha the
// pixels the draw changed take their alpha from their colour (KeyedDraw), as
// `transparent` 1 reads them. A lock that fails on the way in gives -1 and
// nothing is drawn; on the way back, -1 and nothing goes back.
//
// What the device renders into (the texture, or the stage) is the draw
// screen's picture. In the screen's layout the painters and the mask's steps
// work on it directly; in another one (alpha, another depth) they reach it
// through a paint copy (paint_copy.h), which needs no surface of its own.
#include "engine/ddraw/texture_draw_screen.h"

#include <cstring>
#include <vector>

#include "engine/d3d/d3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface_lock.h"
#include "engine/frame/base/log.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/convert_blt.h"
#include "engine/soft/paint_pixel.h"
#include "engine/soft/render_state.h"

namespace {

// A picture keyed by its alpha that the device renders into where it lies:
// Begin keeps the rectangle as it is, End gives the pixels the draw changed
// their alpha from their colour (none on the key, full elsewhere). Both do
// nothing for other pictures. False when a lock fails.
class KeyedDraw {
public:
    bool Begin(const Picture& picture, const RECT& r);
    bool End();

private:
    Picture picture_{};
    RECT rect_{};
    bool open_ = false;
    std::vector<BYTE> before_;
};

bool KeyedDraw::Begin(const Picture& picture, const RECT& r)
{
    open_ = false;
    if (picture.Alpha != PictureAlpha::Key || picture.Surface == nullptr) return true;
    RECT in = r;
    const RECT all{0, 0, picture.Width, picture.Height};
    ClipRectBody(&in, &all);
    if (EmptyRect(in)) return true;
    picture_ = picture;
    rect_ = in;
    const int w = in.right - in.left, h = in.bottom - in.top;
    return WithPicture(picture_, rect_, DDLOCK_READONLY, [&](const BYTE* at, int pitch, const ColorFormat& f) {
        const std::size_t row = static_cast<std::size_t>(w) * f.PixelByte;
        before_.resize(row * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(before_.data() + row * static_cast<std::size_t>(y), at + static_cast<std::ptrdiff_t>(y) * pitch,
                        row);
        open_ = true;
    });
}

bool KeyedDraw::End()
{
    if (!open_) return true;
    open_ = false;
    const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    return WithPicture(picture_, rect_, 0, [&](BYTE* at, int pitch, const ColorFormat& f) {
        const int bytes = f.PixelByte;
        const std::size_t row = static_cast<std::size_t>(w) * bytes;
        const DWORD colourBits = f.RM | f.GM | f.BM;
        const DWORD key = KeyInLayout(f, picture_.Key);
        for (int y = 0; y < h; ++y) {
            BYTE* line = at + static_cast<std::ptrdiff_t>(y) * pitch;
            const BYTE* before = before_.data() + row * static_cast<std::size_t>(y);
            for (int x = 0; x < w; ++x) {
                BYTE* pixel = line + static_cast<std::ptrdiff_t>(x) * bytes;
                if (std::memcmp(pixel, before + static_cast<std::ptrdiff_t>(x) * bytes,
                                static_cast<std::size_t>(bytes)) == 0)
                    continue;
                const DWORD v = LoadPixelOfBytes(pixel, bytes);
                StorePixelOfBytes(pixel, bytes, (v & ~f.AM) | ((v & colourBits) == key ? 0 : f.AM));
            }
        }
    });
}

// The stage: a surface of a staged graph's size and layout, kept across
// selections.
struct DrawStage {
    DirectDrawSurface* Surface = nullptr;
    int Width = 0, Height = 0;
    DDPIXELFORMAT Format{};
    int Graph = -1;  // the staged draw screen, -1 while no graph is drawn on through the stage
};
DrawStage gStage;

RECT gDrawRect{};
// Never destroyed: the engine may be ended from a static destructor or an
// atexit handler, after exit has destroyed ordinary statics.
KeyedDraw& Keyed()
{
    static KeyedDraw* const keyed = new KeyedDraw();
    return *keyed;
}

// The pixel format of a surface, or false.
bool SurfaceFormat(DirectDrawSurface* surface, DDPIXELFORMAT* format)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (surface == nullptr || FAILED(surface->GetSurfaceDesc(&desc))) return false;
    *format = desc.ddpfPixelFormat;
    return true;
}

// Whether the device renders into the graph's own texture: one piece at the
// origin of its texture, which is neither keyed by its alpha nor larger than
// the screen (see above).
bool DeviceRendersIntoTexture(const GraphHandleData* graph, const Surface3DData* piece, const SurfaceData* texture)
{
    if (gGraphics.Direct3DUsable == 0 || graph->PartCount != 1 || texture == nullptr || texture->Surface == nullptr ||
        piece->TexX != 0 || piece->TexY != 0)
        return false;
    DDPIXELFORMAT format{};
    const bool alphaBits = SurfaceFormat(texture->Surface, &format) && (format.dwFlags & DDPF_ALPHAPIXELS) != 0 &&
                           format.dwRGBAlphaBitMask != 0;
    int w = 0, h = 0;
    GetScreenSizeBody(&w, &h);
    return !(alphaBits && texture->Flags.AlphaChFlag == 0) && graph->Width <= w && graph->Height <= h;
}

// A kept stage of the given size and layout, or a new one; the kept one goes
// only once the new one is made. Null when none can be made.
DirectDrawSurface* StageFor(int width, int height, const DDPIXELFORMAT& format)
{
    if (gStage.Surface != nullptr && gStage.Width == width && gStage.Height == height &&
        SamePixelLayout(gStage.Format, format)) {
        return gStage.Surface;
    }
    DirectDraw* dd = gScreenState.DirectDrawObject;
    if (dd == nullptr) return nullptr;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddpfPixelFormat = format;
    // Video memory when it has room, else system memory: the device renders into both.
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    DirectDrawSurface* made = nullptr;
    if (FAILED(dd->CreateSurface(&desc, &made)) || made == nullptr) {
        LogAdd("描画先グラフィックの作業用サーフェスの作成に失敗しました\n");
        return nullptr;
    }
    if (gStage.Surface != nullptr) gStage.Surface->Release();
    gStage.Surface = made;
    gStage.Width = width;
    gStage.Height = height;
    gStage.Format = format;
    return made;
}

// The texture entry whose flags and key a texture graph's pixels follow
// (its first piece's).
const SurfaceData* TextureEntryOf(const GraphHandleData* graph)
{
    const Surface3DData* piece = graph->PartCount > 0 ? GetSurface3DData(graph->PartHandles[0]) : nullptr;
    return piece != nullptr ? GetSurface3DTexture(piece) : nullptr;
}

}  // namespace

constinit DrawBracket gDrawBracket;

DirectDrawSurface* ChooseRenderSurface(int handle, const GraphHandleData* graph)
{
    const Surface3DData* piece = graph->PartCount > 0 ? GetSurface3DData(graph->PartHandles[0]) : nullptr;
    if (piece == nullptr) return nullptr;
    SurfaceData* texture = GetSurface3DTexture(piece);
    DirectDrawSurface* surface = nullptr;
    const bool staged = !DeviceRendersIntoTexture(graph, piece, texture);
    if (!staged) {
        surface = texture->Surface;
    } else {
        DDPIXELFORMAT format{};
        if (texture == nullptr || !SurfaceFormat(texture->Surface, &format)) return nullptr;
        surface = StageFor(graph->Width, graph->Height, format);
        if (surface == nullptr) return nullptr;
    }
    gStage.Graph = staged ? handle : -1;
    gDrawBracket.RenderSurface = surface;
    return surface;
}

void ForgetRenderSurface()
{
    gStage.Graph = -1;
    gDrawBracket.RenderSurface = nullptr;
}

// What the device renders into for a texture draw screen, as a picture.
bool RenderPicture(Picture* out)
{
    const GraphHandleData* graph = GetGraphRecord(gRenderState.DrawScreenHandle);
    const SurfaceData* entry = graph != nullptr ? TextureEntryOf(graph) : nullptr;
    DDPIXELFORMAT format{};
    DirectDrawSurface* render = gDrawBracket.RenderSurface;
    if (render == nullptr || entry == nullptr || !SurfaceFormat(render, &format)) return false;
    *out = Picture{};
    out->Surface = render;
    out->Width = graph->Width;
    out->Height = graph->Height;
    const bool alphaBits = (format.dwFlags & DDPF_ALPHAPIXELS) != 0 && format.dwRGBAlphaBitMask != 0;
    out->Alpha = !alphaBits                      ? PictureAlpha::None
                 : entry->Flags.AlphaChFlag != 0 ? PictureAlpha::Over
                                                 : PictureAlpha::Key;
    out->Key = entry->ColorKey;
    return true;
}

void NotePaintCopyFailed() { gDrawBracket.CopyFailed = true; }

int BeginTextureScreenDrawOn(const RECT& rect)
{
    const int target = gRenderState.DrawScreenHandle;
    const GraphHandleData* graph = GetGraphRecord(target);
    if (graph == nullptr) return 0;
    RECT r = rect;
    ClipRectBody(&r, &CurrentPaintState.DrawArea);
    const RECT all{0, 0, graph->Width, graph->Height};
    ClipRectBody(&r, &all);
    if (EmptyRect(r)) return 0;
    // What the device has queued for the picture is drawn before its pixels are read.
    G_D3D_FlushCurrentVertexBatch();
    G_D3D_EndScene();
    const bool staged = gStage.Surface != nullptr && gStage.Graph == target;
    Picture picture;
    if ((staged && !CopyStageRect(graph, gStage.Surface, gStage.Format, r, true)) || !RenderPicture(&picture) ||
        !Keyed().Begin(picture, r)) {
        --gDrawBracket.Depth;
        return -1;
    }
    gDrawRect = r;
    gDrawBracket.Open = true;
    return 0;
}

int EndTextureScreenDrawOn(bool copied, bool drawn)
{
    gDrawBracket.Open = false;
    // Every draw into a picture is drawn before the next begins: a draw of
    // the picture onto itself reads what was there before it.
    G_D3D_FlushCurrentVertexBatch();
    G_D3D_EndScene();
    // A staged picture takes the draw back only whole: what a failed draw
    // left in the stage goes no further.
    bool done = drawn && copied && Keyed().End();
    const GraphHandleData* graph = gStage.Surface != nullptr && gStage.Graph == gRenderState.DrawScreenHandle
                                       ? GetGraphRecord(gStage.Graph)
                                       : nullptr;
    if (graph != nullptr && done) done = CopyStageRect(graph, gStage.Surface, gStage.Format, gDrawRect, false);
    return done || !drawn ? 0 : -1;
}

DirectDrawSurface* GetDrawTargetStage(int target)
{
    return gStage.Surface != nullptr && gStage.Graph == target ? gStage.Surface : nullptr;
}

int ReleaseDrawTargetStage()
{
    // The texture a texture draw screen is rendered into goes with the
    // device's objects: it is looked up again by the next SetDrawTarget.
    if (gDrawBracket.RenderSurface != nullptr && gScreenState.DrawTarget.Surface == gDrawBracket.RenderSurface)
        gScreenState.DrawTarget.Surface = nullptr;
    gDrawBracket.RenderSurface = nullptr;
    if (gStage.Surface != nullptr) {
        if (gScreenState.DrawTarget.Surface == gStage.Surface) gScreenState.DrawTarget.Surface = nullptr;
        gStage.Surface->Release();
    }
    gStage = DrawStage{};
    gDrawBracket.Open = false;
    return 0;
}

// ---- the stage ----

bool CopyStageRect(const GraphHandleData* graph, DirectDrawSurface* stage, const DDPIXELFORMAT& stageLayout,
                   const RECT& rect, bool toStage)
{
    if (stage == nullptr || !SurfaceUsable(stage)) return false;
    // Every piece the rectangle meets is locked before anything is copied,
    // so that a lock that fails leaves the pieces (and the stage) as they were.
    struct PieceLock {
        DirectDrawSurface* surface;
        RECT own, part;
        DDSURFACEDESC2 lock;
    };
    PieceLock locks[GRAPH_PART_MAX];
    int held = 0;
    DDSURFACEDESC2 lock;
    if (!LockSurfaceRect(stage, rect, DDLOCK_WAIT | (toStage ? DDLOCK_WRITEONLY : DDLOCK_READONLY), &lock))
        return false;
    bool done = graph->PartCount <= GRAPH_PART_MAX;
    for (int i = 0; i < graph->PartCount && done; ++i) {
        const Surface3DData* p = GetSurface3DData(graph->PartHandles[i]);
        SurfaceData* texture = p != nullptr ? GetSurface3DTexture(p) : nullptr;
        if (texture == nullptr || texture->Surface == nullptr) {
            done = false;
            break;
        }
        RECT part{p->X, p->Y, p->X + p->Width, p->Y + p->Height};
        ClipRectBody(&part, &rect);
        if (EmptyRect(part)) continue;
        PieceLock& l = locks[held];
        l.surface = texture->Surface;
        l.own = MovedRect(part, p->TexX - p->X, p->TexY - p->Y);
        l.part = part;
        if (l.surface->IsLost() != DD_OK ||
            !LockSurfaceRect(l.surface, l.own, DDLOCK_WAIT | (toStage ? DDLOCK_READONLY : 0), &l.lock)) {
            done = false;
            break;
        }
        ++held;
    }
    if (done) {
        const int bpp = static_cast<int>(stageLayout.dwRGBBitCount / 8);
        for (int i = 0; i < held; ++i) {
            const PieceLock& l = locks[i];
            BYTE* staged = static_cast<BYTE*>(lock.lpSurface) +
                           static_cast<std::ptrdiff_t>(l.part.top - rect.top) * lock.lPitch +
                           static_cast<std::ptrdiff_t>(l.part.left - rect.left) * bpp;
            BYTE* pieced = static_cast<BYTE*>(l.lock.lpSurface);
            const int w = l.part.right - l.part.left, h = l.part.bottom - l.part.top;
            if (SamePixelLayout(l.lock.ddpfPixelFormat, stageLayout)) {
                for (int y = 0; y < h; ++y) {
                    BYTE* st = staged + static_cast<std::ptrdiff_t>(y) * lock.lPitch;
                    BYTE* pt = pieced + static_cast<std::ptrdiff_t>(y) * l.lock.lPitch;
                    std::memcpy(toStage ? st : pt, toStage ? pt : st, static_cast<std::size_t>(w) * bpp);
                }
            } else {
                const ColorFormat stageFormat = FormatOfPixelFormat(stageLayout);
                const ColorFormat pieceFormat = FormatOfPixelFormat(l.lock.ddpfPixelFormat);
                if (toStage) {
                    ConvertPixelBlock(staged, lock.lPitch, stageFormat, pieced, l.lock.lPitch, pieceFormat, w, h);
                } else {
                    ConvertPixelBlock(pieced, l.lock.lPitch, pieceFormat, staged, lock.lPitch, stageFormat, w, h);
                }
            }
        }
    }
    for (int i = 0; i < held; ++i) locks[i].surface->Unlock(&locks[i].own);
    stage->Unlock(&rect);
    return done;
}
