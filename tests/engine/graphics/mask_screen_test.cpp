// The mask screen on a started headless screen, on the DirectDraw path, on
// the software screen and on the device: protected pixels keep what they
// had, a scene of every kind of draw shows through the pattern pixel for
// pixel, the pattern and the store come back after a device loss, and
// making, deleting and making the mask again leaves nothing behind.
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "engine/d3d/d3d.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/window/main_window.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/graphics_restore.h"
#include "engine/graphics/mask_screen.h"

namespace {

// The screens: 0 DirectDraw, 1 the software screen, 2 the device (graphs
// are textures, boxes and circles drawn by it).
class MaskScreenTest : public GraphicsTest, public ::testing::WithParamInterface<int> {
protected:
    void StartScreen() { Start(GetParam() == 1 ? 1 : 0, 16, GetParam() == 2 ? 1 : 0); }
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
    StartScreen();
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
    StartScreen();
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
    StartScreen();
    const int surfaces = DirectDrawLiveSurfaces(), blocks = gHeap.MemBlockCount;
    ASSERT_EQ(CreateMaskScreen(), 0);
    const int withMask = DirectDrawLiveSurfaces(), blocksWithMask = gHeap.MemBlockCount;
    for (int i = 0; i < 3; ++i) CreateMaskScreenBuffers(1, 1);
    EXPECT_EQ(DirectDrawLiveSurfaces(), withMask);
    EXPECT_EQ(gHeap.MemBlockCount, blocksWithMask);
    FillMaskRect(0, 0, 320, 480, 1);
    {
        EngineLockHold hold;  // the restore closes and opens input
        for (int i = 0; i < 2; ++i) RestoreGraphicsSystem();
    }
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

INSTANTIATE_TEST_SUITE_P(Screens, MaskScreenTest, ::testing::Values(0, 1, 2),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param == 1 ? "Software" : i.param == 2 ? "Device" : "DirectDraw";
                         });

class MaskScreenDeviceTest : public MaskScreenTest {};

// Moving the window while the front screen is drawn on keeps the mask on;
// masked draws land in the client area at its new place, and with the mask
// off the offset is the new client area's.
TEST_F(MaskScreenDeviceTest, MovingTheWindowKeepsTheMaskOnTheFrontScreen)
{
    Start(0, 16, 1);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    ASSERT_EQ(CreateMaskScreen(), 0);
    FillMaskRect(0, 0, 320, 480, 1);
    ClearScreen();
    HeadlessUserMove(GetMainWindowHwnd(), 50, 60);
    RECT client{};
    GetClientScreenRect(&client);
    ASSERT_EQ(client.left, 50);
    EXPECT_EQ(IsMaskScreenEnabled(), 1);
    EXPECT_EQ(gRenderState.FrontDrawOffsetRect.left, 0);
    PaintBox(0, 0, 640, 480, static_cast<int>(White()), 1);
    G_D3D_EndScene();
    DirectDrawSurface* p = GetPrimarySurface();
    const auto at = [&](int x, int y) {
        DWORD v = 0;
        std::memcpy(&v, p->Pixels() + (client.top + y) * p->memory_->pitch + (client.left + x) * 2, 2);
        return v;
    };
    EXPECT_EQ(at(10, 10), 0u);
    EXPECT_EQ(at(400, 10), White());
    EnableMaskScreen(0);
    EXPECT_EQ(gRenderState.FrontDrawOffsetRect.left, 50);
    EXPECT_EQ(gRenderState.FrontDrawOffsetRect.top, 60);
    SelectDrawTarget(-2);
}

// A scene drawn with and without the mask, on the DirectDraw path (2D
// graphs, painted boxes) or on the device (texture graphs, boxes drawn by
// it), on the back screen or the window's front screen.
enum Path { kDirectDrawPath, kDevicePath };

class MaskSceneTest : public GraphicsTest, public ::testing::WithParamInterface<std::tuple<int, int>> {
protected:
    int Screen() const { return screen_; }
    int screen_ = -2;  // the draw screen read back
    // The pattern: a fine diagonal weave and a wide band.
    static bool Protected(int x, int y) { return (x / 3 + y / 5) % 4 == 0 || (x >= 200 && x < 260); }
    static void SetPattern()
    {
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) gMaskScreen.Buffer[y * gMaskScreen.Pitch + x] = Protected(x, y) ? 1 : 0;
    }
    // The draw screen's raw pixels: the back surface, or the client area of
    // the window on the primary.
    std::vector<DWORD> Pixels() const
    {
        G_D3D_EndScene();
        DirectDrawSurface* s = Screen() == -4 ? GetPrimarySurface() : GetBackSurface();
        POINT at{0, 0};
        if (Screen() == -4) {
            RECT client{};
            GetClientScreenRect(&client);
            at = {client.left, client.top};
        }
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        s->GetSurfaceDesc(&desc);
        const int bytes = static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8);
        std::vector<DWORD> all;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                DWORD v = 0;
                std::memcpy(&v, s->Pixels() + (at.y + y) * s->memory_->pitch + (at.x + x) * bytes, bytes);
                all.push_back(v);
            }
        return all;
    }
    // What the scene is drawn over: cells of many colours, none black.
    static void Background()
    {
        for (int cy = 0; cy < 15; ++cy)
            for (int cx = 0; cx < 20; ++cx)
                PaintBox(cx * 32, cy * 32, cx * 32 + 32, cy * 32 + 32,
                         MakeScreenColor(40 + cx * 11, 60 + cy * 12, 90 + (cx + cy) * 4), 1);
    }
    // Draws that do not overlap; only the subtraction can give black.
    static void Scene(int graph)
    {
        BlitGraph(20, 20, graph, 0);
        BlitGraph(100, 20, graph, 1);
        BlitGraphStretched(180, 16, 300, 100, graph, 0);
        BlitGraphRotated(420, 70, 1.5, 0.6, graph, 0, 0);
        SetBlendModeParam(1, 128);
        BlitGraph(20, 150, graph, 0);
        SetBlendModeParam(3, 200);
        BlitGraph(120, 150, graph, 0);
        SetBlendModeParam(0, 255);
        PaintBox(260, 150, 380, 230, MakeScreenColor(30, 200, 90), 1);
        PaintBox(400, 150, 520, 230, MakeScreenColor(250, 120, 10), 0);
        PaintCircle(120, 330, 60, MakeScreenColor(200, 40, 220), 1);
        PaintCircle(330, 330, 70, MakeScreenColor(90, 230, 250), 0);
        BlitGraphQuad(450, 280, 600, 300, 580, 420, 470, 400, graph, 0);
        // Corners between pixels: the painters reach the truncated largest corner.
        BlitGraphQuad(540.5f, 30.25f, 620.75f, 30.5f, 620.4f, 120.9f, 540.6f, 120.6f, graph, 0);
    }
};

TEST_P(MaskSceneTest, EveryDrawHonoursThePatternPixelForPixel)
{
    const bool device = std::get<0>(GetParam()) == kDevicePath;
    screen_ = std::get<1>(GetParam());
    Start(0, 16, device ? 1 : 0);
    // A 48 x 32 picture of coordinate colours, never black.
    std::vector<DWORD> texels(48 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x) texels[y * 48 + x] = static_cast<DWORD>((40 + x * 4) << 16 | (40 + y * 6) << 8 | 0xA0);
    GraphImage image{};
    MakeColorFormatBody(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.Width = 48;
    image.Height = 32;
    image.Pitch = 48 * 4;
    image.Pixels = texels.data();
    const int graph = BuildGraphFromImage(&image, nullptr, 1);
    ASSERT_NE(graph, -1);
    ASSERT_EQ(GetGraphRecord(graph)->Flags.Texture, device ? 1 : 0);
    ASSERT_EQ(SelectDrawTarget(Screen()), 0);

    Background();
    const std::vector<DWORD> before = Pixels();
    Scene(graph);
    const std::vector<DWORD> unmasked = Pixels();

    ASSERT_EQ(CreateMaskScreen(), 0);
    SetPattern();
    EnableMaskScreen(0);
    Background();
    EnableMaskScreen(1);
    ASSERT_EQ(GetMaskInEffect(), 1);
    ASSERT_TRUE(Pixels() == before);
    Scene(graph);
    const std::vector<DWORD> masked = Pixels();

    int wrong = 0, open = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const size_t i = static_cast<size_t>(y) * 640 + x;
            const bool kept = Protected(x, y) || unmasked[i] == 0;
            open += !kept && unmasked[i] != before[i];
            if (masked[i] != (kept ? before[i] : unmasked[i]) && ++wrong <= 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << masked[i] << " before " << before[i]
                              << " unmasked " << unmasked[i];
        }
    EXPECT_EQ(wrong, 0);
    // The scene reached the open pixels.
    EXPECT_GT(open, 20000);
    SelectDrawTarget(-2);
}

// Plain copies, boxes and outlines light the same pixels on both paths
// (circles are edged apart): through the mask too, the device's picture is
// the DirectDraw one.
class MaskPathsTest : public MaskSceneTest {};

TEST_F(MaskPathsTest, TheDevicesMaskedPictureIsTheDirectDrawOne)
{
    std::vector<DWORD> pictures[2];
    for (int device = 0; device < 2; ++device) {
        SCOPED_TRACE(device);
        Start(0, 16, device);
        std::vector<DWORD> texels(40 * 24);
        // Full and empty channels, which both paths' formats hold exactly.
        for (int i = 0; i < 40 * 24; ++i) {
            const int c = 1 + (i % 40 / 3 + i / 40 / 2) % 7;
            texels[i] = (c & 4 ? 0xFF0000u : 0) | (c & 2 ? 0xFF00u : 0) | (c & 1 ? 0xFFu : 0);
        }
        GraphImage image{};
        MakeColorFormatBody(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        image.Width = 40;
        image.Height = 24;
        image.Pitch = 40 * 4;
        image.Pixels = texels.data();
        const int graph = BuildGraphFromImage(&image, nullptr, 1);
        ASSERT_NE(graph, -1);
        ASSERT_EQ(GetGraphRecord(graph)->Flags.Texture, device);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        Background();
        ASSERT_EQ(CreateMaskScreen(), 0);
        SetPattern();
        for (int i = 0; i < 6; ++i) BlitGraph(10 + i * 97, 30 + i * 11, graph, i % 2);
        PaintBox(30, 120, 250, 200, MakeScreenColor(30, 200, 90), 1);
        PaintBox(300, 110, 610, 230, MakeScreenColor(250, 120, 10), 0);
        PaintBox(120, 280, 560, 460, MakeScreenColor(200, 40, 220), 1);
        pictures[device] = Pixels();
        EndEngine();
    }
    int wrong = 0;
    for (size_t i = 0; i < pictures[0].size(); ++i)
        if (pictures[0][i] != pictures[1][i] && ++wrong <= 5)
            ADD_FAILURE() << "(" << i % 640 << ", " << i / 640 << "): DirectDraw " << std::hex << pictures[0][i]
                          << " device " << pictures[1][i];
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Paths, MaskSceneTest,
                         ::testing::Combine(::testing::Values(kDirectDrawPath, kDevicePath), ::testing::Values(-2, -4)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& i) {
                             return std::string(std::get<0>(i.param) == kDevicePath ? "Device" : "DirectDraw") +
                                    (std::get<1>(i.param) == -4 ? "Front" : "Back");
                         });

// Mask data handles that name no entry in use are refused.
TEST(MaskData, HandlesOfNoEntryAreRefused)
{
    for (int handle : {0, -1, 0x40000000 | 512, 0x40000000 | 3, 0x48000000 | 3, 0x40000000 | 5 << 16 | 7})
        EXPECT_EQ(FreeMaskData(handle), -1) << std::hex << handle;
    EXPECT_EQ(FreeAllMaskData(), 0);
}

}  // namespace
