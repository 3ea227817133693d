// What the main window, its procedure and the message pump call of other
// modules, beyond neighbour_services.h. Each module defines these in its own
// folder; until it is built, standin_window_neighbours.cpp records the call
// (standin_trace.h) and gives the result noted here for its absence.
#pragma once

#include "engine/input/input.h"
#include "platform/window/window.h"

struct GraphImage;

// Sound and music.
int RefillAllStreamSounds();
int UpdateMusicState();
int OnMciNotify(WPARAM status, LPARAM device);  // MM_MCINOTIFY: wParam, lParam

// Input (engine/input/input.h) and the keyboard-hook library.
int SetHookMessageFlag();
int ClearHookMessageFlag();




// Screen (DirectDraw layer and Direct3D; the screen's own operations are in
// engine/ddraw/screen.h).
int CheckAllSurface2DLost();
int CheckAllSurface3DLost();

// Graphs and movies.
int RestoreGraphicsSystem();
int RestoreAllGraphSurfaces();
int PlayAllMovies();
int PauseAllMovies();
int ReleaseAllMovieStreams();
int HasRestoreCallback();
int GetScreenSizeAndDepth(int* width, int* height, int* colourBits);
int IsMaskScreenEnabled();
int EnableMaskScreen(int flag);
int SetFrontDrawOffsetRect(const RECT* rect);
int GetDrawAreaRect(RECT* out);
int SetDrawAreaRect(const RECT* rect);
int GetDrawSampleMode();
int SetDrawSampleMode(int mode);
GraphImage* ReadGraphImageWithAlpha(const char* path, int resourceName, int resourceType);  // null on failure
int FreeGraphImage(GraphImage* image);
int BuildGraphFromImage(const GraphImage* image);  // graph handle, or -1
int IsGraphHandleValid(int graph);
int GetGraphSizeBody(int graph, int* width, int* height);
int CopyScreenToGraph(int x1, int y1, int x2, int y2, int graph, int flag);
int BlitGraphStretchedBody(int x1, int y1, int x2, int y2, int graph, int transparent);
