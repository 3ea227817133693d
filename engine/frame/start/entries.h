// The bodies behind the public entries of engine/Telva.h, as one table of
// operations. The entries call through the installed table; the default table
// holds the engine's own bodies. A program or test may install another table
// (for instance one that records calls) and put the default back with null.
#pragma once

#include "platform/types.h"

struct ColorFormat;
struct DDPIXELFORMAT;

struct EngineEntryBodies {
    int (*InitEngine)();
    int (*TermEngine)();
    int (*ProcessMessage)();
    int (*ChangeWindowMode)(int windowMode);
    int (*SetMainWindowCaption)(const char* text);
    int (*SetMainWindowIcon)(int iconResourceId);
    int (*WaitAnyKeyStroke)();
    int (*GetMillisecondCount)(int useTsc);
    int (*PickRandomNumber)(int max);
    int (*TestKeyDown)(int keyCode);
    int (*ScanAnyInput)();
    int (*ReadPadInputBits)(int padNumber);
    int (*GetScreenSize)(int* width, int* height);
    const DDPIXELFORMAT* (*GetScreenPixelFormat)();
    int (*MakeScreenColor)(int red, int green, int blue);
    int (*MakeColorFormat)(ColorFormat* out, int bitDepth, DWORD redMask, DWORD greenMask, DWORD blueMask,
                           DWORD alphaMask);
    int (*MakePixelFormat)(DDPIXELFORMAT* out, int bitDepth, DWORD redMask, DWORD greenMask, DWORD blueMask,
                           DWORD alphaMask);
    int (*PresentScreen)();
    int (*LoadGraphFromFile)(const char* path);
    int (*LoadDivGraphFromFile)(const char* path, int count, int across, int down, int cellWidth,
                                int cellHeight, int* handles);
    int (*ClearScreen)();
    int (*BlitGraph)(int x, int y, int graph, int transparent);
    int (*BlitGraphRotated)(int x, int y, double scale, double angle, int graph, int transparent, int turn);
    int (*BlitGraphStretched)(int x1, int y1, int x2, int y2, int graph, int transparent);
    int (*BlitGraphQuad)(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                         int transparent);
    int (*BlitGraphMirrored)(int x, int y, int graph, int transparent);
    int (*BlitGraphRect)(int x, int y, int sourceX, int sourceY, int width, int height, int graph, int transparent,
                         int mirror);
    int (*PaintBox)(int x1, int y1, int x2, int y2, int colour, int fill);
    int (*PaintCircle)(int x, int y, int radius, int colour, int fill);
    // Also the body of PutFormatStringWithFont (edge colour 0, horizontal).
    int (*PutStringWithFont)(int x, int y, const char* text, int colour, int font, int edgeColour,
                             int vertical);
    int (*SelectDrawTarget)(int target);
    int (*ClipRect)(RECT* rect, const RECT* clip);
    int (*CreateMaskScreen)();
    int (*DeleteMaskScreen)();
    int (*FillMaskScreen)(int value);
    int (*FillMaskRect)(int x1, int y1, int x2, int y2, int value);
    int (*SetMaskReverseEffectFlag)(int reverse);
    int (*CreateFontToHandle)(const char* face, int size, int thickness, int fontType, int charsetIndex,
                              int edgeSize, int reuseSlot, int checkValue);
    // Also the body of MeasureFormatTextWidth (the whole text, horizontal).
    int (*MeasureTextWidth)(const char* text, int length, int font, int vertical);
    int (*LoadSoundHandle)(const char* path, int bufferCount);
    int (*PlaySoundHandle)(int sound, int playType, int restart);
    int (*StopSoundHandle)(int sound);
    int (*PlayMusicFile)(const char* path, int playType);
    int (*StopMusicFile)();
};

// The engine's own bodies.
const EngineEntryBodies& DefaultEngineEntryBodies();

// Installs a table of bodies (null: the default). The table must outlive its
// use; install it while no entry runs.
void SetEngineEntryBodies(const EngineEntryBodies* bodies);

// Size of the buffer the formatting entries and FatalErrorExitFmt format
// into; longer texts are cut to kEntryFormatBufferSize - 1 bytes.
constexpr int kEntryFormatBufferSize = 1024;
