// Control of the headless host's display, for tests: its refresh rate, its
// 16-bit layout and video memory, and every picture presented (the last one
// and a count). HeadlessPresentReset() (also done by HeadlessReset()) puts
// back 60 Hz, 5:6:5, 16 MiB, a 20 us poll step and no picture.
//
// The desktop's size and depth are the window system's
// (HeadlessSetDesktop in window_events.h).
#pragma once

#include <vector>

#include "platform/ddraw/present_backend.h"

const PresentHostOps& HeadlessPresentHostOps();

void HeadlessPresentReset();
void HeadlessSetRefreshRate(int hertz);
void HeadlessSetDisplay555(bool is555);
void HeadlessSetVideoMemory(DWORD bytes);
// How far the clock moves on each poll of the display (default 20 us).
void HeadlessSetDisplayPollStep(ULONGLONG microseconds);

// One presented picture, rows packed (pitch = width * bits / 8).
struct HeadlessFrame {
    HWND window = nullptr;
    int width = 0;
    int height = 0;
    int bits = 0;
    DWORD redMask = 0, greenMask = 0, blueMask = 0;
    std::vector<BYTE> pixels;
    // The pixel at (x, y) as its raw value.
    DWORD At(int x, int y) const;
};

// The display device is lost (as a reset renderer would be on a real
// host): surfaces of device objects made before find themselves lost.
void HeadlessLoseDisplayDevice();

// Pictures presented since the reset.
long HeadlessPresentCount();
// The last one (empty when none).
HeadlessFrame HeadlessLastFrame();

// The virtual clock the display runs on, in microseconds (following the real
// one until a test takes control); waiting until a time (a stopped clock
// jumps there, a free-running one really waits); a step of a stopped clock.
ULONGLONG HeadlessClockMicroseconds();
void HeadlessClockWaitUntil(ULONGLONG microseconds);
void HeadlessClockStepIfStopped(ULONGLONG microseconds);
