// Stand-ins for the 512-bit vector operations the 64-byte forms use, lane by
// lane in plain C++, so that a test can build a file written for AVX-512 and
// run it on any processor. Include this first, in place of the processor's
// own header: each `_mm512_*` name used becomes a macro for the stand-in of
// the same name, which does what the instruction does to its lanes (masked
// loads, stores and gathers touch only the lanes of their mask, as the
// instructions do, so a mask that reaches too far reads or writes memory it
// should not, and the test sees it). The vector and mask types are the
// compiler's own.
//
// Only what the 64-byte forms use is here; a form that takes up another
// operation fails to build over the stand-ins until it is added.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Vectors of 64 bytes pass between functions built without AVX-512 here.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace avx512_standins {

// A vector seen as an array of lanes of type T, lane 0 at the lowest address. The lane type sets
// the count: 64 bytes give 64, 32, 16 or 8 lanes for types of 1, 2, 4 or 8 bytes.
template <class T, int Bytes = 64>
struct Lanes {
    static constexpr int kCount = Bytes / static_cast<int>(sizeof(T));
    T at[kCount];
};

// The lane type is named by the caller and the width follows from the vector, so the same function
// serves 16-, 32- and 64-byte vectors. Copying the bytes avoids reading the vector through a
// pointer of another type.
template <class T, class V>
inline Lanes<T, sizeof(V)> Split(V v)
{
    Lanes<T, sizeof(V)> l;
    std::memcpy(l.at, &v, sizeof v);
    return l;
}

// The inverse of Split, with the vector type named by the caller. A set of lanes of another total
// width, such as 32 bytes for an __m512i, does not build.
template <class V, class T, int Bytes>
inline V Join(const Lanes<T, Bytes>& l)
{
    static_assert(sizeof(V) == Bytes);
    V v;
    std::memcpy(&v, l.at, sizeof v);
    return v;
}

// The argument's type chooses the lane width, which is why the set1 functions below cast first: a
// plain int would give 32-bit lanes whatever was meant.
template <class T>
inline __m512i Broadcast(T x)
{
    Lanes<T> l;
    for (T& e : l.at) e = x;
    return Join<__m512i>(l);
}

// Each lane f(a, b).
template <class T, class F>
inline __m512i EachLane(__m512i a, __m512i b, F f)
{
    // T decides the width and also the sign with which f sees the lanes, so the same bits can be
    // added as unsigned or multiplied as signed.
    const Lanes<T> x = Split<T>(a), y = Split<T>(b);
    Lanes<T> r;
    // Small lanes are computed as int and cut back to T here, which gives the instructions'
    // wrap-around: for bytes, 3 - 5 is -2 and is stored as 254.
    for (int i = 0; i < Lanes<T>::kCount; ++i) r.at[i] = static_cast<T>(f(x.at[i], y.at[i]));
    return Join<__m512i>(r);
}

// The mask of the lanes of m where f(a, b) holds.
template <class T, class M, class F>
inline M MaskWhere(M m, __m512i a, __m512i b, F f)
{
    const Lanes<T> x = Split<T>(a), y = Split<T>(b);
    // Lanes outside m stay 0 in the result, whatever they hold. The bit is shifted as an M, since
    // for a 64-lane mask a shift of a plain int would not reach the upper lanes.
    M r = 0;
    for (int i = 0; i < Lanes<T>::kCount; ++i)
        if (((m >> i) & 1) != 0 && f(x.at[i], y.at[i])) r = static_cast<M>(r | (M{1} << i));
    return r;
}

template <class T, class M>
inline __m512i MaskzLoad(M m, const void* p)
{
    // Starts at zero for the lanes left out. Each lane is copied on its own, so with 32-bit lanes
    // the mask 0b101 reads bytes 0 to 3 and 8 to 11 and nothing between or after.
    Lanes<T> l{};
    for (int i = 0; i < Lanes<T>::kCount; ++i)
        if (((m >> i) & 1) != 0) std::memcpy(&l.at[i], static_cast<const char*>(p) + i * sizeof(T), sizeof(T));
    return Join<__m512i>(l);
}

// Bytes of lanes outside the mask are not written at all, not even with their old value, so a mask
// cut to the end of a row leaves what follows it alone.
template <class T, class M>
inline void MaskStore(void* p, M m, __m512i v)
{
    const Lanes<T> l = Split<T>(v);
    for (int i = 0; i < Lanes<T>::kCount; ++i)
        if (((m >> i) & 1) != 0) std::memcpy(static_cast<char*>(p) + i * sizeof(T), &l.at[i], sizeof(T));
}

// Cast to unsigned so that the lane keeps the bit pattern: -1 becomes 255 in each byte.
inline __m512i set1_epi8(char x) { return Broadcast(static_cast<std::uint8_t>(x)); }
inline __m512i set1_epi16(short x) { return Broadcast(static_cast<std::uint16_t>(x)); }
inline __m512i set1_epi32(int x) { return Broadcast(static_cast<std::uint32_t>(x)); }
inline __m512i setzero_si512() { return Broadcast(std::uint32_t{0}); }
// The arguments are in memory order, e0 in the lowest lane, the reverse of the plain set form.
inline __m512i setr_epi32(int e0, int e1, int e2, int e3, int e4, int e5, int e6, int e7, int e8, int e9, int e10,
                          int e11, int e12, int e13, int e14, int e15)
{
    const Lanes<std::int32_t> l{{e0, e1, e2, e3, e4, e5, e6, e7, e8, e9, e10, e11, e12, e13, e14, e15}};
    return Join<__m512i>(l);
}

// Copied as bytes, so p needs no alignment, but all 64 bytes there must be readable.
inline __m512i loadu_si512(const void* p)
{
    __m512i v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void storeu_si512(void* p, __m512i v) { std::memcpy(p, &v, sizeof v); }
// The mask types have one bit for each lane: 64 for bytes, 32 for 16-bit lanes and 16 for 32-bit
// lanes.
inline __m512i maskz_loadu_epi8(__mmask64 m, const void* p) { return MaskzLoad<std::uint8_t>(m, p); }
inline __m512i maskz_loadu_epi16(__mmask32 m, const void* p) { return MaskzLoad<std::uint16_t>(m, p); }
inline __m512i maskz_loadu_epi32(__mmask16 m, const void* p) { return MaskzLoad<std::uint32_t>(m, p); }
inline void mask_storeu_epi8(void* p, __mmask64 m, __m512i v) { MaskStore<std::uint8_t>(p, m, v); }
inline void mask_storeu_epi16(void* p, __mmask32 m, __m512i v) { MaskStore<std::uint16_t>(p, m, v); }
inline void mask_storeu_epi32(void* p, __mmask16 m, __m512i v) { MaskStore<std::uint32_t>(p, m, v); }

// Lane i: the 32 bits at base + index[i] * scale, in the lanes of m (src in
// the others).
inline __m512i mask_i32gather_epi32(__m512i src, __mmask16 m, __m512i index, const void* base, int scale)
{
    // The indices are signed, so a negative one reads before base. Each is widened before it is
    // multiplied by scale, as an index of 0x40000000 times 4 would overflow 32 bits.
    const Lanes<std::int32_t> at = Split<std::int32_t>(index);
    // Starting from src leaves its value in the lanes that are not gathered.
    Lanes<std::uint32_t> r = Split<std::uint32_t>(src);
    // Four bytes are read for each chosen lane whatever the scale, so with a scale of 1 an index
    // to the last byte of a row reads three bytes past it.
    for (int i = 0; i < 16; ++i)
        if (((m >> i) & 1) != 0)
            std::memcpy(&r.at[i], static_cast<const char*>(base) + static_cast<std::ptrdiff_t>(at.at[i]) * scale, 4);
    return Join<__m512i>(r);
}
inline __m512i i32gather_epi32(__m512i index, const void* base, int scale)
{
    // All 16 lanes are in the mask, so nothing of the zero source remains.
    return mask_i32gather_epi32(setzero_si512(), 0xFFFF, index, base, scale);
}

// The compiler's vector operators act on all 512 bits, and lanes make no difference to a bitwise
// operation.
inline __m512i and_si512(__m512i a, __m512i b) { return a & b; }
inline __m512i or_si512(__m512i a, __m512i b) { return a | b; }
// Each byte of b where m has its bit, of a elsewhere.
inline __m512i mask_blend_epi8(__mmask64 m, __m512i a, __m512i b)
{
    const Lanes<std::uint8_t> x = Split<std::uint8_t>(a), y = Split<std::uint8_t>(b);
    Lanes<std::uint8_t> r;
    for (int i = 0; i < 64; ++i) r.at[i] = ((m >> i) & 1) != 0 ? y.at[i] : x.at[i];
    return Join<__m512i>(r);
}
// One-operand forms pass a twice to EachLane and ignore the second lane. A count above 15 gives
// zero as the instruction does, and the test keeps the C++ shift within its defined range.
inline __m512i slli_epi16(__m512i a, unsigned n)
{
    return EachLane<std::uint16_t>(a, a, [n](std::uint16_t x, std::uint16_t) { return n > 15 ? 0 : x << n; });
}
// The lanes are unsigned, so zeros come in from the top even where the top bit was set.
inline __m512i srli_epi16(__m512i a, unsigned n)
{
    return EachLane<std::uint16_t>(a, a, [n](std::uint16_t x, std::uint16_t) { return n > 15 ? 0 : x >> n; });
}
// Unsigned arithmetic makes an overflow wrap, as in the instruction; with signed lanes it would be
// undefined.
inline __m512i add_epi32(__m512i a, __m512i b)
{
    return EachLane<std::uint32_t>(a, b, [](std::uint32_t x, std::uint32_t y) { return x + y; });
}
inline __m512i sub_epi8(__m512i a, __m512i b)
{
    return EachLane<std::uint8_t>(a, b, [](std::uint8_t x, std::uint8_t y) { return x - y; });
}
inline __m512i sub_epi16(__m512i a, __m512i b)
{
    return EachLane<std::uint16_t>(a, b, [](std::uint16_t x, std::uint16_t y) { return x - y; });
}
inline __m512i sub_epi32(__m512i a, __m512i b)
{
    return EachLane<std::uint32_t>(a, b, [](std::uint32_t x, std::uint32_t y) { return x - y; });
}
// Keeps the low 32 bits of each product, which are the same for signed and unsigned operands.
inline __m512i mullo_epi32(__m512i a, __m512i b)
{
    return EachLane<std::uint32_t>(a, b, [](std::uint32_t x, std::uint32_t y) { return x * y; });
}
inline __m512i srli_epi32(__m512i a, unsigned n)
{
    return EachLane<std::uint32_t>(a, a, [n](std::uint32_t x, std::uint32_t) { return n > 31 ? 0u : x >> n; });
}
// The upper half of the 32-bit product: 0x8000 times 3 is 0x18000 and gives 1. Widening to
// unsigned matters, since 65535 times 65535 does not fit a signed int.
inline __m512i mulhi_epu16(__m512i a, __m512i b)
{
    return EachLane<std::uint16_t>(a, b, [](std::uint16_t x, std::uint16_t y) { return (std::uint32_t{x} * y) >> 16; });
}
// As above with signed lanes. The shift rounds downwards, so -1 times 1 gives -1 and not 0.
inline __m512i mulhi_epi16(__m512i a, __m512i b)
{
    return EachLane<std::int16_t>(a, b, [](std::int16_t x, std::int16_t y) { return (std::int32_t{x} * y) >> 16; });
}
// The sum is made as an int and then held at the top of the range: 200 + 100 gives 255, where a
// wrapping add would give 44.
inline __m512i adds_epu8(__m512i a, __m512i b)
{
    return EachLane<std::uint8_t>(a, b, [](std::uint8_t x, std::uint8_t y) { return x + y > 255 ? 255 : x + y; });
}
// Held at zero instead of wrapping: 5 - 9 gives 0, and a result other than zero means that a was
// greater.
inline __m512i subs_epu8(__m512i a, __m512i b)
{
    return EachLane<std::uint8_t>(a, b, [](std::uint8_t x, std::uint8_t y) { return x > y ? x - y : 0; });
}

// The unsigned lane type matters here: 200 > 100 holds, though as signed bytes 200 would be -56.
inline __mmask64 mask_cmpgt_epu8_mask(__mmask64 m, __m512i a, __m512i b)
{
    return MaskWhere<std::uint8_t>(m, a, b, [](std::uint8_t x, std::uint8_t y) { return x > y; });
}
inline __mmask32 mask_cmpgt_epu16_mask(__mmask32 m, __m512i a, __m512i b)
{
    return MaskWhere<std::uint16_t>(m, a, b, [](std::uint16_t x, std::uint16_t y) { return x > y; });
}
inline __mmask16 mask_cmpgt_epu32_mask(__mmask16 m, __m512i a, __m512i b)
{
    return MaskWhere<std::uint32_t>(m, a, b, [](std::uint32_t x, std::uint32_t y) { return x > y; });
}
inline __mmask16 mask_cmplt_epu32_mask(__mmask16 m, __m512i a, __m512i b)
{
    return MaskWhere<std::uint32_t>(m, a, b, [](std::uint32_t x, std::uint32_t y) { return x < y; });
}
// The signed comparison: a lane of 0xFFFFFFFF is -1 here and not above 0, while the epu32 form
// would find it the greatest value.
inline __mmask16 mask_cmpgt_epi32_mask(__mmask16 m, __m512i a, __m512i b)
{
    return MaskWhere<std::int32_t>(m, a, b, [](std::int32_t x, std::int32_t y) { return x > y; });
}
// The top bit of each 16-bit lane.
inline __mmask32 movepi16_mask(__m512i a)
{
    const Lanes<std::uint16_t> x = Split<std::uint16_t>(a);
    // Lane i gives bit i, so lanes of 0x8000 and 0x7FFF at the bottom give the mask 0b01.
    __mmask32 r = 0;
    for (int i = 0; i < 32; ++i)
        if ((x.at[i] & 0x8000) != 0) r = static_cast<__mmask32>(r | (__mmask32{1} << i));
    return r;
}
inline __mmask16 mask_cmpneq_epi32_mask(__mmask16 m, __m512i a, __m512i b)
{
    // Being unequal does not depend on the sign, so unsigned lanes serve for the epi32 name.
    return MaskWhere<std::uint32_t>(m, a, b, [](std::uint32_t x, std::uint32_t y) { return x != y; });
}

// Widening and narrowing.
inline __m512i cvtepu8_epi32(__m128i a)
{
    // Sixteen bytes become sixteen 32-bit lanes of the same order, filled with zeros above: 0xFF
    // becomes 255, not -1.
    const Lanes<std::uint8_t, 16> x = Split<std::uint8_t>(a);
    Lanes<std::uint32_t> r;
    for (int i = 0; i < 16; ++i) r.at[i] = x.at[i];
    return Join<__m512i>(r);
}
inline __m512i cvtepu8_epi16(__m256i a)
{
    const Lanes<std::uint8_t, 32> x = Split<std::uint8_t>(a);
    Lanes<std::uint16_t> r;
    for (int i = 0; i < 32; ++i) r.at[i] = x.at[i];
    return Join<__m512i>(r);
}
inline __m256i cvtepi32_epi16(__m512i a)
{
    const Lanes<std::uint32_t> x = Split<std::uint32_t>(a);
    Lanes<std::uint16_t, 32> r;
    // Keeps the low 16 bits without saturating: 0x12345 becomes 0x2345. A caller that needs a
    // limit has to apply it first.
    for (int i = 0; i < 16; ++i) r.at[i] = static_cast<std::uint16_t>(x.at[i]);
    return Join<__m256i>(r);
}
// The upper half is left as zero (the instruction leaves it undefined).
inline __m512i castsi256_si512(__m256i a)
{
    // A form that uses the upper half before filling it finds zeros here, but may find anything on
    // the processor.
    Lanes<std::uint8_t> r{};
    std::memcpy(r.at, &a, sizeof a);
    return Join<__m512i>(r);
}
inline __m512i inserti64x4(__m512i a, __m256i b, int half)
{
    Lanes<std::uint8_t> r = Split<std::uint8_t>(a);
    // Only the lowest bit of half counts, so the 32 bytes go to offset 0 or 32 and the other half
    // of a is kept.
    std::memcpy(r.at + 32 * (half & 1), &b, sizeof b);
    return Join<__m512i>(r);
}

// The zero-masked forms: the lanes of m as the plain form gives them, zero
// in the others.
template <class T, class M, class V>
inline V ZeroOutside(M m, V v)
{
    // T must be chosen so that the vector has as many lanes as the mask has bits, as the callers
    // below do; a narrower T would shift past the mask's end.
    Lanes<T, sizeof(V)> l = Split<T>(v);
    for (int i = 0; i < Lanes<T, sizeof(V)>::kCount; ++i)
        if (((m >> i) & 1) == 0) l.at[i] = 0;
    return Join<V>(l);
}
inline __m512i maskz_srli_epi32(__mmask16 m, __m512i a, unsigned n)
{
    return ZeroOutside<std::uint32_t>(m, srli_epi32(a, n));
}
inline __m512i maskz_cvtepu8_epi32(__mmask16 m, __m128i a) { return ZeroOutside<std::uint32_t>(m, cvtepu8_epi32(a)); }
inline __m256i maskz_cvtepi32_epi16(__mmask16 m, __m512i a)
{
    // The mask applies to the narrowed lanes: sixteen 16-bit ones in 32 bytes, one for each bit.
    return ZeroOutside<std::uint16_t>(m, cvtepi32_epi16(a));
}
// The eight mask bits stand for 64-bit lanes after the insertion, so 0x0F keeps the lower 32 bytes
// and clears the upper ones, wherever b went.
inline __m512i maskz_inserti64x4(__mmask8 m, __m512i a, __m256i b, int half)
{
    return ZeroOutside<std::uint64_t>(m, inserti64x4(a, b, half));
}

}  // namespace avx512_standins

// The processor's names for the stand-ins (some are macros of the
// compiler's own header in unoptimised builds). AVX512_STANDINS tells the
// forms' headers that the 64-byte operations are here.
#define AVX512_STANDINS 1
#undef _mm512_set1_epi8
// These macros rewrite the names in everything that follows, so immintrin.h has to be included
// before them, as it is above; its guard makes a later include do nothing. The qualified
// replacement is found from inside other namespaces too.
#define _mm512_set1_epi8 avx512_standins::set1_epi8
#undef _mm512_set1_epi16
#define _mm512_set1_epi16 avx512_standins::set1_epi16
#undef _mm512_set1_epi32
#define _mm512_set1_epi32 avx512_standins::set1_epi32
#undef _mm512_setzero_si512
#define _mm512_setzero_si512 avx512_standins::setzero_si512
#undef _mm512_setr_epi32
#define _mm512_setr_epi32 avx512_standins::setr_epi32
#undef _mm512_loadu_si512
#define _mm512_loadu_si512 avx512_standins::loadu_si512
#undef _mm512_storeu_si512
#define _mm512_storeu_si512 avx512_standins::storeu_si512
#undef _mm512_maskz_loadu_epi8
#define _mm512_maskz_loadu_epi8 avx512_standins::maskz_loadu_epi8
#undef _mm512_maskz_loadu_epi16
#define _mm512_maskz_loadu_epi16 avx512_standins::maskz_loadu_epi16
#undef _mm512_maskz_loadu_epi32
#define _mm512_maskz_loadu_epi32 avx512_standins::maskz_loadu_epi32
#undef _mm512_mask_storeu_epi8
#define _mm512_mask_storeu_epi8 avx512_standins::mask_storeu_epi8
#undef _mm512_mask_storeu_epi16
#define _mm512_mask_storeu_epi16 avx512_standins::mask_storeu_epi16
#undef _mm512_mask_storeu_epi32
#define _mm512_mask_storeu_epi32 avx512_standins::mask_storeu_epi32
#undef _mm512_i32gather_epi32
// The gathers take the index before the base address, in the order of the 512-bit intrinsics; the
// 256-bit ones take the base first.
#define _mm512_i32gather_epi32 avx512_standins::i32gather_epi32
#undef _mm512_mask_i32gather_epi32
#define _mm512_mask_i32gather_epi32 avx512_standins::mask_i32gather_epi32
#undef _mm512_and_si512
#define _mm512_and_si512 avx512_standins::and_si512
#undef _mm512_or_si512
#define _mm512_or_si512 avx512_standins::or_si512
#undef _mm512_mask_blend_epi8
#define _mm512_mask_blend_epi8 avx512_standins::mask_blend_epi8
#undef _mm512_slli_epi16
#define _mm512_slli_epi16 avx512_standins::slli_epi16
#undef _mm512_srli_epi16
#define _mm512_srli_epi16 avx512_standins::srli_epi16
#undef _mm512_mask_cmpgt_epi32_mask
#define _mm512_mask_cmpgt_epi32_mask avx512_standins::mask_cmpgt_epi32_mask
#undef _mm512_movepi16_mask
#define _mm512_movepi16_mask avx512_standins::movepi16_mask
#undef _mm512_add_epi32
#define _mm512_add_epi32 avx512_standins::add_epi32
#undef _mm512_sub_epi8
#define _mm512_sub_epi8 avx512_standins::sub_epi8
#undef _mm512_sub_epi16
#define _mm512_sub_epi16 avx512_standins::sub_epi16
#undef _mm512_sub_epi32
#define _mm512_sub_epi32 avx512_standins::sub_epi32
#undef _mm512_mullo_epi32
#define _mm512_mullo_epi32 avx512_standins::mullo_epi32
#undef _mm512_srli_epi32
#define _mm512_srli_epi32 avx512_standins::srli_epi32
#undef _mm512_mulhi_epu16
#define _mm512_mulhi_epu16 avx512_standins::mulhi_epu16
#undef _mm512_mulhi_epi16
#define _mm512_mulhi_epi16 avx512_standins::mulhi_epi16
#undef _mm512_adds_epu8
#define _mm512_adds_epu8 avx512_standins::adds_epu8
#undef _mm512_subs_epu8
#define _mm512_subs_epu8 avx512_standins::subs_epu8
#undef _mm512_mask_cmpgt_epu8_mask
#define _mm512_mask_cmpgt_epu8_mask avx512_standins::mask_cmpgt_epu8_mask
#undef _mm512_mask_cmpgt_epu16_mask
#define _mm512_mask_cmpgt_epu16_mask avx512_standins::mask_cmpgt_epu16_mask
#undef _mm512_mask_cmpgt_epu32_mask
#define _mm512_mask_cmpgt_epu32_mask avx512_standins::mask_cmpgt_epu32_mask
#undef _mm512_mask_cmplt_epu32_mask
#define _mm512_mask_cmplt_epu32_mask avx512_standins::mask_cmplt_epu32_mask
#undef _mm512_mask_cmpneq_epi32_mask
#define _mm512_mask_cmpneq_epi32_mask avx512_standins::mask_cmpneq_epi32_mask
#undef _mm512_cvtepu8_epi32
#define _mm512_cvtepu8_epi32 avx512_standins::cvtepu8_epi32
#undef _mm512_cvtepu8_epi16
#define _mm512_cvtepu8_epi16 avx512_standins::cvtepu8_epi16
#undef _mm512_cvtepi32_epi16
#define _mm512_cvtepi32_epi16 avx512_standins::cvtepi32_epi16
#undef _mm512_castsi256_si512
#define _mm512_castsi256_si512 avx512_standins::castsi256_si512
#undef _mm512_inserti64x4
#define _mm512_inserti64x4 avx512_standins::inserti64x4
#undef _mm512_maskz_srli_epi32
#define _mm512_maskz_srli_epi32 avx512_standins::maskz_srli_epi32
#undef _mm512_maskz_cvtepu8_epi32
#define _mm512_maskz_cvtepu8_epi32 avx512_standins::maskz_cvtepu8_epi32
#undef _mm512_maskz_cvtepi32_epi16
#define _mm512_maskz_cvtepi32_epi16 avx512_standins::maskz_cvtepi32_epi16
#undef _mm512_maskz_inserti64x4
#define _mm512_maskz_inserti64x4 avx512_standins::maskz_inserti64x4
