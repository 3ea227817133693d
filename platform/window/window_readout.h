// Read-outs of the window system's recorded state, for tests and for hosts:
// switches that have no visible effect of their own on Linux (IME, screen
// saver), the cursor count, paint fills and class records.
#pragma once

#include "platform/window/window.h"

bool WindowImeEnabled(HWND window);
// How often the window's area was filled with the black stock brush.
int WindowBlackFills(HWND window);
int CursorDisplayCount();
HCURSOR CurrentCursor();
BOOL ScreenSaverRunningState();
bool WindowClassRegistered(const char* className);
HICON WindowClassIcon(const char* className);
// The resource number an icon or cursor handle was loaded from (-1 for none).
int IconResourceId(HICON icon);
// The icon picture the window's host is given (its class's icon), or null.
struct NativeIcon;
const NativeIcon* WindowIconPicture(HWND window);
// Messages posted and waiting for the thread.
int ThreadQueueLength(DWORD thread);
// Thread pairs whose input is attached (AttachThreadInput) and not detached.
int AttachedThreadInputs();

// Forgets every window, class and queued message and puts the window
// system's switches back as at program start (the host's desktop is the
// host's own).
void WindowSystemReset();
