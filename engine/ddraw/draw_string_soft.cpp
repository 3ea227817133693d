// Strings on the software screen and on locked DirectDraw surfaces.
#include "engine/ddraw/draw_soft.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/standin_screen.h"
#include "engine/graphics/font.h"
#include "engine/soft/paint_setup.h"
#include "engine/soft/render_state.h"

// Strings that must blend (a blend mode other than plain, or an antialiased
// font) go through the font's screen-sized draw screen once 2D surfaces can
// hold one; until then they are painted straight into the target, glyph
// coverage written as the painters give it.
int DrawStringSoft(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical)
{
    if (gScreenState.DirectDrawObject == nullptr || GetFontRecord(font) == nullptr) return -1;
    int size[2] = {0, 0};
    DrawTextCore(0, 0, 0, text, 0, nullptr, nullptr, 0, font, 0, -1, vertical, size);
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
    RECT box{x, y, x + size[0], y + size[1]};
    ClipPaintRect(&box, area);
    if (box.right <= box.left || box.bottom <= box.top) return 0;
    if (LockDrawTargets(nullptr, 0, nullptr, &box, 1, nullptr) < 0) return -1;
    DrawTextCore(1, x, y, text, colour, gScreenState.DrawLock.TargetViewPtr, &area, 1, font, edgeColour, -1,
                 vertical, nullptr);
    UnlockDrawTargets();
    return 0;
}
