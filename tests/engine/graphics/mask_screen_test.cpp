// The mask screen on a started headless screen, on the DirectDraw path and
// on the software screen: protected pixels keep what they had, the pattern
// and the store come back after a device loss, and making, deleting and
// making the mask again leaves nothing behind.
#include "engine/frame/base/heap.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/graphics_restore.h"
#include "engine/graphics/mask_screen.h"

namespace {

class MaskScreenTest : public GraphicsTest, public ::testing::WithParamInterface<int> {
protected:
    // The presented picture's pixel (x, y) is the colour of the box drawn.
    static DWORD Presented(int x, int y)
    {
        SelectDrawTarget(-2);
        PresentScreen();
        return HeadlessLastFrame().At(x, y);
    }
    static DWORD White() { return static_cast<DWORD>(MakeScreenColor(255, 255, 255)); }
    static DWORD Red() { return static_cast<DWORD>(MakeScreenColor(255, 0, 0)); }
};

// With the left half protected a full-screen box changes only the right
// half; with the mask reversed only the left half. A drawn pixel of the
// key's colour (black) is skipped like a protected one.
TEST_P(MaskScreenTest, ProtectedPixelsKeepWhatTheyHad)
{
    Start(GetParam());
    EXPECT_EQ(EnableMaskScreen(1), -1);  // no pattern yet
    ASSERT_EQ(CreateMaskScreen(), 0);
    EXPECT_EQ(GetMaskInEffect(), 1);
    EXPECT_EQ(gMaskScreen.Pitch, 640);
    ASSERT_EQ(FillMaskRect(0, 0, 320, 480, 1), 0);
    SelectDrawTarget(-2);
    ClearScreen();
    PaintBox(0, 0, 640, 480, static_cast<int>(White()), 1);
    EXPECT_EQ(Presented(10, 10), 0u);
    EXPECT_EQ(Presented(319, 479), 0u);
    EXPECT_EQ(Presented(320, 0), White());
    EXPECT_EQ(Presented(639, 479), White());

    SetMaskReverseEffectFlag(1);
    PaintBox(0, 0, 640, 480, static_cast<int>(Red()), 1);
    EXPECT_EQ(Presented(10, 10), Red());
    EXPECT_EQ(Presented(639, 479), White());
    SetMaskReverseEffectFlag(0);

    FillMaskScreen(0);
    PaintBox(100, 100, 110, 110, 0, 1);
    EXPECT_EQ(Presented(105, 105), Red());
    // Without the mask black is drawn.
    EnableMaskScreen(0);
    PaintBox(100, 100, 110, 110, 0, 1);
    EXPECT_EQ(Presented(105, 105), 0u);
}

// A draw screen larger than the screen: the draw and the two steps are cut
// to the mask's size (the address checker sees any step beyond it); a draw
// wholly beyond the mask changes nothing.
TEST_P(MaskScreenTest, ADrawScreenLargerThanTheMaskStaysInsideIt)
{
    Start(GetParam());
    ASSERT_EQ(CreateMaskScreen(), 0);
    FillMaskScreen(1);
    const int big = MakeGraphWithSurface(800, 600, 0, 0, 0);
    ASSERT_NE(big, -1);
    ASSERT_EQ(SelectDrawTarget(big), 0);
    ClearScreen();
    FillMaskRect(0, 0, 320, 480, 0);
    EXPECT_EQ(PaintBox(0, 0, 800, 600, static_cast<int>(White()), 1), 0);
    PaintBox(700, 500, 800, 600, static_cast<int>(White()), 1);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ClearScreen();
    EnableMaskScreen(0);
    BlitGraph(0, 0, big, 0);
    EXPECT_EQ(Presented(10, 10), White());
    EXPECT_EQ(Presented(400, 10), 0u);
}

// The pattern and the store come back after a device loss, and repeated
// creation or restores leave no store behind.
TEST_P(MaskScreenTest, ThePatternSurvivesARestoreAndNothingLeaks)
{
    Start(GetParam());
    const int surfaces = DirectDrawLiveSurfaces(), blocks = gHeap.MemBlockCount;
    ASSERT_EQ(CreateMaskScreen(), 0);
    const int withMask = DirectDrawLiveSurfaces(), blocksWithMask = gHeap.MemBlockCount;
    for (int i = 0; i < 3; ++i) CreateMaskScreenBuffers(1, 1);
    EXPECT_EQ(DirectDrawLiveSurfaces(), withMask);
    EXPECT_EQ(gHeap.MemBlockCount, blocksWithMask);
    FillMaskRect(0, 0, 320, 480, 1);
    for (int i = 0; i < 2; ++i) RestoreGraphicsSystem();
    EXPECT_EQ(DirectDrawLiveSurfaces(), withMask);
    EXPECT_EQ(GetMaskInEffect(), 1);
    SelectDrawTarget(-2);
    ClearScreen();
    PaintBox(0, 0, 640, 480, static_cast<int>(White()), 1);
    EXPECT_EQ(Presented(10, 10), 0u);
    EXPECT_EQ(Presented(600, 10), White());
    EXPECT_EQ(DeleteMaskScreen(), 0);
    EXPECT_EQ(DeleteMaskScreen(), -1);
    EXPECT_EQ(GetMaskInEffect(), 0);
    EXPECT_EQ(DirectDrawLiveSurfaces(), surfaces);
    EXPECT_EQ(gHeap.MemBlockCount, blocks);
    PaintBox(0, 0, 640, 480, static_cast<int>(White()), 1);
    EXPECT_EQ(Presented(10, 10), White());
}

INSTANTIATE_TEST_SUITE_P(Screens, MaskScreenTest, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& i) { return i.param ? "Software" : "DirectDraw"; });

// Mask data handles that name no entry in use are refused.
TEST(MaskData, HandlesOfNoEntryAreRefused)
{
    for (int handle : {0, -1, 0x40000000 | 512, 0x40000000 | 3, 0x48000000 | 3, 0x40000000 | 5 << 16 | 7})
        EXPECT_EQ(FreeMaskData(handle), -1) << std::hex << handle;
    EXPECT_EQ(FreeAllMaskData(), 0);
}

}  // namespace
