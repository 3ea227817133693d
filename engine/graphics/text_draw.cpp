// Measuring and drawing Shift-JIS strings from a font's glyph cache.
#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/d3d/d3d.h"
#include "engine/d3d/draw3d.h"
#include "engine/ddraw/draw_soft.h"
#include "engine/ddraw/draw_target.h"
#include "engine/graphics/mask_screen.h"
#include "engine/soft/memimg.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/texture_draw_screen.h"
#include "engine/frame/base/log.h"
#include "engine/frame/base/numbers.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/message_pump.h"
#include "engine/graphics/draw_entries.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/render_state.h"

namespace {

// A colour tinted by DrawBright: the screen value (without the bits of no
// channel) and the packed 0xRRGGBB form.
struct TintedColour {
    unsigned Value;
    unsigned Packed;
};

TintedColour Tint(int colour)
{
    int r = 0, g = 0, b = 0;
    SplitScreenColor(colour, &r, &g, &b);
    const DWORD bright = CurrentPaintState.DrawBright;
    r = r * static_cast<int>(bright >> 16 & 0xFF) / 255;
    g = g * static_cast<int>(bright >> 8 & 0xFF) / 255;
    b = b * static_cast<int>(bright & 0xFF) / 255;
    const unsigned none = static_cast<unsigned>(MakeScreenColorBody(0, 0, 0));
    return TintedColour{static_cast<unsigned>(MakeScreenColorBody(r, g, b)) & ~none,
                        static_cast<unsigned>(r << 16 | g << 8 | b)};
}

// The cache entry of a character, rendering it alone when it is not cached.
const GlyphCacheEntry* Lookup(FontHandleData* f, int font, const CharListEntry& c)
{
    const FontCodeMapEntry& m = f->CodeMap[CharKey(c)];
    if (m.Cached == 1) return &f->Glyphs[m.Entry];
    const GlyphCacheEntry* g = RenderGlyphsToCache(1, &c, font);
    if (g == nullptr) FatalErrorExit("テキストキャッシュの作成に失敗しました");
    return g;
}

bool IsSpace(const CharListEntry& c)
{
    return (c.Bytes[0] == 0x20 && c.Bytes[1] == 0) || (c.Bytes[0] == 0x81 && c.Bytes[1] == 0x40);
}

int SoftScreenDepth()
{
    if (gScreenState.ScreenBits == 8) return 8;
    return GetDrawColorBits();
}

// Glyphs of a texture-cache font drawn as parts of its cache graph, tinted by
// DrawBright with the blend graph off; both are put back at the end.
class TextureGlyphs {
public:
    TextureGlyphs(const FontHandleData& f, unsigned text, unsigned edge)
        : f_(f), text_(text), edge_(edge), bright_(gRenderState.DrawBright),
          blend_(gRenderState.BlendGraphHandle), border_(gRenderState.BlendGraphBorderParam),
          range_(gRenderState.BlendGraphBorderRange)
    {
        SelectBlendGraph(-1, 0, 0);
    }
    ~TextureGlyphs()
    {
        SelectBlendGraph(blend_, border_, range_);
        SetBrightColor(bright_);
    }
    TextureGlyphs(const TextureGlyphs&) = delete;
    TextureGlyphs& operator=(const TextureGlyphs&) = delete;

    // The cell (cellLeft, cellTop, w by h) with its box's top-left at (x, y).
    void Horizontal(int x, int y, int cellLeft, int cellTop, int w, int h) const
    {
        if ((f_.Type & 1) != 0) {
            SetBrightColor(edge_);
            BlitGraphRectBody(x, y, cellLeft, cellTop, w, h, f_.EdgeGraph, 1, 0);
        }
        SetBrightColor(text_);
        BlitGraphRectBody(x, y, cellLeft, cellTop, w, h, f_.CacheGraph, 1, 0);
    }

    // The cell turned a quarter turn clockwise: its box covers (r - h, t) to
    // (r, t + w). The whole graph is drawn turned, and the draw area lets
    // only the cell through.
    void Vertical(int r, int t, int cellLeft, int cellTop, int w, int h) const
    {
        const RECT& now = gRenderState.DrawArea;
        RECT area{std::max<LONG>(ClampToInt(std::int64_t{r} - h - 1), now.left), std::max<LONG>(t, now.top),
                  std::min<LONG>(AddClamped(r, 1), now.right), std::min<LONG>(AddClamped(t, w), now.bottom)};
        if (area.right <= area.left || area.bottom <= area.top) return;
        const ScopedDrawArea narrowed(area, true);
        const float a = static_cast<float>(r + cellTop) - 0.5f, b = static_cast<float>(t - cellLeft) - 0.5f;
        const float height = static_cast<float>(f_.CacheHeight);
        const auto quad = [&](int graph, float width) {
            BlitGraphQuadBody(a, b, a, b + width, a - height, b + width, a - height, b, graph, 1);
        };
        if ((f_.Type & 1) != 0) {
            SetBrightColor(edge_);
            quad(f_.EdgeGraph, static_cast<float>(f_.CacheWidth));
            SetBrightColor(text_);
            quad(f_.CacheGraph, static_cast<float>(2 * f_.CacheWidth));
        } else {
            SetBrightColor(text_);
            quad(f_.CacheGraph, static_cast<float>(f_.CacheWidth));
        }
    }

private:
    const FontHandleData& f_;
    unsigned text_, edge_;
    DWORD bright_;
    int blend_, border_, range_;
};

}  // namespace

int IsMultiByteLead(const char* p, int charsetIndex)
{
    const BYTE b = static_cast<BYTE>(*p);
    if (charsetIndex == 2) return (b & 0x80) != 0 ? 1 : 0;
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC) ? 1 : 0;
}

namespace {

// How a memory-cache font's glyphs reach the destination: in the colours
// tinted here, in the colours as given, or blended by coverage (antialiased
// fonts, from the tinted colours).
enum class GlyphColours { Tinted, AsGiven, Blended };

int DrawText(GlyphColours how, int draw, int x, int y, const char* text, int colour, MEMIMG* dest, const RECT* clip,
             int trans, int font, int edgeColour, int length, int vertical, int* size, int weight = 255)
{
    const bool tint = how != GlyphColours::AsGiven;
    if (GetDirectDrawObject() == nullptr) return -1;
    FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    const TintedColour textTint = Tint(colour), edgeTint = Tint(edgeColour);
    const unsigned textValue = tint ? textTint.Value : static_cast<unsigned>(colour);
    const unsigned edgeValue = tint ? edgeTint.Value : static_cast<unsigned>(edgeColour);
    if (text == nullptr || text[0] == '\0') return 0;
    int n = static_cast<int>(std::strlen(text));
    if (length != -1 && length < n) n = length < 0 ? 0 : length;

    GlyphPaint paint{};
    if (draw == 1 && dest != nullptr && f->TextureCache == 0) {
        paint.Pixels = dest->Pixels;
        paint.Pitch = dest->Pitch;
        paint.ImageWidth = dest->Width;
        paint.ImageHeight = dest->Height;
        paint.Clip = clip != nullptr ? *clip : RECT{0, 0, dest->Width, dest->Height};
        paint.Cache = f->CacheBitmap;
        paint.CacheRowBytes = f->CacheRowBytes;
        paint.Type = f->Type;
        paint.Colour = textValue;
        paint.EdgeColour = edgeValue;
        paint.Trans = trans;
        paint.Vertical = vertical;
        paint.Depth = SoftScreenDepth();
        paint.Blend = how == GlyphColours::Blended ? 1 : 0;
        paint.ColourRgb = textTint.Packed;
        paint.EdgeRgb = edgeTint.Packed;
        paint.Weight = static_cast<unsigned>(std::clamp(weight, 0, 255));
    }

    // A texture-cache font draws from its cache graph through the graph
    // entries, whatever the destination.
    std::optional<TextureGlyphs> glyphs;
    if (draw == 1 && f->TextureCache != 0 && f->CacheGraph != -1) glyphs.emplace(*f, textTint.Packed, edgeTint.Packed);

    // The string goes in pieces of at most one character list.
    CharListEntry list[kTextCharListMax];
    int width = 0, pos = 0;
    while (pos < n) {
        int count = 0, used = 0;
        CacheStringGlyphs(font, text + pos, n - pos, list, &count, &used);
        pos += used;
        for (int i = 0; i < count; ++i) {
            const GlyphCacheEntry* g = Lookup(f, font, list[i]);
            const bool ink = !IsSpace(list[i]) && (g->BoxWidth != 0 || g->BoxHeight != 0);
            if (ink && glyphs) {
                const int cellLeft = (g->CacheSlot / f->CellsPerColumn) * f->CellSide;
                const int cellTop = (g->CacheSlot % f->CellsPerColumn) * f->CellSide;
                if (vertical) {
                    glyphs->Vertical(ClampToInt(std::int64_t{x} + f->LineHeight - g->YOffset),
                                     ClampToInt(std::int64_t{y} + width + g->XOffset), cellLeft, cellTop,
                                     g->BoxWidth, g->BoxHeight);
                } else {
                    glyphs->Horizontal(ClampToInt(std::int64_t{x} + width + g->XOffset), AddClamped(y, g->YOffset),
                                       cellLeft, cellTop, g->BoxWidth, g->BoxHeight);
                }
            }
            if (draw == 1 && paint.Pixels != nullptr && ink) {
                paint.CellLeft = (g->CacheSlot / f->CellsPerColumn) * f->CellSide;
                paint.CellTop = (g->CacheSlot % f->CellsPerColumn) * f->CellSide;
                paint.W = g->BoxWidth;
                paint.H = g->BoxHeight;
                if (vertical) {
                    paint.DestX = ClampToInt(std::int64_t{x} + f->LineHeight - g->YOffset);
                    paint.DestY = ClampToInt(std::int64_t{y} + width + g->XOffset);
                } else {
                    paint.DestX = ClampToInt(std::int64_t{x} + width + g->XOffset);
                    paint.DestY = AddClamped(y, g->YOffset);
                }
                PaintGlyphToMemImg(paint);
            }
            width += g->Advance + f->Spacing;
        }
        if (used == 0) break;
    }
    if (size != nullptr) {
        size[0] = vertical ? f->LineHeight : width;
        size[1] = vertical ? width : f->LineHeight;
    }
    return width;
}

}  // namespace

int DrawTextCore(int draw, int x, int y, const char* text, int colour, MEMIMG* dest, const RECT* clip, int trans,
                 int font, int edgeColour, int length, int vertical, int* size)
{
    return DrawText(GlyphColours::Tinted, draw, x, y, text, colour, dest, clip, trans, font, edgeColour, length,
                    vertical, size);
}

int DrawTextCoreUntinted(int draw, int x, int y, const char* text, int colour, MEMIMG* dest, const RECT* clip,
                         int trans, int font, int edgeColour, int length, int vertical, int* size)
{
    return DrawText(GlyphColours::AsGiven, draw, x, y, text, colour, dest, clip, trans, font, edgeColour, length,
                    vertical, size);
}

int DrawTextCoreBlended(int x, int y, const char* text, int colour, MEMIMG* dest, const RECT* clip, int font,
                        int edgeColour, int vertical, int weight)
{
    return DrawText(GlyphColours::Blended, 1, x, y, text, colour, dest, clip, 1, font, edgeColour, -1, vertical,
                    nullptr, weight);
}

int MeasureTextWidthBody(const char* text, int length, int font, int vertical)
{
    return DrawTextCore(0, 0, 0, text, 0, nullptr, nullptr, 0, font, 0, length, vertical, nullptr);
}

int PutStringWithFontBody(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical)
{
    const RECT& area = CurrentPaintState.DrawArea;
    if (text == nullptr || text[0] == '\0') return 0;
    if (area.right <= area.left || area.bottom <= area.top) return EmptyAreaResult();
    const bool direct3d = gRenderState.UseTextureGraphs != 0 && gGraphics.Direct3DUsable != 0;
    if (GetFontRecord(font) == nullptr) {
        LogAdd("フォントハンドル値が異常です\n");
        return -1;
    }
    WaitWhileInactive();
    const FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;  // deleted while the wait pumped messages
    // The device cannot subtract: a texture font's glyphs are added between
    // two inversions of the rectangle they can touch. Memory-cache fonts are
    // painted by software, which subtracts itself.
    const bool subtract = direct3d && f->TextureCache != 0 && gRenderState.DrawBlendMode == 3;
    // The rectangle the text can change, for the software front screen, the
    // mask and the subtraction: from (x, y) to the draw area's far edge, one
    // line deep (the line's full height, edges included). Vertical text runs
    // down a column.
    const bool front = IsSoftwareScreen() == 1 && gScreenState.ScreenBits != 8 && GetDrawTarget() == -4;
    const int depth = f->Size + 3 > f->LineHeight ? f->Size + 3 : f->LineHeight;
    RECT update{x, y, area.right, AddClamped(y, depth)};
    if (vertical) update = {x, y, AddClamped(x, depth), area.bottom};
    if ((front || subtract || GetMaskInEffect() != 0) && (update.left >= update.right || update.top >= update.bottom))
        return 0;
    if (front && gScreenState.FrontMemImgStale == 1) CopyFrontToMemImg();
    if (BeginTextureScreenDraw(update) < 0) return -1;
    const auto draw = [&] {
        if (!direct3d) return DrawStringSoft(x, y, text, colour, font, edgeColour, vertical);
        if (!subtract) return G_D3D_DrawString(x, y, text, colour, font, edgeColour, vertical);
        const DWORD tint = gRenderState.DrawBright;
        const int param = gRenderState.DrawBlendParam;
        const int white = MakeScreenColorBody(255, 255, 255);
        const auto invert = [&] {
            SetBrightColor(0xFFFFFF);
            SetBlendModeParam(3, 255);
            G_D3D_DrawFilledRect(update.left, update.top, update.right, update.bottom, white);
            SetBrightColor(tint);
        };
        invert();
        SetBlendModeParam(5, param);
        const int drawn = G_D3D_DrawString(x, y, text, colour, font, edgeColour, vertical);
        invert();
        SetBlendModeParam(3, param);
        return drawn;
    };
    // With the mask in effect the text goes into the mask's store over the
    // update rectangle.
    int result = DrawThroughMask(update, draw);
    if (EndTextureScreenDraw(result >= 0) < 0) result = -1;
    if (front) CopyMemImgToFrontRect(&update);
    return result;
}
