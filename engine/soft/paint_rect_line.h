// Solid-colour rectangles and lines painted into a MEMIMG with the current
// blend mode, parameter and tint, clipped to the draw area.
#pragma once

#include <cstdint>

#include "engine/soft/memimg.h"
#include "platform/types.h"

// One line of a line list. The end point is not painted; param is carried for
// other drawing paths and not read by the software painters.
struct PaintLine {
    int x1, y1;
    int x2, y2;
    int colour;
    int param;
};

// Fills rect (x1, y1, x2, y2, corners in any order, the larger edges
// exclusive), or the whole image for null. A destination with a palette or
// alpha is left alone. The result carries no meaning.
int PaintMemImgRect(MEMIMG* dst, const int* rect, int colour);
// The rows of a copy-mode fill as PaintMemImgRect writes them: rows rows
// of width pixels of bytes (2 or 4) bytes, pitch bytes apart, from row on,
// each pixel the value (its low 16 bits at 2 bytes).
void FillSolidRows(BYTE* row, long pitch, int width, int rows, int bytes, std::uint32_t value);
// Paints from (x1, y1) up to, not including, (x2, y2). The result carries no meaning.
int PaintMemImgLine(MEMIMG* dst, int x1, int y1, int x2, int y2, int colour);
// PaintMemImgLine for each of the count lines in order.
int PaintMemImgLines(MEMIMG* dst, const PaintLine* lines, int count);

// The clipped integer walk of one line: count pixels from (x, y); after each,
// one step along the major axis and, when the error term reaches major, one
// along the minor axis.
struct LineWalk {
    int x, y;
    int stepX, stepY;  // -1 or +1
    int major, minor;  // |ux| and |uy| of the major and minor axes
    bool xMajor;
};

// Clips the line to area (right and bottom exclusive) and sets up its walk.
// Returns false when nothing is painted: the line misses the area, its
// clipped ends coincide, or clipping turned it round (a line that passes
// outside a corner of the area).
bool SetupLineWalk(const RECT& area, int x1, int y1, int x2, int y2, LineWalk* walk);

// Calls plot(x, y) for every pixel of the walk, in order.
template <class Plot>
void WalkLine(const LineWalk& w, Plot&& plot)
{
    int x = w.x, y = w.y, e = 0;
    if (w.xMajor) {
        for (int i = 0; i < w.major; ++i) {
            plot(x, y);
            x += w.stepX;
            e += w.minor;
            if (e >= w.major) {
                y += w.stepY;
                e -= w.major;
            }
        }
    } else {
        for (int i = 0; i < w.major; ++i) {
            plot(x, y);
            y += w.stepY;
            e += w.minor;
            if (e >= w.major) {
                x += w.stepX;
                e -= w.major;
            }
        }
    }
}
