// Stand-in screen layer for the software draw entries (see standin_screen.h).
#include "engine/ddraw/standin_screen.h"

#include <cstring>

#include "engine/soft/render_state.h"
#include "engine/soft/paint_plain.h"
#include "engine/soft/paint_rect_line.h"

namespace {

constexpr int kSurface2DType = 5 << 27;
constexpr int kSurfaceDataType = 7 << 27;

struct Graph {
    GraphHandleData data;
    Surface2D surface;
    SurfaceData record;
};

struct Standin {
    std::vector<Graph*> graphs;
    MEMIMG* ddSurface = nullptr;
    MEMIMG* blend = nullptr;
    MEMIMG* mask = nullptr;
    int maskInEffect = 0;
    bool failNextLock = false;
    std::vector<standin_screen::LockRecord> locks;
    long outsideWrites = 0;
    // Strict locks keep a copy of the surface and undo and count every write
    // outside the locked rectangle (for tests; costs a full-surface compare).
    bool strictLocks = false;
    int softAt = 0, lines = 0;
    // The lock in progress.
    bool locked = false;
    RECT lockRect{};
    std::vector<BYTE> snapshot;
    MEMIMG targetView{};
    MEMIMG sourceView{};
    int dummyObject = 0;
    // The screen's back surface while it is locked as the draw target.
    MEMIMG backView{};
    bool backLocked = false;
};

// The screen's back surface locked whole, as an image; null when it cannot be.
MEMIMG* LockScreenBack(Standin& s)
{
    DirectDrawSurface* back = gScreenState.BackSurface;
    if (back == nullptr || gScreenState.ScreenBits == 8) return nullptr;
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    if (FAILED(back->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr))) return nullptr;
    std::memset(&s.backView, 0, sizeof s.backView);
    s.backView.Pixels = static_cast<BYTE*>(lock.lpSurface);
    SetupMemImg(&s.backView, static_cast<int>(lock.dwWidth), static_cast<int>(lock.dwHeight), lock.lPitch, 0,
                gScreenState.ScreenBits == 16 ? 0 : 1, 0, 0, 0);
    s.backLocked = true;
    return &s.backView;
}

void UnlockScreenBack(Standin& s)
{
    if (!s.backLocked) return;
    s.backLocked = false;
    FreeMemImg(&s.backView);
    if (gScreenState.BackSurface != nullptr) gScreenState.BackSurface->Unlock(nullptr);
}

Standin& S()
{
    static Standin s;
    return s;
}

int BytesPerPixel(const MEMIMG* img)
{
    return img->Format != nullptr ? img->Format->PixelByte : MemImgPixelBytes[img->ColorType & 3];
}

}  // namespace

Surface2D* GetSurface2DChecked(int handle)
{
    if (handle < 0 || (handle & 0x78000000) != kSurface2DType) return nullptr;
    const int slot = handle & 0xFFFF;
    if (slot >= static_cast<int>(S().graphs.size())) return nullptr;
    return &S().graphs[slot]->surface;
}

SurfaceData* GetSurfaceRecord(int handle)
{
    if (handle < 0 || (handle & 0x78000000) != kSurfaceDataType) return nullptr;
    const int slot = handle & 0xFFFF;
    if (slot >= static_cast<int>(S().graphs.size())) return nullptr;
    return &S().graphs[slot]->record;
}

MEMIMG* GetBlendGraphImage() { return S().blend; }
MEMIMG* GetMaskMemImg() { return S().mask; }
int GetMaskInEffect() { return S().maskInEffect; }

int LockDrawTargets(Surface2D* source, int, const RECT* sourceRect, const RECT* targetRect, int colourOnly, int*)
{
    Standin& s = S();
    if (gScreenState.SoftwareMode == 1 && gScreenState.ScreenBits != 8) return 0;
    standin_screen::LockRecord rec{*targetRect, source != nullptr, sourceRect ? *sourceRect : RECT{}, colourOnly};
    s.locks.push_back(rec);
    if (s.failNextLock) {
        s.failNextLock = false;
        return -2;
    }
    MEMIMG* surf = s.ddSurface != nullptr ? s.ddSurface : LockScreenBack(s);
    if (surf == nullptr) return -2;
    RECT r = *targetRect;
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > surf->Width) r.right = surf->Width;
    if (r.bottom > surf->Height) r.bottom = surf->Height;
    if (r.right <= r.left || r.bottom <= r.top) {
        UnlockScreenBack(s);
        return -1;
    }
    if (source != nullptr) {
        // A source rectangle reaching outside the graph cannot be locked.
        if (sourceRect == nullptr || sourceRect->left < 0 || sourceRect->top < 0 ||
            sourceRect->right > source->Width || sourceRect->bottom > source->Height ||
            sourceRect->right < sourceRect->left || sourceRect->bottom < sourceRect->top) {
            UnlockScreenBack(s);
            return -1;
        }
        SurfaceData* data = GetSurfaceRecord(source->SurfaceDataHandle);
        if (data == nullptr) {
            UnlockScreenBack(s);
            return -1;
        }
        DeriveMemImg(&s.sourceView, &data->Image, source->X, source->Y, source->Width, source->Height);
        gScreenState.LockedSourceView = &s.sourceView;
    } else {
        gScreenState.LockedSourceView = nullptr;
    }
    s.lockRect = r;
    if (s.strictLocks) s.snapshot.assign(surf->Pixels, surf->Pixels + static_cast<long>(surf->Pitch) * surf->Height);
    s.targetView = *surf;
    s.targetView.ExternalPixels = 1;
    gScreenState.LockedTargetView = &s.targetView;
    s.locked = true;
    return 0;
}

int UnlockDrawTargets()
{
    Standin& s = S();
    if (!s.locked) return 0;
    MEMIMG* surf = s.ddSurface != nullptr ? s.ddSurface : &s.backView;
    const int bpp = BytesPerPixel(surf);
    for (int y = 0; s.strictLocks && y < surf->Height; ++y) {
        BYTE* row = surf->Pixels + static_cast<long>(y) * surf->Pitch;
        const BYTE* old = s.snapshot.data() + static_cast<long>(y) * surf->Pitch;
        for (int x = 0; x < surf->Width; ++x) {
            if (y >= s.lockRect.top && y < s.lockRect.bottom && x >= s.lockRect.left && x < s.lockRect.right) continue;
            if (std::memcmp(row + x * bpp, old + x * bpp, bpp) != 0) {
                ++s.outsideWrites;
                std::memcpy(row + x * bpp, old + x * bpp, bpp);
            }
        }
    }
    s.locked = false;
    UnlockScreenBack(s);
    gScreenState.LockedTargetView = nullptr;
    gScreenState.LockedSourceView = nullptr;
    return 0;
}

int DrawSurface2DSoftAt(int x, int y, GraphHandleData* graph, int trans, int intCoords)
{
    ++S().softAt;
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    if (intCoords != 1) {
        float fx, fy;
        std::memcpy(&fx, &x, sizeof fx);
        std::memcpy(&fy, &y, sizeof fy);
        x = static_cast<int>(fx);
        y = static_cast<int>(fy);
    }
    Surface2D* surface = graph != nullptr ? GetSurface2DChecked(graph->Surface2DHandle) : nullptr;
    SurfaceData* data = surface != nullptr ? GetSurfaceRecord(surface->SurfaceDataHandle) : nullptr;
    if (data == nullptr) return -1;
    MEMIMG view;
    DeriveMemImg(&view, &data->Image, surface->X, surface->Y, surface->Width, surface->Height);
    if (gScreenState.SoftwareMode == 1 && gScreenState.ScreenBits != 8) {
        PaintMemImg(S().maskInEffect ? S().mask : gScreenState.DrawTargetMemImg, &view, x, y, trans, S().blend);
        return 0;
    }
    G_D3D_FlushCurrentVertexBatch();
    RECT target{x, y, x + surface->Width, y + surface->Height};
    ClipRectBody(&target, &CurrentRenderState.DrawArea);
    if (target.right <= target.left || target.bottom <= target.top) return 0;
    const RECT source{0, 0, surface->Width, surface->Height};
    if (LockDrawTargets(surface, 0, &source, &target, 0, nullptr) < 0) return -1;
    PaintMemImg(gScreenState.LockedTargetView, gScreenState.LockedSourceView, x, y, trans, S().blend);
    UnlockDrawTargets();
    return 0;
}

int DrawLinesSoft(const PaintLine* lines, int count)
{
    Standin& s = S();
    if (gScreenState.DirectDrawObject == nullptr) return -1;
    ++s.lines;
    if (gScreenState.SoftwareMode == 1 && gScreenState.ScreenBits != 8) {
        PaintMemImgLines(s.maskInEffect ? s.mask : gScreenState.DrawTargetMemImg, lines, count);
        return 0;
    }
    if (count <= 0) return 0;
    G_D3D_FlushCurrentVertexBatch();
    RECT box{lines[0].x1, lines[0].y1, lines[0].x1, lines[0].y1};
    for (int i = 0; i < count; ++i) {
        const int xs[2] = {lines[i].x1, lines[i].x2}, ys[2] = {lines[i].y1, lines[i].y2};
        for (int k = 0; k < 2; ++k) {
            if (xs[k] < box.left) box.left = xs[k];
            if (xs[k] > box.right) box.right = xs[k];
            if (ys[k] < box.top) box.top = ys[k];
            if (ys[k] > box.bottom) box.bottom = ys[k];
        }
    }
    // A start point on the largest x or y is painted: the box includes it.
    ++box.right;
    ++box.bottom;
    if (LockDrawTargets(nullptr, 0, nullptr, &box, 1, nullptr) < 0) return -1;
    PaintMemImgLines(gScreenState.LockedTargetView, lines, count);
    UnlockDrawTargets();
    return 0;
}

int DeleteAllSurface2D() { return 0; }

int SetDrawTargetScreen(int target)
{
    if (target != -2 && target != -4) return -1;
    if (IsSoftwareScreen() && gScreenState.MemImgScreens == 1)
        gScreenState.DrawTargetMemImg = target == -2 ? &gScreenState.BackMemImg : &gScreenState.FrontMemImg;
    return 0;
}

namespace standin_screen {

void Reset()
{
    Standin& s = S();
    for (Graph* g : s.graphs) delete g;
    s = Standin{};
    gScreenState = ScreenState{};
}

void UseSoftwareScreen(MEMIMG* target)
{
    gScreenState.DirectDrawObject = reinterpret_cast<DirectDraw*>(&S().dummyObject);
    gScreenState.SoftwareMode = 1;
    gScreenState.ScreenBits = target->ColorType == 0 ? 16 : 32;
    gScreenState.DrawTargetMemImg = target;
}

void UseDirectDraw(MEMIMG* surface)
{
    gScreenState.DirectDrawObject = reinterpret_cast<DirectDraw*>(&S().dummyObject);
    gScreenState.SoftwareMode = 0;
    gScreenState.ScreenBits = surface->ColorType == 0 ? 16 : 32;
    gScreenState.EndSceneBeforeDirectDraw = 1;
    S().ddSurface = surface;
}

GraphHandleData* AddGraph(MEMIMG* image, int x, int y, int width, int height)
{
    Standin& s = S();
    const int slot = static_cast<int>(s.graphs.size());
    Graph* g = new Graph{};
    g->data = {kSurface2DType | slot, width, height};
    g->surface = {kSurfaceDataType | slot, static_cast<WORD>(x), static_cast<WORD>(y), static_cast<WORD>(width),
                  static_cast<WORD>(height)};
    g->record.Image = *image;
    g->record.Image.ExternalPixels = 1;
    g->record.Width = static_cast<WORD>(image->Width);
    g->record.Height = static_cast<WORD>(image->Height);
    s.graphs.push_back(g);
    return &g->data;
}

void SetBlendImage(MEMIMG* blend) { S().blend = blend; }
void SetMask(MEMIMG* mask, int inEffect)
{
    S().mask = mask;
    S().maskInEffect = inEffect;
}
void FailNextLock() { S().failNextLock = true; }
const std::vector<LockRecord>& Locks() { return S().locks; }
long OutsideWrites() { return S().outsideWrites; }
void SetStrictLocks(bool strict) { S().strictLocks = strict; }
int SoftAtCount() { return S().softAt; }
int LinesDrawn() { return S().lines; }

}  // namespace standin_screen
