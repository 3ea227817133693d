// Stand-in for Direct3D until it is built: starting it records the call and
// does nothing, so every drawing path stays on DirectDraw and the software
// painters.
#include "engine/ddraw/screen_neighbours.h"
#include "engine/frame/standin_trace.h"

int G_D3D_Initialize()
{
    StandinRecord("G_D3D_Initialize()");
    return -1;
}

int G_D3D_Terminate()
{
    StandinRecord("G_D3D_Terminate()");
    return 0;
}

// Texture formats, pieces and the draw state: Direct3D is not available, so
// no graph becomes a texture and nothing is forwarded.
#include "engine/graphics/graphics_neighbours.h"

int G_D3D_GetTextureFormatIndex(const GraphCreateFlags*) { return -1; }
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int) { return nullptr; }
const ColorFormat* G_D3D_GetTextureColorFormat(int) { return nullptr; }
int DeleteAllSurface3DDataChecked() { return -1; }
int DivideGraphToSurface3D(GraphHandleData*) { return -1; }
int DeleteGraphSurface3D(GraphHandleData*) { return -1; }
int G_D3D_SetDrawScreen(int) { return -1; }
int G_D3D_SetViewportFromRect(const RECT*) { return -1; }
int G_D3D_UpdateDrawColor(int, int) { return 0; }
int G_D3D_SetBlendGraph(GraphHandleData*, int, int) { return 0; }
int G_D3D_RefreshDrawColor() { return 0; }
int G_D3D_SetDrawFilterMode(int) { return 0; }
void* G_D3D_GetCurrentDevice() { return nullptr; }
