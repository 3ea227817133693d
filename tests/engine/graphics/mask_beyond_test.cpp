// The mask screen while the draw screen is a graph larger than the mask:
// the pattern protects what it covers, and the pixels beyond the mask's
// size, which nothing protects, are drawn, on the device path and on the
// DirectDraw path (Direct3D refused), on 16- and 32-bit screens, and on the
// software screen.
#include <cstdlib>
#include <string>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace {

// One way of starting the screen. Cases that leave out the third value get false, so only the last
// one in the list below runs on the software screen.
struct BeyondCase {
    bool device;
    int bits;
    bool software = false;  // the software screen (memory images)
};

// Returns void because the ASSERT macros leave by a plain return. That ends only this function, so
// each test wraps the call in ASSERT_NO_FATAL_FAILURE to stop as well.
void StartBeyond(const BeyondCase& c)
{
    HeadlessSetDesktop(1280, 1024, c.bits);
    if (!c.device) setenv("TELVA_NO_3D", "1", 1);
    SetDisable3D(c.software ? 1 : 0);
    ChangeWindowMode(1);
    const int started = InitEngine();
    // Cleared before the first assertion, which could return early and leave the variable set for
    // later cases.
    unsetenv("TELVA_NO_3D");
    ASSERT_EQ(started, 0);
    // Proves that the wanted path is in use; otherwise a case could pass while drawing on another
    // one.
    ASSERT_EQ(gGraphics.Direct3DUsable, c.device ? 1 : 0);
    ASSERT_EQ(gScreenState.SoftwareMode, c.software ? 1 : 0);
    SetVSyncWait(0);
}

class MaskBeyondTest : public GraphicsTest, public ::testing::WithParamInterface<BeyondCase> {};

TEST_P(MaskBeyondTest, PixelsBeyondTheMaskAreDrawn)
{
    ASSERT_NO_FATAL_FAILURE(StartBeyond(GetParam()));

    constexpr DWORD kBase = 0x0000FF, kBox = 0xFF0000, kSprite = 0xFFFF00;
    // 700 columns against the mask's 640 leave columns 640-699 beyond it.
    image_fixtures::WriteBmpFile("wide.bmp", 700, 24, [](int, int) { return kBase; });
    image_fixtures::WriteBmpFile("sprite.bmp", 40, 6, [](int, int) { return kSprite; });
    const int wide = LoadGraphFromFile("wide.bmp");
    const int sprite = LoadGraphFromFile("sprite.bmp");
    ASSERT_NE(wide, -1);
    ASSERT_NE(sprite, -1);

    // The mask (the screen's size, 640 x 480) protects columns 0-2 and 600-639.
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(FillMaskRect(0, 0, 3, 480, 1), 0);
    ASSERT_EQ(FillMaskRect(600, 0, 640, 480, 1), 0);
    ASSERT_EQ(SelectDrawTarget(wide), 0);
    // Right and bottom edges are exclusive: the box covers columns 1-6, of which 1 and 2 are
    // protected and 3-6 turn red.
    EXPECT_EQ(PaintBox(1, 2, 7, 9, MakeScreenColor(255, 0, 0), 1), 0);
    // Crosses the whole right band: 590-599 are drawn, 600-639 kept, 640-689 drawn.
    EXPECT_EQ(PaintBox(590, 2, 690, 9, MakeScreenColor(255, 0, 0), 1), 0);
    // The sprite covers columns 620-659, so its left half is protected and its right half lies
    // beyond the mask.
    EXPECT_EQ(BlitGraph(620, 12, sprite, 0), 0);
    // Text beyond the mask, right of everything else.
    const int font = CreateFontToHandle(nullptr, 12, 6, 0, -1, -1, -1, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(PutStringWithFont(665, 10, "WW", MakeScreenColor(255, 255, 255), font, 0, 0), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    // Removed before the graph is shown, so the pattern cannot hide part of the picture being
    // checked.
    ASSERT_EQ(DeleteMaskScreen(), 0);

    // The protected columns are tested first because they win over any draw: (630, 14) stays blue
    // under the sprite, while (650, 14) is yellow.
    const auto want = [&](int x, int y) {
        if (x < 3 || (x >= 600 && x < 640)) return kBase;
        if (x >= 620 && x < 660 && y >= 12 && y < 18) return kSprite;
        if (((x >= 1 && x < 7) || (x >= 590 && x < 690)) && y >= 2 && y < 9) return kBox;
        return kBase;
    };
    // The graph shown from its column 100 on, then from its column 0.
    for (const int at : {-100, 0}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(ClearScreen(), 0);
        // The screen is narrower than the graph, so two views are needed: -100 shows columns
        // 100-699, 0 shows 0-639.
        ASSERT_EQ(BlitGraph(at, 20, wide, 0), 0);
        ASSERT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
        const DWORD white = static_cast<DWORD>(MakeScreenColor(255, 255, 255)) & rgb;
        int wrong = 0, text = 0;
        for (int y = 0; y < 24; ++y)
            for (int sx = 0; sx < 640; ++sx) {
                const int x = sx - at;
                if (x < 0 || x >= 700) continue;
                // Glyph shapes are not predicted, so here white pixels are only counted. The box
                // ends at row 8 and is still compared exactly.
                if (x >= 665 && y >= 10) {
                    text += (f.At(sx, 20 + y) & rgb) == white;
                    continue;
                }
                const DWORD w = want(x, y);
                // The wanted colour goes through the screen's own format, so the comparison is
                // exact at 16 bits too.
                const DWORD wantRaw =
                    static_cast<DWORD>(MakeScreenColor(w >> 16 & 0xFF, w >> 8 & 0xFF, w & 0xFF)) & rgb;
                const DWORD got = f.At(sx, 20 + y) & rgb;
                // Every mismatch is counted, but only the first five are reported.
                if (got != wantRaw && ++wrong <= 5)
                    ADD_FAILURE() << "graph pixel (" << x << ", " << y << ") " << std::hex << got << " wanted "
                                  << wantRaw;
            }
        EXPECT_EQ(wrong, 0);
        // The other view ends at column 639, before the text.
        if (at == -100) {
            EXPECT_GT(text, 10);
        }
    }
}

// Below the mask as beyond its right edge: a graph taller than the screen.
TEST_P(MaskBeyondTest, PixelsBelowTheMaskAreDrawn)
{
    ASSERT_NO_FATAL_FAILURE(StartBeyond(GetParam()));
    image_fixtures::WriteBmpFile("tall.bmp", 20, 520, [](int, int) { return 0x0000FFu; });
    const int tall = LoadGraphFromFile("tall.bmp");
    ASSERT_NE(tall, -1);
    ASSERT_EQ(CreateMaskScreen(), 0);
    ASSERT_EQ(FillMaskRect(0, 470, 640, 480, 1), 0);
    ASSERT_EQ(SelectDrawTarget(tall), 0);
    // Rows 460-469 are drawn, 470-479 kept, and 480-499, below the mask, drawn.
    EXPECT_EQ(PaintBox(2, 460, 12, 500, MakeScreenColor(255, 0, 0), 1), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ASSERT_EQ(DeleteMaskScreen(), 0);

    ASSERT_EQ(ClearScreen(), 0);
    // Row 100 lands at the top of the screen and row 519 at 419, so one view holds all the rows
    // that matter.
    ASSERT_EQ(BlitGraph(0, -100, tall, 0), 0);
    ASSERT_EQ(PresentScreen(), 0);
    const HeadlessFrame f = HeadlessLastFrame();
    const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
    const DWORD red = static_cast<DWORD>(MakeScreenColor(255, 0, 0)) & rgb;
    const DWORD blue = static_cast<DWORD>(MakeScreenColor(0, 0, 255)) & rgb;
    int wrong = 0;
    for (int y = 100; y < 520; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool box = x >= 2 && x < 12 && y >= 460 && y < 500 && (y < 470 || y >= 480);
            const DWORD got = f.At(x, y - 100) & rgb;
            if (got != (box ? red : blue) && ++wrong <= 5)
                ADD_FAILURE() << "graph pixel (" << x << ", " << y << ") " << std::hex << got;
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, MaskBeyondTest,
                         ::testing::Values(BeyondCase{true, 16}, BeyondCase{true, 32}, BeyondCase{false, 16},
                                           BeyondCase{false, 32}, BeyondCase{false, 16, true}),
                         [](const ::testing::TestParamInfo<BeyondCase>& i) {
                             // Software is tested first: its case also has device false, and would
                             // otherwise repeat the name DirectDraw16.
                             const char* path = i.param.software ? "Software" : i.param.device ? "Device" : "DirectDraw";
                             return std::string(path) + std::to_string(i.param.bits);
                         });

}  // namespace
