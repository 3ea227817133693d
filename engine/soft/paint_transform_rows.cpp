#include "engine/soft/paint_transform_rows.h"

#include "engine/soft/paint_plain.h"

namespace {

// The widest rows the processor and the painters' vector width allow: 64,
// 32, or 0 (none).
int RowBytes()
{
    static const bool avx2 = __builtin_cpu_supports("avx2") != 0;
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") != 0;
    const int allowed = PainterVectorBytes();
    return allowed >= 64 && avx512 ? 64 : (allowed >= 32 && avx2 ? 32 : 0);
}

}  // namespace

StretchCopyRowFn StretchCopyRowFor(bool keyed)
{
    switch (RowBytes()) {
    case 64: return keyed ? &StretchCopyRowKeyedAvx512 : &StretchCopyRowAvx512;
    case 32: return keyed ? &StretchCopyRowKeyedAvx2 : &StretchCopyRowAvx2;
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
