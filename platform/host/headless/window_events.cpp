// The headless host's window system: a made-up desktop, no native windows,
// and the test injectors of window_events.h.
#include "platform/host/headless/window_events.h"

#include "platform/window/pointer.h"
#include "platform/window/window_internal.h"
#include "platform/window/window_readout.h"

using namespace winsys;

namespace {

// Keeps a desktop that exists only as this record and turns test calls into window system events.
// The default values here are also the reset state, because HeadlessWindowReset assigns a fresh
// Desktop after clearing the window system. HeadlessSetDesktop and HeadlessAddForeignWindow change
// shared state under the window system's own mutex; the injectors take no lock here and pass
// straight on to the window code.
struct Desktop {
    int width = 1280;
    int height = 1024;
    int bits = 32;
};

Desktop& D()
{
    static Desktop d;
    return d;
}

void HeadlessDesktop(int* width, int* height, int* bits)
{
    *width = D().width;
    *height = D().height;
    *bits = D().bits;
}

// Windows live only in memory: no native calls.
const WindowHostOps kHeadlessWindowOps = {
    .Desktop = HeadlessDesktop,
    .systemWide = false,
};

}  // namespace

const WindowHostOps& HeadlessWindowHostOps()
{
    return kHeadlessWindowOps;
}

void HeadlessWindowReset()
{
    WindowSystemReset();
    D() = Desktop{};
}

void HeadlessSetDesktop(int width, int height, int bitsPerPixel)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    D() = Desktop{width, height, bitsPerPixel};
}

void HeadlessAddForeignWindow(const char* className)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().foreignClasses.emplace_back(className);
}

void HeadlessSetSystemWideWindows(bool on)
{
    ForceSystemWide(on);
}

void HeadlessActivate(HWND window, bool active)
{
    WindowEventFocus(window, active);
}

void HeadlessPostActivateApp(HWND window, bool active)
{
    PostMessageA(window, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

void HeadlessCloseRequest(HWND window)
{
    WindowEventCloseRequest(window);
}

// SendMessageA returns only after the window procedure has run, so any change it made to
// `proposed` through the pointer is in place before SetWindowPos reads it. Edges 100 and 420 give
// a width of 320. The result is read back from the window, so it shows what was really applied.
RECT HeadlessSizingDrag(HWND window, WPARAM edge, RECT proposed)
{
    SendMessageA(window, WM_SIZING, edge, reinterpret_cast<LPARAM>(&proposed));
    SetWindowPos(window, nullptr, proposed.left, proposed.top, proposed.right - proposed.left,
                 proposed.bottom - proposed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    RECT applied{};
    GetWindowRect(window, &applied);
    return applied;
}

void HeadlessUserMove(HWND window, int x, int y)
{
    // A client rectangle starts at 0, 0, so right and bottom are its size: a 640 wide client moved
    // to x = 50 ends at 690.
    RECT client{};
    GetClientRect(window, &client);
    WindowEventClientMoved(window, RECT{x, y, x + client.right, y + client.bottom});
}

void HeadlessMinimize(HWND window, bool minimized)
{
    WindowEventMinimized(window, minimized);
}

void HeadlessExpose(HWND window)
{
    WindowEventExposed(window);
}

void HeadlessKey(HWND window, WPARAM virtualKey, bool down, bool alt)
{
    WindowEventKey(window, virtualKey, down, alt);
}

void HeadlessText(HWND window, const char* sjisBytes)
{
    WindowEventText(window, sjisBytes);
}
