// The plain painter's 64-byte vector spans. Built for AVX-512 with its byte
// and word instructions (every file named *_avx512.cpp is); called only where
// the processor has them.
#define PLAIN_LANES_NAMESPACE plain_lanes_avx512
#include "engine/soft/paint_plain_lanes.h"

extern const std::array<PlainSpanFn, PixelConfigSlots> kPlainSpans64 =
    MakeLoopTable<plain_lanes_avx512::kVectorConfigs, plain_lanes_avx512::PlainSpan64, PlainSpanFn>();
