// The plain painter: a whole source image, unscaled, at a position of a
// destination image, under the current drawing state (CurrentPaintState:
// clip rectangle, blend mode and parameter, tint), with the blend image given
// by the caller, the source's per-pixel alpha and its transparent colour.
#pragma once

#include "engine/soft/memimg.h"

// Paints src with its top-left pixel at (x, y) of dst, clipped to DrawArea.
// dst and src must have the same colour type, 0 or 1, and dst no palette or
// alpha. trans 0 paints every pixel; any other value honours transparency,
// and exactly 1 lets a source with a valid run table that is not clipped be
// painted from its runs. blend is null or an 8-bit image at least as large as
// the source, addressed at the source's coordinates; a smaller one paints
// nothing. Anything refused leaves dst unchanged. Returns 0.
int PaintMemImg(MEMIMG* dst, const MEMIMG* src, int x, int y, int trans, const MEMIMG* blend);

// The widest vectors the plain painter's spans may use: 16, 32 or 64 bytes,
// cut to what the processor has (by default the widest it has), or 0 (or
// less): no spans, every pixel by the single-pixel step. Every width gives
// the same bits; tests use this to run each. The other painters' vector rows
// follow it too (paint_transform_rows.h).
void SetPainterVectorBytes(int bytes);
// The width set: 0, 16, 32 (the processor has AVX2) or 64 (AVX-512 as well).
int PainterVectorBytes();
