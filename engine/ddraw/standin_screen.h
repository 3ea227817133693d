// Stand-in for the parts of the graph layers that the draw-target code and
// the software draw entries read, until those layers are built: graph
// records, the surface list, 2D surface records, the blend and mask images,
// the draw-screen values of the render state, and the end of pending 3D work.
// The records carry the fields the draw code reads, under their own names.
// Tests register graphs through the standin_screen functions below.
#pragma once

#include "engine/ddraw/screen.h"
#include "engine/soft/memimg.h"
#include "platform/types.h"

struct GraphCreateFlags {
    BYTE Texture;
    BYTE AlphaChFlag;
    BYTE DrawValid;
    BYTE SystemMemory;  // the store is a MEMIMG, or a DirectDraw surface in system memory
    BYTE AlphaTestFlag;
    BYTE ColorBitDepth;
    BYTE Reserved;
    BYTE Palette;
};

// One pixel store: a MEMIMG (Software 1) or a DirectDraw surface.
struct SurfaceData {
    GraphCreateFlags Flags;
    int Software;
    DirectDrawSurface* Surface;
    MEMIMG Image;
    MEMIMG ZImage;
    DWORD ColorKey;  // 0x00RRGGBB
    WORD Width, Height;
};

// A graph's rectangle inside a store.
struct Surface2D {
    WORD GraphX, GraphY;
    WORD ImageX, ImageY;
    WORD Width, Height;
    int Owner;
    int SurfaceDataHandle;
};

struct GraphHandleData {
    int Handle;
    GraphCreateFlags Flags;
    int PartHandles[64];
    int PartCount;
    int Width, Height;
};

// Draw-screen values of the render state read by the draw-target code.
struct DrawScreenValues {
    RECT FrontDrawOffsetRect;  // screen position of the draw screen on the primary (front screen in a window)
    int DrawScreenWidth, DrawScreenHeight;
    int DrawTargetInVideoMemory;
    int MaskSurfaceInVideoMemory;
};
inline DrawScreenValues gDrawScreen{};

GraphHandleData* GetGraphRecord(int handle);
Surface2D* GetSurface2DChecked(int handle);
SurfaceData* GetSurfaceRecord(int handle);
MEMIMG* GetMaskMemImg();
DirectDrawSurface* GetMaskSurface();
int GetMaskInEffect();
int G_D3D_FlushCurrentVertexBatch();
int G_D3D_EndScene();
int DeleteAllSurface2D();

namespace standin_screen {

// Forgets every graph, the blend image and the mask, and empties the screen state.
void Reset();
// The software screen with target as the draw target's image.
void UseSoftwareScreen(MEMIMG* target);
// Registers the rectangle (x, y, width, height) of a software image as a
// graph (the image is borrowed); gives its record (valid until Reset).
GraphHandleData* AddGraph(MEMIMG* image, int x, int y, int width, int height);
// The same over a DirectDraw surface (borrowed); systemMemory as the entry's flag.
GraphHandleData* AddSurfaceGraph(DirectDrawSurface* surface, int systemMemory, int x, int y, int width, int height);
void SetBlendImage(MEMIMG* blend);
void SetMask(MEMIMG* mask, int inEffect);

}  // namespace standin_screen
