// The plain painter's 16-byte vector spans (SSE2, part of every x86-64
// processor).
#define PLAIN_LANES_NAMESPACE plain_lanes_sse2
#include "engine/soft/paint_plain_lanes.h"

extern const std::array<PlainSpanFn, PixelConfigSlots> kPlainSpans16 =
    MakeLoopTable<plain_lanes_sse2::kVectorConfigs, plain_lanes_sse2::PlainSpan16, PlainSpanFn>();
