// Engine start-up and shutdown, the fatal-error exit, the start and end of
// COM, and forcing the main window to the foreground.
#pragma once

#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;

// State of the engine's life cycle that survives window creation's clear of
// the window state. The end state lives with the window (gWin.Run.EndState):
// shutdown sets it to 1, which the window procedure, the inactive picture and
// window creation read.
struct EngineRunState {
    int ComStarted;
};
extern EngineRunState gEngineRun;

// Brings the engine up in its fixed order: 0, or -1 after a failure (the
// shutdown has then run, except after the colour-depth refusal).
int InitEngineBody();
// Takes the engine down in its fixed order; every step is harmless when its
// start-up counterpart never ran. Gives 0; -1, changing nothing, on a thread
// other than the main window's while the window exists.
int TermEngineBody();

// Logs the message and a line end, shuts the engine down, tears down the
// engine lock and ends the process with exit code -1. Called on a thread
// other than the main window's, the shutdown leaves out the main window and
// COM (they belong to the main thread, which the caller blocks); called again
// while it runs, it ends the process at once.
[[noreturn]] int FatalErrorExit(const char* message);
// Formats (printf conversions, cut at 1023 bytes), then FatalErrorExit.
[[noreturn]] int FatalErrorExitFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));

// 0, or -1 (COM already started by the engine, or COM failed to start).
int InitCom();
// 0, or -1 when the engine had not started COM.
int TermCom();

// Brings the window to the foreground past the system's foreground lock and,
// with topmost 1, makes the main window topmost.
void ForceForeground(HWND window, int topmost);

// Most pump passes the shutdown runs while a main window is still there
// (normally one pass: the window is gone by then).
constexpr int kShutdownPumpPassLimit = 1000;
