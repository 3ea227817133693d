// Reaching a surface's pixels (surface_lock.h).
#include "engine/ddraw/surface_lock.h"

#include <cstring>

#include "engine/soft/convert_blt.h"

// Small stateless helpers that lock or restore a DirectDraw surface and turn its pixel format into
// the ColorFormat that block conversion and key packing take. Whoever locks a rectangle here also
// unlocks it.
bool LockSurfaceRect(DirectDrawSurface* surface, const RECT& r, DWORD flags, DDSURFACEDESC2* lock)
{
    // Cleared in two halves, which compile to a few wide stores; the whole
    // record at once becomes a string store that costs more than the lock.
    constexpr std::size_t half = sizeof *lock / 2;
    std::memset(lock, 0, half);
    std::memset(reinterpret_cast<BYTE*>(lock) + half, 0, sizeof *lock - half);
    lock->dwSize = sizeof *lock;
    // On success lpSurface points at the top left pixel of r, not of the surface.
    return SUCCEEDED(surface->Lock(&r, lock, flags, nullptr));
}

// Restore runs only for a lost surface and brings back its memory, not its former pixels.
bool SurfaceUsable(DirectDrawSurface* surface) { return surface->IsLost() == DD_OK || SUCCEEDED(surface->Restore()); }

ColorFormat FormatOfPixelFormat(const DDPIXELFORMAT& f)
{
    ColorFormat cf{};
    // The alpha mask counts only under DDPF_ALPHAPIXELS; otherwise zero stands for no alpha.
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

void ConvertPixelBlock(BYTE* dst, int dstPitch, const ColorFormat& dstFormat, const BYTE* src, int srcPitch,
                       const ColorFormat& srcFormat, int w, int h)
{
    // The rectangle starts at 0,0, so both pointers must already stand at the block's first pixel.
    const RECT all{0, 0, w, h};
    ConvertPixelsBlt(dst, dstPitch, &dstFormat, src, srcPitch, &srcFormat, nullptr, 0, nullptr, 0, 0, &all, 0, 0, 0, 0,
                     0, 0, 0);
}

DWORD KeyInLayout(const ColorFormat& f, DWORD key)
{
    // Key 0x00FF8040 splits into red 0xFF, green 0x80 and blue 0x40; masking drops the alpha, so
    // callers compare it with a pixel's colour bits alone.
    return MakeFormatColor(&f, (key >> 16) & 0xFF, (key >> 8) & 0xFF, key & 0xFF, 255) & (f.RM | f.GM | f.BM);
}
