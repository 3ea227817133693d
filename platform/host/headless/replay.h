// Replaying a whole program run on the headless host, driven from outside
// the program through environment variables (read once, when the program
// picks the headless host):
//
//   TELVA_REPLAY_INPUT       an input timeline file (below); the clock is
//                            then virtual: it starts at 0 and moves only as
//                            the program sleeps, waits for the display and
//                            reads it, so a run repeats exactly
//   TELVA_REPLAY_FRAMES      a folder for the presented pictures, as PNG
//   TELVA_REPLAY_FRAME_STEP  keep every Nth presented picture (default 1)
//   TELVA_REPLAY_TRACE       a file for the run's trace: the random draws,
//                            the lines the program adds, the sounds and the
//                            music started and ended, the pictures kept and
//                            the end
//
// Frames are sixtieths of a second of the clock (frame f begins at
// f * 1000000 / 60 microseconds): the display refreshes once a frame, so a
// program that presents once a refresh presents frame f in frame f. Every
// trace line starts with the frame it was written in; pictures are named
// frame-<frame>.png (the first presented in a frame). Sound lines read
// "sound <n> start|end|stop" (n: the sound buffer, numbered 1, 2, ... as the
// program makes them; end: played to its end; stop: stopped or released
// while playing) and "music <device> start|end|stop". The mixer is pulled on
// the program's own thread as its clock moves, so sounds end at the same
// moments in every run.
//
// The timeline has one line per change, `#` starting a comment:
//   <frame> <pad bits> [<key> ...]   from this frame on, pad 1 reports these
//                                    bits and exactly these keys are down
//   <frame> end                      the run ends at this frame
// Frames increase from line to line. Numbers are decimal or 0x hex. Pad bits
// are the engine's: 0x1 down, 0x2 left, 0x4 right, 0x8 up, 0x10 << n button
// n (n < 24). A key is a DirectInput key code or a name: ESCAPE, RETURN,
// SPACE, UP, DOWN, LEFT, RIGHT or a letter A-Z (in either case). Without an end line the run
// ends at the last line's frame. At the end Escape is pressed and the window
// last presented to is asked to close; a program still running a minute
// later is stopped with status 3. A timeline that cannot be read stops the
// program at once with status 2 and a message on the standard error.
#pragma once

#include <string>
#include <vector>

#include "platform/ddraw/present_backend.h"

// One change of the timeline.
struct ReplayStep {
    unsigned long frame;
    bool end;
    unsigned padBits;
    std::vector<int> keys;  // DirectInput key codes, each once
};

// Parses a timeline: true and the steps, or false and a message naming the
// line.
bool ParseReplayTimeline(const std::string& text, std::vector<ReplayStep>* steps, std::string* error);

// Reads the environment and starts the replay it asks for (once; later calls
// do nothing).
void HeadlessReplayStart();
// From the display: a picture was presented to the window.
void HeadlessReplayPresented(HWND window, const PresentImage& image);
// From the input devices, before each read: ends the run once its time came.
void HeadlessReplayTick();
// The trace's part of the host table.
bool HeadlessTraceWanted();
void HeadlessTraceLine(const char* text);
