// Glyph cells of a memory cache copied into a memory image, one loop per
// colour depth and font type.
//
// An antialiased cell's levels (coverage 0 to 15 sixteenths, and of the edge
// for type 3) become alphas as the texture cache's 4-bit alphas do, 15 being
// opaque, so that a font looks the same from either cache: written with the
// pixel for the caller to blend the image, or (Blend) blended straight into
// the destination the way the device blends a texture font's glyphs, the
// edge first and the glyph over it, with the device's rounding.
#include <algorithm>
#include <cstring>

#include "engine/frame/base/numbers.h"
#include "engine/graphics/font.h"

namespace {

// The alpha of a level: a 4-bit alpha widened to 8 bits.
constexpr unsigned LevelAlpha(unsigned level)
{
    return level * 17;
}

// One 8-bit channel: s over d by alpha a, rounded to nearest.
inline unsigned Over(unsigned s, unsigned d, unsigned a)
{
    const unsigned x = s * a + d * (255 - a) + 128;
    return (x + (x >> 8)) >> 8;
}

// rgb (0xRRGGBB) over one destination pixel without alpha by alpha a: a
// 5:6:5 pixel is widened to 8 bits a channel for the blend and cut back
// after it; an X8R8G8B8 pixel keeps its byte 3.
template <int Depth>
inline void BlendOver(BYTE* p, unsigned rgb, unsigned a)
{
    if (a == 0) return;
    const unsigned r = rgb >> 16 & 255, g = rgb >> 8 & 255, b = rgb & 255;
    if constexpr (Depth == 16) {
        const unsigned v = static_cast<unsigned>(p[0] | p[1] << 8);
        const unsigned dr = v >> 11 & 31, dg = v >> 5 & 63, db = v & 31;
        const unsigned out = (Over(r, dr << 3 | dr >> 2, a) >> 3) << 11 | (Over(g, dg << 2 | dg >> 4, a) >> 2) << 5 |
                             Over(b, db << 3 | db >> 2, a) >> 3;
        p[0] = static_cast<BYTE>(out);
        p[1] = static_cast<BYTE>(out >> 8);
    } else {
        p[0] = static_cast<BYTE>(Over(b, p[0], a));
        p[1] = static_cast<BYTE>(Over(g, p[1], a));
        p[2] = static_cast<BYTE>(Over(r, p[2], a));
    }
}

// One colour channel of type-3 mixing: edge moved towards text by t / 256.
inline unsigned MixChannel(unsigned text, unsigned edge, int t)
{
    const int d = static_cast<int>(text) - static_cast<int>(edge);
    return static_cast<unsigned>(static_cast<int>(edge) + ((d * t) >> 8));
}

template <int Depth>
unsigned Mix(unsigned text, unsigned edge, int t)
{
    if constexpr (Depth == 16) {
        const unsigned r = MixChannel(text >> 11 & 31, edge >> 11 & 31, t);
        const unsigned g = MixChannel(text >> 5 & 63, edge >> 5 & 63, t);
        const unsigned b = MixChannel(text & 31, edge & 31, t);
        return r << 11 | g << 5 | b;
    } else {
        const unsigned r = MixChannel(text >> 16 & 255, edge >> 16 & 255, t);
        const unsigned g = MixChannel(text >> 8 & 255, edge >> 8 & 255, t);
        const unsigned b = MixChannel(text & 255, edge & 255, t);
        return r << 16 | g << 8 | b;
    }
}

template <int Depth, bool Alpha>
constexpr int PixelBytes()
{
    return Depth == 8 ? 1 : (Depth == 16 && !Alpha ? 2 : 4);
}

// Writes a colour (and, for antialiased types, an alpha) into one pixel.
template <int Depth, bool Alpha>
inline void Put(BYTE* p, unsigned colour, unsigned alpha)
{
    if constexpr (Depth == 8) {
        p[0] = static_cast<BYTE>(colour);
    } else if constexpr (Depth == 16) {
        p[0] = static_cast<BYTE>(colour);
        p[1] = static_cast<BYTE>(colour >> 8);
        if constexpr (Alpha) p[2] = static_cast<BYTE>(alpha);
    } else if constexpr (Alpha) {
        p[0] = static_cast<BYTE>(colour);
        p[1] = static_cast<BYTE>(colour >> 8);
        p[2] = static_cast<BYTE>(colour >> 16);
        p[3] = static_cast<BYTE>(alpha);
    } else {
        std::memcpy(p, &colour, 4);
    }
}

template <int Depth, int Type, bool Blend>
void Paint(const GlyphPaint& g, const RECT& box)
{
    constexpr bool alpha = Type >= 2 && !Blend;
    constexpr int bytes = PixelBytes<Depth, alpha>();
    const RECT& c = box;
    // Blended: a level's alpha weighed by the whole draw's, as the device
    // modulates a texel's alpha by the vertex alpha.
    const auto weighed = [&](unsigned level) {
        const unsigned a = LevelAlpha(level);
        return g.Weight >= 255 ? a : (a * g.Weight + 127) / 255;
    };
    for (int dy = c.top; dy < c.bottom; ++dy) {
        BYTE* row = g.Pixels + static_cast<std::ptrdiff_t>(g.Pitch) * dy;
        for (int dx = c.left; dx < c.right; ++dx) {
            // The cell pixel this destination pixel shows.
            int cx, cy;
            if (g.Vertical) {
                cx = dy - g.DestY;
                cy = g.DestX - 1 - dx;
            } else {
                cx = dx - g.DestX;
                cy = dy - g.DestY;
            }
            const BYTE* cellRow = g.Cache + static_cast<std::ptrdiff_t>(g.CacheRowBytes) * (g.CellTop + cy);
            BYTE* p = row + dx * bytes;
            unsigned v;
            if constexpr (Type == 0) {
                const int x = g.CellLeft + cx;
                v = cellRow[x / 8] >> (7 - x % 8) & 1;
            } else {
                v = cellRow[g.CellLeft + cx];
            }
            if (v == 0) {
                if (!g.Trans) std::memset(p, 0, bytes);
                continue;
            }
            if constexpr (Type == 0) {
                Put<Depth, false>(p, g.Colour, 0);
            } else if constexpr (Type == 1) {
                Put<Depth, false>(p, v == 1 ? g.Colour : g.EdgeColour, 0);
            } else if constexpr (Blend) {
                if constexpr (Type == 3) BlendOver<Depth>(p, g.EdgeRgb, weighed(v >> 4));
                BlendOver<Depth>(p, g.ColourRgb, weighed(v & 15));
            } else if constexpr (Type == 2) {
                Put<Depth, true>(p, g.Colour, LevelAlpha(v));
            } else {
                // The glyph over its edge in one pixel: the alpha of both,
                // and the edge colour moved towards the text's by the
                // glyph's share of it.
                const unsigned ag = LevelAlpha(v & 15), ae = LevelAlpha(v >> 4);
                const unsigned a = ag + (ae * (255 - ag) + 127) / 255;
                if (a == 0) {
                    if (!g.Trans) std::memset(p, 0, bytes);
                    continue;
                }
                const int t = static_cast<int>((ag * 256 + a / 2) / a);
                Put<Depth, true>(p, Mix<Depth>(g.Colour, g.EdgeColour, t), a);
            }
        }
    }
}

template <int Depth>
void PaintDepth(const GlyphPaint& g, const RECT& box)
{
    switch (g.Type) {
    case 0:
        Paint<Depth, 0, false>(g, box);
        break;
    case 1:
        Paint<Depth, 1, false>(g, box);
        break;
    case 2:
        if constexpr (Depth != 8) {
            if (g.Blend) Paint<Depth, 2, true>(g, box);
            else Paint<Depth, 2, false>(g, box);
        }
        break;
    case 3:
        if constexpr (Depth != 8) {
            if (g.Blend) Paint<Depth, 3, true>(g, box);
            else Paint<Depth, 3, false>(g, box);
        }
        break;
    default:
        break;
    }
}

}  // namespace

void PaintGlyphToMemImg(const GlyphPaint& g)
{
    if (g.Pixels == nullptr || g.W <= 0 || g.H <= 0) return;
    // The glyph's destination rectangle, cut to the clip and to the image.
    RECT box = g.Vertical ? RECT{AddClamped(g.DestX, -g.H), g.DestY, g.DestX, AddClamped(g.DestY, g.W)}
                          : RECT{g.DestX, g.DestY, AddClamped(g.DestX, g.W), AddClamped(g.DestY, g.H)};
    box.left = std::max({box.left, g.Clip.left, LONG{0}});
    box.top = std::max({box.top, g.Clip.top, LONG{0}});
    box.right = std::min({box.right, g.Clip.right, static_cast<LONG>(g.ImageWidth)});
    box.bottom = std::min({box.bottom, g.Clip.bottom, static_cast<LONG>(g.ImageHeight)});
    if (box.right <= box.left || box.bottom <= box.top) return;
    switch (g.Depth) {
    case 8:
        PaintDepth<8>(g, box);
        break;
    case 16:
        PaintDepth<16>(g, box);
        break;
    case 32:
        PaintDepth<32>(g, box);
        break;
    default:
        break;
    }
}
