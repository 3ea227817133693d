// MEMIMG: the engine's image in system memory, the only kind of image the
// software painters read and write (software screens, software graphs, blend
// images, the mask image, the depth buffer and views of locked surfaces).
#pragma once

#include "engine/soft/color_format.h"
#include "platform/types.h"

constexpr DWORD MEMIMG_SETUP_MARKER = 0x12345678;

// Bytes per pixel of each colour type without palette or alpha.
inline constexpr int MemImgPixelBytes[4] = {2, 4, 1, 2};

// Palette entries in the image's colour: R5G6B5 words (type 0) or 0x00RRGGBB words (type 1).
union MemImgPalette {
    WORD Color16[256];
    DWORD Color32[256];
};

struct MEMIMG {
    DWORD SetupMarker;          // MEMIMG_SETUP_MARKER while set up
    int Width;
    int Height;
    int Pitch;                  // bytes from one row to the next
    int Log2Pitch;              // n when Pitch is 2^n by the pitch rule, else -1
    const ColorFormat* Format;  // the shared standard format of the image's kind
    DWORD TransColor;           // pixel value (an index for palette images) counted as transparent
    int ColorType;              // MemImgColorType
    int PaletteFlag;            // 1: pixels are palette indices
    int PaletteCount;           // palette entries in use (largest index present + 1)
    int AlphaFlag;              // 1: pixels carry alpha
    int RunTableFlag;           // 1: RunTable describes the current pixels
    int ExternalPixels;         // 1: Pixels belong to someone else and are not freed here
    MemImgPalette* Palette;     // the palette the pixels index: InlinePalette, or a parent's
    MemImgPalette InlinePalette;
    BYTE* Pixels;               // first byte of row 0
    BYTE* RunTable;             // MemImgRunTable codes, or null
    // Bits of a pixel the painters leave out when they compare it with
    // TransColor; 0 (a zeroed record's) compares the whole pixel as stored.
    // A view over locked surface memory leaves out the bits in no channel,
    // which hold whatever last wrote them.
    DWORD TransIgnoredBits;
};

// Run-table codes: (code & 0x3F) + 1 pixels of one kind; runs never cross a row
// end and hold at most 64 pixels; each row ends with MEMIMG_RUN_END.
constexpr BYTE MEMIMG_RUN_TRANSPARENT = 0x00;
constexpr BYTE MEMIMG_RUN_OPAQUE = 0x40;
constexpr BYTE MEMIMG_RUN_PARTIAL = 0x80;
constexpr BYTE MEMIMG_RUN_END = 0xC0;
constexpr int MEMIMG_RUN_MAX = 64;

// Bytes reserved for the run table of an image.
inline constexpr int MemImgRunTableBytes(int width, int height) { return (width + 5) * height; }

// Sets up a zeroed record; a pixel pointer already in it is used as external
// memory. pitch -1 computes it. Returns 0, or -1 when already set up or out of memory.
int SetupMemImg(MEMIMG* img, int width, int height, int pitch, unsigned transColour, int colourType, int palette,
                int alpha, int withRunTable);
// Sets img up as a view over external pixels of the given pitch, without
// palette, alpha or run table: the record that zeroing it (all but its
// inline palette, which stays as it is) and SetupMemImg with those pixels
// give, field for field, made without going through them.
void SetupMemImgView(MEMIMG* img, BYTE* pixels, int width, int height, int pitch, unsigned transColour,
                     int colourType);
// Zeroes img and sets it up with its own pixels, computed pitch, no palette,
// alpha or run table. colourType -1 takes the software screen's type.
int CreateMemImg(MEMIMG* img, int width, int height, int colourType);
// The colour type CreateMemImg takes for -1: the software screen's (set by
// the screen layer at each display-mode change; 0 until then).
void SetScreenMemImgColorType(int colourType);
// The same with colour type 3 (the software depth buffer).
int CreateZMemImg(MEMIMG* img, int width, int height);
// Makes view a view of the rectangle (x, y, width, height) of parent, which it
// must lie inside. The view owns nothing. Returns view.
MEMIMG* DeriveMemImg(MEMIMG* view, const MEMIMG* parent, int x, int y, int width, int height);
// 1 when the image has pixel memory, else 0.
inline int HasMemImgPixels(const MEMIMG* img) { return img->Pixels != nullptr ? 1 : 0; }
// Whether the rows of two images with pixel memory may share bytes (always
// so for a pitch that is not positive).
bool MemImgPixelsMayOverlap(const MEMIMG* a, const MEMIMG* b);
// Releases what a set-up image owns and marks it not set up; nothing for other records.
void FreeMemImg(MEMIMG* img);
// Writes one raw pixel value into rect clipped to the image (null: the whole image).
void FillMemImgRect(MEMIMG* img, const RECT* rect, unsigned value);
