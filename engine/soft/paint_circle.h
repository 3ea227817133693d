// Circle outlines and filled discs of one colour painted into a MEMIMG with
// the current blend mode, parameter and tint, clipped to the draw area.
#pragma once

#include <cmath>
#include <cstdint>

#include "engine/soft/memimg.h"
#include "platform/types.h"

// Paints the outline (fill 0) or the disc (fill non-zero) of radius pixels
// around (cx, cy); radius 0 paints the centre, a negative radius nothing.
// The result carries no meaning.
int PaintMemImgCircle(MEMIMG* dst, int cx, int cy, int radius, int colour, int fill);

// The passes circle walks have visited, for tests to count the work of a
// draw; and a budget of passes (0: none): once the count reaches it, walks
// stop short, so that a test of a walk's bound fails at once when the bound
// is broken.
inline std::uint64_t gCircleWalkPasses = 0;
inline std::uint64_t gCircleWalkBudget = 0;

// What a walk draws into: the rows and columns its points or spans must
// reach to be drawn (inclusive; an empty range when top > bottom), and
// whether it is a disc. Passes that reach none of them are skipped, so a
// walk costs the draw area it covers, not the circle's size.
struct CircleReach {
    std::int64_t top, bottom, left, right;
    bool disc;
};

namespace circle_walk {

using I64 = std::int64_t;
constexpr I64 kNever = INT64_MAX;

// Up to two ranges of distances k >= 0 from a centre c that put c + k or
// c - k inside [lo, hi].
struct Distances {
    I64 lo[2], hi[2];
    int n = 0;
    Distances(I64 c, I64 low, I64 high)
    {
        Add(low - c, high - c);
        Add(c - high, c - low);
    }
    void Add(I64 l, I64 h)
    {
        if (l < 0) l = 0;
        if (l > h) return;
        lo[n] = l;
        hi[n] = h;
        ++n;
    }
    bool Holds(I64 k) const
    {
        for (int i = 0; i < n; ++i)
            if (k >= lo[i] && k <= hi[i]) return true;
        return false;
    }
    // The least distance >= k in a range, or kNever.
    I64 NextFrom(I64 k) const
    {
        I64 best = kNever;
        for (int i = 0; i < n; ++i) {
            const I64 at = k > lo[i] ? k : lo[i];
            if (at <= hi[i] && at < best) best = at;
        }
        return best;
    }
};

// The largest x >= 0 with x * x <= v (v >= 0).
inline I64 FloorSqrt(I64 v)
{
    I64 x = static_cast<I64>(std::sqrt(static_cast<long double>(v)));
    while (x > 0 && static_cast<__int128>(x) * x > v) --x;
    while (static_cast<__int128>(x + 1) * (x + 1) <= v) ++x;
    return x;
}

// The midpoint walk of radius r in closed form. At pass b it stands at the
// largest a with a (a - 1) + b^2 < r^2, with d = 2 (a^2 - a + b^2 + 2b - r^2)
// + 3; a step keeps that while a - b >= 2 (a falls by one where
// a (a - 1) + (b + 1)^2 >= r^2, which is d >= 0). Valid up to Horizon().
struct ClosedForm {
    I64 r, r2;
    explicit ClosedForm(I64 radius) : r(radius), r2(radius * radius) {}
    I64 A(I64 b) const
    {
        const I64 n = r2 - b * b;
        if (n <= 0) return 0;
        I64 a = FloorSqrt(n) + 1;
        while (a > 0 && a * (a - 1) >= n) --a;
        return a;
    }
    I64 D(I64 a, I64 b) const
    {
        return static_cast<I64>(2 * (static_cast<__int128>(a) * a - a + static_cast<__int128>(b) * b + 2 * b - r2) +
                                3);
    }
    // The last pass whose a is at least a (1 <= a <= r).
    I64 LastPassAtLeast(I64 a) const { return FloorSqrt(r2 - a * (a - 1) - 1); }
    // The passes whose a lies in [lo, hi]: first and last (first > last
    // when none).
    void PassesWithin(I64 lo, I64 hi, I64* first, I64* last) const
    {
        *first = hi >= r ? 0 : LastPassAtLeast(hi + 1) + 1;
        *last = lo > r ? -1 : (lo <= 1 ? kNever : LastPassAtLeast(lo));
    }
    // The last pass the closed form reaches: the pass after the last one
    // with a - b >= 2 (r >= 2).
    I64 Horizon() const
    {
        I64 lo = 0, hi = r;  // A(lo) - lo >= 2; A(hi) - hi < 2
        while (hi - lo > 1) {
            const I64 mid = lo + (hi - lo) / 2;
            (A(mid) - mid >= 2 ? lo : hi) = mid;
        }
        return lo + 1;
    }
};

// The first pass at or after from (at most horizon) that can draw, or
// horizon when none before it can.
inline I64 NextReaching(const ClosedForm& f, const Distances& rows, const Distances& cols, bool disc, I64 from,
                        I64 horizon)
{
    I64 best = horizon;
    const auto take = [&](I64 b) {
        if (b >= from && b < best) best = b;
    };
    const I64 a = f.A(from);
    if (disc) {
        // Rows at distance b, and rows at distance a on the pass where a
        // falls (the last pass of each a).
        take(rows.NextFrom(from));
        for (int i = 0; i < rows.n; ++i) {
            const I64 at = a < rows.hi[i] ? a : rows.hi[i];
            if (at >= rows.lo[i] && at >= 1) take(f.LastPassAtLeast(at));
        }
        return best;
    }
    // Points at (a, b) and (b, a) from the centre: the pass's b in one set of
    // distances while its a lies in the other.
    const auto both = [&](const Distances& bs, const Distances& as) {
        for (int j = 0; j < as.n; ++j) {
            if (as.lo[j] > a) continue;
            I64 first, last;
            f.PassesWithin(as.lo[j], as.hi[j], &first, &last);
            const I64 start = first > from ? first : from;
            const I64 b = bs.NextFrom(start);
            if (b <= last) take(b);
        }
    };
    both(rows, cols);
    both(cols, rows);
    return best;
}

}  // namespace circle_walk

// The midpoint walk shared by both forms: calls pass(a, b, d, first) once per
// pass that can reach the draw area (the first always), before the pass's
// step. After each pass: if d >= 0, a falls by one and d -= 4a; then b grows
// by one and d += 4b + 2; the walk ends when a < b.
template <class Pass>
void WalkCirclePasses(std::int64_t cx, std::int64_t cy, int radius, const CircleReach& reach, Pass&& pass)
{
    using namespace circle_walk;
    const Distances rows(cy, reach.top, reach.bottom), cols(cx, reach.left, reach.right);
    const ClosedForm f(radius);
    I64 horizon = -1;  // worked out when a pass first draws nothing
    const auto reaches = [&](I64 a, I64 b, I64 d) {
        if (reach.disc) return rows.Holds(b) || (d >= 0 && rows.Holds(a));
        return (rows.Holds(b) && cols.Holds(a)) || (rows.Holds(a) && cols.Holds(b));
    };
    I64 a = radius, b = 0, d = 3 - 2 * static_cast<I64>(radius);
    for (bool first = true;; first = false) {
        if (gCircleWalkBudget != 0 && gCircleWalkPasses >= gCircleWalkBudget) return;
        ++gCircleWalkPasses;
        if (first || reaches(a, b, d)) {
            pass(a, b, d, first);
        } else if (radius >= 2) {
            // Over the passes that draw nothing, to the next one that can
            // (the closed form holds up to the horizon).
            if (horizon < 0) horizon = f.Horizon();
            const I64 next = b + 1 < horizon ? NextReaching(f, rows, cols, reach.disc, b + 1, horizon) : b + 1;
            if (next > b + 1) {
                b = next;
                a = f.A(b);
                d = f.D(a, b);
                continue;
            }
        }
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
    const CircleReach reach{area.top, std::int64_t{area.bottom} - 1, area.left, std::int64_t{area.right} - 1, false};
    WalkCirclePasses(X, Y, radius, reach, [&](std::int64_t a, std::int64_t b, std::int64_t, bool first) {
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
    const CircleReach reach{area.top, std::int64_t{area.bottom} - 1, area.left, std::int64_t{area.right} - 1, true};
    WalkCirclePasses(X, Y, radius, reach, [&](std::int64_t a, std::int64_t b, std::int64_t d, bool first) {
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
