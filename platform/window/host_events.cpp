// Host events turned into window messages, on the thread that owns the window.
#include "platform/window/window_internal.h"
#include "platform/window/keyboard_hook.h"

using namespace winsys;

// Passes host events on to the window layer: close requests, keys and text become posted messages,
// while focus, moves and minimising go through the window state functions.
void WindowEventCloseRequest(HWND window)
{
    PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void WindowEventFocus(HWND window, bool focused)
{
    if (!IsWindow(window)) {
        return;
    }
    if (focused) {
        // A window that loses focus clears the activation only if it still holds it, so a late
        // event cannot deactivate its successor.
        SetActive(window);
    } else if (GetActiveWindow() == window) {
        SetActive(nullptr);
    }
}

void WindowEventClientMoved(HWND window, const RECT& client)
{
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindWindowRecord(window);
        if (w == nullptr || w->minimized) {
            return;
        }
        const RECT now = ClientRectOf(*w);
        // Shifts each outer edge by the client edge's change, which keeps the frame's width: a
        // client left going from 100 to 110 moves the window's left by 10.
        w->rect.left += client.left - now.left;
        w->rect.top += client.top - now.top;
        w->rect.right += client.right - now.right;
        w->rect.bottom += client.bottom - now.bottom;
    }
    NotifyGeometry(window, SIZE_RESTORED);
}

void WindowEventMinimized(HWND window, bool minimized)
{
    // Acts only on a real change, so a repeated event does nothing.
    if (minimized != (IsIconic(window) != FALSE)) {
        ShowWindow(window, minimized ? SW_MINIMIZE : SW_RESTORE);
    }
}

void WindowEventExposed(HWND window)
{
    InvalidateRect(window, nullptr, FALSE);
}

void WindowEventKey(HWND window, WPARAM virtualKey, bool down, bool alt)
{
    if (KeyboardHookTakesKey(window, virtualKey, down)) {
        return;
    }
    UINT message = 0;
    if (alt || virtualKey == VK_MENU || virtualKey == VK_F10) {
        message = down ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    } else {
        message = down ? WM_KEYDOWN : WM_KEYUP;
    }
    LPARAM lParam = 1;
    if (alt) {
        lParam |= KEY_CONTEXT_ALT;
    }
    if (!down) {
        // Bits 30 and 31 mark a key that was down and is now released.
        lParam |= LPARAM(3) << 30;
    }
    PostMessageA(window, message, virtualKey, lParam);
}

void WindowEventText(HWND window, const char* sjisBytes)
{
    if (sjisBytes == nullptr) {
        return;
    }
    for (const char* p = sjisBytes; *p != '\0'; ++p) {
        // A double-byte character arrives as two messages; the BYTE cast keeps bytes from 0x80 up
        // from being sign-extended.
        PostMessageA(window, WM_CHAR, static_cast<BYTE>(*p), 1);
    }
}
