// The rasteriser's one-colour fill in 64-byte vectors (raster_fill.h).
// Built for AVX-512 with its byte forms (every file named *_avx512.cpp is);
// called only where the processor has them.
#include <immintrin.h>

#include <cstddef>

#include "platform/d3d/raster_fill.h"

// Sixteen pixels a store: each vector of pixels is read and goes back with
// its colour bytes replaced, its top bytes as they were. (Stores under byte
// masks, which would leave the top bytes untouched without reading them,
// measured twice as slow on Intel's Skylake server cores.) A row of sixteen
// pixels or more ends with a whole vector over its last sixteen, which may
// cover pixels already filled: they read back as filled and go back the same.
// A shorter row reads and writes its own pixels alone, under a lane mask.
void raster::FillColourRowsAvx512(BYTE* p, LONG pitch, int n, int rows, DWORD c)
{
    const __m512i value = _mm512_set1_epi32(static_cast<int>(c & 0xFFFFFFu));
    constexpr unsigned long long kColourBytes = 0x7777777777777777ULL;
    const auto fill = [&](BYTE* q) {
        _mm512_storeu_si512(q, _mm512_mask_blend_epi8(kColourBytes, _mm512_loadu_si512(q), value));
    };
    if (n < 16) {
        const __mmask16 lanes = static_cast<__mmask16>((1u << n) - 1);
        for (int y = 0; y < rows; ++y, p += pitch)
            _mm512_mask_storeu_epi32(p, lanes,
                                     _mm512_mask_blend_epi8(kColourBytes, _mm512_maskz_loadu_epi32(lanes, p), value));
        return;
    }
    const int whole = n / 16;
    const bool overlap = n % 16 != 0;
    for (int y = 0; y < rows; ++y, p += pitch) {
        BYTE* q = p;
        for (int i = 0; i < whole; ++i, q += 64) fill(q);
        if (overlap) fill(p + 4 * static_cast<std::ptrdiff_t>(n - 16));
    }
}
