// The main window's procedure.
#include "engine/frame/window/window_proc.h"

#include "engine/frame/text/char_input.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/menu.h"
#include "engine/frame/window/message_pump.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/graphics/graphics_restore.h"
#include "engine/graphics/movie.h"
#include "engine/graphics/render_state.h"
#include "engine/input/input.h"
#include "engine/sound/sound_system.h"
#include "engine/frame/start/system_report.h"
#include "engine/frame/window/window_shape.h"
#include "engine/net/network.h"
#include "platform/kernel/library.h"
#include "platform/window/keyboard_hook.h"

// At 1 it lets OnActivate restore the graphics; at 0 it lets OnPaint fill the window with black.
extern int EngineUpFlag;

namespace {

bool IsUserWindow()
{
    return UserWindowFlag == 1;
}

// Posts WM_CLOSE once: the closing flag guards against a second.
void PostCloseOnce(HWND window)
{
    if (gWin.Run.Closing == 0) {
        // Set before the post, and it also ends the inactive stall in RunMessageLoop. Posting
        // rather than sending lets the current handler finish before the window is destroyed.
        gWin.Run.Closing = 1;
        PostMessageA(window, WM_CLOSE, 0, 0);
    }
}

// The keyboard-hook library blocks the system keys while the program is
// active: loaded and hooked on activation, unhooked and freed when it goes
// inactive. A library that cannot be loaded, lacks the export or refuses the
// window leaves the keys unblocked.
void InstallKeyboardHook(HWND window)
{
    // An empty name in the run state selects the default library.
    const char* name = gWin.Run.HookLibraryName[0] != '\0' ? gWin.Run.HookLibraryName : kKeyboardHookLibrary;
    HMODULE library = LoadLibraryA(name);
    if (library == nullptr) {
        return;
    }
    auto install = reinterpret_cast<SetMsgHookDllProc>(GetProcAddress(library, "SetMSGHookDll"));
    HHOOK hook = install != nullptr ? install(window) : nullptr;
    if (hook == nullptr) {
        FreeLibrary(library);
        return;
    }
    // Both are stored only on full success, so a non-null Hook means its library is loaded;
    // RemoveKeyboardHook relies on that.
    gWin.Run.HookLibrary = library;
    gWin.Run.Hook = hook;
}

// Follows gWin.Run.Active, so that flag must be up to date before the call. The tests on Hook keep
// a repeated activation from loading the library twice, and a repeated deactivation from freeing
// it twice.
void ApplySystemKeyBlocking(HWND window)
{
    if (gWin.Run.BlockSystemKeys != 1) {
        return;
    }
    if (OsVersionCode < 0x104) {
        BOOL previous = FALSE;
        // Active is passed as the on/off value, so the system is told a screen saver is running
        // just while the program is active.
        SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, gWin.Run.Active, &previous, 0);
    } else if (gWin.Run.Active == 1 && gWin.Run.Hook == nullptr) {
        InstallKeyboardHook(window);
    } else if (gWin.Run.Active == 0 && gWin.Run.Hook != nullptr) {
        RemoveKeyboardHook();
    }
    gWin.Run.SystemKeysApplied = 1;
}

LRESULT OnActivate(HWND window, WPARAM wParam)
{
    // Only the low word tells active from inactive; the high word of WM_ACTIVATE holds the
    // minimised state.
    gWin.Run.Active = LOWORD(wParam) != 0 ? 1 : 0;
    // While the window is being created only the flag is recorded; the restore, movie, input and
    // callback steps are skipped.
    if (gWin.Run.CreatingWindow == 1) {
        return 0;
    }
    if (gWin.Run.Active == 1) {
        CheckAllSurface2DLost();
        CheckAllSurface3DLost();
        // RestorePending is left by an earlier deactivation in full screen. With no restore due,
        // the movies paused at that time simply go on.
        if (gWin.Settings.WindowMode == 0 && gWin.Run.RestorePending == 1 && EngineUpFlag == 1) {
            RestoreGraphicsSystem();
            gWin.Run.RestorePending = 0;
        } else {
            PlayAllMovies();
        }
        ReacquireInputDevices();
    } else {
        if (gWin.Settings.WindowMode == 0 && GetDisplayModeChanged() != 0 && GetDirectDrawObject() != nullptr) {
            // Without a restore callback the engine's own window is closed, and the return skips
            // the inactive picture, the activation callback and the key blocking.
            if (HasRestoreCallback() == 0 && !IsUserWindow()) {
                LogAdd("復元関数が登録されていないため終了します\n");
                PostCloseOnce(gWin.Run.MainWindow);
                return 0;
            }
            // The restore itself waits for the next activation, when the branch above picks this
            // up.
            gWin.Run.RestorePending = 1;
        } else {
            PauseAllMovies();
        }
        HDC dc = GetDC(window);
        PaintInactiveImage(dc);
        ReleaseDC(window, dc);
    }
    ApplyPadVibration();
    if (gWin.Run.ActivationCallback != nullptr) {
        gWin.Run.ActivationCallback(gWin.Run.Active, gWin.Run.ActivationData);
    }
    ApplySystemKeyBlocking(window);
    return 0;
}

void OnPaint(HWND window)
{
    PAINTSTRUCT ps{};
    // BeginPaint also marks the area as painted; without it the system would keep sending
    // WM_PAINT.
    HDC dc = BeginPaint(window, &ps);
    if (dc == nullptr) {
        return;
    }
    // The kept picture is drawn only for a stalled, inactive program. Otherwise black is filled in
    // only before the engine is up and when no window region is set; in other cases nothing is
    // drawn here.
    if (gWin.Run.Active == 0 && gWin.Run.InactiveImage != nullptr && gWin.Settings.RunInBackground == 0) {
        PaintInactiveImage(dc);
    } else if (EngineUpFlag == 0 && gWindowShape.WindowRegion == nullptr) {
        FillRect(dc, &ps.rcPaint, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    EndPaint(window, &ps);
}

// Follows a display change the engine can follow; closes the window otherwise.
void OnDisplayChange(HWND window, WPARAM wParam, LPARAM lParam)
{
    const int newBits = static_cast<int>(wParam);
    const int newWidth = LOWORD(static_cast<std::uintptr_t>(lParam));
    const int newHeight = HIWORD(static_cast<std::uintptr_t>(lParam));
    // A switch made by ChangeWindowModeBody skips this check, since its display change is
    // expected.
    if (gWin.Settings.WindowMode != 0 && gWin.Run.ModeChangeInProgress == 0) {
        int w = 0, h = 0, bits = 0;
        GetScreenSizeAndDepth(&w, &h, &bits);
        if (newBits != bits || newWidth != w || newHeight != h) {
            if (CanFollowDisplayChange(HasRestoreCallback() != 0, newBits, newWidth, newHeight, bits, w, h)) {
                // The movie streams are released before the graphics are restored and playback
                // starts again only afterwards.
                ReleaseAllMovieStreams();
                SetupScreenColorFormat();
                RestoreGraphicsSystem();
                PlayAllMovies();
            } else {
                LogAdd("復元関数が登録されていないためか画面が２４ビットカラーに変更されたため終了します\n");
                LogAdd("またはスクリーンが小さすぎるためか色ビット数の違いが大きいためか終了します\n");
                PostCloseOnce(window);
                return;
            }
        }
    }
    // Set in full screen too, because ChangeWindowModeBody waits for it after a switch in either
    // direction.
    gWin.Run.DisplayChanged = 1;
}

void OnSizing(HWND window, WPARAM edge, RECT* proposed)
{
    RECT wr{}, cr{};
    GetWindowRect(window, &wr);
    GetClientRect(window, &cr);
    const int frameW = (wr.right - wr.left) - cr.right;
    const int frameH = (wr.bottom - wr.top) - cr.bottom;
    int w = 640, h = 480;
    GetScreenSizeBody(&w, &h);
    const int clientW = KeepSizingAspect(proposed, edge, frameW, frameH, w, h);
    // The dragged size becomes the scale, 960 over a 640 wide screen giving 1.5, and
    // FitWindowToScreen then works from it on WM_SIZE instead of undoing the drag.
    gWin.Settings.WindowScale = static_cast<double>(clientW) / w;
}

// A user window's own procedure has already handled the message, so its result is returned and
// DefWindowProcA is not run on top of it.
LRESULT DefaultHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT userResult)
{
    if (IsUserWindow() && gWin.Run.UserWindowProc != nullptr) {
        return userResult;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Corrects the proposed rectangle to the screen's aspect and returns the client width. Left and
// top stay; only right or bottom moves. With a 16 x 39 frame, a 640 x 480 screen and the right
// edge dragged to an outer width of 816, the client is 800 x 600 and bottom becomes top + 639. The
// screen sizes must not be zero.
int KeepSizingAspect(RECT* proposed, WPARAM edge, int frameWidth, int frameHeight, int screenWidth, int screenHeight)
{
    int clientW = (proposed->right - proposed->left) - frameWidth;
    int clientH = (proposed->bottom - proposed->top) - frameHeight;
    bool heightFollows = false;
    switch (edge) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT:
        heightFollows = true;
        break;
    case WMSZ_TOP:
    case WMSZ_BOTTOM:
        heightFollows = false;
        break;
    default:
        // A corner: the side that grew more, relative to the screen, leads;
        // compared by cross-multiplication, as exact fractions.
        heightFollows = static_cast<long long>(clientW) * screenHeight >
                        static_cast<long long>(clientH) * screenWidth;
        break;
    }
    if (heightFollows) {
        clientH = clientW * screenHeight / screenWidth;
        proposed->bottom = proposed->top + clientH + frameHeight;
    } else {
        clientW = clientH * screenWidth / screenHeight;
        proposed->right = proposed->left + clientW + frameWidth;
    }
    return clientW;
}

// 24 bits is refused outright, 8 bits unless the screen already has 8, and so is a display smaller
// than the screen. A 640 x 480 screen at 16 bits can follow a change to 1920 x 1080 at 32 bits.
bool CanFollowDisplayChange(bool hasRestoreCallback, int newBits, int newWidth, int newHeight, int screenBits,
                            int screenWidth, int screenHeight)
{
    return hasRestoreCallback && newBits != 24 && (newBits == screenBits || newBits != 8) &&
           screenWidth <= newWidth && screenHeight <= newHeight;
}

// The user window's procedure runs first, then the message hook, whose result is not used, then
// the engine's handling. Cases that break go on to DefaultHandling; those that return keep the
// message from it.
LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT userResult = 0;
    if (IsUserWindow() && gWin.Run.UserWindowProc != nullptr) {
        userResult = CallWindowProcA(gWin.Run.UserWindowProc, window, message, wParam, lParam);
    }
    if (gWin.Settings.MessageHook != nullptr) {
        gWin.Settings.MessageHook(window, message, wParam, lParam);
    }
    switch (message) {
    case WM_CREATE:
        ApplyKeptWindowRegion(window);
        break;
    case WM_DESTROY:
        if (!IsUserWindow()) {
            LogAdd("ウインドウが破棄されようとしています\n");
            LogAdd("ソフトを終了する準備が整いました\n");
            // The setting holds back only WM_QUIT. The quit flag is stored either way, with
            // release order to pair with the acquire read in the message thread.
            if (gWin.Settings.NoQuitMessage != 1) {
                PostQuitMessage(0);
            }
            gWin.Run.Quit.store(1, std::memory_order_release);
        }
        break;
    case WM_MOVE:
        if (gWin.Settings.WindowMode != 0 && gWin.Run.ModeChangeInProgress == 0) {
            OnMainWindowMoved(static_cast<int>(lParam));
        }
        break;
    case WM_SIZE:
        // A plain resize is fitted back to screen size x scale. Maximising asks for full screen
        // instead, and is only noted here: the next ProcessMessageBody makes the switch, on the
        // window's own thread.
        if (wParam != SIZE_MAXIMIZED) {
            FitWindowToScreen();
        } else if (gWin.Settings.AllowModeChange == 1 && gWin.Run.ModeChangeInProgress == 0 &&
                   gWin.Run.CreatingWindow == 0 && gWin.Settings.WindowMode != 0) {
            gWin.Run.PendingModeSwitch = 1;
        }
        break;
    case WM_ACTIVATE:
        OnActivate(window, wParam);
        break;
    case WM_PAINT:
        OnPaint(window);
        break;
    case WM_CLOSE:
        if (!IsUserWindow()) {
            LogAdd("ウインドウを閉じようとしています\n");
            // With CloseAsks set the window stays and EndState 4 records the request. Once
            // EndState is 1 the window is destroyed whatever the setting.
            if (gWin.Settings.CloseAsks == 0 || gWin.Run.EndState == 1) {
                DestroyWindow(window);
            }
            if (gWin.Run.EndState == 0) {
                gWin.Run.EndState = 4;
            }
            // Passing WM_CLOSE on would make DefWindowProcA destroy the window even when CloseAsks
            // is set.
            return 0;
        }
        break;
    case WM_SETCURSOR:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
        KeepCursorHidden();
        break;
    case WM_DISPLAYCHANGE:
        OnDisplayChange(window, wParam, lParam);
        break;
    case WM_KEYDOWN:
        PutControlKeyCode(wParam);
        break;
    case WM_CHAR:
        PutCharCode(static_cast<BYTE>(wParam));
        break;
    case WM_SYSCHAR:
        // Alt+Enter: character 13 with Alt held. The switch is left to the pump, as for
        // maximising.
        if (wParam == 13 && gWin.Settings.AllowModeChange != 0) {
            gWin.Run.PendingModeSwitch = 1;
            return 0;
        }
        break;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_COMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_NOTIFY:
        return ImeWindowProc(window, message, wParam, lParam);
    case WM_COMMAND:
        OnMenuCommand(wParam);
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before
        // comparing. Returning here keeps the screen saver from starting.
        if ((wParam & 0xFFF0) == SC_SCREENSAVE) {
            return 1;
        }
        // Covers Alt+F4 and the close button alike; a WM_CLOSE posted by PostCloseOnce does not
        // pass through here.
        if ((wParam & 0xFFF0) == SC_CLOSE && gWin.Run.BlockSystemKeys == 1) {
            return 0;
        }
        SetHookF10Up();  // as the hook's F10 message with any wParam but 1
        break;
    case kHookF10Message:
        if (wParam == 1) {
            SetHookF10Down();
        } else {
            SetHookF10Up();
        }
        break;
    case kHookMessageFlagMessage:
        if (wParam == 1) {
            SetHookMessageFlag();
        } else {
            ClearHookMessageFlag();
        }
        break;
    case kSocketEventMessage:
        return NetWorkSocketEvent(window, message, wParam, lParam);
    case MM_MCINOTIFY:
        OnMciNotify(wParam, lParam);
        break;
    case WM_SIZING:
        if (gWin.Settings.WindowMode != 0 && !IsUserWindow()) {
            // The system reads the rectangle back after WM_SIZING, so OnSizing changes it in
            // place.
            OnSizing(window, wParam, reinterpret_cast<RECT*>(lParam));
        }
        break;
    case WM_MOVING:
        if (gWin.Settings.WindowMode == 0) {
            // Overwriting the proposed rectangle with the current one pins the window in full
            // screen.
            GetWindowRect(window, reinterpret_cast<RECT*>(lParam));
        }
        break;
    case WM_DROPFILES:
        StoreDroppedFiles(reinterpret_cast<HDROP>(wParam));
        break;
    default:
        break;
    }
    return DefaultHandling(window, message, wParam, lParam, userResult);
}

void RemoveKeyboardHook()
{
    if (gWin.Run.Hook == nullptr) {
        return;
    }
    // The hook goes before its library, since the hook procedure's code lives there. Clearing both
    // fields makes a second call harmless and lets the next activation install the hook again.
    UnhookWindowsHookEx(static_cast<HHOOK>(gWin.Run.Hook));
    FreeLibrary(static_cast<HMODULE>(gWin.Run.HookLibrary));
    gWin.Run.Hook = nullptr;
    gWin.Run.HookLibrary = nullptr;
}
