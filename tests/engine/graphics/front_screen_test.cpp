// The front screen, the draw screen a program starts on: a box and a graph
// drawn there without choosing any draw screen show in the presented picture,
// on the device path and on the DirectDraw path (Direct3D refused), in a
// window and in full screen; every kind of draw there shows without
// PresentScreen, at the next pass of the message pump or, in a refresh of its
// own, at once.
#include <cstdlib>
#include <functional>
#include <string>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace {

enum class FrontPath { Device, DirectDraw };

struct FrontCase {
    FrontPath path;
    int windowMode;
    int bits;  // the desktop's depth (a window takes it; a full screen is asked for it where said)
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

// Pixels of the last presented picture unlike the primary's visible part (the
// window's client area, or the whole screen in full screen); -1 when the
// picture is not of that part's size. The primary is read in place: the end
// of a lock may show it.
int FrameUnlikePrimary()
{
    DirectDrawSurface* primary = gScreenState.PrimarySurface;
    RECT area{0, 0, primary->width_, primary->height_};
    if (IsWindowMode()) GetClientScreenRect(&area);
    const HeadlessFrame f = HeadlessLastFrame();
    if (f.width != area.right - area.left || f.height != area.bottom - area.top) return -1;
    const int bpp = primary->BytesPerPixel();
    int unlike = 0;
    for (int y = 0; y < f.height; ++y) {
        const BYTE* row = primary->Pixels() + (area.top + y) * primary->memory_->pitch + area.left * bpp;
        for (int x = 0; x < f.width; ++x) {
            DWORD v = 0;
            for (int b = bpp - 1; b >= 0; --b) v = v << 8 | row[x * bpp + b];
            unlike += v != f.At(x, y);
        }
    }
    return unlike;
}

// Pixels of the last presented picture inside r that are not black.
int LitInFrame(const RECT& r)
{
    const HeadlessFrame f = HeadlessLastFrame();
    const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
    int lit = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) lit += (f.At(x, y) & rgb) != 0;
    return lit;
}

TEST_P(FrontScreenTest, EveryDrawShowsWithoutPresenting)
{
    const FrontCase& c = GetParam();
    HeadlessSetDesktop(1280, 1024, c.bits);
    if (c.path == FrontPath::DirectDraw) setenv("TELVA_NO_3D", "1", 1);
    ChangeWindowMode(c.windowMode);
    int started = InitEngine();
    // Full screen takes 16 bits unless a mode is asked for.
    if (started == 0 && gScreenState.ScreenBits != c.bits) {
        EngineLockHold hold;
        started = SetScreenMode(640, 480, c.bits, 0, -1);
    }
    unsetenv("TELVA_NO_3D");
    ASSERT_EQ(started, 0);
    ASSERT_EQ(gScreenState.ScreenBits, c.bits);
    ASSERT_EQ(gGraphics.Direct3DUsable, c.path == FrontPath::Device ? 1 : 0);
    ASSERT_EQ(GetDrawTarget(), -4);

    image_fixtures::WriteBmpFile("sprite.bmp", 12, 10, [](int, int) { return 0xFFFF00u; });
    const int sprite = LoadGraphFromFile("sprite.bmp");
    ASSERT_NE(sprite, -1);
    const int font = CreateFontToHandle(nullptr, 16, -1, -1, -1, -1, -1, -1);
    ASSERT_NE(font, -1);
    const int red = MakeScreenColor(255, 0, 0), green = MakeScreenColor(0, 255, 0);

    // The clock stands still from here: after the first picture of this
    // refresh only the pump shows what follows.
    HeadlessClockOwnThread();
    HeadlessClockSetTimerStep(0);
    struct Draw {
        const char* what;
        std::function<int()> draw;
        RECT area;  // where it lands
    };
    const Draw draws[] = {
        {"box", [&] { return PaintBox(20, 30, 60, 50, red, 1); }, {20, 30, 60, 50}},
        {"circle", [&] { return PaintCircle(100, 40, 12, green, 1); }, {88, 28, 113, 53}},
        {"sprite", [&] { return BlitGraph(130, 30, sprite, 0); }, {130, 30, 142, 40}},
        {"text", [&] { return PutStringWithFont(160, 30, "Tv", MakeScreenColor(255, 255, 255), font, 0, 0); },
         {160, 30, 200, 50}},
        {"rotated sprite", [&] { return BlitGraphRotated(230, 40, 1.0, 0.5, sprite, 0, 0); }, {218, 28, 242, 52}},
        // Not a parallelogram: the device draws it as an indexed mesh.
        {"quadrilateral", [&] { return BlitGraphQuad(260, 30, 300, 30, 310, 60, 250, 60, sprite, 0); },
         {250, 30, 310, 60}},
    };
    for (const Draw& d : draws) {
        SCOPED_TRACE(d.what);
        ASSERT_EQ(d.draw(), 0);
        ASSERT_EQ(ProcessMessage(), 0);
        EXPECT_EQ(FrameUnlikePrimary(), 0);
        EXPECT_GT(LitInFrame(d.area), 0);
    }

    // A draw in a refresh in which nothing was shown yet shows at once.
    HeadlessClockAdvance(17000);
    ASSERT_EQ(PaintCircle(60, 100, 15, green, 1), 0);
    EXPECT_EQ(FrameUnlikePrimary(), 0);
    EXPECT_GT(LitInFrame({45, 85, 76, 116}), 600);
}

INSTANTIATE_TEST_SUITE_P(Paths, FrontScreenTest,
                         ::testing::Values(FrontCase{FrontPath::Device, 1, 16}, FrontCase{FrontPath::Device, 1, 32},
                                           FrontCase{FrontPath::Device, 0, 16}, FrontCase{FrontPath::Device, 0, 32},
                                           FrontCase{FrontPath::DirectDraw, 1, 16},
                                           FrontCase{FrontPath::DirectDraw, 1, 32},
                                           FrontCase{FrontPath::DirectDraw, 0, 16},
                                           FrontCase{FrontPath::DirectDraw, 0, 32}),
                         FrontCaseName);

}  // namespace
