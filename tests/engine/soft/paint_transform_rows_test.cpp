// The stretched and rotated painters' copy of 32-bit pixels in vectors of
// eight and of sixteen: for every kind of source it takes (keyed or not,
// keyed without the fourth byte, with alpha painted opaque), mirrored,
// clipped, turned and scaled, and at every row length and alignment, it
// gives the bits of the single-pixel step; a source sharing memory with the
// destination is painted pixel by pixel, as before. Each width is a case of
// its own, skipped where the processor lacks it; the rows themselves, the
// sixteen-pixel ones also built over stand-ins that run on any processor,
// against the one-pixel row at every length.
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
#include "engine/soft/paint_transform_rows.h"
#include "support/avx512_standin_forms.h"
#include "support/paint_test_images.h"
#include "support/vector_widths.h"

using paint_test::SetPaintState;
using paint_test::TestImage;

namespace {

constexpr int kDstW = 150, kDstH = 90;
constexpr std::uint32_t kKey = 0x00203040u;

// A case for each width of the rows: 32 (AVX2) and 64 bytes (AVX-512).
class PaintTransformRows : public vector_widths::PainterWidthTest {};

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

// Paints with the single-pixel step, then with the vector rows of the
// case's width, from the same destination; they must agree to the byte.
// Counts the draws that changed a pixel in *painted.
template <class Paint>
::testing::AssertionResult SameBothWays(TestImage& dst, Paint paint, int* painted)
{
    const int wide = PainterVectorBytes();
    const std::vector<std::uint8_t> before = Pixels(dst.img);
    SetPainterVectorBytes(16);
    paint();
    const std::vector<std::uint8_t> single = Pixels(dst.img);
    if (single != before) ++*painted;
    std::memcpy(dst->Pixels, before.data(), before.size());
    SetPainterVectorBytes(wide);
    paint();
    const std::vector<std::uint8_t> vector = Pixels(dst.img);
    for (std::size_t i = 0; i < single.size(); ++i)
        if (single[i] != vector[i]) {
            const int at = static_cast<int>(i) / 4;
            return ::testing::AssertionFailure() << "pixel " << at % (dst->Pitch / 4) << "," << at / (dst->Pitch / 4)
                                                 << " differs at vector width " << wide;
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST_P(PaintTransformRows, VectorRowsGiveTheBitsOfTheSinglePixelStep)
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
TEST_P(PaintTransformRows, ASourceInTheDestinationsPixelsIsPaintedPixelByPixel)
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

INSTANTIATE_TEST_SUITE_P(Widths, PaintTransformRows, ::testing::Values(32, 64), vector_widths::CaseName());

namespace {

// The rows of one width: the processor's (run where it has the width) or the
// sixteen-pixel rows over the stand-ins (run on any processor).
struct RowForm {
    const char* name;
    StretchCopyRowFn stretch, stretchKeyed;
    RotateCopyRowFn rotate, rotateKeyed;
    int needs;  // the painters' vector width the processor must have; 0: none
};

const RowForm kRowForms[] = {
    {"Avx2Bytes32", &StretchCopyRowAvx2, &StretchCopyRowKeyedAvx2, &RotateCopyRowAvx2, &RotateCopyRowKeyedAvx2, 32},
    {"Avx512Bytes64", &StretchCopyRowAvx512, &StretchCopyRowKeyedAvx512, &RotateCopyRowAvx512,
     &RotateCopyRowKeyedAvx512, 64},
    {"Avx512Bytes64OverStandIns", &avx512_standin::StretchCopyRowAvx512, &avx512_standin::StretchCopyRowKeyedAvx512,
     &avx512_standin::RotateCopyRowAvx512, &avx512_standin::RotateCopyRowKeyedAvx512, 0},
};

void PrintTo(const RowForm& form, std::ostream* os) { *os << form.name; }

class TransformRowForms : public ::testing::TestWithParam<RowForm> {
protected:
    void SetUp() override
    {
        const int needs = GetParam().needs;
        SetPainterVectorBytes(needs);
        const bool runs = PainterVectorBytes() == needs;
        SetPainterVectorBytes(64);
        if (needs != 0 && !runs) GTEST_SKIP() << vector_widths::NotRun(needs);
    }
};

std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The rows one pixel at a time, as paint_transform_rows.h describes them.
void StretchOneByOne(const std::uint8_t* row, const std::int32_t* columns, std::uint8_t* dst, int count, bool keyed,
                     std::uint32_t key, std::uint32_t keyBits)
{
    for (int i = 0; i < count; ++i) {
        const std::uint32_t px = Load32(row + 4 * static_cast<std::ptrdiff_t>(columns[i]));
        if (!keyed || (px & keyBits) != key) std::memcpy(dst + 4 * i, &px, 4);
    }
}

void RotateOneByOne(const RotateCopyRow& r, bool keyed)
{
    std::uint32_t u = r.u, v = r.v;
    for (int i = 0; i < r.count; ++i, u += r.du, v += r.dv) {
        if (u >= r.uLimit || v >= r.vLimit) continue;
        const std::uint32_t px =
            Load32(r.pixels + 4 * (static_cast<std::ptrdiff_t>(v >> 18) * r.pitchPixels + (u >> 18)));
        if (!keyed || (px & r.keyBits) != r.key) std::memcpy(r.dst + 4 * i, &px, 4);
    }
}

// Random pixels, a third of them the key (in its compared bits).
std::vector<std::uint32_t> KeyedPixels(std::size_t n, std::uint32_t key, std::uint32_t keyBits, std::mt19937& rng)
{
    std::vector<std::uint32_t> px(n);
    for (std::uint32_t& p : px) p = rng() % 3 == 0 ? key | (rng() & ~keyBits) : rng();
    return px;
}

constexpr int kGuard = 20;  // destination pixels each side of a row, which no row may touch

// A destination row of count pixels between guards, and where it differs
// from another.
struct DstRow {
    std::vector<std::uint32_t> px;
    DstRow(int count, std::mt19937& rng) : px(static_cast<std::size_t>(count) + 2 * kGuard)
    {
        for (std::uint32_t& p : px) p = rng();
    }
    std::uint8_t* Row() { return reinterpret_cast<std::uint8_t*>(px.data() + kGuard); }
};

::testing::AssertionResult SameRows(const DstRow& got, const DstRow& want)
{
    for (std::size_t i = 0; i < want.px.size(); ++i)
        if (got.px[i] != want.px[i]) {
            std::ostringstream what;
            what << "pixel " << static_cast<int>(i) - kGuard << " is " << std::hex << got.px[i] << ", not "
                 << want.px[i];
            return ::testing::AssertionFailure() << what.str();
        }
    return ::testing::AssertionSuccess();
}

}  // namespace

// Rows of every length from 1 past four vectors of sixteen (every tail of
// both widths), keyed to the bit, keyed without the fourth byte and unkeyed,
// from source columns anywhere on either side of the row's origin.
TEST_P(TransformRowForms, StretchedRowsOfEveryLengthGiveTheOnePixelRow)
{
    const RowForm& form = GetParam();
    std::mt19937 rng(31);
    int changed = 0;
    for (int count = 1; count <= 70; ++count)
        for (int kind = 0; kind < 3; ++kind) {
            const bool keyed = kind != 0;
            const std::uint32_t keyBits = kind == 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
            const std::uint32_t key = rng() & keyBits;
            const int sw = 1 + static_cast<int>(rng() % 90), origin = static_cast<int>(rng() % sw);
            const std::vector<std::uint32_t> source = KeyedPixels(static_cast<std::size_t>(sw), key, keyBits, rng);
            std::vector<std::int32_t> columns(static_cast<std::size_t>((count + 15) & ~15), 0);
            for (int i = 0; i < count; ++i) columns[i] = static_cast<std::int32_t>(rng() % sw) - origin;
            const auto* row = reinterpret_cast<const std::uint8_t*>(source.data() + origin);
            DstRow got(count, rng);
            const DstRow start = got;
            DstRow want = got;
            StretchOneByOne(row, columns.data(), want.Row(), count, keyed, key, keyBits);
            (keyed ? form.stretchKeyed : form.stretch)(row, columns.data(), got.Row(), count, key, keyBits);
            ASSERT_TRUE(SameRows(got, want)) << form.name << ", " << count << " pixels, kind " << kind;
            changed += want.px != start.px;
        }
    EXPECT_GT(changed, 70 * 3 / 2);
}

// Rows of every length through a source seen from anywhere around it, at
// steps of either sign up to two pixels a column: lanes inside and outside it
// in every pattern, keyed and not.
TEST_P(TransformRowForms, RotatedRowsOfEveryLengthGiveTheOnePixelRow)
{
    const RowForm& form = GetParam();
    std::mt19937 rng(37);
    constexpr std::int64_t kOne = 1 << 18;
    int partly = 0;
    for (int count = 1; count <= 70; ++count)
        for (int n = 0; n < 12; ++n) {
            const int kind = n % 3;
            const bool keyed = kind != 0;
            const std::uint32_t keyBits = kind == 2 ? 0x00FFFFFFu : 0xFFFFFFFFu;
            const std::uint32_t key = rng() & keyBits;
            const int sw = 1 + static_cast<int>(rng() % 40), sh = 1 + static_cast<int>(rng() % 40);
            const int pitch = sw + static_cast<int>(rng() % 4);
            const std::vector<std::uint32_t> source =
                KeyedPixels(static_cast<std::size_t>(pitch) * sh, key, keyBits, rng);
            const auto step = [&] {
                const std::int64_t most = rng() % 2 ? kOne / 2 : 2 * kOne;
                return static_cast<std::uint32_t>(static_cast<std::int64_t>(rng() % (2 * most)) - most);
            };
            // Through a point of the source at some column of the row (most
            // rows), or from anywhere.
            const auto within = [&](int side) { return static_cast<std::uint32_t>(rng() % (side * kOne)); };
            DstRow got(count, rng);
            DstRow want = got;
            RotateCopyRow r{};
            r.pixels = reinterpret_cast<const std::uint8_t*>(source.data());
            r.pitchPixels = pitch;
            r.du = step();
            r.dv = n % 4 == 0 ? 0 : step();
            const std::uint32_t through = rng() % static_cast<std::uint32_t>(count);
            r.u = n % 6 == 5 ? static_cast<std::uint32_t>(rng()) : within(sw) - through * r.du;
            r.v = n % 6 == 5 ? static_cast<std::uint32_t>(rng()) : within(sh) - through * r.dv;
            r.uLimit = static_cast<std::uint32_t>(sw * kOne);
            r.vLimit = static_cast<std::uint32_t>(sh * kOne);
            r.count = count;
            r.key = key;
            r.keyBits = keyBits;
            r.dst = want.Row();
            RotateOneByOne(r, keyed);
            r.dst = got.Row();
            (keyed ? form.rotateKeyed : form.rotate)(r);
            ASSERT_TRUE(SameRows(got, want)) << form.name << ", " << count << " pixels, case " << n << ", u " << r.u
                                             << " step " << r.du << ", v " << r.v << " step " << r.dv;
            int in = 0;
            std::uint32_t u = r.u, v = r.v;
            for (int i = 0; i < count; ++i, u += r.du, v += r.dv) in += u < r.uLimit && v < r.vLimit;
            partly += in > 0 && in < count;
        }
    EXPECT_GT(partly, 70 * 12 / 2);
}

INSTANTIATE_TEST_SUITE_P(Forms, TransformRowForms, ::testing::ValuesIn(kRowForms),
                         [](const ::testing::TestParamInfo<RowForm>& info) { return std::string(info.param.name); });
