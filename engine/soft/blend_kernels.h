// Per-pixel blend kernels of the software painters.
//
// 32-bit pixels are X8R8G8B8 words (byte 0 blue, byte 1 green, byte 2 red,
// byte 3 outside the colour); 16-bit pixels are R5G6B5 values held in the low
// half of a 32-bit word. The add, subtract and halve kernels work on whole
// words with guard bits and carry masks; their low-order bits are part of the
// painters' results and must not be "corrected".
//
// The word kernels are templates over the lane type: a plain 32-bit integer,
// or a vector of four 32-bit lanes (Lanes4). Both run the same operations, so
// a vector loop gives exactly the bits of the scalar loop.
#pragma once

#include <cstdint>

#include "engine/soft/blend_tables.h"

using Lanes4 = std::uint32_t __attribute__((vector_size(16)));
using Lanes8 = std::uint32_t __attribute__((vector_size(32)));
using LaneMask4 = std::int32_t __attribute__((vector_size(16)));
using LaneMask8 = std::int32_t __attribute__((vector_size(32)));
using Lanes16 = std::uint32_t __attribute__((vector_size(64)));
using LaneMask16 = std::int32_t __attribute__((vector_size(64)));

// `value` where `cond` holds, else 0 (per lane for vectors, whose
// comparisons give all-ones lanes).
inline std::uint32_t LaneWhere(bool cond, std::uint32_t value)
{
    return cond ? value : 0u;
}
[[gnu::always_inline]] inline Lanes4 LaneWhere(LaneMask4 cond, std::uint32_t value)
{
    return reinterpret_cast<Lanes4>(cond) & value;
}
// The word kernels are always inlined; their 32- and 64-byte vector forms
// only into code built for AVX2 or AVX-512, so the call ABI of those vectors
// never comes into play.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

[[gnu::always_inline]] inline Lanes8 LaneWhere(LaneMask8 cond, std::uint32_t value)
{
    return reinterpret_cast<Lanes8>(cond) & value;
}
[[gnu::always_inline]] inline Lanes16 LaneWhere(LaneMask16 cond, std::uint32_t value)
{
    return reinterpret_cast<Lanes16>(cond) & value;
}

// ---------------------------------------------------------------------------
// 32-bit word kernels

// Halved sum of source and destination; byte 3 becomes 0.
template <class U>
[[gnu::always_inline]] inline U Halve32(U t, U d)
{
    return ((t >> 1) & 0x7F7F7Fu) + ((d >> 1) & 0x7F7F7Fu);
}

// Saturating add of the scaled source s2 (byte 3 zero). The lowest bits of
// green and red are not summed: they are the OR of the operands' lowest bits,
// the carry from the channel below and the saturation. Byte 3 ends as the red
// carry. Without `orLowBits` (the unscaled shortcut) the operands' lowest
// bits do not take part.
template <bool orLowBits = true, class U>
[[gnu::always_inline]] inline U Add32(U s2, U d)
{
    U v = (s2 & 0xFEFEFFu) + (d & 0xFEFEFFu);
    const U c = v & 0x1010100u;
    v |= c - (c >> 8);
    if constexpr (orLowBits) {
        v |= (d | s2) & 0x10100u;
    }
    return v;
}

// Subtract flooring at 0 with guard bits; byte 3 becomes 0. The source's
// byte 3 never takes part.
template <class U>
[[gnu::always_inline]] inline U Sub32(U s2, U d)
{
    const U v = (d | 0x1010100u) - (s2 & 0xFEFEFFu);
    const U c = v & 0x1010100u;
    return v & (c - (c >> 8));
}

// Each of the four bytes: min(255, s + d).
inline std::uint32_t AddSat32(std::uint32_t s, std::uint32_t d)
{
    std::uint32_t r = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        const std::uint32_t x = ((s >> sh) & 0xFFu) + ((d >> sh) & 0xFFu);
        r |= (x > 255u ? 255u : x) << sh;
    }
    return r;
}

// Each of the four bytes: max(0, d - s).
inline std::uint32_t SubSat32(std::uint32_t s, std::uint32_t d)
{
    std::uint32_t r = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        const std::uint32_t sb = (s >> sh) & 0xFFu;
        const std::uint32_t db = (d >> sh) & 0xFFu;
        r |= (db > sb ? db - sb : 0u) << sh;
    }
    return r;
}

// d := (t * W + d * (2^k - W)) >> k per colour byte; byte 3 of d kept.
inline std::uint32_t Lerp32(std::uint32_t t, std::uint32_t d, std::uint32_t w, int k)
{
    const std::uint32_t rest = (1u << k) - w;
    std::uint32_t r = d & 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
        const std::uint32_t tc = (t >> sh) & 0xFFu;
        const std::uint32_t dc = (d >> sh) & 0xFFu;
        r |= ((tc * w + dc * rest) >> k) << sh;
    }
    return r;
}

// Scaled source for add and subtract: (t * W) >> k per colour byte, byte 3 0.
inline std::uint32_t Scale32(std::uint32_t t, std::uint32_t w, int k)
{
    std::uint32_t r = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        r |= ((((t >> sh) & 0xFFu) * w) >> k) << sh;
    }
    return r;
}

// d := (t * W * d) >> (8 + k) per colour byte; byte 3 of d kept.
inline std::uint32_t Mul32(std::uint32_t t, std::uint32_t d, std::uint32_t w, int k)
{
    std::uint32_t r = d & 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
        const std::uint32_t tc = (t >> sh) & 0xFFu;
        const std::uint32_t dc = (d >> sh) & 0xFFu;
        r |= ((tc * w * dc) >> (8 + k)) << sh;
    }
    return r;
}

// Tint: each colour byte becomes BlendMulTable[B][value]; byte 3 becomes 0.
inline std::uint32_t Tint32(std::uint32_t c, std::uint32_t bright)
{
    std::uint32_t r = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        r |= ((((bright >> sh) & 0xFFu) * ((c >> sh) & 0xFFu)) >> 8) << sh;
    }
    return r;
}

// ---------------------------------------------------------------------------
// 16-bit R5G6B5 kernels

struct Rgb565 {
    std::uint32_t r, g, b;
};

inline Rgb565 Split565(std::uint32_t v)
{
    return {(v >> 11) & 31u, (v >> 5) & 63u, v & 31u};
}

inline std::uint32_t Join565(std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (r << 11) | (g << 5) | b;
}

// Halved sum; also valid on two pixels per word with mask 0x7BEF7BEF.
template <std::uint32_t mask = 0x7BEFu, class U>
[[gnu::always_inline]] inline U Halve16(U t, U d)
{
    return ((t >> 1) & mask) + ((d >> 1) & mask);
}

// Saturating add of one pixel (low 16 bits). Carries out of blue and green
// also set the lowest bit of the next channel; a saturated green gets only its
// upper five bits set. Without `orLowBits` the operands' lowest green and red
// bits do not take part (the unscaled shortcut).
template <bool orLowBits = true, class U>
[[gnu::always_inline]] inline U Add16(U s2, U d)
{
    const U v = (s2 & 0xF7DEF7DFu) + (d & 0xF7DEF7DFu);
    const U c = v & 0x8210820u;
    const U m = c - (c >> 5);
    U r = v | m;
    if constexpr (orLowBits) {
        r |= (d | s2) & 0x820u;
    }
    return r & 0xFFFFu;
}

// Subtract of one pixel flooring each channel at 0; green's lowest bit ends 0.
template <class U>
[[gnu::always_inline]] inline U Sub16(U s2, U d)
{
    const U v = (d | 0x8210820u) - (s2 & 0xF7DEF7DFu);
    const U c = v & 0x8210820u;
    return v & (c - (c >> 5)) & 0xFFFFu;
}

// Unscaled add of two adjacent pixels, left one in the low half. The right
// pixel's lowest blue bit receives the left pixel's red carry; its red
// saturates through the carry out of the word.
template <class U>
[[gnu::always_inline]] inline U AddPair16(U s, U d)
{
    const U a = s & 0xF7DEF7DFu;
    const U v = a + (d & 0xF7DEF7DFu);
    const U f = LaneWhere(v < a, 0x08000000u);
    const U c = v & 0x8210820u;
    const U m = c - ((c >> 5) | f);
    return m | v;
}

// Unscaled subtract of two adjacent pixels, left one in the low half.
template <class U>
[[gnu::always_inline]] inline U SubPair16(U s, U d)
{
    const U dg = d | 0x8210820u;
    const U sm = s & 0xF7DEF7DFu;
    const U v = dg - sm;
    const U keepRed = LaneWhere(dg >= sm, 0xF8000000u);
    const U c = v & 0x8210820u;
    return v & ((c - (c >> 5)) | keepRed);
}

// d := (t * W + d * (2^k - W)) >> k per channel.
inline std::uint32_t Lerp16(std::uint32_t t, std::uint32_t d, std::uint32_t w, int k)
{
    const Rgb565 tc = Split565(t);
    const Rgb565 dc = Split565(d);
    const std::uint32_t rest = (1u << k) - w;
    return Join565((tc.r * w + dc.r * rest) >> k, (tc.g * w + dc.g * rest) >> k,
                   (tc.b * w + dc.b * rest) >> k);
}

// d := BlendLerp6Table[p >> 2][t][d] per channel; `block` is the table's
// [p >> 2] block.
inline std::uint32_t LerpTable16(std::uint32_t t, std::uint32_t d, const std::uint8_t (*block)[64])
{
    const Rgb565 tc = Split565(t);
    const Rgb565 dc = Split565(d);
    return Join565(block[tc.r][dc.r], block[tc.g][dc.g], block[tc.b][dc.b]);
}

// d := d + BlendDiffTable[p][t - d] per channel; `row` is BlendDiffRow(p).
inline std::uint32_t LerpDiff16(std::uint32_t t, std::uint32_t d, const std::int32_t* row)
{
    const Rgb565 tc = Split565(t);
    const Rgb565 dc = Split565(d);
    const auto mix = [row](std::uint32_t tv, std::uint32_t dv) {
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(dv) +
                                          row[static_cast<std::int32_t>(tv) - static_cast<std::int32_t>(dv)]);
    };
    return Join565(mix(tc.r, dc.r), mix(tc.g, dc.g), mix(tc.b, dc.b));
}

// r := (t_r * W * d_r) >> (5 + k), g := ... >> (6 + k), b := ... >> (5 + k).
inline std::uint32_t Mul16(std::uint32_t t, std::uint32_t d, std::uint32_t w, int k)
{
    const Rgb565 tc = Split565(t);
    const Rgb565 dc = Split565(d);
    return Join565((tc.r * w * dc.r) >> (5 + k), (tc.g * w * dc.g) >> (6 + k), (tc.b * w * dc.b) >> (5 + k));
}

// Tint of the channel values: BlendMulTable[B][value] per channel.
inline std::uint32_t Tint16(std::uint32_t c, std::uint32_t bright)
{
    const Rgb565 v = Split565(c);
    return Join565((((bright >> 16) & 0xFFu) * v.r) >> 8, (((bright >> 8) & 0xFFu) * v.g) >> 8,
                   ((bright & 0xFFu) * v.b) >> 8);
}

// Per-channel scale of a 16-bit colour: (c * W) >> k.
inline std::uint32_t Scale16(std::uint32_t c, std::uint32_t w, int k)
{
    const Rgb565 v = Split565(c);
    return Join565((v.r * w) >> k, (v.g * w) >> k, (v.b * w) >> k);
}

#pragma GCC diagnostic pop
