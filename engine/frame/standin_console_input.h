// Character input and the debug console as start-up and shutdown use them.
// Stand-ins (standin_console_input.cpp) record the calls until both are built.
#pragma once

int InitCharCodeBuffer();       // 0
int InitDebugConsole();         // 0, or -1 without a screen or a main window
int ReleaseDebugConsoleFont();  // 0; nothing when the console never started
