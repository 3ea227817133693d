// Painting and device contexts, the desktop and display mode, the cursor
// count, the screen-saver and IME switches, and the choice of the window part
// of the host.
#include <algorithm>

#include "platform/window/pointer.h"
#include "platform/host/host.h"
#include "platform/window/window_readout.h"
#include "platform/window/window_internal.h"

using namespace winsys;

namespace {

// A window's device context is its handle plus one; the screen's is 1.
HDC DcOf(HWND window)
{
    // The mapping is pure arithmetic, so no table of contexts is kept: window 0x100 gives 0x101,
    // and WindowFromDC subtracts the one again. The screen's value is what a null window would
    // give.
    return reinterpret_cast<HDC>(reinterpret_cast<std::uintptr_t>(window) + 1);
}

HDC const kScreenDc = reinterpret_cast<HDC>(static_cast<std::uintptr_t>(1));

// Counts black fills by window handle value. It lives outside S() but is guarded by S().mutex, so
// take that lock before touching it.
struct PaintRecord {
    std::map<std::uintptr_t, int> blackFills;
};

PaintRecord& Paints()
{
    static PaintRecord* const p = new PaintRecord();
    return *p;
}

}  // namespace

namespace {

void FixedDesktop(int* width, int* height, int* bitsPerPixel)
{
    *width = 1280;
    *height = 1024;
    *bitsPerPixel = 32;
}

// For a host that offers no window part: windows in memory on a fixed desktop.
const WindowHostOps kInMemoryWindows = {
    .Desktop = FixedDesktop,
    .systemWide = false,
};

}  // namespace

// The host is asked on each call, so the result follows whatever HostGet() reports at that moment.
// The in-memory fallback sets only Desktop and systemWide, which is why callers test the other
// callbacks for null before using them.
const WindowHostOps& WindowHost()
{
    const WindowHostOps* ops = HostGet().window;
    return ops != nullptr ? *ops : kInMemoryWindows;
}

void WindowSystemReset()
{
    // Class names are copied out, one per window, because the records holding them are cleared
    // below while the names are still needed after the lock is released.
    std::vector<std::string> classes;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        for (const auto& [id, w] : S().windows) {
            classes.push_back(w.className);
        }
        S().windows.clear();
        S().classes.clear();
        S().queues.clear();
        S().foreignClasses.clear();
        S().active = nullptr;
        S().foreground = nullptr;
        S().cursorCount = 0;
        S().cursor = nullptr;
        S().screenSaverActive = TRUE;
        S().screenSaverRunning = FALSE;
        S().foregroundLockTimeout = 200000;
        S().attachedInputs.clear();
        // Zeros mean that no display mode is recorded; BroadcastDisplayChange writes the same
        // zeros when the mode equals the desktop's.
        S().displayWidth = S().displayHeight = S().displayBits = 0;
    }
    for (const std::string& c : classes) {
        ReleaseClassSystemWide(c);
    }
    ForceSystemWide(false);
    WindowExtrasReset();
}


namespace winsys {

// Call this without holding S().mutex, since it locks it itself. The host callback runs after the
// lock is released, on a copied flag.
void UpdateCursor()
{
    bool visible = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        // Both conditions are needed: a count of zero or more still shows nothing while the
        // current cursor is null.
        visible = S().cursorCount >= 0 && S().cursor != nullptr;
    }
    if (WindowHost().SetCursorVisible != nullptr) {
        WindowHost().SetCursorVisible(visible);
    }
}

}  // namespace winsys

HWND WindowFromDC(HDC dc)
{
    // The screen's context belongs to no window, so it gives null just as a null context does.
    if (dc == nullptr || dc == kScreenDc) {
        return nullptr;
    }
    HWND window = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(dc) - 1);
    return IsWindow(window) ? window : nullptr;
}

// Validates the window and clears its paint request in one locked step. A failure returns before
// the flag is touched, so the request stays pending.
HDC BeginPaint(HWND window, PAINTSTRUCT* paint)
{
    if (paint == nullptr || HostFaultPoint("BeginPaint")) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr) {
        return nullptr;
    }
    w->needsPaint = false;
    const RECT c = ClientRectOf(*w);
    paint->hdc = DcOf(window);
    paint->fErase = FALSE;
    // The client rectangle is moved to the origin and always covers the whole area: (100, 50, 740,
    // 530) becomes (0, 0, 640, 480).
    paint->rcPaint = {0, 0, c.right - c.left, c.bottom - c.top};
    return paint->hdc;
}

// BeginPaint has already cleared the paint request, so only the window handle is left to check.
BOOL EndPaint(HWND window, const PAINTSTRUCT* /*paint*/)
{
    return IsWindow(window);
}

HDC GetDC(HWND window)
{
    if (window == nullptr) {
        return kScreenDc;
    }
    return IsWindow(window) ? DcOf(window) : nullptr;
}

// Contexts are computed from handles and never allocated, so there is nothing to free; only a null
// context reports failure.
int ReleaseDC(HWND /*window*/, HDC dc)
{
    return dc != nullptr ? 1 : 0;
}

// Records the fill instead of drawing pixels. Only the stock black brush is counted, whatever the
// rectangle's size; other brushes just succeed. The screen's context gives 0 because it maps to no
// window.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush)
{
    HWND window = WindowFromDC(dc);
    if (window == nullptr || rect == nullptr) {
        return 0;
    }
    if (brush == static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))) {
        std::lock_guard<std::mutex> lock(S().mutex);
        ++Paints().blackFills[reinterpret_cast<std::uintptr_t>(window)];
    }
    return 1;
}

int GetDeviceCaps(HDC dc, int index)
{
    if (dc == nullptr) {
        return 0;
    }
    int w = 0, h = 0, bits = 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        // DisplayMode is called with S().mutex held, here and in GetSystemMetrics; the results are
        // local copies, so the switch needs no lock.
        DisplayMode(&w, &h, &bits);
    }
    switch (index) {
    case BITSPIXEL:
        return bits;
    case PLANES:
        return 1;
    default:
        return 0;
    }
}

int GetSystemMetrics(int index)
{
    int w = 0, h = 0, bits = 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        DisplayMode(&w, &h, &bits);
    }
    switch (index) {
    case SM_CXSCREEN:
        return w;
    case SM_CYSCREEN:
        return h;
    default:
        return 0;
    }
}

BOOL SystemParametersInfoA(UINT action, UINT uiParam, void* pvParam, UINT /*update*/)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    switch (action) {
    case SPI_GETSCREENSAVEACTIVE:
        if (pvParam == nullptr) {
            return FALSE;
        }
        *static_cast<BOOL*>(pvParam) = S().screenSaverActive;
        return TRUE;
    case SPI_SETSCREENSAVEACTIVE:
        S().screenSaverActive = uiParam != 0 ? TRUE : FALSE;
        return TRUE;
    case SPI_SETSCREENSAVERRUNNING:
        // The old value is written before the new one is stored, so the caller gets the previous
        // state. The pointer is optional here, unlike in the two reads.
        if (pvParam != nullptr) {
            *static_cast<BOOL*>(pvParam) = S().screenSaverRunning;
        }
        S().screenSaverRunning = uiParam != 0 ? TRUE : FALSE;
        return TRUE;
    case SPI_GETFOREGROUNDLOCKTIMEOUT:
        if (pvParam == nullptr) {
            return FALSE;
        }
        *static_cast<DWORD*>(pvParam) = S().foregroundLockTimeout;
        return TRUE;
    case SPI_SETFOREGROUNDLOCKTIMEOUT:
        // The pointer itself carries the number and is never dereferenced, so a null pointer sets
        // the timeout to 0.
        S().foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(pvParam));
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL AttachThreadInput(DWORD attach, DWORD attachTo, BOOL doAttach)
{
    if (attach == 0 || attachTo == 0 || attach == attachTo) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    auto& pairs = S().attachedInputs;
    // Pairs are directed: attaching 1 to 2 is not undone by detaching 2 from 1. A detach removes
    // one matching entry.
    auto found = std::find(pairs.begin(), pairs.end(), std::make_pair(attach, attachTo));
    if (doAttach) {
        pairs.emplace_back(attach, attachTo);
        return TRUE;
    }
    if (found == pairs.end()) {
        return FALSE;
    }
    pairs.erase(found);
    return TRUE;
}

int AttachedThreadInputs()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return static_cast<int>(S().attachedInputs.size());
}

// Returns the previous setting, so FALSE means either that the IME was off or that the window is
// unknown.
BOOL WINNLSEnableIME(HWND window, BOOL enable)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    if (w == nullptr) {
        return FALSE;
    }
    const bool before = w->imeEnabled;
    w->imeEnabled = enable != FALSE;
    return before ? TRUE : FALSE;
}

int ShowCursor(BOOL show)
{
    int count = 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        // The count starts at 0, which is visible. One hide gives -1 and hides the cursor, and one
        // show brings it back to 0; two hides need two shows.
        count = show ? ++S().cursorCount : --S().cursorCount;
    }
    UpdateCursor();
    return count;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    HCURSOR old = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        old = S().cursor;
        S().cursor = cursor;
    }
    // Comes after the locked block because UpdateCursor takes the same non-recursive mutex.
    UpdateCursor();
    return old;
}

// Records the new mode first, then collects the windows under the lock and notifies them after
// releasing it, so a handler that asks for the screen size already gets an answer based on the new
// record.
void BroadcastDisplayChange(int bitsPerPixel, int width, int height)
{
    std::vector<HWND> targets;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        int dw = 0, dh = 0, dbits = 0;
        // Desktop is called without a null test, so every host that offers a window part must
        // supply it.
        WindowHost().Desktop(&dw, &dh, &dbits);
        if (width == dw && height == dh && bitsPerPixel == dbits) {
            S().displayWidth = S().displayHeight = S().displayBits = 0;
        } else {
            S().displayWidth = width;
            S().displayHeight = height;
            S().displayBits = bitsPerPixel;
        }
        for (const auto& [id, w] : S().windows) {
            // Windows already being destroyed are left out, so they get neither a native update
            // nor the message.
            if (!w.destroying) {
                targets.push_back(w.handle);
            }
        }
    }
    // The lock must be free here: a window of this thread runs its procedure inside the send, and
    // that may call functions such as GetSystemMetrics that lock the mutex again. For 1024 by 768
    // the lParam is 0x03000400.
    for (HWND window : targets) {
        SyncNative(window);
        SendNotifyMessageA(window, WM_DISPLAYCHANGE, static_cast<WPARAM>(bitsPerPixel),
                           MAKELPARAM(width, height));
    }
}

// Read-outs of recorded state.

bool WindowImeEnabled(HWND window)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    return w != nullptr && w->imeEnabled;
}

int WindowBlackFills(HWND window)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // Looks up with find, so asking about a window that was never filled adds no entry.
    auto it = Paints().blackFills.find(reinterpret_cast<std::uintptr_t>(window));
    return it == Paints().blackFills.end() ? 0 : it->second;
}

int CursorDisplayCount()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().cursorCount;
}

HCURSOR CurrentCursor()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().cursor;
}

BOOL ScreenSaverRunningState()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().screenSaverRunning;
}

bool WindowClassRegistered(const char* className)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return className != nullptr && FindClassRecord(className) != nullptr;
}

int IconResourceId(HICON icon)
{
    const std::uintptr_t v = reinterpret_cast<std::uintptr_t>(icon);
    // The low 16 bits of the handle are taken as the id, so 0x30065 gives 101. Null gives -1,
    // which the mask can never produce.
    return icon == nullptr ? -1 : static_cast<int>(v & 0xFFFF);
}

const NativeIcon* WindowIconPicture(HWND window)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindWindowRecord(window);
    return w == nullptr ? nullptr : NativeStateOf(*w).icon;
}

HICON WindowClassIcon(const char* className)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    // The null test comes first so that FindClassRecord is never handed a null name; a null name
    // and an unknown class both give null.
    ClassRecord* c = className == nullptr ? nullptr : FindClassRecord(className);
    return c == nullptr ? nullptr : c->icon;
}

int ThreadQueueLength(DWORD thread)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = S().queues.find(thread);
    // Counts posted messages only. A thread without a queue reports 0, and asking does not create
    // one.
    return it == S().queues.end() ? 0 : static_cast<int>(it->second.posted.size());
}
