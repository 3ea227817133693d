// Control of the headless host's window system, for tests: the made-up
// desktop, windows of other programs, and injectors for the events a user
// and the system would cause (focus, close, moving and sizing drags, keys and
// typed text, exposure).
//
// The injectors deliver as the system would: activation and sizing are sent
// (the window procedure runs before the injector returns), close requests,
// keys and text are posted and wait for the message pump. Call them on the
// thread that owns the window.
//
// HeadlessWindowReset() forgets every window, class and queued message and
// puts the desktop back to 1280 x 1024 at 32 bits; call it in each test's
// set-up next to HeadlessReset().
#pragma once

#include "platform/window/window.h"
#include "platform/window/window_backend.h"

const WindowHostOps& HeadlessWindowHostOps();

void HeadlessWindowReset();
void HeadlessSetDesktop(int width, int height, int bitsPerPixel);
// A top-level window of the class run by another program: FindWindowA finds it.
void HeadlessAddForeignWindow(const char* className);
// Makes windows visible across processes (through the runtime folder) as on
// the SDL host, so that two real processes see each other.
void HeadlessSetSystemWideWindows(bool on);

// Focus: activation messages, sent, when the state really changes.
void HeadlessActivate(HWND window, bool active);
// A WM_ACTIVATEAPP posted to the window's queue instead of sent.
void HeadlessPostActivateApp(HWND window, bool active);
// The close button or the system menu's close: WM_SYSCOMMAND/SC_CLOSE, posted.
void HeadlessCloseRequest(HWND window);
// A sizing drag on `edge` (WMSZ_*) to the proposed window rectangle: sends
// WM_SIZING, then applies the rectangle the procedure left, as the system does
// at the end of a drag. Gives the applied rectangle.
RECT HeadlessSizingDrag(HWND window, WPARAM edge, RECT proposed);
// The user moved the window so that its client area starts at x, y.
void HeadlessUserMove(HWND window, int x, int y);
void HeadlessMinimize(HWND window, bool minimized);
void HeadlessExpose(HWND window);
void HeadlessKey(HWND window, WPARAM virtualKey, bool down, bool alt = false);
void HeadlessText(HWND window, const char* sjisBytes);
