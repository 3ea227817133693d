// Window classes and top-level windows: creation and destruction, styles,
// placement, visibility, activation and the caption.
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/host/host.h"
#include "platform/kernel/sync.h"
#include "platform/window/frame_model.h"
#include "platform/window/window_internal.h"

namespace winsys {

// Built on first use and deliberately kept on the heap without a delete, so the mutex and tables
// stay usable even while other static objects are being destroyed at exit.
State& S()
{
    static State* const state = new State();  // lives to the end of the process
    return *state;
}

DWORD CurrentThread()
{
    return GetCurrentThreadId();
}

// Compares without regard to case, so "MainWnd" and "MAINWND" name the same class. A null b
// matches nothing, which spares callers a check of their own.
bool NamesEqual(const std::string& a, const char* b)
{
    return b != nullptr && strcasecmp(a.c_str(), b) == 0;
}

// The caller holds the mutex. The pointer refers to a map node, so it survives insertions and the
// removal of other windows, but not the removal of this one. Once the lock is dropped the record
// has to be looked up again.
WindowRecord* FindWindowRecord(HWND window)
{
    auto it = S().windows.find(reinterpret_cast<std::uintptr_t>(window));
    return it == S().windows.end() ? nullptr : &it->second;
}

// Linear search that ignores case; the caller holds the mutex. The pointer leads into a vector, so
// registering or unregistering a class can invalidate it.
ClassRecord* FindClassRecord(const std::string& name)
{
    for (ClassRecord& c : S().classes) {
        if (NamesEqual(c.name, name.c_str())) {
            return &c;
        }
    }
    return nullptr;
}

// Creates an empty queue the first time a thread is asked about. The reference stays good while
// other threads' queues are added, because map nodes do not move.
ThreadQueue& QueueOf(DWORD thread)
{
    return S().queues[thread];
}

void WakeThread(DWORD thread)
{
    QueueOf(thread).wake.notify_all();
}

void DisplayMode(int* width, int* height, int* bits)
{
    State& s = S();
    // A positive width marks a mode set by the display layer, and then all three values come from
    // it. With 0 the host's desktop answers instead.
    if (s.displayWidth > 0) {
        *width = s.displayWidth;
        *height = s.displayHeight;
        *bits = s.displayBits;
        return;
    }
    WindowHost().Desktop(width, height, bits);
}

// Shrinks the outer rectangle by the frame insets, which depend on the style, the extended style
// and whether there is a menu. For example, a window at (100,100)-(400,300) with insets of 8 left,
// 30 top, 8 right and 8 bottom has the client area (108,130)-(392,292).
RECT ClientRectOf(const WindowRecord& w)
{
    const FrameInsets f = FrameInsetsFor(w.style, w.menu != nullptr, w.exStyle);
    RECT r{w.rect.left + f.left, w.rect.top + f.top, w.rect.right - f.right, w.rect.bottom - f.bottom};
    // A window smaller than its own frame gets an empty client area, not a negative one. At left 0
    // and width 10 with insets of 8 on both sides, left becomes 8 and right 2, so right is raised
    // to 8 and the width is 0.
    if (r.right < r.left) {
        r.right = r.left;
    }
    if (r.bottom < r.top) {
        r.bottom = r.top;
    }
    return r;
}

// Needs the mutex, since it looks up the class record for the icon. The caption in the result
// points into w.text, so a caller that uses it after w changes or goes away must first put its own
// copy there.
NativeWindowState NativeStateOf(const WindowRecord& w)
{
    NativeWindowState n{};
    n.client = ClientRectOf(w);
    n.caption = w.text.c_str();
    n.visible = w.visible;
    n.minimized = w.minimized;
    n.framed = (w.style & (WS_CAPTION | WS_THICKFRAME)) != 0;
    int dw = 0, dh = 0, bits = 0;
    DisplayMode(&dw, &dh, &bits);
    // Full screen is worked out, not stored: the window has neither caption nor sizing frame and
    // covers the whole display. On a 1920x1080 display an unframed window at (0,0)-(1920,1080)
    // counts, and one that ends at 1079 does not.
    n.fullScreen = !n.framed && w.rect.left <= 0 && w.rect.top <= 0 && w.rect.right >= dw &&
                   w.rect.bottom >= dh;
    n.resizable = (w.style & WS_THICKFRAME) != 0;
    n.topmost = (w.exStyle & WS_EX_TOPMOST) != 0;
    const ClassRecord* c = FindClassRecord(w.className);
    n.icon = c == nullptr ? nullptr : IconPicture(c->icon);
    return n;
}

// Takes a snapshot of the record under the mutex and hands it to the host after the lock is
// released. Must be called without the mutex, because std::mutex cannot be locked twice by one
// thread. Windows without a native counterpart, such as children, are skipped.
void SyncNative(HWND window)
{
    NativeWindowState state{};
    std::string caption;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr || !w->native) {
            return;
        }
        state = NativeStateOf(*w);
        caption = w->text;
    }
    // The snapshot's caption still points into the record, which another thread may change once
    // the lock is gone, so it is redirected to the local copy.
    state.caption = caption.c_str();
    if (WindowHost().UpdateNative != nullptr) {
        WindowHost().UpdateNative(window, state);
    }
}

// Compares the current client area with the one last announced and sends only what differs.
// Minimized windows and those being destroyed are left alone, and for them the host is not updated
// here either.
void NotifyGeometry(HWND window, WPARAM sizeKind)
{
    bool moved = false;
    bool sized = false;
    RECT client{};
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr || w->destroying || w->minimized) {
            return;
        }
        client = ClientRectOf(*w);
        moved = client.left != w->notifiedOrigin.x || client.top != w->notifiedOrigin.y;
        const LONG cw = client.right - client.left;
        const LONG ch = client.bottom - client.top;
        // Any kind other than SIZE_RESTORED is reported even when the size is the same, since the
        // change of state is news in itself.
        sized = cw != w->notifiedSize.cx || ch != w->notifiedSize.cy || sizeKind != SIZE_RESTORED;
        // Recorded before the messages go out, so that a window procedure which moves or sizes the
        // window again from its handler is compared with this geometry and is not told of the same
        // change twice.
        w->notifiedOrigin = {client.left, client.top};
        w->notifiedSize = {cw, ch};
    }
    // The host is brought up to date first, so the handlers of WM_MOVE and WM_SIZE run with the
    // native window already in its new place.
    SyncNative(window);
    if (moved) {
        SendMessageA(window, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
    }
    if (sized) {
        SendMessageA(window, WM_SIZE, sizeKind,
                     MAKELPARAM(client.right - client.left, client.bottom - client.top));
    }
}

// Switches the recorded active window under the lock and sends the messages afterwards. Going from
// A to B, A gets WM_ACTIVATE with WA_INACTIVE and then B gets it with WA_ACTIVE. WM_ACTIVATEAPP is
// sent only when activation enters from or leaves to null. Setting the window that is already
// active does nothing.
void SetActive(HWND window)
{
    HWND previous = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (S().active == window) {
            return;
        }
        previous = S().active;
        S().active = window;
        if (window != nullptr) {
            // The foreground window follows activation, but deactivating clears it only if it was
            // the window that lost activation.
            S().foreground = window;
        } else if (S().foreground == previous) {
            S().foreground = nullptr;
        }
    }
    // The previous window may have been destroyed by another thread since the lock was released,
    // so it is checked again before anything is sent to it.
    if (previous != nullptr && IsWindow(previous)) {
        SendMessageA(previous, WM_ACTIVATE, MAKELPARAM(WA_INACTIVE, 0), reinterpret_cast<LPARAM>(window));
        if (window == nullptr) {
            SendMessageA(previous, WM_ACTIVATEAPP, FALSE, 0);
        }
    }
    if (window != nullptr) {
        if (previous == nullptr) {
            SendMessageA(window, WM_ACTIVATEAPP, TRUE, 0);
        }
        SendMessageA(window, WM_ACTIVATE, MAKELPARAM(WA_ACTIVE, 0), reinterpret_cast<LPARAM>(previous));
    }
}

}  // namespace winsys

using namespace winsys;

namespace {

// Icons and cursors are handles that carry their resource number.
constexpr std::uintptr_t kIconTag = 0x7100000;
// The tags differ above the low 16 bits, which hold the resource number: icon 5 becomes 0x7100005
// and cursor 5 becomes 0x7200005, so the two kinds do not collide.
constexpr std::uintptr_t kCursorTag = 0x7200000;
// The stand-in handle FindWindowA gives for a window of another process.
HWND const kForeignWindow = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0xF0F0));

// IS_INTRESOURCE accepts only values that fit in 16 bits, so the number can be merged into the tag
// without disturbing it. A null name, which is also resource number 0, gives no handle.
HICON ResourceHandle(std::uintptr_t tag, const char* name)
{
    if (name == nullptr || !IS_INTRESOURCE(name)) {
        return nullptr;  // the program carries no named resources
    }
    return reinterpret_cast<HICON>(tag | reinterpret_cast<std::uintptr_t>(name));
}

bool OwnedByCaller(const WindowRecord& w)
{
    return w.thread == CurrentThread();
}

// Applies a new window rectangle, visibility or z-order; sends what changed.
BOOL PlaceWindow(HWND window, const RECT* rect, int show, int topmost)
{
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return FALSE;
        }
        if (rect != nullptr) {
            // Growing in either direction uncovers area that has to be painted; shrinking or
            // moving does not. A hidden window needs no mark here because showing it sets one
            // below.
            if (rect->right - rect->left > w->rect.right - w->rect.left ||
                rect->bottom - rect->top > w->rect.bottom - w->rect.top) {
                w->needsPaint = w->visible;
            }
            w->rect = *rect;
        }
        // Here and for show, a positive value switches on, a negative one switches off and 0
        // leaves the setting as it is.
        if (topmost > 0) {
            w->exStyle |= WS_EX_TOPMOST;
        } else if (topmost < 0) {
            w->exStyle &= ~WS_EX_TOPMOST;
        }
        // The visible flag and the WS_VISIBLE style bit are changed together, so both queries give
        // the same answer. A window that is already shown is not marked for painting again.
        if (show > 0 && !w->visible) {
            w->visible = true;
            w->style |= WS_VISIBLE;
            w->needsPaint = true;
        } else if (show < 0 && w->visible) {
            w->visible = false;
            w->style &= ~WS_VISIBLE;
        }
    }
    // Both calls take the mutex themselves, so they come after the block above. The second one
    // matters for a minimized window, where NotifyGeometry returns before it reaches the host.
    NotifyGeometry(window, SIZE_RESTORED);
    SyncNative(window);
    return TRUE;
}

}  // namespace

// Copies what the window system needs into a class record, so the caller's structure need not
// outlive the call. The size field may hold either of two accepted values. Returns 0 for bad
// arguments, a numeric class name, a host fault point that fires, or a name already taken in any
// letter case.
ATOM RegisterClassExA(const WNDCLASSEXA* wc)
{
    if (wc == nullptr || (wc->cbSize != sizeof(WNDCLASSEXA) && wc->cbSize != WNDCLASSEX_SIZE32) ||
        wc->lpszClassName == nullptr || wc->lpfnWndProc == nullptr || IS_INTRESOURCE(wc->lpszClassName)) {
        return 0;
    }
    if (HostFaultPoint("RegisterClassExA")) {
        return 0;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    if (FindClassRecord(wc->lpszClassName) != nullptr) {
        return 0;  // already registered
    }
    ClassRecord c;
    c.name = wc->lpszClassName;
    c.style = wc->style;
    c.proc = wc->lpfnWndProc;
    c.instance = wc->hInstance;
    c.icon = wc->hIcon;
    c.cursor = wc->hCursor;
    c.background = wc->hbrBackground;
    S().classes.push_back(c);
    return static_cast<ATOM>(0xC000 + S().classes.size());
}

BOOL UnregisterClassA(const char* className, HINSTANCE /*instance*/)
{
    if (className == nullptr || IS_INTRESOURCE(className)) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    auto& classes = S().classes;
    auto it = std::find_if(classes.begin(), classes.end(),
                           [&](const ClassRecord& c) { return NamesEqual(c.name, className); });
    if (it == classes.end()) {
        return FALSE;
    }
    // A class with windows has to stay, because their records refer to it by name and look it up
    // again, for instance to find the icon.
    for (const auto& [id, w] : S().windows) {
        if (NamesEqual(w.className, className)) {
            return FALSE;  // windows of the class still exist
        }
    }
    classes.erase(it);
    return TRUE;
}

// Searches this program's windows first, then the listed foreign classes, then the registry shared
// between processes. Class names match without regard to case, titles must match exactly, and a
// null argument matches anything. Windows being destroyed are passed over.
HWND FindWindowA(const char* className, const char* windowName)
{
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        for (const auto& [id, w] : S().windows) {
            if (w.destroying) {
                continue;
            }
            if ((className == nullptr || NamesEqual(w.className, className)) &&
                (windowName == nullptr || w.text == windowName)) {
                return w.handle;
            }
        }
        if (className == nullptr) {
            return nullptr;
        }
        for (const std::string& foreign : S().foreignClasses) {
            if (NamesEqual(foreign, className)) {
                return kForeignWindow;
            }
        }
    }
    // The registry knows class names only, so it is asked only when no title was given. The call
    // is made after the mutex is released.
    if (windowName == nullptr && ClassRunningElsewhere(className)) {
        return kForeignWindow;
    }
    return nullptr;
}

HICON LoadIconA(HINSTANCE /*instance*/, const char* name)
{
    return ResourceHandle(kIconTag, name);
}

HCURSOR LoadCursorA(HINSTANCE /*instance*/, const char* name)
{
    return ResourceHandle(kCursorTag, name);
}

// Only the class icon can be changed; any other index returns 0 and has no effect. The icon
// belongs to the class, so every native window of that class is refreshed, not just the one passed
// in.
LONG_PTR SetClassLongPtrA(HWND window, int index, LONG_PTR value)
{
    LONG_PTR old = 0;
    std::vector<HWND> shown;  // the class's windows, which show the icon
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        ClassRecord* c = w == nullptr ? nullptr : FindClassRecord(w->className);
        if (c == nullptr || index != GCLP_HICON) {
            return 0;
        }
        old = reinterpret_cast<LONG_PTR>(c->icon);
        c->icon = reinterpret_cast<HICON>(value);
        for (const auto& [id, other] : S().windows) {
            if (other.native && NamesEqual(other.className, c->name.c_str())) shown.push_back(other.handle);
        }
    }
    // The handles were gathered under the lock because SyncNative takes the mutex itself. A window
    // that disappears in between is simply not found there.
    for (HWND each : shown) SyncNative(each);
    return old;
}

LONG_PTR GetClassLongPtrA(HWND window, int index)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    ClassRecord* c = w == nullptr ? nullptr : FindClassRecord(w->className);
    if (c == nullptr || index != GCLP_HICON) {
        return 0;
    }
    return reinterpret_cast<LONG_PTR>(c->icon);
}

// Each stock object is the address of its own byte, which gives distinct handles that stay the
// same for the whole run. NULL_BRUSH is 5, the last valid index of the six.
HGDIOBJ GetStockObject(int which)
{
    static char stock[6];
    if (which < 0 || which > NULL_BRUSH) {
        return nullptr;
    }
    return &stock[which];
}

// Records the window first, then opens the native one, sends WM_CREATE and finally shows it. The
// record exists before the window procedure runs, so the procedure can already use the handle. A
// failure after recording goes through DestroyWindow and returns null.
HWND CreateWindowExA(DWORD exStyle, const char* className, const char* caption, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE /*instance*/, void* /*parameter*/)
{
    if (className == nullptr || IS_INTRESOURCE(className) || width < 0 || height < 0) {
        return nullptr;  // only windows of registered classes
    }
    // A child window lives in memory only, on the thread that made it: it is
    // never mirrored by the host and never visible to other processes.
    // HWND_MESSAGE as the parent makes a message-only window, kept the same way.
    const bool child = parent != nullptr;
    // An ordinary parent must exist and the style must include WS_CHILD. HWND_MESSAGE is exempt
    // from both, as it is a marker and not a recorded window.
    if (child && parent != HWND_MESSAGE && ((style & WS_CHILD) == 0 || !IsWindow(parent))) {
        return nullptr;
    }
    if (HostFaultPoint("CreateWindowExA")) {
        return nullptr;
    }
    HWND handle = nullptr;
    WNDPROC proc = nullptr;
    NativeWindowState native{};
    std::string text = caption == nullptr ? "" : caption;
    std::string classCopy;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        ClassRecord* c = FindClassRecord(className);
        if (c == nullptr) {
            return nullptr;
        }
        classCopy = c->name;
        WindowRecord w;
        w.handle = reinterpret_cast<HWND>(S().nextWindow);
        // Handles only grow and are not reused within a run: the first is 0x10010, the next
        // 0x10012. The order of the table is therefore the order of creation, which DestroyWindow
        // relies on.
        S().nextWindow += 2;
        w.thread = CurrentThread();
        w.className = c->name;
        w.proc = c->proc;
        // The window starts hidden whatever style was asked for. ShowWindow at the end sets the
        // bit, so the first showing is a real change that marks the window for painting.
        w.style = style & ~WS_VISIBLE;
        w.exStyle = exStyle;
        w.rect = {x, y, x + width, y + height};
        w.text = text;
        w.menu = menu;
        w.parent = parent;
        // The starting geometry counts as already announced, so showing the window in place sends
        // neither WM_MOVE nor WM_SIZE.
        const RECT client = ClientRectOf(w);
        w.notifiedOrigin = {client.left, client.top};
        w.notifiedSize = {client.right - client.left, client.bottom - client.top};
        w.native = !child && WindowHost().OpenNative != nullptr;
        native = NativeStateOf(w);
        handle = w.handle;
        proc = w.proc;
        S().windows.emplace(reinterpret_cast<std::uintptr_t>(handle), w);
        // Called for its side effect: the thread gets its queue as soon as it owns a window.
        QueueOf(w.thread);
    }
    // The caption in the snapshot pointed into the local record, which is gone by now, so it is
    // set to the copy that lasts until the function returns.
    native.caption = text.c_str();
    const bool claimed = !child && ClaimClassSystemWide(classCopy);
    bool ok = true;
    if (!child && WindowHost().OpenNative != nullptr) {
        ok = WindowHost().OpenNative(handle, native);
        if (!ok) {
            std::lock_guard<std::mutex> lock(S().mutex);
            // With the flag cleared, the DestroyWindow call below does not ask the host to close a
            // native window that was never opened.
            FindWindowRecord(handle)->native = false;
        }
    }
    // Called directly and without the mutex, so the procedure may use window functions. A result
    // of -1 refuses the creation.
    if (ok && proc(handle, WM_CREATE, 0, 0) == -1) {
        ok = false;
    }
    if (!ok) {
        DestroyWindow(handle);
        if (claimed) {
            ReleaseClassSystemWide(classCopy);
        }
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        ShowWindow(handle, SW_SHOW);
    }
    return handle;
}

// Works only on the thread that created the window. It runs in stages and takes the lock anew for
// each, because window procedures are called in between. The record is erased last, so the handle
// stays valid through WM_DESTROY and WM_NCDESTROY.
BOOL DestroyWindow(HWND window)
{
    std::string className;
    bool native = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr || !OwnedByCaller(*w) || w->destroying) {
            return FALSE;
        }
        // Guards against re-entry: a WM_DESTROY handler that calls DestroyWindow on the same
        // window gets FALSE and the outer call carries on. It also hides the window from
        // FindWindowA and stops further geometry messages.
        w->destroying = true;
        w->visible = false;
        className = w->className;
        native = w->native;
    }
    // Children go first, newest last made first.
    std::vector<HWND> children;
    bool isChild = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        for (const auto& [id, other] : S().windows) {
            if (other.parent == window) {
                children.push_back(other.handle);
            }
        }
        isChild = FindWindowRecord(window)->parent != nullptr;
    }
    // The table is sorted by handle and handles grow, so walking backwards takes the newest child
    // first. Each call removes that child's own children in the same way.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        DestroyWindow(*it);
    }
    bool wasActive = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        wasActive = S().active == window;
    }
    // Activation is given up while the record still exists, since SetActive sends the deactivation
    // messages only to a window that IsWindow still finds.
    if (wasActive) {
        SetActive(nullptr);
    }
    SendMessageA(window, WM_DESTROY, 0, 0);
    SendMessageA(window, WM_NCDESTROY, 0, 0);
    if (native && WindowHost().CloseNative != nullptr) {
        WindowHost().CloseNative(window);
    }
    bool lastOfClass = true;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        const DWORD thread = w->thread;
        S().windows.erase(reinterpret_cast<std::uintptr_t>(window));
        // Messages still posted to the window are dropped with it, so the thread does not later
        // fetch one for a handle that no longer exists.
        auto& posted = QueueOf(thread).posted;
        posted.erase(std::remove_if(posted.begin(), posted.end(), [&](const MSG& m) { return m.hwnd == window; }),
                     posted.end());
        if (S().foreground == window) {
            S().foreground = nullptr;
        }
        for (const auto& [id, other] : S().windows) {
            if (NamesEqual(other.className, className.c_str())) {
                lastOfClass = false;
            }
        }
    }
    if (lastOfClass && !isChild) {
        ReleaseClassSystemWide(className);
    }
    return TRUE;
}

// Takes the mutex itself, so code that already holds it must use FindWindowRecord instead.
BOOL IsWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return FindWindowRecord(window) != nullptr;
}

BOOL IsWindowVisible(HWND window)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    return w != nullptr && w->visible;
}

BOOL IsIconic(HWND window)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    return w != nullptr && w->minimized;
}

DWORD GetWindowThreadProcessId(HWND window, DWORD* processId)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr) {
        return 0;
    }
    if (processId != nullptr) {
        *processId = static_cast<DWORD>(getpid());
    }
    return w->thread;
}

// Notes the earlier state first, since it decides which steps are needed. The result tells whether
// the window was visible before the call, not whether the call worked; an unknown window also
// gives FALSE.
BOOL ShowWindow(HWND window, int command)
{
    bool wasVisible = false;
    bool wasMinimized = false;
    bool wasMaximized = false;
    RECT maxRect{};
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return FALSE;
        }
        wasVisible = w->visible;
        wasMinimized = w->minimized;
        wasMaximized = w->maximized;
        int dw = 0, dh = 0, bits = 0;
        DisplayMode(&dw, &dh, &bits);
        maxRect = {0, 0, dw, dh};
    }
    switch (command) {
    case SW_HIDE:
        PlaceWindow(window, nullptr, -1, 0);
        SetActive(nullptr);
        break;
    case SW_MINIMIZE:
        PlaceWindow(window, nullptr, 1, 0);
        if (!wasMinimized) {
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                FindWindowRecord(window)->minimized = true;
            }
            SyncNative(window);
            // Sent directly because NotifyGeometry ignores minimized windows. The size is given as
            // 0 and the recorded geometry is left as it was.
            SendMessageA(window, WM_SIZE, SIZE_MINIMIZED, 0);
            SetActive(nullptr);
        }
        break;
    case SW_MAXIMIZE:
        // Maximising again skips this block; otherwise restoreRect would be overwritten with the
        // display rectangle and the normal placement would be lost.
        if (!wasMaximized) {
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                WindowRecord* w = FindWindowRecord(window);
                w->maximized = true;
                w->minimized = false;
                w->restoreRect = w->rect;
                w->rect = maxRect;
                w->visible = true;
                w->style |= WS_VISIBLE;
                w->needsPaint = true;
            }
            NotifyGeometry(window, SIZE_MAXIMIZED);
        }
        SetActive(window);
        break;
    case SW_RESTORE:
        if (wasMinimized || wasMaximized) {
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                WindowRecord* w = FindWindowRecord(window);
                w->minimized = false;
                if (wasMaximized) {
                    w->maximized = false;
                    w->rect = w->restoreRect;
                }
                // Client sizes are clamped to 0 or more, so -1 cannot equal a real one and the
                // comparison in NotifyGeometry is bound to differ.
                w->notifiedSize = {-1, -1};  // a restore always reports the size
                w->visible = true;
                w->style |= WS_VISIBLE;
                w->needsPaint = true;
            }
            NotifyGeometry(window, SIZE_RESTORED);
        } else {
            PlaceWindow(window, nullptr, 1, 0);
        }
        SetActive(window);
        break;
    default:  // SW_SHOW, SW_SHOWNORMAL and the rest show and activate
        PlaceWindow(window, nullptr, 1, 0);
        SetActive(window);
        break;
    }
    return wasVisible ? TRUE : FALSE;
}

// Sends WM_PAINT at once, without going through the posted messages, and only if the window is
// visible and marked. The mark is read here but not cleared. TRUE means the window exists, not
// that it was painted.
BOOL UpdateWindow(HWND window)
{
    bool paint = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return FALSE;
        }
        paint = w->needsPaint && w->visible;
    }
    if (paint) {
        SendMessageA(window, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL BringWindowToTop(HWND window)
{
    if (!IsWindow(window)) {
        return FALSE;
    }
    SetActive(window);
    return TRUE;
}

BOOL SetForegroundWindow(HWND window)
{
    return BringWindowToTop(window);
}

HWND GetForegroundWindow()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().foreground;
}

// Null is allowed and leaves no window active. The result is null both for an unknown window and
// when nothing was active before.
HWND SetActiveWindow(HWND window)
{
    HWND previous = GetActiveWindow();
    if (window != nullptr && !IsWindow(window)) {
        return nullptr;
    }
    SetActive(window);
    return previous;
}

HWND GetActiveWindow()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().active;
}

// Returns 0 for an unknown window or index, which a caller cannot tell from a stored value of 0.
LONG_PTR GetWindowLongPtrA(HWND window, int index)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr) {
        return 0;
    }
    switch (index) {
    case GWL_STYLE:
        return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_USERDATA:
        return w->userData;
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value)
{
    LONG_PTR old = 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return 0;
        }
        switch (index) {
        case GWL_STYLE:
            // Visibility changes only through showing and hiding; the
            // visible bit of the new value is ignored.
            old = static_cast<LONG_PTR>(w->style);
            // The bit is taken from the record. Setting the style to 0 on a visible window leaves
            // WS_VISIBLE set, and passing WS_VISIBLE for a hidden one does not show it.
            w->style = (static_cast<DWORD>(value) & ~WS_VISIBLE) | (w->visible ? WS_VISIBLE : 0);
            break;
        case GWL_EXSTYLE:
            old = static_cast<LONG_PTR>(w->exStyle);
            w->exStyle = static_cast<DWORD>(value);
            break;
        case GWLP_WNDPROC:
            old = reinterpret_cast<LONG_PTR>(w->proc);
            // A null procedure is not stored, so the window keeps a callable one; the current
            // procedure is still returned.
            if (value != 0) {
                w->proc = reinterpret_cast<WNDPROC>(value);
            }
            return old;
        case GWLP_USERDATA:
            old = w->userData;
            w->userData = value;
            // User data and the procedure are not part of what the host is shown, so these cases
            // return without a SyncNative.
            return old;
        default:
            return 0;
        }
    }
    SyncNative(window);
    return old;
}

// Builds the new rectangle from the current one and the flags, then leaves the change and its
// messages to PlaceWindow. Activation is not touched.
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    RECT rect{};
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return FALSE;
        }
        rect = w->rect;
        w->maximized = false;
    }
    // The move comes first and keeps the size; the sizing step then measures from the new corner.
    // A window at (10,20)-(110,70) moved to (30,40) becomes (30,40)-(130,90), and a size of 50x60
    // then makes it (30,40)-(80,100). Negative sizes count as 0.
    if (!(flags & SWP_NOMOVE)) {
        const LONG width = rect.right - rect.left;
        const LONG height = rect.bottom - rect.top;
        rect = {x, y, x + width, y + height};
    }
    if (!(flags & SWP_NOSIZE)) {
        rect.right = rect.left + std::max(cx, 0);
        rect.bottom = rect.top + std::max(cy, 0);
    }
    int topmost = 0;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) {
            topmost = 1;
        } else if (insertAfter == HWND_NOTOPMOST) {
            topmost = -1;
        }
    }
    // If both flags are given, showing wins.
    const int show = (flags & SWP_SHOWWINDOW) ? 1 : (flags & SWP_HIDEWINDOW) ? -1 : 0;
    return PlaceWindow(window, &rect, show, topmost);
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL /*repaint*/)
{
    // SWP_NOZORDER makes SetWindowPos ignore the null insertAfter, so the topmost setting stays as
    // it is.
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL GetWindowRect(HWND window, RECT* rect)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = w->rect;
    return TRUE;
}

// The result is relative to the client area, so left and top are 0 and right and bottom are its
// width and height. A client area of (108,130)-(392,292) gives (0,0)-(284,162).
BOOL GetClientRect(HWND window, RECT* rect)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr || rect == nullptr) {
        return FALSE;
    }
    const RECT c = ClientRectOf(*w);
    *rect = {0, 0, c.right - c.left, c.bottom - c.top};
    return TRUE;
}

// Adds the client origin to the point in place: with the origin at (108,130), the point (5,5)
// becomes (113,135).
BOOL ClientToScreen(HWND window, POINT* point)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr || point == nullptr) {
        return FALSE;
    }
    const RECT c = ClientRectOf(*w);
    point->x += c.left;
    point->y += c.top;
    return TRUE;
}

BOOL SetWindowTextA(HWND window, const char* text)
{
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return FALSE;
        }
        // A null text becomes an empty caption, since a std::string must not be assigned a null
        // pointer.
        w->text = text == nullptr ? "" : text;
    }
    SyncNative(window);
    return TRUE;
}

int GetWindowTextA(HWND window, char* buffer, int size)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr || buffer == nullptr || size <= 0) {
        return 0;
    }
    // One byte is kept for the terminator. "Hello" with a size of 4 gives "Hel" and returns 3; a
    // size of 1 gives an empty string and returns 0.
    const int n = std::min(static_cast<int>(w->text.size()), size - 1);
    std::memcpy(buffer, w->text.data(), static_cast<size_t>(n));
    buffer[n] = '\0';
    return n;
}

// Marks the whole window whatever rectangle is passed, and sends nothing itself. The owning thread
// is woken, which may be a different one from the caller.
BOOL InvalidateRect(HWND window, const RECT* /*rect*/, BOOL /*erase*/)
{
    DWORD thread = 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return FALSE;
        }
        w->needsPaint = true;
        thread = w->thread;
        // Woken under the same lock that set the mark, so a thread that checks for work while
        // holding the mutex cannot miss it between its check and its wait.
        WakeThread(thread);
    }
    return TRUE;
}

HMENU GetMenu(HWND window)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    return w == nullptr ? nullptr : w->menu;
}

BOOL SetMenu(HWND window, HMENU menu)
{
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr) {
            return FALSE;
        }
        // Whether there is a menu affects the frame insets, so this can move and resize the client
        // area. The lock ends before NotifyGeometry, which takes it again.
        w->menu = menu;
    }
    // The window keeps its outer rectangle; the client area changes.
    NotifyGeometry(window, SIZE_RESTORED);
    return TRUE;
}
