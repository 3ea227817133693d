// The draw target of the DirectDraw layer (what the draw screen stands for)
// and the state of one software paint on it between LockDrawTargets and
// UnlockDrawTargets. Both live in ScreenState.
#pragma once

#include "engine/soft/memimg.h"
#include "platform/ddraw/ddraw.h"

struct DrawTargetState {
    DirectDrawSurface* Surface;  // null when the target is a memory image
    int X, Y;                    // the draw screen's top-left pixel inside Surface
    MEMIMG* Image;               // FrontMemImg, BackMemImg or a software graph's image; else null
    MEMIMG* DepthImage;          // the target's software depth image, or null
    // A graph that covers only part of its entry's memory image (a cell, a
    // derived graph) is drawn on through views of its own rectangle, so that
    // draw-screen coordinates start at its top-left pixel.
    MEMIMG ImageView{};
    MEMIMG DepthView{};
};

struct DrawLockState {
    MEMIMG* SourceViewPtr;  // what the painter reads: an entry's own image, SourceView, or null
    MEMIMG SourceView;
    int SourceLocked;
    int SourceViaWorkSurface;  // the source was copied into WorkSurface2
    DirectDrawSurface* SourceLockSurface;
    RECT SourceLockRect;
    MEMIMG* TargetViewPtr;  // what the painter writes
    MEMIMG TargetView;
    int TargetLocked;
    int TargetViaWorkSurface;  // the target area was copied into WorkSurface1
    int TargetInPlace;         // ... or, larger than it, is converted where it lies
    int Convert;               // the locked pixels go to and from the standard layout
    DirectDrawSurface* TargetLockSurface;
    RECT TargetLockRect;
    RECT ClipRect;                     // the paint's rectangle within DrawArea, draw-screen coordinates
    DirectDrawSurface* TargetSurface;  // where WorkSurface1 is copied back to
    RECT TargetRect;                   // ClipRect on TargetSurface
    int OneBltFast;                    // the caller makes one BltFast instead of painting
};
