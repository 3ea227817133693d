// Stand-ins for what the Direct3D layer calls of neighbours not built yet:
// graphs have no texture pieces, and the DirectDraw side draws on the back
// surface without a front-screen offset.
#include "engine/d3d/d3d_neighbours.h"
#include "engine/ddraw/screen.h"

int DeleteAllSurface3DData()
{
    return 0;
}

void ReleaseSurface3DObjects(Surface3DData*) {}

void RestoreSurface3DObjects(Surface3DData*) {}

DirectDrawSurface* GetDrawTargetSurface()
{
    return GetBackSurface();
}

RECT GetFrontDrawOffsetRect()
{
    return RECT{0, 0, 0, 0};
}

// Graph pieces are not built yet: no graph becomes a texture.
#include "engine/graphics/graphics_neighbours.h"

int DeleteAllSurface3DDataChecked() { return -1; }
int DivideGraphToSurface3D(GraphHandleData*) { return -1; }
int DeleteGraphSurface3D(GraphHandleData*) { return -1; }
int G_D3D_SetBlendGraph(GraphHandleData*, int, int) { return 0; }
