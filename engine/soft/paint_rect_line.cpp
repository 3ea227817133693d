#include "engine/soft/paint_rect_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/frame/base/numbers.h"
#include "engine/soft/paint_setup.h"

namespace {

int Min2(int a, int b) { return a < b ? a : b; }
int Max2(int a, int b) { return a > b ? a : b; }

// Rows of n pixels of one value, pitch apart, as the copy step stores each
// pixel: the value whole (its low 16 bits at 16 bits). A row is covered by
// stores of the widest size it holds (sixteen bytes, else eight, four, two),
// the last one ending at the row's end; where it overlaps the one before
// (n not a multiple of the size), those pixels get the same value twice.
// The row's length decides the stores once, not at every row.
template <int Bytes>
void FillRows(BYTE* row, long pitch, int n, int rows, std::uint32_t value)
{
    const long bytes = static_cast<long>(n) * Bytes;
    const std::uint64_t v8 = Bytes == 4 ? value * 0x0000000100000001ull : (value & 0xFFFFu) * 0x0001000100010001ull;
    const auto put = [](BYTE* p, const auto& v) { std::memcpy(p, &v, sizeof v); };
    if (bytes >= 16) {
        const long last = bytes - 16;
#if defined(__SSE2__)
        const __m128i v = _mm_set1_epi64x(static_cast<long long>(v8));
        const auto put16 = [&](BYTE* p) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); };
#else
        const auto put16 = [&](BYTE* p) {
            put(p, v8);
            put(p + 8, v8);
        };
#endif
        if (bytes <= 32) {
            for (int y = 0; y < rows; ++y, row += pitch) {
                put16(row);
                put16(row + last);
            }
        } else {
            for (int y = 0; y < rows; ++y, row += pitch) {
                for (long i = 0; i < last; i += 16) put16(row + i);
                put16(row + last);
            }
        }
    } else if (bytes >= 8) {
        for (int y = 0; y < rows; ++y, row += pitch) {
            put(row, v8);
            put(row + bytes - 8, v8);
        }
    } else if (bytes >= 4) {
        const auto v4 = static_cast<std::uint32_t>(v8);
        for (int y = 0; y < rows; ++y, row += pitch) {
            put(row, v4);
            put(row + bytes - 4, v4);
        }
    } else {
        const auto v2 = static_cast<std::uint16_t>(v8);
        for (int y = 0; y < rows; ++y, row += pitch) put(row, v2);
    }
}

}  // namespace

void FillSolidRows(BYTE* row, long pitch, int width, int rows, int bytes, std::uint32_t value)
{
    if (bytes == 4) FillRows<4>(row, pitch, width, rows, value);
    else FillRows<2>(row, pitch, width, rows, value);
}

int PaintMemImgRect(MEMIMG* dst, const int* rect, int colour)
{
    if (dst->PaletteFlag != 0 || dst->AlphaFlag != 0) return 0;
    RECT r;
    if (rect == nullptr) {
        r = {0, 0, dst->Width, dst->Height};
    } else {
        r = {Min2(rect[0], rect[2]), Min2(rect[1], rect[3]), Max2(rect[0], rect[2]), Max2(rect[1], rect[3])};
    }
    const PaintCallState st = ReadPaintCallState(dst);
    ClipPaintRect(&r, st.area);
    if (r.right <= r.left || r.bottom <= r.top) return 0;
    DispatchSolid(dst->ColorType, static_cast<std::uint32_t>(colour), st, [&](const auto& pixel) {
        using Pixel = std::remove_cvref_t<decltype(pixel)>;
        constexpr int kBytes = Pixel::kBytes;
        const int width = r.right - r.left;
        const long pitch = dst->Pitch;
        BYTE* row = dst->Pixels + static_cast<long>(r.top) * pitch + static_cast<long>(r.left) * kBytes;
        if constexpr (Pixel::kConfig.mode == 0) {
            // The copy writes the (tinted) colour itself: rows go out as blocks.
            FillRows<kBytes>(row, pitch, width, r.bottom - r.top, pixel.colour);
        } else {
            for (int y = r.top; y < r.bottom; ++y, row += pitch) {
                BYTE* p = row;
                for (int i = 0; i < width; ++i, p += kBytes) pixel(p);
            }
        }
    });
    return 0;
}

bool SetupLineWalk(const RECT& area, int x1, int y1, int x2, int y2, LineWalk* walk)
{
    const int left = area.left, top = area.top, right = area.right, bottom = area.bottom;
    if (right <= left || bottom <= top) return false;
    // Wholly outside (right and bottom exclusive).
    if (Max2(y1, y2) < top || Max2(x1, x2) < left || Min2(x1, x2) >= right || Min2(y1, y2) >= bottom) return false;

    // Slopes and intercepts of the unclipped line, in double precision; the
    // differences are formed in double so that no int difference overflows.
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    const double K = y1 == y2 ? 0.0 : dx / dy;
    const double L = x1 == x2 ? 0.0 : dy / dx;
    const double N = x1 - y1 * K;
    const double M = y1 - x1 * L;

    if (x1 < left) {
        x1 = left;
        y1 = DoubleToInt(M + left * L);
    } else if (x1 >= right) {
        x1 = right - 1;
        y1 = DoubleToInt(M + (right - 1) * L);
    }
    if (x2 < left) {
        x2 = left - 1;
        y2 = DoubleToInt(M + (left - 1) * L);
    } else if (x2 >= right) {
        x2 = right;
        y2 = DoubleToInt(M + right * L);
    }
    if (y1 < top) {
        y1 = top;
        x1 = DoubleToInt(N + top * K);
    } else if (y1 >= bottom) {
        y1 = bottom - 1;
        x1 = DoubleToInt(N + (bottom - 1) * K);
    }
    if (y2 < top) {
        y2 = top - 1;
        x2 = DoubleToInt(N + (top - 1) * K);
    } else if (y2 >= bottom) {
        y2 = bottom;
        x2 = DoubleToInt(N + bottom * K);
    }
    x1 = std::clamp(x1, left, right - 1);
    y1 = std::clamp(y1, top, bottom - 1);
    x2 = std::clamp(x2, left - 1, right);
    y2 = std::clamp(y2, top - 1, bottom);

    const int ux = x2 - x1, uy = y2 - y1;
    if (ux == 0 && uy == 0) return false;
    // A line that passes outside a corner of the area clips to ends that run
    // against its own direction; it has no pixel inside.
    if ((dx > 0 && ux < 0) || (dx < 0 && ux > 0) || (dy > 0 && uy < 0) || (dy < 0 && uy > 0)) return false;

    const int ax = ux < 0 ? -ux : ux, ay = uy < 0 ? -uy : uy;
    walk->x = x1;
    walk->y = y1;
    walk->stepX = ux < 0 ? -1 : 1;
    walk->stepY = uy < 0 ? -1 : 1;
    walk->xMajor = ax >= ay;
    walk->major = walk->xMajor ? ax : ay;
    walk->minor = walk->xMajor ? ay : ax;
    return true;
}

int PaintMemImgLine(MEMIMG* dst, int x1, int y1, int x2, int y2, int colour)
{
    const PaintCallState st = ReadPaintCallState(dst);
    LineWalk walk;
    if (!SetupLineWalk(st.area, x1, y1, x2, y2, &walk)) return 0;
    DispatchSolid(dst->ColorType, static_cast<std::uint32_t>(colour), st, [&](const auto& pixel) {
        constexpr int kBytes = std::remove_cvref_t<decltype(pixel)>::kBytes;
        WalkLine(walk, [&](int x, int y) {
            pixel(dst->Pixels + static_cast<long>(y) * dst->Pitch + static_cast<long>(x) * kBytes);
        });
    });
    return 0;
}

int PaintMemImgLines(MEMIMG* dst, const PaintLine* lines, int count)
{
    for (int i = 0; i < count; ++i) {
        PaintMemImgLine(dst, lines[i].x1, lines[i].y1, lines[i].x2, lines[i].y2, lines[i].colour);
    }
    return 0;
}
