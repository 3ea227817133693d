// Painting into a picture whose pixels a painter cannot paint where they lie:
// the paint copy (see paint_copy.cpp for the whole of it).
#pragma once

#include <vector>

#include "engine/soft/color_format.h"
#include "engine/soft/memimg.h"
#include "platform/ddraw/ddraw.h"

struct GraphHandleData;

// What the alpha of a drawn pixel becomes.
enum class PictureAlpha {
    None,  // the picture has no alpha
    Over,  // its own alpha channel: the draw's alpha is laid over the pixel's
    Key,   // alpha that stands for the transparent colour: 0 on that colour, full elsewhere
};

// The pixels of a draw screen from its origin, addressed in draw-screen
// coordinates: a memory image, or a surface locked for each access.
struct Picture {
    MEMIMG* Image = nullptr;
    DirectDrawSurface* Surface = nullptr;
    int Width = 0, Height = 0;
    PictureAlpha Alpha = PictureAlpha::None;
    DWORD Key = 0;  // the transparent colour 0x00RRGGBB, for PictureAlpha::Key
};

// One paint of a rectangle of a picture through a copy in the painter's
// layout, in two passes. The copy is memory of the caller's layout (the
// software painters), or a surface addressed in draw-screen coordinates (the
// mask's store), whose own layout is taken.
class PaintCopy {
public:
    // Starts a paint of r (cut to the picture): the copy takes the
    // rectangle's colours. 1 when open, 0 when nothing of r is in the
    // picture, -1 when a lock fails (nothing is open then). With masked, the
    // mask's pattern keeps the pixels it protects, and a drawn pixel of the
    // mask's key is left out, as the store's write-back leaves it out.
    int Open(const Picture& picture, const RECT& r, const ColorFormat* layout, DirectDrawSurface* store, bool masked);
    bool IsOpen() const { return pass_ != 0; }
    const RECT& Rect() const { return rect_; }
    // The memory copy: pixel (Rect().left, Rect().top) and the row pitch.
    BYTE* Memory() { return memory_.data(); }
    int Pitch() const { return pitch_; }
    // After a paint: 1 when the painter is to paint the same once more (the
    // copy now holds far colours), 0 when both paints are in, -1 when a
    // lock failed on the way (the paint is lost, the copy closed).
    int Next();
    // After both paints: the drawn pixels go into the picture. 0, or -1 when
    // a lock fails (the paint is lost); the copy is closed. 0 at once when
    // the paints are not both in (nothing goes back then).
    int Finish();
    void Close() { pass_ = 0; }

private:
    bool Fill(bool far);
    bool Read(std::vector<DWORD>* out);
    bool WriteBack();

    Picture picture_{};
    RECT rect_{};
    ColorFormat layout_{};
    DirectDrawSurface* store_ = nullptr;
    bool masked_ = false;
    int pass_ = 0;
    int pitch_ = 0;
    std::vector<BYTE> memory_;
    std::vector<DWORD> before_, first_, second_;
};

// A picture keyed by its alpha that the device renders into where it lies:
// Begin keeps the rectangle as it is, End gives the pixels the draw changed
// their alpha from their colour. Both do nothing for other pictures. False
// when a lock fails.
class KeyedDraw {
public:
    bool Begin(const Picture& picture, const RECT& r);
    bool End();

private:
    Picture picture_{};
    RECT rect_{};
    bool open_ = false;
    std::vector<BYTE> before_;
};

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
// What the device renders into while a texture graph is the draw screen
// (its texture, or the stage), else null.
DirectDrawSurface* GetDrawTargetRenderSurface();
// Bracket one draw entry on the draw screen (nested brackets count once).
// While a texture graph is the draw screen, Begin takes rect (draw-screen
// coordinates, cut to the draw area) from the graph's pieces into the stage
// when it has one; End draws what the device has queued, gives the stage
// back, and gives the pixels the draw changed in a picture keyed by its
// alpha their alpha from their colour (paint_copy.cpp). Begin's -1 (the
// pieces or the picture cannot be locked) means: do not draw, and do not
// call End; End's -1 means the drawing did not fully reach the graph (a
// lock failed on the way back, also for a paint copy of the painters).
int BeginStagedDraw(const RECT& rect);
int EndStagedDraw();
// What the device renders into for a texture draw screen, as a picture;
// false for another draw screen.
bool RenderPicture(Picture* out);
// A paint copy of the painters did not go back (a lock failed): the open
// draw entry's EndStagedDraw gives -1.
void NotePaintCopyFailed();

// Copies rect (graph coordinates) between a texture graph's pieces and the
// stage, a surface of the graph's size in the pieces' layout: into the stage
// when toStage, else back. Pieces of the stage's layout are copied byte for
// byte, others converted. False when a piece is missing or a lock fails.
bool CopyStageRect(const GraphHandleData* graph, DirectDrawSurface* stage, const DDPIXELFORMAT& stageLayout,
                   const RECT& rect, bool toStage);

// Shared with the draw target.
bool LockSurfaceRect(DirectDrawSurface* surface, const RECT& r, DWORD flags, DDSURFACEDESC2* lock);
bool SurfaceUsable(DirectDrawSurface* surface);
ColorFormat FormatOfPixelFormat(const DDPIXELFORMAT& f);
bool SamePixelLayout(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b);
