// What the screen calls of the graphs, fonts, 2D surfaces and Direct3D. Each
// subsystem defines these in its own folder; until it is built, a stand-in
// there (standin_*.cpp) records the call and gives the result noted here for
// its absence.
#pragma once

#include "engine/frame/neighbour_services.h"
#include "engine/frame/window_neighbours.h"

// Graphs and the render state (engine/graphics).
int DeleteAllGraphs(int logFlag);
int InitGraphicsManager();
int EndGraphicsManager();
int GetGraphTransColor();  // 0 until set
int SetGraphTransColor(int colour);
int SetBlendModeParam(int mode, int param);
int SetBrightRGB(int red, int green, int blue);

// Fonts (engine/graphics).
int ReadDefaultFontHandle();  // -1: none
int IsFontHandleValid(int font);
int GetFontHandleInfo(int font, char* face, int* size, int* thickness);
int SetDefaultFontSize(const char* face, int size, int thickness);

// 2D surfaces (engine/ddraw).
int DeleteAllSurface2D();

// Direct3D (engine/d3d).
int G_D3D_Initialize();
int G_D3D_Terminate();
int G_D3D_FlushCurrentVertexBatch();
int G_D3D_EndScene();
