// The rasteriser's one-colour fill in 64-byte vectors (raster_fill.h).
// Built for AVX-512 with its byte forms (every file named *_avx512.cpp is);
// called only where the processor has them.
#include <immintrin.h>

#include "platform/d3d/raster_fill.h"

// Sixteen pixels a store: each vector of pixels is read and goes back with
// its colour bytes replaced, its top bytes as they were. (Stores under byte
// masks, which would leave the top bytes untouched without reading them,
// measured twice as slow on Intel's Skylake server cores.) The last vector
// of a row reads and writes the row's own pixels alone.
void raster::FillColourRowsAvx512(BYTE* p, LONG pitch, int n, int rows, DWORD c)
{
    const __m512i value = _mm512_set1_epi32(static_cast<int>(c & 0xFFFFFFu));
    constexpr unsigned long long kColourBytes = 0x7777777777777777ULL;
    const int whole = n / 16;
    const __mmask16 last = static_cast<__mmask16>((1u << (n - 16 * whole)) - 1);
    for (int y = 0; y < rows; ++y, p += pitch) {
        BYTE* q = p;
        for (int i = 0; i < whole; ++i, q += 64)
            _mm512_storeu_si512(q, _mm512_mask_blend_epi8(kColourBytes, _mm512_loadu_si512(q), value));
        if (last != 0)
            _mm512_mask_storeu_epi32(q, last, _mm512_mask_blend_epi8(kColourBytes, _mm512_maskz_loadu_epi32(last, q), value));
    }
}
