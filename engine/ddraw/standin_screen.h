// Stand-in for the parts of the screen and graph layers that the software
// draw entries call, until those layers are built: 2D surfaces and their
// surface data, the blend and mask images, draw targets and their locking,
// the plain graph draw and the line list, and the end of pending 3D work.
//
// In DirectDraw mode the draw target is one whole-surface buffer: the one a
// test gives (UseDirectDraw), or else the screen's back surface. Locking
// records the rectangles asked for and hands out views of the whole surface;
// unlocking puts back every pixel outside the locked target rectangle that
// was changed meanwhile and counts it, as a work copy of the rectangle would
// lose it. Tests drive it through the standin_screen functions below.
#pragma once

#include <vector>

#include "engine/ddraw/screen.h"
#include "engine/soft/memimg.h"
#include "engine/soft/paint_rect_line.h"
#include "platform/types.h"

// What the draw entries read of a graph.
struct GraphHandleData {
    int Surface2DHandle;  // the 2D surface holding the graph's pixels
    int Width, Height;
};

// A graph's rectangle inside a surface.
struct Surface2D {
    int SurfaceDataHandle;
    WORD X, Y;
    WORD Width, Height;
};

struct SurfaceData {
    MEMIMG Image;
    WORD Width, Height;
};


Surface2D* GetSurface2DChecked(int handle);
SurfaceData* GetSurfaceRecord(int handle);
MEMIMG* GetBlendGraphImage();
MEMIMG* GetMaskMemImg();
int GetMaskInEffect();
int LockDrawTargets(Surface2D* source, int shortcut, const RECT* sourceRect, const RECT* targetRect, int colourOnly,
                    int* colour);
int UnlockDrawTargets();
int DrawSurface2DSoftAt(int x, int y, GraphHandleData* graph, int trans, int intCoords);
int DrawLinesSoft(const PaintLine* lines, int count);
int G_D3D_FlushCurrentVertexBatch();
int G_D3D_EndScene();
int DeleteAllSurface2D();
// Makes the screen's back (-2) or front (-4) screen the draw target on the
// software screen; -1 for other targets.
int SetDrawTargetScreen(int target);

namespace standin_screen {

struct LockRecord {
    RECT target;
    bool hasSource;
    RECT source;  // in the graph's own pixels
    int colourOnly;
};

// Forgets everything: no DirectDraw object, no surfaces, no records.
void Reset();
// Software mode drawing on target.
void UseSoftwareScreen(MEMIMG* target);
// DirectDraw mode drawing on the whole-surface buffer surface.
void UseDirectDraw(MEMIMG* surface);
// Registers the rectangle (x, y, width, height) of image as a graph; gives
// the graph record (valid until Reset).
GraphHandleData* AddGraph(MEMIMG* image, int x, int y, int width, int height);
void SetBlendImage(MEMIMG* blend);
void SetMask(MEMIMG* mask, int inEffect);
// The next lock fails (-2).
void FailNextLock();

const std::vector<LockRecord>& Locks();
// Pixels changed outside the locked rectangle, summed over all unlocks.
long OutsideWrites();
// Makes locks strict (off after Reset): writes outside the locked rectangle are
// undone and counted by OutsideWrites.
void SetStrictLocks(bool strict);
int SoftAtCount();
int LinesDrawn();

}  // namespace standin_screen
