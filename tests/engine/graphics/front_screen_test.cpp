// The front screen, the draw screen a program starts on: a box and a graph
// drawn there without choosing any draw screen show in the presented picture,
// on the device path and on the DirectDraw path (Direct3D refused), in a
// window and in full screen.
#include <cstdlib>
#include <string>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace {

enum class FrontPath { Device, DirectDraw };

struct FrontCase {
    FrontPath path;
    int windowMode;
    int bits;  // the desktop's depth (a window takes it)
};

std::string FrontCaseName(const ::testing::TestParamInfo<FrontCase>& i)
{
    const FrontCase& c = i.param;
    return std::string(c.path == FrontPath::Device ? "Device" : "DirectDraw") +
           (c.windowMode == 1 ? "Window" : "FullScreen") + std::to_string(c.bits);
}

class FrontScreenTest : public GraphicsTest, public ::testing::WithParamInterface<FrontCase> {};

TEST_P(FrontScreenTest, ABoxAndAGraphDrawnAtStartAreShown)
{
    const FrontCase& c = GetParam();
    HeadlessSetDesktop(1280, 1024, c.bits);
    if (c.path == FrontPath::DirectDraw) setenv("TELVA_NO_3D", "1", 1);
    ChangeWindowMode(c.windowMode);
    const int started = InitEngine();
    unsetenv("TELVA_NO_3D");
    ASSERT_EQ(started, 0);
    ASSERT_EQ(gGraphics.Direct3DUsable, c.path == FrontPath::Device ? 1 : 0);
    ASSERT_EQ(GetDrawTarget(), -4);

    image_fixtures::WriteBmpFile("sprite.bmp", 12, 10, [](int, int) { return 0xFFFF00u; });
    const int sprite = LoadGraphFromFile("sprite.bmp");
    ASSERT_NE(sprite, -1);
    ASSERT_EQ(PaintBox(20, 30, 60, 50, MakeScreenColor(255, 0, 0), 1), 0);
    ASSERT_EQ(BlitGraph(100, 40, sprite, 0), 0);
    ASSERT_EQ(PresentScreen(), 0);

    const HeadlessFrame f = HeadlessLastFrame();
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    const DWORD red = f.redMask, yellow = f.redMask | f.greenMask, rgb = f.redMask | f.greenMask | f.blueMask;
    const auto want = [&](int x, int y) -> DWORD {
        if (x >= 20 && x < 60 && y >= 30 && y < 50) return red;
        if (x >= 100 && x < 112 && y >= 40 && y < 50) return yellow;
        return 0;
    };
    int wrong = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 128; ++x) {
            const DWORD got = f.At(x, y) & rgb;
            if (got != want(x, y) && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << ") " << std::hex << got << " wanted " << want(x, y);
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, FrontScreenTest,
                         ::testing::Values(FrontCase{FrontPath::Device, 1, 16}, FrontCase{FrontPath::Device, 1, 32},
                                           FrontCase{FrontPath::Device, 0, 32},
                                           FrontCase{FrontPath::DirectDraw, 1, 16},
                                           FrontCase{FrontPath::DirectDraw, 1, 32},
                                           FrontCase{FrontPath::DirectDraw, 0, 32}),
                         FrontCaseName);

}  // namespace
