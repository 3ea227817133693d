// The plain painter against the reference model over every combination of
// drawing state, and the refusals and path choices that matter.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/paint_plain.h"
#include "support/paint_fixtures.h"
#include "support/vector_widths.h"

namespace {

using paint_fixtures::ImageKind;
using paint_fixtures::PaintStateCase;

using Images = paint_fixtures::PaintImages;

class PaintPlainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildBlendTables(); }
    void SetUp() override { saved_ = CurrentPaintState; }
    void TearDown() override
    {
        CurrentPaintState = saved_;
        ScreenMmxAvailable = 0;
        SetPainterVectorBytes(64);
    }
    PaintState saved_{};
};

// A case for each width of the vector spans: 16 (SSE2), 32 (AVX2) and 64
// bytes (AVX-512).
class PaintPlainWidths : public PaintPlainTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        PaintPlainTest::SetUp();
        SetPainterVectorBytes(GetParam());
        if (PainterVectorBytes() != GetParam()) GTEST_SKIP() << vector_widths::NotRun(GetParam());
    }
};

::testing::AssertionResult SameAsModel(Images& im, int x, int y, int trans, bool withBlend,
                                       const PaintStateCase& state)
{
    const paint_oracle::OracleImage blendView = paint_fixtures::ViewOf(im.blend);
    return paint_fixtures::SameAsModel(
        im.dst,
        [&](paint_oracle::OracleImage& dst) {
            paint_oracle::PaintPlain(dst, paint_fixtures::ViewOf(im.src), x, y, trans,
                                     withBlend ? &blendView : nullptr, paint_fixtures::OracleStateOf(state));
        },
        [&] {
            paint_fixtures::ApplyPaintState(state);
            PaintMemImg(&im.dst, &im.src, x, y, trans, withBlend ? &im.blend : nullptr);
        });
}

// Every depth, source kind, mode (including two outside 0..4), parameter
// class, blend image, tint class, transparency flag and MMX flag, each with a
// random geometry (odd and even offsets, partial clipping, run tables).
TEST_F(PaintPlainTest, MatchesModelOverAllStates)
{
    std::mt19937 rng(20240);
    int painted = 0;
    for (int depth : {16, 32}) {
        for (int kind = 0; kind < 3; ++kind) {
            for (int mode = -1; mode <= 5; ++mode) {
                for (int param : paint_fixtures::kSweepParams) {
                    for (std::uint32_t bright : paint_fixtures::kSweepBrights) {
                        for (int flags = 0; flags < 12; ++flags) {
                            const bool withBlend = flags & 1;
                            const int mmx = (flags >> 1) & 1;
                            const int trans = flags >> 2;
                            Images im;
                            const ImageKind srcKind{depth == 16 ? 0 : 1, kind == 0, kind == 2};
                            const int sw = 1 + static_cast<int>(rng() % 40);
                            const int sh = 1 + static_cast<int>(rng() % 5);
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, sw, sh, srcKind, rng));
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 48, 8, {srcKind.colourType}, rng));
                            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.blend, sw + static_cast<int>(rng() % 3),
                                                                        sh + static_cast<int>(rng() % 2), {2}, rng));
                            if (rng() % 2) {
                                paint_fixtures::BuildRunTable(&im.src);
                            }
                            const RECT area = {static_cast<LONG>(rng() % 5), static_cast<LONG>(rng() % 3),
                                               static_cast<LONG>(44 + rng() % 5), static_cast<LONG>(6 + rng() % 3)};
                            const PaintStateCase st = paint_fixtures::SweepState(rng, area, mode, param, bright, mmx);
                            // Mostly inside the area (run-table path when
                            // trans is 1), sometimes cut by any edge.
                            const bool inside = rng() % 3 != 0;
                            const int x = inside ? 5 + static_cast<int>(rng() % 2) : static_cast<int>(rng() % 60) - sw;
                            const int y = inside ? 3 - static_cast<int>(rng() % 2) : static_cast<int>(rng() % 12) - sh;
                            ASSERT_TRUE(SameAsModel(im, x, y, trans, withBlend, st))
                                << "depth " << depth << " kind " << kind << " mode " << mode << " param " << st.param
                                << " bright " << std::hex << st.bright << std::dec << " blend " << withBlend
                                << " mmx " << mmx << " trans " << trans << " at " << x << "," << y << " size " << sw
                                << "x" << sh << " run table " << im.src.RunTableFlag;
                            ++painted;
                        }
                    }
                }
            }
        }
    }
    EXPECT_EQ(painted, 2 * 3 * 7 * 8 * 4 * 12);
}

// Sprites at many positions of a larger target exercise the vector spans (of
// the case's width) and the pair walk with every alignment, for the shortcuts
// and for every mode at general parameters with and without tint and blend
// image, and a source whose rows have no gaps the single-block copy.
TEST_P(PaintPlainWidths, VectorSpansMatchModelAtEveryAlignment)
{
    const int wide = GetParam();
    std::mt19937 rng(77);
    constexpr std::uint32_t kNoTint = 0xFFFFFF;
    const struct {
        int mode, param;
        std::uint32_t bright;
        bool blend;
    } cases[] = {
        {0, 0, kNoTint, false},    {1, 128, kNoTint, false},  {2, 255, kNoTint, false},  {3, 255, kNoTint, false},
        {1, 1, kNoTint, false},    {1, 100, kNoTint, false},  {1, 254, kNoTint, false},  {2, 100, kNoTint, false},
        {3, 77, kNoTint, false},   {4, 0, kNoTint, false},    {0, 0, 0x80C040, false},   {1, 200, 0x80C040, false},
        {1, 128, 0x30F060, false}, {2, 128, 0x3060F0, false}, {3, 255, 0x3060F0, false}, {4, 0, 0x80C040, false},
        {0, 0, kNoTint, true},     {1, 100, kNoTint, true},   {1, 200, 0x80C040, true},  {2, 128, kNoTint, true},
        {3, 200, 0x3060F0, true},  {2, 255, kNoTint, true},   {4, 0, 0x80C040, true},
    };
    for (int depth : {16, 32}) {
        const int type = depth == 16 ? 0 : 1;
        for (auto sc : cases) {
            for (int flags = 0; flags < 4; ++flags) {
                const int trans = flags & 1;
                const int mmx = flags >> 1;
                Images im;
                ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, 37, 3, {type}, rng));
                ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 64, 5, {type}, rng));
                ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.blend, 37, 3, {2}, rng));
                PaintStateCase st;
                st.area = {0, 0, 64, 5};
                st.mode = sc.mode;
                st.param = sc.param;
                st.bright = sc.bright;
                st.mmx = mmx;
                // The widest range gives weights that are an offset of the
                // blend byte, which the spans compute instead of looking up.
                st.borderParam = static_cast<int>(rng() % 256);
                st.borderRange = flags == 1 || flags == 2 ? 255 : static_cast<int>(rng() % 256);
                for (int x = -9; x < 40; x += 3) {
                    ASSERT_TRUE(SameAsModel(im, x, x & 1, trans, sc.blend, st))
                        << "depth " << depth << " mode " << sc.mode << " param " << sc.param << " bright " << std::hex
                        << sc.bright << std::dec << " blend " << sc.blend << " trans " << trans << " mmx " << mmx
                        << " x " << x << " vector bytes " << wide;
                }
            }
        }
        // Rows without gaps on both sides are copied as one block.
        Images im;
        ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, 16, 3, {type}, rng));
        ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 16, 5, {type}, rng));
        PaintStateCase st;
        st.area = {0, 0, 16, 5};
        ASSERT_TRUE(SameAsModel(im, 0, 1, 0, false, st)) << "depth " << depth;
    }
}

std::vector<std::uint8_t> Bytes(const MEMIMG& img)
{
    return {img.Pixels, img.Pixels + static_cast<std::size_t>(img.Pitch) * img.Height};
}

// Sources with alpha go in vector spans too: every vector width gives the
// bytes of the single-pixel step (no spans), for every mode with random
// parameters (255, which paints as mode 0, included), with and without tint
// and transparency, at 16 and 32 bits, for rows of every length from 1 to
// past the widest step and twice it, starting at odd and even columns and
// cut by the left edge, over random pixels whose alphas are 0, 255 and
// everything between.
TEST_P(PaintPlainWidths, AlphaSpansGiveTheBitsOfThePixelStep)
{
    const int wide = GetParam();
    std::mt19937 rng(53);
    int painted = 0;
    for (int depth : {16, 32}) {
        const int type = depth == 16 ? 0 : 1;
        for (int mode = 0; mode <= 4; ++mode) {
            for (int flags = 0; flags < 6; ++flags) {
                const bool tint = flags & 1;
                const int trans = flags >> 1;  // 0, 1 and 2
                for (int w = 1; w <= 72; ++w) {
                    Images im;
                    ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, w, 3, {type, false, true}, rng));
                    ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, w + 8, 4, {type}, rng));
                    PaintStateCase st;
                    st.area = {0, 0, w + 8, 4};
                    st.mode = mode;
                    st.param = rng() % 8 == 0 ? 255 : 1 + static_cast<int>(rng() % 254);
                    st.bright = tint ? (rng() & 0xFFFFFFu) | 0x010101u : 0xFFFFFFu;
                    if (tint && (st.bright & 0xFFFFFFu) == 0xFFFFFFu) st.bright = 0xFEFFFF;
                    paint_fixtures::ApplyPaintState(st);
                    // A source cut by the left edge starts its rows inside the
                    // span's step.
                    const int x = static_cast<int>(rng() % 3) - (w > 4 && rng() % 4 == 0 ? 3 : 0);
                    const int y = static_cast<int>(rng() % 2);
                    const std::vector<std::uint8_t> before = Bytes(im.dst);
                    SetPainterVectorBytes(0);
                    PaintMemImg(&im.dst, &im.src, x, y, trans, nullptr);
                    const std::vector<std::uint8_t> single = Bytes(im.dst);
                    painted += single != before;
                    std::memcpy(im.dst.Pixels, before.data(), before.size());
                    SetPainterVectorBytes(wide);
                    PaintMemImg(&im.dst, &im.src, x, y, trans, nullptr);
                    const std::vector<std::uint8_t> vector = Bytes(im.dst);
                    if (vector == single) continue;
                    std::size_t at = 0;
                    while (single[at] == vector[at]) ++at;
                    const int px = static_cast<int>(at % im.dst.Pitch) / (depth / 8);
                    FAIL() << "depth " << depth << " mode " << mode << " param " << st.param << " bright " << std::hex
                           << st.bright << std::dec << " trans " << trans << " width " << w << " at " << x << "," << y
                           << ": pixel " << px << "," << at / im.dst.Pitch << " differs with vectors of " << wide
                           << " bytes";
                }
            }
        }
    }
    // Nearly every case changed the destination (a narrow source may be all
    // alpha 0).
    EXPECT_GT(painted, 2 * 5 * 6 * 72 * 9 / 10);
}

INSTANTIATE_TEST_SUITE_P(Widths, PaintPlainWidths, ::testing::Values(16, 32, 64), vector_widths::CaseName());

TEST_F(PaintPlainTest, RefusedImagesLeaveDestinationUnchanged)
{
    std::mt19937 rng(5);
    struct Case {
        const char* what;
        ImageKind dst, src;
        int blendW, blendH;  // 0: no blend image
    };
    const Case cases[] = {
        {"colour types differ", {0}, {1}, 0, 0},
        {"destination has a palette", {1, true}, {1}, 0, 0},
        {"destination has alpha", {1, false, true}, {1}, 0, 0},
        {"8-bit source and destination", {2}, {2}, 0, 0},
        {"blend image narrower than the source", {1}, {1}, 7, 4},
        {"blend image shorter than the source", {1}, {1}, 8, 3},
    };
    for (const Case& c : cases) {
        Images im;
        ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 16, 8, c.dst, rng));
        ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, 8, 4, c.src, rng));
        if (c.blendW != 0) {
            ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.blend, c.blendW, c.blendH, {2}, rng));
        }
        PaintStateCase st;
        st.area = {0, 0, 16, 8};
        paint_fixtures::ApplyPaintState(st);
        const std::vector<std::uint8_t> before = Bytes(im.dst);
        PaintMemImg(&im.dst, &im.src, 2, 2, 0, c.blendW != 0 ? &im.blend : nullptr);
        EXPECT_EQ(Bytes(im.dst), before) << c.what;
    }
}

// Palette indices at or past the palette count paint colour 0, whatever the
// palette holds beyond the count.
TEST_F(PaintPlainTest, IndicesPastPaletteCountPaintBlack)
{
    MEMIMG src{}, dst{};
    ASSERT_EQ(SetupMemImg(&src, 2, 1, -1, 0xFF, 1, 1, 0, 0), 0);
    ASSERT_EQ(CreateMemImg(&dst, 2, 1, 1), 0);
    src.PaletteCount = 1;
    src.Palette->Color32[0] = 0x00123456;
    src.Palette->Color32[5] = 0x00ABCDEF;
    src.Pixels[0] = 0;
    src.Pixels[1] = 5;
    FillMemImgRect(&dst, nullptr, 0x11111111);
    PaintStateCase st;
    st.area = {0, 0, 2, 1};
    paint_fixtures::ApplyPaintState(st);
    PaintMemImg(&dst, &src, 0, 0, 0, nullptr);
    std::uint32_t px[2];
    std::memcpy(px, dst.Pixels, 8);
    EXPECT_EQ(px[0], 0x00123456u);
    EXPECT_EQ(px[1], 0u);
    FreeMemImg(&src);
    FreeMemImg(&dst);
}

// A whole sprite with a run table and trans 1 is painted from its runs, whose
// kernels differ in low bits from the clipped per-pixel path: 16-bit alpha at
// 100 (difference table against lerp table) and 32-bit add at 255 (scaled
// against unscaled). trans 2 never uses the runs.
TEST_F(PaintPlainTest, RunTablePathDiffersFromPerPixelPathInLowBits)
{
    std::mt19937 rng(8);
    const struct {
        int depth, mode, param;
    } cases[] = {{16, 1, 100}, {32, 2, 255}};
    for (auto c : cases) {
        Images im;
        ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, 16, 4, {c.depth == 16 ? 0 : 1}, rng));
        paint_fixtures::BuildRunTable(&im.src);
        ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 20, 6, {c.depth == 16 ? 0 : 1}, rng));
        PaintStateCase st;
        st.area = {0, 0, 20, 6};
        st.mode = c.mode;
        st.param = c.param;
        const std::vector<std::uint8_t> start = Bytes(im.dst);
        std::vector<std::uint8_t> results[3];
        for (int trans = 1; trans <= 2; ++trans) {
            std::memcpy(im.dst.Pixels, start.data(), start.size());
            ASSERT_TRUE(SameAsModel(im, 2, 1, trans, false, st));
            results[trans] = Bytes(im.dst);
        }
        EXPECT_NE(results[1], results[2]) << "depth " << c.depth;
    }
}

}  // namespace

namespace {

// A run table that does not match its image (runs past the row end, no row
// ends) paints only inside the sprite's rectangle and reads only the table's
// reserved bytes.
TEST_F(PaintPlainTest, MismatchedRunTableStaysInsideTheSprite)
{
    Images im;
    std::mt19937 rng(12);
    ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.src, 5, 3, {1}, rng));
    ASSERT_TRUE(paint_fixtures::MakeRandomImage(&im.dst, 12, 7, {1}, rng));
    std::memset(im.src.RunTable, 0x7F, MemImgRunTableBytes(5, 3));  // 64 opaque pixels, again and again
    im.src.RunTableFlag = 1;
    PaintStateCase st;
    st.area = {0, 0, 12, 7};
    paint_fixtures::ApplyPaintState(st);
    const std::vector<std::uint8_t> before = Bytes(im.dst);
    PaintMemImg(&im.dst, &im.src, 3, 2, 1, nullptr);
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 12; ++x) {
            const bool inside = x >= 3 && x < 8 && y >= 2 && y < 5;
            const std::size_t at = static_cast<std::size_t>(y) * im.dst.Pitch + 4 * x;
            const bool same = std::memcmp(&before[at], im.dst.Pixels + at, 4) == 0;
            EXPECT_TRUE(inside || same) << x << "," << y;
        }
    }
}

}  // namespace
