// The rasteriser's one-colour fill of 32-bit rows in 64-byte stores (built
// for AVX-512 with its byte forms in raster_fill_avx512.cpp; call only where
// the processor has them).
#pragma once

#include "platform/types.h"

namespace raster {

// The three colour bytes of `rows` rows of n 32-bit pixels from p on, pitch
// bytes apart, set to those of c: each pixel's top byte is left as it is,
// without being read or written.
void FillColourRowsAvx512(BYTE* p, LONG pitch, int n, int rows, DWORD c);

}  // namespace raster
