// The debug text console: up to 80 lines of text overlaid on the top-left of
// the screen before each present, filled character by character, wrapping
// at the screen's width and scrolling when the screen (or the 80 lines) is
// full. White text with a black edge in a font of its own (16 pixels).
#pragma once

constexpr int kConsoleLines = 80;
constexpr int kConsoleLineBytes = 255;

struct DebugConsoleState {
    int Enabled;    // 1 after InitDebugConsole succeeded
    int Font;       // font handle, -1 for none
    int FontGone;   // 1 when no usable font exists; the font system sets it
    char Text[kConsoleLines][kConsoleLineBytes];
    int Line;       // the line being written, 0-79
    int Column;     // bytes used in it
    int Width;      // drawn width of its characters in pixels
    int LineHeight; // 16
    int TabWidth;   // 4
    int DrawFlag;   // draw on present; 0 after InitDebugConsole
};

extern DebugConsoleState gDebugConsole;

int InitDebugConsole();
int PrepareDebugConsoleFont();
int ReleaseDebugConsoleFont();
int DebugConsoleNewLine();
int DebugConsolePutChar(const char* p);
int DebugConsolePutString(const char* s);
int DebugConsoleClear();
int DrawDebugConsole();
int GetDebugConsoleFlag();
// The console's usable line count: screen height / line height, at most 80.
int DebugConsoleUsableLines();
