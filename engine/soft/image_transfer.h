// Pixel transfers between decoded images (GraphImage) and memory images
// (MEMIMG), and between two memory images, all through the converting blitter.
// None of them clips: callers keep the rectangles inside both images.
#pragma once

#include "engine/soft/graph_image.h"
#include "engine/soft/memimg.h"

// Converts the rectangle (x, y, width, height) of image to (dstX, dstY) of dst.
// alphaImage (null or at least as large) supplies the alpha of dst from its
// grey level. Single-value images receive the red channel. A palette
// destination takes the image's indices and all 256 palette entries. The run
// table is rebuilt when the whole of dst was converted. Returns 0, or -1 when
// the conversion fails (then palette, palette count and run table are untouched).
int BltGraphImageToMemImg(const GraphImage* image, const GraphImage* alphaImage, MEMIMG* dst, int x, int y, int width,
                          int height, int dstX, int dstY);
// Converts the rectangle (x, y, width, height) of src to (dstX, dstY) of the
// memory dst describes. With keepDest 1, source pixels equal to key (a pixel
// value of src) leave the destination unchanged. Only colour images (type 0 or
// 1) without palette or alpha are copied; others are skipped.
void BltMemImgToGraphImage(const GraphImage* dst, const MEMIMG* src, int x, int y, int width, int height, int dstX,
                           int dstY, unsigned key, int keepDest);
// Copies srcRect of src (null: all of it) to (x, y) of dst, converting between
// their formats. Returns the blitter's result.
int CopyMemImgRect(MEMIMG* dst, const MEMIMG* src, const RECT* srcRect, int x, int y);

// Rebuilds the run table of a colour image (type 0 or 1) that has one from its
// current pixels and marks it valid. Does nothing for other images.
void RebuildMemImgRunTable(MEMIMG* img);
