// The mask screen: a screen-sized byte pattern that keeps draws off the
// pixels it protects. While the mask is in effect every draw goes into the
// mask's store (a memory image on the software screen, a DirectDraw surface
// otherwise) instead of the draw screen: before the draw the draw rectangle
// of the draw screen is copied into the store (the save step), after it the
// store is written back onto the draw screen except where the pattern
// protects the pixels (the apply step). The pattern is the program's memory
// and stays across a restore after a device loss; only the store is made
// again.
//
// Everything runs under the engine lock.
#pragma once

#include <optional>
#include <vector>

#include "engine/ddraw/draw_target.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/memimg.h"
#include "platform/ddraw/ddraw.h"

struct MaskScreenState {
    BYTE* Buffer;      // the pattern: Pitch x Height bytes, byte (x, y) at y * Pitch + x; tracked heap
    int Pitch;         // the width rounded up to a multiple of 4
    int Width, Height;  // of the pattern and the store
    DWORD ColorKey;    // the store's value for protected pixels
    int ReverseFlag;   // 0: non-zero bytes protect, 1: zero bytes protect
    int Created;       // 1 while the mask screen exists
    int IsMemImg;      // 1: the store is MemImg
    DirectDrawSurface* Surface;
    MEMIMG MemImg;
};

extern MaskScreenState gMaskScreen;

// The program's entries: make the mask screen (pattern all open) for the
// current screen, delete it, fill the whole pattern or a rectangle of it
// (clipped to the screen; value 0 opens, others protect), and choose which
// bytes protect. Each 0, or -1 without a mask screen (Create: on failure).
int CreateMaskScreenBody();
int DeleteMaskScreenBody();
int FillMaskScreenBody(int value);
int FillMaskRectBody(int x1, int y1, int x2, int y2, int value);
int SetMaskReverseEffectFlagBody(int reverse);

int CreateMaskScreenBuffers(int makePattern, int makeStore);
int ReleaseMaskScreen();
int RecreateMaskScreen();
int FreeMaskScreen();
int EnableMaskScreen(int flag);
int IsMaskScreenEnabled();
int IsMaskScreenCreated();
DirectDrawSurface* GetMaskSurface();
MEMIMG* GetMaskMemImg();
inline int GetMaskInEffect() { return gRenderState.MaskInEffect; }

// The save and apply steps over (left, top)-(right, bottom) of the draw
// screen, which is the surface (DirectDraw path) or the memory image. 0, or
// -1 when the store or the draw screen cannot be reached (a failed lock or
// copy): a failed save means the draw is not to be made, a failed apply
// that it did not reach the draw screen.
int MaskSaveArea(int left, int top, int right, int bottom, DirectDrawSurface* surface, const MEMIMG* image);
// The apply step keys the store's protected pixels first; with keyed, they
// were keyed beforehand by MaskKeyArea (0, or -1 when the store cannot be
// reached), so that nothing but the write-back is left.
int MaskApplyArea(int left, int top, int right, int bottom, DirectDrawSurface* surface, const MEMIMG* image,
                  bool keyed = false);
int MaskKeyArea(int left, int top, int right, int bottom);
// The same for the current draw target. A draw screen the painters cannot
// paint in place (draw_target.h's DrawScreenPicture) has the store as its
// paint copy (paint_copy.cpp), into which the draw is made twice: after each
// draw into the store MaskNextPass gives 1 when it is to be made once more,
// 0 when it is all in the store, -1 when the store could not be read (the
// draw is lost). For other draw screens it gives 0 at once.
int MaskSaveDrawRect(int left, int top, int right, int bottom);
int MaskNextPass();
int MaskKeyDrawRect(int left, int top, int right, int bottom);
int MaskApplyDrawRect(int left, int top, int right, int bottom, bool keyed = false);
// Forgets a draw made into the store as a paint copy whose passes did not
// both draw (nothing of it goes back).
void MaskDropDraw();

// Whether the mask's steps reach the draw screen: every screen and graph
// whose pixels the DirectDraw layer or the device can reach (a texture
// graph's texture or stage, through the store as a paint copy when its
// layout is not the screen's).
bool MaskReachesDrawScreen();

// While it lives, with the mask in effect, the painters' draw area is cut to
// the mask's size: draws go into the store, which is only as large as the
// screen, also when the draw screen is a larger graph (what lies beyond is
// drawn afterwards, see MaskUncoveredAreas). A texture graph the mask does
// not reach is drawn on past the store, and keeps its whole area.
class MaskDrawAreaCut {
public:
    MaskDrawAreaCut();
    ~MaskDrawAreaCut();
    MaskDrawAreaCut(const MaskDrawAreaCut&) = delete;
    MaskDrawAreaCut& operator=(const MaskDrawAreaCut&) = delete;

private:
    bool cut_;
    RECT kept_;
};

// Whether the mask's pattern protects pixel (x, y) of the draw screen; a pixel
// beyond the pattern is protected by nothing.
bool MaskProtects(int x, int y);

// The parts of the draw area beyond the mask's size, on a draw screen larger
// than the mask: no pattern protects them, so a draw is made there again
// straight onto the draw screen (MaskBypass) after its masked part. Gives
// how many (0 to 2: right of the mask, below it) are in out; 0 without the
// mask in effect, or when its steps pass the draw screen by.
int MaskUncoveredAreas(RECT out[2]);

// While it lives, the mask is out of effect and the draw area is `area`:
// draws go straight onto the draw screen there, through the device too.
// Afterwards the draw area and the mask come back.
class MaskBypass {
public:
    explicit MaskBypass(const RECT& area);
    ~MaskBypass();
    MaskBypass(const MaskBypass&) = delete;
    MaskBypass& operator=(const MaskBypass&) = delete;

private:
    std::optional<ScopedDrawArea> area_;
};

// The draw screen's pixels over a part beyond the mask, kept while the next
// part is drawn, so that a draw that fails there leaves neither part
// changed. Keep takes the pixels of area that a draw over rect can touch
// (false when they cannot be read); PutBack writes them back. On a texture
// draw screen nothing is kept: a draw that fails goes no further than the
// stage (texture_draw_screen.cpp), which any draw screen larger than the
// mask is drawn through.
class MaskKeptArea {
public:
    bool Keep(const RECT& area, const RECT& rect);
    void PutBack();

private:
    RECT rect_{};
    bool kept_ = false;
    int rowBytes_ = 0;
    std::vector<BYTE> pixels_;
};

// One draw over rect with the mask in effect: the rectangle goes into the
// mask's store first, the draw is made there with the draw area cut to the
// mask (twice when the store is a paint copy), the parts of a larger draw
// screen beyond the mask are drawn straight onto it, and the pattern gives
// back what it leaves open. (The store goes back last, and the parts beyond
// the mask read a source on the draw screen from one copy of it taken before
// the first of them is drawn, so that a draw of the draw screen onto itself
// reads it as it was before the draw everywhere.)
// Without the mask the draw is made as it is. Gives the masked draw's
// result, or -1 when the store could not take the draw screen's pixels
// (nothing is drawn) or give them back, or the draw failed beyond the mask
// (nothing of it goes back, nor stays beyond it).
// Draws made inside one (the glyphs of a string drawn through the device,
// each a graph draw of its own) are parts of it: they are made as they are,
// and the outer draw takes them through the mask once.
inline int gMaskDrawDepth = 0;

template <class Draw>
int DrawThroughMask(const RECT& rect, Draw&& draw)
{
    if (gMaskDrawDepth > 0) return draw();
    struct Depth {
        Depth() { ++gMaskDrawDepth; }
        ~Depth() { --gMaskDrawDepth; }
    } depth;
    // Without the mask the draw is made as it is (the area cut, which cuts
    // only while the mask is in effect, has nothing to do).
    if (gRenderState.MaskInEffect == 0) return draw();
    if (MaskSaveDrawRect(rect.left, rect.top, rect.right, rect.bottom) < 0) return -1;
    int result = 0;
    for (int pass = 0;; ++pass) {
        const int drawn = [&] {
            const MaskDrawAreaCut cut;
            return draw();
        }();
        if (pass == 0) result = drawn;
        if (drawn != result) {
            MaskDropDraw();
            result = -1;
            break;
        }
        const int next = MaskNextPass();
        if (next == 1) continue;
        if (next < 0) result = -1;
        break;
    }
    // A draw that failed in the store is not made beyond it, and one that
    // failed beyond it does not go back: a refused draw changes nothing. So
    // the store is made ready to go back (the pixels the pattern protects
    // keyed) before anything is drawn beyond it.
    if (result >= 0 && MaskKeyDrawRect(rect.left, rect.top, rect.right, rect.bottom) < 0) result = -1;
    RECT beyond[2];
    const int parts = result < 0 ? 0 : MaskUncoveredAreas(beyond);
    // Of two parts drawn one after the other, the first is kept as it was
    // until the second is drawn too, and the second reads a source on the
    // draw screen as the first did, before it was drawn.
    MaskKeptArea kept;
    if (parts == 2 && !kept.Keep(beyond[0], rect)) result = -1;
    const FrozenDrawSource frozen(parts == 2);
    for (int i = 0; i < parts && result >= 0; ++i) {
        const MaskBypass bypass(beyond[i]);
        if (draw() < 0) {
            if (i > 0) kept.PutBack();
            result = -1;
        }
    }
    if (result < 0) {
        MaskDropDraw();
        return -1;
    }
    if (MaskApplyDrawRect(rect.left, rect.top, rect.right, rect.bottom, true) < 0) result = -1;
    return result;
}

// Mask data entries: only their deletion exists. FreeMaskData is -1 for a
// handle that names no entry in use.
int FreeMaskData(int handle);
int FreeAllMaskData();
