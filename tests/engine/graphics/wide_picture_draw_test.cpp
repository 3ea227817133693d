// A picture wider than the screen drawn into another as wide, stretched,
// turned, mirrored and mapped, on both paths at 16 bits (5:6:5 and 5:5:5)
// and 32: every call draws, and the picture shows the same at every depth;
// and a draw into it that fails changes nothing of it, with the mask screen
// and without.
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace wide_draw {

constexpr int kW = 700, kH = 20;

// Channels in steps of 8, which every depth holds exactly (green up to 120,
// which a 5-bit green widened to 6 bits gives back too); never black (the
// transparent colour and the mask's key).
std::uint32_t Colour(int x, int y)
{
    return static_cast<std::uint32_t>(8 * ((x + 3 * y) % 32)) << 16 | static_cast<std::uint32_t>(8 * (y % 14 + 2)) << 8 |
           static_cast<std::uint32_t>(8 + 8 * (x / 32 % 30));
}

enum class Comes { AsItIs, LeftToRight, UpsideDown };

struct Case {
    const char* name;
    std::function<int(int source)> draw;
    Comes comes;
};

const Case kCases[] = {
    {"stretched upside down", [](int s) { return BlitGraphStretched(0, kH, kW, 0, s, 0); }, Comes::UpsideDown},
    {"rotated", [](int s) { return BlitGraphRotated(kW / 2, kH / 2, 1.0, 0.0, s, 0, 0); }, Comes::AsItIs},
    {"mirrored", [](int s) { return BlitGraphMirrored(0, 0, s, 0); }, Comes::LeftToRight},
    {"mirrored part", [](int s) { return BlitGraphRect(0, 0, 0, 0, kW, kH, s, 0, 1); }, Comes::LeftToRight},
    {"quad", [](int s) { return BlitGraphQuad(0, 0, kW, 0, kW, kH, 0, kH, s, 0); }, Comes::AsItIs},
};

// A presented pixel as 0xRRGGBB, each channel's bits at the top of its byte.
std::uint32_t Rgb(const HeadlessFrame& f, int x, int y)
{
    const DWORD v = f.At(x, y);
    std::uint32_t out = 0;
    int shift = 16;
    for (const DWORD mask : {f.redMask, f.greenMask, f.blueMask}) {
        int low = 0, width = 0;
        while (((mask >> low) & 1) == 0) ++low;
        while (((mask >> (low + width)) & 1) != 0) ++width;
        const std::uint32_t c = (v & mask) >> low;
        out |= (width >= 8 ? c >> (width - 8) : c << (8 - width)) << shift;
        shift -= 8;
    }
    return out;
}

using Param = std::tuple<bool, int>;

class WidePictureDrawTest : public GraphicsTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        const auto [device, bits] = GetParam();
        ASSERT_NO_FATAL_FAILURE(StartOnPath(device, bits));
        image_fixtures::WriteBmpFile("pic.bmp", kW, kH, Colour);
        image_fixtures::WriteBmpFile("plain.bmp", kW, kH, [](int, int) { return 0x3050F0u; });
    }

    // The graph's pixels as 0xRRGGBB, shown on the back screen in two halves
    // (past the mask, when it is on).
    std::vector<std::uint32_t> Shown(int graph)
    {
        const int masked = IsMaskScreenEnabled();
        EnableMaskScreen(0);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(kW) * kH);
        for (const int at : {0, 640 - kW}) {
            EXPECT_EQ(SelectDrawTarget(-2), 0);
            EXPECT_EQ(ClearScreen(), 0);
            EXPECT_EQ(BlitGraph(at, 0, graph, 0), 0);
            EXPECT_EQ(PresentScreen(), 0);
            const HeadlessFrame f = HeadlessLastFrame();
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    if (x + at >= 0 && x + at < 640) out[static_cast<std::size_t>(y) * kW + x] = Rgb(f, x + at, y);
        }
        EnableMaskScreen(masked);
        return out;
    }

    // Pixels that differ, the first of them described in first.
    static int Differing(const std::vector<std::uint32_t>& got, const std::vector<std::uint32_t>& want,
                         std::string* first)
    {
        int n = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i] && n++ == 0)
                *first = "(" + std::to_string(i % kW) + ", " + std::to_string(i / kW) + "): " + std::to_string(got[i]) +
                         " for " + std::to_string(want[i]);
        return n;
    }
};

TEST_P(WidePictureDrawTest, EveryDrawOfAWidePictureLandsAtEveryDepth)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int source = LoadGraphFromFile("pic.bmp"), target = LoadGraphFromFile("plain.bmp");
        ASSERT_NE(source, -1);
        ASSERT_NE(target, -1);
        ASSERT_EQ(SelectDrawTarget(target), 0);
        EXPECT_EQ(c.draw(source), 0);
        std::vector<std::uint32_t> want;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                want.push_back(Colour(c.comes == Comes::LeftToRight ? kW - 1 - x : x,
                                      c.comes == Comes::UpsideDown ? kH - 1 - y : y));
        std::string first;
        EXPECT_EQ(Differing(Shown(target), want, &first), 0) << first;
        DeleteGraphHandle(source, 0);
        DeleteGraphHandle(target, 0);
    }
}

// Each lock in turn fails while the picture is drawn onto itself turned,
// with a strip of the mask closed (the part beyond the mask's size is drawn
// apart, straight onto the picture), and while a small sprite is stretched
// across all of it: a call that gives 0 leaves what the call leaves
// unfailed, one that gives -1 leaves the picture as it was. (On the device
// path a picture's texture that fails to take the draw back may keep part of
// it, as it may without the mask: there each pixel is as it was or as drawn.)
TEST_P(WidePictureDrawTest, AFailedDrawChangesNothing)
{
    image_fixtures::WriteBmpFile("sprite.bmp", 16, 16, [](int x, int y) { return Colour(x * 40, y); });
    const int sprite = LoadGraphFromFile("sprite.bmp");
    ASSERT_NE(sprite, -1);
    const struct {
        const char* name;
        bool masked;
        std::function<int(int picture)> draw;
    } draws[] = {
        {"turned onto itself through the mask", true,
         [](int g) { return BlitGraphRotated(kW / 2, 7, 1.0, 0.0, g, 1, 0); }},
        {"a sprite stretched across it", false,
         [sprite](int) { return BlitGraphStretched(0, 0, kW, kH, sprite, 0); }},
    };
    const bool device = std::get<0>(GetParam());
    for (const auto& d : draws) {
        SCOPED_TRACE(d.name);
        if (d.masked) {
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(FillMaskRect(20, 0, 23, 2000, 1), 0);
        }
        const int reference = LoadGraphFromFile("pic.bmp");
        ASSERT_NE(reference, -1);
        const std::vector<std::uint32_t> before = Shown(reference);
        ASSERT_EQ(SelectDrawTarget(reference), 0);
        ASSERT_EQ(d.draw(reference), 0);
        const std::vector<std::uint32_t> drawn = Shown(reference);
        std::string first;
        ASSERT_GT(Differing(drawn, before, &first), 1000);
        int failed = 0;
        for (int nth = 1; nth <= 12; ++nth) {
            SCOPED_TRACE("lock " + std::to_string(nth) + " fails");
            const int picture = LoadGraphFromFile("pic.bmp");
            ASSERT_NE(picture, -1);
            ASSERT_EQ(SelectDrawTarget(picture), 0);
            HeadlessFailCall("fail surface lock", nth, 1);
            const int result = d.draw(picture);
            HeadlessClearFaults();
            failed += result != 0;
            const std::vector<std::uint32_t> got = Shown(picture);
            int wrong = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const bool ok = result == 0 ? got[i] == drawn[i]
                                            : got[i] == before[i] || (device && got[i] == drawn[i]);
                if (!ok && wrong++ == 0)
                    ADD_FAILURE() << "result " << result << ": (" << i % kW << ", " << i / kW << ") " << std::hex
                                  << got[i] << " for " << before[i] << " before, " << drawn[i] << " drawn";
            }
            EXPECT_EQ(wrong, 0);
            DeleteGraphHandle(picture, 0);
        }
        // The faults reached the draws.
        EXPECT_GT(failed, 0);
        DeleteGraphHandle(reference, 0);
        if (d.masked) {
            ASSERT_EQ(DeleteMaskScreen(), 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(PathsAndDepths, WidePictureDrawTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(15, 16, 32)),
                         [](const ::testing::TestParamInfo<Param>& i) {
                             return std::string(std::get<0>(i.param) ? "Device" : "DirectDraw") +
                                    std::to_string(std::get<1>(i.param));
                         });

}  // namespace wide_draw
