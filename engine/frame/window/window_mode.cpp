// Window mode, style and placement.
#include "engine/frame/window/window_mode.h"

#include <cmath>

#include "engine/frame/base/clock.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/menu.h"
#include "engine/frame/window/message_pump.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/mask_screen.h"
#include "engine/graphics/render_state.h"
#include "engine/frame/base/numbers.h"
#include "engine/frame/base/strings.h"
#include "engine/frame/start/system_report.h"
#include "engine/frame/window/window_shape.h"
#include "platform/kernel/sync.h"

namespace {

// With UserWindowFlag at 1 the window's style and place are left alone, so ApplyWindowStyle and
// ChangeWindowModeBody return 0 there just as they do before a window exists.
bool NoWindowToStyle()
{
    return gWin.Run.MainWindow == nullptr || UserWindowFlag == 1;
}

// Client size for the screen size and the window scale, truncated.
void ScaledClientSize(int* width, int* height)
{
    int w = 640, h = 480;
    GetScreenSizeBody(&w, &h);
    // A 640 x 480 screen at scale 1.5 gives a client of 960 x 720.
    const double scale = GetWindowScale();
    *width = DoubleToInt(w * scale);
    *height = DoubleToInt(h * scale);
}

// An index outside 0 to 5 falls back to row 0 for the lookup; the setting itself is not corrected.
const WindowStyleRow& StyleRow()
{
    int index = gWin.Settings.WindowStyleIndex;
    if (index < 0 || index > 5) {
        index = 0;
    }
    return WindowStyleTable[index];
}

}  // namespace

// The bits are added, not or-ed, so a table row must not hold them already: WS_THICKFRAME added
// twice would carry into WS_SYSMENU. Full screen takes its style straight from the row and gets
// none of these additions.
DWORD WindowModeStyle()
{
    DWORD style = StyleRow().WindowStyle;
    if (gWin.Settings.AllowModeChange == 1) style += WS_MAXIMIZEBOX;
    if (gWin.Run.VisibleStyleFlag == 1) style += WS_VISIBLE;
    if (gWin.Settings.SizableWindow == 1) style += WS_THICKFRAME;
    return style;
}

DWORD WindowModeExStyle()
{
    DWORD exStyle = StyleRow().WindowExStyle;
    if (gWin.Settings.HiddenWindow == 1) exStyle += WS_EX_TRANSPARENT;
    return exStyle;
}

// Stores the mode and brings the menu bar in line with it, but leaves style, position and screen
// mode to the caller.
int StoreWindowMode(int mode)
{
    gWin.Settings.WindowMode = mode;
    LogAdd(mode != 0 ? "ウインドウモードフラグが立てられました\n" : "ウインドウモードフラグが倒されました\n");
    HWND window = gWin.Run.MainWindow;
    if (gMenu.MenuEnabled && window != nullptr) {
        // Passing null detaches the bar without destroying the menu, so MenuHandle can be attached
        // again on the way back to window mode.
        SetMenu(window, mode != 0 ? gMenu.MenuHandle : nullptr);
        gMenu.BarSet = mode != 0 ? 1 : 0;
    }
    return 0;
}

// Gives the window the style, size and place of the stored WindowMode, so the mode must be stored
// first. Both branches also refresh ClientScreenRect.
int ApplyWindowStyle()
{
    if (NoWindowToStyle()) {
        return 0;
    }
    HWND window = gWin.Run.MainWindow;
    int w = 640, h = 480;
    GetScreenSizeBody(&w, &h);
    if (gWin.Settings.WindowMode != 0) {
        LogAdd("ウインドウスタイルをウインドウモード用に変更します... ");
        const DWORD exStyle = WindowModeExStyle();
        const DWORD style = WindowModeStyle();
        SetWindowLongPtrA(window, GWL_EXSTYLE, static_cast<LONG_PTR>(exStyle));
        SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(style));
        int cw = 0, ch = 0;
        ScaledClientSize(&cw, &ch);
        RECT r{0, 0, cw, ch};
        // The rectangle grows outwards from 0,0, so left and top turn negative and the outer size
        // is the difference of the edges. A menu bar is not counted here; FitWindowToScreen, run
        // on WM_SIZE, measures the real frame.
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
        const int ww = r.right - r.left;
        const int wh = r.bottom - r.top;
        // Centred on the desktop: a width of 656 on 1920 gives x = 632. A window larger than the
        // desktop gets a negative position.
        int x = (gWin.Run.DesktopWidth - ww) / 2;
        int y = (gWin.Run.DesktopHeight - wh) / 2;
        if (gWin.Settings.UseWindowPos == 1) {
            x = gWin.Settings.WindowPosX;
            y = gWin.Settings.WindowPosY;
        }
        SetWindowPos(window, HWND_TOP, x, y, ww, wh, 0);
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        gWin.Run.ClientScreenRect = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
        RECT& c = gWin.Run.ClientScreenRect;
        // The client corner is brought to 0,0: from left -8 and top 30, dx is 8 and dy is -30. The
        // window moves by the same amounts, which keeps it in step with the stored rectangle.
        if (c.left < 0 || c.top < 0) {
            // Both coordinates move, the one that was not negative too.
            const LONG dx = -c.left;
            const LONG dy = -c.top;
            c = {c.left + dx, c.top + dy, c.right + dx, c.bottom + dy};
            RECT wr{};
            GetWindowRect(window, &wr);
            SetWindowPos(window, HWND_TOP, wr.left + dx, wr.top + dy, ww, wh, 0);
        }
        ShowMouseCursor(1);
        LogAdd("完了\n");
    } else {
        LogAdd("ウインドウスタイルをフルスクリーンモード用に変更します... ");
        SetWindowLongPtrA(window, GWL_EXSTYLE, static_cast<LONG_PTR>(StyleRow().FullScreenExStyle));
        SetWindowLongPtrA(window, GWL_STYLE, static_cast<LONG_PTR>(StyleRow().FullScreenStyle));
        gWin.Run.ClientScreenRect = {0, 0, w, h};
        SetWindowPos(window, HWND_TOP, 0, 0, w, h, SWP_NOREDRAW);
        ShowMouseCursor(0);
        LogAdd("完了\n");
    }
    SetActiveWindow(window);
    // MainWindowProc answers this message with KeepCursorHidden, so the pointer is dealt with
    // without waiting for the mouse to move.
    PostMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
    return 0;
}

int ChangeWindowModeBody(int mode)
{
    LogAdd("ChangeWindowMode実行 \n");
    if (mode == gWin.Settings.WindowMode) {
        return 0;
    }
    // ApplyWindowStyle replaces the whole style, so without this flag WindowModeStyle would leave
    // out WS_VISIBLE.
    gWin.Run.VisibleStyleFlag = 1;
    StoreWindowMode(mode);
    if (NoWindowToStyle()) {
        return 0;
    }
    // While this is set MainWindowProc ignores moves and maximising, and OnDisplayChange only
    // records the notice. DisplayChanged is cleared before the switch starts, since a notice
    // arriving during it would otherwise be wiped out and waited for in vain.
    gWin.Run.ModeChangeInProgress = 1;
    gWin.Run.DisplayChanged = 0;
    ApplyWindowStyle();
    const int result = SetScreenMode(-1, -1, -1, 1, -1);
    // The notice of the display change comes through the pump; a switch that
    // changes no display mode brings none, so the wait is bounded.
    const DWORD start = static_cast<DWORD>(GetMillisecondCountBody(0));
    while (gWin.Run.DisplayChanged == 0) {
        // A non-zero pass means the quit flag is set, so the wait is given up.
        if (ProcessMessageBody() != 0) break;
        // The unsigned difference stays right when the counter wraps: from 0xFFFFFF00 to 0x100 it
        // is 512.
        if (static_cast<DWORD>(GetMillisecondCountBody(0)) - start >= static_cast<DWORD>(kDisplayChangeWaitMs)) break;
        Sleep(1);
    }
    gWin.Run.ModeChangeInProgress = 0;
    return result;
}

// The caption is kept in the settings even when there is no window to show it; null counts as an
// empty text.
int SetMainWindowCaptionBody(const char* text)
{
    if (text == nullptr) text = "";
    // The copy holds 263 bytes; a longer caption is cut there.
    StrCopyInto(gWin.Settings.Caption, kCaptionBytes, text);
    if (gWin.Run.MainWindow != nullptr) {
        SetWindowTextA(gWin.Run.MainWindow, gWin.Settings.Caption);
    }
    return 0;
}

int SetMainWindowIconBody(int iconId)
{
    gWin.Settings.IconId = iconId;
    if (gWin.Run.MainWindow != nullptr) {
        // Id 0 means the system's application icon, which is loaded with a null instance; other
        // ids come from the program's own resources.
        HICON icon = LoadIconA(iconId == 0 ? nullptr : gWin.Run.Instance,
                               MAKEINTRESOURCEA(iconId == 0 ? IDI_APPLICATION : iconId));
        SetClassLongPtrA(gWin.Run.MainWindow, GCLP_HICON, reinterpret_cast<LONG_PTR>(icon));
    }
    return 0;
}

// Resizes the window around its current top left corner until the client area is screen size x
// scale. MoveWindow can bring WM_SIZE and so this method again, but the size is then already right
// and the calls end.
int FitWindowToScreen()
{
    if (UserWindowFlag == 1 || gWin.Run.MainWindow == nullptr) {
        return 0;
    }
    HWND window = gWin.Run.MainWindow;
    int cw = 0, ch = 0;
    ScaledClientSize(&cw, &ch);
    RECT wr{}, cr{};
    GetWindowRect(window, &wr);
    if (!GetClientRect(window, &cr)) {
        return 0;
    }
    // Measured from the live window, so the menu bar and the current borders are included. An
    // outer 656 x 519 around a client of 640 x 480 gives 16 x 39.
    const int frameW = (wr.right - wr.left) - (cr.right - cr.left);
    const int frameH = (wr.bottom - wr.top) - (cr.bottom - cr.top);
    MoveWindow(window, wr.left, wr.top, frameW + cw, frameH + ch, TRUE);
    if (gWin.Settings.WindowMode != 0 && gWin.Run.VisibleStyleFlag == 0) {
        // Set before the call, because resizing in ApplyWindowStyle can lead back here through
        // WM_SIZE and would enter this branch again.
        gWin.Run.VisibleStyleFlag = 1;
        ApplyWindowStyle();
    }
    return 0;
}

int OnMainWindowMoved(int packedPosition)
{
    RECT cr{};
    if (UserWindowFlag == 1 || !GetClientRect(gWin.Run.MainWindow, &cr)) {
        return 0;
    }
    // The position is packed as in WM_MOVE, x in the low word and y in the high one. The cast to
    // short keeps the sign, so 0xFFF8 is -8 for a window partly off the screen.
    const int left = static_cast<short>(packedPosition & 0xFFFF);
    const int top = static_cast<short>((packedPosition >> 16) & 0xFFFF);
    gWin.Run.ClientScreenRect = {left, top, left + cr.right, top + cr.bottom};
    if (GetDrawTarget() == -4) {
        // The mask screen is off while the offset changes, then goes back to the state it had.
        const int mask = IsMaskScreenEnabled();
        EnableMaskScreen(0);
        SetFrontDrawOffsetRect(&gWin.Run.ClientScreenRect);
        EnableMaskScreen(mask);
    }
    RECT area{};
    GetDrawAreaRect(&area);
    SetDrawAreaRect(&area);
    return 0;
}

double GetWindowScale()
{
    // The repaired value is written back, so code reading the setting directly gets 1.0 as well.
    if (!(gWin.Settings.WindowScale > 0.0)) {  // also not a number
        gWin.Settings.WindowScale = 1.0;
    }
    return gWin.Settings.WindowScale;
}

int GetClientScreenRect(RECT* out)
{
    if (out != nullptr) *out = gWin.Run.ClientScreenRect;
    return 0;
}

HWND GetMainWindowHwnd()
{
    return gWin.Run.MainWindow;
}

int IsWindowMode()
{
    return gWin.Settings.WindowMode;
}

int GetDesktopMetrics(int* width, int* height, int* colourBits)
{
    if (width) *width = gWin.Run.DesktopWidth;
    if (height) *height = gWin.Run.DesktopHeight;
    if (colourBits) *colourBits = gWin.Run.DesktopBits;
    return 0;
}

int IsAppActive()
{
    return gWin.Run.Active;
}

int IsWindowClosing()
{
    return gWin.Run.Closing;
}

int HasWindowRegion()
{
    return gWindowShape.WindowRegion != nullptr ? 1 : 0;
}

// Hands out the global record itself, not a copy, so the caller must not free it.
SystemInfo* GetSystemInfoRecord()
{
    return &gSystemInfo;
}
