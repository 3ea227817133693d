// The plain painter's vector spans, written once over the vector width and
// included by the file of each instruction set. That file defines
// PLAIN_LANES_NAMESPACE first, so that each width's code lives under names of
// its own and no function built for one instruction set can stand in for
// another's at link time.
// The widths are 16 bytes (SSE2), 32 (AVX2) and 64 (AVX-512 with its byte
// and word instructions).
//
// Every kernel here is the single-pixel step's arithmetic (ComposePixel) on
// lanes: 32-bit pixels one per 32-bit lane, with their colour bytes taken as
// 16-bit lanes (blue and red from the even bytes, green from the odd ones);
// 16-bit pixels one per 16-bit lane, split into their fields.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "engine/soft/blend_kernels.h"
#include "engine/soft/paint_plain_spans.h"

#ifndef PLAIN_LANES_NAMESPACE
#error "PLAIN_LANES_NAMESPACE names the instruction set of the file including this"
#endif

// The 64-byte steps' operations: AVX-512's own, or the stand-ins a test
// builds them over to run them on any processor (AVX512_STANDINS). Widening,
// narrowing, gathers and the 32-bit shift are written in their masked forms
// with every lane set: GCC 12's plain forms start from a vector it leaves
// undefined on purpose, which its own flow check then reports as used unset;
// with every lane set the instruction is the same.
#if defined(__AVX512BW__) || defined(AVX512_STANDINS)
#define PLAIN_LANES_512 1
#endif

// 32- and 64-byte vectors are passed only between always-inlined functions of
// code built for AVX2 or AVX-512, so their call ABI never comes into play.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace PLAIN_LANES_NAMESPACE {

template <int bytes>
struct VectorOf;
template <>
struct VectorOf<16> {
    using U32 = Lanes4;
    using U16 = std::uint16_t __attribute__((vector_size(16)));
    using I16 = std::int16_t __attribute__((vector_size(16)));
    using I32 = std::int32_t __attribute__((vector_size(16)));
    using U8 = std::uint8_t __attribute__((vector_size(16)));
};
template <>
struct VectorOf<32> {
    using U32 = Lanes8;
    using U16 = std::uint16_t __attribute__((vector_size(32)));
    using I16 = std::int16_t __attribute__((vector_size(32)));
    using I32 = std::int32_t __attribute__((vector_size(32)));
    using U8 = std::uint8_t __attribute__((vector_size(32)));
};
template <>
struct VectorOf<64> {
    using U32 = Lanes16;
    using U16 = std::uint16_t __attribute__((vector_size(64)));
    using I16 = std::int16_t __attribute__((vector_size(64)));
    using I32 = std::int32_t __attribute__((vector_size(64)));
    using U8 = std::uint8_t __attribute__((vector_size(64)));
};

// n bytes as a vector of bytes.
template <int n>
struct BytesOf;
template <>
struct BytesOf<4> {
    using T = std::uint8_t __attribute__((vector_size(4)));
};
template <>
struct BytesOf<8> {
    using T = std::uint8_t __attribute__((vector_size(8)));
};
template <>
struct BytesOf<16> {
    using T = std::uint8_t __attribute__((vector_size(16)));
};
template <>
struct BytesOf<32> {
    using T = std::uint8_t __attribute__((vector_size(32)));
};

template <class V>
using U16Of = typename VectorOf<sizeof(V)>::U16;
template <class V>
using I16Of = typename VectorOf<sizeof(V)>::I16;

template <class V>
[[gnu::always_inline]] inline V LoadLanes(const std::uint8_t* p)
{
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
[[gnu::always_inline]] inline void StoreLanes(std::uint8_t* p, V v)
{
    std::memcpy(p, &v, sizeof v);
}
template <class V>
[[gnu::always_inline]] inline V SelectLanes(V mask, V a, V b)
{
    return (a & mask) | (b & ~mask);
}

template <class V>
[[gnu::always_inline]] inline U16Of<V> AsU16(V v)
{
    return reinterpret_cast<U16Of<V>>(v);
}
template <class V, class W>
[[gnu::always_inline]] inline V As(W w)
{
    return reinterpret_cast<V>(w);
}

// High halves of 16-bit products, unsigned and signed.
template <class W>
[[gnu::always_inline]] inline W MulHiU16(W a, W b)
{
    if constexpr (sizeof(W) == 16) {
        return reinterpret_cast<W>(_mm_mulhi_epu16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
    } else if constexpr (sizeof(W) == 32) {
#ifdef __AVX2__
        return reinterpret_cast<W>(_mm256_mulhi_epu16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
#else
        static_assert(sizeof(W) == 16, "32-byte vectors need AVX2");
#endif
    } else {
#ifdef PLAIN_LANES_512
        return reinterpret_cast<W>(_mm512_mulhi_epu16(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b)));
#else
        static_assert(sizeof(W) == 16, "64-byte vectors need AVX-512");
#endif
    }
}
template <class W>
[[gnu::always_inline]] inline W MulHiI16(W a, W b)
{
    if constexpr (sizeof(W) == 16) {
        return reinterpret_cast<W>(_mm_mulhi_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
    } else if constexpr (sizeof(W) == 32) {
#ifdef __AVX2__
        return reinterpret_cast<W>(_mm256_mulhi_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
#else
        static_assert(sizeof(W) == 16, "32-byte vectors need AVX2");
#endif
    } else {
#ifdef PLAIN_LANES_512
        return reinterpret_cast<W>(_mm512_mulhi_epi16(reinterpret_cast<__m512i>(a), reinterpret_cast<__m512i>(b)));
#else
        static_assert(sizeof(W) == 16, "64-byte vectors need AVX-512");
#endif
    }
}

// floor(diff * w / 65536) per 16-bit lane, for a signed difference and an
// unsigned weight: the signed high product reads a weight of 32768 or more as
// w - 65536, which the added diff puts right.
template <class W>
[[gnu::always_inline]] inline W FloorMulHi(W diff, W w)
{
    using I = I16Of<W>;
    const I high = reinterpret_cast<I>(w) >> 15;
    return MulHiI16(diff, w) + (diff & reinterpret_cast<W>(high));
}

// All-ones lanes where a pixel (32-bit or 16-bit), in its compared bits,
// equals the key.
template <int depth, class V>
[[gnu::always_inline]] inline V KeyMask(V s, const PixelContext& x)
{
    if constexpr (depth == 32) {
        return reinterpret_cast<V>((s & x.keyBits) == x.key);
    } else {
        const std::uint16_t bits = static_cast<std::uint16_t>(x.keyBits), key = static_cast<std::uint16_t>(x.key);
        return reinterpret_cast<V>((AsU16(s) & bits) == key);
    }
}

// ---------------------------------------------------------------------------
// Blend weights: weights[b] of each pixel's blend-image byte, in both 16-bit
// halves of a 32-bit pixel's lane or in a 16-bit pixel's lane.

// The n blend-image bytes a vector of pixels needs, as they stand in memory
// (n is 4 to 32), in the low bytes of a 16-byte vector or in a 32-byte one.
template <int n>
[[gnu::always_inline]] inline auto LoadBlendBytes(const std::uint8_t* b)
{
    if constexpr (n == 4) {
        std::int32_t v;
        std::memcpy(&v, b, sizeof v);
        return _mm_cvtsi32_si128(v);
    } else if constexpr (n == 8) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b));
    } else if constexpr (n == 16) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    } else {
        static_assert(n == 32);
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
    }
}

// min(255, max(0, b + offset)) on every byte, for an offset of -255..255:
// the byte-saturating add or subtract of its magnitude.
template <class R>
[[gnu::always_inline]] inline R OffsetBlendBytes(R raw, int offset)
{
    if constexpr (sizeof(R) == 16) {
        const __m128i m = _mm_set1_epi8(static_cast<char>(offset < 0 ? -offset : offset));
        return offset < 0 ? _mm_subs_epu8(raw, m) : _mm_adds_epu8(raw, m);
    } else {
        const __m256i m = _mm256_set1_epi8(static_cast<char>(offset < 0 ? -offset : offset));
        return offset < 0 ? _mm256_subs_epu8(raw, m) : _mm256_adds_epu8(raw, m);
    }
}

// Weight bytes widened to the lanes of V: one per 16-bit lane (16-bit
// pixels) or one in both 16-bit halves of each 32-bit lane (32-bit pixels).
template <int depth, class V, class R>
[[gnu::always_inline]] inline V WidenWeightBytes(R raw)
{
    if constexpr (sizeof(V) == 16) {
        const __m128i x = _mm_unpacklo_epi8(raw, _mm_setzero_si128());
        if constexpr (depth == 32) {
            return reinterpret_cast<V>(_mm_unpacklo_epi16(x, x));
        } else {
            return reinterpret_cast<V>(x);
        }
    } else if constexpr (sizeof(V) == 32) {
#ifdef __AVX2__
        if constexpr (depth == 32) {
            const V x = reinterpret_cast<V>(_mm256_cvtepu8_epi32(raw));
            return x | (x << 16);
        } else {
            return reinterpret_cast<V>(_mm256_cvtepu8_epi16(raw));
        }
#else
        static_assert(sizeof(V) == 16, "32-byte vectors need AVX2");
#endif
    } else {
#ifdef PLAIN_LANES_512
        if constexpr (depth == 32) {
            const V x = reinterpret_cast<V>(_mm512_maskz_cvtepu8_epi32(0xFFFF, raw));
            return x | (x << 16);
        } else {
            return reinterpret_cast<V>(_mm512_cvtepu8_epi16(raw));
        }
#else
        static_assert(sizeof(V) == 16, "64-byte vectors need AVX-512");
#endif
    }
}

// weights.table[b] of each byte, gathered from the table as 32-bit lanes
// (AVX2 and AVX-512) or looked up one by one (16-byte vectors).
template <int depth, class V>
[[gnu::always_inline]] inline V TableWeightLanes(const std::int32_t* table, const std::uint8_t* b)
{
    constexpr int n = depth == 32 ? sizeof(V) / 4 : sizeof(V) / 2;
    if constexpr (sizeof(V) == 16) {
        alignas(16) std::uint16_t w[8];
        for (int i = 0; i < n; ++i) {
            const auto v = static_cast<std::uint16_t>(table[b[i]]);
            if constexpr (depth == 32) {
                w[2 * i] = v;
                w[2 * i + 1] = v;
            } else {
                w[i] = v;
            }
        }
        V r;
        std::memcpy(&r, w, sizeof r);
        return r;
    } else if constexpr (sizeof(V) == 32) {
#ifdef __AVX2__
        const auto* t = reinterpret_cast<const int*>(table);
        if constexpr (depth == 32) {
            const __m256i idx = _mm256_cvtepu8_epi32(LoadBlendBytes<8>(b));
            const V x = reinterpret_cast<V>(_mm256_i32gather_epi32(t, idx, 4));
            return x | (x << 16);
        } else {
            const __m256i lo = _mm256_i32gather_epi32(t, _mm256_cvtepu8_epi32(LoadBlendBytes<8>(b)), 4);
            const __m256i hi = _mm256_i32gather_epi32(t, _mm256_cvtepu8_epi32(LoadBlendBytes<8>(b + 8)), 4);
            // The in-lane pack leaves the quarters in the order 0, 2, 1, 3.
            return reinterpret_cast<V>(_mm256_permute4x64_epi64(_mm256_packus_epi32(lo, hi), 0xD8));
        }
#endif
    } else {
#ifdef PLAIN_LANES_512
        const auto* t = reinterpret_cast<const int*>(table);
        if constexpr (depth == 32) {
            const __m512i idx = _mm512_maskz_cvtepu8_epi32(0xFFFF, LoadBlendBytes<16>(b));
            const V x = reinterpret_cast<V>(_mm512_mask_i32gather_epi32(_mm512_setzero_si512(), 0xFFFF, idx, t, 4));
            return x | (x << 16);
        } else {
            const __m512i lo = _mm512_mask_i32gather_epi32(
                _mm512_setzero_si512(), 0xFFFF, _mm512_maskz_cvtepu8_epi32(0xFFFF, LoadBlendBytes<16>(b)), t, 4);
            const __m512i hi = _mm512_mask_i32gather_epi32(
                _mm512_setzero_si512(), 0xFFFF, _mm512_maskz_cvtepu8_epi32(0xFFFF, LoadBlendBytes<16>(b + 16)), t, 4);
            return reinterpret_cast<V>(
                _mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(_mm512_maskz_cvtepi32_epi16(0xFFFF, lo)),
                                         _mm512_maskz_cvtepi32_epi16(0xFFFF, hi), 1));
        }
#endif
    }
}

// Blend weights: weights[b] of each pixel's blend-image byte, in both 16-bit
// halves of a 32-bit pixel's lane or in a 16-bit pixel's lane; computed from
// the bytes where the table is an offset of them.
template <int depth, bool offsetForm, class V>
[[gnu::always_inline]] inline V WeightLanes(const PlainWeights& weights, const std::uint8_t* b)
{
    constexpr int n = depth == 32 ? sizeof(V) / 4 : sizeof(V) / 2;
    if constexpr (offsetForm) {
        return WidenWeightBytes<depth, V>(OffsetBlendBytes(LoadBlendBytes<n>(b), weights.offset));
    } else {
        return TableWeightLanes<depth, V>(weights.table, b);
    }
}

// ---------------------------------------------------------------------------
// 32-bit pixels

// Colour bytes scaled by the 16-bit lanes of wRB (blue, red) and wG (green):
// (c * w) >> 8 each; byte 3 becomes 0.
template <class V>
[[gnu::always_inline]] inline V ScaleBytesBy(V t, V wRB, V wG)
{
    const V lo = As<V>(AsU16(t & 0x00FF00FFu) * AsU16(wRB));
    const V hi = As<V>(AsU16((t >> 8) & 0x000000FFu) * AsU16(wG));
    return ((lo >> 8) & 0x00FF00FFu) | (hi & 0x0000FF00u);
}

// Tint32: each colour byte times its tint byte, >> 8; byte 3 becomes 0.
template <class V>
[[gnu::always_inline]] inline V TintBytes(V t, std::uint32_t bright)
{
    const V rb = V{} + (bright & 0x00FF00FFu);
    const V g = V{} + ((bright >> 8) & 0xFFu);
    return ScaleBytesBy(t, rb, g);
}

// (t * w + d * (256 - w)) >> 8 per colour byte, w in both 16-bit halves of
// each lane; byte 3 of d kept.
template <class V>
[[gnu::always_inline]] inline V LerpBytesBy(V t, V d, V w)
{
    const V rest = 0x01000100u - w;
    const V lo = As<V>(AsU16(t & 0x00FF00FFu) * AsU16(w) + AsU16(d & 0x00FF00FFu) * AsU16(rest));
    const V hi = As<V>(AsU16((t >> 8) & 0x00FF00FFu) * AsU16(w) + AsU16((d >> 8) & 0x00FF00FFu) * AsU16(rest));
    return ((lo >> 8) & 0x00FF00FFu) | (hi & 0x0000FF00u) | (d & 0xFF000000u);
}

// (t * w + d * (65536 - w)) >> 16 per colour byte, as d + floor((t - d) * w
// / 65536); w (below 65536) in both halves of each lane; byte 3 of d kept.
template <class V>
[[gnu::always_inline]] inline V LerpBytesWide(V t, V d, V w)
{
    const auto ww = AsU16(w);
    const auto dRB = AsU16(d & 0x00FF00FFu);
    const auto dG = AsU16((d >> 8) & 0x000000FFu);
    const auto rRB = dRB + FloorMulHi(AsU16(t & 0x00FF00FFu) - dRB, ww);
    const auto rG = dG + FloorMulHi(AsU16((t >> 8) & 0x000000FFu) - dG, ww);
    return As<V>(rRB) | (As<V>(rG) << 8) | (d & 0xFF000000u);
}

// (c * w) >> 16 per colour byte, w (below 65536) in both halves of each lane;
// byte 3 becomes 0.
template <class V>
[[gnu::always_inline]] inline V ScaleBytesWide(V t, V w)
{
    const auto ww = AsU16(w);
    const V rb = As<V>(MulHiU16(AsU16(t & 0x00FF00FFu), ww));
    const V g = As<V>(MulHiU16(AsU16((t >> 8) & 0x000000FFu), ww));
    return rb | (g << 8);
}

// (t * d) >> 8 per colour byte; byte 3 of d kept.
template <class V>
[[gnu::always_inline]] inline V MulBytes(V t, V d)
{
    const V lo = As<V>(AsU16(t & 0x00FF00FFu) * AsU16(d & 0x00FF00FFu));
    const V hi = As<V>(AsU16((t >> 8) & 0x000000FFu) * AsU16((d >> 8) & 0x000000FFu));
    return ((lo >> 8) & 0x00FF00FFu) | (hi & 0x0000FF00u) | (d & 0xFF000000u);
}

// (t * d * w) >> 16 per colour byte, w in both halves of each lane; byte 3 of
// d kept.
template <class V>
[[gnu::always_inline]] inline V MulBytesBy(V t, V d, V w)
{
    const auto ww = AsU16(w);
    const auto rb = AsU16(t & 0x00FF00FFu) * AsU16(d & 0x00FF00FFu);
    const auto g = AsU16((t >> 8) & 0x000000FFu) * AsU16((d >> 8) & 0x000000FFu);
    return As<V>(MulHiU16(rb, ww)) | (As<V>(MulHiU16(g, ww)) << 8) | (d & 0xFF000000u);
}

// Byte-saturating add and subtract (the 32-bit MMX forms) on every byte:
// min(255, s + d) and max(0, d - s).
template <class V>
[[gnu::always_inline]] inline V AddSatLanes(V s, V d)
{
    if constexpr (sizeof(V) == 16) {
        return reinterpret_cast<V>(_mm_adds_epu8(reinterpret_cast<__m128i>(s), reinterpret_cast<__m128i>(d)));
    } else if constexpr (sizeof(V) == 32) {
#ifdef __AVX2__
        return reinterpret_cast<V>(_mm256_adds_epu8(reinterpret_cast<__m256i>(s), reinterpret_cast<__m256i>(d)));
#endif
    } else {
#ifdef PLAIN_LANES_512
        return reinterpret_cast<V>(_mm512_adds_epu8(reinterpret_cast<__m512i>(s), reinterpret_cast<__m512i>(d)));
#endif
    }
}
template <class V>
[[gnu::always_inline]] inline V SubSatLanes(V s, V d)
{
    if constexpr (sizeof(V) == 16) {
        return reinterpret_cast<V>(_mm_subs_epu8(reinterpret_cast<__m128i>(d), reinterpret_cast<__m128i>(s)));
    } else if constexpr (sizeof(V) == 32) {
#ifdef __AVX2__
        return reinterpret_cast<V>(_mm256_subs_epu8(reinterpret_cast<__m256i>(d), reinterpret_cast<__m256i>(s)));
#endif
    } else {
#ifdef PLAIN_LANES_512
        return reinterpret_cast<V>(_mm512_subs_epu8(reinterpret_cast<__m512i>(d), reinterpret_cast<__m512i>(s)));
#endif
    }
}

// ---------------------------------------------------------------------------
// 16-bit pixels, one per 16-bit lane

template <class W>
struct Fields {
    W r, g, b;
};

template <class W>
[[gnu::always_inline]] inline Fields<W> SplitFields(W v)
{
    return {v >> 11, (v >> 5) & 63, v & 31};
}
template <class W>
[[gnu::always_inline]] inline W JoinFields(W r, W g, W b)
{
    return (r << 11) | (g << 5) | b;
}

// Each field times its own weight, >> k.
template <int k, class W>
[[gnu::always_inline]] inline W ScaleFieldsBy(W v, W wr, W wg, W wb)
{
    const Fields<W> f = SplitFields(v);
    return JoinFields((f.r * wr) >> k, (f.g * wg) >> k, (f.b * wb) >> k);
}

// Tint16: each field times the tint byte of its channel, >> 8.
template <class W>
[[gnu::always_inline]] inline W TintFields(W v, std::uint32_t bright)
{
    return ScaleFieldsBy<8>(v, W{} + static_cast<std::uint16_t>((bright >> 16) & 0xFFu),
                            W{} + static_cast<std::uint16_t>((bright >> 8) & 0xFFu),
                            W{} + static_cast<std::uint16_t>(bright & 0xFFu));
}

// (t * w + d * (256 - w)) >> 8 per field, w per lane.
template <class W>
[[gnu::always_inline]] inline W LerpFieldsBy(W t, W d, W w)
{
    const W rest = 256 - w;
    const Fields<W> a = SplitFields(t);
    const Fields<W> c = SplitFields(d);
    return JoinFields((a.r * w + c.r * rest) >> 8, (a.g * w + c.g * rest) >> 8, (a.b * w + c.b * rest) >> 8);
}

// d + floor((t - d) * w / 65536) per field: (t * w + d * (65536 - w)) >> 16.
template <class W>
[[gnu::always_inline]] inline W LerpFieldsWide(W t, W d, W w)
{
    const Fields<W> a = SplitFields(t);
    const Fields<W> c = SplitFields(d);
    return JoinFields(c.r + FloorMulHi(a.r - c.r, w), c.g + FloorMulHi(a.g - c.g, w),
                      c.b + FloorMulHi(a.b - c.b, w));
}

// BlendLerp6Table[a][t][d] = (a * t + (63 - a) * d) / 63 per field; the
// quotient of at most 63 * 63 by 63 is (x * 33289) >> 21.
template <class W>
[[gnu::always_inline]] inline W LerpFields63(W t, W d, std::uint32_t a)
{
    const W wa = W{} + static_cast<std::uint16_t>(a);
    const W wrest = W{} + static_cast<std::uint16_t>(63 - a);
    const W m = W{} + static_cast<std::uint16_t>(33289);
    const Fields<W> p = SplitFields(t);
    const Fields<W> q = SplitFields(d);
    const auto div = [&](W x) { return MulHiU16(x, m) >> 5; };
    return JoinFields(div(p.r * wa + q.r * wrest), div(p.g * wa + q.g * wrest), div(p.b * wa + q.b * wrest));
}

// d + BlendDiffTable[p][t - d] per field: the difference times p over 255,
// truncated toward zero. The product's magnitude is at most 255 * 63, whose
// quotient by 255 is (x * 0x8081) >> 23.
template <class W>
[[gnu::always_inline]] inline W LerpFieldsDiff(W t, W d, std::uint32_t p)
{
    using I = I16Of<W>;
    const W wp = W{} + static_cast<std::uint16_t>(p);
    const W m = W{} + static_cast<std::uint16_t>(0x8081);
    const auto mix = [&](W tv, W dv) {
        const W prod = (tv - dv) * wp;
        const W sign = reinterpret_cast<W>(reinterpret_cast<I>(prod) >> 15);
        const W mag = (prod ^ sign) - sign;
        const W q = MulHiU16(mag, m) >> 7;
        return dv + ((q ^ sign) - sign);
    };
    const Fields<W> a = SplitFields(t);
    const Fields<W> c = SplitFields(d);
    return JoinFields(mix(a.r, c.r), mix(a.g, c.g), mix(a.b, c.b));
}

// (t * d) >> 5, >> 6 and >> 5 per field.
template <class W>
[[gnu::always_inline]] inline W MulFields(W t, W d)
{
    const Fields<W> a = SplitFields(t);
    const Fields<W> c = SplitFields(d);
    return JoinFields((a.r * c.r) >> 5, (a.g * c.g) >> 6, (a.b * c.b) >> 5);
}

// (t * d * w) >> 13, >> 14 and >> 13 per field, w per lane.
template <class W>
[[gnu::always_inline]] inline W MulFieldsBy(W t, W d, W w)
{
    const Fields<W> a = SplitFields(t);
    const Fields<W> c = SplitFields(d);
    return JoinFields(MulHiU16((a.r * c.r) << 3, w), MulHiU16((a.g * c.g) << 2, w), MulHiU16((a.b * c.b) << 3, w));
}

// Add16 on 16-bit lanes: the carry out of red, which the word form keeps in
// bit 16, is the lane's unsigned overflow.
template <class W>
[[gnu::always_inline]] inline W AddFields(W s2, W d)
{
    const W a = s2 & 0xF7DF;
    const W v = a + (d & 0xF7DF);
    const W redCarry = reinterpret_cast<W>(v < a) & 0xF800;
    const W c = v & 0x0820;
    return v | (c - (c >> 5)) | redCarry | ((d | s2) & 0x0820);
}

// Sub16 on 16-bit lanes: red survives where the word form's guard bit 16
// does, that is where the lane's subtraction does not borrow.
template <class W>
[[gnu::always_inline]] inline W SubFields(W s2, W d)
{
    const W dg = d | 0x0820;
    const W sm = s2 & 0xF7DF;
    const W v = dg - sm;
    const W keepRed = reinterpret_cast<W>(dg >= sm) & 0xF800;
    const W c = v & 0x0820;
    return v & ((c - (c >> 5)) | keepRed);
}

// ---------------------------------------------------------------------------
// Sources with alpha: 4-byte pixels at both depths

// The low 16 bits of each 32-bit lane of lo, then of hi, as the 16-bit lanes
// of one vector. With `small` every lane already holds a value below 32768,
// which the signed pack keeps as it stands.
template <bool small, class V>
[[gnu::always_inline]] inline V PackLow16(V lo, V hi)
{
    if constexpr (sizeof(V) == 16) {
        __m128i a = reinterpret_cast<__m128i>(lo), b = reinterpret_cast<__m128i>(hi);
        if constexpr (!small) {
            a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
            b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
        }
        return reinterpret_cast<V>(_mm_packs_epi32(a, b));
    } else if constexpr (sizeof(V) == 32) {
#ifdef __AVX2__
        __m256i a = reinterpret_cast<__m256i>(lo), b = reinterpret_cast<__m256i>(hi);
        if constexpr (!small) {
            a = _mm256_srai_epi32(_mm256_slli_epi32(a, 16), 16);
            b = _mm256_srai_epi32(_mm256_slli_epi32(b, 16), 16);
        }
        // The in-lane pack leaves the quarters in the order 0, 2, 1, 3.
        return reinterpret_cast<V>(_mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8));
#else
        static_assert(sizeof(V) == 16, "32-byte vectors need AVX2");
#endif
    } else {
#ifdef PLAIN_LANES_512
        const __m256i a = _mm512_maskz_cvtepi32_epi16(0xFFFF, reinterpret_cast<__m512i>(lo));
        const __m256i b = _mm512_maskz_cvtepi32_epi16(0xFFFF, reinterpret_cast<__m512i>(hi));
        return reinterpret_cast<V>(_mm512_maskz_inserti64x4(0xFF, _mm512_castsi256_si512(a), b, 1));
#else
        static_assert(sizeof(V) == 16, "64-byte vectors need AVX-512");
#endif
    }
}

// A vector's worth of source pixels with alpha: their colours in the lanes
// the kernels take (32-bit: the words as they stand; 16-bit: the 16-bit
// colours of twice the vector's bytes of source, one per 16-bit lane) and
// their alphas beside them (in both 16-bit halves of a 32-bit pixel's lane,
// or in a 16-bit pixel's lane).
template <class V>
struct AlphaTexels {
    V colour;
    V alpha;
};

template <int depth, class V>
[[gnu::always_inline]] inline AlphaTexels<V> LoadAlphaTexels(const std::uint8_t* s)
{
    if constexpr (depth == 32) {
        const V v = LoadLanes<V>(s);
        const V a = v >> 24;
        return {v, a | (a << 16)};
    } else {
        const V lo = LoadLanes<V>(s);
        const V hi = LoadLanes<V>(s + sizeof(V));
        return {PackLow16<false>(lo, hi), PackLow16<true>((lo >> 16) & 0xFFu, (hi >> 16) & 0xFFu)};
    }
}

// ---------------------------------------------------------------------------
// The kernel of a configuration on one vector

template <PixelConfig C, class V>
[[gnu::always_inline]] inline V VectorKernel(const PixelContext& x, V s, V d, V wb)
{
    const std::uint32_t p = x.param;
    if constexpr (C.shortcut == PaintShortcut::Halve) {
        if constexpr (C.depth == 32) {
            return Halve32(s, d);
        } else {
            return Halve16<0x7BEF7BEFu>(s, d);
        }
    } else if constexpr (C.shortcut == PaintShortcut::Unscaled255) {
        if constexpr (C.depth == 16) {
            return C.mode == 2 ? AddPair16(s, d) : SubPair16(s, d);
        } else if constexpr (C.mode == 2) {
            return C.mmx ? AddSatLanes(s, d) : Add32<false>(s, d);
        } else {
            return C.mmx ? SubSatLanes(s, d) : Sub32(s, d);
        }
    } else if constexpr (C.depth == 32) {
        const V t = C.tint ? TintBytes(s, x.bright) : s;
        if constexpr (C.mode == 0) {
            if constexpr (C.blend) {
                return LerpBytesBy(t, d, wb);
            } else if constexpr (C.tint) {
                return (d & 0xFF000000u) | t;
            } else {
                return s;
            }
        } else if constexpr (C.mode == 1) {
            if constexpr (C.blend) {
                return LerpBytesWide(t, d, As<V>(AsU16(wb) * static_cast<std::uint16_t>(p)));
            } else {
                return LerpBytesBy(t, d, V{} + (p | (p << 16)));
            }
        } else if constexpr (C.mode == 2 || C.mode == 3) {
            V s2;
            if constexpr (C.blend) {
                s2 = ScaleBytesWide(t, As<V>(AsU16(wb) * static_cast<std::uint16_t>(p)));
            } else {
                const V w = V{} + (p | (p << 16));
                s2 = ScaleBytesBy(t, w, w);
            }
            return C.mode == 2 ? Add32(s2, d) : Sub32(s2, d);
        } else if constexpr (C.blend) {
            return MulBytesBy(t, d, wb);
        } else {
            return MulBytes(t, d);
        }
    } else {
        using W = U16Of<V>;
        const W sv = AsU16(s);
        const W dv = AsU16(d);
        const W ww = AsU16(wb);
        const W t = C.tint ? TintFields(sv, x.bright) : sv;
        if constexpr (C.mode == 0) {
            if constexpr (C.blend) {
                return As<V>(LerpFieldsBy(t, dv, ww));
            } else {
                return As<V>(t);
            }
        } else if constexpr (C.mode == 1) {
            if constexpr (C.blend) {
                return As<V>(LerpFieldsWide(t, dv, ww * static_cast<std::uint16_t>(p)));
            } else if constexpr (C.lerpTable) {
                return As<V>(LerpFields63(t, dv, p >> 2));
            } else {
                return As<V>(LerpFieldsDiff(t, dv, p));
            }
        } else if constexpr (C.mode == 2 || C.mode == 3) {
            const W pre = C.blend ? ScaleFieldsBy<8>(t, ww, ww, ww) : t;
            const W wp = W{} + static_cast<std::uint16_t>(p);
            const W s2 = ScaleFieldsBy<8>(pre, wp, wp, wp);
            return As<V>(C.mode == 2 ? AddFields(s2, dv) : SubFields(s2, dv));
        } else if constexpr (C.blend) {
            return As<V>(MulFieldsBy(t, dv, ww));
        } else {
            return As<V>(MulFields(t, dv));
        }
    }
}

// The kernel of a configuration whose source has alpha, on one vector with
// the pixels' alphas a. Without transparency every pixel is painted opaque
// (the alpha takes no part). With it, alpha 255 paints opaque, alpha 0
// leaves the destination as it is (but multiplies it by 0 in mode 4), and
// every other alpha is a weight.
//
// Most kernels give the opaque form when the weight is 256 in place of the
// alpha: (t * 256 * W + d * (2^(k+8) - 256 * W)) >> (k + 8) is
// (t * W + d * (2^k - W)) >> k, and a scale by 256 and a shift by 8 cancel.
// So alpha 255 is taken as 256, and only what differs is chosen per lane:
// the untinted 32-bit copy, which writes the whole source word; the 16-bit
// alpha blend, whose opaque form goes through the difference table; and add
// and subtract, which at weight 0 would still clear the destination's byte 3
// or lowest bits.
template <PixelConfig C, class V>
[[gnu::always_inline]] inline V AlphaVectorKernel(const PixelContext& x, V s, V d, V a)
{
    if constexpr (!C.trans) {
        return VectorKernel<C>(x, s, d, V{});
    } else {
        using W = U16Of<V>;
        const W a16 = AsU16(a);
        const W opaque = reinterpret_cast<W>(a16 == 255);
        const W aw = a16 - opaque;  // 256 where the alpha is 255
        const V keep = As<V>(reinterpret_cast<W>(a16 == 0));
        const auto p = static_cast<std::uint16_t>(x.param);
        if constexpr (C.depth == 32) {
            const V t = C.tint ? TintBytes(s, x.bright) : s;
            if constexpr (C.mode == 0) {
                const V r = LerpBytesBy(t, d, As<V>(aw));
                return C.tint ? r : SelectLanes(As<V>(opaque), s, r);
            } else if constexpr (C.mode == 1) {
                return LerpBytesWide(t, d, As<V>(aw * p));
            } else if constexpr (C.mode == 2 || C.mode == 3) {
                const V s2 = ScaleBytesWide(t, As<V>(aw * p));
                return SelectLanes(keep, d, C.mode == 2 ? Add32(s2, d) : Sub32(s2, d));
            } else {
                return MulBytesBy(t, d, As<V>(aw));
            }
        } else {
            const W sv = AsU16(s);
            const W dv = AsU16(d);
            const W t = C.tint ? TintFields(sv, x.bright) : sv;
            if constexpr (C.mode == 0) {
                return As<V>(LerpFieldsBy(t, dv, aw));
            } else if constexpr (C.mode == 1) {
                return As<V>(SelectLanes(opaque, LerpFieldsDiff(t, dv, p), LerpFieldsWide(t, dv, aw * p)));
            } else if constexpr (C.mode == 2 || C.mode == 3) {
                // Without a blend image the alpha applies before the tint.
                const W scaled = ScaleFieldsBy<8>(sv, aw, aw, aw);
                const W pre = C.tint ? TintFields(scaled, x.bright) : scaled;
                const W wp = W{} + p;
                const W s2 = ScaleFieldsBy<8>(pre, wp, wp, wp);
                return SelectLanes(keep, d, As<V>(C.mode == 2 ? AddFields(s2, dv) : SubFields(s2, dv)));
            } else {
                return As<V>(MulFieldsBy(t, dv, aw));
            }
        }
    }
}

// 16-bit add or subtract at 255 works on pairs of adjacent pixels from the
// span's start: a pair whose pixels are both painted goes through the pair
// kernel, otherwise each painted pixel through the single-pixel kernel.
template <bool add, class U>
[[gnu::always_inline]] inline U SingleKernel(U s, U d)
{
    if constexpr (add) {
        return Add16<false>(s, d);
    } else {
        return Sub16(s, d);
    }
}

// Paints whole vectors of `bytes` bytes from the span's start; returns the
// pixels done.
template <PixelConfig C, int bytes, bool offsetForm>
[[gnu::always_inline]] inline int VectorSpan(const PixelContext& x, const std::uint8_t* s, std::uint8_t* d,
                                             const std::uint8_t* b, const PlainWeights& weights, int w)
{
    using V = typename VectorOf<bytes>::U32;
    constexpr int pb = C.depth / 8;
    constexpr int sb = SourcePixelBytes(C);
    constexpr int perStep = bytes / pb;
    constexpr bool pairs = C.depth == 16 && C.shortcut == PaintShortcut::Unscaled255;
    int i = 0;
    for (; i + perStep <= w; i += perStep) {
        const V dv = LoadLanes<V>(d + i * pb);
        if constexpr (C.srcAlpha) {
            const AlphaTexels<V> t = LoadAlphaTexels<C.depth, V>(s + i * sb);
            StoreLanes(d + i * pb, AlphaVectorKernel<C>(x, t.colour, dv, t.alpha));
            continue;
        }
        const V sv = LoadLanes<V>(s + i * sb);
        V wb{};
        if constexpr (C.blend) {
            wb = WeightLanes<C.depth, offsetForm, V>(weights, b + i);
        }
        V r = VectorKernel<C>(x, sv, dv, wb);
        if constexpr (C.trans && pairs) {
            constexpr bool add = C.mode == 2;
            const V key = KeyMask<16>(sv, x);
            const V lo = SingleKernel<add>(sv & 0xFFFFu, dv & 0xFFFFu);
            const V hi = SingleKernel<add>(sv >> 16, dv >> 16) << 16;
            const V parts = SelectLanes(key, dv, lo | hi);
            r = SelectLanes(reinterpret_cast<V>(key == 0u), r, parts);
        } else if constexpr (C.trans) {
            r = SelectLanes(KeyMask<C.depth>(sv, x), dv, r);
        }
        StoreLanes(d + i * pb, r);
    }
    return i;
}

// Steps of `bytes` bytes first, then of each smaller width down to 16.
template <PixelConfig C, int bytes, bool offsetForm>
[[gnu::always_inline]] inline int SpanSteps(const PixelContext& x, const std::uint8_t* s, std::uint8_t* d,
                                            const std::uint8_t* b, const PlainWeights& weights, int w)
{
    constexpr int pb = C.depth / 8;
    constexpr int sb = SourcePixelBytes(C);
    int i = 0;
    if constexpr (bytes == 64) {
        i = VectorSpan<C, 64, offsetForm>(x, s, d, b, weights, w);
    }
    if constexpr (bytes >= 32) {
        i += VectorSpan<C, 32, offsetForm>(x, s + i * sb, d + i * pb, b == nullptr ? b : b + i, weights, w - i);
    }
    return i + VectorSpan<C, 16, offsetForm>(x, s + i * sb, d + i * pb, b == nullptr ? b : b + i, weights, w - i);
}

// The blend configurations choose the weights' form once per row.
template <PixelConfig C, int bytes>
struct PlainSpan {
    static int Run(const PixelContext& x, const std::uint8_t* s, std::uint8_t* d, const std::uint8_t* b,
                   const PlainWeights& weights, int w)
    {
        if constexpr (C.blend) {
            if (!weights.offsetForm) {
                return SpanSteps<C, bytes, false>(x, s, d, b, weights, w);
            }
        }
        return SpanSteps<C, bytes, true>(x, s, d, b, weights, w);
    }
};

template <PixelConfig C>
using PlainSpan16 = PlainSpan<C, 16>;
template <PixelConfig C>
using PlainSpan32 = PlainSpan<C, 32>;
template <PixelConfig C>
using PlainSpan64 = PlainSpan<C, 64>;

constexpr PixelConfigList kVectorList = PlainVectorConfigList();
constexpr auto kVectorConfigs = PixelConfigArray<kVectorList>();

}  // namespace PLAIN_LANES_NAMESPACE

#pragma GCC diagnostic pop
