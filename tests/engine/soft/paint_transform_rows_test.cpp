// The stretched and rotated painters' copy of 32-bit pixels in vectors of
// eight and of sixteen: for every kind of source it takes (keyed or not,
// keyed without the fourth byte, with alpha painted opaque), mirrored,
// clipped, turned and scaled, and at every row length and alignment, it
// gives the bits of the single-pixel step; a source sharing memory with the
// destination is painted pixel by pixel, as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/soft/paint_plain.h"
#include "engine/soft/paint_rotate.h"
#include "engine/soft/paint_stretch.h"
#include "support/paint_test_images.h"

using paint_test::SetPaintState;
using paint_test::TestImage;

namespace {

constexpr int kDstW = 150, kDstH = 90;
constexpr std::uint32_t kKey = 0x00203040u;

class PaintTransformRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetPainterVectorBytes(64);
        if (PainterVectorBytes() < 32) GTEST_SKIP() << "the processor has no AVX2: every pixel goes one by one";
    }
    void TearDown() override { SetPainterVectorBytes(64); }
};

// A source of sprite-like runs of the key and single key pixels; `loose`
// key pixels hold anything in the fourth byte, which the image leaves out.
void FillSource(TestImage& src, bool loose, std::mt19937& rng)
{
    for (int y = 0; y < src->Height; ++y)
        for (int x = 0; x < src->Width; ++x) {
            std::uint32_t v = rng();
            if ((x / 7 + y / 3) % 3 == 0 || rng() % 9 == 0) v = kKey | (loose ? rng() & 0xFF000000u : 0u);
            src.Set(x, y, v);
        }
    if (loose) src->TransIgnoredBits = 0xFF000000u;
}

std::vector<std::uint8_t> Pixels(const MEMIMG& m)
{
    return {m.Pixels, m.Pixels + static_cast<std::size_t>(m.Pitch) * m.Height};
}

// Paints with the single-pixel step, then with the vector rows of each
// width, from the same destination; they must all agree to the byte. Counts
// the draws that changed a pixel in *painted.
template <class Paint>
::testing::AssertionResult SameBothWays(TestImage& dst, Paint paint, int* painted)
{
    const std::vector<std::uint8_t> before = Pixels(dst.img);
    SetPainterVectorBytes(16);
    paint();
    const std::vector<std::uint8_t> single = Pixels(dst.img);
    if (single != before) ++*painted;
    for (int wide : {32, 64}) {
        std::memcpy(dst->Pixels, before.data(), before.size());
        SetPainterVectorBytes(wide);
        paint();
        const std::vector<std::uint8_t> vector = Pixels(dst.img);
        for (std::size_t i = 0; i < single.size(); ++i)
            if (single[i] != vector[i]) {
                const int at = static_cast<int>(i) / 4;
                return ::testing::AssertionFailure() << "pixel " << at % (dst->Pitch / 4) << ","
                                                     << at / (dst->Pitch / 4) << " differs at vector width " << wide;
            }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_F(PaintTransformRows, VectorRowsGiveTheBitsOfTheSinglePixelStep)
{
    std::mt19937 rng(2024);
    // Source kinds: keyed to the bit, keyed without the fourth byte, and a
    // source with alpha (painted opaque when the key is not honoured).
    enum Kind { Exact, Loose, Alpha };
    int painted = 0;
    for (int n = 0; n < 400; ++n) {
        const Kind kind = static_cast<Kind>(n % 3);
        const int trans = kind == Alpha ? 0 : static_cast<int>(rng() % 2);
        const int sw = 1 + static_cast<int>(rng() % 70), sh = 1 + static_cast<int>(rng() % 40);
        TestImage src(sw, sh, MEMIMG_X8R8G8B8, 0, kind == Alpha ? 1 : 0, kKey);
        FillSource(src, kind == Loose, rng);
        TestImage dst(kDstW, kDstH, MEMIMG_X8R8G8B8);
        dst.FillPattern(static_cast<std::uint32_t>(n));
        const RECT area{static_cast<LONG>(rng() % 20), static_cast<LONG>(rng() % 20),
                        static_cast<LONG>(kDstW - rng() % 20), static_cast<LONG>(kDstH - rng() % 20)};
        // Mode 1 at 255 paints as a copy too.
        SetPaintState(area, rng() % 2 ? 0 : 1, 255);
        std::ostringstream what;
        what << "case " << n << " kind " << kind << " trans " << trans << " source " << sw << "x" << sh;

        // Stretched, corners in either order, reaching past the draw area.
        const int x1 = static_cast<int>(rng() % 170) - 20, y1 = static_cast<int>(rng() % 110) - 20;
        const int w = 1 + static_cast<int>(rng() % 150), h = 1 + static_cast<int>(rng() % 90);
        const int rect[4] = {x1, y1, x1 + (rng() % 3 == 0 ? -w : w), y1 + (rng() % 3 == 0 ? -h : h)};
        const bool inside = std::max(rect[0], rect[2]) > area.left && std::min(rect[0], rect[2]) < area.right &&
                            std::max(rect[1], rect[3]) > area.top && std::min(rect[1], rect[3]) < area.bottom;
        if (inside) {
            ASSERT_TRUE(SameBothWays(
                dst, [&] { PaintMemImgStretch(dst.get(), src.get(), rect, trans, nullptr); }, &painted))
                << what.str() << " stretched to " << rect[0] << "," << rect[1] << "," << rect[2] << "," << rect[3];
        }

        // Rotated about a centre inside the area, at any angle and scale,
        // turned or not.
        const int cx = static_cast<int>(area.left + rng() % (area.right - area.left));
        const int cy = static_cast<int>(area.top + rng() % (area.bottom - area.top));
        const float angle = static_cast<float>(rng() % 6283) / 1000.0f;
        const float scales[] = {0.5f, 1.0f, 1.0f, 1.7f, 3.0f};
        const float scale = scales[rng() % 5];
        const int turn = static_cast<int>(rng() % 2);
        ASSERT_TRUE(
            SameBothWays(
                dst, [&] { PaintMemImgRotate(dst.get(), src.get(), cx, cy, angle, scale, trans, turn, nullptr); },
                &painted))
            << what.str() << " rotated about " << cx << "," << cy << " by " << angle << " at " << scale << " turn "
            << turn;
    }
    EXPECT_GT(painted, 600);
}

// A view of the destination's own pixels read while they are painted: each
// pixel reads what the pixels painted before it left, as one by one.
TEST_F(PaintTransformRows, ASourceInTheDestinationsPixelsIsPaintedPixelByPixel)
{
    TestImage dst(kDstW, kDstH, MEMIMG_X8R8G8B8);
    dst.FillPattern(7);
    MEMIMG view{};
    DeriveMemImg(&view, dst.get(), 10, 10, 40, 30);
    SetPaintState({0, 0, kDstW, kDstH});
    // The same rows, moved right and widened: a row reads pixels it has
    // already painted.
    const int rect[4] = {12, 10, 12 + 64, 10 + 30};
    int painted = 0;
    EXPECT_TRUE(SameBothWays(dst, [&] { PaintMemImgStretch(dst.get(), &view, rect, 0, nullptr); }, &painted));
    EXPECT_TRUE(
        SameBothWays(dst, [&] { PaintMemImgRotate(dst.get(), &view, 40, 30, 0.3f, 1.5f, 0, 0, nullptr); }, &painted));
    EXPECT_EQ(painted, 2);
}
