// Per-pixel work shared by the shape and transformed painters: the drawing
// state they read once per call, the solid-colour pixel of circles,
// rectangles, lines and one-colour triangles, and the texel pixel of the
// triangle and rotated painters. Both pixel kinds are templates over the
// call's decisions, so that a painter resolves the state once and runs one
// specialised loop.
#pragma once

#include <cstdint>
#include <type_traits>

#include "engine/soft/blend_kernels.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/memimg.h"
#include "platform/types.h"

// The drawing state as one painter call sees it.
struct PaintCallState {
    RECT area;           // DrawArea, cut to the destination's own bounds
    int mode;            // DrawBlendMode
    int param;           // DrawBlendParam
    std::uint32_t bright;  // DrawBright
};

// Reads the drawing state for painting into dst.
PaintCallState ReadPaintCallState(const MEMIMG* dst);

// Cuts r (left <= right, top <= bottom) to area; an r outside ends empty.
inline void ClipPaintRect(RECT* r, const RECT& area)
{
    if (r->left < area.left) r->left = area.left;
    if (r->top < area.top) r->top = area.top;
    if (r->right > area.right) r->right = area.right;
    if (r->bottom > area.bottom) r->bottom = area.bottom;
    if (r->right < r->left) r->right = r->left;
    if (r->bottom < r->top) r->bottom = r->top;
}

// True when the state paints at all: modes 0-4, and a non-zero parameter for
// alpha, add and subtract.
inline bool PaintModeActive(const PaintCallState& st)
{
    if (st.mode < 0 || st.mode > 4) return false;
    if (st.mode >= 1 && st.mode <= 3 && st.param == 0) return false;
    return true;
}

// The mode the pixel loops run: alpha at parameter 255 paints as copy.
inline int PaintEffectiveMode(const PaintCallState& st)
{
    return (st.mode == 1 && st.param == 255) ? 0 : st.mode;
}

inline bool PaintTinted(std::uint32_t bright)
{
    return (bright & 0xFFFFFFu) != 0xFFFFFFu;
}

inline std::uint32_t LoadPixel16(const BYTE* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8);
}
inline std::uint32_t LoadPixel32(const BYTE* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
inline void StorePixel16(BYTE* p, std::uint32_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void StorePixel32(BYTE* p, std::uint32_t v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

// ---------------------------------------------------------------------------
// Solid colour

// One colour combined with destination pixels. Colour type 0 is R5G6B5 in
// the low 16 bits, colour type 1 X8R8G8B8.
template <int ColourType, int Mode>
struct SolidPixel {
    static constexpr int kBytes = ColourType == 0 ? 2 : 4;
    std::uint32_t colour;  // tinted once per call
    std::uint32_t scaled;  // the colour through BlendMulTable[param] (add, subtract)
    std::uint32_t param;
    const std::int32_t* diffRow;

    void operator()(BYTE* p) const
    {
        if constexpr (ColourType == 0) {
            const std::uint32_t d = LoadPixel16(p);
            std::uint32_t r;
            if constexpr (Mode == 0) r = colour;
            else if constexpr (Mode == 1) r = LerpDiff16(colour, d, diffRow);
            else if constexpr (Mode == 2) r = Add16(scaled, d);
            else if constexpr (Mode == 3) r = Sub16(scaled, d);
            else r = Mul16(colour, d, 1, 0);
            StorePixel16(p, r);
        } else {
            const std::uint32_t d = LoadPixel32(p);
            std::uint32_t r;
            if constexpr (Mode == 0) r = colour;
            else if constexpr (Mode == 1) r = Lerp32(colour, d, param, 8);
            else if constexpr (Mode == 2) r = Add32(scaled, d);
            else if constexpr (Mode == 3) r = Sub32(scaled, d);
            else r = Mul32(colour, d, 1, 0);
            StorePixel32(p, r);
        }
    }
};

// Resolves the colour type, tint and mode of a solid-colour paint once and
// calls body(pixel) with the matching SolidPixel. Nothing is called for a
// colour type other than 0 or 1, a mode outside 0-4, or alpha, add and
// subtract at parameter 0. Returns false when body was not called.
template <class Body>
bool DispatchSolid(int colourType, std::uint32_t colour, const PaintCallState& st, Body&& body)
{
    if (colourType != 0 && colourType != 1) return false;
    if (!PaintModeActive(st)) return false;
    if (colourType == 0) {
        colour &= 0xFFFFu;
        if (PaintTinted(st.bright)) colour = Tint16(colour, st.bright);
    } else if (PaintTinted(st.bright)) {
        colour = Tint32(colour, st.bright) | (colour & 0xFF000000u);
    }
    const std::uint32_t p = static_cast<std::uint32_t>(st.param);
    const std::uint32_t scaled = colourType == 0 ? Scale16(colour, p, 8) : Scale32(colour, p, 8);
    const std::int32_t* diffRow = BlendDiffRow(st.param & 0xFF);
    const auto run = [&]<int CT, int M>() {
        body(SolidPixel<CT, M>{colour, scaled, p, diffRow});
    };
    const auto byMode = [&]<int CT>() {
        switch (PaintEffectiveMode(st)) {
        case 0: run.template operator()<CT, 0>(); break;
        case 1: run.template operator()<CT, 1>(); break;
        case 2: run.template operator()<CT, 2>(); break;
        case 3: run.template operator()<CT, 3>(); break;
        default: run.template operator()<CT, 4>(); break;
        }
    };
    if (colourType == 0) byMode.template operator()<0>();
    else byMode.template operator()<1>();
    return true;
}

// ---------------------------------------------------------------------------
// Texels of the transformed painters

// What a texel pixel needs besides its template switches.
struct TexelContext {
    const MemImgPalette* palette;  // the source's palette (palette sources)
    std::uint32_t transColour;     // as compared: index, 16-bit value or whole word
    std::uint32_t bright;
    std::uint32_t param;
    const std::int32_t* diffRow;   // BlendDiffRow(param)
};

// One source texel combined with one destination pixel, with every decision
// of the call fixed at compile time. The triangle and the rotated painters
// share it: no parameter shortcuts (no halving at 128, no unscaled add or
// subtract at 255, no lerp table), the 16-bit alpha blend with the parameter
// as its only weight goes through BlendDiffTable, and multiply paints a
// transparent (alpha 0) texel with weight 0.
template <int CT, bool Pal, int Mode, bool Blend, bool Tint, bool Alpha, bool Trans>
struct TexelPixel {
    static constexpr int kDstBytes = CT == 0 ? 2 : 4;
    static constexpr int kSrcBytes = Pal ? 1 : (Alpha ? 4 : (CT == 0 ? 2 : 4));
    static constexpr bool kBlend = Blend;
    TexelContext c;

    // dp: destination pixel; sp: the texel; blendByte: the blend image's byte
    // at the texel's position (read only when Blend).
    void operator()(BYTE* dp, const BYTE* sp, std::uint32_t blendByte) const
    {
        std::uint32_t raw;
        std::uint32_t s;
        std::uint32_t a = 0;
        if constexpr (Pal) {
            raw = sp[0];
            if constexpr (Trans) {
                if (raw == c.transColour) return;
            }
            s = CT == 0 ? c.palette->Color16[raw] : c.palette->Color32[raw];
        } else {
            raw = CT == 0 ? LoadPixel16(sp) : LoadPixel32(sp);
            if constexpr (Alpha) {
                a = CT == 0 ? sp[2] : (raw >> 24);
                if constexpr (CT == 0) raw &= 0xFFFFu;
            } else if constexpr (Trans) {
                if (raw == c.transColour) return;
            }
            s = raw;
        }
        // Alpha sources: under trans alpha 0 skips (multiply paints it with
        // weight 0) and alpha 255 drops the alpha weight; without trans every
        // texel is weighted by its alpha.
        bool weighted = false;
        if constexpr (!Pal && Alpha) {
            if constexpr (Trans) {
                if (a == 0) {
                    if constexpr (Mode != 4) return;
                    weighted = true;
                } else {
                    weighted = a != 255;
                }
            } else {
                weighted = true;
            }
        }
        const std::uint32_t s0 = s;  // untinted
        if constexpr (Tint) s = CT == 0 ? Tint16(s, c.bright) : Tint32(s, c.bright);

        // Weights other than the parameter, and all of them.
        std::uint32_t wPre = 1;
        int kPre = 0;
        if constexpr (Blend) {
            wPre *= BlendBorderTable[blendByte];
            kPre += 8;
        }
        if (weighted) {
            wPre *= a;
            kPre += 8;
        }
        std::uint32_t wAll = wPre;
        int kAll = kPre;
        if constexpr (Mode >= 1 && Mode <= 3) {
            wAll *= c.param;
            kAll += 8;
        }

        if constexpr (CT == 0) {
            const std::uint32_t d = LoadPixel16(dp);
            std::uint32_t r;
            if constexpr (Mode == 0) {
                r = kAll == 0 ? s : Lerp16(s, d, wAll, kAll);
            } else if constexpr (Mode == 1) {
                r = kPre == 0 ? LerpDiff16(s, d, c.diffRow) : Lerp16(s, d, wAll, kAll);
            } else if constexpr (Mode == 2 || Mode == 3) {
                std::uint32_t x;
                if constexpr (Tint && !Blend) {
                    // The alpha scaling comes before the tint here.
                    x = weighted ? Tint16(Scale16(s0, a, 8), c.bright) : s;
                } else {
                    x = kPre == 0 ? s : Scale16(s, wPre, kPre);
                }
                const std::uint32_t S = Scale16(x, c.param, 8);
                r = Mode == 2 ? Add16(S, d) : Sub16(S, d);
            } else {
                r = Mul16(s, d, wAll, kAll);
            }
            StorePixel16(dp, r);
        } else {
            const std::uint32_t d = LoadPixel32(dp);
            std::uint32_t r;
            if constexpr (Mode == 0) {
                if (kAll == 0) r = Tint ? (s | (d & 0xFF000000u)) : s;
                else r = Lerp32(s, d, wAll, kAll);
            } else if constexpr (Mode == 1) {
                r = Lerp32(s, d, wAll, kAll);
            } else if constexpr (Mode == 2 || Mode == 3) {
                const std::uint32_t S = Scale32(s, wAll, kAll);
                r = Mode == 2 ? Add32(S, d) : Sub32(S, d);
            } else {
                r = Mul32(s, d, wAll, kAll);
            }
            StorePixel32(dp, r);
        }
    }
};

// Calls f(std::true_type) or f(std::false_type).
template <class F>
inline void WithFlag(bool flag, F&& f)
{
    if (flag) f(std::true_type{});
    else f(std::false_type{});
}

// Resolves the source kind, mode, blend image, tint, source alpha and
// transparency of a textured paint once and calls body(pixel) with the
// matching TexelPixel. Nothing is called (false) for a source colour type
// other than 0 or 1, or when the state paints nothing.
template <class Body>
bool DispatchTexel(const MEMIMG* src, const PaintCallState& st, int trans, bool blend, Body&& body)
{
    if (src->ColorType != 0 && src->ColorType != 1) return false;
    if (!PaintModeActive(st)) return false;
    const bool pal = src->PaletteFlag == 1;
    const bool alpha = !pal && src->AlphaFlag == 1;
    TexelContext ctx{};
    ctx.palette = src->Palette;
    ctx.transColour = pal ? (src->TransColor & 0xFFu)
                          : (src->ColorType == 0 ? (src->TransColor & 0xFFFFu) : src->TransColor);
    ctx.bright = st.bright;
    ctx.param = static_cast<std::uint32_t>(st.param);
    ctx.diffRow = BlendDiffRow(st.param & 0xFF);
    const int mode = PaintEffectiveMode(st);
    const auto withMode = [&](auto ct, auto palT, auto blendT, auto tintT, auto alphaT, auto transT) {
        constexpr int CT = decltype(ct)::value;
        constexpr bool P = decltype(palT)::value;
        constexpr bool B = decltype(blendT)::value;
        constexpr bool T = decltype(tintT)::value;
        constexpr bool A = decltype(alphaT)::value;
        constexpr bool R = decltype(transT)::value;
        switch (mode) {
        case 0: body(TexelPixel<CT, P, 0, B, T, A, R>{ctx}); break;
        case 1: body(TexelPixel<CT, P, 1, B, T, A, R>{ctx}); break;
        case 2: body(TexelPixel<CT, P, 2, B, T, A, R>{ctx}); break;
        case 3: body(TexelPixel<CT, P, 3, B, T, A, R>{ctx}); break;
        default: body(TexelPixel<CT, P, 4, B, T, A, R>{ctx}); break;
        }
    };
    const auto rest = [&](auto ct, auto palT) {
        WithFlag(blend, [&](auto blendT) {
            WithFlag(PaintTinted(st.bright), [&](auto tintT) {
                WithFlag(trans != 0, [&](auto transT) {
                    if constexpr (decltype(palT)::value) {
                        withMode(ct, palT, blendT, tintT, std::false_type{}, transT);
                    } else {
                        WithFlag(alpha, [&](auto alphaT) { withMode(ct, palT, blendT, tintT, alphaT, transT); });
                    }
                });
            });
        });
    };
    const auto byPalette = [&](auto ct) { WithFlag(pal, [&](auto palT) { rest(ct, palT); }); };
    if (src->ColorType == 0) byPalette(std::integral_constant<int, 0>{});
    else byPalette(std::integral_constant<int, 1>{});
    return true;
}
