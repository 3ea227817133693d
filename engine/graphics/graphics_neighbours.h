// What the graph layer calls of Direct3D, movies, the mask screen, fonts and
// the draw targets. Each subsystem defines these in its own folder; until it
// is built, a stand-in there (standin_*.cpp) gives the result noted here for
// its absence.
#pragma once

#include "engine/soft/color_format.h"
#include "platform/ddraw/pixel_format.h"
#include "platform/types.h"

struct GraphCreateFlags;
struct GraphHandleData;

// Direct3D (engine/d3d). Without it: no texture formats, no pieces, and
// DeleteAllSurface3DDataChecked gives -1 (Direct3D is not usable).
int G_D3D_GetTextureFormatIndex(const GraphCreateFlags* flags);  // -1: none
const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int index);      // null: none
const ColorFormat* G_D3D_GetTextureColorFormat(int index);        // null: none
int DeleteAllSurface3DDataChecked();
int DivideGraphToSurface3D(GraphHandleData* graph);
int DeleteGraphSurface3D(GraphHandleData* graph);
int G_D3D_SetDrawScreen(int target);
int G_D3D_SetViewportFromRect(const RECT* rect);
int G_D3D_UpdateDrawColor(int mode, int param);
int G_D3D_SetBlendGraph(GraphHandleData* graph, int param, int range);
int G_D3D_RefreshDrawColor();
int G_D3D_SetDrawFilterMode(int mode);
void* G_D3D_GetCurrentDevice();  // null: none

// Movies (engine/graphics, later): nothing to close without them.
int CloseGraphMovie(int graph);

// The mask screen: without it there is none and nothing is masked.
int EnableMaskScreen(int enable);
int IsMaskScreenCreated();
int FreeMaskScreen();
int FreeAllMaskData();

// Fonts: the font system's start and end with the graphics manager.
int InitFontSystem();
int EndFontSystem();

// Draw targets (engine/ddraw): points the DirectDraw side at the draw screen.
int SetDrawTarget(int target);
