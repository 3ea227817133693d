// Graphs over stores a test owns: a software image or a DirectDraw surface
// registered as a graph without the loaders, the software screen over a
// test's image, a lent mask store, and a reset of everything the draw code
// reads (graphs, mask, screen state, render state).
#pragma once

#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/memimg.h"
#include "engine/soft/render_state.h"
#include "platform/types.h"

namespace graph_registration {

// Forgets every graph and the mask, and empties the screen state.
void Reset();
// The software screen with target as the draw target's image.
void UseSoftwareScreen(MEMIMG* target);
// Registers the rectangle (x, y, width, height) of a software image as a
// graph (the image is borrowed); gives its record (valid until Reset).
GraphHandleData* AddGraph(MEMIMG* image, int x, int y, int width, int height);
// The same over a DirectDraw surface, of which the graph holds a reference;
// systemMemory as the entry's flag.
GraphHandleData* AddSurfaceGraph(DirectDrawSurface* surface, int systemMemory, int x, int y, int width, int height);
// Lends the mask screen a store (the image's pixels stay the caller's) and
// sets whether the mask is in effect.
void SetMask(MEMIMG* mask, int inEffect);

}  // namespace graph_registration
