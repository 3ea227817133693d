// Pixel layouts (ColorFormat), the builders that fill them from channel masks
// or from a DirectDraw pixel format, the ten standard formats of the memory
// images, and colour values: one pixel of a given format as an unsigned 32-bit
// number.
#pragma once

#include "platform/ddraw/pixel_format.h"
#include "platform/types.h"

// A pixel layout. For an 8-bit indexed layout the masks describe the palette
// entries, not the pixel (a pixel is an index).
struct ColorFormat {
    WORD ColorBitDepth;  // bits per pixel: 8, 16, 24 or 32
    WORD PixelByte;      // bytes per pixel, ColorBitDepth / 8
    BYTE RW, GW, BW, AW; // channel widths in bits; 0 = channel absent
    BYTE RL, GL, BL, AL; // channel shifts (position of the lowest bit)
    DWORD RM, GM, BM, AM;
    DWORD NM;            // bits of the pixel in no channel (set in every colour value made), or 0
    DWORD Palette[256];  // 0x00RRGGBB (bytes blue, green, red, 0) for indexed images
};

// Colour types of a memory image (MEMIMG).
enum MemImgColorType : int {
    MEMIMG_R5G6B5 = 0,    // 16-bit colour
    MEMIMG_X8R8G8B8 = 1,  // 32-bit colour
    MEMIMG_VALUE8 = 2,    // 8-bit single value (blend images)
    MEMIMG_VALUE16 = 3,   // 16-bit single value (the software depth buffer)
};

// Fills cf from a bit depth and four channel masks (the palette is not touched). Returns 0, or -1 for a
// null cf.
int MakeColorFormatBody(ColorFormat* cf, int depth, unsigned rMask, unsigned gMask, unsigned bMask, unsigned aMask);
// The same from the bit count and masks of a DirectDraw pixel format. Returns 0.
int ColorFormatFromPixelFormat(const DDPIXELFORMAT* pf, ColorFormat* cf);
// Recomputes NM from the depth, widths and masks.
void UpdateColorFormatNoneMask(ColorFormat* cf);
// Zeroes pf and fills it as an RGB layout (size 32, DDPF_RGB even with alpha). Returns 0, or -1 for a
// null pf.
int MakePixelFormatBody(DDPIXELFORMAT* pf, int bitCount, unsigned rMask, unsigned gMask, unsigned bMask, unsigned aMask);
// 1 when bit count and the four masks agree, else 0.
int IsSamePixelFormat(const DDPIXELFORMAT* pf, const ColorFormat* cf);

// 8-bit indexed, entries X8R8G8B8; the palette is left to the caller. Returns 0.
int SetColorFormatIndexed8(ColorFormat* cf);
// 24-bit, bytes blue, green, red. Returns 0.
int SetColorFormatRGB24(ColorFormat* cf);
// 8-bit indexed with the grey ramp as palette. Returns 0.
int SetColorFormatGray8(ColorFormat* cf);

// Colour value of r, g, b (low 8 bits each) in cf, NM included; a is added when cf has alpha.
unsigned MakeFormatColor(const ColorFormat* cf, unsigned r, unsigned g, unsigned b, unsigned a);
// Re-expresses a colour value of src in dst, channel by channel (shifts only).
unsigned ConvertFormatColor(const ColorFormat* dst, const ColorFormat* src, unsigned value);

// The facts of the screen a screen colour value depends on. The screen layer
// owns them; the screen-colour operations read them through this record.
struct ScreenColorSource {
    int ScreenBits;                       // colour bits of the display: 8, 16 or 32
    int SoftwareMode;                     // 1: the software screen is used (when not 8-bit)
    int MemImgBits;                       // colour bits of the software screen's images: 16 or 32
    const ColorFormat* ScreenColorFormat; // the display's layout
    const BYTE* PaletteEntries;           // 8-bit screens: 256 × (red, green, blue, flags)
};

// The colour value of r, g, b for drawing on the screen described by screen:
// on an 8-bit screen the index of the nearest palette colour (first on ties).
unsigned MakeScreenColorFrom(const ScreenColorSource* screen, unsigned r, unsigned g, unsigned b);
// The reverse: 0 and the components 0..255, or -1 for an index outside 0..255 on an 8-bit screen.
int SplitScreenColorFrom(const ScreenColorSource* screen, unsigned value, unsigned* r, unsigned* g, unsigned* b);

// The standard layout of a memory image of the given kind; the record lives
// for the whole run at a fixed address. Alpha and palette count as set when
// non-zero and are ignored for colour types 2 and 3. Null for other types.
const ColorFormat* GetMemImgColorFormat(int colourType, int alpha, int palette);
// The standard DirectDraw pixel format of the same kind, or null.
const DDPIXELFORMAT* LookupMemImgPixelFormat(int colourType, int alpha, int palette);
