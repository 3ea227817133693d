// The surface copies' keyed rows in 16-byte vectors (SSE2, every x86-64
// processor; built with the flags of files named *_sse2.cpp).
#include <emmintrin.h>

// Supplies the same lane operations on 16-byte registers and instantiates the row template with
// them; as in the AVX2 form, the macro must precede the include that it switches on.
#define SURFACE_COPY_VECTOR_ROWS 1
#include "platform/ddraw/surface_copy_rows.h"

namespace {

struct Sse2Lanes {
    using V = __m128i;
    // The mask of 16 bytes fills only the low 16 bits, so a wider constant would never equal it
    // and fully kept vectors would be blended and stored for nothing.
    static constexpr unsigned kAllBits = 0xFFFFu;
    static V Load(const BYTE* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static void Store(BYTE* p, V v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
    static V Zero() { return _mm_setzero_si128(); }
    static V Set8(BYTE v) { return _mm_set1_epi8(static_cast<char>(v)); }
    static V Set16(WORD v) { return _mm_set1_epi16(static_cast<short>(v)); }
    static V Set32(DWORD v) { return _mm_set1_epi32(static_cast<int>(v)); }
    // Wraps, so a pixel below the key turns large: 3 - 10 gives 249, above a range of 5, and is
    // copied.
    static V Sub8(V a, V b) { return _mm_sub_epi8(a, b); }
    static V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    static V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    // Stops at 0, so the result is zero exactly where a <= b.
    static V SubsU8(V a, V b) { return _mm_subs_epu8(a, b); }
    static V SubsU16(V a, V b) { return _mm_subs_epu16(a, b); }
    static V Eq8(V a, V b) { return _mm_cmpeq_epi8(a, b); }
    static V Eq16(V a, V b) { return _mm_cmpeq_epi16(a, b); }
    static V Gt32(V a, V b) { return _mm_cmpgt_epi32(a, b); }
    static V Xor(V a, V b) { return _mm_xor_si128(a, b); }
    static V And(V a, V b) { return _mm_and_si128(a, b); }
    static V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
    static V Or(V a, V b) { return _mm_or_si128(a, b); }
    static unsigned Bits(V v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
};

}  // namespace

surface_copy::KeyedRowSet surface_copy::Sse2KeyedRows() { return MakeKeyedRows<Sse2Lanes>(); }
