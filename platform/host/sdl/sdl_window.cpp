// The SDL host's window part: one native SDL window per top-level window,
// showing the client area; SDL's events become window messages, pumped only
// on the thread that set up SDL's video (the thread that creates windows),
// from inside message retrieval. Changes asked for on other threads wait for
// that thread's next pump.
//
// Full screen (a borderless window covering the display mode) becomes a
// desktop-sized full-screen window; what is presented into it is scaled.
//
// When the connection to the X display is lost (the window killed from
// outside, the server gone), the program is not ended on the spot: SDL is
// left alone from then on, every window is asked to close, and the program
// ends its own way, log and all.
#include "platform/host/sdl/sdl_window.h"

#include "platform/host/sdl/sdl_input.h"
#include "platform/host/sdl/sdl_present.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/kernel/paths.h"
#include "platform/window/drop.h"
#include "platform/window/ime.h"
#include "platform/window/window.h"
#include "platform/window/window_backend.h"

namespace {

struct Native {
    SDL_Window* sdl = nullptr;
    NativeWindowState applied{};
    std::string appliedCaption;
    NativeWindowState wanted{};
    std::string wantedCaption;
    bool dirty = false;
};

struct SdlWindows {
    std::mutex mutex;
    bool tried = false;
    bool ready = false;
    std::thread::id videoThread;
    std::map<HWND, Native> windows;
    bool cursorWanted = true;
    bool cursorDirty = false;
};

SdlWindows& W()
{
    static SdlWindows* const w = new SdlWindows();
    return *w;
}

std::atomic<bool> g_displayLost{false};
bool g_toldLost = false;

#if defined(SDL_VIDEO_DRIVER_X11)
// Xlib ends the process when its connection breaks, in its default error
// handler and again in its default exit handler; both are replaced, through
// the X library SDL has loaded, so that nothing more is linked.
void DisplayLost(Display* /*display*/, void* /*data*/)
{
    if (!g_displayLost.exchange(true)) {
        std::fprintf(stderr, "SDL host: the connection to the display was lost; the program ends\n");
    }
}

int DisplayBroken(Display* display)
{
    DisplayLost(display, nullptr);
    return 0;
}

void WatchDisplay(SDL_Window* window)
{
    static bool watched = false;
    if (watched) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    watched = true;
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr) return;
    using SetExitHandler = void (*)(Display*, void (*)(Display*, void*), void*);
    using SetErrorHandler = int (*(*)(int (*)(Display*)))(Display*);
    auto setExit = reinterpret_cast<SetExitHandler>(dlsym(x11, "XSetIOErrorExitHandler"));
    auto setError = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    // Without the exit handler (an older X library) the process would end
    // anyway, so the error handler is replaced only with it.
    if (setExit != nullptr && setError != nullptr) {
        setExit(info.info.x11.display, DisplayLost, nullptr);
        setError(DisplayBroken);
    }
    dlclose(x11);
}
#else
void WatchDisplay(SDL_Window* /*window*/) {}
#endif

bool OnVideoThread()
{
    return W().ready && std::this_thread::get_id() == W().videoThread;
}

// Starts SDL's video on the calling thread, once; says why when it cannot.
bool EnsureVideo()
{
    std::lock_guard<std::mutex> lock(W().mutex);
    if (W().tried) {
        return W().ready;
    }
    W().tried = true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr,
                     "SDL host: cannot open the display (%s). No window can be opened; "
                     "run with TELVA_HOST=headless to run without a display.\n",
                     SDL_GetError());
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; those
    // count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = std::getenv("SDL_VIDEODRIVER");
    if (driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0) &&
        (asked == nullptr || asked[0] == '\0')) {
        std::fprintf(stderr,
                     "SDL host: no display was found (only SDL's %s video driver is available). No window can "
                     "be opened; run with TELVA_HOST=headless to run without a display.\n",
                     driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    W().ready = true;
    W().videoThread = std::this_thread::get_id();
    return true;
}

std::string Utf8Caption(const char* sjis)
{
    std::string utf8;
    if (sjis == nullptr || !SjisToUtf8(sjis, std::char_traits<char>::length(sjis), &utf8)) {
        return std::string();
    }
    return utf8;
}

void Apply(Native& n)
{
    SDL_Window* s = n.sdl;
    const NativeWindowState& want = n.wanted;
    NativeWindowState& had = n.applied;
    if (n.wantedCaption != n.appliedCaption) {
        SDL_SetWindowTitle(s, Utf8Caption(n.wantedCaption.c_str()).c_str());
        n.appliedCaption = n.wantedCaption;
    }
    if (want.fullScreen != had.fullScreen) {
        if (want.fullScreen) {
            // Cover the display first: without a window manager the
            // full-screen flag alone leaves the window at its size.
            SDL_Rect bounds{};
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(s), &bounds) == 0) {
                SDL_SetWindowPosition(s, bounds.x, bounds.y);
                SDL_SetWindowSize(s, bounds.w, bounds.h);
            }
        }
        SDL_SetWindowFullscreen(s, want.fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    if (want.framed != had.framed) {
        SDL_SetWindowBordered(s, want.framed ? SDL_TRUE : SDL_FALSE);
    }
    if (want.resizable != had.resizable) {
        SDL_SetWindowResizable(s, want.resizable ? SDL_TRUE : SDL_FALSE);
    }
    if (want.topmost != had.topmost) {
        SDL_SetWindowAlwaysOnTop(s, want.topmost ? SDL_TRUE : SDL_FALSE);
    }
    if (!want.fullScreen) {
        const int w = want.client.right - want.client.left;
        const int h = want.client.bottom - want.client.top;
        if (w != had.client.right - had.client.left || h != had.client.bottom - had.client.top) {
            SDL_SetWindowSize(s, w > 0 ? w : 1, h > 0 ? h : 1);
        }
        if (want.client.left != had.client.left || want.client.top != had.client.top) {
            SDL_SetWindowPosition(s, want.client.left, want.client.top);
        }
    }
    if (want.visible != had.visible) {
        if (want.visible) {
            SDL_ShowWindow(s);
        } else {
            SDL_HideWindow(s);
        }
    }
    if (want.minimized != had.minimized) {
        if (want.minimized) {
            SDL_MinimizeWindow(s);
        } else {
            SDL_RestoreWindow(s);
        }
    }
    if (want.icon != had.icon && want.icon != nullptr) {
        // (A window back on the host's own icon keeps the last one given.)
        const NativeIcon& icon = *want.icon;
        SDL_Surface* picture = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(icon.pixels.data()), icon.width, icon.height, 32, icon.width * 4,
            SDL_PIXELFORMAT_ARGB8888);
        if (picture != nullptr) {
            SDL_SetWindowIcon(s, picture);
            SDL_FreeSurface(picture);
        }
    }
    had = want;
}

void SdlDesktop(int* width, int* height, int* bits)
{
    *width = 1280;
    *height = 1024;
    *bits = 32;
    if (!EnsureVideo()) {
        return;
    }
    SDL_DisplayMode mode{};
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
        *bits = SDL_BITSPERPIXEL(mode.format) == 24 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(mode.format));
        if (*bits < 8) {
            *bits = 32;
        }
    }
}

bool SdlOpenNative(HWND window, const NativeWindowState& state)
{
    if (!EnsureVideo()) {
        return false;
    }
    if (!OnVideoThread()) {
        std::fprintf(stderr, "SDL host: windows can be opened only on the thread that opened the first one\n");
        return false;
    }
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (state.fullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    }
    if (!state.framed) {
        flags |= SDL_WINDOW_BORDERLESS;
    }
    if (state.resizable) {
        flags |= SDL_WINDOW_RESIZABLE;
    }
    if (state.topmost) {
        flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    }
    const int w = state.client.right - state.client.left;
    const int h = state.client.bottom - state.client.top;
    SDL_Window* s = SDL_CreateWindow(Utf8Caption(state.caption).c_str(), state.client.left, state.client.top,
                                     w > 0 ? w : 1, h > 0 ? h : 1, flags);
    if (s == nullptr) {
        std::fprintf(stderr, "SDL host: cannot open a window (%s)\n", SDL_GetError());
        return false;
    }
    WatchDisplay(s);
    Native n;
    n.sdl = s;
    n.applied = state;
    n.applied.visible = false;
    n.applied.icon = nullptr;
    n.appliedCaption = state.caption == nullptr ? "" : state.caption;
    n.wanted = state;
    n.wantedCaption = n.appliedCaption;
    Apply(n);
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        W().windows[window] = n;
    }
    // The renderer is made now: making it takes a while, which would
    // otherwise fall into the first frame.
    SdlPresentPrepare(window);
    return true;
}

void SdlUpdateNative(HWND window, const NativeWindowState& state)
{
    std::lock_guard<std::mutex> lock(W().mutex);
    auto it = W().windows.find(window);
    if (it == W().windows.end()) {
        return;
    }
    it->second.wanted = state;
    it->second.wantedCaption = state.caption == nullptr ? "" : state.caption;
    it->second.dirty = true;
    if (OnVideoThread() && !g_displayLost) {
        Apply(it->second);
        it->second.dirty = false;
    }
}

void SdlCloseNative(HWND window)
{
    SDL_Window* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        auto it = W().windows.find(window);
        if (it == W().windows.end()) {
            return;
        }
        s = it->second.sdl;
        W().windows.erase(it);
    }
    SdlPresentForget(window);
    if (!g_displayLost) SDL_DestroyWindow(s);  // windows close on the thread that owns them
}

HWND WindowOf(Uint32 sdlWindowId)
{
    std::lock_guard<std::mutex> lock(W().mutex);
    for (auto& [hwnd, n] : W().windows) {
        if (SDL_GetWindowID(n.sdl) == sdlWindowId) {
            return hwnd;
        }
    }
    return nullptr;
}

WPARAM VirtualKeyOf(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) {
        return static_cast<WPARAM>('A' + (key - SDLK_a));
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return static_cast<WPARAM>('0' + (key - SDLK_0));
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return static_cast<WPARAM>(0x70 + (key - SDLK_F1));
    }
    switch (key) {
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_SPACE: return 0x20;
    case SDLK_PAGEUP: return 0x21;
    case SDLK_PAGEDOWN: return 0x22;
    case SDLK_END: return 0x23;
    case SDLK_HOME: return VK_HOME;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_UP: return VK_UP;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_INSERT: return 0x2D;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT: return 0x10;
    case SDLK_LCTRL:
    case SDLK_RCTRL: return 0x11;
    case SDLK_LALT:
    case SDLK_RALT: return VK_MENU;
    default: return 0;
    }
}

void ClientMoved(HWND window)
{
    SDL_Window* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        auto it = W().windows.find(window);
        if (it == W().windows.end() || it->second.applied.fullScreen) {
            return;
        }
        s = it->second.sdl;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(s, &x, &y);
    SDL_GetWindowSize(s, &w, &h);
    {
        // What SDL reports now is what the window is; remember it as applied
        // so that it is not asked for again.
        std::lock_guard<std::mutex> lock(W().mutex);
        auto it = W().windows.find(window);
        if (it != W().windows.end()) {
            it->second.applied.client = RECT{x, y, x + w, y + h};
        }
    }
    WindowEventClientMoved(window, RECT{x, y, x + w, y + h});
}

void WindowEvent(const SDL_WindowEvent& e)
{
    HWND window = WindowOf(e.windowID);
    if (window == nullptr) {
        return;
    }
    switch (e.event) {
    case SDL_WINDOWEVENT_CLOSE:
        WindowEventCloseRequest(window);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        WindowEventFocus(window, true);
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        WindowEventFocus(window, false);
        break;
    case SDL_WINDOWEVENT_MOVED:
        ClientMoved(window);
        break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        ClientMoved(window);
        SdlPresentRedraw(window);
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        WindowEventMinimized(window, true);
        break;
    case SDL_WINDOWEVENT_RESTORED:
        WindowEventMinimized(window, false);
        break;
    case SDL_WINDOWEVENT_EXPOSED:
        WindowEventExposed(window);
        SdlPresentRedraw(window);
        break;
    default:
        break;
    }
}

// SDL's text editing gives the composition in UTF-8 with the cursor counted
// in characters; the IME context holds Shift-JIS with the cursor in bytes.
void TextEditing(HWND window, const char* utf8, int cursorChars)
{
    std::string sjis;
    if (!Utf8ToSjis(utf8, std::char_traits<char>::length(utf8), &sjis)) {
        return;
    }
    std::size_t bytes = 0;
    for (int c = 0; c < cursorChars && bytes < sjis.size(); ++c) {
        bytes += IsSjisLeadByte(static_cast<BYTE>(sjis[bytes])) && bytes + 1 < sjis.size() ? 2 : 1;
    }
    ImeEventComposition(window, sjis.c_str(), static_cast<int>(bytes), nullptr, 0);
}

// Files dropped between SDL's begin and complete events make one drop.
// A file dropped without a begin (older SDL) is a drop of its own.
struct PendingDrop {
    bool open = false;
    std::vector<std::string> names;
};
std::map<Uint32, PendingDrop>& PendingDrops()
{
    static std::map<Uint32, PendingDrop>* const p = new std::map<Uint32, PendingDrop>();
    return *p;
}

void DeliverDrop(Uint32 windowId, PendingDrop& drop)
{
    HWND window = WindowOf(windowId);
    if (window == nullptr) {
        std::lock_guard<std::mutex> lock(W().mutex);
        if (!W().windows.empty()) {
            window = W().windows.begin()->first;
        }
    }
    std::vector<const char*> names;
    for (const std::string& n : drop.names) {
        names.push_back(n.c_str());
    }
    if (window != nullptr && !names.empty()) {
        DropEventFiles(window, names.data(), static_cast<int>(names.size()));
    }
    drop = PendingDrop{};
}

void DropBegin(Uint32 windowId)
{
    PendingDrops()[windowId] = PendingDrop{true, {}};
}

void DropFile(Uint32 windowId, const char* utf8Path)
{
    std::string winPath;
    if (utf8Path == nullptr || !HostPathToWinPath(utf8Path, &winPath)) {
        return;
    }
    PendingDrop& drop = PendingDrops()[windowId];
    drop.names.push_back(winPath);
    if (!drop.open) {
        DeliverDrop(windowId, drop);
    }
}

void DropComplete(Uint32 windowId)
{
    DeliverDrop(windowId, PendingDrops()[windowId]);
    PendingDrops().erase(windowId);
}

bool SdlCursorPosition(POINT* point)
{
    if (!W().ready || g_displayLost) {
        return false;
    }
    int x = 0, y = 0;
    SDL_GetGlobalMouseState(&x, &y);
    point->x = x;
    point->y = y;
    return true;
}

// Every window is asked to close, as when the session ends.
// Every window hears that the display changed, with the desktop as it is.
void TellDisplayChange()
{
    int w = 0, h = 0, bits = 0;
    SdlDesktop(&w, &h, &bits);
    BroadcastDisplayChange(bits, w, h);
}

void CloseAll()
{
    std::vector<HWND> all;
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        for (auto& [hwnd, n] : W().windows) {
            all.push_back(hwnd);
        }
    }
    for (HWND w : all) {
        WindowEventCloseRequest(w);
    }
}

void SdlPump()
{
    if (!OnVideoThread()) {
        return;
    }
    if (g_displayLost) {
        if (!g_toldLost) {
            g_toldLost = true;
            CloseAll();
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        for (auto& [hwnd, n] : W().windows) {
            if (n.dirty) {
                Apply(n);
                n.dirty = false;
            }
        }
        if (W().cursorDirty) {
            SDL_ShowCursor(W().cursorWanted ? SDL_ENABLE : SDL_DISABLE);
            W().cursorDirty = false;
        }
    }
    SDL_Event e;
    while (SDL_PollEvent(&e) != 0) {
        SdlInputEvent(e);
        switch (e.type) {
        case SDL_WINDOWEVENT:
            WindowEvent(e.window);
            break;
        case SDL_QUIT:
            // Interrupted from the terminal or told by the session to end.
            CloseAll();
            break;
        case SDL_RENDER_DEVICE_RESET:
        case SDL_RENDER_TARGETS_RESET:
            // What was drawn on the display device is gone: the surfaces
            // made on it are lost, and the windows hear of a display change
            // (the engine then builds its screen again).
            SdlPresentDeviceLost(e.type == SDL_RENDER_DEVICE_RESET);
            TellDisplayChange();
            break;
        case SDL_DISPLAYEVENT:
            if (e.display.event == SDL_DISPLAYEVENT_CONNECTED || e.display.event == SDL_DISPLAYEVENT_DISCONNECTED) {
                SdlPresentDeviceLost(false);
                TellDisplayChange();
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            HWND window = WindowOf(e.key.windowID);
            const WPARAM vk = VirtualKeyOf(e.key.keysym.sym);
            if (window != nullptr && vk != 0) {
                WindowEventKey(window, vk, e.type == SDL_KEYDOWN, (e.key.keysym.mod & KMOD_ALT) != 0);
            }
            break;
        }
        case SDL_TEXTINPUT: {
            HWND window = WindowOf(e.text.windowID);
            std::string sjis;
            if (window != nullptr &&
                Utf8ToSjis(e.text.text, std::char_traits<char>::length(e.text.text), &sjis)) {
                // The end of a conversion in progress is its result;
                // anything else is typed text.
                if (ImeComposing(window)) {
                    ImeEventResult(window, sjis.c_str());
                } else {
                    WindowEventText(window, sjis.c_str());
                }
            }
            break;
        }
        case SDL_TEXTEDITING: {
            HWND window = WindowOf(e.edit.windowID);
            if (window != nullptr) {
                TextEditing(window, e.edit.text, e.edit.start);
            }
            break;
        }
        case SDL_DROPBEGIN:
            DropBegin(e.drop.windowID);
            break;
        case SDL_DROPFILE:
            DropFile(e.drop.windowID, e.drop.file);
            SDL_free(e.drop.file);
            break;
        case SDL_DROPCOMPLETE:
            DropComplete(e.drop.windowID);
            break;
        default:
            break;
        }
    }
    SdlPresentPending();
}

void SdlWaitEvent(DWORD milliseconds)
{
    if (OnVideoThread() && !g_displayLost) {
        SDL_WaitEventTimeout(nullptr, static_cast<int>(milliseconds));
    } else if (g_displayLost) {
        SDL_Delay(milliseconds);
    }
}

void SdlSetCursorVisible(bool visible)
{
    std::lock_guard<std::mutex> lock(W().mutex);
    W().cursorWanted = visible;
    W().cursorDirty = true;
    if (OnVideoThread() && !g_displayLost) {
        SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
        W().cursorDirty = false;
    }
}

// The keyboard-hook library: system keys go to the window while it is grabbed.
void SdlGrabKeyboard(HWND window, bool grab)
{
    if (!OnVideoThread()) {
        return;
    }
    SDL_Window* s = nullptr;
    {
        std::lock_guard<std::mutex> lock(W().mutex);
        auto it = W().windows.find(window);
        s = it == W().windows.end() ? nullptr : it->second.sdl;
    }
    if (s != nullptr) {
        SDL_SetWindowKeyboardGrab(s, grab ? SDL_TRUE : SDL_FALSE);
    }
}

const WindowHostOps kSdlWindowOps = {
    SdlDesktop,   SdlOpenNative,        SdlUpdateNative, SdlCloseNative,    SdlPump,
    SdlWaitEvent, SdlSetCursorVisible, true,           SdlCursorPosition, SdlGrabKeyboard,
};

}  // namespace

const WindowHostOps& SdlWindowHostOps()
{
    return kSdlWindowOps;
}

bool SdlVideoReady()
{
    return EnsureVideo();
}

bool SdlOnVideoThread()
{
    return OnVideoThread();
}

bool SdlDisplayLost()
{
    return g_displayLost;
}

SDL_Window* SdlNativeWindow(HWND window)
{
    std::lock_guard<std::mutex> lock(W().mutex);
    auto it = W().windows.find(window);
    return it == W().windows.end() ? nullptr : it->second.sdl;
}
