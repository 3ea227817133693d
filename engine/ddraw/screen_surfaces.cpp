// The surfaces the screen is drawn on, in one of three layouts: the software
// screen (system-memory primary and back surfaces with memory images the
// software painters draw into), a window (primary and back surface) and
// exclusive full screen (a flip chain), plus the work and depth surfaces of
// the DirectDraw path.
#include <cstring>

#include "engine/ddraw/screen.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/texture_draw_screen.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/window_mode.h"

namespace {

// Builds, releases and restores the screen's surfaces, keeping all of them in gScreenState.
// CreateScreenSurfaces needs the DirectDraw object, screen size and depth to be set, picks the
// layout, and ends by setting the draw target that later drawing starts from. It refuses to run
// while a primary surface exists, so a change of mode has to go through ReleaseScreenSurfaces
// first. On a software screen whose image and screen depths agree, the back surface stays locked
// from creation to release, because the painters draw straight into its memory.
DDSURFACEDESC2 Describe(DWORD flags, DWORD caps)
{
    DDSURFACEDESC2 d{};
    d.dwSize = 124;
    d.dwFlags = flags;
    d.ddsCaps.dwCaps = caps;
    // Filled in for every surface, but DirectDraw reads them only when flags names DDSD_WIDTH and
    // DDSD_HEIGHT.
    d.dwWidth = static_cast<DWORD>(gScreenState.ScreenWidth);
    d.dwHeight = static_cast<DWORD>(gScreenState.ScreenHeight);
    return d;
}

// A failure goes to FatalErrorExit with the given message, so callers use the result without a
// test of their own.
DirectDrawSurface* Make(const DDSURFACEDESC2& desc, const char* failure)
{
    DirectDrawSurface* s = nullptr;
    if (FAILED(gScreenState.DirectDrawObject->CreateSurface(&desc, &s)) || s == nullptr) FatalErrorExit(failure);
    return s;
}

// Null rectangles cover the whole surface. With DDBLT_WAIT the fill is retried while the blitter
// is busy; with 0 it may be refused.
void FillBlack(DirectDrawSurface* s, DWORD wait)
{
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | wait, &fx);
}

int MemImgType(int bits)
{
    // Any depth other than 16 is treated as 32-bit.
    return bits == 16 ? MEMIMG_R5G6B5 : MEMIMG_X8R8G8B8;
}

}  // namespace

// Sets BackMemImg up over the locked back surface: its memory, its pitch.
int SetupBackMemImgOverLock(const DDSURFACEDESC2& lock)
{
    ScreenState& s = gScreenState;
    std::memset(&s.BackMemImg, 0, sizeof s.BackMemImg);
    // Set after the clearing, which would wipe it. The memory belongs to the surface and is valid
    // only while the lock lasts, and the pitch comes from the lock because rows may be padded.
    s.BackMemImg.Pixels = static_cast<BYTE*>(lock.lpSurface);
    return SetupMemImg(&s.BackMemImg, s.ScreenWidth, s.ScreenHeight, lock.lPitch, 0,
                       s.ScreenBits == 16 ? MEMIMG_R5G6B5 : MEMIMG_X8R8G8B8, 0, 0, 0);
}

int CreateScreenSurfaces()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr || s.PrimarySurface != nullptr) return -1;
    LogAdd("出力画面用の DirectDrawSurface を作成します\n");
    LogIndent();
    // Remembered so that ReleaseScreenSurfaces knows whether there are memory images to free.
    s.MemImgScreens = IsSoftwareScreen();
    if (s.MemImgScreens == 1) {
        s.WorkSurface1 = s.WorkSurface2 = s.ZSurface = nullptr;
        // The primary takes its size from the display mode, so only its caps are given.
        s.PrimarySurface = Make(Describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY),
                                "プライマリサーフェスの作成に失敗しました");
        s.BackSurface = Make(Describe(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY),
                             "バックサーフェスの作成に失敗しました");
        FillBlack(s.BackSurface, DDBLT_WAIT);
        if (CreateMemImg(&s.FrontMemImg, s.ScreenWidth, s.ScreenHeight, MemImgType(s.MemImgBits)) < 0)
            FatalErrorExit("プライマリサーフェス用の MEMIMG の作成に失敗しました\n");
        // Page locking keeps the system memory of both surfaces from being paged out.
        s.BackSurface->PageLock(0);
        s.PrimarySurface->PageLock(0);
        // With 16-bit images on a 16-bit screen the painters can write into the surface itself.
        // With 16-bit images on a 32-bit screen the layouts differ, so the back image gets memory
        // of its own.
        if (s.MemImgBits == s.ScreenBits) {
            DDSURFACEDESC2 lock{};
            lock.dwSize = sizeof lock;
            if (FAILED(s.BackSurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr)))
                FatalErrorExit("バックサーフェスのロックに失敗しました");
            SetupBackMemImgOverLock(lock);
        } else if (CreateMemImg(&s.BackMemImg, s.ScreenWidth, s.ScreenHeight, MemImgType(s.MemImgBits)) < 0) {
            FatalErrorExit("バックサーフェス用の MEMIMG の作成に失敗しました\n");
        }
        if (CreateZMemImg(&s.ZMemImg, s.ScreenWidth, s.ScreenHeight) < 0)
            FatalErrorExit("Ｚバッファサーフェス用の MEMIMG の作成に失敗しました\n");
        // Drawing goes to the back image and its depth image; no surface is named.
        s.DrawTarget = DrawTargetState{nullptr, 0, 0, &s.BackMemImg, &s.ZMemImg};
    } else {
        // The direct path has no separate image depth, so it follows the screen.
        s.MemImgBits = s.ScreenBits;
        if (IsWindowMode()) {
            s.PrimarySurface = Make(Describe(DDSD_CAPS, DDSCAPS_PRIMARYSURFACE | DDSCAPS_3DDEVICE),
                                    "プライマリサーフェスの作成に失敗しました");
            s.BackSurface = Make(Describe(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE),
                                 "バックサーフェスの作成に失敗しました");
            FillBlack(s.BackSurface, DDBLT_WAIT);
        } else {
            DDSCAPS2 video{DDSCAPS_VIDEOMEMORY, 0};
            DWORD total = 0;
            s.DirectDrawObject->GetAvailableVidMem(&video, &total, nullptr);
            // The size of eight full screens, worked out in 64 bits so that large modes do not
            // overflow.
            const unsigned long long chain8 = 8ULL * static_cast<unsigned>(s.ScreenWidth) *
                                              static_cast<unsigned>(s.ScreenHeight) * static_cast<unsigned>(s.ScreenBits / 8);
            DDSURFACEDESC2 d = Describe(DDSD_CAPS | DDSD_BACKBUFFERCOUNT,
                                        DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE);
            // Two back buffers need at least 8 MB and room for eight screens. At 640x480 in 16
            // bits eight screens take 4,915,200 bytes, so the 8 MB limit decides; at 1024x768 in
            // 32 bits they take 25,165,824, so a 16 MB card gets one back buffer.
            d.dwBackBufferCount = total < 0x800000u || total < chain8 ? 1 : 2;
            s.PrimarySurface = Make(d, "プライマリサーフェスの作成に失敗しました");
            DDSCAPS2 back{DDSCAPS_BACKBUFFER, 0};
            // The back buffer was created along with the primary and is fetched from the chain.
            // The call adds a reference, which ReleaseScreenSurfaces gives back.
            if (FAILED(s.PrimarySurface->GetAttachedSurface(&back, &s.BackSurface)) || s.BackSurface == nullptr)
                FatalErrorExit("バックバッファのポインタ取得に失敗しました");
            // Each flip brings another buffer behind BackSurface, so three rounds blacken a chain
            // of up to three buffers.
            for (int i = 0; i < 3; ++i) {
                FillBlack(s.BackSurface, 0);
                s.PrimarySurface->Flip(nullptr, DDFLIP_NOVSYNC);
            }
        }
        // Makes colour 0 transparent in source-keyed blits from the work surfaces.
        const DDCOLORKEY key{0, 0};
        s.WorkSurface1 = Make(Describe(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY),
                              "作業用サーフェスの作成に失敗しました");
        s.WorkSurface1->SetColorKey(DDCKEY_SRCBLT, &key);
        s.WorkSurface2 = Make(Describe(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH, DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY),
                              "作業用サーフェス２の作成に失敗しました");
        s.WorkSurface2->SetColorKey(DDCKEY_SRCBLT, &key);
        DDSURFACEDESC2 z = Describe(DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT,
                                    DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY);
        // A 16-bit depth buffer in which all bits hold depth, hence the mask 0xFFFF.
        z.ddpfPixelFormat = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, 16, 0xFFFF, 0, 0, 0};
        s.ZSurface = Make(z, "Ｚバッファの作成に失敗しました");
        // The depth buffer must be attached to the surface being rendered to, and it has the same
        // size as the back surface.
        s.BackSurface->AddAttachedSurface(s.ZSurface);
        // With no surface named, GetDrawTargetSurface falls back to the back surface.
        s.DrawTarget = DrawTargetState{};
    }
    SetScreenMemImgColorType(MemImgType(s.MemImgBits));
    LogAdd("各スクリーンメモリの配置位置\n");
    LogIndent();
    if (s.MemImgScreens == 1) {
        LogFmtAdd("PrimaryBuffer : SYSTEMMEMORY( MEMIMG ) ");
        LogFmtAdd("BaskBuffer : SYSTEMMEMORY( MEMIMG ) ");
    } else {
        DDSCAPS2 caps{};
        s.PrimarySurface->GetCaps(&caps);
        LogFmtAdd("PrimaryBuffer : %s  ", (caps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0 ? "VIDEOMEMORY" : "SYSTEMMEMORY");
        s.BackSurface->GetCaps(&caps);
        LogFmtAdd("BaskBuffer : %s  ", (caps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0 ? "VIDEOMEMORY" : "SYSTEMMEMORY");
    }
    LogUnindent();
    LogUnindent();
    LogAdd("出力画面用の DirectDrawSurface の作成は正常に終了しました\n");
    return 0;
}

int ReleaseScreenSurfaces()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return -1;
    // A texture graph's stage goes with the screen's surfaces (the graph keeps its own pixels).
    ReleaseDrawTargetStage();
    // Ends the lock that creation left open when both depths are equal; it has to come before the
    // surface is released.
    if (IsSoftwareScreen() && s.BackSurface != nullptr && s.MemImgBits == s.ScreenBits) s.BackSurface->Unlock(nullptr);
    if (s.ZSurface != nullptr) {
        // Detached while both surfaces still exist, then released.
        if (s.BackSurface != nullptr) s.BackSurface->DeleteAttachedSurface(0, s.ZSurface);
        s.ZSurface->Release();
        s.ZSurface = nullptr;
    }
    if (s.PrimarySurface != nullptr) {
        LogAdd("メインサーフェスを破棄をします... 完了しました\n");
        // The clipper is taken off first so that the primary no longer refers to it.
        s.PrimarySurface->SetClipper(nullptr);
        if (s.BackSurface != nullptr) s.BackSurface->Release();
        s.PrimarySurface->Release();
        s.BackSurface = nullptr;
        // CreateScreenSurfaces tests this pointer, so it must be null before the surfaces can be
        // made again.
        s.PrimarySurface = nullptr;
    }
    if (s.WorkSurface1 != nullptr) s.WorkSurface1->Release();
    if (s.WorkSurface2 != nullptr) s.WorkSurface2->Release();
    s.WorkSurface1 = s.WorkSurface2 = nullptr;
    if (s.MemImgScreens == 1) {
        FreeMemImg(&s.FrontMemImg);
        FreeMemImg(&s.BackMemImg);
        FreeMemImg(&s.ZMemImg);
        // Zeroing the records after freeing them leaves no pointers to the old pixels.
        std::memset(&s.FrontMemImg, 0, sizeof s.FrontMemImg);
        std::memset(&s.BackMemImg, 0, sizeof s.BackMemImg);
        std::memset(&s.ZMemImg, 0, sizeof s.ZMemImg);
        s.MemImgScreens = 0;
    }
    // The old target could still point at a surface or image that is now gone.
    s.DrawTarget = DrawTargetState{};
    return 0;
}

int RestoreLostScreenSurfaces()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return -1;
    // Restore gives back the memory but not the picture, so the contents must be drawn again. The
    // work surfaces are left out because system memory surfaces do not get lost.
    for (DirectDrawSurface* surface : {s.PrimarySurface, s.BackSurface, s.ZSurface}) {
        if (surface != nullptr && surface->IsLost() == DDERR_SURFACELOST) surface->Restore();
    }
    return 0;
}
