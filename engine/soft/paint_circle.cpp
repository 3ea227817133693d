#include "engine/soft/paint_circle.h"

#include <cstdlib>

#include "engine/soft/paint_setup.h"

int PaintMemImgCircle(MEMIMG* dst, int cx, int cy, int radius, int colour, int fill)
{
    const PaintCallState st = ReadPaintCallState(dst);
    if (radius < 0 || st.area.right <= st.area.left || st.area.bottom <= st.area.top) return 0;
    BYTE* marks = nullptr;
    if (fill != 0) {
        marks = static_cast<BYTE*>(std::calloc(static_cast<std::size_t>(st.area.bottom - st.area.top), 1));
        if (marks == nullptr) return 0;
    }
    DispatchSolid(dst->ColorType, static_cast<std::uint32_t>(colour), st, [&](const auto& pixel) {
        constexpr int kBytes = std::remove_cvref_t<decltype(pixel)>::kBytes;
        const auto at = [&](int x, int y) {
            return dst->Pixels + static_cast<long>(y) * dst->Pitch + static_cast<long>(x) * kBytes;
        };
        if (fill != 0) {
            WalkDiscSpans(st.area, cx, cy, radius, marks, [&](int y, int xl, int xr) {
                for (BYTE* p = at(xl, y); xl <= xr; ++xl, p += kBytes) pixel(p);
            });
        } else {
            WalkCircleOutline(st.area, cx, cy, radius, [&](int x, int y) { pixel(at(x, y)); });
        }
    });
    std::free(marks);
    return 0;
}
