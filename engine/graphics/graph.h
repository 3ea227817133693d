// Graphs: the engine's image objects. Every graph is named by a graph handle
// and described by one record in GraphHandleTable; the record holds no
// pixels, only how they are stored (the flags), the handles of the 2D surface
// records or 3D pieces that carry them, the file and folder the graph can be
// reloaded from, its place in a shared source image, its size and an optional
// movie. The graphics manager starts and ends with each screen mode.
//
// -4 (the front screen) and -2 (the back screen) stand for the screen where
// an operation says so; they are never graph handles.
//
// Everything runs under the engine lock.
#pragma once

#include "engine/frame/base/handles.h"
#include "engine/graphics/surface_list.h"
#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

constexpr int GRAPH_PART_MAX = 64;
constexpr int GRAPH_FILE_NAME_BYTES = 64;
constexpr int GRAPH_DIRECTORY_BYTES = 256;

struct GraphHandleData {
    int check;
    int* DeletionFlag;  // registered by RegisterGraphDeleteFlag
    int Handle;
    GraphCreateFlags Flags;
    int PartHandles[GRAPH_PART_MAX];  // 2D surface records or 3D pieces
    int PartCount;
    char FileName[GRAPH_FILE_NAME_BYTES];  // empty: not made from a file
    char Directory[GRAPH_DIRECTORY_BYTES];
    int SrcX, SrcY;  // place of the left-top pixel in the image the pixels came from
    int Width, Height;
    int Movie;          // -1: none
    int ReloadPending;  // 1 while waiting to be reloaded after a device loss
};

using GraphHandleTableType = HandleTable<GraphHandleData, HANDLE_TYPE_GRAPH, GRAPH_HANDLE_LIMIT>;
extern GraphHandleTableType GraphHandleTable;

// The graph manager's own state besides the render state.
struct GraphicsManagerState {
    int Up;             // 1 between InitGraphicsManager and EndGraphicsManager
    int Direct3DUsable;  // found at start
    void (*RestoreCallback)();  // survives restarts
};
extern GraphicsManagerState gGraphics;

int AllocGraphHandle(int width, int height, int textureAllowed, GraphHandleData** out, int alphaChannel,
                     int palette);
int MakeGraphWithSurface(int width, int height, int textureAllowed, int alphaChannel, int palette);
int MakeBlankGraph(int width, int height);
int DeleteGraphHandle(int handle, int logFlag);
int DeleteAllGraphs(int logFlag);
int RegisterGraphDeleteFlag(int handle, int* flag);
GraphHandleData* GetGraphRecord(int handle);
int GetGraphRecordHandle(const GraphHandleData* record);
int GetGraphDimensions(int handle, int* width, int* height);
// A rectangle (right and bottom exclusive) of the draw screen into a graph of
// its size; a graph filled with one colour (0..255 each). 0, or -1. For a
// texture graph, flag 1 reads the draw screen itself also when it is the
// front screen of a window, where flag 0 reads the desktop at the
// rectangle's coordinates.
int CopyScreenToGraph(int x1, int y1, int x2, int y2, int graph, int flag);
int ColorFillGraph(int graph, int r, int g, int b, int a);
int SetUseTextureGraphs(int flag);
int InitGraphicsManager();
int EndGraphicsManager();
int InitDirectDrawForWindow(HWND window);
int EndDirectDrawLayer();
int SetRestoreCallback(void (*callback)());

// Stores the file name the graph is reloaded from, with the current
// directory. A name or directory too long for the record is not cut to
// another name: the graph then keeps no name (it cannot be reloaded) and the
// log says so. 0, or -1 when it did not fit.
int StoreGraphFileName(GraphHandleData* graph, const char* name);
