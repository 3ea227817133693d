// Start-up and end of the screen layer, display-mode changes with their
// fallbacks, the screen's colour format, the copy-method benchmark and the
// frame-time measurement that paces presenting.
#include <cstring>

#include "engine/ddraw/screen.h"
#include "engine/d3d/d3d.h"
#include "engine/ddraw/surface2d.h"
#include "engine/graphics/draw_entries.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/window/debug_console.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/start/system_report.h"
#include "engine/frame/window/window_mode.h"
#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "platform/kernel/sync.h"

namespace {

// A wait for the display gives up after this long without what it waits
// for, or after this many polls within one millisecond (a clock that does
// not move; a real clock moves on long before).
constexpr int kWaitLimitMs = 100;
constexpr long kWaitLimitPolls = 1000000;

// The clock is read at construction, so a limit runs from the moment the object is made; each wait
// below therefore makes its own.
class WaitBound {
public:
    WaitBound() : start_(GetMillisecondCountBody(0)), last_(start_) {}
    // Every call counts as one poll. The count starts again whenever the clock reading changes, so
    // the poll limit is reached only while the clock stands still. With a moving clock a wait
    // lasts through 100 ms and expires at 101.
    bool Expired()
    {
        const int now = GetMillisecondCountBody(0);
        if (now != last_) {
            last_ = now;
            polls_ = 0;
        }
        return ++polls_ > kWaitLimitPolls || now - start_ > kWaitLimitMs;
    }

private:
    int start_;
    int last_;
    long polls_ = 0;
};

// The flag starts as FALSE, so a status call that writes nothing reads as "not in the blank".
// WaitBlankEnd then returns true at once, and WaitFrameEdge has to rely on the scan line or run
// into its limit.
bool InBlank(DirectDraw* dd)
{
    BOOL blank = FALSE;
    dd->GetVerticalBlankStatus(&blank);
    return blank != FALSE;
}

DWORD ScanLine(DirectDraw* dd)
{
    DWORD line = 0;
    dd->GetScanLine(&line);
    return line;
}

// Until the scan line wraps or the blank begins; false when it never does.
bool WaitFrameEdge(DirectDraw* dd)
{
    // The starting line is read once, and a later reading below it means the display has begun a
    // new frame: from 700, a reading of 3 ends the wait. No line is below 0, so a wait that starts
    // at 0 can end only through the blank.
    const DWORD start = ScanLine(dd);
    WaitBound bound;
    for (;;) {
        const bool blank = InBlank(dd);
        // Called inside a blank, this returns true at once. To wait for the next edge rather than
        // the present one, a caller must run WaitBlankEnd first, as the sampling loop in
        // MeasureFrameTime does.
        if (ScanLine(dd) < start || blank) return true;
        if (bound.Expired()) return false;
    }
}

// While the blank lasts; false when it never ends.
bool WaitBlankEnd(DirectDraw* dd)
{
    WaitBound bound;
    while (InBlank(dd)) {
        if (bound.Expired()) return false;
    }
    return true;
}

// Times whole frames in batches of four and takes the first value that occurs twice in a batch as
// FrameTime. At most four batches are compared. FrameTime stays -1 when no pair matches or when a
// wait gives up, and SetScreenMode then sets PaceThreshold to -1 as well.
void MeasureFrameTime()
{
    ScreenState& s = gScreenState;
    DirectDraw* dd = s.DirectDrawObject;
    LogFmtAdd("スキャンラインの数:%d", GetSystemMetrics(SM_CYSCREEN));
    s.FrameTime = -1;
    bool ok = true;
    // Three frames pass before any timing, and the extra WaitFrameEdge after them leaves the
    // display at an edge. The first sample thus starts at an edge too and covers a full frame, not
    // a fraction of one.
    for (int i = 0; i < 3 && ok; ++i) ok = WaitFrameEdge(dd) && WaitBlankEnd(dd);
    ok = ok && WaitFrameEdge(dd);
    int samples[4] = {0, 0, 0, 0};
    for (int batch = 1; ok && s.FrameTime == -1; ++batch) {
        for (int& t : samples) {
            const int begin = GetMillisecondCountBody(0);
            // One sample runs from edge to edge: out of the current blank, then on to the next
            // wrap or blank. On a failed wait the time spent is still stored, so it shows in the
            // log lines at the end.
            ok = WaitBlankEnd(dd) && WaitFrameEdge(dd);
            t = GetMillisecondCountBody(0) - begin;
            if (!ok) break;
        }
        if (!ok || batch == 5) break;
        // Samples must agree to the millisecond. For 17, 16, 17, 16 the pair (0, 2) matches first
        // and FrameTime becomes 17; setting it also ends both loops and the batch loop, through
        // their conditions.
        for (int i = 0; i < 3 && s.FrameTime == -1; ++i)
            for (int j = i + 1; j < 4 && s.FrameTime == -1; ++j)
                if (samples[i] == samples[j]) s.FrameTime = samples[i];
    }
    if (!ok) {
        LogAdd("垂直同期信号を取得できないため、１フレームの時間を測定できませんでした\n");
    }
    if (s.FrameTime != -1) {
        LogFmtAdd("１フレーム当たりの時間は %d msecです", s.FrameTime);
    } else {
        LogAdd("１フレームの時間を正常に取得できませんでした\n");
    }
    // These are the samples of the last batch begun; entries never reached in the first batch show
    // 0.
    for (int i = 0; i < 4; ++i) LogFmtAdd("\tTri%02d:%d msec", i, samples[i]);
}

// Copies the full screen eight times from the primary to WorkSurface1 with each method and keeps
// the faster one in UseBitBlt. Both surfaces must exist, so SetScreenMode calls this after
// CreateScreenSurfaces and leaves it out for the software screen.
void BenchmarkCopyMethods()
{
    ScreenState& s = gScreenState;
    const RECT r{0, 0, s.ScreenWidth, s.ScreenHeight};
    LONGLONG start = GetMicrosecondCount(0);
    for (int i = 0; i < 8; ++i) s.WorkSurface1->BltFast(0, 0, s.PrimarySurface, &r, 0);
    const LONGLONG bltFast = GetMicrosecondCount(0) - start;
    // The clock starts before the two GetDC calls and stops after the releases, so the cost of
    // obtaining device contexts counts against BitBlt.
    start = GetMicrosecondCount(0);
    HDC work = nullptr, primary = nullptr;
    s.WorkSurface1->GetDC(&work);
    s.PrimarySurface->GetDC(&primary);
    for (int i = 0; i < 8; ++i) BitBlt(work, 0, 0, s.ScreenWidth, s.ScreenHeight, primary, 0, 0, SRCCOPY);
    if (primary != nullptr) s.PrimarySurface->ReleaseDC(primary);
    if (work != nullptr) s.WorkSurface1->ReleaseDC(work);
    const LONGLONG bitBlt = GetMicrosecondCount(0) - start;
    // A tie goes to BitBlt: 4000 against 4000 microseconds gives 1.
    s.UseBitBlt = bitBlt <= bltFast ? 1 : 0;
    LogFmtAdd("サーフェス間転送には %s を使用します", s.UseBitBlt ? "BitBlt" : "BltFast");
    LogFmtAdd("BitBlt:%.0lfμs   BltFast:%.0lfμs", static_cast<double>(bitBlt), static_cast<double>(bltFast));
}

// Three error codes count as success beside DD_OK. The two ALREADYSET codes say that the window or
// the exclusive mode is already in place, which is no reason to stop; on any other code both
// callers end the program.
bool AcceptedExclusiveResult(HRESULT r)
{
    return r == DD_OK || r == DDERR_HWNDSUBCLASSED || r == DDERR_HWNDALREADYSET || r == DDERR_EXCLUSIVEMODEALREADYSET;
}

// The desktop depth a window cannot take: 24-bit pixels. (An 8-bit desktop
// runs on the DirectDraw path with the screen palette.)
bool RefusedDesktopBits(int bits)
{
    if (bits != 24) return false;
    LogFmtAdd("デスクトップの色深度 %d bit には対応していません（8 bit、16 bit か 32 bit にしてください）", bits);
    return true;
}

int DesktopBits()
{
    // Depth is planes times bits per pixel, for example 1 x 32 = 32. It is asked of the desktop
    // itself, so it does not depend on what ScreenBits holds.
    return GetDeviceCaps(GetDC(nullptr), PLANES) * GetDeviceCaps(GetDC(nullptr), BITSPIXEL);
}

// Releases the object of a running layer and makes a new one; the clipper
// made by the old object goes with it and is made again for the new one.
void RecreateObject()
{
    ScreenState& s = gScreenState;
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    // The 2D surfaces have their stores from the old object, so they go before it does.
    DeleteAllSurface2D();
    // The exclusive level is given up while the old object still exists; SetScreenMode asks for
    // the level it needs on the new object.
    s.CooperativeLevel = DDSCL_NORMAL;
    s.DirectDrawObject->SetCooperativeLevel(s.MainWindow, DDSCL_NORMAL);
    if (s.Clipper != nullptr) {
        s.Clipper->Release();
        s.Clipper = nullptr;
    }
    s.DirectDrawObject->Release();
    s.DirectDrawObject = nullptr;
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    DirectDraw* object = nullptr;
    if (CreateDirectDrawObject(&object) != 0 || object == nullptr) {
        FatalErrorExit("DirectDrawオブジェクトの作成に失敗しました");
    }
    s.DirectDrawObject = object;
    if (CreateWindowClipper(object, &s.Clipper, s.MainWindow) != 0) {
        FatalErrorExit("DirectDrawClipperオブジェクトの作成時にエラーが発生しました");
    }
}

// The display-mode ladder of a change after start-up (full screen).
int SetFullScreenModeLadder(int oldWidth, int oldHeight, int oldBits, int oldRefresh)
{
    ScreenState& s = gScreenState;
    DirectDraw* dd = s.DirectDrawObject;
    LogAdd("画面解像度を変更します... ");
    int result = 0;
    // Size and depth are read from ScreenState at the moment of the call. Each rung below
    // therefore writes the fields first and then calls this, and the fields describe the mode that
    // was finally set.
    auto set = [&](int refresh) {
        return SUCCEEDED(dd->SetDisplayMode(static_cast<DWORD>(s.ScreenWidth), static_cast<DWORD>(s.ScreenHeight),
                                            static_cast<DWORD>(s.ScreenBits), static_cast<DWORD>(refresh), 0));
    };
    bool ok = set(s.ScreenRefreshRate);
    if (!ok) {
        // The second rung keeps the requested size and depth but lets the display choose its rate;
        // the 0 stays in ScreenRefreshRate, so later changes start from the default rate.
        s.ScreenRefreshRate = 0;
        ok = set(0);
    }
    // The third rung goes back to the mode before the change. If 1920 x 1080 is refused at both
    // rates after 640 x 480, the fields read 640 x 480 again and the result is -1.
    if (!ok) {
        s.ScreenWidth = oldWidth;
        s.ScreenHeight = oldHeight;
        s.ScreenBits = oldBits;
        s.ScreenRefreshRate = oldRefresh;
        result = -1;
        ok = set(0);
    }
    if (!ok) {
        // The last rung is 640 x 480 at 16 bits, reported as -2. If even that is refused the
        // program ends.
        result = -2;
        s.ScreenWidth = 640;
        s.ScreenHeight = 480;
        s.ScreenBits = 16;
        s.ScreenRefreshRate = 0;
        ok = set(0);
        if (!ok) FatalErrorExit("予期せぬ画面モード変更不能現象が起きました2\n");
    }
    // This flag tells LeaveExclusiveForRestore and SetCooperativeAndDisplayMode that there is a
    // display mode to undo.
    s.DisplayModeChanged = 1;
    LogAdd("成功しました\n");
    return result;
}

// Fills Caps and finds the first entry of OverlayFormatTable for which the display can really make
// an overlay, by creating a small trial surface for each. The index stays -1 when none works.
// Everything goes through the version 1 interface, which is released at the end.
void ProbeOverlay()
{
    ScreenState& s = gScreenState;
    DirectDraw1* v1 = nullptr;
    if (FAILED(s.DirectDrawObject->QueryVersion1(&v1)) || v1 == nullptr) {
        // Without the capability block nothing is known: no caps, no overlay.
        std::memset(&s.Caps, 0, sizeof s.Caps);
        s.OverlayFormatIndex = -1;
        LogAdd("オーバーレイサーフェスは使用しません\n");
        return;
    }
    DDCAPS caps{};
    // DirectDraw reads the size field to learn which layout the caller's structure has, so it is
    // set before the call; the same holds for the surface description below.
    caps.dwSize = 380;
    v1->GetCaps(&caps, nullptr);
    s.Caps = caps;
    s.OverlayFormatIndex = -1;
    // DirectDraw states stretch factors multiplied by 1000, so 1000 stands for an unstretched
    // overlay.
    if (caps.dwMinOverlayStretch < 1000 || caps.dwMaxOverlayStretch < 2000) {
        for (int i = 0; i < 4; ++i) {
            DDSURFACEDESC desc{};
            desc.dwSize = 108;
            desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
            desc.dwWidth = 16;
            desc.dwHeight = 16;
            desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
            desc.ddpfPixelFormat = OverlayFormatTable[i];
            DirectDrawSurface* surface = nullptr;
            // A refused format is no error; the next one in the table is tried.
            if (FAILED(v1->CreateSurface(&desc, &surface)) || surface == nullptr) continue;
            DDSCAPS2 got{};
            surface->GetCaps(&got);
            surface->Release();
            // Creation alone is not enough: a surface that landed in system memory is passed over.
            // Only the capability bits are needed here, so the trial surface is already released.
            if ((got.dwCaps & DDSCAPS_SYSTEMMEMORY) == 0) {
                s.OverlayFormatIndex = i;
                LogFmtAdd("オーバーレイサーフェスを使用します　　　%s", OverlayFormatNames[i]);
                break;
            }
        }
    }
    if (s.OverlayFormatIndex == -1) LogAdd("オーバーレイサーフェスは使用しません\n");
    v1->Release();
}

}  // namespace

// Brings the layer up in a fixed order: object, clipper, first display mode with its surfaces,
// then the overlay probe and the blend tables. It returns -1 and changes nothing when an object
// already exists. DirectDrawUp is still 0 while SetScreenMode runs, which makes that call take its
// start-up branch instead of recreating the object just made.
int InitDirectDraw()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject != nullptr) return -1;
    LogAdd("DirectDraw 関連の初期化を行います\n");
    LogIndent();
    DirectDraw* object = nullptr;
    if (CreateDirectDrawObject(&object) != 0) FatalErrorExit("DirectDrawオブジェクトの作成に失敗しました");
    s.DirectDrawObject = object;
    if (CreateWindowClipper(object, &s.Clipper, s.MainWindow) != 0)
        FatalErrorExit("DirectDrawClipperオブジェクトの作成時にエラーが発生しました");
    // Only zero fields get defaults. A mode chosen earlier survives, because SetScreenMode without
    // an object does nothing but store its values.
    if (s.ScreenWidth == 0) s.ScreenWidth = 640;
    if (s.ScreenHeight == 0) s.ScreenHeight = 480;
    if (s.ScreenBits == 0) s.ScreenBits = 16;
    // Taken from the requested depth before the mode is set, since SetScreenMode may change
    // ScreenBits. With 16 requested in a window on a 32-bit desktop, MemImgBits stays 16 while
    // ScreenBits becomes 32.
    s.MemImgBits = s.ScreenBits;
    // Each -1 resolves to the stored value, so nothing would differ and the call would return at
    // once; the force argument makes it go through.
    SetScreenMode(-1, -1, -1, 1, -1);
    if (HasWindowRegion() == 0) {
        SelectDrawTargetBody(-2);
        ClearScreenBody();
        BltBackToFront();
        SelectDrawTargetBody(-4);
    }
    SetEndSceneBeforeDirectDraw(1);
    s.MmxAvailable = GetMmxFlag();
    ScreenMmxAvailable = s.MmxAvailable;
    ProbeOverlay();
    LogUnindent();
    LogAdd("DirectDraw 関連の初期化は正常に終了しました\n");
    BuildBlendTables();
    // Set last, because SetScreenMode reads it to tell a change on a running layer from start-up.
    s.DirectDrawUp = 1;
    return 0;
}

// Takes the layer down with the object last: everything made from it is released first, and
// RestoreDesktopDisplayMode needs it to put the desktop mode back. Without an object it returns 0,
// so a second call does nothing.
int TermDirectDraw()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return 0;
    LogAdd("DirectDraw 関連の終了処理をおこないます\n");
    LogIndent();
    ReleaseScreenPalette();
    EndGraphicsManager();
    DeleteAllSurface2D();
    G_D3D_Terminate();
    ReleaseScreenSurfaces();
    if (s.Clipper != nullptr) {
        s.Clipper->Release();
        s.Clipper = nullptr;
    }
    RestoreDesktopDisplayMode();
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    s.DirectDrawObject->Release();
    s.DirectDrawObject = nullptr;
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    LogUnindent();
    LogAdd("DirectDraw 関連の終了処理は正常に終了しました\n");
    s.DirectDrawUp = 0;
    return 0;
}

// Changes the mode by tearing down everything that depends on it and building it again. Graphs are
// deleted, not carried over; the default font's settings and, on a running layer, the transparent
// colour are. An argument of -1 keeps the current value. The result is 0 for the requested mode,
// -1 when the old mode had to be taken back, and -2 when 640 x 480 at 16 bits was the last resort.
int SetScreenMode(int width, int height, int colourBits, int force, int refreshRate)
{
    ScreenState& s = gScreenState;
    // Read before EndGraphicsManager runs and set again after the rebuild. During start-up it is
    // neither read nor set.
    const int transColour = s.DirectDrawUp == 1 ? GetGraphTransColor() : 0;
    if (width == -1) width = s.ScreenWidth;
    if (height == -1) height = s.ScreenHeight;
    if (colourBits == -1) colourBits = s.ScreenBits;
    if (refreshRate == -1) refreshRate = s.ScreenRefreshRate;
    if (width == s.ScreenWidth && height == s.ScreenHeight && colourBits == s.ScreenBits &&
        refreshRate == s.ScreenRefreshRate && force == 0) {
        return 0;
    }
    LogAdd("画面モード変更処理を開始します\n");
    LogIndent();
    char fontFace[256] = {};
    int fontSize = 0, fontThickness = 0;
    bool fontKept = false;
    const int font = ReadDefaultFontHandle();
    // Face, size and thickness are read before the teardown and applied once InitGraphicsManager
    // has run; an invalid handle means there is nothing to carry over.
    if (IsFontHandleValid(font)) {
        GetFontHandleInfo(font, fontFace, &fontSize, &fontThickness);
        fontKept = true;
    }
    // Both fallback paths return to these values, so they are saved before the fields are
    // overwritten.
    const int oldWidth = s.ScreenWidth, oldHeight = s.ScreenHeight, oldBits = s.ScreenBits;
    const int oldRefresh = s.ScreenRefreshRate;
    s.ScreenWidth = width;
    s.ScreenHeight = height;
    s.ScreenBits = colourBits;
    s.ScreenRefreshRate = refreshRate;
    // Before start-up the request is only stored, and InitDirectDraw uses it later.
    if (s.DirectDrawObject == nullptr) {
        LogUnindent();
        return 0;
    }
    // Two mode changes stay at least two seconds apart.
    const int now = GetMillisecondCountBody(0);
    // A start time of 0 means no change has happened yet. If 500 ms have passed since the last
    // one, the wait is 2000 - 500 + 60 = 1560 ms; from 2000 ms on it is just 60.
    const int elapsed = now - s.LastModeChangeTime;
    if (s.LastModeChangeTime != 0 && elapsed < 2000) {
        Sleep(static_cast<DWORD>(2000 - elapsed + 60));
    } else {
        Sleep(60);
    }
    // Read again after the sleep, so the next gap is counted from the end of this wait and not
    // from the time of the request.
    s.LastModeChangeTime = GetMillisecondCountBody(0);

    DeleteAllGraphs(0);
    EndGraphicsManager();
    G_D3D_Terminate();
    ReleaseScreenPalette();
    ReleaseScreenSurfaces();

    int result = 0;
    if (s.DirectDrawUp == 1) {
        // The teardown above must be finished here, since the old object goes away in this call.
        RecreateObject();
        if (IsWindowMode()) {
            s.CooperativeLevel = DDSCL_NORMAL;
            if (s.DirectDrawObject->SetCooperativeLevel(s.MainWindow, DDSCL_NORMAL) != DD_OK) {
                LogUnindent();
                FatalErrorExit("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
            }
            // The window takes the desktop's depth; one the screen cannot
            // paint on ends the program as at start-up it refuses to start.
            const int desktop = DesktopBits();
            if (RefusedDesktopBits(desktop)) {
                LogUnindent();
                FatalErrorExit("デスクトップの色深度に対応していません、ソフトを終了します");
            }
            // A window cannot choose its depth, so the requested one is replaced by the desktop's.
            s.ScreenBits = desktop;
        } else {
            s.CooperativeLevel = DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE;
            const HRESULT r = s.DirectDrawObject->SetCooperativeLevel(s.MainWindow, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
            if (!AcceptedExclusiveResult(r)) {
                LogUnindent();
                FatalErrorExit("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
            }
        }
        // The new object has not set a display mode; the ladder sets the flag again in full
        // screen.
        s.DisplayModeChanged = 0;
        if (!IsWindowMode()) result = SetFullScreenModeLadder(oldWidth, oldHeight, oldBits, oldRefresh);
        LogUnindent();
    } else {
        // Works on the current fields and hands out their addresses, so a fallback only has to
        // change the fields and call it again. Zero fields are filled in here because the old
        // values may still be unset.
        auto attempt = [&]() {
            int dw = 0, dh = 0;
            GetDesktopMetrics(&dw, &dh, nullptr);
            if (s.ScreenWidth == 0) s.ScreenWidth = 640;
            if (s.ScreenHeight == 0) s.ScreenHeight = 480;
            if (s.ScreenBits == 0) s.ScreenBits = 16;
            return SetCooperativeAndDisplayMode(s.DirectDrawObject, dw, dh, s.ScreenWidth, s.ScreenHeight, s.ScreenBits,
                                                &s.ScreenBits, &s.CooperativeLevel, IsWindowMode(),
                                                &s.DisplayModeChanged, s.MainWindow);
        };
        if (!IsWindowMode()) ApplyWindowStyle();
        bool done = attempt() == 0;
        if (!done) {
            result = -1;
            // The old mode is not tried when it is the one that has just failed at the default
            // rate. The call from InitDirectDraw passes the stored values, so with a rate of 0 a
            // failure goes straight to 640 x 480 at 16 bits.
            const bool sameAsOld = width == oldWidth && height == oldHeight && colourBits == oldBits;
            s.ScreenWidth = oldWidth;
            s.ScreenHeight = oldHeight;
            s.ScreenBits = oldBits;
            s.ScreenRefreshRate = oldRefresh;
            if (!IsWindowMode()) ApplyWindowStyle();
            if (!(sameAsOld && oldRefresh == 0)) done = attempt() == 0;
        }
        if (!done) {
            result = -2;
            s.ScreenWidth = 640;
            s.ScreenHeight = 480;
            s.ScreenBits = 16;
            s.ScreenRefreshRate = 0;
            if (IsWindowMode()) ApplyWindowStyle();
            if (attempt() != 0) FatalErrorExit("予期せぬ画面モード変更不能現象が起きました\n");
        }
    }
    // Reads back the mode the display really has and may change ScreenBits. It comes before the
    // surfaces, the palette and the software-screen test, which depend on the depth.
    SetupScreenColorFormat();
    if (IsWindowMode()) ApplyWindowStyle();
    CreateScreenSurfaces();
    // Direct3D is started only when it is not disabled and the software painters are off.
    if (s.Disable3D == 0 && s.SoftwareMode == 0) G_D3D_Initialize();
    InitGraphicsManager();
    if (fontKept) SetDefaultFontSize(fontFace, fontSize, fontThickness);
    InitDebugConsole();
    CreateScreenPalette();
    if (!IsSoftwareScreen()) BenchmarkCopyMethods();
    MeasureFrameTime();
    // The threshold lies a little under two thirds of a frame, in whole milliseconds: 17 gives (34
    // - 4) / 3 = 10, and 16 gives 28 / 3 = 9. An unknown frame time stays -1 instead of going
    // through the formula.
    s.PaceThreshold = s.FrameTime == -1 ? -1 : (2 * s.FrameTime - 4) / 3;
    if (s.DirectDrawUp == 1) SetGraphTransColor(transColour);
    LogUnindent();
    LogAdd("画面モード変更処理は正常に終了しました\n");
    ProcessMessageBody();
    ResetPresentCount();
    return result;
}

// Sets the cooperative level and, in full screen, the display mode. What a caller can fall back
// from, a 24-bit depth or a refused mode, returns -1; a refused level or a desktop smaller than
// the window ends the program. The out pointers may be null. The refresh rate is not a parameter
// but comes from ScreenState.
int SetCooperativeAndDisplayMode(DirectDraw* object, int desktopWidth, int desktopHeight, int width, int height,
                                 int colourBits, int* outBits, int* outLevel, int windowMode, int* modeChanged,
                                 HWND window)
{
    LogFmtAdd("画面モードの変更処理を開始します %u x %u  %u bit ", static_cast<unsigned>(width),
              static_cast<unsigned>(height), static_cast<unsigned>(colourBits));
    LogIndent();
    if (windowMode) {
        LogAdd("ウインドウモードにします\n");
        if (width > desktopWidth || height > desktopHeight) {
            LogUnindent();
            FatalErrorExit("デスクトップ画面のサイズが足りません、ソフトを終了します");
        }
        // Only a mode the engine set itself is undone.
        if (modeChanged != nullptr && *modeChanged == 1) {
            LogAdd("フルスクリーンモードから抜けます\n");
            object->RestoreDisplayMode();
            *modeChanged = 0;
        }
        // Asked after the desktop mode is restored, because leaving full screen can change the
        // depth.
        const int bits = DesktopBits();
        if (RefusedDesktopBits(bits)) {
            LogUnindent();
            return -1;
        }
        if (outBits != nullptr) *outBits = bits;
        if (object->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK) {
            LogUnindent();
            FatalErrorExit("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        }
        if (outLevel != nullptr) *outLevel = DDSCL_NORMAL;
    } else {
        // Refused before the cooperative level is touched, so the window keeps its present state.
        if (colourBits == 24) {
            LogUnindent();
            return -1;
        }
        LogAdd("画面解像度を変更します... ");
        const HRESULT r = object->SetCooperativeLevel(window, DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE);
        if (!AcceptedExclusiveResult(r)) {
            LogUnindent();
            FatalErrorExit("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
        }
        if (outLevel != nullptr) *outLevel = DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE;
        ScreenState& s = gScreenState;
        bool ok = SUCCEEDED(object->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                                   static_cast<DWORD>(colourBits),
                                                   static_cast<DWORD>(s.ScreenRefreshRate), 0));
        if (!ok) {
            // The second try uses the display's default rate, and the field keeps that 0 even if
            // this try fails too.
            s.ScreenRefreshRate = 0;
            ok = SUCCEEDED(object->SetDisplayMode(static_cast<DWORD>(width), static_cast<DWORD>(height),
                                                  static_cast<DWORD>(colourBits), 0, 0));
        }
        if (!ok) {
            LogAdd("画面モードの変更に失敗しました\n");
            LogUnindent();
            return -1;
        }
        if (outBits != nullptr) *outBits = colourBits;
        if (modeChanged != nullptr) *modeChanged = 1;
        LogAdd("成功しました\n");
    }
    LogUnindent();
    LogAdd("画面モードの変更は正常に終了しました \n");
    return 0;
}

// Goes by the cooperative level, so a window-mode run leaves the display alone. It must be called
// while the object exists; without one it returns -1.
int RestoreDesktopDisplayMode()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return -1;
    if ((s.CooperativeLevel & DDSCL_EXCLUSIVE) != 0) {
        s.DirectDrawObject->SetCooperativeLevel(s.MainWindow, DDSCL_NORMAL);
        s.DirectDrawObject->RestoreDisplayMode();
    }
    s.DisplayModeChanged = 0;
    LogAdd("画面モードを元に戻す処理は正常に終了しました\n");
    return 0;
}

// Takes the pixel format from the display rather than from the request, so ScreenBits, the colour
// format and the colour class agree with each other afterwards. Without an object it changes
// nothing.
int SetupScreenColorFormat()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return 0;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.ddpfPixelFormat.dwSize = 32;
    s.DirectDrawObject->GetDisplayMode(&desc);
    s.ScreenPixelFormat = desc.ddpfPixelFormat;
    ColorFormatFromPixelFormat(&s.ScreenPixelFormat, &s.ScreenColorFormat);
    LogAdd("カラー情報\n");
    LogIndent();
    LogFmtAdd("A:%08x  B:%08x  G:%08x  B:%08x", s.ScreenPixelFormat.dwRGBAlphaBitMask, s.ScreenPixelFormat.dwRBitMask,
              s.ScreenPixelFormat.dwGBitMask, s.ScreenPixelFormat.dwBBitMask);
    LogUnindent();
    s.ScreenBits = static_cast<int>(s.ScreenPixelFormat.dwRGBBitCount);
    const DWORD r = s.ScreenPixelFormat.dwRBitMask, g = s.ScreenPixelFormat.dwGBitMask, b = s.ScreenPixelFormat.dwBBitMask;
    // The masks show the bits of each colour: 0xF800, 0x07E0 and 0x001F are 5, 6 and 5 bits wide,
    // while 0x7C00 and 0x03E0 are 5 each.
    if (r == 0xF800 && g == 0x07E0 && b == 0x001F) {
        s.ScreenColorClass = 0;
    } else if (r == 0x7C00 && g == 0x03E0 && b == 0x001F) {
        // The bit count is tested too, because a 24-bit format can have the same three masks.
        s.ScreenColorClass = 1;
    } else if (s.ScreenBits == 32 && r == 0xFF0000 && g == 0xFF00 && b == 0xFF) {
        s.ScreenColorClass = 2;
    } else {
        s.ScreenColorClass = 3;
    }
    return 0;
}
