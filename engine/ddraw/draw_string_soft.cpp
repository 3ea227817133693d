// Strings on the software screen and on locked DirectDraw surfaces.
#include "engine/ddraw/draw_soft.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/screen.h"
#include "engine/d3d/d3d.h"
#include "engine/frame/base/numbers.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/surface_list.h"
#include "engine/ddraw/surface2d.h"
#include "engine/graphics/font.h"
#include "engine/soft/color_format.h"
#include "engine/soft/memimg.h"
#include "engine/soft/paint_setup.h"
#include "engine/soft/render_state.h"

namespace {

// A string must blend when a blend mode is set other than plain opaque
// drawing, or when its font is antialiased (its glyphs carry coverage).
bool MustBlend(const FontHandleData& f)
{
    const PaintState& rs = CurrentPaintState;
    const bool antialiased = (f.Type & 2) != 0;
    return (rs.DrawBlendMode != 0 || antialiased) &&
           (antialiased || rs.DrawBlendMode != 1 || rs.DrawBlendParam != 255);
}

// 5:5:5 and other layouts are painted through views in the standard layout
// of their depth.
bool ScreenNeedsConversion()
{
    return gScreenState.ScreenColorClass == 1 || gScreenState.ScreenColorClass == 3;
}

// A text colour as the glyph painters write it: tinted in the screen's
// format, then, for a view of the standard layout on a screen of another
// layout, converted. The painters are then called untinted.
int PaintedColour(int colour, bool convert)
{
    int r = 0, g = 0, b = 0;
    SplitScreenColor(colour, &r, &g, &b);
    const DWORD bright = CurrentPaintState.DrawBright;
    r = r * static_cast<int>(bright >> 16 & 0xFF) / 255;
    g = g * static_cast<int>(bright >> 8 & 0xFF) / 255;
    b = b * static_cast<int>(bright & 0xFF) / 255;
    const unsigned value = static_cast<unsigned>(MakeScreenColorBody(r, g, b));
    if (!convert) return static_cast<int>(value & ~static_cast<unsigned>(MakeScreenColorBody(0, 0, 0)));
    const ColorFormat* standard = GetMemImgColorFormat(gScreenState.ScreenBits == 16 ? 0 : 1, 0, 0);
    return static_cast<int>(ConvertFormatColor(standard, &gScreenState.ScreenColorFormat, value));
}

// Draws the string into the font's screen-sized draw screen at (0, 0), then
// that image at (x, y) onto the draw target with the current blending. The
// glyph colours already hold the tint, so the image is drawn untinted.
int DrawStringThroughFontScreen(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical,
                                int w, int h)
{
    if (PrepareFontScreens(font) != 0) return -1;
    const FontHandleData* f = GetFontRecord(font);
    Surface2D* screen = f != nullptr ? GetSurface2DChecked(f->DrawScreen) : nullptr;
    SurfaceData* e = screen != nullptr ? GetSurfaceRecord(screen->SurfaceDataHandle) : nullptr;
    if (e == nullptr || e->Software != 1 || !HasMemImgPixels(&e->Image)) return -1;
    MEMIMG& image = e->Image;

    PaintState& rs = CurrentPaintState;
    const RECT keptArea = rs.DrawArea;
    const DWORD keptBright = rs.DrawBright;
    // The draw screen holds the standard layout of the screen's depth.
    const bool convert = !IsSoftwareScreen() && ScreenNeedsConversion();
    int sw = gScreenState.ScreenWidth, sh = gScreenState.ScreenHeight;
    if (sw == 0 || sh == 0) sw = 640, sh = 480;
    RECT area{0, 0, w, h};
    const RECT screenRect{0, 0, sw, sh};
    ClipRectBody(&area, &screenRect);
    rs.DrawArea = area;

    // Without an alpha channel the background is keyed: a colour that is
    // neither the text's nor the edge's.
    const int painted = PaintedColour(colour, convert);
    const int paintedEdge = PaintedColour(edgeColour, convert);
    if (image.AlphaFlag != 0) {
        image.TransColor = 0;
    } else {
        while (image.TransColor == static_cast<DWORD>(painted) || image.TransColor == static_cast<DWORD>(paintedEdge))
            ++image.TransColor;
    }
    FillMemImgRect(&image, &area, image.TransColor);

    const int drawn =
        DrawTextCoreUntinted(1, 0, 0, text, painted, &image, &area, 1, font, paintedEdge, -1, vertical, nullptr);
    int result = -1;
    if (drawn >= 0) {
        rs.DrawBright = 0xFFFFFF;
        RECT dest{x, y, AddClamped(x, w), AddClamped(y, h)};
        ClipRectBody(&dest, &keptArea);
        rs.DrawArea = dest;
        DrawSurface2DSoft(x, y, f->DrawScreen, 1);
        result = 0;
    }
    rs.DrawArea = keptArea;
    rs.DrawBright = keptBright;
    return result;
}

// An antialiased font drawn plainly or with an alpha blend: its glyphs are
// blended into the target one by one as the device blends them (the edge,
// then the glyph), within the text's box and the draw area, so that the
// text looks the same on every path. Other blends go through the font's
// draw screen.
bool BlendsByCoverage(const FontHandleData& f)
{
    const PaintState& rs = CurrentPaintState;
    return (f.Type & 2) != 0 && (rs.DrawBlendMode == 0 || rs.DrawBlendMode == 1);
}

int DrawStringBlended(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical, int w,
                      int h)
{
    const PaintState& rs = CurrentPaintState;
    const int weight = rs.DrawBlendMode == 1 ? (rs.DrawBlendParam & 0xFF) : 255;
    RECT box{x, y, AddClamped(x, w), AddClamped(y, h)};
    ClipPaintRect(&box, rs.DrawArea);
    if (box.right <= box.left || box.bottom <= box.top) return 0;
    if (gScreenState.SoftwareMode == 1) {
        MEMIMG* target = GetMaskInEffect() ? GetMaskMemImg() : gScreenState.DrawTarget.Image;
        if (target == nullptr) return -1;
        return DrawTextCoreBlended(x, y, text, colour, target, &box, font, edgeColour, vertical, weight) < 0 ? -1 : 0;
    }
    G_D3D_FlushCurrentVertexBatch();
    if (gScreenState.EndSceneBeforeDirectDraw) G_D3D_EndScene();
    // The painters read the target: locked as for a paint that is not of
    // given colours, in the standard layout of the screen's depth.
    if (LockDrawTargets(nullptr, 0, nullptr, &box, 0, nullptr) < 0) return -1;
    do {
        DrawTextCoreBlended(x, y, text, colour, gScreenState.DrawLock.TargetViewPtr, &box, font, edgeColour, vertical,
                            weight);
    } while (UnlockDrawTargets() == 1);
    return 0;
}

}  // namespace

int DrawStringSoft(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical)
{
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    const FontHandleData* f = GetFontRecord(font);
    if (f == nullptr) return -1;
    // A texture-cache font draws from its cache graph through the device.
    if (f->TextureCache != 0) {
        RECT area = CurrentPaintState.DrawArea;
        return DrawTextCore(1, x, y, text, colour, nullptr, &area, 1, font, edgeColour, -1, vertical, nullptr) < 0
                   ? -1
                   : 0;
    }
    int size[2] = {0, 0};
    DrawTextCore(0, 0, 0, text, 0, nullptr, nullptr, 0, font, 0, -1, vertical, size);
    if (gScreenState.ScreenBits != 8 && BlendsByCoverage(*f))
        return DrawStringBlended(x, y, text, colour, font, edgeColour, vertical, size[0], size[1]);
    if (gScreenState.ScreenBits != 8 && MustBlend(*f))
        return DrawStringThroughFontScreen(x, y, text, colour, font, edgeColour, vertical, size[0], size[1]);

    RECT area = CurrentPaintState.DrawArea;
    if (gScreenState.SoftwareMode == 1 && gScreenState.ScreenBits != 8) {
        MEMIMG* target = GetMaskInEffect() ? GetMaskMemImg() : gScreenState.DrawTarget.Image;
        if (target == nullptr) return -1;
        return DrawTextCore(1, x, y, text, colour, target, &area, 1, font, edgeColour, -1, vertical, nullptr) < 0
                   ? -1
                   : 0;
    }
    G_D3D_FlushCurrentVertexBatch();
    if (gScreenState.EndSceneBeforeDirectDraw) G_D3D_EndScene();
    RECT box{x, y, AddClamped(x, size[0]), AddClamped(y, size[1])};
    ClipPaintRect(&box, area);
    if (box.right <= box.left || box.bottom <= box.top) return 0;
    if (LockDrawTargetsForText(&box) < 0) return -1;
    const DrawLockState& L = gScreenState.DrawLock;
    do {
        if (L.TargetViaWorkSurface == 1 && L.Convert == 1) {
            // The view holds the standard layout of the depth: so must the colours.
            DrawTextCoreUntinted(1, x, y, text, PaintedColour(colour, true), L.TargetViewPtr, &area, 1, font,
                                 PaintedColour(edgeColour, true), -1, vertical, nullptr);
        } else {
            DrawTextCore(1, x, y, text, colour, L.TargetViewPtr, &area, 1, font, edgeColour, -1, vertical, nullptr);
        }
    } while (UnlockDrawTargets() == 1);
    return 0;
}
