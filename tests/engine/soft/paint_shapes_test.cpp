// Circle, rectangle and line painters: which pixels, in which order, how often.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/soft/paint_circle.h"
#include "engine/soft/paint_rect_line.h"
#include "engine/soft/paint_setup.h"
#include "engine/soft/paint_triangle.h"
#include "support/paint_test_images.h"

using paint_test::SetPaintState;
using paint_test::TestImage;

namespace {

using Point = std::pair<int, int>;

constexpr RECT kWide{-1000, -1000, 1000, 1000};

std::map<Point, int> OutlineCounts(int radius, RECT area = kWide)
{
    std::map<Point, int> counts;
    WalkCircleOutline(area, 0, 0, radius, [&](int x, int y) { ++counts[{x, y}]; });
    return counts;
}

// Row -> (left, right) of a disc around (0, 0), and how often a row came.
std::map<int, std::pair<int, int>> DiscRows(int radius, RECT area = kWide, int* repeats = nullptr)
{
    std::vector<BYTE> marks(static_cast<size_t>(area.bottom - area.top));
    std::map<int, std::pair<int, int>> rows;
    int again = 0;
    WalkDiscSpans(area, 0, 0, radius, marks.data(), [&](int y, int xl, int xr) {
        again += rows.count(y) ? 1 : 0;
        rows[y] = {xl, xr};
    });
    if (repeats) *repeats = again;
    return rows;
}

std::vector<Point> LinePixels(RECT area, int x1, int y1, int x2, int y2)
{
    std::vector<Point> out;
    LineWalk w;
    if (SetupLineWalk(area, x1, y1, x2, y2, &w)) WalkLine(w, [&](int x, int y) { out.emplace_back(x, y); });
    return out;
}

}  // namespace

TEST(PaintCircleGeometry, DiscRowsOfRadiusFiveAndTen)
{
    int repeats = -1;
    const auto r5 = DiscRows(5, kWide, &repeats);
    EXPECT_EQ(repeats, 0);
    const std::map<int, std::pair<int, int>> want5 = {
        {-5, {0, 0}}, {-4, {-3, 3}}, {-3, {-4, 4}}, {-2, {-5, 5}}, {-1, {-5, 5}}, {0, {-5, 5}},
        {1, {-5, 5}}, {2, {-5, 5}},  {3, {-4, 4}},  {4, {-3, 3}},  {5, {0, 0}}};
    EXPECT_EQ(r5, want5);

    const auto r10 = DiscRows(10);
    EXPECT_EQ(r10.size(), 21u);
    for (int y : {-10, 10}) EXPECT_EQ(r10.at(y), std::make_pair(0, 0)) << y;
    for (int y : {-9, 9}) EXPECT_EQ(r10.at(y), std::make_pair(-5, 5)) << y;
    for (const auto& [y, span] : r10) EXPECT_EQ(span.first, -span.second) << y;
}

TEST(PaintCircleGeometry, OutlineRepeatsExactlyTheCoincidingPoints)
{
    const auto r0 = OutlineCounts(0);
    EXPECT_EQ(r0, (std::map<Point, int>{{{0, 0}, 4}}));

    struct Case {
        int radius;
        std::set<Point> twice;
    };
    const Case cases[] = {
        {3, {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}}},
        {5, {}},
        {10, {{-7, -7}, {7, -7}, {-7, 7}, {7, 7}}},
    };
    for (const Case& c : cases) {
        std::set<Point> twice;
        for (const auto& [p, n] : OutlineCounts(c.radius)) {
            EXPECT_LE(n, 2) << c.radius;
            if (n == 2) twice.insert(p);
        }
        EXPECT_EQ(twice, c.twice) << "radius " << c.radius;
    }
    // The outline's rows at +-10 reach from -3 to 3.
    std::set<int> top;
    for (const auto& [p, n] : OutlineCounts(10))
        if (p.second == -10) top.insert(p.first);
    EXPECT_EQ(top, (std::set<int>{-3, -2, -1, 0, 1, 2, 3}));
}

TEST(PaintCircleGeometry, ClippedDiscKeepsRowsInsideAndClampsThem)
{
    // Centre above the area: only rows 0..2 remain, clamped at 0 and 3.
    const RECT area{0, 0, 4, 10};
    std::vector<BYTE> marks(10);
    std::map<int, std::pair<int, int>> rows;
    WalkDiscSpans(area, 1, -3, 5, marks.data(), [&](int y, int xl, int xr) { rows[y] = {xl, xr}; });
    // Rows -3+3 = 0 spans -3..5, -3+4 = 1 spans -2..4, -3+5 = 2 is the pixel 1.
    EXPECT_EQ(rows, (std::map<int, std::pair<int, int>>{{0, {0, 3}}, {1, {0, 3}}, {2, {1, 1}}}));
}

namespace {

// The midpoint walk as the painters define it, every pass walked: the
// outline's points and the disc's spans in painting order, clipped to area.
struct Drawn {
    std::vector<Point> points;
    std::vector<std::array<long long, 3>> spans;  // row, left, right
};

Drawn EveryPass(RECT area, long long cx, long long cy, long long r)
{
    Drawn out;
    const auto put = [&](long long x, long long y) {
        if (x >= area.left && x < area.right && y >= area.top && y < area.bottom)
            out.points.emplace_back(static_cast<int>(x), static_cast<int>(y));
    };
    std::vector<char> marked(static_cast<size_t>(area.bottom - area.top));
    const auto row = [&](long long y, long long xl, long long xr) {
        if (y < area.top || y >= area.bottom || xr < area.left || xl >= area.right) return;
        if (marked[static_cast<size_t>(y - area.top)]++ != 0) return;
        out.spans.push_back({y, std::max<long long>(xl, area.left), std::min<long long>(xr, area.right - 1)});
    };
    long long a = r, b = 0, d = 3 - 2 * r;
    for (bool first = true;; first = false) {
        if (first) {
            put(cx - a, cy + b), put(cx + a, cy + b), put(cx + b, cy + a), put(cx - b, cy - a);
            row(cy, cx - a, cx + a), row(cy + a, cx - b, cx + b), row(cy - a, cx - b, cx + b);
        } else {
            put(cx - a, cy + b), put(cx + a, cy + b), put(cx - a, cy - b), put(cx + a, cy - b);
            put(cx - b, cy + a), put(cx + b, cy + a), put(cx - b, cy - a), put(cx + b, cy - a);
            row(cy + b, cx - a, cx + a), row(cy - b, cx - a, cx + a);
        }
        if (d >= 0) row(cy + a, cx - b, cx + b), row(cy - a, cx - b, cx + b);
        if (d >= 0) d -= 4 * --a;
        d += 4 * ++b + 2;
        if (a < b) break;
    }
    return out;
}

Drawn Walked(RECT area, int cx, int cy, int r)
{
    Drawn out;
    WalkCircleOutline(area, cx, cy, r, [&](int x, int y) { out.points.emplace_back(x, y); });
    std::vector<BYTE> marks(static_cast<size_t>(area.bottom - area.top));
    WalkDiscSpans(area, cx, cy, r, marks.data(), [&](int y, int xl, int xr) { out.spans.push_back({y, xl, xr}); });
    return out;
}

}  // namespace

// The walk skips the passes that cannot reach the draw area: what it draws,
// and in which order, stays that of the walk over every pass, for circles
// inside, across and around the area, with arcs crossing it at every angle
// (the steep end of the octant included) and radii up to a million.
TEST(PaintCircleGeometry, SkippedPassesChangeNothingDrawn)
{
    const RECT areas[] = {{0, 0, 640, 480}, {100, 50, 141, 90}};
    struct Case {
        int cx, cy, r;
    };
    std::vector<Case> cases;
    for (int r = 0; r <= 260; ++r) cases.push_back({320, 240, r});
    for (int r = 0; r <= 200; r += 7) cases.push_back({-60, 300, r}), cases.push_back({700, -30, r});
    std::mt19937 random(48);
    for (int i = 0; i < 108; ++i) {
        // A centre one radius (give or take) away from a point of the area.
        const int r = 2 + static_cast<int>(random() % (i < 100 ? 100000 : 1000000));
        const double turn = (random() % 3600) * 3.14159265358979 / 1800;
        const int jitter = static_cast<int>(random() % 41) - 20;
        cases.push_back({static_cast<int>(120 - (r + jitter) * std::cos(turn)),
                         static_cast<int>(70 - (r + jitter) * std::sin(turn)), r});
    }
    cases.push_back({320, 240, 1000000});                       // around the area
    cases.push_back({320 - 70711, 240 - 70711, 100000});        // the octant's end in the area
    cases.push_back({-1000000, 240, 1000000 + 320});            // the arc's steepest part in the area
    for (const RECT& area : areas) {
        for (const Case& c : cases) {
            const Drawn want = EveryPass(area, c.cx, c.cy, c.r), got = Walked(area, c.cx, c.cy, c.r);
            ASSERT_EQ(got.points, want.points) << c.cx << "," << c.cy << " r " << c.r << " area " << area.left;
            ASSERT_EQ(got.spans, want.spans) << c.cx << "," << c.cy << " r " << c.r << " area " << area.left;
        }
    }
}

// A walk costs the draw area's rows and columns, not the circle's size: the
// passes it visits stay within four per row and column of the area for
// radii up to the end of the range, wherever the centre lies. The budget
// stops a walk that goes beyond, so the test ends at once.
TEST(PaintCircle, AWalkCostsTheDrawAreaItCovers)
{
    constexpr int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    constexpr std::uint64_t kBound = 4 * (640 + 480) + 8;
    TestImage img(640, 480, MEMIMG_R5G6B5);
    SetPaintState({0, 0, 640, 480});
    struct Case {
        int cx, cy, r, fill;
        long long painted;  // pixels changed, -1: some
    };
    const Case cases[] = {
        {320, 240, 1000000000, 1, 640 * 480},  // covers the area: paints it
        {320, 240, kMax, 1, 640 * 480},
        {320, 240, kMax, 0, 0},                // around the area
        {-1500000000, 240, 1000000000, 0, 0},  // wholly left of it
        {kMin, kMin, kMax, 0, 0},
        {kMin, kMin, kMax, 1, 0},
        {kMax, kMax, kMax, 1, 0},
        {320, 240 + 1000000000, 1000000000 - 100, 0, -1},  // its top arc across the area
        {320 - 707106781, 240 - 707106781, 1000000000, 0, -1},
        {320, 240 + 1000000000, 1000000000 - 100, 1, -1},
    };
    for (const Case& c : cases) {
        img.Fill(0);
        gCircleWalkPasses = 0;
        gCircleWalkBudget = kBound + 1;
        PaintMemImgCircle(img.get(), c.cx, c.cy, c.r, 0xFFFF, c.fill);
        gCircleWalkBudget = 0;
        EXPECT_LE(gCircleWalkPasses, kBound) << c.cx << "," << c.cy << " r " << c.r << " fill " << c.fill;
        const long long painted = static_cast<long long>(img.Changed(0).size());
        if (c.painted >= 0) EXPECT_EQ(painted, c.painted) << c.cx << "," << c.cy << " r " << c.r;
        else EXPECT_GT(painted, 100) << c.cx << "," << c.cy << " r " << c.r;
    }
}

TEST(PaintCircle, AddModeShowsRepeatedPointsAndNegativeRadiusPaintsNothing)
{
    TestImage img(16, 16, MEMIMG_X8R8G8B8);
    SetPaintState({0, 0, 16, 16}, 2, 255);
    // Blue 16 enters add as (255 * 16) >> 8 = 15 per application.
    PaintMemImgCircle(img.get(), 8, 8, 0, 0x10, 0);
    EXPECT_EQ(img.At(8, 8), 60u);
    EXPECT_EQ(img.Changed(0).size(), 1u);

    img.Fill(0);
    PaintMemImgCircle(img.get(), 8, 8, 0, 0x10, 1);
    EXPECT_EQ(img.At(8, 8), 15u);

    img.Fill(0);
    PaintMemImgCircle(img.get(), 8, 8, -3, 0x10, 0);
    PaintMemImgCircle(img.get(), 8, 8, -3, 0x10, 1);
    EXPECT_TRUE(img.Changed(0).empty());
}

TEST(PaintRect, CornersInAnyOrderAndWholeImage)
{
    TestImage img(16, 12, MEMIMG_R5G6B5);
    SetPaintState({2, 1, 14, 11});
    const int rect[4] = {10, 10, 5, 5};
    PaintMemImgRect(img.get(), rect, 0xF81F);
    std::vector<Point> want;
    for (int y = 5; y < 10; ++y)
        for (int x = 5; x < 10; ++x) want.emplace_back(x, y);
    EXPECT_EQ(img.Changed(0), want);

    // Whole image, cut to the draw area; the odd width (12) is filled out.
    img.Fill(0);
    PaintMemImgRect(img.get(), nullptr, 0x1234);
    EXPECT_EQ(img.Changed(0).size(), 12u * 10u);
    EXPECT_EQ(img.At(13, 10), 0x1234u);
    EXPECT_EQ(img.At(14, 10), 0u);

    TestImage withAlpha(8, 8, MEMIMG_X8R8G8B8, 0, 1);
    PaintMemImgRect(withAlpha.get(), nullptr, 0x123456);
    EXPECT_TRUE(withAlpha.Changed(0).empty());
}

// The copy fills its rows as blocks: every width (whole vector steps and
// their tails), any start in the row, 16 and 32 bits, tinted or not, alpha
// 255 as copy, cut to any draw area, give the bits of the one-pixel copy
// step that painted each pixel before.
TEST(PaintRect, CopyRowsGiveTheBitsOfTheOnePixelStep)
{
    std::mt19937 rng(3109);
    for (int round = 0; round < 600; ++round) {
        const int colourType = round % 2;
        TestImage got(44, 6, colourType), want(44, 6, colourType);
        got.FillPattern(static_cast<std::uint32_t>(round));
        want.FillPattern(static_cast<std::uint32_t>(round));
        const LONG left = static_cast<LONG>(rng() % 8), top = static_cast<LONG>(rng() % 2);
        const RECT area{left, top, left + 30 + static_cast<LONG>(rng() % 14), 6};
        const bool alpha = rng() % 3 == 0;
        const std::uint32_t bright = rng() % 2 == 0 ? 0xFFFFFFu : static_cast<std::uint32_t>(rng() & 0xFFFFFF);
        SetPaintState(area, alpha ? 1 : 0, alpha ? 255 : 0, bright);
        const int x = static_cast<int>(rng() % 52) - 6, w = static_cast<int>(rng() % 41);
        const int y = static_cast<int>(rng() % 6) - 1, h = static_cast<int>(rng() % 6);
        const int rect[4] = {x + w, y, x, y + h};
        const std::uint32_t colour = rng();
        PaintMemImgRect(got.get(), rect, static_cast<int>(colour));
        // The one-pixel step over the rectangle as the painter orders and cuts it.
        const PaintCallState st = ReadPaintCallState(want.get());
        RECT r{x, y, x + w, y + h};
        ClipPaintRect(&r, st.area);
        DispatchSolid(colourType, colour, st, [&](const auto& pixel) {
            constexpr int kBytes = std::remove_cvref_t<decltype(pixel)>::kBytes;
            for (LONG py = r.top; py < r.bottom; ++py)
                for (LONG px = r.left; px < r.right; ++px)
                    pixel(want->Pixels + py * want->Pitch + px * kBytes);
        });
        for (int py = 0; py < 6; ++py)
            for (int px = 0; px < 44; ++px)
                ASSERT_EQ(got.At(px, py), want.At(px, py)) << "round " << round << " pixel " << px << "," << py;
    }
}

TEST(PaintLineGeometry, PixelLists)
{
    struct Case {
        RECT area;
        int x1, y1, x2, y2;
        std::vector<Point> want;
    };
    const RECT a{0, 0, 100, 100};
    const Case cases[] = {
        {a, 0, 0, 10, 5, {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}}},
        {a, 0, 0, 0, 0, {}},
        {a, 0, 0, 4, 4, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
        {a, -5, 3, 5, 3, {{0, 3}, {1, 3}, {2, 3}, {3, 3}, {4, 3}}},
        {a, 2, 0, 2, -3, {{2, 0}}},  // upwards, the end beyond the top edge
        // Starting left of the area: the row the line has at x = 0, truncated
        // (2.5 -> 2), and the walk runs from there.
        {a, -5, 0, 5, 5, {{0, 2}, {1, 2}, {2, 3}, {3, 3}, {4, 4}}},
        // Passing outside the area's corner: clipping would turn it round.
        {a, -10, 5, 5, -10, {}},
        {a, 100, 0, 200, 50, {}},  // wholly right of the area
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LinePixels(c.area, c.x1, c.y1, c.x2, c.y2), c.want)
            << c.x1 << "," << c.y1 << " -> " << c.x2 << "," << c.y2;
    }
}

TEST(PaintLine, BoxFrameLinesPaintEveryFramePixelOnce)
{
    TestImage img(32, 32, MEMIMG_X8R8G8B8);
    SetPaintState({0, 0, 32, 32}, 2, 255);
    const int x1 = 3, y1 = 4, x2 = 13, y2 = 9;
    const PaintLine lines[4] = {{x1, y1, x2 - 1, y1, 0x10, 0},
                                {x2 - 1, y1, x2 - 1, y2 - 1, 0x10, 0},
                                {x2 - 1, y2 - 1, x1, y2 - 1, 0x10, 0},
                                {x1, y2 - 1, x1, y1, 0x10, 0}};
    PaintMemImgLines(img.get(), lines, 4);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const bool frame = (x == x1 || x == x2 - 1 || y == y1 || y == y2 - 1) && x >= x1 && x < x2 && y >= y1 &&
                               y < y2;
            EXPECT_EQ(img.At(x, y), frame ? 15u : 0u) << x << "," << y;
        }
    }
}

// The blend settings every solid-colour painter resolves the same way.
TEST(PaintSolidColour, ModesParametersAndTintAcrossPainters)
{
    using Paint = void (*)(MEMIMG*, int);
    const Paint painters[] = {
        [](MEMIMG* m, int c) { PaintMemImgCircle(m, 4, 4, 2, c, 1); },
        [](MEMIMG* m, int c) {
            const int r[4] = {1, 1, 7, 7};
            PaintMemImgRect(m, r, c);
        },
        [](MEMIMG* m, int c) { PaintMemImgLine(m, 0, 4, 8, 4, c); },
        [](MEMIMG* m, int c) {
            const PaintTriangle t{{{1, 1, 0, 0}, {7, 1, 0, 0}, {4, 7, 0, 0}}};
            PaintMemImgTriangle(m, nullptr, &t, 0, nullptr, c);
        },
    };
    struct Case {
        int colourType;
        int mode, param;
        std::uint32_t bright, background, colour, want;
    };
    const Case cases[] = {
        {1, 0, 0, 0xFFFFFF, 0x11223344, 0xAA102030, 0xAA102030},   // copy writes the whole word
        {1, 1, 255, 0xFFFFFF, 0x11223344, 0xAA102030, 0xAA102030}, // alpha 255 = copy
        {1, 1, 0, 0xFFFFFF, 0x11223344, 0xAA102030, 0x11223344},   // alpha 0 paints nothing
        {1, 2, 0, 0xFFFFFF, 0x11223344, 0xAA102030, 0x11223344},   // add 0 nothing
        {1, 3, 0, 0xFFFFFF, 0x11223344, 0xAA102030, 0x11223344},   // subtract 0 nothing
        {1, 5, 255, 0xFFFFFF, 0x11223344, 0xAA102030, 0x11223344}, // unknown mode
        {1, -1, 255, 0xFFFFFF, 0x11223344, 0xAA102030, 0x11223344},
        // Alpha 128: (256 d + (c - d) 128) >> 8 per byte, byte 3 kept.
        {1, 1, 128, 0xFFFFFF, 0x11204060, 0xAA6080A0, 0x11406080},
        // Tint on copy: red 192 under bright red 255 -> 191, others 0, byte 3 kept.
        {1, 0, 0, 0xFF0000, 0, 0x55C08040, 0x55BF0000},
        // Multiply: (c * d) >> 8 per byte, byte 3 of d kept.
        {1, 4, 0, 0xFFFFFF, 0x77808080, 0x00FF4000, 0x777F2000},
        {0, 0, 0, 0xFFFFFF, 0x1234, 0xABCDEF01, 0xEF01},           // 16-bit copy: the low 16 bits
        {0, 4, 0, 0xFFFFFF, 0xFFFF, 0x8410, 0x7BEF},               // 16-bit multiply: (c * d) >> 5, >> 6, >> 5
    };
    for (const Case& c : cases) {
        for (size_t i = 0; i < std::size(painters); ++i) {
            TestImage img(9, 9, c.colourType);
            img.Fill(c.background);
            SetPaintState({0, 0, 9, 9}, c.mode, c.param, c.bright);
            painters[i](img.get(), static_cast<int>(c.colour));
            EXPECT_EQ(img.At(4, 4), c.want) << "painter " << i << " mode " << c.mode << " param " << c.param;
            EXPECT_EQ(img.At(8, 8), c.background) << "painter " << i;
        }
    }
}
