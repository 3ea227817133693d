// The picture shown while the application is inactive: read from a file or
// from the program's resources, shown in the window when the application
// loses its activation (the back screen kept), shown again after a device
// loss, and freed with the main window.
#include <fstream>
#include <string>

#include "engine/frame/base/heap.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "engine/graphics/draw_entries.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/graphics_restore.h"
#include "platform/kernel/resource.h"
#include "support/image_fixtures.h"
#include "support/watchdog.h"

namespace {

using image_fixtures::Bytes;

// A 24-bit BMP of one colour (0xRRGGBB).
Bytes SolidBmp(int width, int height, unsigned colour)
{
    image_fixtures::BmpSpec spec;
    spec.width = width;
    spec.height = height;
    spec.bits = 24;
    const int pitch = image_fixtures::BmpPitch(width, 24);
    for (int y = 0; y < height; ++y) {
        Bytes row(static_cast<std::size_t>(pitch), 0);
        for (int x = 0; x < width; ++x) {
            row[static_cast<std::size_t>(x * 3)] = static_cast<std::uint8_t>(colour & 0xFF);
            row[static_cast<std::size_t>(x * 3 + 1)] = static_cast<std::uint8_t>(colour >> 8 & 0xFF);
            row[static_cast<std::size_t>(x * 3 + 2)] = static_cast<std::uint8_t>(colour >> 16 & 0xFF);
        }
        spec.rows.insert(spec.rows.end(), row.begin(), row.end());
    }
    return image_fixtures::MakeBmp(spec);
}

void WritePicture(const std::string& name, const Bytes& bytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class InactivePicture : public GraphicsTest {
protected:
    // Several tests end with the application inactive: the shutdown must not
    // wait for an activation that never comes.
    void TearDown() override
    {
        EXPECT_TRUE(EndsWithinASecond([] { EndEngine(); })) << "the shutdown waited for the activation";
        ClearProgramResources();
        GraphicsTest::TearDown();
    }
    // Whether every pixel of the last presented picture is the screen colour
    // of (r, g, b).
    static bool ShownAllOf(int r, int g, int b)
    {
        const HeadlessFrame f = HeadlessLastFrame();
        const DWORD want = static_cast<DWORD>(MakeScreenColor(r, g, b));
        if (f.width == 0) return false;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                if ((f.At(x, y) & (f.redMask | f.greenMask | f.blueMask)) != want) return false;
        return true;
    }
    // The back screen painted green, then the application deactivated.
    static void LoseActivation()
    {
        EngineLockHold hold;
        SelectDrawTarget(-2);
        PaintBoxBody(0, 0, 640, 480, MakeScreenColor(0, 255, 0), 1);
        HeadlessActivate(GetMainWindowHwnd(), false);
    }
};

TEST_F(InactivePicture, ShownWhileInactiveOverAKeptBackScreen)
{
    for (int softwareScreen = 0; softwareScreen < 2; ++softwareScreen) {
        SCOPED_TRACE(softwareScreen);
        Start(softwareScreen);
        WritePicture("away.bmp", SolidBmp(16, 12, 0xFF0000));
        ASSERT_EQ(SetInactiveImage("away.bmp", 0, 0), 0);
        ASSERT_NE(GetGraphRecord(gWin.Run.InactiveGraph), nullptr);
        const long presented = HeadlessPresentCount();
        LoseActivation();
        EXPECT_GT(HeadlessPresentCount(), presented);
        EXPECT_TRUE(ShownAllOf(255, 0, 0)) << "the picture, stretched over the window";
        EXPECT_EQ(gWin.Settings.RunInBackground, 0);
        // Back again, the game's picture is there as it was.
        ActivateUnderLock(GetMainWindowHwnd(), true);
        PresentScreen();
        EXPECT_TRUE(ShownAllOf(0, 255, 0));
        // Closing frees the picture with its graph.
        const int graph = gWin.Run.InactiveGraph;
        TermEngine();
        EXPECT_EQ(gWin.Run.InactiveImage, nullptr);
        EXPECT_EQ(GetGraphRecord(graph), nullptr);
        EXPECT_EQ(gWin.Run.InactiveGraph, -1);
    }
}

TEST_F(InactivePicture, FromTheProgramsResourcesAndFailuresKeepThePrevious)
{
    Start();
    const Bytes blue = SolidBmp(8, 8, 0x0000FF);
    RegisterProgramResource(MAKEINTRESOURCEA(7), MAKEINTRESOURCEA(2), blue.data(), static_cast<DWORD>(blue.size()));
    EXPECT_EQ(SetInactiveImage(nullptr, 0, 0), 0) << "nothing given: nothing to do";
    EXPECT_EQ(gWin.Run.InactiveImage, nullptr);
    ASSERT_EQ(SetInactiveImage(nullptr, 7, 2), 0);
    const int graph = gWin.Run.InactiveGraph;
    // A missing file, a missing resource and a file no loader reads fail and
    // keep the picture.
    WritePicture("junk.bmp", Bytes(40, 0x5A));
    EXPECT_EQ(SetInactiveImage("missing.bmp", 0, 0), -1);
    EXPECT_EQ(SetInactiveImage(nullptr, 8, 2), -1);
    EXPECT_EQ(SetInactiveImage(nullptr, 7, 3), -1);
    EXPECT_EQ(SetInactiveImage("junk.bmp", 0, 0), -1);
    EXPECT_EQ(gWin.Run.InactiveGraph, graph);
    LoseActivation();
    EXPECT_TRUE(ShownAllOf(0, 0, 255));
    ActivateUnderLock(GetMainWindowHwnd(), true);
    // A new picture replaces the old one and its graph.
    WritePicture("away.bmp", SolidBmp(4, 4, 0xFF00FF));
    ASSERT_EQ(SetInactiveImage("away.bmp", 0, 0), 0);
    EXPECT_EQ(GetGraphRecord(graph), nullptr);
    LoseActivation();
    EXPECT_TRUE(ShownAllOf(255, 0, 255));
}

// The picture belongs to the running engine: before start-up and between an
// end and the next start it is refused, and nothing of it is left behind.
TEST_F(InactivePicture, RefusedWhileTheEngineIsNotRunning)
{
    WritePicture("away.bmp", SolidBmp(16, 12, 0xFF0000));
    const int blocks = gHeap.MemBlockCount;
    EXPECT_EQ(SetInactivePicture("away.bmp", 0, 0), -1);
    EXPECT_EQ(gHeap.MemBlockCount, blocks);
    Start();
    TermEngine();
    const int afterEnd = gHeap.MemBlockCount;
    EXPECT_EQ(SetInactivePicture("away.bmp", 0, 0), -1);
    EXPECT_EQ(gHeap.MemBlockCount, afterEnd);
    EXPECT_EQ(gWin.Run.InactiveImage, nullptr);
    // The next run starts without one and shows none.
    Start();
    EXPECT_EQ(gWin.Run.InactiveImage, nullptr);
    TermEngine();
    EXPECT_EQ(gHeap.MemBlockCount, afterEnd);
}

TEST_F(InactivePicture, ShownAgainAfterADeviceLossAndWhenItsGraphWent)
{
    Start();
    WritePicture("away.bmp", SolidBmp(16, 12, 0xFFFF00));
    ASSERT_EQ(SetInactiveImage("away.bmp", 0, 0), 0);
    // The restore brings graphs without a file back blank; the picture is
    // drawn into its graph again from the kept image.
    HeadlessFailCall("lose surfaces", 1, 1);
    ClearScreen();
    HeadlessClearFaults();
    {
        EngineLockHold hold;
        ASSERT_EQ(RestoreGraphicsSystem(), 0);
    }
    LoseActivation();
    EXPECT_TRUE(ShownAllOf(255, 255, 0));
    ActivateUnderLock(GetMainWindowHwnd(), true);
    // Every graph deleted (a program's reset): the graph is made again.
    ASSERT_EQ(DeleteAllGraphs(0), 0);
    LoseActivation();
    EXPECT_TRUE(ShownAllOf(255, 255, 0));
    EXPECT_NE(GetGraphRecord(gWin.Run.InactiveGraph), nullptr);
}

TEST_F(InactivePicture, InFullScreenItIsMadeAndShownWithoutWaitingForActivation)
{
    HeadlessSetDesktop(1280, 1024, 16);
    ChangeWindowMode(0);
    ASSERT_EQ(InitEngine(), 0);
    SetUseTextureGraphs(0);  // graphs in surfaces: stretched, the picture stays one colour to the edges
    WritePicture("away.bmp", SolidBmp(16, 12, 0x00FFFF));
    ASSERT_EQ(SetInactiveImage("away.bmp", 0, 0), 0);
    // The graph went (a mode change ends every graph) and the application is
    // in the background; the activation that would end a wait is queued.
    EngineLockHold hold;  // the message thread reads the active flag
    ASSERT_EQ(DeleteAllGraphs(0), 0);
    SelectDrawTarget(-2);
    PaintBoxBody(0, 0, 640, 480, MakeScreenColor(0, 255, 0), 1);
    gWin.Run.Active = 0;
    PostMessageA(GetMainWindowHwnd(), WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(PaintInactiveImage(nullptr), 0);
    EXPECT_EQ(gWin.Run.Active, 0) << "the picture waited for the activation";
    EXPECT_TRUE(ShownAllOf(0, 255, 255));
    EXPECT_NE(GetGraphRecord(gWin.Run.InactiveGraph), nullptr);
}

}  // namespace
