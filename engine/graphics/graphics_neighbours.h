// What the graph layer calls of Direct3D, movies, the mask screen, fonts and
// the draw targets. Each subsystem defines these in its own folder; until it
// is built, a stand-in there (standin_*.cpp) gives the result noted here for
// its absence.
#pragma once

#include "engine/d3d/d3d.h"
#include "engine/soft/color_format.h"
#include "platform/ddraw/pixel_format.h"
#include "platform/types.h"

struct GraphCreateFlags;
struct GraphHandleData;

// Direct3D: engine/d3d/d3d.h. Its graph pieces are not built yet:
// DeleteAllSurface3DDataChecked gives -1 (Direct3D is not usable for graphs).
int DeleteAllSurface3DDataChecked();
int DivideGraphToSurface3D(GraphHandleData* graph);
int DeleteGraphSurface3D(GraphHandleData* graph);
int G_D3D_SetBlendGraph(GraphHandleData* graph, int param, int range);

// Movies (engine/graphics, later): nothing to close without them.
int CloseGraphMovie(int graph);
// Opens every movie again after a device loss, at the place it had reached.
int ReopenAllMovies();

// The mask screen: engine/graphics/mask_screen.h.
#include "engine/graphics/mask_screen.h"

// Fonts: the font system's start and end with the graphics manager.
int InitFontSystem();
int EndFontSystem();

// Draw targets (engine/ddraw): points the DirectDraw side at the draw screen.
int SetDrawTarget(int target);
