/*
 * Decides whether a draw can go in vector rows and picks the row function for it, both from the
 * same width.
 */
#include "engine/soft/paint_transform_rows.h"

#include "engine/soft/paint_plain.h"

namespace {

// The widest rows the painters' vector width allows (it is cut to what the
// processor has): 64, 32, or 0 (none).
int RowBytes()
{
    const int allowed = PainterVectorBytes();
    // Widths between round down: 48 gives 32, 16 gives 0.
    return allowed >= 64 ? 64 : (allowed >= 32 ? 32 : 0);
}

}  // namespace

bool CopiedInRows(const MEMIMG* dst, const MEMIMG* src, int trans, int mode, bool tint, bool blend)
{
    const bool palette = src->PaletteFlag == 1;
    const bool alpha = !palette && src->AlphaFlag == 1;
    // Overlap is refused because a row gathers several source pixels before it stores any.
    return RowBytes() != 0 && src->ColorType == 1 && !palette && (!alpha || trans == 0) && mode == 0 && !tint &&
           !blend && !MemImgPixelsMayOverlap(src, dst);
}

StretchCopyRowFn StretchCopyRowFor(bool keyed)
{
    switch (RowBytes()) {
    case 64: return keyed ? &StretchCopyRowKeyedAvx512 : &StretchCopyRowAvx512;
    case 32: return keyed ? &StretchCopyRowKeyedAvx2 : &StretchCopyRowAvx2;
    // StretchCopyRows calls the pointer untested, so CopiedInRows must have returned true first,
    // which rules out width 0.
    default: return nullptr;
    }
}

RotateCopyRowFn RotateCopyRowFor(bool keyed)
{
    switch (RowBytes()) {
    case 64: return keyed ? &RotateCopyRowKeyedAvx512 : &RotateCopyRowAvx512;
    case 32: return keyed ? &RotateCopyRowKeyedAvx2 : &RotateCopyRowAvx2;
    default: return nullptr;
    }
}
