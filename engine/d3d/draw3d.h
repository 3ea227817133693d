// Drawing through the Direct3D device: graphs held as texture pieces drawn
// plainly, stretched, rotated and into quadrilaterals as pre-transformed
// textured triangles; untextured boxes, outlines and circles; text; clearing
// and filling texture graphs; graphs as draw screens and the blend graph.
//
// Batched drawers append two triangles per piece to the current slot's
// vertex batch; on the front screen every drawer ends the scene when it has
// queued its vertices so that the drawing shows at once. While the draw
// screen is a graph the device cannot render into, image drawers draw
// nothing (0), boxes and circles go to the software painters and text gives
// -1.
//
// Everything runs under the engine lock. Results: 0, or -1 (Direct3D down,
// an invalid piece).
#pragma once

#include "engine/d3d/d3d.h"

struct GraphHandleData;
struct Surface3DData;

// Flag bits of the per-draw set-up.
enum : int {
    SETUP_TRANSPARENT = 1,
    SETUP_WHOLE_PIXEL = 2,
    SETUP_DEPTH = 4,
    SETUP_GOURAUD = 8,
    SETUP_PERSPECTIVE = 0x10,
    SETUP_VERTEX_COLOUR = 0x20,
    SETUP_VERTEX_ALPHA = 0x40,
};
// Prepares the current slot for one draw of the piece's graph (null: an
// untextured draw).
void G_D3D_SetupDrawState(const Surface3DData* piece, int flags);

// intCoords 1: the coordinates are ints; 0: they hold the bits of floats.
int G_D3D_DrawImage(int x, int y, GraphHandleData* graph, int transparent, int intCoords);
int G_D3D_DrawImageStretched(int x1, int y1, int x2, int y2, GraphHandleData* graph, int transparent, int intCoords);
int G_D3D_DrawImageRotated(float cx, float cy, double scale, double angle, GraphHandleData* graph, int transparent,
                           int turn);
// Corners top-left, top-right, bottom-left, bottom-right.
int G_D3D_DrawImageQuad(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphHandleData* graph,
                        int transparent);
int G_D3D_DrawImageQuadF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                         GraphHandleData* graph, int transparent);
// One piece into a quadrilateral given in target pixels (offset included).
void G_D3D_DrawPieceQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int piece,
                         int unused);

int G_D3D_DrawFilledRect(int x1, int y1, int x2, int y2, int colour);
int G_D3D_DrawRectFrame(int x1, int y1, int x2, int y2, int colour);
int G_D3D_DrawCircle(int x, int y, int radius, int colour, int fill);
int G_D3D_DrawString(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical);
int G_D3D_ClearDrawScreenGraph();
int FillGraph3D(GraphHandleData* graph, int r, int g, int b, int a);

// The blend graph (none: null); param and range -1 keep the stored ones.
int G_D3D_SetBlendGraph(GraphHandleData* graph, int param, int range);
