// The rasteriser's one-to-one copies (OneToOnePairs in raster.h): the rows
// of a copy, and its forms in 64-byte vectors (built for AVX-512 with its
// byte forms in raster_copy_avx512.cpp; call only where the processor has
// them).
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace raster {

// The rows of one copy: the texel at (x, y) from `from` goes to the pixel at
// (x, y) from `to`.
struct CopyRows {
    BYTE* to;
    std::ptrdiff_t toPitch;
    const BYTE* from;
    std::ptrdiff_t fromPitch;
    int width, rows;
    // Each texel, widened as the rasteriser widens it, goes out as
    // (texel & keep) | add.
    DWORD keep, add;
    // The alpha test on that value's alpha (off: every texel passes), as
    // the device's comparison gives it, or as the interval lo < a < hi (or
    // outside it).
    bool test;
    DWORD func, ref;
    int lo, hi;
    bool outside;
    // Texels of one alpha bit: whether those with the bit clear pass, and
    // those with it set.
    bool passClear, passSet;
};

// 8:8:8:8 texels onto 32-bit pixels with alpha (A8R8G8B8) and without
// (X8R8G8B8, whose top bytes stay as they were), sixteen a store, the alpha
// test as the interval: every pixel as the one-pixel copy stores it,
// nothing outside the rows read or written.
void CopyRowsTo8888Avx512(const CopyRows& j);
void CopyRowsToX888Avx512(const CopyRows& j);
// 5:5:5:1 texels onto 5:6:5 pixels, thirty-two a store, the texels whose
// alpha bit fails the test left out.
void CopyOneBitRowsTo565Avx512(const CopyRows& j);

}  // namespace raster
