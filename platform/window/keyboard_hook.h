// The keyboard-hook library "MesHook.dll". A program finds it with
// LoadLibraryA and calls its one export "SetMSGHookDll" with its main window;
// the hook it gives is removed again with UnhookWindowsHookEx, before the
// library is freed.
//
// While the hook is installed the host keeps the keyboard for that window, so
// that system keys (Alt+Tab, the Windows key) reach the program instead of the
// desktop, and F10, which would otherwise open the window's menu, is reported
// to the window only as the private message 0x46F (wParam 1 when it goes down,
// 0 when it comes up). The headless host only records which window is hooked.
#pragma once

#include "platform/window/window.h"

struct HHOOK__;
using HHOOK = HHOOK__*;

constexpr UINT kKeyboardHookF10Message = 0x46F;
constexpr DWORD ERROR_INVALID_HOOK_HANDLE = 1404;

// The type of the library's export "SetMSGHookDll": null when the window is
// not a window.
using SetMsgHookDllProc = HHOOK (*)(HWND window);

// FALSE with ERROR_INVALID_HOOK_HANDLE for a hook that is not installed.
BOOL UnhookWindowsHookEx(HHOOK hook);

// The window the hook is installed for, or null.
HWND KeyboardHookWindow();

// Called by the window system for each key of a host: true when the hook took
// the key (F10 of the hooked window), which then reaches the window only as the
// private message.
bool KeyboardHookTakesKey(HWND window, WPARAM virtualKey, bool down);
