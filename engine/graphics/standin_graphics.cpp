// Stand-in for graphs, images and the screen layer's start until they are
// built: start and end of the screen layer record the call and succeed; there
// are no graphs, so loading, making and drawing fail (-1).
#include "engine/frame/neighbour_services.h"
#include "engine/frame/standin_trace.h"

int InitDirectDrawForWindow(HWND window)
{
    StandinRecord("InitDirectDrawForWindow(%s)", window ? "window" : "null");
    return StandinResult("InitDirectDrawForWindow", 0);
}

int EndDirectDrawLayer()
{
    StandinRecord("EndDirectDrawLayer()");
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
    return -1;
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
    return -1;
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
    return -1;
}

int PaintCircleBody(int x, int y, int radius, int colour, int fill)
{
    StandinRecord("PaintCircleBody(%d, %d, %d, %d, %d)", x, y, radius, colour, fill);
    return -1;
}
