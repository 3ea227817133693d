// The paint copy: painting into a picture whose pixels a painter cannot
// paint where they lie, through a copy in the painter's layout (see
// paint_copy.cpp for the whole of it).
#pragma once

#include <vector>

#include "engine/ddraw/surface_lock.h"
#include "engine/soft/color_format.h"
#include "engine/soft/memimg.h"
#include "platform/ddraw/ddraw.h"

// What the alpha of a drawn pixel becomes.
enum class PictureAlpha {
    None,  // the picture has no alpha
    Over,  // its own alpha channel: the draw's alpha is laid over the pixel's
    Key,   // alpha that stands for the transparent colour: 0 on that colour, full elsewhere
};

// The pixels of a draw screen from its origin, addressed in draw-screen
// coordinates: a memory image, or a surface locked for each access.
struct Picture {
    MEMIMG* Image = nullptr;
    DirectDrawSurface* Surface = nullptr;
    int Width = 0, Height = 0;
    PictureAlpha Alpha = PictureAlpha::None;
    DWORD Key = 0;  // the transparent colour 0x00RRGGBB, for PictureAlpha::Key
};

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

// One paint of a rectangle of a picture through a copy in the painter's
// layout, in two passes. The copy is memory of the caller's layout (the
// software painters), or a surface addressed in draw-screen coordinates (the
// mask's store), whose own layout is taken.
class PaintCopy {
public:
    // Starts a paint of r (cut to the picture): the copy takes the
    // rectangle's colours. 1 when open, 0 when nothing of r is in the
    // picture, -1 when a lock fails (nothing is open then). With masked, the
    // mask's pattern keeps the pixels it protects, and a drawn pixel of the
    // mask's key is left out, as the store's write-back leaves it out.
    int Open(const Picture& picture, const RECT& r, const ColorFormat* layout, DirectDrawSurface* store, bool masked);
    bool IsOpen() const { return pass_ != 0; }
    const RECT& Rect() const { return rect_; }
    // The memory copy: pixel (Rect().left, Rect().top) and the row pitch.
    BYTE* Memory() { return memory_.data(); }
    int Pitch() const { return pitch_; }
    // After a paint: 1 when the painter is to paint the same once more (the
    // copy now holds far colours), 0 when both paints are in, -1 when a
    // lock failed on the way (the paint is lost, the copy closed).
    int Next();
    // After both paints: the drawn pixels go into the picture. 0, or -1 when
    // a lock fails (the paint is lost); the copy is closed. 0 at once when
    // the paints are not both in (nothing goes back then).
    int Finish();
    void Close() { pass_ = 0; }

private:
    bool Fill(bool far);
    bool Read(std::vector<DWORD>* out);
    bool WriteBack();

    Picture picture_{};
    RECT rect_{};
    ColorFormat layout_{};
    DirectDrawSurface* store_ = nullptr;
    bool masked_ = false;
    int pass_ = 0;
    int pitch_ = 0;
    std::vector<BYTE> memory_;
    std::vector<DWORD> before_, first_, second_;
};
