// The stretched and rotated painters' copy rows of 32-bit pixels, sixteen
// pixels a step (paint_transform_rows.h). Built for AVX-512 (every file named
// *_avx512.cpp is); called only where the processor has it. Gathers and
// shifts are written in their masked forms, every lane set where all are
// wanted: GCC 12's plain forms start from a vector left undefined on purpose,
// which its flow check reports as used unset.
#include <immintrin.h>

#include "engine/soft/paint_transform_rows.h"

namespace {

inline __m512i Lanes() { return _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15); }

// The lanes of the first n pixels (n below 16).
inline __mmask16 FirstLanes(int n) { return static_cast<__mmask16>((1u << n) - 1u); }

// The lanes of `in` whose pixel is not the key (all of `in` unkeyed).
template <bool keyed>
inline __mmask16 Painted(__mmask16 in, __m512i px, __m512i key, __m512i bits)
{
    if constexpr (keyed) {
        return _mm512_mask_cmpneq_epi32_mask(in, _mm512_and_si512(px, bits), key);
    } else {
        return in;
    }
}

template <bool keyed>
inline void StretchRow(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                       std::uint32_t key, std::uint32_t keyBits)
{
    const __m512i k = _mm512_set1_epi32(static_cast<int>(key));
    const __m512i bits = _mm512_set1_epi32(static_cast<int>(keyBits));
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i at = _mm512_loadu_si512(columns + i);
        const __m512i px = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, at, row, 4);
        if constexpr (keyed) {
            _mm512_mask_storeu_epi32(dst + 4 * i, Painted<true>(0xFFFF, px, k, bits), px);
        } else {
            _mm512_storeu_si512(dst + 4 * i, px);
        }
    }
    if (i < count) {
        const __mmask16 in = FirstLanes(count - i);
        const __m512i at = _mm512_maskz_loadu_epi32(in, columns + i);
        const __m512i px = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), in, at, row, 4);
        _mm512_mask_storeu_epi32(dst + 4 * i, Painted<keyed>(in, px, k, bits), px);
    }
}

template <bool keyed>
inline void RotateRow(const RotateCopyRow& r)
{
    const __m512i k = _mm512_set1_epi32(static_cast<int>(r.key));
    const __m512i bits = _mm512_set1_epi32(static_cast<int>(r.keyBits));
    const __m512i uLimit = _mm512_set1_epi32(static_cast<int>(r.uLimit));
    const __m512i vLimit = _mm512_set1_epi32(static_cast<int>(r.vLimit));
    const __m512i pitch = _mm512_set1_epi32(r.pitchPixels);
    const __m512i lanes = Lanes();
    __m512i u = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(r.u)),
                                 _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(r.du))));
    __m512i v = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(r.v)),
                                 _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(r.dv))));
    const __m512i du16 = _mm512_set1_epi32(static_cast<int>(r.du * 16u));
    const __m512i dv16 = _mm512_set1_epi32(static_cast<int>(r.dv * 16u));
    for (int i = 0; i < r.count; i += 16) {
        const __mmask16 all = r.count - i < 16 ? FirstLanes(r.count - i) : static_cast<__mmask16>(0xFFFF);
        const __mmask16 in = _mm512_mask_cmplt_epu32_mask(_mm512_mask_cmplt_epu32_mask(all, u, uLimit), v, vLimit);
        const __m512i at = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_maskz_srli_epi32(0xFFFF, v, 18), pitch),
                                            _mm512_maskz_srli_epi32(0xFFFF, u, 18));
        const __m512i px = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), in, at, r.pixels, 4);
        _mm512_mask_storeu_epi32(r.dst + 4 * i, Painted<keyed>(in, px, k, bits), px);
        u = _mm512_add_epi32(u, du16);
        v = _mm512_add_epi32(v, dv16);
    }
}

}  // namespace

void StretchCopyRowAvx512(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                          std::uint32_t key, std::uint32_t keyBits)
{
    StretchRow<false>(row, columns, dst, count, key, keyBits);
}

void StretchCopyRowKeyedAvx512(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                               std::uint32_t key, std::uint32_t keyBits)
{
    StretchRow<true>(row, columns, dst, count, key, keyBits);
}

void RotateCopyRowAvx512(const RotateCopyRow& row) { RotateRow<false>(row); }

void RotateCopyRowKeyedAvx512(const RotateCopyRow& row) { RotateRow<true>(row); }
