// The main window's procedure: activation, closing, painting, display
// changes, typed characters and control keys, Alt+Enter, the aspect-keeping
// sizing drag, and the private messages of the hook library, the network
// layer and the MCI sequencer.
#pragma once

#include "platform/window/window.h"

// Private messages.
constexpr UINT kHookF10Message = 0x46F;
constexpr UINT kHookMessageFlagMessage = 0x470;
constexpr UINT kSocketEventMessage = 0x505;

LRESULT MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// The library that blocks the system keys while the program is active.
constexpr const char* kKeyboardHookLibrary = "MesHook.dll";
// Removes the hook of that library, if installed, and frees the library.
void RemoveKeyboardHook();

// The sizing drag's rule: the proposed window rectangle for a drag on `edge`
// (WMSZ_*) is changed so that the client area keeps the screen's aspect;
// frameWidth/Height is the room of the frame. Gives the new client width.
int KeepSizingAspect(RECT* proposed, WPARAM edge, int frameWidth, int frameHeight, int screenWidth,
                     int screenHeight);

// Whether the engine can follow a display change to `newBits` and
// newWidth x newHeight from a screen of screenBits and screenWidth x
// screenHeight (with a restore callback set or not).
bool CanFollowDisplayChange(bool hasRestoreCallback, int newBits, int newWidth, int newHeight, int screenBits,
                            int screenWidth, int screenHeight);
