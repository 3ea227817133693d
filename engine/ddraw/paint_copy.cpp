// Painting into a picture whose pixels a painter cannot paint where they
// lie, on both drawing paths (paint_copy.h).
//
// Three painters draw into pictures: the software painters (the standard
// layout of the screen's depth, without alpha), the device (any texture
// layout, alpha included, but one surface from its origin), and, while the
// mask is in effect, either of them drawing into the mask's store (the
// screen's layout). A picture a painter cannot paint where it lies is
// painted through a copy of the rectangle the draw can touch, in the
// painter's layout, which then goes back into the picture:
//
// - A copy in the picture's own layout (the stage through which the device
//   renders into a texture graph of several pieces, or into a cell inside a
//   shared texture) holds what the draw made of the pixels as the picture is
//   to hold them: it goes back whole, byte for byte (CopyStageRect). The
//   stage holds nothing between draws: each draw entry takes its rectangle
//   in and gives it back.
// - A copy in another layout (a picture with an alpha channel, a texture in
//   another layout than the screen's; painted by the painters, or through
//   the mask's store by the device or the painters) cannot tell which
//   pixels were drawn, nor how strongly, so the draw is made twice
//   (PaintCopy): over the pixels' colours, then over far colours (each
//   channel at the end of its range away from the pixel's). A pixel either
//   paint changed was drawn on. It takes the first paint's colour, and the
//   alpha of the draw laid over its own, a + d(1 - a), the draw's a being
//   found from how far apart the two paints came out (an opaque draw gives
//   the same in both: opaque). A picture whose alpha stands for its
//   transparent colour takes alpha from the new colour instead. Every other
//   pixel keeps its exact value, alpha included. With the mask, the copy is
//   the mask's store: the pattern keeps the pixels it protects, and a drawn
//   pixel of the store's key is left out, as the store's own write-back
//   leaves it out on every other draw screen.
//
// The device renders into a one-piece texture at its origin where it lies,
// in the texture's layout, alpha included, as it blends; only a picture keyed
// by its alpha then has the pixels the draw changed take their alpha from
// their colour (KeyedDraw), as `transparent` 1 reads them.
//
// Each draw entry into a texture graph is bracketed (BeginStagedDraw /
// EndStagedDraw, below): its rectangle comes into the stage, what the device
// queued is drawn at its end (so that a draw of the picture onto itself reads
// it as it was before that draw), the keyed pixels are mended and the stage
// goes back. A lock that fails on the way in gives -1 and nothing is drawn;
// on the way back, -1.
//
// Both paths paint their pictures this way: the DirectDraw path its
// pictures with an alpha channel (memory images), the device path its
// textures of a layout other than the screen's.
#include "engine/ddraw/paint_copy.h"

#include <cstdint>
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/base/log.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/render_state.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/convert_blt.h"
#include "engine/soft/paint_pixel.h"
#include "engine/soft/render_state.h"

namespace {

RECT Moved(const RECT& r, int dx, int dy) { return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }
bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

DWORD ReadPixel(const BYTE* p, int bytes) { return bytes == 2 ? LoadPixel16(p) : LoadPixel32(p); }

void WritePixel(BYTE* p, int bytes, DWORD v)
{
    if (bytes == 2) {
        StorePixel16(p, v);
    } else {
        StorePixel32(p, v);
    }
}

DWORD ColourBits(const ColorFormat& f) { return f.RM | f.GM | f.BM; }

// Converts a w x h block between two layouts.
void Convert(BYTE* dst, int dstPitch, const ColorFormat& dstFormat, const BYTE* src, int srcPitch,
             const ColorFormat& srcFormat, int w, int h)
{
    const RECT all{0, 0, w, h};
    ConvertPixelsBlt(dst, dstPitch, &dstFormat, src, srcPitch, &srcFormat, nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0,
                     0, 0, 0);
}

// Gives fn the picture's pixel (r.left, r.top), its pitch and layout, the
// rectangle locked as asked where the picture is a surface. False when the
// lock fails.
template <class Fn>
bool WithPicture(const Picture& p, const RECT& r, DWORD flags, Fn fn)
{
    if (p.Image != nullptr) {
        const ColorFormat& f = *p.Image->Format;
        fn(p.Image->Pixels + static_cast<std::ptrdiff_t>(r.top) * p.Image->Pitch +
               static_cast<std::ptrdiff_t>(r.left) * f.PixelByte,
           p.Image->Pitch, f);
        return true;
    }
    DDSURFACEDESC2 lock;
    if (p.Surface == nullptr || !SurfaceUsable(p.Surface) || !LockSurfaceRect(p.Surface, r, DDLOCK_WAIT | flags, &lock))
        return false;
    fn(static_cast<BYTE*>(lock.lpSurface), static_cast<int>(lock.lPitch), FormatOfPixelFormat(lock.ddpfPixelFormat));
    p.Surface->Unlock(&r);
    return true;
}

// The colour at the far end of each channel's range from v's (channels only).
DWORD FarColour(const ColorFormat& f, DWORD v)
{
    DWORD out = 0;
    for (const DWORD mask : {f.RM, f.GM, f.BM}) {
        if (mask == 0) continue;
        const DWORD low = mask & (~mask + 1);
        const DWORD level = (v & mask) / low, top = mask / low;
        out |= (level > top / 2 ? 0 : top) * low;
    }
    return out;
}

// How much of the pixel the draw left showing (0: none, den: all): the two
// paints differ by that much of the distance between what they were made
// over, taken over every channel. Held to 0..den.
void Showing(const ColorFormat& f, DWORD before, DWORD far, DWORD first, DWORD second, long* num, long* den)
{
    *num = *den = 0;
    for (const DWORD mask : {f.RM, f.GM, f.BM}) {
        if (mask == 0) continue;
        const DWORD low = mask & (~mask + 1);
        const long b = static_cast<long>((before & mask) / low), r = static_cast<long>((far & mask) / low);
        const long a = static_cast<long>((first & mask) / low), s = static_cast<long>((second & mask) / low);
        *num += b > r ? a - s : s - a;
        *den += b > r ? b - r : r - b;
    }
    if (*num < 0) *num = 0;
    if (*num > *den) *num = *den;
}

// The alpha bits of a drawn pixel: the draw's alpha over the old pixel's
// (showing num / den of it), or from the colour for a keyed picture.
DWORD DrawnAlpha(const Picture& p, const ColorFormat& f, DWORD old, DWORD colour, long num, long den)
{
    if (f.AM == 0 || p.Alpha == PictureAlpha::None) return colour & f.AM;
    const DWORD low = f.AM & (~f.AM + 1), top = f.AM / low;
    if (p.Alpha == PictureAlpha::Key) {
        const DWORD key =
            MakeFormatColor(&f, (p.Key >> 16) & 0xFF, (p.Key >> 8) & 0xFF, p.Key & 0xFF, 255) & ColourBits(f);
        return (colour & ColourBits(f)) == key ? 0 : f.AM;
    }
    if (den == 0) return f.AM;
    const long lower = static_cast<long>(top - (old & f.AM) / low);
    return (top - static_cast<DWORD>((num * lower + den / 2) / den)) * low;
}

}  // namespace

bool LockSurfaceRect(DirectDrawSurface* surface, const RECT& r, DWORD flags, DDSURFACEDESC2* lock)
{
    // Cleared in two halves, which compile to a few wide stores; the whole
    // record at once becomes a string store that costs more than the lock.
    constexpr std::size_t half = sizeof *lock / 2;
    std::memset(lock, 0, half);
    std::memset(reinterpret_cast<BYTE*>(lock) + half, 0, sizeof *lock - half);
    lock->dwSize = sizeof *lock;
    return SUCCEEDED(surface->Lock(&r, lock, flags, nullptr));
}

bool SurfaceUsable(DirectDrawSurface* surface) { return surface->IsLost() == DD_OK || SUCCEEDED(surface->Restore()); }

ColorFormat FormatOfPixelFormat(const DDPIXELFORMAT& f)
{
    ColorFormat cf{};
    const DWORD alpha = (f.dwFlags & DDPF_ALPHAPIXELS) != 0 ? f.dwRGBAlphaBitMask : 0;
    MakeColorFormatBody(&cf, static_cast<int>(f.dwRGBBitCount), f.dwRBitMask, f.dwGBitMask, f.dwBBitMask, alpha);
    return cf;
}

bool SamePixelLayout(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b)
{
    const auto alpha = [](const DDPIXELFORMAT& f) {
        return (f.dwFlags & DDPF_ALPHAPIXELS) != 0 ? f.dwRGBAlphaBitMask : 0;
    };
    return a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
           a.dwBBitMask == b.dwBBitMask && alpha(a) == alpha(b);
}

// ---- the two-pass copy ----

int PaintCopy::Open(const Picture& picture, const RECT& r, const ColorFormat* layout, DirectDrawSurface* store,
                    bool masked)
{
    pass_ = 0;
    RECT in = r;
    const RECT all{0, 0, picture.Width, picture.Height};
    ClipRectBody(&in, &all);
    if (Empty(in)) return 0;
    picture_ = picture;
    rect_ = in;
    store_ = store;
    masked_ = masked;
    if (store != nullptr) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(store->GetSurfaceDesc(&desc))) return -1;
        layout_ = FormatOfPixelFormat(desc.ddpfPixelFormat);
    } else {
        layout_ = *layout;
    }
    const int w = in.right - in.left, h = in.bottom - in.top;
    const std::size_t n = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    before_.resize(n);
    first_.resize(n);
    second_.resize(n);
    pitch_ = w * layout_.PixelByte;
    memory_.resize(n * static_cast<std::size_t>(layout_.PixelByte));
    if (!Fill(false)) return -1;
    pass_ = 1;
    return 1;
}

// Puts the picture's colours (or, with far, their far colours) into the
// copy; the picture's colours, as the copy holds them, go into before_.
bool PaintCopy::Fill(bool far)
{
    const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    const int bytes = layout_.PixelByte;
    if (!far) {
        const bool read =
            WithPicture(picture_, rect_, DDLOCK_READONLY, [&](const BYTE* at, int pitch, const ColorFormat& f) {
                Convert(memory_.data(), pitch_, layout_, at, pitch, f, w, h);
            });
        if (!read) return false;
        for (std::size_t i = 0; i < before_.size(); ++i)
            before_[i] = ReadPixel(memory_.data() + i * static_cast<std::size_t>(bytes), bytes) & ColourBits(layout_);
    } else {
        for (std::size_t i = 0; i < before_.size(); ++i)
            WritePixel(memory_.data() + i * static_cast<std::size_t>(bytes), bytes,
                       FarColour(layout_, before_[i]) | layout_.NM);
    }
    if (store_ == nullptr) return true;
    DDSURFACEDESC2 lock;
    if (!SurfaceUsable(store_) || !LockSurfaceRect(store_, rect_, DDLOCK_WAIT | DDLOCK_WRITEONLY, &lock)) return false;
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<BYTE*>(lock.lpSurface) + static_cast<std::ptrdiff_t>(y) * lock.lPitch,
                    memory_.data() + static_cast<std::size_t>(y) * pitch_, static_cast<std::size_t>(pitch_));
    store_->Unlock(&rect_);
    return true;
}

// What the painter made of the copy, channels only.
bool PaintCopy::Read(std::vector<DWORD>* out)
{
    const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    const int bytes = layout_.PixelByte;
    const BYTE* rows = memory_.data();
    int pitch = pitch_;
    DDSURFACEDESC2 lock;
    if (store_ != nullptr) {
        // What the device has queued for the store is drawn first.
        G_D3D_FlushCurrentVertexBatch();
        G_D3D_EndScene();
        if (!SurfaceUsable(store_) || !LockSurfaceRect(store_, rect_, DDLOCK_WAIT | DDLOCK_READONLY, &lock))
            return false;
        rows = static_cast<const BYTE*>(lock.lpSurface);
        pitch = static_cast<int>(lock.lPitch);
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            (*out)[static_cast<std::size_t>(y) * w + x] =
                ReadPixel(rows + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bytes,
                          bytes) &
                ColourBits(layout_);
    if (store_ != nullptr) store_->Unlock(&rect_);
    return true;
}

int PaintCopy::Next()
{
    if (pass_ == 0 || pass_ == 3) return 0;
    const bool read = Read(pass_ == 1 ? &first_ : &second_) && (pass_ == 2 || Fill(true));
    if (!read) {
        pass_ = 0;
        return -1;
    }
    return ++pass_ == 2 ? 1 : 0;
}

int PaintCopy::Finish()
{
    const bool painted = pass_ == 3;
    pass_ = 0;
    return !painted || WriteBack() ? 0 : -1;
}

// The drawn pixels into the picture, in its layout.
bool PaintCopy::WriteBack()
{
    const int w = rect_.right - rect_.left, h = rect_.bottom - rect_.top;
    const DWORD channels = ColourBits(layout_);
    const DWORD maskKey = gMaskScreen.ColorKey & channels;
    const int bytes = layout_.PixelByte;
    std::vector<BYTE> row(static_cast<std::size_t>(w) * bytes);
    std::vector<BYTE> converted(static_cast<std::size_t>(w) * 4);
    return WithPicture(picture_, rect_, 0, [&](BYTE* at, int pitch, const ColorFormat& f) {
        const int pictureBytes = f.PixelByte;
        for (int y = 0; y < h; ++y) {
            const std::size_t first = static_cast<std::size_t>(y) * w;
            for (int x = 0; x < w; ++x)
                WritePixel(row.data() + static_cast<std::size_t>(x) * bytes, bytes, first_[first + x] | layout_.NM);
            Convert(converted.data(), w * pictureBytes, f, row.data(), w * bytes, layout_, w, 1);
            BYTE* out = at + static_cast<std::ptrdiff_t>(y) * pitch;
            for (int x = 0; x < w; ++x) {
                const std::size_t i = first + x;
                const DWORD far = FarColour(layout_, before_[i]);
                if (first_[i] == before_[i] && second_[i] == far) continue;
                if (masked_ && (MaskProtects(rect_.left + x, rect_.top + y) || first_[i] == maskKey)) continue;
                long num = 0, den = 0;
                Showing(layout_, before_[i], far, first_[i], second_[i], &num, &den);
                BYTE* pixel = out + static_cast<std::ptrdiff_t>(x) * pictureBytes;
                const DWORD colour =
                    ReadPixel(converted.data() + static_cast<std::size_t>(x) * pictureBytes, pictureBytes);
                const DWORD alpha = DrawnAlpha(picture_, f, ReadPixel(pixel, pictureBytes), colour, num, den);
                WritePixel(pixel, pictureBytes, (colour & ~f.AM) | alpha);
            }
        }
    });
}

// ---- a keyed picture the device renders into ----

bool KeyedDraw::Begin(const Picture& picture, const RECT& r)
{
    open_ = false;
    if (picture.Alpha != PictureAlpha::Key || picture.Surface == nullptr) return true;
    RECT in = r;
    const RECT all{0, 0, picture.Width, picture.Height};
    ClipRectBody(&in, &all);
    if (Empty(in)) return true;
    const int w = in.right - in.left, h = in.bottom - in.top;
    return WithPicture(picture, in, DDLOCK_READONLY, [&](const BYTE* at, int pitch, const ColorFormat& f) {
        const std::size_t row = static_cast<std::size_t>(w) * f.PixelByte;
        before_.resize(row * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(before_.data() + row * static_cast<std::size_t>(y), at + static_cast<std::ptrdiff_t>(y) * pitch,
                        row);
        picture_ = picture;
        rect_ = in;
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
        for (int y = 0; y < h; ++y) {
            BYTE* line = at + static_cast<std::ptrdiff_t>(y) * pitch;
            const BYTE* before = before_.data() + row * static_cast<std::size_t>(y);
            for (int x = 0; x < w; ++x) {
                BYTE* pixel = line + static_cast<std::ptrdiff_t>(x) * bytes;
                if (std::memcmp(pixel, before + static_cast<std::ptrdiff_t>(x) * bytes,
                                static_cast<std::size_t>(bytes)) == 0)
                    continue;
                const DWORD v = ReadPixel(pixel, bytes);
                WritePixel(pixel, bytes, (v & ~f.AM) | DrawnAlpha(picture_, f, v, v, 0, 0));
            }
        }
    });
}

// ---- texture draw screens ----

namespace {

// The device is the platform's own rasteriser, which renders into a
// texture in the texture's own layout, alpha included, whether or not it
// was made to be rendered into. A graph of one piece at the origin of its
// texture is therefore rendered into where it lies, with no copy at all.
//
// A graph of several pieces, or one piece at a place inside a texture shared
// with other cells, is rendered into through the stage: a surface of the
// graph's size in the layout of its textures, in whatever memory has room.
// Each draw entry takes the rectangle it can touch from the pieces into the
// stage (BeginStagedDraw) and gives it back after the draw (EndStagedDraw),
// byte for byte. So choosing and leaving such a graph copies nothing, a
// pixel no draw touched keeps its exact value, what else changes the pieces
// (a fill, a reload, a draw of the graph onto itself) is seen by the next
// draw, and a lost or re-made stage loses nothing. The stage is kept across
// selections and serves every graph of its size and layout.
//
// What the device renders into (the texture, or the stage) is the draw
// screen's picture. In the screen's layout the painters and the mask's steps
// work on it directly; in another one (alpha, another depth) they reach it
// through a paint copy, which needs no surface of its own.
struct DrawStage {
    DirectDrawSurface* Surface = nullptr;
    int Width = 0, Height = 0;
    DDPIXELFORMAT Format{};
    int Graph = -1;  // the staged draw screen, -1 while no graph is drawn on through the stage
};
DrawStage gStage;

// What the device renders into for a texture draw screen (its texture or the
// stage), else null.
DirectDrawSurface* gRenderSurface = nullptr;

// The open draw entry on a texture draw screen, and whether a paint copy
// went back short of a lock during it.
int gDrawDepth = 0;
bool gDrawOpen = false;
RECT gDrawRect{};
KeyedDraw gKeyed;
bool gCopyFailed = false;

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
// origin of its texture.
bool DeviceRendersIntoTexture(const GraphHandleData* graph, const Surface3DData* piece, const SurfaceData* texture)
{
    return gGraphics.Direct3DUsable != 0 && graph->PartCount == 1 && texture != nullptr && texture->Surface != nullptr &&
           piece->TexX == 0 && piece->TexY == 0;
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
    gRenderSurface = surface;
    return surface;
}

void ForgetRenderSurface()
{
    gStage.Graph = -1;
    gRenderSurface = nullptr;
}

// What the device renders into for a texture draw screen, as a picture.
bool RenderPicture(Picture* out)
{
    const GraphHandleData* graph = GetGraphRecord(gRenderState.DrawScreenHandle);
    const SurfaceData* entry = graph != nullptr ? TextureEntryOf(graph) : nullptr;
    DDPIXELFORMAT format{};
    if (gRenderSurface == nullptr || entry == nullptr || !SurfaceFormat(gRenderSurface, &format)) return false;
    *out = Picture{};
    out->Surface = gRenderSurface;
    out->Width = graph->Width;
    out->Height = graph->Height;
    const bool alphaBits = (format.dwFlags & DDPF_ALPHAPIXELS) != 0 && format.dwRGBAlphaBitMask != 0;
    out->Alpha = !alphaBits                      ? PictureAlpha::None
                 : entry->Flags.AlphaChFlag != 0 ? PictureAlpha::Over
                                                 : PictureAlpha::Key;
    out->Key = entry->ColorKey;
    return true;
}


void NotePaintCopyFailed() { gCopyFailed = true; }

int BeginStagedDraw(const RECT& rect)
{
    if (gDrawDepth++ > 0) return 0;
    gDrawOpen = false;
    gCopyFailed = false;
    if (gRenderSurface == nullptr) return 0;
    const int target = gRenderState.DrawScreenHandle;
    const GraphHandleData* graph = GetGraphRecord(target);
    if (graph == nullptr) return 0;
    RECT r = rect;
    ClipRectBody(&r, &CurrentPaintState.DrawArea);
    const RECT all{0, 0, graph->Width, graph->Height};
    ClipRectBody(&r, &all);
    if (Empty(r)) return 0;
    // What the device has queued for the picture is drawn before its pixels are read.
    G_D3D_FlushCurrentVertexBatch();
    G_D3D_EndScene();
    const bool staged = gStage.Surface != nullptr && gStage.Graph == target;
    Picture picture;
    if ((staged && !CopyStageRect(graph, gStage.Surface, gStage.Format, r, true)) || !RenderPicture(&picture) ||
        !gKeyed.Begin(picture, r)) {
        --gDrawDepth;
        return -1;
    }
    gDrawRect = r;
    gDrawOpen = true;
    return 0;
}

int EndStagedDraw()
{
    if (gDrawDepth == 0 || --gDrawDepth > 0) return 0;
    const bool copied = !gCopyFailed;
    gCopyFailed = false;
    if (!gDrawOpen) return copied ? 0 : -1;
    gDrawOpen = false;
    // Every draw into a picture is drawn before the next begins: a draw of
    // the picture onto itself reads what was there before it.
    G_D3D_FlushCurrentVertexBatch();
    G_D3D_EndScene();
    bool done = gKeyed.End() && copied;
    const GraphHandleData* graph = gStage.Surface != nullptr && gStage.Graph == gRenderState.DrawScreenHandle
                                       ? GetGraphRecord(gStage.Graph)
                                       : nullptr;
    if (graph != nullptr) done = CopyStageRect(graph, gStage.Surface, gStage.Format, gDrawRect, false) && done;
    return done ? 0 : -1;
}

DirectDrawSurface* GetDrawTargetStage(int target)
{
    return gStage.Surface != nullptr && gStage.Graph == target ? gStage.Surface : nullptr;
}

DirectDrawSurface* GetDrawTargetRenderSurface() { return gRenderSurface; }

int ReleaseDrawTargetStage()
{
    // The texture a texture draw screen is rendered into goes with the
    // device's objects: it is looked up again by the next SetDrawTarget.
    if (gRenderSurface != nullptr && gScreenState.DrawTarget.Surface == gRenderSurface) gScreenState.DrawTarget.Surface = nullptr;
    gRenderSurface = nullptr;
    if (gStage.Surface != nullptr) {
        if (gScreenState.DrawTarget.Surface == gStage.Surface) gScreenState.DrawTarget.Surface = nullptr;
        gStage.Surface->Release();
    }
    gStage = DrawStage{};
    gDrawOpen = false;
    return 0;
}


// ---- the stage ----

bool CopyStageRect(const GraphHandleData* graph, DirectDrawSurface* stage, const DDPIXELFORMAT& stageLayout,
                   const RECT& rect, bool toStage)
{
    if (stage == nullptr || !SurfaceUsable(stage)) return false;
    DDSURFACEDESC2 lock;
    if (!LockSurfaceRect(stage, rect, DDLOCK_WAIT | (toStage ? DDLOCK_WRITEONLY : DDLOCK_READONLY), &lock))
        return false;
    const int bpp = static_cast<int>(stageLayout.dwRGBBitCount / 8);
    bool done = true;
    for (int i = 0; i < graph->PartCount && done; ++i) {
        const Surface3DData* p = GetSurface3DData(graph->PartHandles[i]);
        SurfaceData* texture = p != nullptr ? GetSurface3DTexture(p) : nullptr;
        if (texture == nullptr || texture->Surface == nullptr) {
            done = false;
            break;
        }
        RECT part{p->X, p->Y, p->X + p->Width, p->Y + p->Height};
        ClipRectBody(&part, &rect);
        if (Empty(part)) continue;
        DirectDrawSurface* surface = texture->Surface;
        const RECT own = Moved(part, p->TexX - p->X, p->TexY - p->Y);
        DDSURFACEDESC2 pieceLock;
        if (surface->IsLost() != DD_OK ||
            !LockSurfaceRect(surface, own, DDLOCK_WAIT | (toStage ? DDLOCK_READONLY : 0), &pieceLock)) {
            done = false;
            break;
        }
        BYTE* staged = static_cast<BYTE*>(lock.lpSurface) +
                       static_cast<std::ptrdiff_t>(part.top - rect.top) * lock.lPitch +
                       static_cast<std::ptrdiff_t>(part.left - rect.left) * bpp;
        BYTE* pieced = static_cast<BYTE*>(pieceLock.lpSurface);
        const int w = part.right - part.left, h = part.bottom - part.top;
        if (SamePixelLayout(pieceLock.ddpfPixelFormat, stageLayout)) {
            for (int y = 0; y < h; ++y) {
                BYTE* s = staged + static_cast<std::ptrdiff_t>(y) * lock.lPitch;
                BYTE* t = pieced + static_cast<std::ptrdiff_t>(y) * pieceLock.lPitch;
                std::memcpy(toStage ? s : t, toStage ? t : s, static_cast<std::size_t>(w) * bpp);
            }
        } else {
            const ColorFormat stageFormat = FormatOfPixelFormat(stageLayout);
            const ColorFormat pieceFormat = FormatOfPixelFormat(pieceLock.ddpfPixelFormat);
            if (toStage) {
                Convert(staged, lock.lPitch, stageFormat, pieced, pieceLock.lPitch, pieceFormat, w, h);
            } else {
                Convert(pieced, pieceLock.lPitch, pieceFormat, staged, lock.lPitch, stageFormat, w, h);
            }
        }
        surface->Unlock(&own);
    }
    stage->Unlock(&rect);
    return done;
}
