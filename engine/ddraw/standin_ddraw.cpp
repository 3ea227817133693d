// Stand-in for the screen layer until it is built: settings are kept, calls
// are recorded (engine/frame/standin_trace.h), and there is no screen, so
// presenting fails and no pixel format exists.
#include "engine/frame/neighbour_services.h"
#include "engine/frame/standin_trace.h"

namespace {
int g_vsyncWait = 0;
}

int GetDisable3D()
{
    StandinRecord("GetDisable3D()");
    return StandinResult("GetDisable3D", 0);
}

int SetUseHardwareDraw(int use)
{
    StandinRecord("SetUseHardwareDraw(%d)", use);
    return 0;
}

int GetDrawColorBits()
{
    StandinRecord("GetDrawColorBits()");
    return StandinResult("GetDrawColorBits", 16);
}

int SetVSyncWait(int wait)
{
    StandinRecord("SetVSyncWait(%d)", wait);
    g_vsyncWait = wait;
    return 0;
}

int GetVSyncWait()
{
    return g_vsyncWait;
}

int GetScreenSizeBody(int* width, int* height)
{
    if (width) *width = StandinResult("GetScreenSizeBody.width", 640);
    if (height) *height = StandinResult("GetScreenSizeBody.height", 480);
    return 0;
}

const DDPIXELFORMAT* GetScreenPixelFormatBody()
{
    StandinRecord("GetScreenPixelFormatBody()");
    return nullptr;
}

int PresentScreenBody()
{
    StandinRecord("PresentScreenBody()");
    return -1;
}

int MakeScreenColorBody(int red, int green, int blue)
{
    StandinRecord("MakeScreenColorBody(%d, %d, %d)", red, green, blue);
    return 0;
}

void* GetDirectDrawObject()
{
    // Non-zero when a test sets the result: a screen layer that is up.
    static int s_object;
    return StandinResult("GetDirectDrawObject", 0) != 0 ? &s_object : nullptr;
}
