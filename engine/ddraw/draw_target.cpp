// Draw targets and software painting on DirectDraw surfaces (draw_target.h):
// the choice of the draw target, the locks and views of one paint, the
// clear, and the software draws of 2D surfaces and lines.
//
// A texture graph as draw screen on the device path is rendered into where
// it lies (one piece at its texture's origin) or through a stage (several
// pieces, a cell), as texture_draw_screen.cpp says; the painters and the
// mask reach a picture they cannot paint in place, on either path, through a
// paint copy (paint_copy.cpp).
#include "engine/ddraw/draw_target.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/d3d/texture_split.h"
#include "engine/d3d/d3d.h"
#include "engine/ddraw/paint_copy.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/ddraw/texture_draw_screen.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/memimg.h"
#include "engine/frame/base/log.h"
#include "engine/frame/base/numbers.h"
#include "engine/frame/window/menu.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/convert_blt.h"
#include "engine/soft/graph_image.h"
#include "engine/soft/image_transfer.h"
#include "engine/soft/paint_pixel.h"
#include "engine/soft/paint_plain.h"
#include "engine/soft/render_state.h"

namespace {

ScreenState& S() { return gScreenState; }

int StandardType() { return S().ScreenBits == 16 ? 0 : 1; }
const ColorFormat* StandardFormat() { return GetMemImgColorFormat(StandardType(), 0, 0); }

// Set while the target is locked for a string's glyphs: the glyph painters
// also write the 1-byte palette indices of an 8-bit screen.
bool gGlyphPaint = false;

// The painters' views are of 2- or 4-byte pixels; any other depth would be
// written past its rows.
bool PainterDepth() { return S().ScreenBits == 16 || S().ScreenBits == 32; }

bool PaintableDepth()
{
    const int bits = S().ScreenBits;
    if (PainterDepth() || (bits == 8 && gGlyphPaint)) return true;
    static int loggedBits = 0;
    if (loggedBits != bits) {
        loggedBits = bits;
        LogFmtAdd("%d ビットの画面にはソフトウェア描画ができません", bits);
    }
    return false;
}

void EndDirect3DWork()
{
    if (S().EndSceneBeforeDirectDraw == 1) G_D3D_EndScene();
    G_D3D_FlushCurrentVertexBatch();
}

void ScreenSize(int* w, int* h) { GetScreenSizeBody(w, h); }

// Sets view up as a width x height image over pitch-spaced rows whose pixel
// (x0, y0) is at memory. Only the locked block is ever addressed; the origin
// itself may lie before it, so it is computed without pointer arithmetic.
void SetupViewAt(MEMIMG* view, int width, int height, int pitch, unsigned trans, BYTE* memory, int x0, int y0)
{
    // The screen's pixels: palette indices on an 8-bit screen.
    const std::intptr_t bpp = S().ScreenBits == 8 ? 1 : MemImgPixelBytes[StandardType()];
    const std::uintptr_t origin = reinterpret_cast<std::uintptr_t>(memory) -
                                  static_cast<std::uintptr_t>(static_cast<std::intptr_t>(y0) * pitch + x0 * bpp);
    // A view has no palette (only SetupMemImg of a palette image fills one,
    // and only a palette image's is read), so the record's inline palette
    // stays as it always was.
    SetupMemImgView(view, reinterpret_cast<BYTE*>(origin), width, height, pitch, trans, StandardType());
}

// Converts a locked block in place between the screen's layout and the
// painters' standard one.
void ConvertInPlace(void* memory, int pitch, int width, int height, bool toStandard)
{
    const ColorFormat* standard = StandardFormat();
    const ColorFormat* screen = &S().ScreenColorFormat;
    const RECT all{0, 0, width, height};
    ConvertPixelsBlt(memory, pitch, toStandard ? standard : screen, memory, pitch, toStandard ? screen : standard,
                     nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0, 0, 0);
}

// A surface entry's key in the standard layout: channels only, as the
// blitter compares it.
unsigned SourceKey(const SurfaceData& e)
{
    return MakeFormatColor(StandardFormat(), (e.ColorKey >> 16) & 0xFF, (e.ColorKey >> 8) & 0xFF, e.ColorKey & 0xFF, 0) &
           ~StandardFormat()->NM;
}

// The internal copies into and out of the work surfaces wait for the
// blitter: a copy that did not happen would be painted over and copied back.
int WorkCopy(DirectDrawSurface* dst, DirectDrawSurface* src, int x, int y, const RECT* rect)
{
    if (S().UseBitBlt == 1) return BltSurfaceToSurface(dst, src, x, y, rect, 1);
    return SUCCEEDED(dst->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), src, rect, DDBLTFAST_WAIT)) ? 0 : -1;
}

// A draw-screen image the painters cannot paint in place: a picture with an
// alpha channel (its pixels keep their alpha; on a 16-bit screen they are also
// twice as wide as the painters' views), or an image of the other colour
// type. It is painted through a paint copy (paint_copy.cpp).
bool PaintedThroughCopy(const MEMIMG* image)
{
    const int bytes = image->Format != nullptr ? image->Format->PixelByte : 0;
    return image->PaletteFlag == 0 && (bytes == 2 || bytes == 4) &&
           (image->AlphaFlag != 0 || image->ColorType != StandardType());
}

// The painters' copy of a draw screen they cannot paint in place.
// Never destroyed: the engine may be ended from a static destructor or an
// atexit handler, after exit has destroyed ordinary statics.
PaintCopy& PainterCopy()
{
    static PaintCopy* const copy = new PaintCopy();
    return *copy;
}

// Unlocks what the current paint locked and forgets it. A target block in
// the standard layout goes back to the screen's first (also when the paint
// is given up: a block converted where it lies is the picture itself).
void ReleaseLocks()
{
    DrawLockState& L = S().DrawLock;
    PainterCopy().Close();
    if (L.TargetViaWorkSurface == 1 && L.Convert == 1 && L.TargetLocked == 1) {
        const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(L.TargetView.Pixels) +
                                  static_cast<std::uintptr_t>(static_cast<std::intptr_t>(L.ClipRect.top) * L.TargetView.Pitch +
                                                              static_cast<std::intptr_t>(L.ClipRect.left) *
                                                                  MemImgPixelBytes[StandardType()]);
        ConvertInPlace(reinterpret_cast<BYTE*>(at), L.TargetView.Pitch, L.ClipRect.right - L.ClipRect.left,
                       L.ClipRect.bottom - L.ClipRect.top, false);
    }
    if (L.TargetLocked) L.TargetLockSurface->Unlock(&L.TargetLockRect);
    if (L.SourceLocked) L.SourceLockSurface->Unlock(&L.SourceLockRect);
    L.TargetLocked = L.SourceLocked = 0;
    L.TargetViaWorkSurface = L.TargetInPlace = L.SourceViaWorkSurface = 0;
}

bool LockRect(DirectDrawSurface* surface, const RECT& r, DWORD flags, DDSURFACEDESC2* lock)
{
    return LockSurfaceRect(surface, r, flags, lock);
}

// A source that lies on the surface the target is locked on (the draw screen
// drawn onto itself, a cell of a sheet into its neighbour), copied out of it
// before the target is locked, in the painters' layout: the painter reads it
// as it was before the draw, and the surface is not locked twice. A source
// to be read through WorkSurface2 that is larger than it (a picture wider or
// taller than the screen) is copied out so too.
// While a FrozenDrawSource lives, a source whose pixels lie on the draw
// screen (a surface, or a memory image, which is copied in its own layout
// and pitch) is copied out whole by the first draw that reads it, and the
// draws after it read that copy instead of copying out again. On the
// software screen a memory image whose pixels lie in those the painters
// write is copied out so too, for every draw (SoftwarePaintSource).
// Never destroyed: the engine may be ended from a static destructor or an
// atexit handler, after exit has destroyed ordinary statics.
std::vector<BYTE>& SourceCopy()
{
    static std::vector<BYTE>* const copy = new std::vector<BYTE>();
    return *copy;
}
int gSourceCopyPitch = 0, gSourceCopyBytes = 0;
// What the copy holds, in the coordinates of the surface or image it came
// from; and, while frozen, that surface or image (null until a draw took it).
RECT gSourceCopyRect{};
int gFreezeDepth = 0;
const void* gFrozenFrom = nullptr;

bool CopySourceOut(DirectDrawSurface* surface, const RECT& r, bool convert)
{
    gFrozenFrom = nullptr;
    DDSURFACEDESC2 lock;
    if (EmptyRect(r) || !LockRect(surface, r, DDLOCK_WAIT | DDLOCK_READONLY, &lock)) return false;
    const int w = r.right - r.left, h = r.bottom - r.top;
    gSourceCopyBytes = static_cast<int>(lock.ddpfPixelFormat.dwRGBBitCount / 8);
    gSourceCopyPitch = w * gSourceCopyBytes;
    gSourceCopyRect = r;
    std::vector<BYTE>& copy = SourceCopy();
    copy.resize(static_cast<std::size_t>(gSourceCopyPitch) * static_cast<std::size_t>(h));
    for (int y = 0; y < h; ++y)
        std::memcpy(copy.data() + static_cast<std::size_t>(y) * gSourceCopyPitch,
                    static_cast<const BYTE*>(lock.lpSurface) + static_cast<std::ptrdiff_t>(y) * lock.lPitch,
                    static_cast<std::size_t>(gSourceCopyPitch));
    surface->Unlock(&r);
    if (convert) ConvertInPlace(copy.data(), gSourceCopyPitch, w, h, true);
    return true;
}

// The same for rectangle r of a memory image, rows at the image's pitch.
void CopySourceOut(const MEMIMG& image, const RECT& r)
{
    gFrozenFrom = nullptr;
    const int h = r.bottom - r.top;
    gSourceCopyBytes = image.Format->PixelByte;
    gSourceCopyPitch = image.Pitch;
    gSourceCopyRect = r;
    const std::size_t rowBytes =
        static_cast<std::size_t>(r.right - r.left) * static_cast<std::size_t>(gSourceCopyBytes);
    std::vector<BYTE>& copy = SourceCopy();
    copy.resize(h > 0 ? static_cast<std::size_t>(h - 1) * static_cast<std::size_t>(image.Pitch) + rowBytes : 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(copy.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.Pitch),
                    image.Pixels + static_cast<std::ptrdiff_t>(r.top + y) * image.Pitch +
                        static_cast<std::ptrdiff_t>(r.left) * gSourceCopyBytes,
                    rowBytes);
}

// The copy's pixel (x, y) in the coordinates it was taken in.
BYTE* SourceCopyAt(int x, int y)
{
    return SourceCopy().data() + static_cast<std::ptrdiff_t>(y - gSourceCopyRect.top) * gSourceCopyPitch +
           static_cast<std::ptrdiff_t>(x - gSourceCopyRect.left) * gSourceCopyBytes;
}

// While frozen: the copy of whole (the source's whole rectangle in from, a
// surface or a memory image), taken by copy when it does not hold it yet.
// False when it cannot be taken.
template <class Copy>
bool FrozenSourceCopy(const void* from, const RECT& whole, Copy copy)
{
    const RECT& held = gSourceCopyRect;
    if (gFrozenFrom == from && held.left == whole.left && held.top == whole.top && held.right == whole.right &&
        held.bottom == whole.bottom)
        return true;
    if (!copy()) return false;
    gFrozenFrom = from;
    return true;
}

// Copies the pixels of a memory image's record (its rectangle of the
// entry's image) out, whole: while frozen only when the copy does not hold
// them yet.
void CopyRecordOut(const MEMIMG& image, const Surface2D& record)
{
    const RECT whole{record.ImageX, record.ImageY, record.ImageX + record.Width, record.ImageY + record.Height};
    const auto copy = [&] {
        CopySourceOut(image, whole);
        return true;
    };
    if (gFreezeDepth > 0) {
        FrozenSourceCopy(&image, whole, copy);
    } else {
        copy();
    }
}

// A view in view of the copy of a record's pixels, in the image's layout and
// pitch (see CopyRecordOut).
MEMIMG* ViewOfRecordCopy(MEMIMG* view, const MEMIMG& image, const Surface2D& record)
{
    DeriveMemImg(view, &image, record.ImageX, record.ImageY, record.Width, record.Height);
    view->Pixels = SourceCopyAt(record.ImageX, record.ImageY);
    return view;
}

// Whether a work surface (made at the screen's size) holds a w x h block.
bool Holds(DirectDrawSurface* work, LONG w, LONG h)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    return work != nullptr && SUCCEEDED(work->GetSurfaceDesc(&desc)) && w <= static_cast<LONG>(desc.dwWidth) &&
           h <= static_cast<LONG>(desc.dwHeight);
}

MEMIMG* SoftwareDestination() { return GetMaskInEffect() ? GetMaskMemImg() : S().DrawTarget.Image; }

// Whether a surface's pixels are laid out as the screen's, so that views of
// the screen's colour type can be painted over them.
bool HasScreenLayout(DirectDrawSurface* surface)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(surface->GetSurfaceDesc(&desc))) return false;
    const DDPIXELFORMAT& f = desc.ddpfPixelFormat;
    const ColorFormat& screen = S().ScreenColorFormat;
    // A layout with alpha is not the screen's: the painters would write the
    // alpha bits as colour.
    const bool alpha = (f.dwFlags & DDPF_ALPHAPIXELS) != 0 && f.dwRGBAlphaBitMask != 0;
    return !alpha && static_cast<int>(f.dwRGBBitCount) == S().ScreenBits && f.dwRBitMask == screen.RM &&
           f.dwGBitMask == screen.GM && f.dwBBitMask == screen.BM;
}

// The part's own rectangle of an entry's memory image: the image itself when
// the part covers all of it, else a view of the rectangle.
MEMIMG* PartImage(MEMIMG* view, MEMIMG* image, const Surface2D& part)
{
    if (part.ImageX == 0 && part.ImageY == 0 && part.Width == image->Width && part.Height == image->Height) return image;
    return DeriveMemImg(view, image, part.ImageX, part.ImageY, part.Width, part.Height);
}

int SetTargetMemoryFlag(const DrawTargetState& t)
{
    DDSCAPS2 caps{};
    gRenderState.DrawTargetInVideoMemory =
        t.Surface != nullptr && SUCCEEDED(t.Surface->GetCaps(&caps)) && (caps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0;
    return 0;
}

}  // namespace

bool DrawScreenPicture(Picture* out)
{
    ScreenState& s = S();
    if (IsSoftwareScreen() || !PainterDepth()) return false;
    // A texture whose layout is not the screen's.
    if (GetDrawTargetRenderSurface() != nullptr) return s.DrawTarget.Surface == nullptr && RenderPicture(out);
    MEMIMG* image = s.DrawTarget.Image;
    if (image == nullptr || !HasMemImgPixels(image) || !PaintedThroughCopy(image)) return false;
    *out = Picture{};
    out->Image = image;
    out->Width = image->Width;
    out->Height = image->Height;
    out->Alpha = image->AlphaFlag != 0 ? PictureAlpha::Over : PictureAlpha::None;
    return true;
}

int SetDrawTarget(int target)
{
    NoteGraphPixelsChanged();
    ScreenState& s = S();
    DrawTargetState& t = s.DrawTarget;
    const bool clipperOnPrimary = (IsWindowMode() == 1 || IsWindowMenuEnabled() == 1) && s.PrimarySurface != nullptr;
    // The clipper is on the primary for every draw screen but the front one.
    const auto clipFor = [&](bool front) {
        if (clipperOnPrimary) s.PrimarySurface->SetClipper(front ? nullptr : s.Clipper);
    };
    if (target == -4) {
        t = {s.PrimarySurface, 0, 0, &s.FrontMemImg, nullptr};
        ForgetRenderSurface();
        clipFor(true);
        return SetTargetMemoryFlag(t);
    }
    if (target == -2) {
        t = {s.BackSurface, 0, 0, &s.BackMemImg, &s.ZMemImg};
        ForgetRenderSurface();
        clipFor(false);
        return SetTargetMemoryFlag(t);
    }
    // A refused graph leaves the draw target as it was.
    GraphHandleData* graph = GetGraphRecord(target);
    if (graph == nullptr || graph->PartCount < 1) return -1;
    if (graph->Flags.Texture != 0) {
        DirectDrawSurface* surface = ChooseRenderSurface(target, graph);
        if (surface == nullptr) return -1;
        // In the screen's layout the painters and the mask's steps work on
        // what the device renders into; in another, through a paint copy.
        t.Surface = HasScreenLayout(surface) ? surface : nullptr;
        t.X = t.Y = 0;
        t.Image = nullptr;
        t.DepthImage = nullptr;
        clipFor(false);
        return SetTargetMemoryFlag(t);
    }
    Surface2D* part = GetSurface2DChecked(graph->PartHandles[0]);
    SurfaceData* entry = part != nullptr ? GetSurfaceRecord(part->SurfaceDataHandle) : nullptr;
    if (entry == nullptr) return -1;
    ForgetRenderSurface();
    if (entry->Software == 1) {
        t.Surface = nullptr;
        t.X = t.Y = 0;
        t.Image = PartImage(&t.ImageView, &entry->Image, *part);
    } else {
        t.Surface = entry->Surface;
        t.X = part->ImageX;
        t.Y = part->ImageY;
        t.Image = nullptr;
    }
    t.DepthImage = HasMemImgPixels(&entry->ZImage) ? PartImage(&t.DepthView, &entry->ZImage, *part) : nullptr;
    clipFor(false);
    return SetTargetMemoryFlag(t);
}

int ClearDrawTarget()
{
    ScreenState& s = S();
    if (s.DirectDrawObject == nullptr) return -1;
    EndDirect3DWork();
    if (IsSoftwareScreen()) {
        if (s.DrawTarget.Image != nullptr) FillMemImgRect(s.DrawTarget.Image, nullptr, 0);
        if (s.DrawTarget.DepthImage != nullptr && HasMemImgPixels(s.DrawTarget.DepthImage))
            FillMemImgRect(s.DrawTarget.DepthImage, nullptr, 0xFFFF);
        return 0;
    }
    const int screen = GetDrawTarget();
    DDBLTFX fill{};
    fill.dwSize = sizeof fill;
    if (screen == -4 || screen == -2) {
        int w = 0, h = 0;
        ScreenSize(&w, &h);
        RECT r{0, 0, w, h};
        if (screen == -4 && IsWindowMode() == 1) {
            RECT client{};
            GetClientScreenRect(&client);
            r = MovedRect(r, client.left, client.top);
            // A window partly off the desktop: fill what lies on it.
            DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof desc;
            if (s.DrawTarget.Surface != nullptr && SUCCEEDED(s.DrawTarget.Surface->GetSurfaceDesc(&desc))) {
                const RECT desktop{0, 0, static_cast<LONG>(desc.dwWidth), static_cast<LONG>(desc.dwHeight)};
                ClipRectBody(&r, &desktop);
            }
        }
        if (s.DrawTarget.Surface != nullptr && !EmptyRect(r)) {
            // A busy blitter would drop the clear: ask once more, waiting.
            if (s.DrawTarget.Surface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fill) == DDERR_WASSTILLDRAWING)
                s.DrawTarget.Surface->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
        }
        if (s.ZSurface != nullptr) {
            DDBLTFX depth{};
            depth.dwSize = sizeof depth;
            depth.dwFillDepth = 0xFFFF;
            const RECT all{0, 0, w, h};
            s.ZSurface->Blt(&all, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &depth);
        }
        return 0;
    }
    GraphHandleData* graph = GetGraphRecord(screen);
    if (graph == nullptr) return -1;
    // A texture graph's pieces are cleared by the device layer (a stage
    // holds nothing between draws).
    if (graph->Flags.Texture != 0) return 0;
    Surface2D* part = graph->PartCount > 0 ? GetSurface2DChecked(graph->PartHandles[0]) : nullptr;
    SurfaceData* entry = part != nullptr ? GetSurfaceRecord(part->SurfaceDataHandle) : nullptr;
    if (entry == nullptr) return -1;
    // Only the graph's own rectangle: a cell shares its entry with its
    // siblings, which keep their pixels.
    const RECT own{part->ImageX, part->ImageY, part->ImageX + part->Width, part->ImageY + part->Height};
    if (entry->Software == 1) {
        if (HasMemImgPixels(&entry->ZImage)) FillMemImgRect(&entry->ZImage, &own, 0xFFFF);
        // Painted in draw-screen coordinates, through the target's view.
        MEMIMG view{};
        PaintMemImgRect(PartImage(&view, &entry->Image, *part), nullptr, 0);
    } else if (entry->Surface != nullptr) {
        if (entry->ZSurface != nullptr) {
            DDBLTFX depth{};
            depth.dwSize = sizeof depth;
            depth.dwFillDepth = 0xFFFF;
            entry->ZSurface->Blt(&own, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &depth);
        }
        entry->Surface->Blt(&own, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fill);
    }
    return 0;
}

int LockDrawTargets(Surface2D* src, int mode, const RECT* sr, const RECT* dr, int solid, int* colour)
{
    ScreenState& s = S();
    DrawLockState& L = s.DrawLock;
    if (IsSoftwareScreen()) return 0;
    const PaintState& rs = CurrentPaintState;
    // With the mask the paint goes into the mask's store (which stands for
    // a picture the painters cannot paint in place too, see paint_copy.cpp);
    // without it, such a picture is painted through the painters' copy.
    const int masked = GetMaskInEffect() && MaskReachesDrawScreen();
    Picture picture;
    const bool throughCopy = !masked && DrawScreenPicture(&picture);
    DirectDrawSurface* T = masked ? GetMaskSurface() : s.DrawTarget.Surface;
    const int V = masked ? (T != nullptr && gRenderState.MaskSurfaceInVideoMemory == 1) : gRenderState.DrawTargetInVideoMemory;
    SurfaceData* E = nullptr;
    if (src != nullptr) {
        E = GetSurfaceRecord(src->SurfaceDataHandle);
        if (E == nullptr) return -1;
    }
    const RECT whole = src != nullptr ? RECT{0, 0, src->Width, src->Height} : RECT{};
    if (src != nullptr && sr == nullptr) sr = &whole;
    const bool tint = (rs.DrawBright & 0xFFFFFF) != 0xFFFFFF;
    const bool B = (rs.DrawBlendMode == 1 && rs.DrawBlendParam != 255) || (rs.DrawBlendMode != 0 && rs.DrawBlendMode != 1) ||
                   (E != nullptr && E->Flags.AlphaChFlag != 0) || rs.BlendGraphHandle != -1;
    const RECT& off = gRenderState.FrontDrawOffsetRect;
    // The mask's store stands for the draw screen from its own origin; the
    // target's place in its surface is taken by the mask's steps.
    const int placeX = masked ? 0 : s.DrawTarget.X, placeY = masked ? 0 : s.DrawTarget.Y;

    // A source on the draw screen while the sources are frozen is read from
    // the copy (see SourceCopy), not where it lies: not by the blitter either,
    // at the depths the painters paint.
    const bool frozen =
        gFreezeDepth > 0 && E != nullptr &&
        (E->Software == 0 ? E->Surface != nullptr && E->Surface == s.DrawTarget.Surface
                          : s.DrawTarget.Image != nullptr && HasMemImgPixels(s.DrawTarget.Image) &&
                                HasMemImgPixels(&E->Image) && MemImgPixelsMayOverlap(&E->Image, s.DrawTarget.Image));

    L.OneBltFast = 0;
    if (mode == 1 && E != nullptr && !B && !tint && E->Software == 0 && T != nullptr && !(frozen && PainterDepth()) &&
        ((V == 1 && E->Flags.SystemMemory == 0) || (V == 0 && E->Flags.SystemMemory == 1) || !PainterDepth())) {
        L.OneBltFast = 1;
        L.SourceLockSurface = E->Surface;
        L.SourceLockRect = MovedRect(*sr, src->ImageX, src->ImageY);
        L.TargetLockSurface = T;
        L.TargetLockRect = MovedRect(*dr, placeX + off.left, placeY + off.top);
        return 0;
    }
    // A copy by the blitter works at every depth; painting does not.
    if (!PaintableDepth()) return -1;

    // (Palette indices have no layout to convert.)
    const int C = (s.ScreenColorClass == 1 || s.ScreenColorClass == 3) && PainterDepth();
    L.Convert = C;
    // Field by field: the caller has just written the rectangle so, and one
    // wide read of narrow writes waits for them to reach memory.
    RECT K{dr->left, dr->top, dr->right, dr->bottom};
    ClipRectBody(&K, &rs.DrawArea);
    // The mask's store is only as large as the screen.
    if (masked) {
        const RECT maskArea{0, 0, gMaskScreen.Width, gMaskScreen.Height};
        ClipRectBody(&K, &maskArea);
    }
    if (K.left == K.right || K.top == K.bottom) return -1;
    L.ClipRect = RECT{K.left, K.top, K.right, K.bottom};
    L.TargetLocked = L.SourceLocked = L.TargetViaWorkSurface = L.TargetInPlace = L.SourceViaWorkSurface = 0;
    const bool sourceOnSurface = E != nullptr && E->Software == 0 && E->Surface != nullptr;
    const bool sourceOnTarget = sourceOnSurface && E->Surface == T;
    const bool sourceCopiedOut = sourceOnTarget || (frozen && sourceOnSurface) ||
                                 (sourceOnSurface && (E->Flags.SystemMemory == 0 || C) &&
                                  !Holds(s.WorkSurface2, sr->right - sr->left, sr->bottom - sr->top));
    if (frozen && sourceOnSurface) {
        // The record's whole rectangle, once.
        const RECT whole{src->ImageX, src->ImageY, src->ImageX + src->Width, src->ImageY + src->Height};
        if (!FrozenSourceCopy(E->Surface, whole, [&] { return CopySourceOut(E->Surface, whole, C); })) return -1;
    } else if (frozen) {
        CopyRecordOut(E->Image, *src);
    } else if (sourceCopiedOut && !CopySourceOut(E->Surface, MovedRect(*sr, src->ImageX, src->ImageY), C)) {
        return -1;
    }

    if (throughCopy) {
        // (A copy of K, so that K itself stays out of memory.)
        const RECT clip = K;
        PaintCopy& copy = PainterCopy();
        if (copy.Open(picture, clip, StandardFormat(), nullptr, false) <= 0) return -1;
        const RECT& inside = copy.Rect();
        SetupViewAt(&L.TargetView, gRenderState.DrawScreenWidth, gRenderState.DrawScreenHeight, copy.Pitch(), 0,
                    copy.Memory(), inside.left, inside.top);
        L.TargetViewPtr = &L.TargetView;
        // The copy is in the standard layout, as a converting work surface
        // is: given colours are converted the same way.
        L.TargetViaWorkSurface = C;
        if (C && colour != nullptr)
            *colour = static_cast<int>(ConvertFormatColor(StandardFormat(), &s.ScreenColorFormat, static_cast<unsigned>(*colour)));
    } else if (!masked && s.DrawTarget.Image != nullptr && HasMemImgPixels(s.DrawTarget.Image)) {
        L.TargetViewPtr = s.DrawTarget.Image;
    } else {
        if (T == nullptr) return -1;
        L.TargetViewPtr = &L.TargetView;
        // A tinted solid paint decomposes its colours too, so it needs the
        // standard layout as much as a blending one.
        const bool W = (V == 1 && B) || (C && (B || tint || solid == 0));
        // R is taken by value only, and read from the records it is stored
        // in whole (a wide read of narrow writes waits for them).
        const RECT R = MovedRect(K, off.left + placeX, off.top + placeY);
        L.TargetSurface = T;
        L.TargetRect = R;
        DDSURFACEDESC2 lock;
        const int w = R.right - R.left, h = R.bottom - R.top;
        // An area larger than the work surface (on a picture wider or taller
        // than the screen) is locked where it lies and converted there.
        const bool inPlace = W && !Holds(s.WorkSurface1, w, h);
        if (W) {
            if (inPlace) {
                L.TargetLockSurface = T;
                L.TargetLockRect = R;
            } else {
                if (s.WorkSurface1 == nullptr || WorkCopy(s.WorkSurface1, T, 0, 0, &L.TargetRect) < 0) return -1;
                L.TargetLockSurface = s.WorkSurface1;
                L.TargetLockRect = {0, 0, w, h};
            }
            if (!LockRect(L.TargetLockSurface, L.TargetLockRect, DDLOCK_WAIT, &lock)) return -1;
            L.TargetLocked = 1;
            L.TargetViaWorkSurface = 1;
            L.TargetInPlace = inPlace;
            if (C) {
                ConvertInPlace(lock.lpSurface, lock.lPitch, w, h, true);
                if (colour != nullptr)
                    *colour = static_cast<int>(ConvertFormatColor(StandardFormat(), &s.ScreenColorFormat,
                                                                  static_cast<unsigned>(*colour)));
            }
        } else {
            L.TargetLockSurface = T;
            L.TargetLockRect = R;
            if (!LockRect(T, L.TargetLockRect, DDLOCK_WAIT, &lock)) return -1;
            L.TargetLocked = 1;
        }
        SetupViewAt(&L.TargetView, gRenderState.DrawScreenWidth, gRenderState.DrawScreenHeight, lock.lPitch, 0,
                    static_cast<BYTE*>(lock.lpSurface), K.left, K.top);
    }

    if (src == nullptr) {
        L.SourceViewPtr = nullptr;
        return 0;
    }
    if (E->Software == 1) {
        if (frozen) {
            L.SourceViewPtr = ViewOfRecordCopy(&L.SourceView, E->Image, *src);
            return 0;
        }
        // The record's rectangle of the entry's image (all of it when they agree).
        if (src->ImageX == 0 && src->ImageY == 0 && src->Width == E->Image.Width && src->Height == E->Image.Height) {
            L.SourceViewPtr = &E->Image;
        } else {
            DeriveMemImg(&L.SourceView, &E->Image, src->ImageX, src->ImageY, src->Width, src->Height);
            L.SourceViewPtr = &L.SourceView;
        }
        return 0;
    }
    L.SourceViewPtr = &L.SourceView;
    if (sourceCopiedOut) {
        SetupViewAt(&L.SourceView, src->Width, src->Height, gSourceCopyPitch, SourceKey(*E),
                    SourceCopyAt(src->ImageX + sr->left, src->ImageY + sr->top), sr->left, sr->top);
        L.SourceView.TransIgnoredBits = StandardFormat()->NM;
        return 0;
    }
    const RECT Lr = MovedRect(*sr, src->ImageX, src->ImageY);
    const int w = Lr.right - Lr.left, h = Lr.bottom - Lr.top;
    DDSURFACEDESC2 lock;
    if (E->Surface == nullptr) {
        ReleaseLocks();
        return -1;
    }
    if (E->Flags.SystemMemory == 0 || C) {
        if (s.WorkSurface2 == nullptr || w <= 0 || h <= 0 || WorkCopy(s.WorkSurface2, E->Surface, 0, 0, &Lr) < 0) {
            ReleaseLocks();
            return -1;
        }
        L.SourceViaWorkSurface = 1;
        L.SourceLockSurface = s.WorkSurface2;
        L.SourceLockRect = {0, 0, w, h};
        if (!LockRect(s.WorkSurface2, L.SourceLockRect, DDLOCK_WAIT, &lock)) {
            ReleaseLocks();
            return -1;
        }
        if (C) ConvertInPlace(lock.lpSurface, lock.lPitch, w, h, true);
    } else {
        L.SourceLockSurface = E->Surface;
        L.SourceLockRect = Lr;
        if (!LockRect(E->Surface, Lr, DDLOCK_WAIT, &lock)) {
            ReleaseLocks();
            return -1;
        }
    }
    L.SourceLocked = 1;
    const unsigned key = SourceKey(*E);
    SetupViewAt(&L.SourceView, src->Width, src->Height, lock.lPitch, key, static_cast<BYTE*>(lock.lpSurface), sr->left,
                sr->top);
    // The fourth byte of a 4-byte pixel is in no channel and holds whatever
    // wrote it (a conversion into the standard layout sets it): the painters
    // compare the channels only.
    L.SourceView.TransIgnoredBits = StandardFormat()->NM;
    return 0;
}

const MEMIMG* SoftwarePaintSource(const Surface2D* record, const MEMIMG* image, const MEMIMG* target, MEMIMG* view)
{
    if (record == nullptr || image == nullptr || target == nullptr || !HasMemImgPixels(image) ||
        !HasMemImgPixels(target) || !MemImgPixelsMayOverlap(image, target)) {
        return image;
    }
    const SurfaceData* E = GetSurfaceRecord(record->SurfaceDataHandle);
    if (E == nullptr || E->Software != 1 || !HasMemImgPixels(&E->Image)) return image;
    CopyRecordOut(E->Image, *record);
    return ViewOfRecordCopy(view, E->Image, *record);
}

FrozenDrawSource::FrozenDrawSource(bool freeze) : frozen_(freeze)
{
    if (!frozen_) return;
    if (gFreezeDepth++ == 0) gFrozenFrom = nullptr;
}

FrozenDrawSource::~FrozenDrawSource()
{
    if (frozen_ && --gFreezeDepth == 0) gFrozenFrom = nullptr;
}

int LockDrawTargetsForText(const RECT* dr)
{
    gGlyphPaint = true;
    const int result = LockDrawTargets(nullptr, 0, nullptr, dr, 1, nullptr);
    gGlyphPaint = false;
    return result;
}

int FillBoxInPlace(const RECT& box, int colour)
{
    ScreenState& s = S();
    const PaintState& rs = CurrentPaintState;
    DirectDrawSurface* T = s.DrawTarget.Surface;
    // What LockDrawTargets locks where it lies, with a view over the lock:
    // the draw target's surface (no mask, no paint copy, no memory image),
    // for a paint that neither blends nor tints, which needs no work surface
    // and no conversion whatever the surface's memory and layout.
    const bool copy = rs.DrawBlendMode == 0 || (rs.DrawBlendMode == 1 && rs.DrawBlendParam == 255);
    if (IsSoftwareScreen() || !copy || rs.BlendGraphHandle != -1 || (rs.DrawBright & 0xFFFFFF) != 0xFFFFFF ||
        T == nullptr || !PainterDepth() || GetMaskInEffect() || GetDrawTargetRenderSurface() != nullptr ||
        (s.DrawTarget.Image != nullptr && HasMemImgPixels(s.DrawTarget.Image))) {
        return 1;
    }
    const RECT& off = gRenderState.FrontDrawOffsetRect;
    const RECT R = MovedRect(box, off.left + s.DrawTarget.X, off.top + s.DrawTarget.Y);
    DDSURFACEDESC2 lock;
    if (!LockRect(T, R, DDLOCK_WAIT, &lock)) return -1;
    // The rectangle painter's copy over that view, whose pixel (box.left,
    // box.top) is the first of the lock; the painter cuts the box to the
    // view, the draw screen.
    RECT r = box;
    const RECT screen{0, 0, gRenderState.DrawScreenWidth, gRenderState.DrawScreenHeight};
    ClipRectBody(&r, &screen);
    if (r.right > r.left && r.bottom > r.top) {
        const int bytes = MemImgPixelBytes[StandardType()];
        BYTE* first = static_cast<BYTE*>(lock.lpSurface) + static_cast<std::ptrdiff_t>(r.top - box.top) * lock.lPitch +
                      static_cast<std::ptrdiff_t>(r.left - box.left) * bytes;
        FillSolidRows(first, lock.lPitch, r.right - r.left, r.bottom - r.top, bytes, static_cast<std::uint32_t>(colour));
    }
    T->Unlock(&R);
    return 0;
}

int UnlockDrawTargets()
{
    ScreenState& s = S();
    DrawLockState& L = s.DrawLock;
    if (IsSoftwareScreen()) return 0;
    // A draw screen painted through the painters' copy is painted twice;
    // the copy stood for the work surface.
    if (PaintCopy& copy = PainterCopy(); copy.IsOpen()) {
        const int next = copy.Next();
        if (next == 1) return 1;
        if (next < 0 || copy.Finish() < 0) NotePaintCopyFailed();
        L.TargetViaWorkSurface = 0;
    }
    const bool viaWork = L.TargetViaWorkSurface == 1, inPlace = L.TargetInPlace == 1;
    const RECT R = L.TargetRect;
    const int w = R.right - R.left, h = R.bottom - R.top;
    ReleaseLocks();
    if (viaWork && !inPlace) {
        const RECT work{0, 0, w, h};
        WorkCopy(L.TargetSurface, s.WorkSurface1, R.left, R.top, &work);
    }
    return 0;
}

int DrawSurface2DSoft(int x, int y, int handle, int transparent)
{
    ScreenState& s = S();
    if (s.DirectDrawObject == nullptr) return -1;
    Surface2D* rec = GetSurface2DChecked(handle);
    SurfaceData* E = rec != nullptr ? GetSurfaceRecord(rec->SurfaceDataHandle) : nullptr;
    if (E == nullptr) return -1;
    MEMIMG* blend = GetBlendGraphImage();
    if (IsSoftwareScreen()) {
        if (E->Software != 1) return -1;
        MEMIMG view, copy;
        const MEMIMG* source = &E->Image;
        if (rec->Width != E->Image.Width || rec->Height != E->Image.Height)
            source = DeriveMemImg(&view, &E->Image, rec->ImageX, rec->ImageY, rec->Width, rec->Height);
        MEMIMG* dst = SoftwareDestination();
        if (dst == nullptr) return -1;
        PaintMemImg(dst, SoftwarePaintSource(rec, source, dst, &copy), x, y, transparent, blend);
        return 0;
    }
    EndDirect3DWork();
    RECT D{x, y, AddClamped(x, rec->Width), AddClamped(y, rec->Height)};
    ClipRectBody(&D, &CurrentPaintState.DrawArea);
    if (EmptyRect(D)) return 0;
    const RECT Sr = MovedRect(D, -x, -y);
    if (LockDrawTargets(rec, 1, &Sr, &D, 0, nullptr) < 0) return -1;
    DrawLockState& L = s.DrawLock;
    if (L.OneBltFast == 1) {
        const DWORD flags = transparent ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY;
        const DWORD dx = static_cast<DWORD>(L.TargetLockRect.left), dy = static_cast<DWORD>(L.TargetLockRect.top);
        // A busy blitter would drop the draw: ask once more, waiting.
        if (L.TargetLockSurface->BltFast(dx, dy, L.SourceLockSurface, &L.SourceLockRect, flags) == DDERR_WASSTILLDRAWING)
            L.TargetLockSurface->BltFast(dx, dy, L.SourceLockSurface, &L.SourceLockRect, flags | DDBLTFAST_WAIT);
        return 0;
    }
    do {
        PaintMemImg(L.TargetViewPtr, L.SourceViewPtr, x, y, transparent, blend);
    } while (UnlockDrawTargets() == 1);
    return 0;
}

int DrawSurface2DSoftAt(int x, int y, GraphHandleData* graph, int transparent, int intCoords)
{
    G_D3D_FlushCurrentVertexBatch();
    if (graph == nullptr || graph->PartCount < 1) return -1;
    if (intCoords == 0) {
        float fx, fy;
        std::memcpy(&fx, &x, sizeof fx);
        std::memcpy(&fy, &y, sizeof fy);
        x = FloatToInt(fx);
        y = FloatToInt(fy);
    }
    return DrawSurface2DSoft(x, y, graph->PartHandles[0], transparent);
}

int DrawLinesSoft(const PaintLine* lines, int count)
{
    ScreenState& s = S();
    if (s.DirectDrawObject == nullptr) return -1;
    if (IsSoftwareScreen()) {
        MEMIMG* dst = SoftwareDestination();
        if (dst == nullptr) return -1;
        PaintMemImgLines(dst, lines, count);
        return 0;
    }
    G_D3D_FlushCurrentVertexBatch();
    if (s.EndSceneBeforeDirectDraw == 1) G_D3D_EndScene();
    std::int64_t left = 1000000, top = 1000000, right = -1000000, bottom = -1000000;
    for (int i = 0; i < count; ++i) {
        for (const auto& [px, py] : {std::pair{lines[i].x1, lines[i].y1}, std::pair{lines[i].x2, lines[i].y2}}) {
            if (px < left) left = px;
            if (py < top) top = py;
            if (px > right) right = px;
            if (py > bottom) bottom = py;
        }
    }
    const auto fit = [](std::int64_t v) { return static_cast<LONG>(v < INT32_MIN ? INT32_MIN : (v > INT32_MAX ? INT32_MAX : v)); };
    const RECT box{fit(left), fit(top), fit(right + 1), fit(bottom + 1)};
    if (LockDrawTargets(nullptr, 0, nullptr, &box, 0, nullptr) < 0) return -1;
    DrawLockState& L = s.DrawLock;
    std::vector<PaintLine> converted;
    if (L.TargetViaWorkSurface == 1 && L.Convert == 1) {
        // The view holds the standard layout: so must the line colours.
        converted.assign(lines, lines + count);
        for (PaintLine& line : converted)
            line.colour = static_cast<int>(ConvertFormatColor(StandardFormat(), &s.ScreenColorFormat,
                                                              static_cast<unsigned>(line.colour)));
        lines = converted.data();
    }
    do {
        PaintMemImgLines(L.TargetViewPtr, lines, count);
    } while (UnlockDrawTargets() == 1);
    return 0;
}

int CopyMemImgToFrontRect(const RECT* rect)
{
    ScreenState& s = S();
    if (rect == nullptr || s.PrimarySurface == nullptr) return -1;
    int w = 0, h = 0;
    ScreenSize(&w, &h);
    RECT c = *rect;
    const RECT screen{0, 0, w, h};
    ClipRectBody(&c, &screen);
    if (EmptyRect(c)) return 0;
    RECT r = c;
    if (IsWindowMode() == 1) {
        RECT client{};
        GetClientScreenRect(&client);
        r = MovedRect(r, client.left, client.top);
    }
    DDSURFACEDESC2 lock;
    if (!LockRect(s.PrimarySurface, r, DDLOCK_WAIT | DDLOCK_WRITEONLY, &lock)) return -1;
    GraphImage out{};
    out.Format = s.ScreenColorFormat;
    out.Width = c.right - c.left;
    out.Height = c.bottom - c.top;
    out.Pitch = lock.lPitch;
    out.Pixels = lock.lpSurface;
    BltMemImgToGraphImage(&out, &s.FrontMemImg, c.left, c.top, out.Width, out.Height, 0, 0, 0, 0);
    s.PrimarySurface->Unlock(&r);
    return 0;
}

int CopyFrontToMemImg()
{
    ScreenState& s = S();
    if (!IsSoftwareScreen() || s.FrontMemImgStale != 1) return 0;
    if (s.PrimarySurface == nullptr) return -1;
    int w = 0, h = 0;
    ScreenSize(&w, &h);
    RECT r{0, 0, w, h};
    if (IsWindowMode() == 1) {
        RECT client{};
        GetClientScreenRect(&client);
        r = MovedRect(r, client.left, client.top);
    }
    DDSURFACEDESC2 lock;
    if (!LockRect(s.PrimarySurface, r, DDLOCK_WAIT | DDLOCK_READONLY, &lock)) return -1;
    const RECT all{0, 0, w, h};
    ConvertPixelsBlt(s.FrontMemImg.Pixels, s.FrontMemImg.Pitch, GetMemImgColorFormat(s.MemImgBits == 16 ? 0 : 1, 0, 0),
                     lock.lpSurface, lock.lPitch, &s.ScreenColorFormat, nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0, 0,
                     0, 0);
    s.PrimarySurface->Unlock(&r);
    s.FrontMemImgStale = 0;
    return 0;
}

int IgnoreDrawArea2D() { return 0; }
int IgnoreMaskScreen2D() { return 0; }
int IgnoreWorldTransform2D() { return 0; }
int IgnoreViewTransform2D() { return 0; }
int IgnoreProjectionTransform2D() { return 0; }
