// The main window: the window module's state (`WinState`), the settings kept
// across window creation (`PreInitSettings`), the style table, and creating
// and destroying the window.
//
// `WinState` is two blocks: the settings, which may be given before start-up
// and which window creation keeps, and the rest, which window creation clears.
// The log, the tracked heap, the clocks, the system report, the engine lock,
// the COM flag and the no-archive setting keep their own records (log.h,
// heap.h, clock.h, system_report.h, engine_lock.h, engine_init.h,
// files_settings.h), and so do the menu, the window region and the cursor
// setting (menu.h, window_shape.h); window creation leaves them alone, which
// keeps them as the settings are kept.
#pragma once

#include <atomic>

#include "engine/frame/window/window_mode.h"
#include "platform/window/window.h"

struct GraphImage;

constexpr int kCaptionBytes = 264;  // 263 characters and the terminator
constexpr int kExtraWindowMax = 100;
inline constexpr const char kMainWindowClass[] = "Telva";

// Settings given before InitEngine; window creation keeps them.
struct PreInitSettings {
    int WindowMode;       // 1 window, 0 full screen
    int AllowModeChange;  // 1: Alt+Enter and maximising switch modes
    void (*ModeChangeCallback)(void* data);
    void* ModeChangeData;
    int RunInBackground;   // 1: the pump does not stall while inactive
    int WindowStyleIndex;  // row of WindowStyleTable, 0-5
    int SizableWindow;
    int HiddenWindow;
    double WindowScale;  // client size = screen size x scale; 0 reads as 1.0
    int WindowPosX;
    int WindowPosY;
    int UseWindowPos;
    int NoScreen;
    int AllowDoubleStart;
    HWND UserWindow;  // with UserWindowFlag (log.h) 1: the program's own window
    int CloseAsks;    // 1: a close request does not destroy the running engine's window
    int NoQuitMessage;
    char Caption[kCaptionBytes];
    int IconId;  // 0: the default application icon
    HACCEL Accelerator;
    void (*MessageHook)(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
};

// A field that the program's thread and the message thread share outside
// the engine lock. Copying the record (its reset at window creation, while
// no message thread runs) copies the value.
template <typename T>
struct SharedField : std::atomic<T> {
    constexpr SharedField(T value = T{}) noexcept : std::atomic<T>(value) {}
    SharedField(const SharedField& other) noexcept : std::atomic<T>(other.load(std::memory_order_relaxed)) {}
    SharedField& operator=(const SharedField& other) noexcept
    {
        this->store(other.load(std::memory_order_relaxed), std::memory_order_relaxed);
        return *this;
    }
    using std::atomic<T>::operator=;
};

// The window module's state cleared at window creation.
struct WinRunState {
    HINSTANCE Instance;
    HWND MainWindow;
    HANDLE MessageThread;
    // Stored once, by the thread that starts the message thread, before the
    // message thread can take the lock for its first pass.
    SharedField<DWORD> MessageThreadId;
    // Set (release) by the message thread as the last thing it does: who
    // sees it set (acquire) sees all the thread did. (Its end itself is
    // waited for on its handle.)
    SharedField<int> MessageThreadEnded;
    DWORD MainThreadId;
    RECT ClientScreenRect;  // client area in desktop coordinates
    int DesktopWidth;
    int DesktopHeight;
    int DesktopBits;
    RECT LastDrawAreaRequest;  // the last SetDrawAreaRect arguments, replayed when the window moves
    // Window state flags.
    // Set (release) under the lock by the window procedure, the pump and the
    // shutdown; the message thread reads it (acquire) also while it waits
    // for the lock, to end.
    SharedField<int> Quit;
    int Closing;
    volatile int Active;
    int CreatingWindow;
    int RestorePending;
    int PendingModeSwitch;
    int ModeChangeInProgress;
    volatile int DisplayChanged;
    int EndState;  // 0; 1 while shutting down; 4 after a close request found it 0
    int CharMode;  // 2 under code page 949, else 1
    int VisibleStyleFlag;
    WNDPROC UserWindowProc;  // the program's procedure of a user window
    // Settings that take effect only when given after start-up.
    int BlockSystemKeys;
    char HookLibraryName[MAX_PATH];
    void* HookLibrary;
    void* Hook;
    int SystemKeysApplied;
    void (*ActivationCallback)(int active, void* data);
    void* ActivationData;
    HWND DialogWindow;
    int ExtraWindowCount;
    HWND ExtraWindows[kExtraWindowMax];
    // The picture shown while inactive, and its graph.
    GraphImage* InactiveImage;
    int InactiveGraph;
};

struct WinState {
    PreInitSettings Settings;
    WinRunState Run;
};

extern WinState gWin;

// Rows: window-mode style, window-mode ex-style, full-screen style, full-screen ex-style.
struct WindowStyleRow {
    DWORD WindowStyle;
    DWORD WindowExStyle;
    DWORD FullScreenStyle;
    DWORD FullScreenExStyle;
};
extern const WindowStyleRow WindowStyleTable[6];

int CreateMainWindow();   // 0, or -1
int DestroyMainWindow();  // 0
int SetInactiveImage(const char* path, int resourceName, int resourceType);  // 0, or -1

// Read by start-up and the entries.
int GetQuitFlag();
DWORD GetMainThreadId();
int GetNoScreenSetting();
void SetNoScreenSetting(int noScreen);

// Puts the whole window module back as at program start (settings included).
void ResetWindowState();
