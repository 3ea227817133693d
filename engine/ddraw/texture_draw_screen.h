// A texture graph as the draw screen: what the device renders into (the
// graph's texture where it lies, or a stage), and the bracket around every
// draw entry on it (see texture_draw_screen.cpp for the whole of it).
#pragma once

#include "engine/ddraw/paint_copy.h"
#include "platform/ddraw/ddraw.h"

struct GraphHandleData;

// A texture graph as draw screen (draw_target.h's SetDrawTarget): what the
// device renders into, its texture when the graph is one piece at the
// texture's origin, else the stage (kept, or made); null when no stage can
// be made (then nothing changes). Forget is for the other draw screens.
DirectDrawSurface* ChooseRenderSurface(int handle, const GraphHandleData* graph);
void ForgetRenderSurface();
// The stage the texture graph target is rendered into through while it is
// the draw target, or null.
DirectDrawSurface* GetDrawTargetStage(int target);
// Lets the stage go and forgets the texture a texture draw screen is
// rendered into (the screen's surfaces and the device's objects are made
// again). The stage holds no pixels between draws: nothing is lost.
int ReleaseDrawTargetStage();
// The bracket's state (below), tested inline by every draw entry.
struct DrawBracket {
    // What the device renders into for a texture draw screen (its texture
    // or the stage), else null.
    DirectDrawSurface* RenderSurface = nullptr;
    // The open draw entry on a texture draw screen, and whether a paint
    // copy went back short of a lock during it.
    int Depth = 0;
    bool Open = false;
    bool CopyFailed = false;
};
extern constinit DrawBracket gDrawBracket;

// What the device renders into while a texture graph is the draw screen
// (its texture, or the stage), else null.
inline DirectDrawSurface* GetDrawTargetRenderSurface() { return gDrawBracket.RenderSurface; }
// Brackets one draw entry on the draw screen (nested brackets count once).
// While a texture graph is the draw screen, staged or rendered into where it
// lies, Begin draws what the device has queued and, for a staged graph,
// takes rect (draw-screen coordinates, cut to the draw area) from the
// graph's pieces into the stage; End, told whether the draw was made (it
// gave 0), draws what the device has queued, gives the pixels the draw
// changed in a picture keyed by its alpha their alpha from their colour, and
// gives the stage back, all of it or, when the draw failed or a lock fails
// on the way, nothing. Begin's -1 (the pieces or the picture cannot be
// locked) means: do not draw, and do not call End; End's -1 means the
// drawing did not reach the draw screen (a lock failed on the way back, also
// for a paint copy of the painters, on any draw screen).
// (The bracket's work on a texture draw screen, out of line.)
int BeginTextureScreenDrawOn(const RECT& rect);
int EndTextureScreenDrawOn(bool copied, bool drawn);
inline int BeginTextureScreenDraw(const RECT& rect)
{
    DrawBracket& b = gDrawBracket;
    if (b.Depth++ > 0) return 0;
    b.Open = false;
    b.CopyFailed = false;
    return b.RenderSurface == nullptr ? 0 : BeginTextureScreenDrawOn(rect);
}
inline int EndTextureScreenDraw(bool drawn)
{
    DrawBracket& b = gDrawBracket;
    if (b.Depth == 0 || --b.Depth > 0) return 0;
    const bool copied = !b.CopyFailed;
    b.CopyFailed = false;
    if (!b.Open) return copied ? 0 : -1;
    return EndTextureScreenDrawOn(copied, drawn);
}
// What the device renders into for a texture draw screen, as a picture;
// false for another draw screen.
bool RenderPicture(Picture* out);
// A paint copy of the painters did not go back (a lock failed): the open
// draw entry's EndTextureScreenDraw gives -1.
void NotePaintCopyFailed();

// Copies rect (graph coordinates) between a texture graph's pieces and the
// stage, a surface of the graph's size in the pieces' layout: into the stage
// when toStage, else back. Pieces of the stage's layout are copied byte for
// byte, others converted. False when a piece is missing or a lock fails;
// then nothing is copied (every lock is taken before anything is written).
bool CopyStageRect(const GraphHandleData* graph, DirectDrawSurface* stage, const DDPIXELFORMAT& stageLayout,
                   const RECT& rect, bool toStage);
