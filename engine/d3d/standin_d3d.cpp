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
