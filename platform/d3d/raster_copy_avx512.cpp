// The rasteriser's one-to-one copies in 64-byte vectors (raster_copy.h).
// Built for AVX-512 with its byte forms (every file named *_avx512.cpp is);
// called only where the processor has them. Stores go under lane masks: a
// pixel whose texel fails the alpha test is not written, and the lanes past
// a row's end are neither read nor written. Onto pixels with alpha no pixel
// is read; pixels without alpha are read for their top bytes, which go back
// as they were (stores under byte masks, which would leave those bytes
// untouched without reading them, measured twice as slow on Intel's Skylake
// server cores). The 32-bit shift is written in its masked form with every
// lane set: GCC 12's plain form starts from a vector left undefined on
// purpose, which its flow check reports as used unset.
#include <immintrin.h>

#include "platform/d3d/raster_copy.h"

namespace {

// Alpha: the target has alpha (all four bytes stored); Adjust: the texels'
// alpha changes (keep and add; onto pixels without alpha it counts only for
// the test); Test: the interval test is on.
template <bool Alpha, bool Adjust, bool Test>
void CopyRows32(const raster::CopyRows& j)
{
    const __m512i keep = _mm512_set1_epi32(static_cast<int>(j.keep)), add = _mm512_set1_epi32(static_cast<int>(j.add));
    const __m512i lo = _mm512_set1_epi32(j.lo), hi = _mm512_set1_epi32(j.hi);
    constexpr unsigned long long kColourBytes = 0x7777777777777777ULL;
    const int whole = j.width / 16 * 16;
    const __mmask16 all = 0xFFFF, tail = static_cast<__mmask16>((1u << (j.width - whole)) - 1);
    // One vector of `lanes` pixels at s and d.
    const auto step = [&](const BYTE* s, BYTE* d, __mmask16 lanes) {
        const __m512i v = _mm512_maskz_loadu_epi32(lanes, s);
        __mmask16 pass = lanes;
        __m512i t = v;
        if constexpr (Adjust && (Alpha || Test)) t = _mm512_or_si512(_mm512_and_si512(v, keep), add);
        if constexpr (Test) {
            const __m512i a = _mm512_maskz_srli_epi32(0xFFFF, t, 24);
            const __mmask16 in = _mm512_mask_cmpgt_epi32_mask(_mm512_mask_cmpgt_epi32_mask(lanes, a, lo), hi, a);
            pass = j.outside ? static_cast<__mmask16>(lanes & ~in) : in;
            if (pass == 0) return;
        }
        if constexpr (Alpha) {
            _mm512_mask_storeu_epi32(d, pass, t);
        } else {
            const __m512i old = _mm512_maskz_loadu_epi32(lanes, d);
            _mm512_mask_storeu_epi32(d, pass, _mm512_mask_blend_epi8(kColourBytes, old, t));
        }
    };
    for (int y = 0; y < j.rows; ++y) {
        const BYTE* s = j.from + y * j.fromPitch;
        BYTE* d = j.to + y * j.toPitch;
        for (int x = 0; x < whole; x += 16) step(s + 4 * x, d + 4 * x, all);
        if (tail != 0) step(s + 4 * whole, d + 4 * whole, tail);
    }
}

template <bool Alpha>
void CopyRows32Tested(const raster::CopyRows& j)
{
    const bool adjust = j.keep != 0xFFFFFFFFu || j.add != 0;
    if (j.test) {
        adjust ? CopyRows32<Alpha, true, true>(j) : CopyRows32<Alpha, false, true>(j);
    } else {
        adjust ? CopyRows32<Alpha, true, false>(j) : CopyRows32<Alpha, false, false>(j);
    }
}

}  // namespace

void raster::CopyRowsTo8888Avx512(const CopyRows& j) { CopyRows32Tested<true>(j); }

void raster::CopyRowsToX888Avx512(const CopyRows& j) { CopyRows32Tested<false>(j); }

// Each colour as widening it and narrowing it again gives it: red and blue
// as they are, green's top bit repeated below it.
void raster::CopyOneBitRowsTo565Avx512(const CopyRows& j)
{
    const bool every = !j.test || (j.passClear && j.passSet);
    if (!every && !j.passClear && !j.passSet) return;
    const __m512i high = _mm512_set1_epi16(static_cast<short>(0xFFC0)), green = _mm512_set1_epi16(0x0020),
                  blue = _mm512_set1_epi16(0x001F);
    const int whole = j.width / 32 * 32;
    const __mmask32 all = 0xFFFFFFFFu, tail = static_cast<__mmask32>((1ull << (j.width - whole)) - 1);
    const auto step = [&](const BYTE* s, BYTE* d, __mmask32 lanes) {
        const __m512i v = _mm512_maskz_loadu_epi16(lanes, s);
        const __m512i c = _mm512_or_si512(
            _mm512_or_si512(_mm512_and_si512(_mm512_slli_epi16(v, 1), high), _mm512_and_si512(_mm512_srli_epi16(v, 4), green)),
            _mm512_and_si512(v, blue));
        __mmask32 pass = lanes;
        if (!every) {
            const __mmask32 set = _mm512_movepi16_mask(v);
            pass = lanes & (j.passSet ? set : ~set);
        }
        _mm512_mask_storeu_epi16(d, pass, c);
    };
    for (int y = 0; y < j.rows; ++y) {
        const BYTE* s = j.from + y * j.fromPitch;
        BYTE* d = j.to + y * j.toPitch;
        for (int x = 0; x < whole; x += 32) step(s + 2 * x, d + 2 * x, all);
        if (tail != 0) step(s + 2 * whole, d + 2 * whole, tail);
    }
}
