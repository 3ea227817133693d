// Window mode, style and placement: storing and switching between window and
// full screen, the styles and position of each mode, keeping the client area
// at screen size x scale, following the window when it moves, the caption and
// the icon, and the read-outs of the window state.
#pragma once

#include "platform/window/window.h"

struct SystemInfo;

int StoreWindowMode(int mode);
int ApplyWindowStyle();
int ChangeWindowModeBody(int mode);
int SetMainWindowCaptionBody(const char* text);
int SetMainWindowIconBody(int iconId);
int FitWindowToScreen();
int OnMainWindowMoved(int packedPosition);
double GetWindowScale();

int GetClientScreenRect(RECT* out);
HWND GetMainWindowHwnd();
int IsWindowMode();
int GetDesktopMetrics(int* width, int* height, int* colourBits);
int IsAppActive();
int IsWindowClosing();
int HasWindowRegion();
SystemInfo* GetSystemInfoRecord();

// The window-mode style and ex-style for the current settings: the table's
// values with the additions for allow mode change, the visible-style flag,
// the sizing frame and the hidden window.
DWORD WindowModeStyle();
DWORD WindowModeExStyle();

// The longest a mode switch waits for the display-change notice.
constexpr int kDisplayChangeWaitMs = 2000;
