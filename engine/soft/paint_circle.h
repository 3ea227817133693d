// Circle outlines and filled discs of one colour painted into a MEMIMG with
// the current blend mode, parameter and tint, clipped to the draw area.
#pragma once

#include <cstdint>

#include "engine/soft/memimg.h"
#include "platform/types.h"

// Paints the outline (fill 0) or the disc (fill non-zero) of radius pixels
// around (cx, cy); radius 0 paints the centre, a negative radius nothing.
// The result carries no meaning.
int PaintMemImgCircle(MEMIMG* dst, int cx, int cy, int radius, int colour, int fill);

// The midpoint walk shared by both forms: calls pass(a, b, d, first) once per
// pass, before the pass's step.
template <class Pass>
void WalkCirclePasses(int radius, Pass&& pass)
{
    std::int64_t a = radius, b = 0, d = 3 - 2 * static_cast<std::int64_t>(radius);
    for (bool first = true;; first = false) {
        pass(a, b, d, first);
        if (d >= 0) {
            --a;
            d -= 4 * a;
        }
        ++b;
        d += 4 * b + 2;
        if (a < b) break;
    }
}

// Outline points in painting order, duplicates included: plot(x, y) for each
// point inside area (right and bottom exclusive).
template <class Plot>
void WalkCircleOutline(const RECT& area, int cx, int cy, int radius, Plot&& plot)
{
    if (radius < 0) return;
    const auto put = [&](std::int64_t x, std::int64_t y) {
        if (x >= area.left && x < area.right && y >= area.top && y < area.bottom) {
            plot(static_cast<int>(x), static_cast<int>(y));
        }
    };
    const std::int64_t X = cx, Y = cy;
    WalkCirclePasses(radius, [&](std::int64_t a, std::int64_t b, std::int64_t, bool first) {
        if (first) {
            put(X - a, Y + b);
            put(X + a, Y + b);
            put(X + b, Y + a);
            put(X - b, Y - a);
            return;
        }
        put(X - a, Y + b);
        put(X + a, Y + b);
        put(X - a, Y - b);
        put(X + a, Y - b);
        put(X - b, Y + a);
        put(X + b, Y + a);
        put(X - b, Y - a);
        put(X + b, Y - a);
    });
}

// Disc rows in painting order: span(y, xl, xr) for each row painted, clamped
// to area, every row at most once; the first span that reaches a row decides
// its extent. marks holds one zeroed byte per row of area (top to bottom - 1).
template <class Span>
void WalkDiscSpans(const RECT& area, int cx, int cy, int radius, BYTE* marks, Span&& span)
{
    if (radius < 0) return;
    const auto row = [&](std::int64_t y, std::int64_t xl, std::int64_t xr) {
        if (y < area.top || y >= area.bottom) return;
        if (xl > xr || xr < area.left || xl >= area.right) return;
        BYTE& mark = marks[y - area.top];
        if (mark != 0) return;
        if (xl < area.left) xl = area.left;
        if (xr > area.right - 1) xr = area.right - 1;
        mark = 1;
        span(static_cast<int>(y), static_cast<int>(xl), static_cast<int>(xr));
    };
    const std::int64_t X = cx, Y = cy;
    WalkCirclePasses(radius, [&](std::int64_t a, std::int64_t b, std::int64_t d, bool first) {
        if (first) {
            row(Y, X - a, X + a);
            row(Y + a, X - b, X + b);
            row(Y - a, X - b, X + b);
        } else {
            row(Y + b, X - a, X + a);
            row(Y - b, X - a, X + a);
        }
        if (d >= 0) {
            row(Y + a, X - b, X + b);
            row(Y - a, X - b, X + b);
        }
    });
}
