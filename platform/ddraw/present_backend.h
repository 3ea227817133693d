// What the display layer (ddraw.h) needs of a host: what the display is like,
// showing what reached the primary surface, and waiting on the display's
// clock.
#pragma once

#include "platform/types.h"

struct HWND__;
using HWND = HWND__*;
struct PALETTEENTRY;

// A picture to show: the visible part of the primary surface.
struct PresentImage {
    const BYTE* pixels;  // first pixel of the top row
    LONG pitch;          // bytes from one row to the next
    int width;
    int height;
    int bits;            // 8, 16 or 32
    DWORD redMask, greenMask, blueMask;
    const PALETTEENTRY* palette;  // 8 bits: 256 entries
};

struct PresentHostOps {
    // Refresh rate of the display in Hz (60 when the host cannot tell).
    int (*RefreshRate)();
    // True when the display's 16-bit layout is 5:5:5 rather than 5:6:5.
    bool (*Is555)();
    // Video memory of the display in bytes.
    DWORD (*VideoMemory)();
    // Shows the picture in the window (null: the whole display); called on
    // the thread that presents, which is the game's thread.
    void (*Present)(HWND window, const PresentImage& image);
    // The microsecond clock the display runs on (the kernel's counter).
    ULONGLONG (*NowMicroseconds)();
    // Waits until the clock reaches the time (a virtual clock jumps there).
    void (*WaitUntil)(ULONGLONG microseconds);
    // One poll of the display's state: lets the clock move a little.
    void (*Poll)();
    // How often the host has lost its display device so far (its renderer
    // was reset, the display changed). A device object made before the
    // latest loss finds its losable surfaces lost at its next blit, flip or
    // lock. Null: the host never loses it.
    ULONGLONG (*LossCount)() = nullptr;
    // The host's own store for the next picture, so that the caller fills it
    // while it writes the primary (one pass over the frame instead of two):
    // PresentLock gives the first pixel of its top row and its pitch for a
    // picture of the shape's size and layout (the shape's pixels unused), and
    // PresentUnlock shows it; `image` is then the same picture as it stands in
    // the primary. A false PresentLock leaves nothing to unlock. Null: the host
    // takes only whole pictures (Present).
    bool (*PresentLock)(HWND window, const PresentImage& shape, BYTE** pixels, LONG* pitch) = nullptr;
    void (*PresentUnlock)(HWND window, const PresentImage& image) = nullptr;
};

// The presenting part of the host in use (the headless one when the host
// offers none).
const PresentHostOps& PresentHost();
