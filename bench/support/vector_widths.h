#pragma once
// The vector widths a benchmark runs its frames at: the widest the processor
// has, and AVX2's forced where the widest is wider, so that a processor with
// AVX-512 also shows what one with AVX2 alone gets. A width is set for the
// software painters, the display layer's copies and the rasteriser alike.
#include <cstdio>
#include <string>
#include <vector>

#include "engine/soft/paint_plain.h"
#include "platform/d3d/raster.h"
#include "platform/ddraw/surface_copy.h"

namespace bench {

struct VectorWidth {
    int bytes;           // 64 (AVX-512), 32 (AVX2) or 16 (SSE2)
    std::string suffix;  // of the runs' names and ratio rows: "" at the widest, "-avx2" at AVX2's forced
};

// Every vector form at `bytes` wide, kept to what the processor has (64: the
// widest it has).
inline void UseVectorBytes(int bytes)
{
    SetPainterVectorBytes(bytes);
    SetSurfaceCopyVectorBytes(bytes);
    raster::SetVectorForms(bytes >= 64 ? 3 : (bytes >= 32 ? 2 : 1));
}

// The widest, then AVX2's where the widest is wider; left at the widest.
inline std::vector<VectorWidth> VectorWidths()
{
    UseVectorBytes(64);
    const int widest = PainterVectorBytes();
    std::vector<VectorWidth> all{{widest, ""}};
    if (widest > 32) all.push_back({32, "-avx2"});
    return all;
}

inline const char* InstructionSetOf(int bytes) { return bytes >= 64 ? "AVX-512" : (bytes >= 32 ? "AVX2" : "SSE2"); }

// Says what the runs' widths were, before the figures.
inline void PrintVectorWidths(const std::vector<VectorWidth>& widths)
{
    const int widest = widths.front().bytes;
    std::printf("vector width: the widest this processor has, %d bytes (%s)", widest, InstructionSetOf(widest));
    if (widths.size() > 1) {
        std::printf("; names ending in -avx2: the AVX2 width (32 bytes) forced\n");
    } else if (widest == 32) {
        std::printf(", is the AVX2 width: each figure stands for both, measured once\n");
    } else {
        std::printf("; the processor has no AVX2 width to force\n");
    }
}

}  // namespace bench
