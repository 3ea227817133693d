// The per-call set-up shared by the shape and transformed painters: the
// drawing state they read once, and the dispatch of a call's decisions to
// one specialised loop. The per-pixel arithmetic is the image painters'
// pixel step (ComposePixel, PaintPixel) with a compile-time PixelConfig.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/soft/blend_tables.h"
#include "engine/soft/memimg.h"
#include "engine/soft/render_state.h"
#include "engine/soft/paint_dispatch.h"
#include "engine/soft/paint_pixel.h"
#include "platform/types.h"

// The drawing state as one painter call sees it.
struct PaintCallState {
    RECT area;             // DrawArea, cut to the destination's own bounds
    int mode;              // DrawBlendMode
    int param;             // DrawBlendParam
    std::uint32_t bright;  // DrawBright
};

// Cuts r (left <= right, top <= bottom) to area; an r outside ends empty.
inline void ClipPaintRect(RECT* r, const RECT& area)
{
    ClipRectBody(r, &area);
}

// Reads the drawing state for painting into dst. (Inline: the painter reads
// the fields at once, and a record handed back through memory would make
// those reads wait for its wide store.)
inline PaintCallState ReadPaintCallState(const MEMIMG* dst)
{
    const PaintState& rs = CurrentPaintState;
    PaintCallState st;
    // The painters trust the draw area to lie inside the destination; cutting
    // it to the destination keeps a wider area from reaching past its pixels.
    st.area = rs.DrawArea;
    const RECT bounds{0, 0, dst->Width, dst->Height};
    ClipPaintRect(&st.area, bounds);
    st.mode = rs.DrawBlendMode;
    st.param = rs.DrawBlendParam;
    st.bright = rs.DrawBright;
    return st;
}

inline bool PaintTinted(std::uint32_t bright)
{
    return (bright & 0xFFFFFFu) != 0xFFFFFFu;
}

// Calls f(std::true_type) or f(std::false_type).
template <class F>
inline void WithFlag(bool flag, F&& f)
{
    if (flag) f(std::true_type{});
    else f(std::false_type{});
}

// Calls f(std::integral_constant<int, m>) for the mode m of 0..4.
template <class F>
inline void WithMode(int mode, F&& f)
{
    switch (mode) {
    case 0: f(std::integral_constant<int, 0>{}); break;
    case 1: f(std::integral_constant<int, 1>{}); break;
    case 2: f(std::integral_constant<int, 2>{}); break;
    case 3: f(std::integral_constant<int, 3>{}); break;
    default: f(std::integral_constant<int, 4>{}); break;
    }
}

// ---------------------------------------------------------------------------
// Solid colour

// One colour (tinted once per call) combined with destination pixels.
template <int Depth, int Mode>
struct SolidPixel {
    static constexpr int kBytes = Depth / 8;
    static constexpr PixelConfig kConfig{Depth, false, false, Mode};
    PixelContext ctx;
    std::uint32_t colour;

    void operator()(BYTE* p) const { ComposePixel<kConfig, false>(ctx, colour, 0, 0, p); }
};

// Resolves the colour type, tint and mode of a solid-colour paint once and
// calls body(pixel) with the matching SolidPixel. Nothing is called (false)
// for a colour type other than 0 or 1, a mode outside 0-4, or alpha, add and
// subtract at parameter 0.
template <class Body>
bool DispatchSolid(int colourType, std::uint32_t colour, const PaintCallState& st, Body&& body)
{
    if (colourType != 0 && colourType != 1) return false;
    const int mode = EffectivePaintMode(st.mode, st.param);
    if (mode < 0) return false;
    // The colour is tinted once; a 32-bit colour keeps its byte 3.
    if (colourType == 0) {
        colour &= 0xFFFFu;
        if (PaintTinted(st.bright)) colour = Tint16(colour, st.bright);
    } else if (PaintTinted(st.bright)) {
        colour = Tint32(colour, st.bright) | (colour & 0xFF000000u);
    }
    PixelContext ctx;
    ctx.param = static_cast<std::uint32_t>(st.param);
    ctx.diffRow = BlendDiffRow(st.param & 0xFF);
    // (Named from the global scope: no other SolidPixel a file has in view is taken.)
    WithMode(mode, [&](auto m) {
        if (colourType == 0) body(::SolidPixel<16, decltype(m)::value>{ctx, colour});
        else body(::SolidPixel<32, decltype(m)::value>{ctx, colour});
    });
    return true;
}

// ---------------------------------------------------------------------------
// Texels of the transformed painters

// One source texel combined with one destination pixel. The transformed
// painters use no parameter shortcuts (no halving at 128, no unscaled add or
// subtract at 255, no lerp table, no MMX forms), and multiply paints an alpha
// 0 texel with weight 0.
template <PixelConfig C>
struct TexelStep {
    static constexpr int kDstBytes = C.depth / 8;
    static constexpr int kSrcBytes = SourcePixelBytes(C);
    static constexpr bool kBlend = C.blend;
    const PixelContext* ctx;

    void operator()(BYTE* dp, const BYTE* sp, std::uint32_t blendByte) const { PaintPixel<C>(*ctx, sp, blendByte, dp); }
};

// Resolves the source kind, mode, blend image, tint, source alpha and
// transparency of a textured paint once and calls body(step) with the
// matching TexelStep. Nothing is called (false) for a source colour type
// other than 0 or 1, or when the state paints nothing.
template <class Body>
bool DispatchTexel(const MEMIMG* src, const PaintCallState& st, int trans, bool blend, Body&& body)
{
    if (src->ColorType != 0 && src->ColorType != 1) return false;
    const int mode = EffectivePaintMode(st.mode, st.param);
    if (mode < 0) return false;
    const bool pal = src->PaletteFlag == 1;
    const bool alpha = !pal && src->AlphaFlag == 1;
    const int depth = src->ColorType == 0 ? 16 : 32;
    PixelContext ctx;
    ctx.param = static_cast<std::uint32_t>(st.param);
    ctx.bright = st.bright;
    SetSourceKey(ctx, src->TransColor, src->TransIgnoredBits, pal, depth);
    ctx.palette = src->Palette;
    ctx.diffRow = BlendDiffRow(st.param & 0xFF);
    const auto run = [&](auto d, auto p, auto a, auto m, auto b, auto t, auto r) {
        constexpr PixelConfig C{decltype(d)::value, decltype(p)::value, decltype(a)::value, decltype(m)::value,
                                decltype(b)::value, decltype(t)::value, decltype(r)::value};
        body(TexelStep<C>{&ctx});
    };
    const auto withDepth = [&](auto d) {
        WithFlag(pal, [&](auto p) {
            WithMode(mode, [&](auto m) {
                WithFlag(blend, [&](auto b) {
                    WithFlag(PaintTinted(st.bright), [&](auto t) {
                        WithFlag(trans != 0, [&](auto r) {
                            if constexpr (decltype(p)::value) {
                                run(d, p, std::false_type{}, m, b, t, r);
                            } else {
                                WithFlag(alpha, [&](auto a) { run(d, p, a, m, b, t, r); });
                            }
                        });
                    });
                });
            });
        });
    };
    if (depth == 16) withDepth(std::integral_constant<int, 16>{});
    else withDepth(std::integral_constant<int, 32>{});
    return true;
}
