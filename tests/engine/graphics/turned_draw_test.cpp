// Rotated draws mirrored with the turn flag, blended: the picture is painted
// as two triangles that meet on a diagonal, and every pixel of it is blended
// once, on the DirectDraw path (Direct3D refused) as on the device, at any
// angle, as without the flag.
#include <cstdlib>
#include <map>
#include <string>

#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/render_state.h"
#include "support/image_fixtures.h"

namespace {

struct TurnedCase {
    bool device;
    int turn;  // -1: the square drawn as a quadrilateral
    double angle;
};

class TurnedDrawTest : public GraphicsTest, public ::testing::WithParamInterface<TurnedCase> {};

TEST_P(TurnedDrawTest, ABlendedSquareIsOneGrey)
{
    const TurnedCase& c = GetParam();
    HeadlessSetDesktop(1280, 1024, 32);
    if (!c.device) setenv("TELVA_NO_3D", "1", 1);
    ChangeWindowMode(1);
    const int started = InitEngine();
    unsetenv("TELVA_NO_3D");
    ASSERT_EQ(started, 0);
    ASSERT_EQ(gGraphics.Direct3DUsable, c.device ? 1 : 0);
    SetVSyncWait(0);
    image_fixtures::WriteBmpFile("white.bmp", 32, 32, [](int, int) { return 0xFFFFFFu; });
    const int white = LoadGraphFromFile("white.bmp");
    ASSERT_NE(white, -1);

    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(SetBlendModeParam(1, 128), 0);
    if (c.turn >= 0) {
        ASSERT_EQ(BlitGraphRotated(100, 100, 1.0, c.angle, white, 0, c.turn), 0);
    } else {
        ASSERT_EQ(BlitGraphQuad(84, 84, 116, 84, 116, 116, 84, 116, white, 0), 0);
    }
    ASSERT_EQ(SetBlendModeParam(0, 255), 0);
    ASSERT_EQ(PresentScreen(), 0);

    // Pixels by their blue level.
    const HeadlessFrame f = HeadlessLastFrame();
    std::map<DWORD, int> levels;
    for (int y = 60; y < 140; ++y)
        for (int x = 60; x < 140; ++x)
            if (const DWORD b = f.At(x, y) & 0xFF; b != 0) ++levels[b];
    std::string seen;
    for (const auto& [level, count] : levels) seen += " " + std::to_string(level) + " x " + std::to_string(count);
    ASSERT_EQ(levels.size(), 1u) << "levels:" << seen;
    EXPECT_NEAR(static_cast<int>(levels.begin()->first), 128, 1);
    if (c.angle == 0.0) {
        EXPECT_EQ(levels.begin()->second, 32 * 32);
    }
}

std::string TurnedCaseName(const ::testing::TestParamInfo<TurnedCase>& i)
{
    const TurnedCase& c = i.param;
    const std::string path = c.device ? "Device" : "DirectDraw";
    if (c.turn < 0) return path + "Quad";
    return path + "Turn" + std::to_string(c.turn) + "Angle" + std::to_string(static_cast<int>(c.angle * 10));
}

std::vector<TurnedCase> TurnedCases()
{
    std::vector<TurnedCase> all;
    for (bool device : {false, true}) {
        for (int turn : {0, 1})
            for (double angle : {0.0, 0.7}) all.push_back({device, turn, angle});
        all.push_back({device, -1, 0.0});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Paths, TurnedDrawTest, ::testing::ValuesIn(TurnedCases()), TurnedCaseName);

}  // namespace
