// Stand-in for the parts of the graph layers that the draw-target code and
// the software draw entries read, until those layers are built: graph
// records, the surface list, 2D surface records, the blend and mask images,
// the draw-screen values of the render state, and the end of pending 3D work.
// The records carry the fields the draw code reads, under their own names.
// Tests register graphs through the standin_screen functions below.
#pragma once

#include "engine/ddraw/screen.h"
#include "engine/soft/memimg.h"
#include "platform/types.h"

#include "engine/ddraw/surface2d.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"

// The draw-screen values the draw-target code reads live in the render state.
inline RenderState& gDrawScreen = gRenderState;

#include "engine/graphics/mask_screen.h"

MEMIMG* GetBlendGraphImage();
int G_D3D_FlushCurrentVertexBatch();
int G_D3D_EndScene();

namespace standin_screen {

// Forgets every graph, the blend image and the mask, and empties the screen state.
void Reset();
// The software screen with target as the draw target's image.
void UseSoftwareScreen(MEMIMG* target);
// Registers the rectangle (x, y, width, height) of a software image as a
// graph (the image is borrowed); gives its record (valid until Reset).
GraphHandleData* AddGraph(MEMIMG* image, int x, int y, int width, int height);
// The same over a DirectDraw surface, of which the graph holds a reference;
// systemMemory as the entry's flag.
GraphHandleData* AddSurfaceGraph(DirectDrawSurface* surface, int systemMemory, int x, int y, int width, int height);
void SetBlendImage(MEMIMG* blend);
// Lends the mask screen a store (the image's pixels stay the caller's) and
// sets whether the mask is in effect.
void SetMask(MEMIMG* mask, int inEffect);

}  // namespace standin_screen
