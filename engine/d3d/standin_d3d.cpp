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
