// The plain painter's 32-byte vector spans. Built for AVX2 (every file named
// *_avx2.cpp is); called only where the processor has it.
#define PLAIN_LANES_NAMESPACE plain_lanes_avx2
#include "engine/soft/paint_plain_lanes.h"

extern const std::array<PlainSpanFn, PixelConfigSlots> kPlainSpans32 =
    MakeLoopTable<plain_lanes_avx2::kVectorConfigs, plain_lanes_avx2::PlainSpan32, PlainSpanFn>();
