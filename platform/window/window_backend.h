// What the window system needs of a host: a native window that mirrors a
// top-level window, the desktop, the cursor, and a pump for the host's own
// events. The host's pump runs only on a thread that owns windows, from inside
// PeekMessage/GetMessage, and turns its events into window messages through
// the WindowEvent* functions below (which run on that same thread).
//
// A host that has no native windows (the headless one) leaves the native
// calls null; the window system then keeps every window purely in memory.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/window/window.h"

// A window's icon as a picture: rows top first, each pixel 0xAARRGGBB.
struct NativeIcon {
    int width;
    int height;
    std::vector<std::uint32_t> pixels;
};

// What a native window should look like now. The client rectangle is in
// desktop coordinates; the native window shows exactly that area (the host's
// own decorations, if any, lie outside it).
struct NativeWindowState {
    RECT client;
    const char* caption;  // Shift-JIS
    bool visible;
    bool minimized;
    bool framed;      // has a caption or border: window mode
    bool fullScreen;  // borderless and covering the whole display mode
    bool resizable;
    bool topmost;
    // The picture of its class's icon; null: the host's own. The picture
    // stays for the run.
    const NativeIcon* icon;
};

struct WindowHostOps {
    // The desktop as the host sees it: size in pixels and colour depth.
    void (*Desktop)(int* width, int* height, int* bitsPerPixel) = nullptr;
    // Opens a native window for a new top-level window; false refuses the
    // creation (the host says why on the error output).
    bool (*OpenNative)(HWND window, const NativeWindowState& state) = nullptr;
    // Brings the native window in line with the state after a change.
    void (*UpdateNative)(HWND window, const NativeWindowState& state) = nullptr;
    void (*CloseNative)(HWND window) = nullptr;
    // Turns waiting host events into window messages. Called on the thread
    // that owns windows, inside message retrieval.
    void (*Pump)() = nullptr;
    // Waits up to `milliseconds` for a host event (GetMessage's idle wait).
    void (*WaitEvent)(DWORD milliseconds) = nullptr;
    void (*SetCursorVisible)(bool visible) = nullptr;
    // True when top-level windows of this host are visible to other running
    // processes of the program (FindWindowA looks there too).
    bool systemWide = false;
    // The pointer's position on the desktop; false (or null) when the host
    // cannot tell, and the last SetCursorPos holds (platform/window/pointer.h).
    bool (*CursorPosition)(POINT* point) = nullptr;
    // Keeps the keyboard for the native window (system keys reach it) or lets
    // it go again: the keyboard-hook library (platform/window/keyboard_hook.h).
    void (*GrabKeyboard)(HWND window, bool grab) = nullptr;
};

// The window part of the host in use (the headless one when the host offers
// none).
const WindowHostOps& WindowHost();

// Host events, delivered on the thread that owns the window.
// The user asked to close the window (its close button or the system's close
// key): posts WM_SYSCOMMAND with SC_CLOSE, as the system menu does.
void WindowEventCloseRequest(HWND window);
// The window gained or lost the input focus: activation messages when the
// state really changes.
void WindowEventFocus(HWND window, bool focused);
// The native window moved or was resized by the user: the client rectangle
// in desktop coordinates; WM_MOVE/WM_SIZE follow when it really changed.
void WindowEventClientMoved(HWND window, const RECT& client);
void WindowEventMinimized(HWND window, bool minimized);
// Part of the window must be drawn again: WM_PAINT when the queue is empty.
void WindowEventExposed(HWND window);
// A key went down or up (virtual-key code); alt: the Alt key was held.
void WindowEventKey(HWND window, WPARAM virtualKey, bool down, bool alt);
// Typed text as Shift-JIS bytes: one WM_CHAR per byte.
void WindowEventText(HWND window, const char* sjisBytes);
