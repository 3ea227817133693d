// The rasteriser's one-colour fill in 64-byte vectors (raster_fill.h).
// Built for AVX-512 with its byte forms (every file named *_avx512.cpp is);
// called only where the processor has them.
#include <immintrin.h>

#include "platform/d3d/raster_fill.h"

// Sixteen pixels a store: byte masks leave each pixel's top byte as it is
// (masked-out bytes are neither written nor touched). The value and the last
// store's mask are worked out once.
void raster::FillColourRowsAvx512(BYTE* p, LONG pitch, int n, int rows, DWORD c)
{
    const __m512i value = _mm512_set1_epi32(static_cast<int>(c & 0xFFFFFFu));
    constexpr unsigned long long kColourBytes = 0x7777777777777777ULL;
    const int whole = n / 16;
    const unsigned long long last = kColourBytes & ((1ULL << (4 * (n - 16 * whole))) - 1);
    for (int y = 0; y < rows; ++y, p += pitch) {
        BYTE* q = p;
        for (int i = 0; i < whole; ++i, q += 64) _mm512_mask_storeu_epi8(q, kColourBytes, value);
        if (last != 0) _mm512_mask_storeu_epi8(q, last, value);
    }
}
