// The paint copy (paint_copy.h): painting into a picture whose pixels a
// painter cannot paint where they lie, through a copy in the painter's
// layout, on both drawing paths.
//
// Three painters draw into pictures: the software painters (the standard
// layout of the screen's depth, without alpha), the device (any texture
// layout, alpha included, but one surface from its origin), and, while the
// mask is in effect, either of them drawing into the mask's store (the
// screen's layout). A copy in another layout than the picture's (a picture
// with an alpha channel, a texture in another layout than the screen's;
// painted by the painters, or through the mask's store by the device or the
// painters) cannot tell which pixels were drawn, nor how strongly, so the
// draw is made twice: over the pixels' colours, then over far colours (each
// channel at the end of its range away from the pixel's). A pixel either
// paint changed was drawn on. It takes the first paint's colour, and the
// alpha of the draw laid over its own, a + d(1 - a), the draw's a being
// found from how far apart the two paints came out (an opaque draw gives the
// same in both: opaque). A picture whose alpha stands for its transparent
// colour takes alpha from the new colour instead. Every other pixel keeps
// its exact value, alpha included. With the mask, the copy is the mask's
// store: the pattern keeps the pixels it protects, and a drawn pixel of the
// store's key is left out, as the store's own write-back leaves it out on
// every other draw screen.
//
// Both paths paint their pictures this way: the DirectDraw path its
// pictures with an alpha channel (memory images), the device path its
// textures of a layout other than the screen's. (A copy in the picture's own
// layout, the stage of a texture draw screen, goes back byte for byte: see
// texture_draw_screen.cpp.)
#include "engine/ddraw/paint_copy.h"

#include <cstdint>
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/graphics/mask_screen.h"
#include "engine/soft/convert_blt.h"
#include "engine/soft/paint_pixel.h"
#include "engine/soft/render_state.h"

namespace {

DWORD ColourBits(const ColorFormat& f) { return f.RM | f.GM | f.BM; }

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
        return (colour & ColourBits(f)) == KeyInLayout(f, p.Key) ? 0 : f.AM;
    }
    if (den == 0) return f.AM;
    const long lower = static_cast<long>(top - (old & f.AM) / low);
    return (top - static_cast<DWORD>((num * lower + den / 2) / den)) * low;
}

}  // namespace

int PaintCopy::Open(const Picture& picture, const RECT& r, const ColorFormat* layout, DirectDrawSurface* store,
                    bool masked)
{
    pass_ = 0;
    RECT in = r;
    const RECT all{0, 0, picture.Width, picture.Height};
    ClipRectBody(&in, &all);
    if (EmptyRect(in)) return 0;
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
                ConvertPixelBlock(memory_.data(), pitch_, layout_, at, pitch, f, w, h);
            });
        if (!read) return false;
        for (std::size_t i = 0; i < before_.size(); ++i)
            before_[i] = LoadPixelOfBytes(memory_.data() + i * static_cast<std::size_t>(bytes), bytes) & ColourBits(layout_);
    } else {
        for (std::size_t i = 0; i < before_.size(); ++i)
            StorePixelOfBytes(memory_.data() + i * static_cast<std::size_t>(bytes), bytes,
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
                LoadPixelOfBytes(rows + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(x) * bytes,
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
                StorePixelOfBytes(row.data() + static_cast<std::size_t>(x) * bytes, bytes, first_[first + x] | layout_.NM);
            ConvertPixelBlock(converted.data(), w * pictureBytes, f, row.data(), w * bytes, layout_, w, 1);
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
                    LoadPixelOfBytes(converted.data() + static_cast<std::size_t>(x) * pictureBytes, pictureBytes);
                const DWORD alpha = DrawnAlpha(picture_, f, LoadPixelOfBytes(pixel, pictureBytes), colour, num, den);
                StorePixelOfBytes(pixel, pictureBytes, (colour & ~f.AM) | alpha);
            }
        }
    });
}
