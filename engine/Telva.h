// Telva: the engine's public entries. A program on the engine includes this
// header and nothing else of the engine.
//
// Every entry holds the engine lock around its work, except WaitAnyKeyStroke,
// MakeColorFormat, MakePixelFormat and ClipRect. Results are those of the
// operation: 0 for success and -1 for failure unless stated.
#pragma once

#include "platform/types.h"

struct ColorFormat;
struct DDPIXELFORMAT;

// Engine life cycle. InitEngine gives 0, or -1 when start-up failed (the
// engine is then shut down again); TermEngine gives 0. Settings (window mode,
// caption, icon) are given before InitEngine.
int InitEngine();
int TermEngine();
// One pass of the message pump: 0, or -1 once the program must quit.
int ProcessMessage();

// Main window. windowMode: 1 window, 0 full screen.
int ChangeWindowMode(int windowMode);
int SetMainWindowCaption(const char* text);
int SetMainWindowIcon(int iconResourceId);
// Waits for one press and release of any input: 0, or the input code still
// held when the quit state arrived.
int WaitAnyKeyStroke();

// Clock (pass 0 for useTsc) and random numbers (0..max inclusive).
int GetMillisecondCount(int useTsc);
int PickRandomNumber(int max);

// Input. keyCode is a DirectInput key code.
int TestKeyDown(int keyCode);
int ScanAnyInput();
int ReadPadInputBits(int padNumber);

// Screen and colours.
int GetScreenSize(int* width, int* height);
const DDPIXELFORMAT* GetScreenPixelFormat();
int MakeScreenColor(int red, int green, int blue);
int MakeColorFormat(ColorFormat* out, int bitDepth, DWORD redMask, DWORD greenMask, DWORD blueMask,
                    DWORD alphaMask);
int MakePixelFormat(DDPIXELFORMAT* out, int bitDepth, DWORD redMask, DWORD greenMask, DWORD blueMask,
                    DWORD alphaMask);
int PresentScreen();

// Graphs and drawing. SelectDrawTarget takes -2 (back screen), -4 (front
// screen) or a graph handle.
int LoadGraphFromFile(const char* path);
int LoadDivGraphFromFile(const char* path, int count, int across, int down, int cellWidth, int cellHeight,
                         int* handles);
int ClearScreen();
int BlitGraph(int x, int y, int graph, int transparent);
int BlitGraphRotated(int x, int y, double scale, double angle, int graph, int transparent, int turn);
int PaintBox(int x1, int y1, int x2, int y2, int colour, int fill);
int PaintCircle(int x, int y, int radius, int colour, int fill);
int SelectDrawTarget(int target);
// Clips rect to clip in place (right and bottom exclusive); an empty result
// has zero width or height.
int ClipRect(RECT* rect, const RECT* clip);

// Fonts and text. The formatting entries format with the printf conversions
// into 1024 bytes; a longer text is cut at 1023 bytes.
int PutStringWithFont(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical);
int PutFormatStringWithFont(int x, int y, int colour, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
int CreateFontToHandle(const char* face, int size, int thickness, int fontType, int charsetIndex,
                       int edgeSize, int reuseSlot, int checkValue);
int MeasureTextWidth(const char* text, int length, int font, int vertical);
int MeasureFormatTextWidth(int font, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sounds and music.
int LoadSoundHandle(const char* path, int bufferCount);
int PlaySoundHandle(int sound, int playType, int restart);
int StopSoundHandle(int sound);
int PlayMusicFile(const char* path, int playType);
int StopMusicFile();
