// Presenting the back screen once per frame (by a flip in exclusive full
// screen, otherwise by a copy to the primary, scaled to the client area in a
// window), the paced wait for the vertical blank, plain waits for a number of
// blanks, the present counter and surface-to-surface copies.
#include <algorithm>

#include "engine/ddraw/screen.h"
#include "engine/d3d/d3d.h"
#include "engine/graphics/render_state.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/window/debug_console.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/menu.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/base/numbers.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/graph_image.h"
#include "engine/soft/render_state.h"
#include "engine/soft/image_transfer.h"
#include "platform/kernel/sync.h"

namespace {

// A wait for a blank that never comes gives up after this long, or after
// this many polls within one millisecond (a clock that does not move).
constexpr int kBlankWaitLimitMs = 100;
constexpr long kBlankWaitLimitPolls = 1000000;

bool InBlank()
{
    BOOL blank = FALSE;
    gScreenState.DirectDrawObject->GetVerticalBlankStatus(&blank);
    return blank != FALSE;
}

void DebugOverlay()
{
    if (GetDebugConsoleFlag() == 0) return;
    // Through the setters, so that the Direct3D layer follows each change.
    const RenderState& r = gRenderState;
    const RECT area = r.DrawArea;
    const int mode = r.DrawBlendMode, param = r.DrawBlendParam;
    const DWORD bright = r.DrawBright;
    const RECT request = gWin.Run.LastDrawAreaRequest;  // the program's, kept for a window move
    int w = 0, h = 0;
    GetScreenSizeBody(&w, &h);
    SetDrawAreaRect(0, 0, w, h);
    SetBlendModeParam(0, 0);
    SetBrightRGB(255, 255, 255);
    DrawDebugConsole();
    SetDrawAreaRect(area.left, area.top, area.right, area.bottom);
    SetBlendModeParam(mode, param);
    SetBrightRGB(static_cast<int>(bright >> 16 & 0xFF), static_cast<int>(bright >> 8 & 0xFF),
                 static_cast<int>(bright & 0xFF));
    gWin.Run.LastDrawAreaRequest = request;
}

void PacedWait()
{
    if (gScreenState.VSyncWait == 1) WaitVSyncPaced();
}

void LockBackOrDie(DDSURFACEDESC2* lock)
{
    *lock = DDSURFACEDESC2{};
    lock->dwSize = sizeof *lock;
    if (FAILED(gScreenState.BackSurface->Lock(nullptr, lock, DDLOCK_WAIT, nullptr)))
        FatalErrorExit("バックサーフェスのロックに失敗しました");
}

}  // namespace

int ResetPresentCount()
{
    gScreenState.PresentCount = 0;
    return 0;
}

int CountPresent()
{
    ++gScreenState.PresentCount;
    return 0;
}

ULONGLONG GetPresentCount()
{
    return gScreenState.PresentCount;
}

int PresentScreenBody()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return -1;
    WaitWhileInactive();
    if (s.DirectDrawObject == nullptr) return -1;
    if (s.SoftwareMode == 1 || IsWindowMode() || IsWindowMenuEnabled()) return BltBackToFront();
    DebugOverlay();
    if (GetDrawTarget() == -4 && s.VSyncWait == 1) {
        CountPresent();
        return WaitVerticalBlanks(1);
    }
    G_D3D_FlushCurrentVertexBatch();
    G_D3D_EndScene();
    if (s.PrimarySurface != nullptr) {
        const HRESULT r = s.PrimarySurface->Flip(nullptr, DDFLIP_WAIT | (s.VSyncWait == 1 ? 0 : DDFLIP_NOVSYNC));
        // A lost chain is restored when the window is next activated; the
        // frame is simply not shown until then.
        (void)r;
    }
    CountPresent();
    return 0;
}

int BltBackToFront()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return -1;
    DebugOverlay();
    if (GetDrawTarget() == -4) {
        CountPresent();
        return WaitVerticalBlanks(1);
    }
    if (s.PrimarySurface == nullptr || s.BackSurface == nullptr) return -1;
    int w = 0, h = 0;
    GetScreenSizeBody(&w, &h);
    const RECT src{0, 0, w, h};
    RECT dst = src;
    if (IsWindowMode()) {
        RECT client{};
        GetClientScreenRect(&client);
        const double scale = GetWindowScale();
        dst = {client.left, client.top, client.left + DoubleToInt(w * scale), client.top + DoubleToInt(h * scale)};
    }
    if (IsSoftwareScreen()) {
        if (s.MemImgBits == s.ScreenBits) {
            s.BackSurface->Unlock(nullptr);
            PacedWait();
            s.PrimarySurface->Blt(&dst, s.BackSurface, &src, DDBLT_WAIT, nullptr);
            DDSURFACEDESC2 lock{};
            LockBackOrDie(&lock);
            SetupBackMemImgOverLock(lock);
        } else {
            DDSURFACEDESC2 lock{};
            LockBackOrDie(&lock);
            GraphImage target{};
            target.Format = s.ScreenColorFormat;
            target.Width = w;
            target.Height = h;
            target.Pitch = lock.lPitch;
            target.Pixels = lock.lpSurface;
            BltMemImgToGraphImage(&target, &s.BackMemImg, 0, 0, w, h, 0, 0, 0, 0);
            s.BackSurface->Unlock(nullptr);
            PacedWait();
            s.PrimarySurface->Blt(&dst, s.BackSurface, &src, DDBLT_WAIT, nullptr);
        }
        s.FrontMemImgStale = 1;
    } else {
        G_D3D_FlushCurrentVertexBatch();
        G_D3D_EndScene();
        if (IsWindowMode()) {
            PacedWait();
            s.PrimarySurface->Blt(&dst, s.BackSurface, &src, DDBLT_WAIT, nullptr);
        } else if (IsWindowMenuEnabled()) {
            PacedWait();
            s.PrimarySurface->Blt(nullptr, s.BackSurface, nullptr, DDBLT_WAIT, nullptr);
        } else {
            PacedWait();
            s.PrimarySurface->BltFast(0, 0, s.BackSurface, &src, DDBLTFAST_WAIT);
        }
    }
    CountPresent();
    return 0;
}

int WaitVSyncPaced()
{
    ScreenState& s = gScreenState;
    const int threshold = s.PaceThreshold == -1 ? 5 : s.PaceThreshold;
    if (GetMillisecondCountBody(0) - s.LastPresentTime < threshold) {
        // The time left in one sleep (again if it woke early); at most
        // threshold + 1 ms of sleep in all, so a clock that stands still or
        // jumps ends the wait too.
        for (int slept = 0; slept <= threshold;) {
            const int left = std::min(threshold - (GetMillisecondCountBody(0) - s.LastPresentTime), threshold + 1 - slept);
            if (left <= 0) break;
            Sleep(static_cast<DWORD>(left));
            slept += left;
        }
        s.DirectDrawObject->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    } else {
        Sleep(0);
        if (!InBlank()) s.DirectDrawObject->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    }
    s.LastPresentTime = GetMillisecondCountBody(0);
    return s.LastPresentTime;
}

int WaitVerticalBlanks(int count)
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return -1;
    WaitWhileInactive();
    if (s.DirectDrawObject == nullptr) return -1;
    // Each phase (the blank ending, the next one beginning) gives up after a
    // bounded time: a display without a blank does not hold the program.
    auto pumpWhile = [&](bool wantBlank) {
        const int start = GetMillisecondCountBody(0);
        int last = start;
        for (long polls = 0; polls < kBlankWaitLimitPolls; ++polls) {
            if (ProcessMessageBody() != 0) return false;
            if (InBlank() != wantBlank) return true;
            const int now = GetMillisecondCountBody(0);
            if (now - start > kBlankWaitLimitMs) return true;
            if (now != last) {
                last = now;
                polls = 0;
            }
        }
        return true;
    };
    if (count == 0) {
        pumpWhile(false);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (!pumpWhile(true)) return -1;
        if (!pumpWhile(false)) return -1;
        if (ProcessMessageBody() < 0) return -1;
    }
    return 0;
}

int BltSurfaceToSurface(DirectDrawSurface* dst, DirectDrawSurface* src, int x, int y, const RECT* rect, int method)
{
    if (method == -1) method = gScreenState.UseBitBlt == 1 ? 1 : 0;
    if (method == 0) {
        return SUCCEEDED(dst->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), src, rect, DDBLTFAST_NOCOLORKEY))
                   ? 0
                   : -1;
    }
    HDC d = nullptr, s = nullptr;
    if (FAILED(dst->GetDC(&d))) return -1;
    if (FAILED(src->GetDC(&s))) {
        dst->ReleaseDC(d);
        return -1;
    }
    const BOOL ok = BitBlt(d, x, y, rect->right - rect->left, rect->bottom - rect->top, s, rect->left, rect->top, SRCCOPY);
    GdiFlush();
    src->ReleaseDC(s);
    dst->ReleaseDC(d);
    return ok ? 0 : -1;
}
