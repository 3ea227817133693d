// GraphImage: a decoded image, the output of every image loader and the form
// in which pixel memory outside the memory images (locked surfaces, bitmaps)
// is described to the image transfers.
#pragma once

#include "engine/soft/color_format.h"

struct GraphImage {
    ColorFormat Format;  // layout, and the palette of an 8-bit image
    int Width;           // pixels per row
    int Height;          // rows, top row first
    int Pitch;           // bytes from one row to the next
    void* Pixels;        // first pixel of the top row, or null when empty
};
