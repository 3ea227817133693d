// The software side of the engine's drawing calls for circles, stretched,
// rotated and four-cornered graphs, single triangles and boxes. Each entry
// paints straight into the software screen's target (or the mask image while
// the mask is in effect), or, on a DirectDraw screen, into the locked draw
// target between LockDrawTargets and UnlockDrawTargets. All return 0 when
// drawn or when there is nothing to draw, -1 on failure.
#pragma once

#include "engine/soft/paint_triangle.h"

struct GraphHandleData;

int DrawCircleSoft(int x, int y, int radius, int colour, int fill);
// The coordinates are ints when intCoords is 1, otherwise the bits of floats
// (truncated toward zero). x2 < x1 or y2 < y1 mirrors on that axis.
int DrawSurface2DStretchedSoft(int x1, int y1, int x2, int y2, GraphHandleData* graph, int trans, int intCoords);
int DrawSurface2DRotatedSoft(float x, float y, double scale, double angle, GraphHandleData* graph, int trans,
                             int turn);
// graph null: a one-colour triangle in colour.
int DrawTriangleSoft(const PaintTriangle* tri, GraphHandleData* graph, int trans, int colour);
// Corners receive the graph's top-left, top-right, bottom-left and
// bottom-right. Always 0.
int DrawQuadSoft(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4, GraphHandleData* graph, int trans);
int DrawQuadSoftF(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4,
                  GraphHandleData* graph, int trans);
int DrawFilledBoxSoft(int x1, int y1, int x2, int y2, int colour);
// The one-pixel outline; the result of the line list.
int DrawBoxFrameSoft(int x1, int y1, int x2, int y2, int colour);
// A string of a font on the software screen (into the draw target, or the
// mask image while the mask is in effect) or into the locked draw target.
int DrawStringSoft(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical);
