// Stand-in for the parts of the graph layer not built yet: drawing graphs,
// movies, the mask screen and the font system. The back and front screens
// can be cleared and painted with boxes and circles through the software
// draw entries; drawing graphs fails (-1).
#include "engine/ddraw/screen_neighbours.h"
#include "engine/ddraw/standin_screen.h"
#include "engine/frame/standin_trace.h"
#include "engine/ddraw/draw_soft.h"
#include "engine/graphics/graphics_neighbours.h"
#include "engine/graphics/render_state.h"

namespace {
int DrawTarget()
{
    return GetDrawTarget();
}
}  // namespace

// Movies: none are open.
int CloseGraphMovie(int) { return 0; }

// The mask screen: never made, so nothing is masked.
int EnableMaskScreen(int) { return 0; }
int IsMaskScreenCreated() { return 0; }
int FreeMaskScreen() { return 0; }
int FreeAllMaskData() { return 0; }

// The font system has nothing to start or end yet.
int InitFontSystem() { return 0; }
int EndFontSystem() { return 0; }

int ClearScreenBody()
{
    StandinRecord("ClearScreenBody()");
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return -1;
    if (IsSoftwareScreen()) {
        if (s.DrawTargetMemImg == nullptr) return -1;
        FillMemImgRect(s.DrawTargetMemImg, nullptr, 0);
        return 0;
    }
    DirectDrawSurface* target = DrawTarget() == -4 ? s.PrimarySurface : s.BackSurface;
    if (target == nullptr) return -1;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    return SUCCEEDED(target->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)) ? 0 : -1;
}

int BlitGraphBody(int x, int y, int graph, int transparent)
{
    StandinRecord("BlitGraphBody(%d, %d, %d, %d)", x, y, graph, transparent);
    return -1;
}

int BlitGraphRotatedBody(int x, int y, double scale, double angle, int graph, int transparent, int turn)
{
    StandinRecord("BlitGraphRotatedBody(%d, %d, %g, %g, %d, %d, %d)", x, y, scale, angle, graph, transparent,
                  turn);
    return -1;
}

int PaintBoxBody(int x1, int y1, int x2, int y2, int colour, int fill)
{
    StandinRecord("PaintBoxBody(%d, %d, %d, %d, %d, %d)", x1, y1, x2, y2, colour, fill);
    if (gScreenState.PrimarySurface == nullptr || DrawTarget() != -2) return -1;
    return fill ? DrawFilledBoxSoft(x1, y1, x2, y2, colour) : DrawBoxFrameSoft(x1, y1, x2, y2, colour);
}

int PaintCircleBody(int x, int y, int radius, int colour, int fill)
{
    StandinRecord("PaintCircleBody(%d, %d, %d, %d, %d)", x, y, radius, colour, fill);
    if (gScreenState.PrimarySurface == nullptr || DrawTarget() != -2) return -1;
    return DrawCircleSoft(x, y, radius, colour, fill);
}
