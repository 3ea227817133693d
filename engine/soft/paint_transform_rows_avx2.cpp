// The stretched and rotated painters' copy rows of 32-bit pixels, eight
// pixels a step (paint_transform_rows.h). Built for AVX2 (every file named
// *_avx2.cpp is); called only where the processor has it.
//
// A whole vector of a row is written by a plain store: where some of its
// lanes are left alone (the key, or outside the source), the destination's
// own pixels are loaded and blended in first, since a masked store of eight
// lanes costs several plain ones on some processors. Only the lanes past the
// row's end go under a masked store, which touches nothing beyond them.
// (Testing for vectors wholly painted or wholly left alone, to store or load
// less, measured no faster: at sprites' edges the branch is a guess.)
#include <immintrin.h>

#include "engine/soft/paint_transform_rows.h"

namespace {

inline __m256i Lanes() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

// The lanes of the first n pixels (n below 8).
inline __m256i FirstLanes(int n) { return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), Lanes()); }

// The lanes whose pixel is the key.
inline __m256i KeyLanes(__m256i px, __m256i key, __m256i bits)
{
    return _mm256_cmpeq_epi32(_mm256_and_si256(px, bits), key);
}

// The lanes of `in` whose pixel is not the key (all of `in` unkeyed).
template <bool keyed>
inline __m256i Painted(__m256i in, __m256i px, __m256i key, __m256i bits)
{
    if constexpr (keyed) {
        return _mm256_andnot_si256(KeyLanes(px, key, bits), in);
    } else {
        return in;
    }
}

inline __m256i Load8(const int* d) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d)); }
inline void Store8(int* d, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), v); }

template <bool keyed>
inline void StretchRow(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                       std::uint32_t key, std::uint32_t keyBits)
{
    const int* base = reinterpret_cast<const int*>(row);
    const __m256i k = _mm256_set1_epi32(static_cast<int>(key));
    const __m256i bits = _mm256_set1_epi32(static_cast<int>(keyBits));
    int i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256i px = _mm256_i32gather_epi32(base, Load8(columns + i), 4);
        int* d = reinterpret_cast<int*>(dst + 4 * i);
        if constexpr (keyed) {
            Store8(d, _mm256_blendv_epi8(px, Load8(d), KeyLanes(px, k, bits)));
        } else {
            Store8(d, px);
        }
    }
    if (i < count) {
        const __m256i in = FirstLanes(count - i);
        const __m256i px = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, Load8(columns + i), in, 4);
        _mm256_maskstore_epi32(reinterpret_cast<int*>(dst + 4 * i), Painted<keyed>(in, px, k, bits), px);
    }
}

// x < limit for unsigned lanes (limit above 0).
inline __m256i Below(__m256i x, __m256i lastInside) { return _mm256_cmpeq_epi32(_mm256_min_epu32(x, lastInside), x); }

template <bool keyed>
inline void RotateRow(const RotateCopyRow& r)
{
    const int* base = reinterpret_cast<const int*>(r.pixels);
    const __m256i k = _mm256_set1_epi32(static_cast<int>(r.key));
    const __m256i bits = _mm256_set1_epi32(static_cast<int>(r.keyBits));
    const __m256i uLast = _mm256_set1_epi32(static_cast<int>(r.uLimit - 1u));
    const __m256i vLast = _mm256_set1_epi32(static_cast<int>(r.vLimit - 1u));
    const __m256i pitch = _mm256_set1_epi32(r.pitchPixels);
    const __m256i lanes = Lanes();
    __m256i u = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(r.u)),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(r.du))));
    __m256i v = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(r.v)),
                                 _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(r.dv))));
    const __m256i du8 = _mm256_set1_epi32(static_cast<int>(r.du * 8u));
    const __m256i dv8 = _mm256_set1_epi32(static_cast<int>(r.dv * 8u));
    for (int i = 0; i < r.count; i += 8) {
        const bool whole = r.count - i >= 8;
        __m256i in = _mm256_and_si256(Below(u, uLast), Below(v, vLast));
        if (!whole) in = _mm256_and_si256(in, FirstLanes(r.count - i));
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(v, 18), pitch), _mm256_srli_epi32(u, 18));
        const __m256i px = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, at, in, 4);
        const __m256i painted = Painted<keyed>(in, px, k, bits);
        int* d = reinterpret_cast<int*>(r.dst + 4 * i);
        if (whole) {
            Store8(d, _mm256_blendv_epi8(Load8(d), px, painted));
        } else {
            _mm256_maskstore_epi32(d, painted, px);
        }
        u = _mm256_add_epi32(u, du8);
        v = _mm256_add_epi32(v, dv8);
    }
}

}  // namespace

void StretchCopyRowAvx2(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                        std::uint32_t key, std::uint32_t keyBits)
{
    StretchRow<false>(row, columns, dst, count, key, keyBits);
}

void StretchCopyRowKeyedAvx2(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                             std::uint32_t key, std::uint32_t keyBits)
{
    StretchRow<true>(row, columns, dst, count, key, keyBits);
}

void RotateCopyRowAvx2(const RotateCopyRow& row) { RotateRow<false>(row); }

void RotateCopyRowKeyedAvx2(const RotateCopyRow& row) { RotateRow<true>(row); }
