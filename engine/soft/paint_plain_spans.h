// The plain painter's loop configurations, and the vector spans that paint
// the whole vectors of a row for the direct-colour ones. The spans come in two
// widths, each built in a file of its own with its own instruction set:
// 16-byte vectors (SSE2, every x86-64 processor), 32-byte vectors (AVX2) and
// 64-byte vectors (AVX-512 with its byte and word instructions).
// The painter picks one table once, from the processor probe, and paints the
// rest of each row pixel by pixel; every width gives the bits of the
// single-pixel step.
#pragma once

#include <array>
#include <cstdint>

#include "engine/soft/paint_dispatch.h"
#include "engine/soft/paint_pixel.h"

constexpr PixelConfig PlainConfig(int depth, bool palette, bool srcAlpha, int mode, bool blend, bool tint, bool trans,
                                  PaintShortcut shortcut, bool mmx)
{
    PixelConfig c;
    c.depth = depth;
    c.palette = palette;
    c.srcAlpha = srcAlpha && !palette;
    c.mode = mode;
    c.blend = blend;
    c.tint = tint;
    c.trans = trans;
    c.shortcut = shortcut;
    c.mmx = mmx && depth == 32 && shortcut == PaintShortcut::Unscaled255;
    c.lerpTable = depth == 16 && mode == 1 && shortcut == PaintShortcut::None && !blend && !tint && !c.srcAlpha;
    return c;
}

// Every configuration of the per-pixel path.
constexpr PixelConfigList PlainConfigList()
{
    PixelConfigList list;
    for (int depth : {16, 32}) {
        for (int kind = 0; kind < 3; ++kind) {
            const bool palette = kind == 0;
            const bool alpha = kind == 2;
            for (int mode = 0; mode <= 4; ++mode) {
                for (int flags = 0; flags < 8; ++flags) {
                    list.Add(PlainConfig(depth, palette, alpha, mode, flags & 1, flags & 2, flags & 4,
                                         PaintShortcut::None, false));
                }
            }
            if (alpha) {
                continue;
            }
            for (bool trans : {false, true}) {
                list.Add(PlainConfig(depth, palette, false, 1, false, false, trans, PaintShortcut::Halve, false));
                for (int mode : {2, 3}) {
                    list.Add(PlainConfig(depth, palette, false, mode, false, false, trans,
                                         PaintShortcut::Unscaled255, false));
                    if (depth == 32) {
                        list.Add(PlainConfig(depth, palette, false, mode, false, false, trans,
                                             PaintShortcut::Unscaled255, true));
                    }
                }
            }
        }
    }
    return list;
}

// Direct-colour sources have vector spans, except the plain copy of a
// source without alpha, which is a block copy, and sources with alpha under
// a blend image (whose weights, times the alpha and the parameter, outgrow
// the spans' 16-bit lanes).
constexpr bool HasPlainVectorSpan(const PixelConfig& c)
{
    if (c.palette) {
        return false;
    }
    if (c.srcAlpha) {
        return !c.blend;
    }
    return c.mode != 0 || c.trans || c.blend || c.tint;
}

constexpr PixelConfigList PlainVectorConfigList()
{
    const PixelConfigList all = PlainConfigList();
    PixelConfigList list;
    for (int i = 0; i < all.count; ++i) {
        if (HasPlainVectorSpan(all.items[i])) {
            list.Add(all.items[i]);
        }
    }
    return list;
}

// The blend weight of each blend-image byte value: table[b], which is
// min(255, max(0, b + offset)) for every b when `offset` is set (the border
// table of the widest range is such a table), so that spans can compute the
// weights instead of looking them up.
struct PlainWeights {
    const std::int32_t* table = nullptr;
    bool offsetForm = false;
    int offset = 0;
};

// Paints the whole vectors at the start of a row of w pixels and returns how
// many pixels that was. s and d are the row's first source and destination
// pixels (a source with alpha has 4-byte pixels at both depths); blend is the row's first blend-image byte (blend configurations).
using PlainSpanFn = int (*)(const PixelContext& x, const std::uint8_t* s, std::uint8_t* d, const std::uint8_t* blend,
                            const PlainWeights& weights, int w);

// Indexed by PixelConfigSlot; null for configurations without a span.
extern const std::array<PlainSpanFn, PixelConfigSlots> kPlainSpans16;
extern const std::array<PlainSpanFn, PixelConfigSlots> kPlainSpans32;
extern const std::array<PlainSpanFn, PixelConfigSlots> kPlainSpans64;
