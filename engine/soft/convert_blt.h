// The converting blitter: moves a rectangle of pixels between two buffers that
// may differ in pixel format, with mirroring, alpha from a colour key, a mask
// image or the red channel, keeping the destination at a key, and 4×4 ordered
// or carried-remainder dithering when channels are narrowed.
#pragma once

#include "engine/soft/color_format.h"
#include "platform/types.h"

// The 4×4 ordered-dither thresholds, indexed [(row & 3) * 4 + (column & 3)].
extern const int OrderedDitherTable[16];

// Copies srcRect of src (and, at the same coordinates, of mask) to (dstX, dstY)
// of dst. Nothing is clipped: both buffers must hold the whole rectangle.
// Source and destination may be the same memory when the rectangle and the
// pixel size agree (conversions in place).
//   mirror         1: each row is written right to left
//   alphaFromKey   1: destination alpha 0 where the source colour is key
//                  (0x00RRGGBB; higher bits ignored), full elsewhere
//   key            the colour for alphaFromKey, or the raw source pixel for keepDestAtKey
//   dither         0 none, 1 ordered 4×4, 2 carried remainders
//   clearColour    1: red, green and blue of the result are 0
//   alphaFromRed   1: the result's alpha is the converted red
//   keepDestAtKey  1: source pixels equal to key leave the destination as it is
// Returns 0; -1 for an empty rectangle, for an 8-bit destination given a source
// of another depth, or for an unsupported source depth; for an index copy
// (8-bit to 8-bit) the largest index copied.
int ConvertPixelsBlt(void* dst, int dstPitch, const ColorFormat* dstFormat, const void* src, int srcPitch,
                     const ColorFormat* srcFormat, const void* mask, int maskPitch, const ColorFormat* maskFormat,
                     int dstX, int dstY, const RECT* srcRect, int mirror, int alphaFromKey, unsigned key, int dither,
                     int clearColour, int alphaFromRed, int keepDestAtKey);
