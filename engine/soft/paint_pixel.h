// The per-pixel step shared by the image painters: fetch a source pixel,
// apply transparency, tint and weights, and run the blend kernel of the
// drawing mode. Everything about the drawing state that is fixed for a call
// is a compile-time PixelConfig, so each painter loop instantiated from it
// holds only the work of its combination.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/soft/blend_kernels.h"

enum class PaintShortcut : int {
    None,
    Halve,        // alpha at parameter 128: halved sum
    Unscaled255,  // add or subtract at parameter 255: the source is not scaled
};

struct PixelConfig {
    int depth = 32;         // 16 (R5G6B5) or 32 (X8R8G8B8)
    bool palette = false;   // source pixels are palette indices
    bool srcAlpha = false;  // source pixels carry alpha (16-bit ones then take 4 bytes)
    int mode = 0;           // 0 copy, 1 alpha, 2 add, 3 subtract, 4 multiply
    bool blend = false;     // weights from a blend image
    bool tint = false;
    bool trans = false;     // transparency honoured
    PaintShortcut shortcut = PaintShortcut::None;
    bool mmx = false;       // 32-bit unscaled shortcut: byte-saturating forms
    bool lerpTable = false; // 16-bit alpha by the parameter alone through BlendLerp6Table
    bool mulAlpha0Keeps = false;  // multiply leaves the destination alone at alpha 0

    constexpr bool operator==(const PixelConfig&) const = default;
};

// Bytes of one source pixel.
constexpr int SourcePixelBytes(const PixelConfig& c)
{
    return c.palette ? 1 : (c.srcAlpha ? 4 : c.depth / 8);
}

// Per-call values the pixel step reads.
struct PixelContext {
    std::uint32_t param = 0;
    std::uint32_t bright = 0xFFFFFF;
    std::uint32_t key = 0;        // transparent value as compared (index, 16-bit value or word)
    std::uint32_t keyBits = ~0u;  // bits of a source pixel compared with key
    const void* palette = nullptr;
    const std::int32_t* diffRow = nullptr;            // BlendDiffRow(param)
    const std::uint8_t (*lerpBlock)[64] = nullptr;    // BlendLerp6Table[param >> 2]
    const std::uint8_t* border = BlendBorderTable;
};

inline std::uint32_t LoadPixel16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline std::uint32_t LoadPixel32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StorePixel16(std::uint8_t* p, std::uint32_t v)
{
    const std::uint16_t w = static_cast<std::uint16_t>(v);
    std::memcpy(p, &w, 2);
}
inline void StorePixel32(std::uint8_t* p, std::uint32_t v)
{
    std::memcpy(p, &v, 4);
}
// A pixel of 2 or 4 bytes, the size known only at run time.
inline std::uint32_t LoadPixelOfBytes(const std::uint8_t* p, int bytes)
{
    return bytes == 2 ? LoadPixel16(p) : LoadPixel32(p);
}
inline void StorePixelOfBytes(std::uint8_t* p, int bytes, std::uint32_t v)
{
    if (bytes == 2) {
        StorePixel16(p, v);
    } else {
        StorePixel32(p, v);
    }
}

struct SourceTexel {
    std::uint32_t raw;     // as stored: index, 16-bit value or 32-bit word
    std::uint32_t colour;  // the direct colour or the palette entry
    std::uint32_t alpha;
};

template <PixelConfig C>
inline SourceTexel FetchTexel(const PixelContext& x, const std::uint8_t* s)
{
    SourceTexel t{};
    if constexpr (C.palette) {
        t.raw = s[0];
        if constexpr (C.depth == 16) {
            t.colour = static_cast<const std::uint16_t*>(x.palette)[t.raw];
        } else {
            t.colour = static_cast<const std::uint32_t*>(x.palette)[t.raw];
        }
    } else if constexpr (C.depth == 16) {
        t.raw = LoadPixel16(s);
        t.colour = t.raw;
        if constexpr (C.srcAlpha) {
            t.alpha = s[2];
        }
    } else {
        t.raw = LoadPixel32(s);
        t.colour = t.raw;
        if constexpr (C.srcAlpha) {
            t.alpha = t.raw >> 24;
        }
    }
    return t;
}

// The kernel of the mode on one destination pixel. `weighted` says whether
// the source alpha takes part as a weight (the alpha form) or not (the
// opaque form).
template <PixelConfig C, bool weighted>
inline void ComposePixel(const PixelContext& x, std::uint32_t colour, std::uint32_t alpha, std::uint32_t blendByte,
                         std::uint8_t* d)
{
    constexpr bool usesParam = C.mode >= 1 && C.mode <= 3;
    // Weights other than the parameter: blend weight, then alpha.
    constexpr int kx = 8 * ((C.blend ? 1 : 0) + (weighted ? 1 : 0));
    std::uint32_t wx = 1;
    if constexpr (C.blend) {
        wx *= x.border[blendByte];
    }
    if constexpr (weighted) {
        wx *= alpha;
    }
    const std::uint32_t p = x.param;

    if constexpr (C.depth == 32) {
        const std::uint32_t dv = LoadPixel32(d);
        const std::uint32_t t = C.tint ? Tint32(colour, x.bright) : colour;
        constexpr int k = kx + (usesParam ? 8 : 0);
        const std::uint32_t w = usesParam ? wx * p : wx;
        std::uint32_t out;
        if constexpr (C.mode == 0) {
            if constexpr (k == 0) {
                out = C.tint ? ((dv & 0xFF000000u) | t) : colour;
            } else {
                out = Lerp32(t, dv, w, k);
            }
        } else if constexpr (C.mode == 1) {
            if constexpr (C.shortcut == PaintShortcut::Halve) {
                out = Halve32(colour, dv);
            } else {
                out = Lerp32(t, dv, w, k);
            }
        } else if constexpr (C.mode == 2) {
            if constexpr (C.shortcut == PaintShortcut::Unscaled255) {
                out = C.mmx ? AddSat32(colour, dv) : Add32<false>(colour, dv);
            } else {
                out = Add32(Scale32(t, w, k), dv);
            }
        } else if constexpr (C.mode == 3) {
            if constexpr (C.shortcut == PaintShortcut::Unscaled255) {
                out = C.mmx ? SubSat32(colour, dv) : Sub32(colour, dv);
            } else {
                out = Sub32(Scale32(t, w, k), dv);
            }
        } else {
            out = Mul32(t, dv, wx, kx);
        }
        StorePixel32(d, out);
    } else {
        const std::uint32_t dv = LoadPixel16(d);
        const std::uint32_t t = C.tint ? Tint16(colour, x.bright) : colour;
        std::uint32_t out;
        if constexpr (C.mode == 0) {
            if constexpr (kx == 0) {
                out = t;
            } else {
                out = Lerp16(t, dv, wx, kx);
            }
        } else if constexpr (C.mode == 1) {
            if constexpr (C.shortcut == PaintShortcut::Halve) {
                out = Halve16(colour, dv);
            } else if constexpr (kx == 0) {
                out = C.lerpTable ? LerpTable16(t, dv, x.lerpBlock) : LerpDiff16(t, dv, x.diffRow);
            } else {
                out = Lerp16(t, dv, wx * p, kx + 8);
            }
        } else if constexpr (C.mode == 2 || C.mode == 3) {
            if constexpr (C.shortcut == PaintShortcut::Unscaled255) {
                out = C.mode == 2 ? Add16<false>(colour, dv) : Sub16(colour, dv);
            } else {
                std::uint32_t pre;
                if constexpr (C.tint && weighted && !C.blend) {
                    // Without a blend image the alpha applies before the tint.
                    pre = Tint16(Scale16(colour, alpha, 8), x.bright);
                } else {
                    pre = Scale16(t, wx, kx);
                }
                const std::uint32_t s2 = Scale16(pre, p, 8);
                out = C.mode == 2 ? Add16(s2, dv) : Sub16(s2, dv);
            }
        } else {
            out = Mul16(t, dv, wx, kx);
        }
        StorePixel16(d, out);
    }
}

// One source pixel through transparency and the kernel. A source with its
// own alpha is blended by that alpha only where transparency is honoured;
// without it every pixel is painted in its colour, as if opaque (the device
// draws such a picture the same way).
template <PixelConfig C>
inline void PaintPixel(const PixelContext& x, const std::uint8_t* s, std::uint32_t blendByte, std::uint8_t* d)
{
    const SourceTexel t = FetchTexel<C>(x, s);
    if constexpr (!C.srcAlpha) {
        if constexpr (C.trans) {
            if ((t.raw & x.keyBits) == x.key) {
                return;
            }
        }
        ComposePixel<C, false>(x, t.colour, 0, blendByte, d);
    } else if constexpr (!C.trans) {
        ComposePixel<C, false>(x, t.colour, 0, blendByte, d);
    } else if (t.alpha == 255) {
        ComposePixel<C, false>(x, t.colour, 0, blendByte, d);
    } else if (t.alpha != 0) {
        ComposePixel<C, true>(x, t.colour, t.alpha, blendByte, d);
    } else if constexpr (C.mode == 4 && !C.mulAlpha0Keeps) {
        // Multiply paints an alpha-0 pixel with weight 0: black.
        ComposePixel<C, true>(x, t.colour, 0, blendByte, d);
    }
}

// The transparent value of a source as its pixels are compared.
inline std::uint32_t SourceKey(std::uint32_t transColour, bool palette, int depth)
{
    if (palette) {
        return transColour & 0xFFu;
    }
    return depth == 16 ? (transColour & 0xFFFFu) : transColour;
}

// Sets the key of x from a source's transparent colour and the bits of its
// pixels left out of the comparison.
inline void SetSourceKey(PixelContext& x, std::uint32_t transColour, std::uint32_t ignoredBits, bool palette, int depth)
{
    x.keyBits = SourceKey(~ignoredBits, palette, depth);
    x.key = SourceKey(transColour, palette, depth) & x.keyBits;
}
