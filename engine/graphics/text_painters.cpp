// Glyph cells of a memory cache copied into a memory image, one loop per
// colour depth and font type.
#include <algorithm>
#include <cstring>

#include "engine/frame/base/numbers.h"
#include "engine/graphics/font.h"

namespace {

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

template <int Depth, int Type>
void Paint(const GlyphPaint& g, const RECT& box)
{
    constexpr bool alpha = Type >= 2;
    constexpr int bytes = PixelBytes<Depth, alpha>();
    const RECT& c = box;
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
            } else if constexpr (Type == 2) {
                Put<Depth, true>(p, g.Colour, v * 16);
            } else {
                const int gl = static_cast<int>(v & 15), el = static_cast<int>(v >> 4);
                if (gl == 15) {
                    Put<Depth, true>(p, g.Colour, 255);
                } else if (gl == 0) {
                    if (el == 0) {
                        if (!g.Trans) std::memset(p, 0, bytes);
                    } else {
                        Put<Depth, true>(p, g.EdgeColour, static_cast<unsigned>(16 * el));
                    }
                } else {
                    const int a = 16 * gl + el * (15 - gl);
                    const int t = 4096 * gl / a;
                    Put<Depth, true>(p, Mix<Depth>(g.Colour, g.EdgeColour, t), static_cast<unsigned>(a));
                }
            }
        }
    }
}

template <int Depth>
void PaintDepth(const GlyphPaint& g, const RECT& box)
{
    switch (g.Type) {
    case 0:
        Paint<Depth, 0>(g, box);
        break;
    case 1:
        Paint<Depth, 1>(g, box);
        break;
    case 2:
        if constexpr (Depth != 8) Paint<Depth, 2>(g, box);
        break;
    case 3:
        if constexpr (Depth != 8) Paint<Depth, 3>(g, box);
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
