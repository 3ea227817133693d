// Creating and destroying the main window, and the inactive picture.
#include "engine/frame/window/main_window.h"

#include <cstring>

#include "engine/frame/base/clock.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/frame/text/key_input.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/menu.h"
#include "engine/frame/window/message_pump.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/image_loader.h"
#include "engine/frame/base/numbers.h"
#include "engine/frame/base/random.h"
#include "engine/frame/start/system_report.h"
#include "engine/frame/window/window_proc.h"
#include "engine/frame/window/window_shape.h"
#include "platform/kernel/library.h"
#include "platform/kernel/resource.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"

// Brings the main window up and takes it down around one shared record. CreateMainWindow clears
// the run state but keeps the settings, registers the class and creates the window (or adopts the
// program's own), pumps messages for a moment, then starts the message thread. DestroyMainWindow
// goes the other way: it undoes the system-wide changes, closes the window, pumps until quit, and
// waits for the thread before it forgets the window. The picture for the inactive state lives in
// the run state too, as a source image and the graph built from it.
WinState gWin = {};

// WindowStyleIndex picks the row. The first five rows share one full-screen pair, so among them
// the index makes a difference in window mode alone.
const WindowStyleRow WindowStyleTable[6] = {
    {0x80CA0000, 0x300, 0x80000000, 0x8}, {0x80080000, 0x300, 0x80000000, 0x8},
    {0x80080000, 0x0, 0x80000000, 0x8},   {0x80CA0000, 0x80, 0x80000000, 0x8},
    {0x80080000, 0x80, 0x80000000, 0x8},  {0x80C80000, 0x0, 0x0, 0x0},
};

namespace {

// How long CreateMainWindow pumps messages for a new window before it fits the window to the
// screen.
constexpr DWORD kCreationPumpMs = 200;

// The inactive picture, from the file when a path is given, else from the
// program's resource of that name and type; kept in a block of its own.
// The picture is drawn without transparency, so an alpha image beside it is
// not read. Null when it cannot be read.
GraphImage* ReadInactivePicture(const char* path, int resourceName, int resourceType)
{
    const void* data = nullptr;
    int size = 0;
    if (path == nullptr) {
        // The three resource calls are judged together by the check at their end: null data or a
        // size of 0 or less means there is no picture. Resource memory belongs to the loaded
        // module, so nothing is released here.
        HRSRC resource = FindResourceA(gWin.Run.Instance, MAKEINTRESOURCEA(resourceName), MAKEINTRESOURCEA(resourceType));
        data = LockResource(LoadResource(gWin.Run.Instance, resource));
        size = static_cast<int>(SizeofResource(gWin.Run.Instance, resource));
        if (data == nullptr || size <= 0) {
            return nullptr;
        }
    }
    auto* image = static_cast<GraphImage*>(AllocTrackedBlockZero(sizeof(GraphImage), __FILE__, __LINE__));
    if (image == nullptr) {
        return nullptr;
    }
    // No alpha image: alpha from memory with no block.
    GraphImage noAlpha{};
    // The fourth argument is 1 when the picture comes from memory, where path is null and data and
    // size describe it. On failure the block goes back at once; on success the caller owns it and
    // gives it up through FreeInactivePicture.
    if (ReadGraphImageWithAlpha(path, data, size, path == nullptr ? 1 : 0, nullptr, 0, 1, image, &noAlpha) < 0) {
        FreeTrackedBlock(image);
        return nullptr;
    }
    return image;
}

void FreeInactivePicture(GraphImage* image)
{
    // The image goes first, as its record lies in the block freed after it.
    FreeGraphImage(image);
    FreeTrackedBlock(image);
}

// Step 3: another running copy of the program has a window of the class.
bool RefusedAsDoubleStart()
{
    LogAdd("ソフトの２重起動検査... ");
    // The search is by class name, with any title. It has to run before this program creates its
    // own window, which would otherwise be found as the other copy.
    if (FindWindowA(kMainWindowClass, nullptr) != nullptr) {
        if (gWin.Settings.AllowDoubleStart == 0) {
            LogAdd("２重起動されています、ソフトを終了します\n");
            return true;
        }
        LogAdd("２重起動されていますが続行します\n");
        return false;
    }
    LogAdd("２重起動はされていませんでした\n");
    return false;
}

void NoteMemory()
{
    MEMORYSTATUS status{};
    // The structure carries its own size, which is set before the call. Bytes / 1048576 gives
    // megabytes: 536870912 is logged as 512.00MB.
    status.dwLength = sizeof status;
    GlobalMemoryStatus(&status);
    LogFmtText("メモリ総量:%.2fMB  空きメモリ領域:%.2fMB ", status.dwTotalPhys / 1048576.0,
               status.dwAvailPhys / 1048576.0);
    gSystemInfo.FreePhysicalMemory = status.dwAvailPhys;
    gSystemInfo.TotalPhysicalMemory = status.dwTotalPhys;
}

void NoteDesktop()
{
    gWin.Run.DesktopWidth = GetSystemMetrics(SM_CXSCREEN);
    gWin.Run.DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
    HDC dc = GetDC(nullptr);
    // Colour depth is planes times bits per plane, such as 1 * 32 = 32. The width and height noted
    // above are what CreateTheWindow centres the window with.
    gWin.Run.DesktopBits = GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL);
    ReleaseDC(nullptr, dc);
}

HICON ClassIcon()
{
    const int id = gWin.Settings.IconId;
    // Both arguments switch together: a stock icon is loaded with a null instance, an icon of the
    // program with the program's instance.
    return LoadIconA(id == 0 ? nullptr : gWin.Run.Instance, MAKEINTRESOURCEA(id == 0 ? IDI_APPLICATION : id));
}

bool RegisterMainClass()
{
    WNDCLASSEXA wc{};
    wc.cbSize = WNDCLASSEX_SIZE32;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = MainWindowProc;
    wc.hInstance = gWin.Run.Instance;
    wc.hIcon = ClassIcon();
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
    // With the null brush the system paints no background, so the client area is not wiped before
    // the program draws.
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    wc.lpszClassName = kMainWindowClass;
    LogAdd("ウインドウクラスを登録します... ");
    if (RegisterClassExA(&wc) == 0) {
        LogAdd("ウインドウクラスの登録に失敗しました\n");
        return false;
    }
    LogAdd("登録に成功しました\n");
    return true;
}

HWND CreateTheWindow(int w, int h, int* cursorSetting)
{
    if (gWin.Settings.WindowMode != 0) {
        LogAdd("ウインドウモード起動用のウインドウを作成します\n");
        *cursorSetting = 1;
        const double scale = GetWindowScale();
        const DWORD style = WindowModeStyle();
        const DWORD exStyle = WindowModeExStyle();
        // The scaled screen size is the client area; AdjustWindowRectEx widens it to the outer
        // frame, and its left and top can turn negative, hence the differences below. For 640x480
        // at scale 1.5 the client is 960x720. If the frame adds 16 and 39, the window is 976x759,
        // and on a 1920x1080 desktop it lands at x 472, y 160.
        RECT r{0, 0, DoubleToInt(w * scale), DoubleToInt(h * scale)};
        AdjustWindowRectEx(&r, style, FALSE, exStyle);
        const int ww = r.right - r.left;
        const int wh = r.bottom - r.top;
        int x = (gWin.Run.DesktopWidth - ww) / 2;
        int y = (gWin.Run.DesktopHeight - wh) / 2;
        if (gWin.Settings.UseWindowPos == 1) {
            x = gWin.Settings.WindowPosX;
            y = gWin.Settings.WindowPosY;
        }
        return CreateWindowExA(exStyle, kMainWindowClass, gWin.Settings.Caption, style, x, y, ww, wh, nullptr,
                               gMenu.MenuHandle, gWin.Run.Instance, nullptr);
    }
    LogAdd("フルスクリーンモード用のウインドウを作成します\n");
    *cursorSetting = 0;
    // An index outside 0 to 5 falls back to row 0. The full-screen window takes the screen size
    // unscaled, at the desktop's origin and without a menu.
    const WindowStyleRow& row = WindowStyleTable[gWin.Settings.WindowStyleIndex >= 0 &&
                                                         gWin.Settings.WindowStyleIndex <= 5
                                                     ? gWin.Settings.WindowStyleIndex
                                                     : 0];
    return CreateWindowExA(row.FullScreenExStyle, kMainWindowClass, gWin.Settings.Caption, row.FullScreenStyle, 0, 0,
                           w, h, nullptr, nullptr, gWin.Run.Instance, nullptr);
}

}  // namespace

int CreateMainWindow()
{
    // Step 1: the settings block is kept, the rest starts from zero.
    gWin.Run = WinRunState{};
    // Zero could be read as a graph handle, so "none" has to be written as -1 after the clear.
    gWin.Run.InactiveGraph = -1;
    gWin.Run.Instance = GetModuleHandleA(nullptr);
    gWin.Run.MainThreadId = GetCurrentThreadId();
    // This empties the menu item list, which is why an enabled menu is registered again further
    // down. The menu itself and its enabled flag stay.
    ClearMenuWindowState();
    // A user window keeps this stored setting; CreateTheWindow replaces it with 1 for window mode
    // and 0 for full screen.
    int cursorSetting = GetCursorShowSetting();
    if (RefusedAsDoubleStart()) {
        return -1;
    }
    NoteMemory();
    if (gMenu.MenuEnabled) {
        RegisterMenuItems(gMenu.MenuHandle);
    }
    NoteDesktop();
    int w = 640, h = 480;
    GetScreenSizeBody(&w, &h);
    LogAdd("ソフトの実行優先レベルを上げました\n");
    if (UserWindowFlag == 1) {
        gWin.Run.MainWindow = gWin.Settings.UserWindow;
        // The program's own procedure is noted so that DestroyMainWindow can put it back.
        gWin.Run.UserWindowProc =
            reinterpret_cast<WNDPROC>(GetWindowLongPtrA(gWin.Settings.UserWindow, GWLP_WNDPROC));
    } else {
        // Stays 1 through creation, the first pumping and the fit to the screen, so code run by
        // those messages can tell that start-up is still going on.
        gWin.Run.CreatingWindow = 1;
        if (!RegisterMainClass()) {
            return -1;
        }
        if (gWin.Settings.Caption[0] == '\0') {
            std::strcpy(gWin.Settings.Caption, kMainWindowClass);
        }
        HWND window = CreateTheWindow(w, h, &cursorSetting);
        if (window == nullptr) {
            LogAdd("ウインドウの作成に失敗しました\n");
            // Leave nothing registered, so that a later start can succeed.
            UnregisterClassA(kMainWindowClass, gWin.Run.Instance);
            gWin.Run.CreatingWindow = 0;
            return -1;
        }
        gWin.Run.MainWindow = window;
        if (gWin.Settings.HiddenWindow == 1) {
            ShowWindow(window, SW_HIDE);
        } else {
            ShowWindow(window, SW_SHOW);
            UpdateWindow(window);
        }
    }
    HWND window = gWin.Run.MainWindow;
    // The window procedure has already run during creation, so both flags are set here whatever it
    // left in them.
    gWin.Run.Closing = 0;
    gWin.Run.Active = 1;
    if (gWin.Settings.WindowMode == 0) {
        LogAdd("カーソルを不可視にしました\n");
        SetCursor(nullptr);
    }
    LogAdd("ＩＭＥを無効にしました\n");
    WINNLSEnableIME(window, FALSE);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, FALSE, nullptr, SPIF_SENDWININICHANGE);
    if (gWin.Settings.WindowMode != 0) {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        // GetClientRect gives left and top as 0, so right and bottom are the size. A 640x480
        // client whose corner is at (100, 50) gives {100, 50, 740, 530}.
        gWin.Run.ClientScreenRect = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    }
    gWin.Run.CharMode = GetOEMCP() == 949 ? 2 : 1;
    ShowMouseCursor(cursorSetting);
    gWin.Run.EndState = 0;
    // Chosen ahead of the clock reads that seed the random numbers and time the loop below.
    ChooseTimerSource(ProcessMessageBody);
    SeedRandom(static_cast<unsigned>(GetMillisecondCountBody(0)));
    if (UserWindowFlag != 1) {
        if (gWin.Settings.HiddenWindow != 1) {
            BringWindowToTop(window);
        }
        const DWORD start = static_cast<DWORD>(GetMillisecondCountBody(0));
        // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 it
        // is 32 ms.
        while (static_cast<DWORD>(GetMillisecondCountBody(0)) - start < kCreationPumpMs) {
            ProcessMessageBody();
        }
        if (gWin.Settings.HiddenWindow != 1) {
            FitWindowToScreen();
        }
        gWin.Run.CreatingWindow = 0;
    }
    DWORD threadId = 0;
    gWin.Run.MessageThread = CreateThread(nullptr, 0, ProcessMessageThread, nullptr, 0, &threadId);
    // A thread that fails to start is only logged and creation still succeeds. MessageThread stays
    // null, and DestroyMainWindow then skips its wait.
    if (gWin.Run.MessageThread == nullptr) {
        LogAdd("ProcessMessage をひたすら呼びつづけるスレッドの立ち上げに失敗しました\n");
    } else {
        gWin.Run.MessageThreadId.store(threadId, std::memory_order_relaxed);
    }
    return 0;
}

int DestroyMainWindow()
{
    HWND window = gWin.Run.MainWindow;
    // Makes a second call, or a call after a failed creation, do nothing.
    if (window == nullptr) {
        return 0;
    }
    WINNLSEnableIME(window, TRUE);
    SystemParametersInfoA(SPI_SETSCREENSAVEACTIVE, TRUE, nullptr, SPIF_SENDWININICHANGE);
    ShowMouseCursor(1);
    RemoveKeyboardHook();
    SetWindowRegionImage(nullptr);
    // Done while the window still stands, because the bar is taken off it before the menu is
    // destroyed.
    EnableWindowMenu(0);
    if (UserWindowFlag == 1) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(gWin.Run.UserWindowProc));
        // A user window is not closed here, so no close message leads to the quit state; it is set
        // directly for the message thread to see.
        gWin.Run.Quit.store(1, std::memory_order_release);
    } else {
        // Posted whenever the window still exists: a close refused earlier
        // (close asks) must not leave this waiting for a quit that never comes.
        if (IsWindow(window)) {
            gWin.Run.Closing = 1;
            PostMessageA(window, WM_CLOSE, 0, 0);
        }
        while (ProcessMessageBody() == 0) {
        }
        // A class cannot be unregistered while a window of it exists, so this follows the pumping.
        UnregisterClassA(kMainWindowClass, gWin.Run.Instance);
    }
    RemoveAllKeyInputHandles();
    if (gWin.Run.InactiveImage != nullptr) {
        FreeInactivePicture(gWin.Run.InactiveImage);
        gWin.Run.InactiveImage = nullptr;
        DeleteGraphHandle(gWin.Run.InactiveGraph, 0);
        gWin.Run.InactiveGraph = -1;
    }
    ClearDroppedFiles();
    if (gWin.Run.MessageThread != nullptr) {
        NudgeEngineLockWaiters();  // a thread waiting for the lock sees the quit state now
        // The wait for the thread's end is on its handle, never in sleeps:
        // where the program's sleeps move the clock (the headless host's
        // replay) their number would follow the real scheduling, and with it
        // the time the next start-up seeds the random numbers from.
        WaitForSingleObject(gWin.Run.MessageThread, INFINITE);
        CloseHandle(gWin.Run.MessageThread);
        gWin.Run.MessageThread = nullptr;
    }
    // Cleared after the message thread has ended, so the handle does not disappear during that
    // thread's last pass.
    gWin.Run.MainWindow = nullptr;
    return 0;
}

int SetInactiveImage(const char* path, int resourceName, int resourceType)
{
    // Nothing was named: this succeeds and leaves a picture set earlier in place.
    if (path == nullptr && resourceName == 0) {
        return 0;
    }
    // The picture lives in the running engine's window state, which the next
    // start-up clears: outside the engine's life there is nowhere to keep it.
    if (EngineUpFlag == 0) {
        return -1;
    }
    GraphImage* image = ReadInactivePicture(path, resourceName, resourceType);
    if (image == nullptr) {
        return -1;
    }
    // The old picture goes only once the new one has been read, so a failed read leaves the old
    // one showing.
    if (gWin.Run.InactiveImage != nullptr) {
        FreeInactivePicture(gWin.Run.InactiveImage);
        DeleteGraphHandle(gWin.Run.InactiveGraph, 0);
    }
    gWin.Run.InactiveImage = image;
    gWin.Run.InactiveGraph = BuildGraphFromImage(image, nullptr, 1);
    return 0;
}

int GetQuitFlag()
{
    // Reading the shared field is a sequentially consistent load, which includes the acquire that
    // pairs with the release stores.
    return gWin.Run.Quit;
}

DWORD GetMainThreadId()
{
    return gWin.Run.MainThreadId;
}

int GetNoScreenSetting()
{
    return gWin.Settings.NoScreen;
}

void SetNoScreenSetting(int noScreen)
{
    // Lives in the settings block, so a value given before start-up survives window creation.
    gWin.Settings.NoScreen = noScreen;
}

void ResetWindowState()
{
    // Frees nothing: the picture, its graph and the thread handle have to be released by
    // DestroyMainWindow beforehand, or they are lost here.
    gWin = WinState{};
    gWin.Run.InactiveGraph = -1;
}
