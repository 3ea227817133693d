// The surface copies' keyed rows in 64-byte vectors with lane masks
// (AVX-512 with its byte and word forms; built with the flags of files named
// *_avx512.cpp, called only where the processor has them): the key is
// compared on a vector and the copied lanes are stored under the mask, so
// that the destination is neither read nor rewritten where the key leaves it
// be. The last vector of a row loads and stores only the row's own lanes.
#include <immintrin.h>

#include "platform/ddraw/surface_copy_rows.h"

namespace {

// Lane masks of the vector type for a depth.
template <int Bytes>
struct Masked;

template <>
struct Masked<1> {
    using M = __mmask64;
    static __m512i Set(DWORD v) { return _mm512_set1_epi8(static_cast<char>(v)); }
    static __m512i Load(M m, const BYTE* p) { return _mm512_maskz_loadu_epi8(m, p); }
    static __m512i Sub(__m512i a, __m512i b) { return _mm512_sub_epi8(a, b); }
    static M Above(M m, __m512i a, __m512i b) { return _mm512_mask_cmpgt_epu8_mask(m, a, b); }
    static void Store(BYTE* p, M m, __m512i v) { _mm512_mask_storeu_epi8(p, m, v); }
};

template <>
struct Masked<2> {
    using M = __mmask32;
    static __m512i Set(DWORD v) { return _mm512_set1_epi16(static_cast<short>(v)); }
    static __m512i Load(M m, const BYTE* p) { return _mm512_maskz_loadu_epi16(m, p); }
    static __m512i Sub(__m512i a, __m512i b) { return _mm512_sub_epi16(a, b); }
    static M Above(M m, __m512i a, __m512i b) { return _mm512_mask_cmpgt_epu16_mask(m, a, b); }
    static void Store(BYTE* p, M m, __m512i v) { _mm512_mask_storeu_epi16(p, m, v); }
};

template <>
struct Masked<4> {
    using M = __mmask16;
    static __m512i Set(DWORD v) { return _mm512_set1_epi32(static_cast<int>(v)); }
    static __m512i Load(M m, const BYTE* p) { return _mm512_maskz_loadu_epi32(m, p); }
    static __m512i Sub(__m512i a, __m512i b) { return _mm512_sub_epi32(a, b); }
    static M Above(M m, __m512i a, __m512i b) { return _mm512_mask_cmpgt_epu32_mask(m, a, b); }
    static void Store(BYTE* p, M m, __m512i v) { _mm512_mask_storeu_epi32(p, m, v); }
};

template <int Bytes>
void MaskedKeyedRows(BYTE* d, std::ptrdiff_t dpitch, const BYTE* s, std::ptrdiff_t spitch, LONG n, LONG rows, DWORD low,
                     DWORD range)
{
    using K = Masked<Bytes>;
    using M = typename K::M;
    constexpr LONG kLanes = 64 / Bytes;
    const __m512i vlow = K::Set(low), vrange = K::Set(range);
    const LONG whole = n / kLanes * kLanes;
    const M all = static_cast<M>(~M{0});
    const M tail = static_cast<M>((M{1} << (n - whole)) - 1);  // n - whole < kLanes
    for (LONG y = 0; y < rows; ++y) {
        BYTE* dy = d + y * dpitch;
        const BYTE* sy = s + y * spitch;
        for (LONG i = 0; i < whole; i += kLanes) {
            const __m512i v = K::Load(all, sy + i * Bytes);
            K::Store(dy + i * Bytes, K::Above(all, K::Sub(v, vlow), vrange), v);
        }
        if (tail != 0) {
            const __m512i v = K::Load(tail, sy + whole * Bytes);
            K::Store(dy + whole * Bytes, K::Above(tail, K::Sub(v, vlow), vrange), v);
        }
    }
}

}  // namespace

surface_copy::KeyedRowSet surface_copy::Avx512KeyedRows()
{
    return {&MaskedKeyedRows<1>, &MaskedKeyedRows<2>, &MaskedKeyedRows<4>};
}
