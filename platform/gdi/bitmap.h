// Device-independent bitmaps: pixel memory in a given layout that the
// program writes and reads directly, and the GDI object calls over them.
#pragma once

#include "platform/window/window.h"

struct HBITMAP__;
using HBITMAP = HBITMAP__*;

constexpr DWORD BI_RGB = 0;
constexpr UINT DIB_RGB_COLORS = 0;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;  // negative: rows run top-down
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

// What GetObjectA reports of a bitmap.
struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;  // bytes per row, a multiple of 4 for a DIB
    WORD bmPlanes;
    WORD bmBitsPixel;
    void* bmBits;
};

// A zero-filled bitmap of the header's size and depth (1 to 32 bits) with
// rows padded to 4 bytes; *bits receives its memory. Null when the header
// is not usable or memory runs out.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD offset);
// Fills a BITMAP for a bitmap: the bytes written, or 0.
int GetObjectA(HGDIOBJ object, int size, void* out);
// Frees a bitmap or a region (platform/window/region.h); FALSE for stock
// objects and unknown handles.
BOOL DeleteObject(HGDIOBJ object);
// Bitmaps alive.
int LiveBitmapCount();
