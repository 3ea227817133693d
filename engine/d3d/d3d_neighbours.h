// What the Direct3D layer calls of its neighbours that are not built in this
// folder's own files: the texture pieces of the graphs and the draw target
// of the DirectDraw side. Until they exist, standin_d3d.cpp gives what their
// absence means (no pieces; the back surface is the draw target).
#pragma once

#include "platform/ddraw/ddraw.h"

struct Surface3DData;

// Deletes every texture piece of every graph. 0.
int DeleteAllSurface3DData();
// Releases the surface objects of a piece (the piece stays).
void ReleaseSurface3DObjects(Surface3DData* piece);
// Makes a piece's surface objects again (a texture shared with another piece
// is made once) and sets their colour key.
void RestoreSurface3DObjects(Surface3DData* piece);
// The surface the DirectDraw side draws on.
DirectDrawSurface* GetDrawTargetSurface();
// The offset of front-screen drawing in window mode (the client area's
// position on the primary surface).
RECT GetFrontDrawOffsetRect();
