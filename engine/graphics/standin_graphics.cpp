// Stand-in for graphs and images until they are built. The screen layer's
// start and end run the real screen; the back and front screens can be
// selected, cleared and painted with boxes and circles through the software
// draw entries; there are no graphs, so loading, making and drawing graphs
// fail (-1).
#include "engine/ddraw/screen_neighbours.h"
#include "engine/ddraw/standin_screen.h"
#include "engine/frame/standin_trace.h"
#include "engine/ddraw/draw_soft.h"

namespace {
int g_transColour = 0;

// The draw screen selected last is kept as the stand-in result of
// GetDrawTarget (-2 until one is selected, and again after StandinReset).
int DrawTarget()
{
    return StandinResult("GetDrawTarget", -2);
}
}  // namespace

int InitDirectDrawForWindow(HWND window)
{
    StandinRecord("InitDirectDrawForWindow(%s)", window ? "window" : "null");
    SetScreenMainWindow(window);
    InitDirectDraw();
    return StandinResult("InitDirectDrawForWindow", 0);
}

int EndDirectDrawLayer()
{
    StandinRecord("EndDirectDrawLayer()");
    TermDirectDraw();
    return 0;
}

int GetDrawTarget()
{
    StandinRecord("GetDrawTarget()");
    return DrawTarget();
}

int DeleteAllGraphs(int logFlag)
{
    StandinRecord("DeleteAllGraphs(%d)", logFlag);
    return 0;
}

int InitGraphicsManager()
{
    StandinRecord("InitGraphicsManager()");
    ResetFontTable();
    InitFontSystem();
    return 0;
}

int EndGraphicsManager()
{
    StandinRecord("EndGraphicsManager()");
    EndFontSystem();
    g_transColour = 0;
    return 0;
}

int GetGraphTransColor() { return g_transColour; }

int SetGraphTransColor(int colour)
{
    g_transColour = colour;
    return 0;
}

int SetBlendModeParam(int mode, int param)
{
    CurrentRenderState.DrawBlendMode = mode;
    CurrentRenderState.DrawBlendParam = param;
    return 0;
}

int SetBrightRGB(int red, int green, int blue)
{
    CurrentRenderState.DrawBright = static_cast<DWORD>((red & 0xFF) << 16 | (green & 0xFF) << 8 | (blue & 0xFF));
    return 0;
}

int SetRestoreCallback(void (*callback)())
{
    StandinRecord("SetRestoreCallback(%s)", callback ? "callback" : "null");
    return 0;
}

int SetNewGraphDrawValid(int valid)
{
    StandinRecord("SetNewGraphDrawValid(%d)", valid);
    return 0;
}

int MakeBlankGraph(int width, int height)
{
    StandinRecord("MakeBlankGraph(%d, %d)", width, height);
    return -1;
}

int DeleteGraphHandle(int graph, int flag)
{
    StandinRecord("DeleteGraphHandle(%d, %d)", graph, flag);
    return -1;
}

int SelectDrawTargetBody(int target)
{
    StandinRecord("SelectDrawTargetBody(%d)", target);
    if (target != -2 && target != -4) return -1;
    StandinSetResult("GetDrawTarget", target);
    SetDrawTargetScreen(target);
    int w = 0, h = 0;
    GetScreenSizeBody(&w, &h);
    CurrentRenderState.DrawArea = {0, 0, w, h};
    return 0;
}

int LoadGraphFromFileBody(const char* path)
{
    StandinRecord("LoadGraphFromFileBody(%s)", path ? path : "null");
    return -1;
}

int LoadDivGraphFromFileBody(const char* path, int count, int across, int down, int cellWidth, int cellHeight,
                             int* handles)
{
    StandinRecord("LoadDivGraphFromFileBody(%s, %d, %d, %d, %d, %d)", path ? path : "null", count, across, down,
                  cellWidth, cellHeight);
    (void)handles;
    return -1;
}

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
