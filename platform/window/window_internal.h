// Shared state of the window system's source files. One mutex guards the
// tables; window procedures and the host are never called while it is held.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/window/window.h"
#include "platform/window/window_backend.h"

namespace winsys {

struct ClassRecord {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
};

struct WindowRecord {
    HWND handle = nullptr;
    HWND parent = nullptr;  // a child window's parent; null for a top-level window
    DWORD thread = 0;
    std::string className;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT rect{};  // window rectangle in desktop coordinates
    // The client origin and size last announced with WM_MOVE/WM_SIZE.
    POINT notifiedOrigin{};
    SIZE notifiedSize{};
    bool visible = false;
    bool minimized = false;
    bool maximized = false;
    RECT restoreRect{};  // window rectangle before maximising
    bool needsPaint = false;
    bool destroying = false;
    bool native = false;
    bool imeEnabled = true;
    std::string text;
    HMENU menu = nullptr;
    LONG_PTR userData = 0;
};

struct SentMessage {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    LRESULT result = 0;
    bool done = false;
    bool waited = true;  // false for a notification nobody waits for
};

struct ThreadQueue {
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    std::condition_variable wake;
};

struct State {
    std::mutex mutex;
    std::vector<ClassRecord> classes;
    std::map<std::uintptr_t, WindowRecord> windows;
    std::uintptr_t nextWindow = 0x10010;
    std::map<DWORD, ThreadQueue> queues;
    std::vector<std::string> foreignClasses;  // windows of other programs (tests)
    HWND active = nullptr;
    HWND foreground = nullptr;
    int cursorCount = 0;
    HCURSOR cursor = nullptr;
    BOOL screenSaverActive = TRUE;
    BOOL screenSaverRunning = FALSE;
    DWORD foregroundLockTimeout = 200000;  // milliseconds
    std::vector<std::pair<DWORD, DWORD>> attachedInputs;
    int displayWidth = 0;  // 0: the desktop's
    int displayHeight = 0;
    int displayBits = 0;
    std::condition_variable sentDone;
};

State& S();
DWORD CurrentThread();

// Under the mutex.
WindowRecord* FindWindowRecord(HWND window);
ClassRecord* FindClassRecord(const std::string& name);
ThreadQueue& QueueOf(DWORD thread);
bool NamesEqual(const std::string& a, const char* b);
// The display mode in use: the desktop's unless the display layer changed it.
void DisplayMode(int* width, int* height, int* bits);
RECT ClientRectOf(const WindowRecord& w);  // desktop coordinates
NativeWindowState NativeStateOf(const WindowRecord& w);
// The picture of an icon handle, or null when its resource is missing or does
// not read (icon.cpp; its own lock, so callable under the mutex).
const NativeIcon* IconPicture(HICON icon);
// Marks the queue of the window's thread as having work.
void WakeThread(DWORD thread);

// Not under the mutex.
void SyncNative(HWND window);
// Sends WM_MOVE/WM_SIZE for a change of the client area since the last ones.
void NotifyGeometry(HWND window, WPARAM sizeKind);
void SetActive(HWND window);
void UpdateCursor();
// Runs the sent messages waiting for the calling thread.
void RunIncomingSent();

// Cross-process registry of running top-level windows by class name.
bool ClaimClassSystemWide(const std::string& className);
void ReleaseClassSystemWide(const std::string& className);
bool ClassRunningElsewhere(const std::string& className);
// Looks across processes even on a host that does not (tests).
void ForceSystemWide(bool on);
// Drops every window, class, queue and recorded state (tests).
void ResetAll(int desktopWidth, int desktopHeight, int desktopBits);

}  // namespace winsys
