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
// BltFast and no lock.
//
// Painting is refused (-1, one log line) on surfaces whose depth is neither
// 16 nor 32 bits: the views would be written past their rows.
#pragma once

#include "engine/ddraw/screen.h"
#include "engine/soft/paint_rect_line.h"

struct Surface2D;
struct GraphHandleData;

// -4 front, -2 back, or a graph handle. 0, -1 for an invalid graph or part,
// or for a texture graph drawn on through a stage when no stage can be made
// (see draw_target.cpp); a refusal leaves the draw target as it was.
int SetDrawTarget(int target);
// The stage the texture graph target is drawn on through while it is the
// draw target, or null.
DirectDrawSurface* GetDrawTargetStage(int target);
// Lets the stage and the paint window go and forgets the texture a texture
// draw screen is rendered into (the screen's surfaces and the device's
// objects are made again). The stage holds no pixels between draws: nothing
// is lost.
int ReleaseDrawTargetStage();
// What the device renders into while a texture graph is the draw screen
// (its texture, or the stage), else null.
DirectDrawSurface* GetDrawTargetRenderSurface();
// Bracket one draw entry on the draw screen (nested brackets count once).
// While a texture graph is the draw screen, Begin takes rect (draw-screen
// coordinates, cut to the draw area) from the graph's pieces into the stage
// and, for the mask's steps, into the paint window (see draw_target.cpp);
// End gives back what the draw changed. Begin's
// -1 (the pieces or the stage cannot be locked) means: do not draw, and do
// not call End; End's -1 means the drawing did not reach the graph.
int BeginStagedDraw(const RECT& rect);
int EndStagedDraw();
// Whether the draw screen is an image the painters paint through a copy (a
// picture with an alpha channel on a DirectDraw screen): then the mask's
// pattern is applied as the copy goes back, and its store is not used.
bool PaintsDrawTargetThroughCopy();
// Clears the draw screen to colour 0 and its depth to 0xFFFF. 0 or -1.
int ClearDrawTarget();
// mode 1: an image draw that may take the one-BltFast path (then
// DrawLock.OneBltFast is 1, nothing is locked and UnlockDrawTargets is not
// called). solid 1: the painter writes given colours. colour, when given, is
// converted to the view's layout when the target goes through a converting
// work surface. 0, or -1 (nothing stays locked).
int LockDrawTargets(Surface2D* source, int mode, const RECT* sourceRect, const RECT* targetRect, int solid,
                    int* colour);
// The lock of a string's glyphs: LockDrawTargets(null, 0, null, targetRect,
// 1, null), which on an 8-bit screen gives a view of its palette indices.
int LockDrawTargetsForText(const RECT* targetRect);
// Ends a paint: 0, or 1 when the painter is to paint the same once more on
// the view (a draw-screen image painted through a copy; see draw_target.cpp),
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
