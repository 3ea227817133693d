// Memory device contexts: a bitmap selected into one is drawn on through the
// context, here by converting device-independent bitmaps into it.
#pragma once

#include "platform/gdi/bitmap.h"

constexpr DWORD BI_RLE8 = 1;
constexpr DWORD BI_RLE4 = 2;
constexpr DWORD BI_BITFIELDS = 3;

// A memory context (its source context is not needed: every memory context
// here stands on its own). Null when the fault point refuses it.
HDC CreateCompatibleDC(HDC dc);
// Selects a bitmap into a memory context; the previously selected object
// (the context's initial placeholder the first time), or null for an unknown
// context or object.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// Fonts (platform/gdi/font.h) are selected beside the bitmap: selecting a
// font gives the font selected before (the context's stock font the first time).
// The font selected into a memory context; null for none or an unknown context.
HGDIOBJ MemoryDcFont(HDC dc);
// Ends a memory context (the bitmap selected stays alive). FALSE for other handles.
BOOL DeleteDC(HDC dc);
// Memory contexts alive.
int LiveMemoryDcCount();

// Converts lines of a device-independent bitmap into the bitmap selected in
// dc, at (x, y). The source is the DIB described by info (header read as its
// first 40 bytes whatever biSize says; palette or masks follow right behind
// it) with bitsSize bytes of rows at bits, in either row order. The source
// rectangle (sourceX, sourceY, width, height) is counted from the picture's
// top-left; startLine must be 0 and lines must cover the source height.
// Sources: 1, 2, 4 and 8 bits with a palette, 16 bits as X1R5G5B5, 16 and
// 32 bits BI_BITFIELDS with contiguous masks, 24 bits, 32 bits as X8R8G8B8.
// Destinations: 24- and 32-bit bitmaps. Gives the lines written; 0 for a
// source it does not convert, a source shorter than its rows or no bitmap
// selected.
int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sourceX, int sourceY, UINT startLine,
                      UINT lines, const void* bits, const BITMAPINFO* info, UINT usage, DWORD bitsSize);
