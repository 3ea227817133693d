// Vector rows of the stretched and rotated painters for their commonest draw:
// 32-bit pixels copied as they are (mode 0, or alpha at 255, without tint or
// blend image, from a source without a palette), with or without the
// transparent colour. Eight pixels go at once: their source pixels gathered,
// compared with the key together, and blended into the destination by one
// lane mask (stored under it with AVX-512, with AVX2 on processors other
// than AMD's, and past a row's end), so that the
// key costs one comparison in eight pixels and no branch; sixteen go at once
// with AVX-512. The AVX2 rows take two vectors a step, both gathered before
// either is compared and written. Each width is built in a file of its own
// (paint_transform_rows_avx2.cpp, _avx512.cpp) and used only where the
// processor has it and the painters' vectors are not held narrower
// (SetPainterVectorBytes); they give the bits of the single-pixel step.
#pragma once

#include <cstdint>

#include "engine/soft/memimg.h"

// Whether a draw of src into dst is a copy the rows take: 32-bit pixels
// copied as they are (the effective mode 0, without tint or blend image, from
// a source without a palette, with alpha only where the key is not honoured)
// from pixels the destination does not share, where the processor and the
// painters' vector width give rows.
bool CopiedInRows(const MEMIMG* dst, const MEMIMG* src, int trans, int mode, bool tint, bool blend);

// One destination row of a stretched copy: pixel i shows the source pixel
// columns[i] pixels from row (an offset of either sign). columns holds at
// least ((count + 15) & ~15) entries.
using StretchCopyRowFn = void (*)(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                                  std::uint32_t key, std::uint32_t keyBits);

// One destination row of a rotated copy: pixel i shows the source pixel at
// column u >> 18, row v >> 18 of the source (pitch in pixels), with u and v
// stepped by du and dv (wrapping) from pixel to pixel; a pixel whose u or v
// is not below its limit is left alone.
struct RotateCopyRow {
    const std::uint8_t* pixels;
    std::int32_t pitchPixels;
    std::uint32_t u, v, du, dv, uLimit, vLimit;
    std::uint8_t* dst;
    int count;
    std::uint32_t key, keyBits;
};
using RotateCopyRowFn = void (*)(const RotateCopyRow& row);

// The rows for the processor and the painters' vector width, or null where
// the pixels go one by one. keyed: the transparent colour is left out.
StretchCopyRowFn StretchCopyRowFor(bool keyed);
RotateCopyRowFn RotateCopyRowFor(bool keyed);

// The AVX2 rows (call only where the processor has AVX2).
void StretchCopyRowAvx2(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                        std::uint32_t key, std::uint32_t keyBits);
void StretchCopyRowKeyedAvx2(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                             std::uint32_t key, std::uint32_t keyBits);
void RotateCopyRowAvx2(const RotateCopyRow& row);
void RotateCopyRowKeyedAvx2(const RotateCopyRow& row);

// The AVX-512 rows (call only where the processor has AVX-512).
void StretchCopyRowAvx512(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                          std::uint32_t key, std::uint32_t keyBits);
void StretchCopyRowKeyedAvx512(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                               std::uint32_t key, std::uint32_t keyBits);
void RotateCopyRowAvx512(const RotateCopyRow& row);
void RotateCopyRowKeyedAvx512(const RotateCopyRow& row);
