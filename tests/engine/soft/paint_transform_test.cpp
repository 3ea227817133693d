// Triangle, rotated and quad painters: coverage, texel mapping, refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "engine/soft/paint_quad.h"
#include "engine/soft/paint_rotate.h"
#include "engine/soft/paint_triangle.h"
#include "support/paint_test_images.h"

using paint_test::SetPaintState;
using paint_test::TestImage;

namespace {

using Point = std::pair<int, int>;
constexpr std::uint32_t kInk = 0xFFFFFFFFu;

std::set<Point> AsSet(const std::vector<Point>& v)
{
    return {v.begin(), v.end()};
}

// Pixels a one-colour triangle covers on a 64 x 64 image.
std::set<Point> Coverage(const PaintTriangle& t, RECT area = {0, 0, 64, 64})
{
    TestImage img(64, 64, MEMIMG_X8R8G8B8);
    SetPaintState(area);
    PaintMemImgTriangle(img.get(), nullptr, &t, 0, nullptr, static_cast<int>(kInk));
    return AsSet(img.Changed(0));
}

std::set<Point> Box(int x0, int y0, int x1, int y1)  // inclusive
{
    std::set<Point> s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) s.insert({x, y});
    return s;
}

PaintTriangle Tri(int x0, int y0, int x1, int y1, int x2, int y2)
{
    return {{{x0, y0, 0, 0}, {x1, y1, 0, 0}, {x2, y2, 0, 0}}};
}

}  // namespace

TEST(PaintTriangleCoverage, SpecifiedCases)
{
    // The bottom vertex's row is never painted; both span ends are.
    EXPECT_EQ(Coverage(Tri(0, 0, 10, 0, 5, 1)), Box(0, 0, 10, 0));
    // All vertices on rows 0 and 1: only the top vertex's row, where both edges
    // still start at column 0.
    EXPECT_EQ(Coverage(Tri(0, 0, 10, 1, 3, 1)), Box(0, 0, 0, 0));
    // On one line: nothing.
    EXPECT_TRUE(Coverage(Tri(0, 0, 5, 5, 10, 10)).empty());
    EXPECT_TRUE(Coverage(Tri(0, 3, 5, 3, 20, 3)).empty());

    // Above row 0: rows round toward zero, so the walk starts on row -2 and
    // reaches the bottom vertex's row 7.
    const std::set<Point> neg = Coverage(Tri(0, -3, 20, -3, 10, 7));
    std::set<int> rows;
    for (const Point& p : neg) rows.insert(p.second);
    EXPECT_EQ(*rows.begin(), 0);
    EXPECT_EQ(*rows.rbegin(), 7);
    std::set<int> row0, row7;
    for (const Point& p : neg) {
        if (p.second == 0) row0.insert(p.first);
        if (p.second == 7) row7.insert(p.first);
    }
    EXPECT_EQ(*row0.begin(), 2);
    EXPECT_EQ(*row0.rbegin(), 18);
    EXPECT_EQ(row7, (std::set<int>{9, 10, 11}));
}

TEST(PaintTriangleCoverage, OneColourQuadPaintsItsDiagonalTwice)
{
    TestImage img(48, 48, MEMIMG_X8R8G8B8);
    SetPaintState({0, 0, 48, 48}, 2, 255);
    const PaintTriangle a{{{10, 10, 0, 0}, {30, 10, 0, 0}, {10, 30, 0, 0}}};
    const PaintTriangle b{{{30, 10, 0, 0}, {10, 30, 0, 0}, {30, 30, 0, 0}}};
    PaintMemImgTriangle(img.get(), nullptr, &a, 0, nullptr, 0x10);
    PaintMemImgTriangle(img.get(), nullptr, &b, 0, nullptr, 0x10);
    EXPECT_EQ(AsSet(img.Changed(0)), Box(10, 10, 30, 29));
    int twice = 0;
    for (const Point& p : img.Changed(0)) {
        const std::uint32_t v = img.At(p.first, p.second);
        EXPECT_TRUE(v == 15u || v == 30u) << p.first << "," << p.second;
        twice += v == 30u ? 1 : 0;
    }
    EXPECT_GE(twice, 20);  // at least one pixel of every row along the diagonal
}

TEST(PaintTriangleCoverage, VertexOrderDoesNotChangeCoverage)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> pos(-10, 70);
    for (int n = 0; n < 200; ++n) {
        PaintTriangle t = Tri(pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng));
        const std::set<Point> want = Coverage(t);
        int order[3] = {0, 1, 2};
        while (std::next_permutation(order, order + 3)) {
            const PaintTriangle p{{t.vertex[order[0]], t.vertex[order[1]], t.vertex[order[2]]}};
            ASSERT_EQ(Coverage(p), want) << "triangle " << n;
        }
    }
}

TEST(PaintTriangleTexture, QuadOfA20x20SourceMapsTexelsOneToOne)
{
    TestImage src(20, 20, MEMIMG_X8R8G8B8);
    src.FillPattern(3);
    TestImage dst(48, 48, MEMIMG_X8R8G8B8);
    dst.Fill(0x01020304);
    SetPaintState({0, 0, 48, 48});
    const PaintTriangle a{{{10, 10, 0, 0}, {30, 10, 20, 0}, {10, 30, 0, 20}}};
    const PaintTriangle b{{{30, 10, 20, 0}, {10, 30, 0, 20}, {30, 30, 20, 20}}};
    PaintMemImgTriangle(dst.get(), src.get(), &a, 0, nullptr, 0);
    PaintMemImgTriangle(dst.get(), src.get(), &b, 0, nullptr, 0);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 48; ++x) {
            const bool inside = x >= 10 && x <= 29 && y >= 10 && y <= 29;
            ASSERT_EQ(dst.At(x, y), inside ? src.At(x - 10, y - 10) : 0x01020304u) << x << "," << y;
        }
    }
}

TEST(PaintTriangleTexture, BlendPatternStaysWithTheSource)
{
    TestImage src(8, 8, MEMIMG_X8R8G8B8);
    src.Fill(0x00FFFFFF);
    TestImage blend(8, 8, MEMIMG_VALUE8);
    blend.FillPattern(5);
    const auto paintAt = [&](int ox) {
        TestImage dst(40, 12, MEMIMG_X8R8G8B8);
        SetPaintState({0, 0, 40, 12});
        const PaintTriangle t{{{ox, 0, 0, 0}, {ox + 8, 0, 8, 0}, {ox, 8, 0, 8}}};
        PaintMemImgTriangle(dst.get(), src.get(), &t, 0, blend.get(), 0);
        std::vector<std::uint32_t> v;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) v.push_back(dst.At(ox + x, y));
        return v;
    };
    EXPECT_EQ(paintAt(1), paintAt(23));
}

TEST(PaintTriangleTexture, RefusesWhatFixedPointCannotHold)
{
    TestImage dst(16, 16, MEMIMG_X8R8G8B8);
    SetPaintState({0, 0, 16, 16});
    struct Case {
        PaintTriangle t;
        bool paints;
    };
    const Case cases[] = {
        {Tri(0, 0, 8, 0, 0, 8), true},
        {Tri(0, 0, 8191, 0, 0, 8), true},
        {Tri(0, 0, 8192, 0, 0, 8), false},
        {Tri(0, 0, 8, 0, 0, -8193), false},
        {{{{0, 0, 0, 0}, {8, 0, 9000, 0}, {0, 8, 0, 8}}}, false},
    };
    TestImage src(8, 8, MEMIMG_X8R8G8B8);
    src.Fill(0x123456);
    for (const Case& c : cases) {
        dst.Fill(0);
        PaintMemImgTriangle(dst.get(), src.get(), &c.t, 0, nullptr, 0);
        EXPECT_EQ(!dst.Changed(0).empty(), c.paints);
    }
    // A source wider than 8191 pixels is refused.
    TestImage wide(8192, 1, MEMIMG_X8R8G8B8);
    wide.Fill(0x123456);
    dst.Fill(0);
    const PaintTriangle t{{{0, 0, 0, 0}, {8, 0, 8, 0}, {0, 8, 0, 1}}};
    PaintMemImgTriangle(dst.get(), wide.get(), &t, 0, nullptr, 0);
    EXPECT_TRUE(dst.Changed(0).empty());
    // So is a blend image smaller than the source.
    TestImage small(4, 4, MEMIMG_VALUE8);
    PaintMemImgTriangle(dst.get(), src.get(), &t, 0, small.get(), 0);
    EXPECT_TRUE(dst.Changed(0).empty());
}

TEST(PaintTriangleTexture, AlphaAndKeyRules)
{
    struct Case {
        int mode;
        int trans;
        std::uint32_t texel;  // 32-bit with alpha in byte 3
        std::uint32_t want;   // over destination 0x00404040
    };
    const Case cases[] = {
        {0, 1, 0x00FFFFFF, 0x00404040},  // alpha 0 skipped
        {4, 1, 0x00FFFFFF, 0x00000000},  // multiply paints it with weight 0
        {0, 1, 0xFF102030, 0xFF102030},  // alpha 255: the texel, byte 3 included
        // Without trans the alpha takes no part: every texel as it is.
        {0, 0, 0xFF102030, 0xFF102030},
        {0, 0, 0x80102030, 0x80102030},
        {0, 0, 0x00102030, 0x00102030},
    };
    for (const Case& c : cases) {
        TestImage src(4, 4, MEMIMG_X8R8G8B8, 0, 1);
        src.Fill(c.texel);
        TestImage dst(8, 8, MEMIMG_X8R8G8B8);
        dst.Fill(0x00404040);
        SetPaintState({0, 0, 8, 8}, c.mode, 255);
        const PaintTriangle t{{{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}}};
        PaintMemImgTriangle(dst.get(), src.get(), &t, c.trans, nullptr, 0);
        EXPECT_EQ(dst.At(1, 1), c.want) << "mode " << c.mode << " trans " << c.trans;
    }
    // Palette source: the key is the index.
    TestImage pal(4, 4, MEMIMG_X8R8G8B8, 1, 0, 7);
    pal->Palette->Color32[7] = 0x00ABCDEF;
    pal.Fill(7);
    for (int trans : {0, 1}) {
        TestImage dst(8, 8, MEMIMG_X8R8G8B8);
        SetPaintState({0, 0, 8, 8});
        const PaintTriangle t{{{0, 0, 0, 0}, {8, 0, 4, 0}, {0, 8, 0, 4}}};
        PaintMemImgTriangle(dst.get(), pal.get(), &t, trans, nullptr, 0);
        EXPECT_EQ(dst.At(1, 1), trans ? 0u : 0x00ABCDEFu);
    }
}

// ---------------------------------------------------------------------------

namespace {

struct RotateCase {
    int w, h, cx, cy;
    float angle, scale;
};

// Paints a patterned w x h source rotated into a 200 x 200 image whose
// background is 0, and returns the image.
void PaintRotated(TestImage& dst, TestImage& src, const RotateCase& c, int turn = 0)
{
    dst.Fill(0);
    SetPaintState({0, 0, dst->Width, dst->Height});
    PaintMemImgRotate(dst.get(), src.get(), c.cx, c.cy, c.angle, c.scale, 0, turn, nullptr);
}

}  // namespace

TEST(PaintRotateMapping, TurnsAndScales)
{
    TestImage src(10, 10, MEMIMG_X8R8G8B8);
    src.FillPattern(11);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) src.Set(x, y, src.At(x, y) | 0x01000000u);  // never 0
    TestImage dst(200, 200, MEMIMG_X8R8G8B8);

    // Angle 0, scale 1: a plain copy centred on (100, 100).
    PaintRotated(dst, src, {10, 10, 100, 100, 0.0f, 1.0f});
    for (int y = 90; y < 110; ++y) {
        for (int x = 90; x < 110; ++x) {
            const bool in = x >= 95 && x <= 104 && y >= 95 && y <= 104;
            ASSERT_EQ(dst.At(x, y), in ? src.At(x - 95, y - 95) : 0u) << x << "," << y;
        }
    }
    // Scale 2: every texel covers 2 x 2 pixels; columns cx - w .. cx + w - 1.
    PaintRotated(dst, src, {10, 10, 100, 100, 0.0f, 2.0f});
    std::set<int> cols;
    for (const Point& p : dst.Changed(0)) cols.insert(p.first);
    EXPECT_EQ(*cols.begin(), 90);
    EXPECT_EQ(*cols.rbegin(), 109);
    for (int y = 90; y < 110; ++y)
        for (int x = 90; x < 110; ++x) ASSERT_EQ(dst.At(x, y), src.At((x - 90) / 2, (y - 90) / 2)) << x << "," << y;

    // A quarter turn: (cx + i, cy + j) shows ((w >> 1) + j, (h >> 1) - i).
    PaintRotated(dst, src, {10, 10, 100, 100, static_cast<float>(M_PI / 2), 1.0f});
    for (int j = -4; j <= 4; ++j)
        for (int i = -4; i <= 4; ++i) ASSERT_EQ(dst.At(100 + i, 100 + j), src.At(5 + j, 5 - i)) << i << "," << j;

    // Scale 0 paints nothing.
    PaintRotated(dst, src, {10, 10, 100, 100, 0.3f, 0.0f});
    EXPECT_TRUE(dst.Changed(0).empty());
}

// The turn flag mirrors the picture left to right before it is turned, in
// place: at any angle and scale the turned picture is the picture mirrored
// and painted unturned, covering the same pixels. An 8 x 4 source about
// (100, 100) at angle 0 covers x 96 to 103, y 98 to 101, as unturned, and
// (x, y) shows texel (103 - x, y - 98).
TEST(PaintRotateMapping, TurnFlagPaintsTheMirroredPicture)
{
    TestImage dst(200, 200, MEMIMG_X8R8G8B8), want(200, 200, MEMIMG_X8R8G8B8);
    for (const int w : {8, 7}) {
        TestImage src(w, 4, MEMIMG_X8R8G8B8), mirrored(w, 4, MEMIMG_X8R8G8B8);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < w; ++x) {
                src.Set(x, y, 0x01000000u | static_cast<DWORD>(x << 8 | y));  // never 0
                mirrored.Set(w - 1 - x, y, src.At(x, y));
            }
        for (const float angle : {0.0f, 0.6f, static_cast<float>(M_PI / 2), -2.2f})
            for (const float scale : {1.0f, 2.5f}) {
                SCOPED_TRACE(::testing::Message() << "width " << w << " angle " << angle << " scale " << scale);
                const RotateCase c{w, 4, 100, 100, angle, scale};
                PaintRotated(dst, src, c, 1);
                PaintRotated(want, mirrored, c, 0);
                ASSERT_GT(want.Changed(0).size(), 20u);
                for (int y = 0; y < 200; ++y)
                    for (int x = 0; x < 200; ++x) ASSERT_EQ(dst.At(x, y), want.At(x, y)) << x << "," << y;
            }
    }
    TestImage src(8, 4, MEMIMG_X8R8G8B8);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) src.Set(x, y, 0x01000000u | static_cast<DWORD>(x << 8 | y));
    PaintRotated(dst, src, {8, 4, 100, 100, 0.0f, 1.0f}, 1);
    for (int y = 90; y < 110; ++y)
        for (int x = 90; x < 110; ++x) {
            const bool in = x >= 96 && x <= 103 && y >= 98 && y <= 101;
            ASSERT_EQ(dst.At(x, y), in ? src.At(103 - x, y - 98) : 0u) << x << "," << y;
        }
}

TEST(PaintRotateLimits, TallImagesAndOutOfRangeSizes)
{
    // Row tables follow the image heights: a 5000-row source and blend image.
    TestImage src(2, 5000, MEMIMG_X8R8G8B8);
    src.Fill(0x00808080);
    TestImage blend(2, 5000, MEMIMG_VALUE8);
    blend.Fill(255);
    TestImage dst(64, 64, MEMIMG_X8R8G8B8);
    SetPaintState({0, 0, 64, 64});
    PaintMemImgRotate(dst.get(), src.get(), 32, -2400, 0.0f, 1.0f, 0, 0, blend.get());
    EXPECT_EQ(dst.At(32, 10), 0x007F7F7Fu);  // weight 255: (128 * 255) >> 8

    // Beyond the 14.18 range: refused.
    TestImage wide(8192, 1, MEMIMG_X8R8G8B8);
    wide.Fill(0x00808080);
    dst.Fill(0);
    PaintMemImgRotate(dst.get(), wide.get(), 32, 32, 0.0f, 1.0f, 0, 0, nullptr);
    EXPECT_TRUE(dst.Changed(0).empty());
    TestImage small(8, 8, MEMIMG_X8R8G8B8);
    small.Fill(0x00808080);
    PaintMemImgRotate(dst.get(), small.get(), 32, 32, 0.0f, 3000.0f, 0, 0, nullptr);  // corners past 8191
    PaintMemImgRotate(dst.get(), small.get(), 9000, 32, 0.0f, 1.0f, 0, 0, nullptr);
    EXPECT_TRUE(dst.Changed(0).empty());
}

TEST(PaintQuad, BoxMarginsAndDegenerateQuads)
{
    TestImage src(8, 8, MEMIMG_X8R8G8B8);
    src.Fill(0x00FFFFFF);
    TestImage dst(32, 32, MEMIMG_X8R8G8B8);
    SetPaintState({8, 8, 24, 24});
    const auto paint = [&](PaintQuad q) {
        dst.Fill(0);
        PaintMemImgQuad(dst.get(), src.get(), &q, 0, nullptr);
        return dst.Changed(0).size();
    };
    EXPECT_EQ(paint({{{0, 0}, {4, 0}, {0, 4}, {4, 4}}}), 0u);   // outside the area
    EXPECT_EQ(paint({{{5, 5}, {5, 5}, {5, 5}, {5, 5}}}), 0u);   // all points equal
    EXPECT_EQ(paint({{{12, 12}, {20, 12}, {12, 20}, {20, 20}}}), 64u);
    // Half outside: only pixels of the area change.
    paint({{{0, 0}, {16, 0}, {0, 16}, {16, 16}}});
    for (const Point& p : dst.Changed(0)) {
        EXPECT_GE(p.first, 8);
        EXPECT_GE(p.second, 8);
    }
}

// Through the quad painter the two triangles share the diagonal from corner 1
// to corner 2: each pixel is added once, with no gap, for the quad painter's
// own quads and for the mirrored rotated draws that go through it, at any
// angle. The pixels covered are those of the two triangles painted apart.
TEST(PaintQuad, SharedDiagonalIsPaintedOnce)
{
    TestImage src(16, 16, MEMIMG_X8R8G8B8);
    src.Fill(0x00101010);
    TestImage dst(64, 64, MEMIMG_X8R8G8B8), apart(64, 64, MEMIMG_X8R8G8B8);
    constexpr std::uint32_t kOnce = 0x000F0F0F;  // 0x10 added at 255 / 256 onto 0; twice it is 0x1E
    struct Case {
        const char* name;
        PaintQuad quad;
    };
    std::vector<Case> cases = {{"square", {{{4, 4}, {12, 4}, {4, 12}, {12, 12}}}},
                               {"slanted", {{{3, 9}, {40, 2}, {10, 50}, {58, 47}}}}};
    for (const float angle : {0.0f, 0.7f, 2.0f, -1.3f}) {
        // The corners the rotated painter hands over with its turn flag.
        RotateSetup r;
        ASSERT_TRUE(SetupRotate(16, 16, 32, 32, angle, 1.5f, RECT{0, 0, 64, 64}, false, &r));
        PaintQuad q;
        static constexpr int kOrder[4] = {3, 0, 2, 1};
        for (int i = 0; i < 4; ++i)
            q.point[i] = {r.corner[kOrder[i]][0] / kFixedOne, r.corner[kOrder[i]][1] / kFixedOne};
        cases.push_back({"turned", q});
    }
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const PaintQuad& q = cases[n].quad;
        SCOPED_TRACE(::testing::Message() << cases[n].name << " " << n);
        dst.Fill(0);
        SetPaintState({0, 0, 64, 64}, 2, 255);
        PaintMemImgQuad(dst.get(), src.get(), &q, 0, nullptr);
        apart.Fill(0);
        SetPaintState({0, 0, 64, 64});
        const PaintTriangle first{{{q.point[0].x, q.point[0].y, 0, 0},
                                   {q.point[1].x, q.point[1].y, 16, 0},
                                   {q.point[2].x, q.point[2].y, 0, 16}}};
        const PaintTriangle second{{{q.point[1].x, q.point[1].y, 16, 0},
                                    {q.point[2].x, q.point[2].y, 0, 16},
                                    {q.point[3].x, q.point[3].y, 16, 16}}};
        PaintMemImgTriangle(apart.get(), src.get(), &first, 0, nullptr, 0);
        PaintMemImgTriangle(apart.get(), src.get(), &second, 0, nullptr, 0);
        ASSERT_GT(apart.Changed(0).size(), 30u);
        EXPECT_EQ(AsSet(dst.Changed(0)), AsSet(apart.Changed(0)));
        for (const Point& p : dst.Changed(0)) ASSERT_EQ(dst.At(p.first, p.second), kOnce) << p.first << "," << p.second;
    }
    // The same through the rotated painter itself.
    dst.Fill(0);
    SetPaintState({0, 0, 64, 64}, 2, 255);
    PaintMemImgRotate(dst.get(), src.get(), 32, 32, 0.7f, 1.5f, 0, 1, nullptr);
    ASSERT_GT(dst.Changed(0).size(), 300u);
    for (const Point& p : dst.Changed(0)) ASSERT_EQ(dst.At(p.first, p.second), kOnce) << p.first << "," << p.second;
}

// A quad whose last two corners are swapped paints the folded picture: the same
// as the two triangles it is made of, painted directly.
TEST(PaintQuad, CrossedCornersPaintTheTwoTrianglesAsGiven)
{
    TestImage src(8, 8, MEMIMG_X8R8G8B8);
    src.FillPattern(5);
    TestImage viaQuad(24, 24, MEMIMG_X8R8G8B8), direct(24, 24, MEMIMG_X8R8G8B8);
    SetPaintState({0, 0, 24, 24});
    const PaintQuad q{{{4, 4}, {20, 4}, {20, 20}, {4, 20}}};
    PaintMemImgQuad(viaQuad.get(), src.get(), &q, 0, nullptr);
    const PaintTriangle first{{{4, 4, 0, 0}, {20, 4, 8, 0}, {20, 20, 0, 8}}};
    const PaintTriangle second{{{20, 4, 8, 0}, {20, 20, 0, 8}, {4, 20, 8, 8}}};
    PaintMemImgTriangle(direct.get(), src.get(), &first, 0, nullptr, 0);
    PaintMemImgTriangle(direct.get(), src.get(), &second, 0, nullptr, 0);
    ASSERT_FALSE(viaQuad.Changed(0).empty());
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x) ASSERT_EQ(viaQuad.At(x, y), direct.At(x, y)) << x << "," << y;
}
