// A whole image mapped onto a free quadrilateral as two triangles.
#pragma once

#include "engine/soft/memimg.h"
#include "engine/soft/paint_triangle.h"

// Paints src onto quad (top-left, top-right, bottom-left, bottom-right
// corners) as the triangles (0, 1, 2) and (1, 2, 3), which share the edge from
// the source's top-right to its bottom-left corner; each pixel of that edge is
// painted once (PaintMemImgTriangleQuad). Nothing is painted when
// the corners' box, widened by 2 pixels up and left and 4 down and right, lies
// outside the draw area. The result carries no meaning.
int PaintMemImgQuad(MEMIMG* dst, const MEMIMG* src, const PaintQuad* quad, int trans, const MEMIMG* blendImage);
