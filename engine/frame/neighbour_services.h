// What the frame calls of the other subsystems: the screen (ddraw), graphs
// and fonts (graphics), input, sound and network. Each subsystem defines these
// in its own folder; until it is built, a stand-in there (standin_*.cpp)
// records the call and gives the result noted here for its absence.
#pragma once

#include "engine/ddraw/screen.h"
#include "engine/soft/render_state.h"  // ClipRectBody
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/input/input.h"
#include "platform/types.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HWND__;
using HWND = HWND__*;

// The screen (engine/ddraw) is declared in engine/ddraw/screen.h.

// Screen layer start and end, graphs and draw targets: engine/graphics/graph.h
// and engine/graphics/render_state.h. Loading and drawing graphs (engine/graphics):
int LoadGraphFromFileBody(const char* path);
int LoadDivGraphFromFileBody(const char* path, int count, int across, int down, int cellWidth, int cellHeight,
                             int* handles);
int ClearScreenBody();
int BlitGraphBody(int x, int y, int graph, int transparent);
int BlitGraphRotatedBody(int x, int y, double scale, double angle, int graph, int transparent, int turn);
int PaintBoxBody(int x1, int y1, int x2, int y2, int colour, int fill);
int PaintCircleBody(int x, int y, int radius, int colour, int fill);
int BlitGraphStretchedBody(int x1, int y1, int x2, int y2, int graph, int transparent);
int BlitGraphQuadBody(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                      int transparent);
int BlitGraphMirroredBody(int x, int y, int graph, int transparent);
int BlitGraphRectBody(int x, int y, int sx, int sy, int w, int h, int graph, int transparent, int mirror);
// The picture file as a 24-bit device-independent bitmap, or null.
HBITMAP CreateDibFromFile(const char* path);

// Fonts and text: engine/graphics/font.h.
#include "engine/graphics/font.h"

// Input: engine/input/input.h.

// Sound and music (engine/sound).
int OpenSoundSystem();   // its failure does not stop start-up
int CloseSoundSystem();  // nothing when not started
int LoadSoundHandleBody(const char* path, int bufferCount);
int PlaySoundHandleBody(int sound, int playType, int restart);
int StopSoundHandleBody(int sound);
int PlayMusicFileBody(const char* path, int playType);
int StopMusicFileBody();  // 0; nothing when no music plays

