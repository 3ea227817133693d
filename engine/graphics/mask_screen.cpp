// The mask screen (mask_screen.h).
#include "engine/graphics/mask_screen.h"

#include <algorithm>
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/paint_copy.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface_lock.h"
#include "engine/ddraw/texture_draw_screen.h"
#include "engine/soft/memimg.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/convert_blt.h"
#include "engine/soft/image_transfer.h"
#include "engine/soft/render_state.h"

MaskScreenState gMaskScreen;

namespace {

MaskScreenState& M() { return gMaskScreen; }

void ScreenSize(int* w, int* h)
{
    GetScreenSizeBody(w, h);
    if (*w <= 0 || *h <= 0) {
        *w = 640;
        *h = 480;
    }
}

bool HasStore()
{
    return M().Surface != nullptr || M().IsMemImg == 1;
}

bool StoreReady()
{
    return IsSoftwareScreen() ? M().IsMemImg == 1 && HasMemImgPixels(&M().MemImg) : M().Surface != nullptr;
}

void ReleaseStore()
{
    MaskScreenState& m = M();
    if (m.Surface != nullptr) {
        m.Surface->Release();
        m.Surface = nullptr;
    }
    if (m.IsMemImg == 1) {
        FreeMemImg(&m.MemImg);
        std::memset(&m.MemImg, 0, sizeof m.MemImg);
        m.IsMemImg = 0;
    }
}

void FreePattern()
{
    if (M().Buffer != nullptr) FreeTrackedBlock(M().Buffer);
    M().Buffer = nullptr;
}

// The rectangle of a save or apply step: inside the draw area and inside the
// mask, which is only as large as the screen. False when nothing is left.
bool ClipToMask(int left, int top, int right, int bottom, RECT* out)
{
    RECT r{left, top, right, bottom};
    ClipRectBody(&r, &gRenderState.DrawArea);
    const RECT mask{0, 0, M().Width, M().Height};
    ClipRectBody(&r, &mask);
    *out = r;
    return r.left < r.right && r.top < r.bottom;
}

// Where the draw screen's pixel (0, 0) lies on the target surface: the
// client area's corner when the front screen is the primary surface, the
// graph's place in its surface when a cell or derived graph is drawn on. A
// memory image target is a view of the graph's own rectangle already.
POINT TargetOffset(bool onSurface)
{
    POINT p{0, 0};
    if (GetDrawTarget() == -4 && IsSoftwareScreen() == 0) {
        RECT client{};
        GetClientScreenRect(&client);
        p = {client.left, client.top};
    }
    if (onSurface) {
        p.x += gScreenState.DrawTarget.X;
        p.y += gScreenState.DrawTarget.Y;
    }
    return p;
}

int SurfacePixelBytes(DirectDrawSurface* s)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    s->GetSurfaceDesc(&desc);
    return static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
}

// Whether a pattern byte protects its pixel.
bool PatternProtects(BYTE b) { return M().ReverseFlag == 0 ? b != 0 : b == 0; }

// Sets the store's pixels the pattern protects to the key, over r of pixels
// whose (r.left, r.top) pixel is at first. A pixel drawn in the key's colour
// is made the key exactly too: the write-back compares whole pixels, and the
// bits of no channel hold whatever wrote them (the painters set them, the
// device keeps them), so the key's colour is left out whoever drew it.
void KeyProtectedPixels(BYTE* first, int pitch, int pixelBytes, const RECT& r, DWORD channels)
{
    const MaskScreenState& m = M();
    const DWORD key = m.ColorKey & channels;
    for (int y = r.top; y < r.bottom; ++y) {
        const BYTE* pattern = m.Buffer + static_cast<std::ptrdiff_t>(y) * m.Pitch;
        BYTE* row = first + static_cast<std::ptrdiff_t>(y - r.top) * pitch;
        for (int x = r.left; x < r.right; ++x) {
            BYTE* pixel = row + (x - r.left) * pixelBytes;
            DWORD v = 0;
            std::memcpy(&v, pixel, static_cast<std::size_t>(pixelBytes));
            if (PatternProtects(pattern[x]) || (v & channels) == key)
                std::memcpy(pixel, &m.ColorKey, static_cast<std::size_t>(pixelBytes));
        }
    }
}

// The colour bits of the store's pixels (all of them for palette indices).
DWORD Channels(const ColorFormat* f)
{
    const DWORD c = f != nullptr ? f->RM | f->GM | f->BM : 0;
    return c != 0 ? c : 0xFFFFFFFFu;
}

}  // namespace

int CreateMaskScreenBuffers(int makePattern, int makeStore)
{
    MaskScreenState& m = M();
    int w = 0, h = 0;
    ScreenSize(&w, &h);
    // A pattern of another screen size is made again.
    if (makePattern && m.Buffer != nullptr && (m.Width != w || m.Height != h)) FreePattern();
    if (makePattern && m.Buffer == nullptr) {
        m.Pitch = (w + 3) / 4 * 4;
        m.Buffer = static_cast<BYTE*>(AllocTrackedBlockZero(static_cast<std::size_t>(m.Pitch) * h, __FILE__, __LINE__));
        if (m.Buffer == nullptr) return -1;
    }
    m.Width = w;
    m.Height = h;
    if (makeStore && !HasStore()) {
        if (IsSoftwareScreen()) {
            if (CreateMemImg(&m.MemImg, w, h, -1) != 0) FatalErrorExit("マスク用 MEMIMG の作成に失敗しました");
            m.IsMemImg = 1;
            m.Surface = nullptr;
            gRenderState.MaskSurfaceInVideoMemory = 0;
        } else {
            DDSURFACEDESC2 desc{};
            desc.dwSize = sizeof desc;
            desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
            desc.dwWidth = static_cast<DWORD>(w);
            desc.dwHeight = static_cast<DWORD>(h);
            desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN |
                                  (GetSoftwareModeFlag() == 1 ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_3DDEVICE);
            DirectDraw* dd = GetDirectDrawObject();
            if (dd == nullptr || FAILED(dd->CreateSurface(&desc, &m.Surface))) {
                m.Surface = nullptr;
                FatalErrorExit("マスク用サーフェスの作成に失敗しました");
            }
            const DDCOLORKEY key{m.ColorKey, m.ColorKey};
            m.Surface->SetColorKey(DDCKEY_SRCBLT, &key);
            DDSCAPS2 caps{};
            m.Surface->GetCaps(&caps);
            gRenderState.MaskSurfaceInVideoMemory = (caps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0 ? 1 : 0;
            m.IsMemImg = 0;
        }
    }
    return 0;
}

int ReleaseMaskScreen()
{
    // The pattern lives in the program's memory, which a device loss does
    // not touch: only the store goes.
    ReleaseStore();
    return 0;
}

int RecreateMaskScreen()
{
    CreateMaskScreenBuffers(M().Created, M().Created);
    if (gRenderState.MaskUse) EnableMaskScreen(1);
    return 0;
}

int FreeMaskScreen()
{
    WaitWhileInactive();
    if (gRenderState.MaskUse) EnableMaskScreen(0);
    ReleaseStore();
    FreePattern();
    M().Created = 0;
    gRenderState.MaskInEffect = gRenderState.MaskUse && M().Created;
    return 0;
}

int EnableMaskScreen(int flag)
{
    if (M().Buffer == nullptr) return -1;
    RenderState& r = gRenderState;
    r.MaskUse = flag;
    r.MaskInEffect = r.MaskUse && M().Created ? 1 : 0;
    if (IsDrawTargetPrimary() == 1 && r.MaskUse == 0 && IsSoftwareScreen() == 0) {
        GetClientScreenRect(&r.FrontDrawOffsetRect);
    } else {
        // Drawing into the mask's store needs no offset.
        r.FrontDrawOffsetRect = {0, 0, r.DrawScreenWidth, r.DrawScreenHeight};
    }
    // The device renders into the store too.
    if (gD3D.Direct3DObject != nullptr) G_D3D_SetMaskScreenTarget(r.MaskInEffect);
    return 0;
}

int IsMaskScreenEnabled() { return gRenderState.MaskUse; }
int IsMaskScreenCreated() { return M().Created; }
DirectDrawSurface* GetMaskSurface() { return M().Surface; }
MEMIMG* GetMaskMemImg() { return &M().MemImg; }

int CreateMaskScreenBody()
{
    if (GetDirectDrawObject() == nullptr) return -1;
    M().Created = 1;
    if (CreateMaskScreenBuffers(1, 1) != 0) {
        M().Created = 0;
        return -1;
    }
    EnableMaskScreen(gRenderState.MaskUse);
    return 0;
}

int DeleteMaskScreenBody()
{
    if (M().Created == 0) return -1;
    const int use = gRenderState.MaskUse;
    FreeMaskScreen();
    gRenderState.MaskUse = use;
    gRenderState.MaskInEffect = 0;
    return 0;
}

int FillMaskScreenBody(int value)
{
    if (M().Buffer == nullptr) return -1;
    std::memset(M().Buffer, value != 0 ? 1 : 0, static_cast<std::size_t>(M().Pitch) * M().Height);
    return 0;
}

int FillMaskRectBody(int x1, int y1, int x2, int y2, int value)
{
    MaskScreenState& m = M();
    if (m.Buffer == nullptr) return -1;
    RECT r{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    const RECT all{0, 0, m.Width, m.Height};
    ClipRectBody(&r, &all);
    for (int y = r.top; y < r.bottom; ++y)
        if (r.right > r.left)
            std::memset(m.Buffer + static_cast<std::ptrdiff_t>(y) * m.Pitch + r.left, value != 0 ? 1 : 0,
                        static_cast<std::size_t>(r.right - r.left));
    return 0;
}

int SetMaskReverseEffectFlagBody(int reverse)
{
    M().ReverseFlag = reverse != 0 ? 1 : 0;
    return 0;
}

int MaskSaveArea(int left, int top, int right, int bottom, DirectDrawSurface* surface, const MEMIMG* image)
{
    MaskScreenState& m = M();
    if (!StoreReady() || m.Buffer == nullptr) return 0;
    G_D3D_EndScene();
    RECT r{};
    if (!ClipToMask(left, top, right, bottom, &r)) return 0;
    const POINT at = TargetOffset(surface != nullptr);
    const RECT moved{r.left + at.x, r.top + at.y, r.right + at.x, r.bottom + at.y};
    // A store that did not take the draw screen's pixels would write stale
    // ones back over it: the draw is not made then (-1).
    if (IsSoftwareScreen()) {
        if (image != nullptr) CopyMemImgRect(&m.MemImg, image, &r, r.left, r.top);
    } else if (surface != nullptr) {
        if (FAILED(m.Surface->BltFast(static_cast<DWORD>(r.left), static_cast<DWORD>(r.top), surface, &moved,
                                      DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT)))
            return -1;
    } else if (image != nullptr) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(m.Surface->Lock(&r, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) return -1;
        ConvertPixelsBlt(desc.lpSurface, desc.lPitch, GetScreenColorFormat(), image->Pixels, image->Pitch,
                         image->Format, nullptr, 0, nullptr, 0, 0, &moved, 0, 0, 0, 0, 0, 0, 0);
        m.Surface->Unlock(&r);
    }
    return 0;
}

namespace {

// The store's surface over the apply step's rectangle r, locked: 0, or -1
// when it cannot be reached (the draw in it is lost).
template <class Fn>
int WithStore(const RECT& r, Fn fn)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(M().Surface->Lock(&r, &desc, DDLOCK_WAIT, nullptr))) return -1;
    fn(desc);
    M().Surface->Unlock(&r);
    return 0;
}

void KeyStoreSurface(const DDSURFACEDESC2& desc, const RECT& r)
{
    KeyProtectedPixels(static_cast<BYTE*>(desc.lpSurface), desc.lPitch, SurfacePixelBytes(M().Surface), r,
                       Channels(GetScreenColorFormat()));
}

}  // namespace

int MaskKeyArea(int left, int top, int right, int bottom)
{
    MaskScreenState& m = M();
    if (gRenderState.MaskInEffect == 0 || !StoreReady() || m.Buffer == nullptr || IsSoftwareScreen()) return 0;
    G_D3D_EndScene();
    RECT r{};
    if (!ClipToMask(left, top, right, bottom, &r)) return 0;
    return WithStore(r, [&](const DDSURFACEDESC2& desc) { KeyStoreSurface(desc, r); });
}

int MaskApplyArea(int left, int top, int right, int bottom, DirectDrawSurface* surface, const MEMIMG* image,
                  bool keyed)
{
    MaskScreenState& m = M();
    if (gRenderState.MaskInEffect == 0 || !StoreReady() || m.Buffer == nullptr) return 0;
    G_D3D_EndScene();
    RECT r{};
    if (!ClipToMask(left, top, right, bottom, &r)) return 0;
    const POINT at = TargetOffset(surface != nullptr);
    const int px = r.left + at.x, py = r.top + at.y;
    if (IsSoftwareScreen()) {
        const int bytes = m.MemImg.Format->PixelByte;
        KeyProtectedPixels(m.MemImg.Pixels + static_cast<std::ptrdiff_t>(r.top) * m.MemImg.Pitch + r.left * bytes,
                           m.MemImg.Pitch, bytes, r, Channels(m.MemImg.Format));
        if (image != nullptr)
            ConvertPixelsBlt(image->Pixels, image->Pitch, image->Format, m.MemImg.Pixels, m.MemImg.Pitch,
                             m.MemImg.Format, nullptr, 0, nullptr, px, py, &r, 0, 0, m.ColorKey, 0, 0, 0, 1);
        return 0;
    }
    // The draw is in the store: a store that cannot be reached loses it (-1).
    if (!keyed || (surface == nullptr && image != nullptr)) {
        const int reached = WithStore(r, [&](const DDSURFACEDESC2& desc) {
            if (!keyed) KeyStoreSurface(desc, r);
            if (surface != nullptr || image == nullptr) return;
            const RECT local{0, 0, r.right - r.left, r.bottom - r.top};
            ConvertPixelsBlt(image->Pixels, image->Pitch, image->Format, desc.lpSurface, desc.lPitch,
                             GetScreenColorFormat(), nullptr, 0, nullptr, px, py, &local, 0, 0, m.ColorKey, 0, 0, 0,
                             1);
        });
        if (reached < 0) return -1;
    }
    if (surface != nullptr && FAILED(surface->BltFast(static_cast<DWORD>(px), static_cast<DWORD>(py), m.Surface, &r,
                                                      DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT)))
        return -1;
    return 0;
}

bool MaskReachesDrawScreen()
{
    const GraphHandleData* g = GetGraphRecord(gRenderState.DrawScreenHandle);
    if (g == nullptr || g->Flags.Texture == 0) return true;
    // What the device renders into, in the screen's layout or through the
    // store as a paint copy.
    return gScreenState.DrawTarget.Surface != nullptr || GetDrawTargetRenderSurface() != nullptr;
}

bool MaskProtects(int x, int y)
{
    const MaskScreenState& m = M();
    if (m.Buffer == nullptr || x < 0 || y < 0 || x >= m.Width || y >= m.Height) return false;
    return PatternProtects(m.Buffer[static_cast<std::ptrdiff_t>(y) * m.Pitch + x]);
}

int MaskUncoveredAreas(RECT out[2])
{
    if (GetMaskInEffect() == 0 || !MaskReachesDrawScreen()) return 0;
    const RECT a = gRenderState.DrawArea;
    const int w = M().Width, h = M().Height;
    int n = 0;
    if (a.right > w && a.bottom > a.top) out[n++] = {std::max<LONG>(a.left, w), a.top, a.right, a.bottom};
    if (a.bottom > h && std::min<LONG>(a.right, w) > a.left)
        out[n++] = {a.left, std::max<LONG>(a.top, h), std::min<LONG>(a.right, w), a.bottom};
    return n;
}

namespace {

// The draw screen's pixels over r (draw-screen coordinates, inside the draw
// screen) for fn(pixel (r.left, r.top), pitch, bytes per pixel): a memory
// image, or the surface locked with flags. False when the lock fails.
template <class Fn>
bool WithDrawScreen(const RECT& r, DWORD flags, Fn fn)
{
    const DrawTargetState& t = gScreenState.DrawTarget;
    if (t.Image != nullptr && HasMemImgPixels(t.Image)) {
        const int bytes = t.Image->Format->PixelByte;
        fn(t.Image->Pixels + static_cast<std::ptrdiff_t>(r.top) * t.Image->Pitch +
               static_cast<std::ptrdiff_t>(r.left) * bytes,
           t.Image->Pitch, bytes);
        return true;
    }
    if (t.Surface == nullptr) return false;
    const POINT at = TargetOffset(true);
    const RECT moved = MovedRect(r, at.x, at.y);
    DDSURFACEDESC2 lock;
    if (!LockSurfaceRect(t.Surface, moved, DDLOCK_WAIT | flags, &lock)) return false;
    fn(static_cast<BYTE*>(lock.lpSurface), static_cast<int>(lock.lPitch),
       static_cast<int>(lock.ddpfPixelFormat.dwRGBBitCount / 8));
    t.Surface->Unlock(&moved);
    return true;
}

}  // namespace

bool MaskKeptArea::Keep(const RECT& area, const RECT& rect)
{
    kept_ = false;
    rect_ = area;
    ClipRectBody(&rect_, &rect);
    const RECT screen{0, 0, gRenderState.DrawScreenWidth, gRenderState.DrawScreenHeight};
    ClipRectBody(&rect_, &screen);
    if (EmptyRect(rect_) || GetDrawTargetRenderSurface() != nullptr) return true;
    const int h = rect_.bottom - rect_.top;
    kept_ = WithDrawScreen(rect_, DDLOCK_READONLY, [&](const BYTE* at, int pitch, int bytes) {
        rowBytes_ = (rect_.right - rect_.left) * bytes;
        pixels_.resize(static_cast<std::size_t>(rowBytes_) * static_cast<std::size_t>(h));
        for (int y = 0; y < h; ++y)
            std::memcpy(pixels_.data() + static_cast<std::size_t>(y) * rowBytes_,
                        at + static_cast<std::ptrdiff_t>(y) * pitch, static_cast<std::size_t>(rowBytes_));
    });
    return kept_;
}

void MaskKeptArea::PutBack()
{
    if (!kept_) return;
    kept_ = false;
    const int h = rect_.bottom - rect_.top;
    WithDrawScreen(rect_, 0, [&](BYTE* at, int pitch, int) {
        for (int y = 0; y < h; ++y)
            std::memcpy(at + static_cast<std::ptrdiff_t>(y) * pitch,
                        pixels_.data() + static_cast<std::size_t>(y) * rowBytes_, static_cast<std::size_t>(rowBytes_));
    });
}

MaskBypass::MaskBypass(const RECT& area)
{
    area_.emplace(area, false);
    // Also takes the device back to the draw screen, with the new area.
    EnableMaskScreen(0);
}

MaskBypass::~MaskBypass()
{
    // The area comes back first: the mask's device target takes its viewport from it.
    area_.reset();
    EnableMaskScreen(1);
}

// A texture graph the mask does not reach is drawn on directly, past the
// mask and its store, so its draw area stays whole.
MaskDrawAreaCut::MaskDrawAreaCut()
    : cut_(GetMaskInEffect() != 0 && MaskReachesDrawScreen()), kept_(CurrentPaintState.DrawArea)
{
    if (!cut_) return;
    const RECT mask{0, 0, M().Width, M().Height};
    ClipRectBody(&CurrentPaintState.DrawArea, &mask);
}

MaskDrawAreaCut::~MaskDrawAreaCut()
{
    if (cut_) CurrentPaintState.DrawArea = kept_;
}

namespace {

// The store as the paint copy of a draw screen the painters cannot paint in
// place (paint_copy.cpp): the draw is made into it twice, and what either
// pass drew goes back where the pattern leaves it open.
// Never destroyed: the engine may be ended from a static destructor or an
// atexit handler, after exit has destroyed ordinary statics.
PaintCopy& StoreCopy()
{
    static PaintCopy* const copy = new PaintCopy();
    return *copy;
}

}  // namespace

int MaskSaveDrawRect(int left, int top, int right, int bottom)
{
    StoreCopy().Close();
    if (!MaskReachesDrawScreen()) return 0;
    Picture picture;
    if (DrawScreenPicture(&picture)) {
        MaskScreenState& m = M();
        if (!StoreReady() || m.Buffer == nullptr || m.Surface == nullptr) return 0;
        G_D3D_EndScene();
        RECT r{};
        if (!ClipToMask(left, top, right, bottom, &r)) return 0;
        return StoreCopy().Open(picture, r, nullptr, m.Surface, true) < 0 ? -1 : 0;
    }
    const DrawTargetState& t = gScreenState.DrawTarget;
    const bool image = t.Image != nullptr && HasMemImgPixels(t.Image);
    return MaskSaveArea(left, top, right, bottom, image ? nullptr : t.Surface, image ? t.Image : nullptr);
}

void MaskDropDraw() { StoreCopy().Close(); }

int MaskNextPass() { return StoreCopy().IsOpen() ? StoreCopy().Next() : 0; }

namespace {

// Whether the mask's steps go through the store as a surface or memory image
// of its own (not as the paint copy of a draw screen the painters cannot
// paint in place).
bool PlainStore()
{
    Picture picture;
    return !StoreCopy().IsOpen() && MaskReachesDrawScreen() && !DrawScreenPicture(&picture);
}

}  // namespace

int MaskKeyDrawRect(int left, int top, int right, int bottom)
{
    return PlainStore() ? MaskKeyArea(left, top, right, bottom) : 0;
}

int MaskApplyDrawRect(int left, int top, int right, int bottom, bool keyed)
{
    if (StoreCopy().IsOpen()) return StoreCopy().Finish();
    if (!PlainStore()) return 0;
    const DrawTargetState& t = gScreenState.DrawTarget;
    const bool image = t.Image != nullptr && HasMemImgPixels(t.Image);
    return MaskApplyArea(left, top, right, bottom, image ? nullptr : t.Surface, image ? t.Image : nullptr, keyed);
}

// ---- mask data ----

namespace {

struct MaskData {
    int Check;
    void* Data;
    int Unused[3];
    int InUse;
    int Unused2;
};

constexpr int kMaskDataMax = 512;
MaskData MaskDataTable[kMaskDataMax];

}  // namespace

int FreeMaskData(int handle)
{
    if ((static_cast<unsigned>(handle) & 0x78000000u) != 0x40000000u) return -1;
    const int slot = handle & 0xFFFF;
    if (slot >= kMaskDataMax) return -1;
    MaskData& d = MaskDataTable[slot];
    if (d.InUse != 1 || d.Check != ((handle >> 16) & 0x7FF)) return -1;
    if (d.Data != nullptr) FreeTrackedBlock(d.Data);
    d = MaskData{};
    return 0;
}

int FreeAllMaskData()
{
    for (int slot = 0; slot < kMaskDataMax; ++slot) {
        if (MaskDataTable[slot].InUse == 1) FreeMaskData(0x40000000 | MaskDataTable[slot].Check << 16 | slot);
    }
    return 0;
}
