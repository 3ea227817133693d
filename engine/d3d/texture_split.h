// Texture pieces: a graph held by Direct3D is up to 64 rectangles, each in a
// texture whose sides are powers of two within the device's limits. Several
// pieces may share one texture (a graph derived from another keeps its
// source's textures). A piece carries its four corner vertices ready-made, so
// that a drawer only moves positions and copies texture coordinates.
//
// Piece handles: 0x30000000 + (check value << 16) + slot (handle type 6).
//
// Everything runs under the engine lock.
#pragma once

#include "engine/d3d/d3d.h"
#include "engine/soft/color_format.h"
#include "engine/soft/graph_image.h"
#include "platform/types.h"

struct GraphCreateFlags;
struct GraphHandleData;
struct MovieFrameSource;

struct Surface3DData {
    int check;
    WORD X, Y;              // place of the piece in its graph
    WORD TexX, TexY;        // where its pixels start in the texture
    WORD SrcX, SrcY;        // place of its pixels in the image the graph was made from
    WORD Width, Height;     // drawn size (the texture may be larger)
    VertexTLTex Corners[4];  // top-left, top-right, bottom-left, bottom-right: graph position, texture coordinates
    BYTE CornerSide[4];      // 1: the corner lies on or above the graph's bottom-left to top-right diagonal
    int Owner;               // the graph's handle
    int Texture;             // surface-list entry
};

constexpr int kPieceTableSize = 65536;
constexpr int kPieceHandleBase = 0x30000000;

// A new piece (shared: a piece whose texture is reused, with the offsets
// taken relative to it; flags are used only when a texture is made), or -1.
int AddSurface3DData(int texWidth, int texHeight, int x, int y, int w, int h, int srcX, int srcY, int owner,
                     int shared, int texX, int texY, const GraphCreateFlags* flags);
int DeleteSurface3DData(int handle);
// Every piece; -1 when Direct3D is down.
int DeleteAllSurface3DData();
int DeleteAllSurface3DDataChecked();
// The piece of a handle, or null; the three look-ups are one check.
Surface3DData* GetSurface3DData(int handle);
Surface3DData* FindSurface3DData(int handle);
Surface3DData* LookupSurface3DData(int handle);
// The texture of a piece (its surface-list record), or null.
struct SurfaceData;
SurfaceData* GetSurface3DTexture(const Surface3DData* piece);
// A system-memory texture of the same size and format as a texture (the
// stage for pixels that go to it through the device's load), or null; result,
// when given, receives the answer of the surface creation.
DirectDrawSurface* CreateSystemMemoryTexture(const SurfaceData* texture, HRESULT* result = nullptr);

// The texture edges that cover one image dimension n; flag 1 lets one
// texture reach the device's largest size. The number of sizes written.
// sizes holds kSplitSizesMax entries and no more are written: a dimension
// that needs more textures than a graph may hold pieces gives a count above
// 64 (kSplitSizesMax itself, the sizes then incomplete).
constexpr int kSplitSizesMax = 65;
int G_D3D_SplitTextureSize(int n, int* sizes, int flag);

int DivideGraphToSurface3D(GraphHandleData* graph);
int DivideDerivedGraphToSurface3D(GraphHandleData* graph, int x, int y, int w, int h, GraphHandleData* source);
int DeleteGraphSurface3D(GraphHandleData* graph);

// Transfers rect of the image into the piece's texture at (ox, oy). Mode 1
// reads GDI bitmaps instead (bitmap and an optional mask bitmap, both in
// format, rows as they lie in memory); -1 for a bitmap that is not one or
// whose depth is not the format's.
int BltImageToSurface3DData(const ColorFormat* format, void* bitmap, void* maskBitmap, const RECT* rect, int ox,
                            int oy, int piece, int mode, const GraphImage* image, const GraphImage* mask);
// Every piece from the image, from (x, y) on.
int BltImageToGraph3D(const ColorFormat* format, void* bitmap, void* maskBitmap, int x, int y, GraphHandleData* graph,
                      int mode, const GraphImage* image, const GraphImage* mask);
// rect of the image placed at (x, y) of the graph.
int BltImageRectToGraph3D(const ColorFormat* format, void* bitmap, void* maskBitmap, const RECT* rect, int x, int y,
                          GraphHandleData* graph, int mode, const GraphImage* image, const GraphImage* mask);
// A movie frame into every piece, from the pieces' source positions.
int BltSurfaceToGraph3D(const MovieFrameSource* movie, GraphHandleData* graph);

int LockSurface3DData(int piece, int* pitch, void** pixels, int writeOnly, const RECT* rect,
                      const ColorFormat** format);
int UnlockSurface3DData(int piece, const RECT* rect);

// -1 when any texture of the graph had been lost (it is restored empty), 0
// otherwise; -1 at once for an invalid piece or without Direct3D.
int CheckGraphSurface3DLost(GraphHandleData* graph);
int CheckAllSurface3DLost();

// Device loss: the piece's texture object goes (the piece stays) and is made
// again, with its colour key, on restore.
void ReleaseSurface3DObjects(Surface3DData* piece);
void RestoreSurface3DObjects(Surface3DData* piece);
