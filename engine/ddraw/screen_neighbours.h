// What the screen calls of the graphs, fonts, 2D surfaces and Direct3D. Each
// subsystem defines these in its own folder; until it is built, a stand-in
// there (standin_*.cpp) records the call and gives the result noted here for
// its absence.
#pragma once

#include "engine/frame/neighbour_services.h"
#include "engine/frame/window_neighbours.h"

// Graphs and the render state: engine/graphics/graph.h and render_state.h.
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"

// Fonts: engine/graphics/font.h (through neighbour_services.h).

// 2D surfaces: engine/ddraw/surface2d.h.
#include "engine/ddraw/surface2d.h"

// Direct3D (engine/d3d).
int G_D3D_Initialize();
int G_D3D_Terminate();
int G_D3D_FlushCurrentVertexBatch();
int G_D3D_EndScene();
