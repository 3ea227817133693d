// The display layer's blitter: copies between surfaces' pixels (plain,
// keyed, scaled, overlapping) and colour fills, on memory described by a
// SurfacePixels. Blt, BltFast and the surfaces' BitBlt all copy through here.
//
// Rules of a copy (CopySurfacePixels):
// - Depths: 1, 2, 3 or 4 bytes a pixel, the same in both surfaces; pixels
//   are copied as bytes, never converted.
// - Rectangles: right and bottom exclusive. The source rectangle lies inside
//   the source; the clip lies inside the destination. Only the part of the
//   destination rectangle inside the clip is written; a rectangle with no
//   width or height copies nothing.
// - Sizes: rectangles of one size copy pixel for pixel. Otherwise each
//   destination pixel takes the source pixel under its centre: column
//   sr.left + (2 (x - dr.left) + 1) sw / (2 dw), rounded down, and the row
//   likewise, counted from the whole destination rectangle (a clip does not
//   move the picture).
// - Key: with a key, source pixels whose value (their bytes read as an
//   unsigned little-endian number) lies in [low, high] are left out and the
//   destination keeps its own there; values the depth cannot hold match
//   nothing, and low above high leaves nothing out.
// - Overlap: source and destination may be one memory (a surface drawn onto
//   itself) and overlap in any direction. Every pixel then reads the source
//   as it was before the copy: rows go in the order that reads each source
//   row before it is written, and where that is not enough (keyed copies
//   within one row, scaled copies) the source rectangle is copied aside
//   first. Views of different pitch or origin over shared memory read from
//   a copy of the source rectangle.
// - Speed: plain rows are one memory copy each; keyed rows compare the key
//   on vectors of 16 bytes (SSE2), 32 (AVX2) or 64 (AVX-512, storing under
//   lane masks), the widest the processor has, asked once, with a loop of
//   their own for each depth; scaled copies take their source columns from
//   a table made once a copy.
#pragma once

#include "platform/ddraw/ddraw.h"

// Pixel memory of a surface: rows of `pitch` bytes from `bits`.
struct SurfacePixels {
    BYTE* bits;
    LONG pitch;
    LONG width, height;
};

// What two rectangles share (no width or height at the edge of either when
// they share nothing).
inline RECT IntersectRects(const RECT& a, const RECT& b)
{
    RECT r{a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top, a.right < b.right ? a.right : b.right,
           a.bottom < b.bottom ? a.bottom : b.bottom};
    if (r.right < r.left) r.right = r.left;
    if (r.bottom < r.top) r.bottom = r.top;
    return r;
}

// Copies sr of src onto dr of dst within clip, bytes a pixel, leaving out
// the source pixels within *key when key is not null (rules above).
void CopySurfacePixels(const SurfacePixels& dst, const RECT& dr, const SurfacePixels& src, const RECT& sr,
                       const RECT& clip, int bytes, const DDCOLORKEY* key);

// Fills r (inside the surface) with value, bytes a pixel (its low bytes).
void FillSurfacePixels(const SurfacePixels& dst, const RECT& r, DWORD value, int bytes);

// The vector width of keyed rows in bytes: 64 where the processor has
// AVX-512 (with its byte and word forms), 32 where it has AVX2, else 16.
// Tests set 0 (one pixel at a time), 16, 32 or 64 (kept to what the
// processor has) to compare the forms; the setting returns what is used.
int SurfaceCopyVectorBytes();
int SetSurfaceCopyVectorBytes(int bytes);
