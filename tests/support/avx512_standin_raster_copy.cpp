// The rasteriser's 64-byte one-to-one copies, the source file
// platform/d3d/raster_copy_avx512.cpp itself, built over the stand-ins of
// avx512_standins.h within namespace avx512_standin (avx512_standin_forms.h).
// What that file includes is included here first, outside the namespace, so
// that its own includes find it done.
#include "support/avx512_standins.h"

#include <cstddef>

#include "support/avx512_standin_forms.h"

namespace avx512_standin {
#include "platform/d3d/raster_copy_avx512.cpp"
}  // namespace avx512_standin
