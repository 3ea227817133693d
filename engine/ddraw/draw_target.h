// Draw targets and software painting on DirectDraw surfaces.
//
// The software painters know only MEMIMG images. On the software screen they
// paint straight into the memory-image screens. On a DirectDraw screen a
// paint is bracketed by LockDrawTargets / UnlockDrawTargets, which lock the
// part of the target surface the paint can touch (or copy it into
// WorkSurface1 first when the paint reads a video-memory target, or when the
// screen's layout is not one the painters know) and wrap it in a MEMIMG view
// addressed in draw-screen coordinates; the same is done for the source. An
// image drawn without blending between surfaces of one kind of memory is one
// BltFast and no lock. A draw screen the painters cannot paint in place (a
// picture with an alpha channel, a texture of another layout) is painted
// through a paint copy (paint_copy.h).
//
// Painting is refused (-1, one log line) on surfaces whose depth is neither
// 16 nor 32 bits: the views would be written past their rows.
#pragma once

#include "engine/ddraw/paint_copy.h"
#include "engine/ddraw/screen.h"
#include "engine/soft/paint_rect_line.h"

struct Surface2D;
struct GraphHandleData;

// -4 front, -2 back, or a graph handle. 0; -1 for an invalid graph or part,
// or for a texture graph of several pieces (or a cell) when no stage can be
// made for it (see texture_draw_screen.cpp). A refusal leaves the draw target as it
// was.
int SetDrawTarget(int target);
// Whether the draw screen is a picture the painters cannot paint in place
// (a picture with an alpha channel on the DirectDraw path, a texture of
// another layout than the screen's on the device path); then out describes
// it, and paints go through a paint copy (paint_copy.h): the painters' own
// without the mask, the mask's store with it.
bool DrawScreenPicture(Picture* out);
// Clears the draw screen to colour 0 and its depth to 0xFFFF. 0 or -1.
int ClearDrawTarget();
// mode 1: an image draw that may take the one-BltFast path (then
// DrawLock.OneBltFast is 1, nothing is locked and UnlockDrawTargets is not
// called). solid 1: the painter writes given colours. colour, when given, is
// converted to the view's layout when the target goes through a converting
// work surface. 0, or -1 (nothing stays locked).
int LockDrawTargets(Surface2D* source, int mode, const RECT* sourceRect, const RECT* targetRect, int solid,
                    int* colour);
// While one made with freeze lives, every draw reads a source whose pixels
// lie on the draw screen (the draw screen drawn onto itself, a cell of its
// sheet) as the first of them read it: that draw copies the source out
// whole, and the draws after it read the copy. So a draw made in parts one
// after the other (beyond the mask's store, mask_screen.h) reads the
// picture in every part as it was before the first.
class FrozenDrawSource {
public:
    explicit FrozenDrawSource(bool freeze);
    ~FrozenDrawSource();
    FrozenDrawSource(const FrozenDrawSource&) = delete;
    FrozenDrawSource& operator=(const FrozenDrawSource&) = delete;

private:
    bool frozen_;
};
// Software screen: what the painters read of a graph's 2D record when they
// paint into target. image is the record's own pixels (its entry's image,
// or a view of the record's rectangle in it); when those may lie in
// target's (the draw screen drawn onto itself, a cell into its sheet), a
// view in view of a copy of them taken first, as LockDrawTargets copies such
// a source out on the DirectDraw path (while the sources are frozen, the
// copy the first draw took), so that the painter reads the picture as it
// was before the draw. Null when image is.
const MEMIMG* SoftwarePaintSource(const Surface2D* record, const MEMIMG* image, const MEMIMG* target, MEMIMG* view);
// The lock of a string's glyphs: LockDrawTargets(null, 0, null, targetRect,
// 1, null), which on an 8-bit screen gives a view of its palette indices.
int LockDrawTargetsForText(const RECT* targetRect);
// A box filled in one colour (box ordered, cut to the draw area and not
// empty) where LockDrawTargets(null, 0, null, &box, 1, &colour) would lock
// the draw target's surface where it lies and the rectangle painter would
// copy the colour into the view (no blend, tint or blend graph): the same
// lock and unlock of the surface, the box's rows written into the locked
// memory, the paint's record (DrawLock) left alone. 0, -1 when the lock
// failed, or 1 (nothing done) when the box is to be painted through
// LockDrawTargets.
int FillBoxInPlace(const RECT& box, int colour);
// Ends a paint: 0, or 1 when the painter is to paint the same once more on
// the view (a draw screen painted through a paint copy; see paint_copy.cpp),
// then to call this again.
int UnlockDrawTargets();
int DrawSurface2DSoft(int x, int y, int surface2D, int transparent);
// With intCoords 0, x and y hold the bits of floats (truncated).
int DrawSurface2DSoftAt(int x, int y, GraphHandleData* graph, int transparent, int intCoords);
int DrawLinesSoft(const PaintLine* lines, int count);
// Software screen: the rectangle of FrontMemImg onto the primary surface.
int CopyMemImgToFrontRect(const RECT* rect);
// Software screen: the primary back into FrontMemImg when it shows a newer picture.
int CopyFrontToMemImg();

// Operations that take effect only on the Direct3D path.
int IgnoreDrawArea2D();
int IgnoreMaskScreen2D();
int IgnoreWorldTransform2D();
int IgnoreViewTransform2D();
int IgnoreProjectionTransform2D();
