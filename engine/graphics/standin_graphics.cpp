// Stand-in for graphs and images until they are built. The screen layer's
// start and end run the real screen; the back and front screens can be
// selected, cleared and painted with boxes and circles through the software
// draw entries; there are no graphs, so loading, making and drawing graphs
// fail (-1).
#include "engine/ddraw/screen_neighbours.h"
#include "engine/ddraw/standin_screen.h"
#include "engine/frame/standin_trace.h"
#include "engine/ddraw/draw_soft.h"
#include "engine/ddraw/draw_target.h"
#include "engine/frame/window/window_mode.h"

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
    return 0;
}

int EndGraphicsManager()
{
    StandinRecord("EndGraphicsManager()");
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
    int w = 0, h = 0;
    GetScreenSizeBody(&w, &h);
    gDrawScreen.DrawScreenWidth = w;
    gDrawScreen.DrawScreenHeight = h;
    gDrawScreen.FrontDrawOffsetRect = RECT{};
    if (target == -4 && IsWindowMode() == 1) {
        RECT client{};
        GetClientScreenRect(&client);
        gDrawScreen.FrontDrawOffsetRect = {client.left, client.top, client.left, client.top};
    }
    SetDrawTarget(target);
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





