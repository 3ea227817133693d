// The transparent colour of a source whose pixels hold anything in bits of
// no channel (the fourth byte of a 32-bit pixel): an image that leaves those
// bits out of the comparison (TransIgnoredBits) is painted by every painter,
// in every kernel and at each vector width (a case each), exactly as the
// same image whose transparent pixels carry the key to the bit.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "engine/soft/paint_plain.h"
#include "engine/soft/paint_quad.h"
#include "engine/soft/paint_rotate.h"
#include "engine/soft/paint_stretch.h"
#include "engine/soft/paint_triangle.h"
#include "support/paint_test_images.h"
#include "support/vector_widths.h"

using paint_test::SetPaintState;
using paint_test::TestImage;

namespace {

constexpr int kW = 37, kH = 9;

// The bits an image leaves out of the comparison: the fourth byte of a
// 32-bit pixel; for 16-bit pixels, which have no such bits, blue's lowest
// bit stands in, so that every form of the comparison is seen.
std::uint32_t IgnoredBits(int type) { return type == MEMIMG_X8R8G8B8 ? 0xFF000000u : 0x0001u; }
std::uint32_t KeyOf(int type) { return type == MEMIMG_X8R8G8B8 ? 0x102030u : 0x1234u; }

// Sources of one picture: `loose` keeps the ignored bits of its transparent
// pixels as found (none, all or some) and leaves them out of the
// comparison; `exact` holds the key in those pixels to the bit and compares
// whole pixels.
struct KeyedSources {
    int type;
    TestImage loose, exact;
    int keyed = 0;

    KeyedSources(int colourType, std::uint32_t seed)
        : type(colourType),
          loose(kW, kH, colourType, 0, 0, IgnoredBits(colourType) | KeyOf(colourType)),
          exact(kW, kH, colourType, 0, 0, KeyOf(colourType))
    {
        const std::uint32_t ignored = IgnoredBits(type), key = KeyOf(type);
        const std::uint32_t all = type == MEMIMG_X8R8G8B8 ? 0xFFFFFFFFu : 0xFFFFu;
        std::mt19937 rng(seed);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // Runs of the key, as sprites have, and single key pixels.
                const bool isKey = (x / 5 + y) % 3 == 0 || rng() % 7 == 0;
                std::uint32_t v = rng() & all;
                if ((v & ~ignored) == key) v ^= 2;
                if (isKey) {
                    v = key | (rng() & ignored);
                    ++keyed;
                }
                loose.Set(x, y, v);
                exact.Set(x, y, isKey ? key : v);
            }
        loose->TransIgnoredBits = ignored;
    }
};

struct State {
    const char* name;
    int mode, param;
    std::uint32_t bright;
    bool blend;
};

// Each kernel family and the plain painter's parameter shortcuts.
const State kStates[] = {
    {"copy", 0, 255, 0xFFFFFF, false},       {"alpha 128", 1, 128, 0xFFFFFF, false},
    {"alpha 77", 1, 77, 0xFFFFFF, false},    {"add 255", 2, 255, 0xFFFFFF, false},
    {"add 100", 2, 100, 0xFFFFFF, false},    {"subtract 255", 3, 255, 0xFFFFFF, false},
    {"multiply", 4, 0, 0xFFFFFF, false},     {"tinted copy", 0, 255, 0x80C040, false},
    {"blend image", 1, 200, 0xFFFFFF, true},
};

using Paint = std::function<void(MEMIMG* dst, MEMIMG* src, MEMIMG* blend)>;

struct Painter {
    std::string name;
    Paint paint;
};

std::vector<Painter> Painters()
{
    std::vector<Painter> all;
    all.push_back({"plain", [](MEMIMG* d, MEMIMG* s, MEMIMG* b) { PaintMemImg(d, s, 3, 2, 1, b); }});
    all.push_back({"stretched", [](MEMIMG* d, MEMIMG* s, MEMIMG* b) {
                       const int r[4] = {2, 1, 2 + 53, 1 + 13};
                       PaintMemImgStretch(d, s, r, 1, b);
                   }});
    all.push_back({"stretched, mirrored and shrunk", [](MEMIMG* d, MEMIMG* s, MEMIMG* b) {
                       const int r[4] = {40, 12, 10, 5};
                       PaintMemImgStretch(d, s, r, 1, b);
                   }});
    all.push_back(
        {"rotated", [](MEMIMG* d, MEMIMG* s, MEMIMG* b) { PaintMemImgRotate(d, s, 30, 10, 0.4f, 1.3f, 1, 0, b); }});
    all.push_back({"rotated, turned",
                   [](MEMIMG* d, MEMIMG* s, MEMIMG* b) { PaintMemImgRotate(d, s, 30, 10, 2.0f, 1.0f, 1, 1, b); }});
    all.push_back({"triangle", [](MEMIMG* d, MEMIMG* s, MEMIMG* b) {
                       const PaintTriangle t{{{1, 1, 0, 0}, {58, 3, kW, 0}, {6, 18, 0, kH}}};
                       PaintMemImgTriangle(d, s, &t, 1, b, 0);
                   }});
    all.push_back({"quadrilateral", [](MEMIMG* d, MEMIMG* s, MEMIMG* b) {
                       PaintQuad q;
                       q.point[0] = {2, 1};
                       q.point[1] = {55, 4};
                       q.point[2] = {4, 17};
                       q.point[3] = {58, 15};
                       PaintMemImgQuad(d, s, &q, 1, b);
                   }});
    return all;
}

// The destination after one paint from src, on a patterned background.
std::vector<std::uint32_t> Painted(const Painter& p, const State& st, MEMIMG* src)
{
    TestImage dst(64, 20, src->ColorType);
    dst.FillPattern(9);
    TestImage blend(kW, kH, MEMIMG_VALUE8);
    blend.FillPattern(4);
    SetPaintState({0, 0, 64, 20}, st.mode, st.param, st.bright);
    p.paint(dst.get(), src, st.blend ? blend.get() : nullptr);
    std::vector<std::uint32_t> out;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 64; ++x) out.push_back(dst.At(x, y));
    return out;
}

// How many pixels differ, and the first of them.
::testing::AssertionResult SamePixels(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b)
{
    int differ = 0, first = -1;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && differ++ == 0) first = static_cast<int>(i);
    if (differ == 0) return ::testing::AssertionSuccess();
    std::ostringstream what;
    what << differ << " pixels differ, the first at (" << first % 64 << ", " << first / 64 << "): " << std::hex
         << a[first] << " against " << b[first];
    return ::testing::AssertionFailure() << what.str();
}

}  // namespace

// A case for each of the painters' vector widths: 16 (SSE2), 32 (AVX2) and
// 64 bytes (AVX-512).
class PaintKey : public vector_widths::PainterWidthTest {};

TEST_P(PaintKey, SourcesKeyedWithoutSomeBitsPaintAsExactlyKeyedOnes)
{
    for (int type : {MEMIMG_X8R8G8B8, MEMIMG_R5G6B5}) {
        KeyedSources src(type, 5);
        ASSERT_GT(src.keyed, kW * kH / 4);
        for (const Painter& p : Painters()) {
            for (const State& st : kStates) {
                SCOPED_TRACE(p.name + ", " + st.name + (type == MEMIMG_X8R8G8B8 ? ", 32 bits" : ", 16 bits"));
                const std::vector<std::uint32_t> exact = Painted(p, st, src.exact.get());
                EXPECT_TRUE(SamePixels(Painted(p, st, src.loose.get()), exact));
                // Compared whole, as images are unless they say otherwise,
                // the ignored bits keep many of those pixels from matching.
                src.loose->TransIgnoredBits = 0;
                EXPECT_FALSE(SamePixels(Painted(p, st, src.loose.get()), exact));
                src.loose->TransIgnoredBits = IgnoredBits(type);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, PaintKey, ::testing::Values(16, 32, 64), vector_widths::CaseName());
