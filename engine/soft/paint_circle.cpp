/*
 * The header's walks decide which points or rows are painted, already clipped to the draw area,
 * and DispatchSolid supplies the pixel writer for the image's colour type and the current blend
 * state.
 */
#include "engine/soft/paint_circle.h"

#include "engine/frame/base/heap.h"
#include "engine/soft/paint_setup.h"

int PaintMemImgCircle(MEMIMG* dst, int cx, int cy, int radius, int colour, int fill)
{
    const PaintCallState st = ReadPaintCallState(dst);
    if (radius < 0 || st.area.right <= st.area.left || st.area.bottom <= st.area.top) return 0;
    BYTE* marks = nullptr;
    if (fill != 0) {
        // One zeroed byte per row, indexed from area.top, lets WalkDiscSpans paint each row once;
        // a second pass would blend it twice. Outlines need none.
        marks = static_cast<BYTE*>(AllocTrackedBlockZero(st.area.bottom - st.area.top, __FILE__, __LINE__));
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
    FreeTrackedBlock(marks);
    return 0;
}
