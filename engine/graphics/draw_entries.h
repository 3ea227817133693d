// The drawing entries behind the engine's public graph, box, circle and
// clear calls, and the draws other modules make of graphs (stretched,
// rotated, four-cornered, mirrored, part of a graph). Each checks its graph,
// chooses the path (texture graphs through the Direct3D device, the others
// through DirectDraw and the software painters), and wraps the draw in the
// same frame: the mask save and apply, and on the software front screen the
// read-back before and the window update after. All read the render state; none keeps state of its own.
#pragma once

#include "platform/types.h"

int BlitGraphBody(int x, int y, int graph, int transparent);
int BlitGraphStretchedBody(int x1, int y1, int x2, int y2, int graph, int transparent);
int BlitGraphRotatedBody(int x, int y, double scale, double angle, int graph, int transparent, int turn);
int BlitGraphRotatedCore(float x, float y, double scale, double angle, int graph, int transparent, int turn);
// Corners in drawing order: top-left, top-right, bottom-right, bottom-left.
int BlitGraphQuadBody(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int transparent);
int BlitGraphMirroredBody(int x, int y, int graph, int transparent);
// The part (sx, sy, w, h) of a graph at (x, y), mirrored left to right with mirror 1.
int BlitGraphRectBody(int x, int y, int sx, int sy, int w, int h, int graph, int transparent, int mirror);
int PaintBoxBody(int x1, int y1, int x2, int y2, int colour, int fill);
int PaintBoxFilled(int x1, int y1, int x2, int y2, int colour);
int PaintBoxFrame(int x1, int y1, int x2, int y2, int colour);
int PaintCircleBody(int x, int y, int radius, int colour, int fill);
int ClearScreenBody();
// The result of a draw into an empty draw area: nothing to draw on a running
// screen, a failure without one (before start-up the area is empty too).
int EmptyAreaResult();
// The rectangle a rotated draw can touch, widened by 5 pixels on every side.
RECT RotatedDrawRect(int cx, int cy, int width, int height, double scale, double angle);
