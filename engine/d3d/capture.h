// Copying a rectangle of the draw screen into a texture graph. Drivers
// differ in which way of moving pixels from a render surface into a texture
// works, so there are five methods, tried in a fixed order; the first that
// worked is remembered apart for graphs with and without transparency.
//
// Every method takes the rectangle (right and bottom exclusive), the graph
// and the flag (1: read the draw screen itself even when it is the front
// screen of a window; 0: methods 1-4 read the desktop there). Each piece
// receives the screen area under it when the graph's top-left is placed at
// (x1, y1). 0 or -1; every failing step logs one line.
//
// Everything runs under the engine lock.
#pragma once

struct GraphHandleData;

using CaptureMethod = int (*)(int x1, int y1, int x2, int y2, GraphHandleData* graph, int flag);

// The methods in trial order (5, 1, 3, 2, 4), ended by null.
extern const CaptureMethod CaptureMethodTable[6];

int G_D3D_GetDrawScreenGraph(int x1, int y1, int x2, int y2, GraphHandleData* graph, int flag);
// Through the first system-memory work surface, converting per piece.
int G_D3D_GetDrawScreenGraphFunction5(int x1, int y1, int x2, int y2, GraphHandleData* graph, int flag);
// A blit per piece.
int G_D3D_GetDrawScreenGraphFunction1(int x1, int y1, int x2, int y2, GraphHandleData* graph, int flag);
// Device contexts of the source and each piece's texture.
int G_D3D_GetDrawScreenGraphFunction2(int x1, int y1, int x2, int y2, GraphHandleData* graph, int flag);
// Through a work texture per piece by device context, then converted.
int G_D3D_GetDrawScreenGraphFunction3(int x1, int y1, int x2, int y2, GraphHandleData* graph, int flag);
// Through a work texture per piece by device context, then the device's load.
int G_D3D_GetDrawScreenGraphFunction4(int x1, int y1, int x2, int y2, GraphHandleData* graph, int flag);
