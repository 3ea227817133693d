// Inside the GDI module: where a bitmap's pixel rows are, for the calls that
// draw into bitmaps selected into memory device contexts.
#pragma once

#include "platform/gdi/bitmap.h"

struct BitmapRows {
    BYTE* memory;
    int width;
    int height;
    int pitch;      // bytes per row, a multiple of 4
    int bitsPixel;
    bool topDown;   // memory row 0 is the picture's top row
};

// The rows of a live bitmap; false for other handles.
bool FindBitmapRows(HGDIOBJ object, BitmapRows* out);

// The rows of the bitmap selected into a memory context; false for other
// handles and while the context holds no bitmap. (The surfaces' BitBlt reads
// memory contexts through it.)
bool FindMemoryDcRows(HDC dc, BitmapRows* out);
