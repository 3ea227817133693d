// The surface copies' keyed rows in 32-byte vectors (AVX2; built with the
// flags of files named *_avx2.cpp, called only where the processor has it).
#include <immintrin.h>

#define SURFACE_COPY_VECTOR_ROWS 1
#include "platform/ddraw/surface_copy_rows.h"

namespace {

struct Avx2Lanes {
    using V = __m256i;
    // One mask bit a byte: 32 set bits mean that every pixel of the vector lies in the key, and
    // the row step then stores nothing.
    static constexpr unsigned kAllBits = 0xFFFFFFFFu;
    static V Load(const BYTE* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void Store(BYTE* p, V v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static V Zero() { return _mm256_setzero_si256(); }
    static V Set8(BYTE v) { return _mm256_set1_epi8(static_cast<char>(v)); }
    static V Set16(WORD v) { return _mm256_set1_epi16(static_cast<short>(v)); }
    static V Set32(DWORD v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static V Sub8(V a, V b) { return _mm256_sub_epi8(a, b); }
    static V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    static V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    static V SubsU8(V a, V b) { return _mm256_subs_epu8(a, b); }
    static V SubsU16(V a, V b) { return _mm256_subs_epu16(a, b); }
    static V Eq8(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
    static V Eq16(V a, V b) { return _mm256_cmpeq_epi16(a, b); }
    // Compares signed, so KeptLanes and vlimit both flip the sign bit: a difference of 5 with
    // range 9 compares 0x8000000A > 0x80000005, and the pixel is kept.
    static V Gt32(V a, V b) { return _mm256_cmpgt_epi32(a, b); }
    static V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
    static V And(V a, V b) { return _mm256_and_si256(a, b); }
    static V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
    static V Or(V a, V b) { return _mm256_or_si256(a, b); }
    static unsigned Bits(V v) { return static_cast<unsigned>(_mm256_movemask_epi8(v)); }
};

}  // namespace

surface_copy::KeyedRowSet surface_copy::Avx2KeyedRows() { return MakeKeyedRows<Avx2Lanes>(); }
