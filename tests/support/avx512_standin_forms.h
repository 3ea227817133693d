// The 64-byte forms of the plain painter's spans, the stretched and rotated
// painters' rows, the surface copies' keyed rows and the rasteriser's fill
// and one-to-one copies,
// built from their own source files over the stand-ins of avx512_standins.h
// (avx512_standin_*.cpp), so that tests run them on any processor beside the
// one-pixel steps. Each has the name it has in the engine or the platform,
// within namespace avx512_standin.
#pragma once

#include <array>

#include "engine/soft/paint_plain_spans.h"
#include "engine/soft/paint_transform_rows.h"
#include "platform/d3d/raster_copy.h"
#include "platform/d3d/raster_fill.h"
#include "platform/ddraw/surface_copy_rows.h"

namespace avx512_standin {

// Built with AVX2 for the spans' 32- and 16-byte steps after the 64-byte
// ones: call only where the processor has AVX2.
extern const std::array<PlainSpanFn, PixelConfigSlots> kPlainSpans64;

void StretchCopyRowAvx512(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                          std::uint32_t key, std::uint32_t keyBits);
void StretchCopyRowKeyedAvx512(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count,
                               std::uint32_t key, std::uint32_t keyBits);
void RotateCopyRowAvx512(const RotateCopyRow& row);
void RotateCopyRowKeyedAvx512(const RotateCopyRow& row);

namespace surface_copy {
using ::surface_copy::KeyedRowSet;
KeyedRowSet Avx512KeyedRows();
}  // namespace surface_copy

namespace raster {
void FillColourRowsAvx512(BYTE* p, LONG pitch, int n, int rows, DWORD c);
using ::raster::CopyRows;
void CopyRowsTo8888Avx512(const CopyRows& j);
void CopyRowsToX888Avx512(const CopyRows& j);
void CopyOneBitRowsTo565Avx512(const CopyRows& j);
}  // namespace raster

}  // namespace avx512_standin
