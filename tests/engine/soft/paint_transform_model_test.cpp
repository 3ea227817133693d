// The rotated and triangle painters against the reference model. At angle 0
// and scale 2 (and for a triangle that maps its source at scale 2) they sample
// exactly as the stretched painter does at double size, which the model
// describes; the transformed painters also share its kernel rules (no
// parameter-128 or lerp-table forms). Two cases differ by design and are left
// out here (tested on their own): subtract at 255 without other weights, and
// multiply of an alpha-0 texel under transparency.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/paint_dispatch.h"
#include "engine/soft/paint_rect_line.h"
#include "engine/soft/paint_rotate.h"
#include "engine/soft/paint_triangle.h"
#include "support/paint_fixtures.h"

namespace {

using paint_fixtures::ImageKind;
using paint_fixtures::PaintStateCase;

// The painters read their mode, clip area and weights from the global CurrentPaintState, which
// each test overwrites many times. The fixture keeps a copy from before the test and puts it back
// afterwards, also when an ASSERT leaves the test body early, so no swept state leaks into other
// tests.
class PaintTransformModelTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite; the tests share the tables and must not
    // change them.
    static void SetUpTestSuite() { BuildBlendTables(); }
    void SetUp() override { saved_ = CurrentPaintState; }
    void TearDown() override
    {
        CurrentPaintState = saved_;
        // Set to 0 rather than put back to an earlier value, so code that needs it on has to set
        // it again.
        ScreenMmxAvailable = 0;
    }
    PaintState saved_{};
};

int PixelBytesOf(const MEMIMG& m)
{
    return m.ColorType == 0 ? 2 : 4;
}

// The model's stretch of src to (x, y, x + 2w, y + 2h), on a copy of dst.
std::vector<std::uint8_t> ModelDoubleSize(const paint_fixtures::PaintImages& im, int x, int y, int trans,
                                          bool withBlend, const PaintStateCase& st)
{
    // The copy takes in whole rows, pitch padding included, so the pitch in the view stays right
    // for it and the result can be compared with the destination byte for byte.
    std::vector<std::uint8_t> copy(im.dst.Pixels, im.dst.Pixels + static_cast<long>(im.dst.Pitch) * im.dst.Height);
    paint_oracle::OracleImage view = paint_fixtures::ViewOf(im.dst);
    // Only the pixel pointer is swapped: the model paints into the copy with the destination's
    // size and pitch, and im.dst stays as it was for the real painter.
    view.pixels = copy.data();
    const paint_oracle::OracleImage blend = paint_fixtures::ViewOf(im.blend);
    // Right and bottom are exclusive: a source 8 wide at x = 3 goes to columns 3 to 18, two for
    // each texel.
    const int rect[4] = {x, y, x + 2 * im.src.Width, y + 2 * im.src.Height};
    paint_oracle::PaintStretch(view, paint_fixtures::ViewOf(im.src), rect, trans, withBlend ? &blend : nullptr,
                               paint_fixtures::OracleStateOf(st));
    return copy;
}

}  // namespace

TEST_F(PaintTransformModelTest, MatchModelOverAllStates)
{
    // A fixed seed makes every run paint the same cases. Adding, removing or reordering a draw
    // from rng changes all the cases after it.
    std::mt19937 rng(4101);
    int compared = 0;
    for (int depth : {16, 32}) {
        for (int kind = 0; kind < 3; ++kind) {
            for (int mode = -1; mode <= 5; ++mode) {
                for (int param : paint_fixtures::kSweepParams) {
                    for (std::uint32_t bright : paint_fixtures::kSweepBrights) {
                        for (int flags = 0; flags < 4; ++flags) {
                            // Bit 0 of flags turns the blend image on and bit 1 transparency, so 0
                            // to 3 run through all four pairs.
                            const bool withBlend = flags & 1;
                            const int trans = flags >> 1;
                            const ImageKind srcKind{depth == 16 ? 0 : 1, kind == 0, kind == 2};
                            paint_fixtures::PaintImages im;
                            // Sizes are even, 2 to 16 by 2 to 6, so half the source is a whole
                            // number of texels and the doubled picture still fits the 48 by 20
                            // destination.
                            const int sw = 2 * (1 + static_cast<int>(rng() % 8));
                            const int sh = 2 * (1 + static_cast<int>(rng() % 3));
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, sw, sh, srcKind, rng));
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 48, 20, {srcKind.colourType}, rng));
                            // The blend image is as large as the source or up to 2 wider and 1
                            // taller, so each source texel has a blend texel and the two widths
                            // may differ.
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.blend, sw + static_cast<int>(rng() % 3),
                                                                        sh + static_cast<int>(rng() % 2), {2}, rng));
                            // Left is 0 to 5, top 0 to 3, right 40 to 48 and bottom 14 to 20:
                            // never empty and never past the destination.
                            const RECT area = {static_cast<LONG>(rng() % 6), static_cast<LONG>(rng() % 4),
                                               static_cast<LONG>(40 + rng() % 9), static_cast<LONG>(14 + rng() % 7)};
                            const PaintStateCase st =
                                paint_fixtures::SweepState(rng, area, mode, param, bright, static_cast<int>(rng() % 2));
                            // True when nothing but the parameter weighs the source: no blend
                            // image, no source of kind 2, and a brightness that is white in its
                            // low 24 bits.
                            const bool plainWeights = !withBlend && !(kind == 2) && (st.bright & 0xFFFFFF) == 0xFFFFFF;
                            if (st.mode == 3 && st.param == 255 && plainWeights) continue;
                            if (st.mode == 4 && kind == 2 && trans) continue;
                            // The position may be negative, so the picture is also cut at the left
                            // and top. The centre x + sw stays in 0 to 39 and y + sh in 0 to 15,
                            // on the destination.
                            const int x = static_cast<int>(rng() % 40) - sw;
                            const int y = static_cast<int>(rng() % 16) - sh;
                            // Kept because the rotated painter draws over im.dst: the triangle has
                            // to start from the same pixels, and those it does not cover are
                            // checked against them.
                            const std::vector<std::uint8_t> before(
                                im.dst.Pixels, im.dst.Pixels + static_cast<long>(im.dst.Pitch) * im.dst.Height);
                            // Has to come before the painter runs, since the model starts from the
                            // pixels im.dst holds at the time of the call.
                            const std::vector<std::uint8_t> want = ModelDoubleSize(im, x, y, trans, withBlend, st);
                            paint_fixtures::ApplyPaintState(st);
                            const MEMIMG* blend = withBlend ? &im.blend : nullptr;

                            // Rotated: centre at the middle of the doubled image.
                            PaintMemImgRotate(&im.dst, &im.src, x + sw, y + sh, 0.0f, 2.0f, trans, 0, blend);
                            // Compares the whole buffer, so a write outside the clip area or into
                            // the row padding fails as well.
                            ASSERT_EQ(std::memcmp(im.dst.Pixels, want.data(), want.size()), 0)
                                << "rotated: depth " << depth << " kind " << kind << " mode " << st.mode << " param "
                                << st.param << " bright " << std::hex << st.bright << std::dec << " blend "
                                << withBlend << " trans " << trans << " at " << x << "," << y;

                            // Triangle: the upper-left half of such a picture. Its
                            // vertices stay at non-negative positions, where the
                            // texture origin is not moved by rounding toward zero.
                            std::memcpy(im.dst.Pixels, before.data(), before.size());
                            // Keeps the triangle's box on the destination: with sw = 16, tx is 0
                            // to 16 and the right edge at most 48; with sh = 6, ty is 0 to 8 and
                            // the bottom at most 20.
                            const int tx = static_cast<int>(rng() % (49 - 2 * sw));
                            const int ty = static_cast<int>(rng() % (21 - 2 * sh));
                            const std::vector<std::uint8_t> wantTri = ModelDoubleSize(im, tx, ty, trans, withBlend, st);
                            paint_fixtures::ApplyPaintState(st);
                            // Each vertex is a position followed by its source coordinates. Two
                            // pixels to a texel along both legs give the scale of 2 the model
                            // uses: with sw = 8 and tx = 3, x runs from 3 to 19 while the source
                            // runs from 0 to 8.
                            const PaintTriangle tri{{{tx, ty, 0, 0}, {tx + 2 * sw, ty, sw, 0}, {tx, ty + 2 * sh, 0, sh}}};
                            PaintMemImgTriangle(&im.dst, &im.src, &tri, trans, blend, 0);
                            TriangleSetup t;
                            // The covered pixels come from the engine's own setup and row walk, so
                            // this part checks the colours inside that shape and that nothing
                            // outside it changes, not where the edges should fall.
                            ASSERT_TRUE(SetupTriangle(tri, &t));
                            std::vector<bool> covered(48 * 20, false);
                            RECT cut = area;
                            // Each call hands over one run of n pixels from x0: row 2, x0 = 5 and
                            // n = 3 mark entries 101 to 103. The indices stay in range because the
                            // clip area lies within the destination.
                            WalkTriangleRows(t, cut, [&](int row, int x0, int n, std::uint32_t, std::uint32_t) {
                                for (int i = 0; i < n; ++i) covered[row * 48 + x0 + i] = true;
                            });
                            const int b = PixelBytesOf(im.dst);
                            for (int py = 0; py < 20; ++py) {
                                for (int px = 0; px < 48; ++px) {
                                    const long at = static_cast<long>(py) * im.dst.Pitch + px * b;
                                    // The model paints the full rectangle, so its result counts
                                    // only where the triangle covers; elsewhere the pixel must be
                                    // as it was before.
                                    const std::uint8_t* expect = covered[py * 48 + px] ? &wantTri[at] : &before[at];
                                    ASSERT_EQ(std::memcmp(im.dst.Pixels + at, expect, b), 0)
                                        << "triangle: depth " << depth << " kind " << kind << " mode " << st.mode
                                        << " param " << st.param << " blend " << withBlend << " trans " << trans
                                        << " pixel " << px << "," << py;
                                }
                            }
                            ++compared;
                        }
                    }
                }
            }
        }
    }
    // Guards against the skips above, or a shortened sweep, leaving the test passing with few
    // cases compared.
    EXPECT_GT(compared, 4000);
}

// The solid-colour kernels (shared by circle, rectangle, line and one-colour
// triangle) against the model's stretch of a one-colour source: the same
// arithmetic, except that a tinted 32-bit copy keeps the colour's byte 3
// (the model's image copy keeps the destination's) and subtract at 255 has no
// unscaled form here.
TEST_F(PaintTransformModelTest, SolidColourMatchesModelOverAllStates)
{
    std::mt19937 rng(3108);
    for (int depth : {16, 32}) {
        for (int mode = -1; mode <= 5; ++mode) {
            for (int param : paint_fixtures::kSweepParams) {
                for (std::uint32_t bright : paint_fixtures::kSweepBrights) {
                    const int ct = depth == 16 ? 0 : 1;
                    paint_fixtures::PaintImages im;
                    ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 24, 10, {ct}, rng));
                    ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, 2, 2, {ct}, rng));
                    // A 16-bit colour is cut to its low 16 bits, as only two bytes of it are
                    // copied into the source below.
                    const std::uint32_t colour = depth == 16 ? (rng() & 0xFFFF) : rng();
                    for (int y = 0; y < 2; ++y)
                        for (int x = 0; x < 2; ++x)
                            std::memcpy(im.src.Pixels + y * im.src.Pitch + x * (depth / 8), &colour, depth / 8);
                    const RECT area = {static_cast<LONG>(rng() % 4), static_cast<LONG>(rng() % 3),
                                       static_cast<LONG>(20 + rng() % 5), static_cast<LONG>(7 + rng() % 4)};
                    const PaintStateCase st = paint_fixtures::SweepState(rng, area, mode, param, bright, 0);
                    // Only the low 24 bits decide; the top byte of the brightness does not count
                    // as a tint.
                    const bool tinted = (st.bright & 0xFFFFFF) != 0xFFFFFF;
                    if (st.mode == 3 && st.param == 255 && !tinted) continue;
                    // x is -4 to 11 and y is -3 to 4. At x = -4 the rectangle ends at column 0 and
                    // lies wholly off the destination, so the painter must then change nothing.
                    const int x = static_cast<int>(rng() % 16) - 4, y = static_cast<int>(rng() % 8) - 3;
                    // The model: the one-colour source stretched to (x, y, x + 4, y + 4).
                    std::vector<std::uint8_t> want(im.dst.Pixels, im.dst.Pixels + im.dst.Pitch * im.dst.Height);
                    paint_oracle::OracleImage view = paint_fixtures::ViewOf(im.dst);
                    view.pixels = want.data();
                    // Both sides use this rectangle: the model doubles the 2 by 2 source into it
                    // and the painter fills it, clipped to the area in the paint state.
                    const int rect[4] = {x, y, x + 4, y + 4};
                    paint_oracle::PaintStretch(view, paint_fixtures::ViewOf(im.src), rect, 0, nullptr,
                                               paint_fixtures::OracleStateOf(st));
                    paint_fixtures::ApplyPaintState(st);
                    PaintMemImgRect(&im.dst, rect, static_cast<int>(colour));
                    for (int py = 0; py < 10; ++py) {
                        for (int px = 0; px < 24; ++px) {
                            // Both start at zero because a 16-bit pixel fills only two of the four
                            // bytes, and the comparison takes all four.
                            std::uint32_t got = 0, exp = 0;
                            const long at = static_cast<long>(py) * im.dst.Pitch + px * (depth / 8);
                            std::memcpy(&got, im.dst.Pixels + at, depth / 8);
                            std::memcpy(&exp, want.data() + at, depth / 8);
                            // The byte 3 adjustment is for painted pixels only, so the test needs
                            // both the rectangle and the clip area; outside either, the
                            // destination keeps its own byte.
                            const bool inside = px >= x && px < x + 4 && py >= y && py < y + 4 && px >= area.left &&
                                                px < area.right && py >= area.top && py < area.bottom;
                            // The mode goes through EffectivePaintMode so that a mode and
                            // parameter that come down to mode 0 are adjusted too, not just a mode
                            // given as 0.
                            if (depth == 32 && tinted && EffectivePaintMode(st.mode, st.param) == 0 && inside) {
                                // With colour 0x80112233 and a model pixel of 0xFF0A141E, the
                                // expected pixel becomes 0x800A141E: the model's tinted colour
                                // under the fill colour's top byte.
                                exp = (exp & 0xFFFFFFu) | (colour & 0xFF000000u);
                            }
                            ASSERT_EQ(got, exp) << "depth " << depth << " mode " << st.mode << " param " << st.param
                                                << " bright " << std::hex << st.bright << std::dec << " pixel " << px
                                                << "," << py;
                        }
                    }
                }
            }
        }
    }
}
