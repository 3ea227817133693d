// The 2D surface table: which rectangle of which surface-list entry holds
// which part of a graph that is not made of Direct3D texture pieces. A graph
// of its own image has one record covering its whole entry; a derived graph
// has a record sharing another graph's entry at an offset. Also the pixel
// transfers into these records (images and bitmaps, movie frames, the draw
// screen, colour fills) and the loss checks of their entries.
//
// Everything runs under the engine lock.
#pragma once

#include "engine/frame/base/handles.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/graph_image.h"
#include "platform/gdi/bitmap.h"
#include "platform/types.h"

struct GraphHandleData;

struct Surface2D {
    int check;
    int* LostFlag;  // registered by SetSurface2DLostFlagPtr
    WORD GraphX, GraphY;  // this part's place inside its graph
    WORD ImageX, ImageY;  // its place inside the entry's pixels
    WORD Width, Height;
    int Owner;  // the graph's handle, -1 for a font's work surface
    int SurfaceDataHandle;
};

using Surface2DTableType = HandleTable<Surface2D, HANDLE_TYPE_SURFACE_2D, SURFACE_2D_HANDLE_LIMIT>;
extern Surface2DTableType Surface2DTable;

int AddSurface2D(int width, int height, int graphX, int graphY, int owner, Surface2D* shared, int imageX,
                 int imageY, const GraphCreateFlags* flags);
int DeleteSurface2D(int handle);
int DeleteAllSurface2D();
int DeleteAllSurface2DChecked();
Surface2D* GetSurface2D(int handle);
Surface2D* GetSurface2DChecked(int handle);
int EndSurface2DAccess();
int SetSurface2DLostFlagPtr(int handle, int* flag);

int CreateGraphSurface2D(GraphHandleData* graph);
// (x, y) is relative to the source graph, whose own place in the shared
// pixels is added.
int CreateDerivedGraphSurface2D(GraphHandleData* graph, int x, int y, int width, int height,
                                GraphHandleData* source);
int DeleteGraphSurface2D(GraphHandleData* graph);

// Copies rect of the bitmap (bitmapFlag 1: a top-down device-independent
// bitmap whose bits are in `format`) or of the image into the record's entry
// at (x, y).
int BltImageToSurface2D(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap,
                        const RECT* rect, int x, int y, int handle, int bitmapFlag, const GraphImage* image,
                        const GraphImage* alphaImage, int alphaFromRed);
int BltImageToSurface2DAt(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap,
                          int srcX, int srcY, int handle, int bitmapFlag, const GraphImage* image,
                          const GraphImage* alphaImage, int alphaFromRed);
int BltImageToGraph2D(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap,
                      int srcX, int srcY, GraphHandleData* graph, int bitmapFlag, const GraphImage* image,
                      const GraphImage* alphaImage);
int BltImageRectToGraph2D(const ColorFormat* format, HBITMAP bitmap, HBITMAP alphaBitmap,
                          const RECT* rect, int x, int y, GraphHandleData* graph, int bitmapFlag,
                          const GraphImage* image, const GraphImage* alphaImage);

// A movie's current frame as the transfer reads it: a surface holding it in
// `format` (Mode 2: the 24-bit copy mode, always converted).
struct MovieFrameSource {
    DirectDrawSurface* FrameSurface;
    const ColorFormat* Format;
    int Width, Height;
    int Mode;
};
int BltMovieFrameToGraph(const MovieFrameSource* movie, GraphHandleData* graph);

// Copies (x1, y1)-(x2, y2) of the draw screen into the graph, whose size it
// must have.
int CaptureScreenToGraph(int x1, int y1, int x2, int y2, GraphHandleData* graph);

int FillGraph2D(GraphHandleData* graph, int r, int g, int b, int a);
int CheckGraphSurface2DLost(GraphHandleData* graph);
int CheckAllSurface2DLost();

// Empties the table for a new start of the graphics manager, keeping the
// check counter running.
void ClearSurface2DTable();
