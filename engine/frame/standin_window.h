// The main window, the message pump and the window mode, as start-up,
// shutdown and the public entries use them. Stand-ins (standin_window.cpp)
// serve until the window module is built: they keep the settings, record each
// call (standin_trace.h) and act out a window that exists from
// CreateMainWindow to DestroyMainWindow without a real one behind it.
#pragma once

#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

int CreateMainWindow();   // 0, or -1
int DestroyMainWindow();  // 0; afterwards the quit flag is set
int ProcessMessageBody();  // 0, or -1 once the quit flag is set
int WaitAnyKeyStrokeBody();
int ChangeWindowModeBody(int windowMode);
int SetMainWindowCaptionBody(const char* text);
int SetMainWindowIconBody(int iconId);

HWND GetMainWindowHwnd();  // null when there is no main window
int IsWindowMode();        // the window-mode setting: 1 window, 0 full screen
int GetQuitFlag();         // 1 once the program must quit
DWORD GetMainThreadId();   // the thread that created the main window, 0 before

// The no-screen setting: 1 makes start-up set up no screen.
int GetNoScreenSetting();
void SetNoScreenSetting(int noScreen);

// Puts the stand-in window back as at program start (settings included).
void ResetStandinWindow();
