// Movies shown in graphs. A movie is opened from a file into a record of the
// movie table, played through the streaming layer (platform/dshow) into a
// sample surface, and copied into its graph before the graph is drawn, at
// most once per presented screen. A file the streaming layer cannot open
// itself (a member of an archive) is first copied to a temporary file.
//
// Modes: 0 a system-memory sample surface in the screen's format (on the
// software screen the software images' format); 1 an overlay in the overlay
// format found at start-up (2 without one), moved to where the graph is
// drawn instead of copied; 2 a 24-bit system-memory sample surface (0 when
// software images are 32-bit).
//
// Everything runs under the engine lock.
#pragma once

#include "engine/frame/base/handles.h"
#include "engine/soft/color_format.h"
#include "platform/dshow/dshow.h"
#include "platform/kernel/base.h"
#include "platform/types.h"

constexpr int MOVIE_FILE_NAME_BYTES = MAX_PATH;

struct MovieGraphData {
    int check;
    RECT SampleRect;
    MultiMediaStream* MultiMediaStreamObject;
    MediaStream* VideoStream;
    MediaStream* AMMediaStream;
    MediaStream* DirectDrawMediaStream;
    StreamSample* Sample;
    DirectDrawSurface* SampleSurface;
    DirectDrawSurface* OverlaySurface;  // mode 1
    DirectDrawSurface* FrameSurface;    // modes 0 and 2
    DirectDraw* DirectDrawObject;
    FilterGraph* GraphBuilder;
    FilterGraph* MediaControl;
    FilterGraph* MediaSeeking;
    FilterGraph* BasicAudio;
    LONGLONG LastFramePresentCount;  // -1 at open
    int LastFrameTime;               // -1 at open
    ColorFormat Format;
    int Width, Height;
    int Playing;
    int Mode;
    STREAM_TIME SavedPosition;
    int TemporaryFile;
    char FileName[MOVIE_FILE_NAME_BYTES];
    HANDLE FrameEvent;
    int UpdatePending;
    // While released: the last frame copied, for graphs whose stores a
    // restore makes again empty (texture pieces); tracked heap, or null.
    BYTE* KeptFrame;
    int KeptFramePitch;
};

struct MovieGraphTableType {
    MovieGraphData* Records[MOVIE_HANDLE_LIMIT];
    int CheckCounter;
    int Count;
};
extern MovieGraphTableType MovieGraphTable;

// The movie's handle, or -1. width and height (may be null) get the frame size.
int OpenMovieToGraph(const char* name, int* width, int* height, int mode);
int OpenMovieStreams(DirectDraw* directDraw, MovieGraphData* movie, const char* name, int* width, int* height,
                     int mode);
MovieGraphData* GetMovieRecord(int movieHandle);
// Closes a movie by its own handle (when no graph holds it yet); 0 or -1.
int CloseMovie(int movieHandle);
// Lets the graph go of its movie, which closes when no other graph (one
// derived from it) still shows it. 0, also for a graph without a movie; -1
// for an invalid graph or movie handle.
int CloseGraphMovie(int graph);
int UpdateMovieFrame(int graph);
int ShowMovieOverlay(int x, int y, int scale, MovieGraphData* movie, int show);
int PlayGraphMovie(int graph);
int PauseGraphMovie(int graph);
int PlayAllMovies();
int PauseAllMovies();
// Around a restore after a device loss: the first keeps every movie's place
// and lets go of its stream objects and surfaces; the second builds them
// again on the current DirectDraw object, goes back to the kept place and
// resumes the movies that were playing. A movie that cannot be re-opened
// stays released; the others are re-opened all the same, and the result is
// then -1.
int ReleaseAllMovieStreams();
int ReopenAllMovies();
// The light restore of a graph's movie: restores its sample surfaces when
// they report themselves lost. 0.
int RestoreMovieSurfaces(int movieHandle);

// Overlay placement: the source (the frame) and destination (the client area
// in screen coordinates, scale k) rectangles after clipping to the client
// area and meeting the driver's alignment demands. false when nothing is left
// to show.
bool PlaceMovieOverlay(int x, int y, int k, int width, int height, const RECT& client, const DDCAPS& caps,
                       RECT* src, RECT* dst);
