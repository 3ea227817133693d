#include "engine/soft/paint_transform_rows.h"

#include "engine/soft/paint_plain.h"

namespace {

bool RowsInVectors()
{
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    return avx2 && PainterVectorBytes() >= 32;
}

}  // namespace

StretchCopyRowFn StretchCopyRowFor(bool keyed)
{
    if (!RowsInVectors()) return nullptr;
    return keyed ? &StretchCopyRowKeyedAvx2 : &StretchCopyRowAvx2;
}

RotateCopyRowFn RotateCopyRowFor(bool keyed)
{
    if (!RowsInVectors()) return nullptr;
    return keyed ? &RotateCopyRowKeyedAvx2 : &RotateCopyRowAvx2;
}
