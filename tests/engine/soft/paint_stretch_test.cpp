// The stretched painter: its sampling walk, its hand-over to the plain
// painter, its refusals, and every drawing state against the reference model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/paint_stretch.h"
#include "support/paint_fixtures.h"

namespace {

using paint_fixtures::ImageKind;
using paint_fixtures::PaintImages;
using paint_fixtures::PaintStateCase;

// Paint state lives in globals, so the fixture saves it before a test and puts it back afterwards.
// The blend tables are built once for the suite, before its first test runs.
class PaintStretchTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildBlendTables(); }
    void SetUp() override { saved_ = CurrentPaintState; }
    void TearDown() override
    {
        CurrentPaintState = saved_;
        // Cleared rather than restored from a saved value, so a case that ran with mmx 1 cannot
        // leave it set for later tests.
        ScreenMmxAvailable = 0;
    }
    PaintState saved_{};
};

::testing::AssertionResult SameAsModel(PaintImages& im, const int rect[4], int trans, bool withBlend,
                                       const PaintStateCase& state)
{
    // Built outside the lambda because the model receives its address, which has to stay valid
    // while the comparison runs.
    const paint_oracle::OracleImage blendView = paint_fixtures::ViewOf(im.blend);
    return paint_fixtures::SameAsModel(
        im.dst,
        [&](paint_oracle::OracleImage& dst) {
            paint_oracle::PaintStretch(dst, paint_fixtures::ViewOf(im.src), rect, trans,
                                       withBlend ? &blendView : nullptr, paint_fixtures::OracleStateOf(state));
        },
        [&] {
            // The model gets the state as an argument, but the painter has no such parameter, so
            // the globals must be set before the call.
            paint_fixtures::ApplyPaintState(state);
            PaintMemImgStretch(&im.dst, &im.src, rect, trans, withBlend ? &im.blend : nullptr);
        });
}

TEST_F(PaintStretchTest, MatchesModelOverAllStates)
{
    // The fixed seed repeats the same cases on every run. Adding or removing a draw shifts the
    // cases that follow it.
    std::mt19937 rng(4321);
    for (int depth : {16, 32}) {
        for (int kind = 0; kind < 3; ++kind) {
            // Modes -1 and 5 lie outside the known range 0 to 4, so the handling of unknown modes
            // is compared too.
            for (int mode = -1; mode <= 5; ++mode) {
                for (int param : paint_fixtures::kSweepParams) {
                    for (std::uint32_t bright : paint_fixtures::kSweepBrights) {
                        // Twelve values pack three choices: bit 0 is the blend image, bit 1 is
                        // mmx, and the rest is trans from 0 to 2. For example, 11 gives blend on,
                        // mmx 1 and trans 2.
                        for (int flags = 0; flags < 12; ++flags) {
                            const bool withBlend = flags & 1;
                            const int mmx = (flags >> 1) & 1;
                            const int trans = flags >> 2;
                            PaintImages im;
                            // Kind 0 sets the first flag, kind 2 the second and kind 1 neither, so
                            // the two are not combined here.
                            const ImageKind srcKind{depth == 16 ? 0 : 1, kind == 0, kind == 2};
                            const int sw = 1 + static_cast<int>(rng() % 12);
                            const int sh = 1 + static_cast<int>(rng() % 5);
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, sw, sh, srcKind, rng));
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 40, 12, {srcKind.colourType}, rng));
                            // The blend image takes the source's size, because a narrower one
                            // makes the painter refuse and the case would compare nothing useful.
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.blend, sw, sh, {2}, rng));
                            // About half the sources get a run table, after their pixels are
                            // filled, so painting is compared with and without one.
                            if (rng() % 2) {
                                paint_fixtures::BuildRunTable(&im.src);
                            }
                            // Left is 0 to 5, top 0 to 2, right 34 to 40 and bottom 9 to 12: not
                            // empty, and within the 40 by 12 destination.
                            const RECT area = {static_cast<LONG>(rng() % 6), static_cast<LONG>(rng() % 3),
                                               static_cast<LONG>(34 + rng() % 7), static_cast<LONG>(9 + rng() % 4)};
                            const PaintStateCase st = paint_fixtures::SweepState(rng, area, mode, param, bright, mmx);
                            // Random corners (either order, so either
                            // mirroring), sometimes exactly the source's size.
                            int rect[4];
                            // Corners start from -4 to 39 across and from -2 to 11 down, so many
                            // rectangles cross an edge of the draw area.
                            rect[0] = static_cast<int>(rng() % 44) - 4;
                            rect[1] = static_cast<int>(rng() % 14) - 2;
                            const bool same = rng() % 5 == 0;
                            const int w = same ? sw : 1 + static_cast<int>(rng() % 30);
                            const int h = same ? sh : 1 + static_cast<int>(rng() % 10);
                            // A rectangle of the source's size is kept unmirrored, since a
                            // mirrored one takes the scaled path instead of the hand-over.
                            // Otherwise one in three is turned round: a start of 10 with width 6
                            // ends at 4. The extent is at least 1, so empty rectangles are left to
                            // another test.
                            rect[2] = rect[0] + ((!same && rng() % 3 == 0) ? -w : w);
                            rect[3] = rect[1] + ((!same && rng() % 3 == 0) ? -h : h);
                            ASSERT_TRUE(SameAsModel(im, rect, trans, withBlend, st))
                                << "depth " << depth << " kind " << kind << " mode " << mode << " param " << st.param
                                << " bright " << std::hex << st.bright << std::dec << " blend " << withBlend
                                << " mmx " << mmx << " trans " << trans << " rect " << rect[0] << "," << rect[1]
                                << "," << rect[2] << "," << rect[3] << " source " << sw << "x" << sh;
                        }
                    }
                }
            }
        }
    }
}

// Which source column each destination pixel shows, read from a source whose
// pixel values are their column numbers.
std::vector<int> Columns(int sourceWidth, int x1, int x2, RECT area)
{
    MEMIMG src{}, dst{};
    // EXPECT is needed here, since the ASSERT macros return without a value and this function
    // returns a vector.
    EXPECT_EQ(CreateMemImg(&src, sourceWidth, 1, 1), 0);
    EXPECT_EQ(CreateMemImg(&dst, 40, 1, 1), 0);
    for (int x = 0; x < sourceWidth; ++x) {
        const std::uint32_t v = static_cast<std::uint32_t>(x);
        std::memcpy(src.Pixels + 4 * x, &v, 4);
    }
    // The background is a value no column number reaches, so pixels left unpainted can be told
    // apart. Zero would not do, as it is column 0.
    FillMemImgRect(&dst, nullptr, 0xFFFFFFFF);
    // The default state has to act as a plain copy, because a tint or blend would alter the column
    // numbers read back.
    PaintStateCase st;
    st.area = area;
    paint_fixtures::ApplyPaintState(st);
    const int rect[4] = {x1, 0, x2, 1};
    PaintMemImgStretch(&dst, &src, rect, 0, nullptr);
    std::vector<int> out;
    for (int x = 0; x < 40; ++x) {
        std::uint32_t v;
        std::memcpy(&v, dst.Pixels + 4 * x, 4);
        // Unpainted pixels are dropped, so the first entry is the leftmost painted pixel, not
        // necessarily x 0, and a gap shows up just as a shorter list.
        if (v != 0xFFFFFFFF) {
            out.push_back(static_cast<int>(v));
        }
    }
    FreeMemImg(&src);
    FreeMemImg(&dst);
    return out;
}

TEST_F(PaintStretchTest, SamplesNearestSourcePixelFromTheStartingEdge)
{
    const RECT all = {0, 0, 40, 1};
    EXPECT_EQ(Columns(20, 0, 10, all), (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18}));
    EXPECT_EQ(Columns(10, 0, 20, all),
              (std::vector<int>{0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9}));
    // The step is 15 * 65536 / 10 = 98304, or 1.5 pixels per column. Pixel 4 therefore shows 4 /
    // 1.5 = 2.67, truncated to column 2.
    EXPECT_EQ(Columns(10, 0, 15, all), (std::vector<int>{0, 0, 1, 2, 2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9}));
    // Same size but mirrored: the scaled path, the row reversed.
    EXPECT_EQ(Columns(5, 5, 0, all), (std::vector<int>{4, 3, 2, 1, 0}));
    // Mirrored, the distance still counts from the left edge and the column is then reversed: x 2
    // gives 2 / 1.5 = 1, so 9 - 1 = 8. Counting from the right edge would end the list in 0, 0.
    EXPECT_EQ(Columns(10, 15, 0, all), (std::vector<int>{9, 9, 8, 7, 7, 6, 5, 5, 4, 3, 3, 2, 1, 1, 0}));
    // Cut by the left edge of the draw area: the visible pixels keep their
    // source pixels.
    EXPECT_EQ(Columns(10, 0, 15, RECT{4, 0, 40, 1}), (std::vector<int>{2, 3, 4, 4, 5, 6, 6, 7, 8, 8, 9}));
    // At x 0 the walk is already 5 pixels in, and 5 / 1.5 truncates to column 3.
    EXPECT_EQ(Columns(10, -5, 10, all), (std::vector<int>{3, 4, 4, 5, 6, 6, 7, 8, 8, 9}));
}

TEST_F(PaintStretchTest, DegenerateAndUnwalkableRectanglesPaintNothing)
{
    MEMIMG src{}, wide{}, dst{}, smallBlend{};
    ASSERT_EQ(CreateMemImg(&src, 4, 4, 1), 0);
    // One pixel across 70000 columns gives 65536 / 70000, which truncates to 0, and a walk cannot
    // divide by that step.
    ASSERT_EQ(CreateMemImg(&wide, 70000, 1, 1), 0);
    ASSERT_EQ(CreateMemImg(&dst, 16, 16, 1), 0);
    ASSERT_EQ(CreateMemImg(&smallBlend, 3, 4, 2), 0);
    // The sources are filled with a nonzero colour, so a pixel painted by mistake would show on
    // the zeroed destination.
    FillMemImgRect(&src, nullptr, 0x00123456);
    FillMemImgRect(&wide, nullptr, 0x00123456);
    FillMemImgRect(&smallBlend, nullptr, 0xFF);
    PaintStateCase st;
    st.area = {0, 0, 16, 16};
    paint_fixtures::ApplyPaintState(st);
    struct Case {
        const char* what;
        const MEMIMG* source;
        int rect[4];
        const MEMIMG* blend;
    };
    const Case cases[] = {
        {"x1 = x2", &src, {3, 0, 3, 8}, nullptr},
        {"y1 = y2", &src, {0, 5, 8, 5}, nullptr},
        {"wholly outside the draw area", &src, {20, 0, 30, 8}, nullptr},
        {"zero step: source 70000 wide into 1 pixel", &wide, {0, 0, 1, 1}, nullptr},
        {"blend image narrower than the source", &src, {0, 0, 8, 8}, &smallBlend},
    };
    for (const Case& c : cases) {
        FillMemImgRect(&dst, nullptr, 0);
        PaintMemImgStretch(&dst, c.source, c.rect, 0, c.blend);
        // The check runs over the bytes of the whole buffer, so a write beyond the row's pixels
        // but within its pitch would be caught too.
        for (int i = 0; i < dst.Pitch * dst.Height; ++i) {
            ASSERT_EQ(dst.Pixels[i], 0) << c.what;
        }
    }
    FreeMemImg(&src);
    FreeMemImg(&wide);
    FreeMemImg(&dst);
    FreeMemImg(&smallBlend);
}

// Rectangles 32768 pixels or more across (whose 16.16 steps leave 32 bits),
// up to the whole int range, are painted with the same walk: a visible pixel
// at distance j from the starting edge shows column j * 65536 / step.
TEST_F(PaintStretchTest, RectanglesOfAnyExtentArePainted)
{
    const RECT all = {0, 0, 40, 1};
    // The model works in 64 bits: the full int range is 4294967295 pixels wide, and that times
    // 65536 still fits.
    const auto model = [](int sourceWidth, long long x1, long long x2) {
        const long long left = std::min(x1, x2), dw = std::max(x1, x2) - left;
        const long long step = dw * 65536 / sourceWidth;
        std::vector<int> out;
        // The loop is cut to the 40 visible pixels first, so its cost does not grow with the
        // rectangle.
        for (long long x = std::max(0LL, left); x < std::min(40LL, left + dw); ++x) {
            const long long c = (x - left) * 65536 / step;
            out.push_back(static_cast<int>(x2 < x1 ? sourceWidth - 1 - c : c));
        }
        return out;
    };
    // 8 columns of 5000 pixels, a column boundary at x 8 (and at 28 when
    // mirrored).
    EXPECT_EQ(Columns(8, -14992, 25008, all), model(8, -14992, 25008));
    // Pinned by hand, independently of the model: x 8 lies 15000 pixels from the left edge, and
    // 15000 / 5000 is column 3.
    EXPECT_EQ(Columns(8, -14992, 25008, all)[8], 3);
    // Here x 28 is 15000 pixels in, so the reversed column drops from 7 - 2 = 5 to 7 - 3 = 4
    // there.
    EXPECT_EQ(Columns(8, 25028, -14972, all), model(8, 25028, -14972));
    EXPECT_EQ(Columns(4, -32000, 768, all), model(4, -32000, 768));
    EXPECT_EQ(Columns(4, -2147483647 - 1, 2147483647, all), model(4, -2147483647LL - 1, 2147483647));
    // The size is checked separately to show that the painter filled the full width, whatever the
    // model returned.
    EXPECT_EQ(Columns(4, -2147483647 - 1, 2147483647, all).size(), 40u);
    // Cut by the draw area far from the starting edge, in whole rows.
    EXPECT_EQ(Columns(8, -14992, 25008, RECT{5, 0, 12, 1}), (std::vector<int>{2, 2, 2, 3, 3, 3, 3}));
}

// Larger reductions and enlargements, mirrored and clipped, keep to the model.
TEST_F(PaintStretchTest, LargeScalesMatchModel)
{
    std::mt19937 rng(31);
    // In order: an enlargement past the draw area's edges, one mirrored both ways, a reduction to
    // 7 by 3, and one mirrored across but not down.
    const int rects[][4] = {{-30, -5, 200, 60}, {150, 60, -20, 0}, {0, 0, 7, 3}, {90, 2, 3, 50}};
    for (int depth : {16, 32}) {
        for (int mode : {0, 1, 3}) {
            PaintImages im;
            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, 37, 23, {depth == 16 ? 0 : 1}, rng));
            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 160, 50, {depth == 16 ? 0 : 1}, rng));
            PaintStateCase st;
            st.area = {3, 1, 157, 49};
            st.mode = mode;
            // Subtract runs at full strength. Alpha uses 77 so that it really mixes, since 0
            // paints nothing and 255 equals a copy.
            st.param = mode == 3 ? 255 : 77;
            for (const auto& r : rects) {
                ASSERT_TRUE(SameAsModel(im, r, 1, false, st)) << "depth " << depth << " mode " << mode;
            }
        }
    }
}

}  // namespace
