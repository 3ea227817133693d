// Telva: the engine's public entries. A program on the engine includes this
// header and nothing else of the engine.
//
// Every entry holds the engine lock around its work, except WaitAnyKeyStroke,
// MakeColorFormat, MakePixelFormat and ClipRect. Results are those of the
// operation: 0 for success and -1 for failure unless stated. An entry that
// loads or makes a graph, sound, font or connection gives its handle, a
// positive number (never 0), or -1.
//
// Texts are Shift-JIS: captions, the strings drawn and measured, file paths.
// ASCII is the same in UTF-8; other characters come from sources compiled
// with Shift-JIS narrow literals (Telva::shift_jis or telva_shift_jis_sources
// in CMake, see the README) or are converted at run time.
//
// After InitEngine the draw screen is the front screen (-4): draws go straight
// to the visible picture, and PresentScreen only waits for the display. The
// usual program selects the back screen once after start-up and presents
// each frame:
//   SelectDrawTarget(-2);
//   while (ProcessMessage() == 0) { ClearScreen(); /* draw */ PresentScreen(); }
// ChangeWindowMode while the engine runs selects the front screen again.
//
// There is no entry to free a single graph, font or sound: they live until
// the engine ends. A program has at most 32768 graphs (one per cell of a
// divided picture), 40 fonts and 4096 sounds.
//
// The screen is 640x480 (GetScreenSize); no entry changes its size or colour
// depth. In a window it has the desktop's depth (32 bits on most desktops, 16
// on a 16-bit one); a program started in full screen has 16 bits, and a
// switch to full screen while the engine runs keeps the depth the window had.
// MakeScreenColor gives the colour values for the depth in force, and tells
// it: MakeScreenColor(255, 255, 255) is 0xFFFF at 16 bits. (The layout
// GetScreenPixelFormat gives is a DDPIXELFORMAT, whose fields this header
// does not declare.)
#pragma once

#include "platform/dinput/key_codes.h"
#include "platform/types.h"

struct ColorFormat;
struct DDPIXELFORMAT;

// Engine life cycle. InitEngine gives 0, or -1 when start-up failed (the
// engine is then shut down again); TermEngine gives 0. Settings (window mode,
// caption, icon) are given before InitEngine. TermEngine may also be called
// after main has returned (from a global object's destructor or an atexit
// handler); a program may as well return with the engine up. The engine is
// ended by the thread that started it (whose the main window is): on any
// other thread TermEngine gives -1 at once, writes a line in the log and
// leaves the engine running for its own thread (so a global object ended by
// exit() on a worker thread leaves the engine to the process's end).
int InitEngine();
int TermEngine();
// One pass of the message pump: 0, or -1 once the program must quit.
int ProcessMessage();

// Main window. windowMode: 1 window, 0 full screen. Before InitEngine it only
// records the mode. While the engine runs it switches at once (a program
// that offers Alt+Enter calls it itself): the screen is made again, so every
// graph (movies included), every font and the mask screen made before are
// gone (their handles give -1: load or make them again; sounds stay) and the
// draw screen is the front screen again. The colour depth may change with the
// mode (above): make the MakeScreenColor values again too.
int ChangeWindowMode(int windowMode);
int SetMainWindowCaption(const char* text);
// The window's icon: the program's resource of that number and type 14, an
// icon file the program carries (telva_program_resource in CMake, see the
// README), whose largest 24- or 32-bit uncompressed picture is shown (a
// picture stored as PNG inside the file is passed over); 0 the default icon.
// 0, also for a number the program carries no icon of (the window then shows
// no icon of the program's).
int SetMainWindowIcon(int iconResourceId);
// The picture shown in the window while the application is inactive (and
// not run in the background): the file at path, or, with path null, the
// program's resource of that number and type (telva_program_resource). Given
// after InitEngine; the picture is freed when the engine ends. 0, or -1 when
// it cannot be read (the previous picture stays) or the engine is not
// running.
int SetInactivePicture(const char* path, int resourceName, int resourceType);
// Waits for one press and release of any input: 0, or the input code still
// held when the quit state arrived.
int WaitAnyKeyStroke();

// Clock (pass 0 for useTsc) and random numbers (0..max inclusive).
int GetMillisecondCount(int useTsc);
int PickRandomNumber(int max);

// Input. keyCode is a DirectInput key code, named DIK_ESCAPE, DIK_RETURN,
// DIK_SPACE, DIK_Z, DIK_UP and so on in platform/dinput/key_codes.h (included
// above); TestKeyDown gives 1 while the key is down, else 0.
int TestKeyDown(int keyCode);
// The DirectInput code of a key held down (the lowest of those held; the
// Kanji key is left out), else 1 while a mouse button or a pad's
// stick or button is held, else 0. A mouse button thus gives what DIK_ESCAPE
// (1) gives: TestKeyDown tells them apart.
int ScanAnyInput();
// The bits of a joypad: padNumber 1 to 8 names a pad (1 the first one
// found), and 0x1000 added merges the keyboard in (0x1000 the keyboard alone,
// 0x1001 the first pad and the keyboard). Missing pads give 0, and so does
// a pad pulled out.
//   bit          pad                  keyboard
//   0x1          stick down           DIK_DOWN or DIK_NUMPAD2
//   0x2          stick left           DIK_LEFT or DIK_NUMPAD4
//   0x4          stick right          DIK_RIGHT or DIK_NUMPAD6
//   0x8          stick up             DIK_UP or DIK_NUMPAD8
//   0x10 << n    button n, 0 to 23    n 0 to 9: DIK_Z, X, C, A, S, D, Q, W,
//                                     ESCAPE, SPACE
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
// screen) or a graph handle. Colours are MakeScreenColor's values.
//
// transparent, for a picture without alpha of its own: 1 leaves out its
// pixels of the transparent colour (black, 0 0 0: no entry changes it), 0
// draws them. A picture with its own alpha (an alpha channel, or an "_a"
// alpha picture beside it) has no transparent colour: with 1 it is blended by
// its alpha, and its black pixels are drawn where that alpha is opaque; with
// 0 it is drawn opaque, its alpha taking no part. Draw a picture with alpha
// with 1.
int LoadGraphFromFile(const char* path);
// The picture at path cut into cells of cellWidth x cellHeight pixels from its
// top-left corner, across cells to a row and down rows, taken row by row:
// handles[0] to handles[count - 1] receive the first count cells' graphs, and
// entries past the across x down cells receive -1. A cell reaching past the
// picture's right or bottom edge is cut there; a cell starting outside the
// picture fails the call. 0, or -1 (the file cannot be read as a picture,
// count below 1, handles null, a cell side not above 0, a cell outside the
// picture): no graph is made and handles is left as it was. With across or
// down not above 0 no cell is made: every entry receives -1, and the call
// gives 0.
int LoadDivGraphFromFile(const char* path, int count, int across, int down, int cellWidth, int cellHeight,
                         int* handles);
int ClearScreen();
int BlitGraph(int x, int y, int graph, int transparent);
// The graph's centre (half its width and height, rounded down) at (x, y),
// scaled by scale and turned by angle in radians, clockwise on the screen for
// a positive angle; turn 1 mirrors the graph left to right before it is
// turned. A scale or angle that is not finite or lies beyond float's range
// gives -1 and draws nothing.
int BlitGraphRotated(int x, int y, double scale, double angle, int graph, int transparent, int turn);
// The graph stretched over (x1, y1)-(x2, y2), right and bottom exclusive; an
// inverted range draws it mirrored along that axis.
int BlitGraphStretched(int x1, int y1, int x2, int y2, int graph, int transparent);
// The graph mapped onto four corners, given in drawing order around it: the
// picture's top-left, top-right, bottom-right and bottom-left. A corner that
// is not finite gives -1 and draws nothing.
int BlitGraphQuad(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4, int graph,
                  int transparent);
// The graph mirrored left to right, its top-left corner at (x, y).
int BlitGraphMirrored(int x, int y, int graph, int transparent);
// The part (sourceX, sourceY, width, height) of a graph with its top-left
// corner at (x, y); mirror 1 mirrors the part left to right.
int BlitGraphRect(int x, int y, int sourceX, int sourceY, int width, int height, int graph, int transparent,
                  int mirror);
// The box from (x1, y1) to (x2, y2), right and bottom exclusive (corners
// given in either order): fill non-zero paints it whole, 0 paints its
// one-pixel outline (columns x1 and x2 - 1, rows y1 and y2 - 1).
int PaintBox(int x1, int y1, int x2, int y2, int colour, int fill);
int PaintCircle(int x, int y, int radius, int colour, int fill);
int SelectDrawTarget(int target);
// Clips rect to clip in place (right and bottom exclusive); an empty result
// has zero width or height.
int ClipRect(RECT* rect, const RECT* clip);
// The mask screen: a screen-sized pattern that keeps every draw off the
// pixels it protects. Made all open; FillMaskScreen and FillMaskRect set
// bytes of it (0 open, other values protect; the reverse flag swaps that).
// While it is in effect a draw goes through it as a picture keyed by the
// transparent colour: what a draw paints black (0 0 0) inside the mask's
// 640x480 is left out even where the pattern is open, on both drawing paths
// (a graph wider or taller than the mask is drawn plainly beyond it).
int CreateMaskScreen();
int DeleteMaskScreen();
int FillMaskScreen(int value);
int FillMaskRect(int x1, int y1, int x2, int y2, int value);
int SetMaskReverseEffectFlag(int reverse);

// Movies. LoadGraphFromFile opens a file no picture loader takes as a movie:
// the graph has the frame size and shows the movie's newest frame each time
// it is drawn (AVI, MPEG, Matroska and the like, with their sound). A movie
// starts stopped at its first frame; it stops by itself at its last frame,
// which the graph keeps. Both give 0 (also for a graph without a movie), -1
// for an invalid graph.
int PlayMovieGraph(int graph);
int PauseMovieGraph(int graph);

// Fonts and text. The formatting entries format with the printf conversions
// into 1024 bytes; a longer text is cut at 1023 bytes. PutFormatStringWithFont
// draws with edge colour 0, horizontally.
//
// PutStringWithFont draws text with its line's top-left corner at (x, y) in a
// font made by CreateFontToHandle: -1 (there is no default font) or any other
// value that names no font gives -1 and draws nothing. edgeColour colours the
// edge of an edged font; a font without an edge does not use it. vertical
// non-zero runs the text downwards, each character turned a quarter turn
// clockwise. 0 when drawn, also for a null or empty text.
int PutStringWithFont(int x, int y, const char* text, int colour, int font, int edgeColour, int vertical);
int PutFormatStringWithFont(int x, int y, int colour, int font, const char* format, ...)
    __attribute__((format(printf, 5, 6)));
// A font: its handle, or -1. Each argument but face takes -1 for its default.
//   face          a face name (an installed family, by any of its names),
//                 of a face that holds Japanese text: another is replaced
//                 by the default face, and a line in the log names both;
//                 null: the default face (IPA Gothic)
//   size          the character height in pixels (16)
//   thickness     the weight in hundreds: 4 normal, 7 bold (6)
//   fontType      bit 0 edged, bit 1 antialiased: 0 to 3 (0)
//   charsetIndex  0 the default character set, 1 Shift-JIS, 2 Hangul (1)
//   edgeSize      the edge's width in pixels; above 0 it also makes the font
//                 edged (1, without making it edged); an edged font's edge
//                 may be as wide as its characters are high or wide, no more
//   reuseSlot     the slot, 0 to 39, to make the font in (the first free
//                 one); a slot in use gives -1
//   checkValue    the check part of the handle, 0 to 2047 (the next of the
//                 engine's own count); with a slot and a check value given,
//                 the handle is the same in every run
// At most 40 fonts exist at once, two of them the engine's own: a program
// makes up to 38.
int CreateFontToHandle(const char* face, int size, int thickness, int fontType, int charsetIndex,
                       int edgeSize, int reuseSlot, int checkValue);
int MeasureTextWidth(const char* text, int length, int font, int vertical);
int MeasureFormatTextWidth(int font, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Sounds and music. playType: 0 plays and waits until the sound (or music)
// has ended, running the message pump meanwhile; 1 plays once in the
// background; 3 loops in the background until stopped. A sound loaded with
// bufferCount copies (1 to 10; more count as 10) sounds up to that many times
// at once, each play taking the next copy in turn: restart 1 starts that copy
// from its beginning (stopping it when it still plays), 0 leaves a copy that
// still plays alone (the play then does nothing). PlayMusicFile plays MIDI
// through the synthesiser and any other sound file as a sound; it replaces
// the music played before.
int LoadSoundHandle(const char* path, int bufferCount);
int PlaySoundHandle(int sound, int playType, int restart);
int StopSoundHandle(int sound);
int PlayMusicFile(const char* path, int playType);
int StopMusicFile();

// Network: TCP connections over IPv4, named by handles. A connection is in
// packet mode unless SelectNetWorkPacketMode(0) was called before it was
// made: every SendNetWork then travels as one length-prefixed frame and
// RecvNetWork gives exactly the bytes asked for (0) or nothing yet (-1). The
// receiver holds the frames' bytes as one stream, whole and in order, but not
// where each send ended: a receive takes the count asked for across frames or
// part of one, so a program that needs its messages apart sends their lengths
// (or fixed sizes) itself. In raw mode they give the socket's own counts.
// In packet mode the bytes not yet taken wait in the engine up to 4 MiB
// beyond the count a RecvNetWork or PeekNetWork waits for (the last one that
// found fewer bytes, until one gets its count), or up to the length of the
// frame coming in when that is more, and less than 256 KiB beyond that (the
// engine reads in pieces), never beyond 64 MiB; past that the engine reads no
// more until the program takes bytes, and TCP holds the sender back
// meanwhile. So a program waiting for a length beyond 4 MiB asks
// for it with RecvNetWork (-1 until it has come) rather than waiting for
// GetNetWorkWaiting to reach it. A count above 64 MiB can never come:
// RecvNetWork and PeekNetWork give -1 for it, and the connection goes on. A
// frame announcing more than 16 MiB ends what the connection delivers: the
// bytes before it are taken as any others, and once they have all been taken
// the connection fails (GetNetWorkState -1).
// SendNetWork gives -1 when its bytes would take what waits to go past
// 64 MiB; the connection stays usable and a later try goes on.
// Connections advance in the message pump (ProcessMessage). A connection
// whose peer closed is closed by the program's next ProcessMessage (or
// WaitAnyKeyStroke, which makes such calls) after GetNetWorkState has
// reported the close (0), unless auto-close is off, and the bytes it still
// held then are dropped with it; the engine's own pump passes (its message
// thread's, those inside other entries) never close it. So a program asks
// GetNetWorkState first: once it gives 0, everything the peer sent waits in
// the engine or its socket, and reading until GetNetWorkWaiting gives 0
// (every receive and GetNetWorkWaiting itself read on) before that next
// ProcessMessage gets all of it. (Reading first and then asking the state
// would miss what comes, with the close, between the two calls.) A program
// that does not want the rest just calls ProcessMessage. A failed connection
// is closed by the next pump pass of any kind.
// Addresses are 4 bytes in network order; port -1 means 10001.
int ConnectNetWork(const BYTE address[4], int port);  // handle, or -1
// Listens for connections at the address (null: every address) and port
// (0: one the system picks, see GetListenNetWorkPort). 0, or -1.
int ListenNetWork(const BYTE address[4], int port);
int GetListenNetWorkPort();
int StopListenNetWork();
int TakeNewNetWork();  // the handle of the oldest connection accepted and not yet taken, or -1
int CloseNetWork(int handle);
int GetNetWorkState(int handle);    // 1 connected, 0 closed, -1 invalid or failed
int GetNetWorkWaiting(int handle);  // packet mode: bytes waiting; raw: 1 data, 0 closed, -1 nothing yet
int RecvNetWork(int handle, void* buffer, int count);
int PeekNetWork(int handle, void* buffer, int count);
int SendNetWork(int handle, const void* bytes, int count);
int SelectNetWorkPacketMode(int packetMode);  // for connections made later
int SelectNetWorkAutoClose(int autoClose);    // for connections made later
int LookUpHostIPv4(const char* name, BYTE out[4]);  // 0; -1 not found; -2 not IPv4

// The run's trace: when the host keeps one (a replayed run on the headless
// host, see the README), adds one line to it, after the frame it is written
// in; otherwise does nothing. Holds no lock. 0.
int AddTraceLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

// HTTP/1.0 transfers, advanced by the message pump. method: 0 GET, 1 POST,
// 2 HEAD. The body goes to outputFile when given, else into a block whose
// address is stored through memoryBlock (its size is the received count;
// free it with FreeHttpTransferBlock). The transfer's number, or -1.
int StartHttpTransfer(int method, const char* url, const char* outputFile, void** memoryBlock, const void* postData,
                      int postSize);
// result: -1 running, 0 done, 2 failed; detail after a failure: 0 another
// status than 200, 1 status 404, 2 the body could not be stored in memory,
// 3 the connection closed early, 4 timed out, 5 a malformed response, 6 the
// body could not be written to its file. 0, or -1.
int GetHttpTransferState(int transfer, int* result, int* detail, int* contentLength, int* received);
int DeleteHttpTransfer(int transfer);
int FreeHttpTransferBlock(void* block);
