// The restore after a device loss on a started headless screen: a scene of
// loaded, divided, derived, alpha-blended, text and movie graphs (2D
// surfaces, memory images or texture pieces) comes back the same after a
// loss at any point of a frame, with no platform object left over; the light
// restore; the reload from files and its refusals; the DirectDraw steps taken
// alone.
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/d3d/d3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/surface2d.h"
#include "engine/graphics/surface_list.h"
#include "engine/ddraw/draw_target.h"
#include "engine/files/file_access.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/graphics_restore.h"
#include "platform/d3d/d3d.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/movie_writer.h"
#include "platform/gdi/font.h"
#include "platform/window/window.h"
#include "support/image_fixtures.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::WriteBmpFile;

unsigned Stripes(int x, int y) { return static_cast<unsigned>((x * 37 + y * 11) & 0xFF) << 16 | 0x4000 | static_cast<unsigned>(y * 8 & 0xFF); }
unsigned Cells(int x, int y) { return (x / 16 % 2 ? 0xF0F000u : 0x00F0F0u) ^ static_cast<unsigned>((x + y) & 0x1F); }
unsigned Grey(int x, int y) { return 0x010101u * static_cast<unsigned>((x * 16 + y * 4) & 0xFF); }

// A movie of one unchanging picture, long enough to play through a test.
void WriteStillMovie(const std::string& name)
{
    MovieWriterSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.frames = 300;
    spec.framesPerSecond = 10;
    ASSERT_TRUE(WriteMovieFile(
        name, spec,
        [](int, uint8_t* p, int pitch) {
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x) {
                    const unsigned c = Cells(x * 2, y);
                    p[y * pitch + x * 3] = static_cast<uint8_t>(c);
                    p[y * pitch + x * 3 + 1] = static_cast<uint8_t>(c >> 8);
                    p[y * pitch + x * 3 + 2] = static_cast<uint8_t>(c >> 16);
                }
        },
        nullptr));
}

struct LiveCounts {
    int surfaces, devices, clippers, palettes, fonts, d3dDevices, d3dObjects, movieObjects;
    bool operator==(const LiveCounts&) const = default;
};

LiveCounts Live()
{
    return {DirectDrawLiveSurfaces(), DirectDrawLiveDevices(), DirectDrawLiveClippers(), DirectDrawLivePalettes(),
            LiveFontCount(), D3DLiveDevices(), D3DLiveObjects(), DirectShowLiveObjects()};
}

void PrintTo(const LiveCounts& c, std::ostream* os)
{
    *os << "surfaces " << c.surfaces << " devices " << c.devices << " clippers " << c.clippers << " palettes "
        << c.palettes << " fonts " << c.fonts << " d3d " << c.d3dDevices << "/" << c.d3dObjects << " movie objects " << c.movieObjects;
}

// The screens the scene is drawn on.
enum Screen { kDirectDraw, kSoftware, kDirect3D };

class RestoreTest : public GraphicsTest, public ::testing::WithParamInterface<int> {
protected:
    void StartScreen()
    {
        // Movie time follows the clock: only this thread may move it.
        HeadlessClockOwnThread();
        const int screen = GetParam();
        Start(screen == kSoftware ? 1 : 0, 16, screen == kDirect3D ? 1 : 0);
        if (screen == kDirect3D) {
            ASSERT_EQ(gGraphics.Direct3DUsable, 1);
            ASSERT_EQ(gRenderState.UseTextureGraphs, 1);
        }
    }
    // The scene's graphs, made once.
    void MakeScene()
    {
        WriteBmpFile("pic.bmp", 32, 24, Stripes);
        WriteBmpFile("sheet.bmp", 64, 16, Cells);
        WriteBmpFile("glass.bmp", 24, 24, Stripes);
        WriteBmpFile("glass_a.bmp", 24, 24, Grey);
        picture_ = LoadGraphFromFile("pic.bmp");
        ASSERT_NE(picture_, -1);
        ASSERT_EQ(LoadDivGraphFromFile("sheet.bmp", 4, 4, 1, 16, 16, cells_), 0);
        derived_ = DeriveGraph(6, 4, 12, 10, picture_);
        ASSERT_NE(derived_, -1);
        glass_ = LoadGraphFromFile("glass.bmp");
        ASSERT_NE(glass_, -1);
        font_ = CreateFontToHandle(nullptr, 14, -1, 0, -1, -1, -1, -1);
        ASSERT_NE(font_, -1);
        WriteStillMovie("still.avi");
        movie_ = LoadGraphFromFile("still.avi");
        ASSERT_NE(movie_, -1);
        ASSERT_EQ(PlayMovieGraph(movie_), 0);
        if (GetParam() == kDirect3D) {
            for (int g : {picture_, cells_[0], derived_, glass_}) EXPECT_EQ(GetGraphRecord(g)->Flags.Texture, 1);
        }
        // Text drawn once into a graph of its own, kept in memory.
        SetNewGraphMemImg(1);
        text_ = MakeGraphWithSurface(80, 20, 0, 0, 0);
        SetNewGraphMemImg(0);
        ASSERT_NE(text_, -1);
        ASSERT_EQ(SelectDrawTarget(text_), 0);
        ClearScreen();
        PutStringWithFont(2, 2, "Telva", 0xFFFF00, font_, -1, 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
    }
    void DrawFrame()
    {
        SelectDrawTarget(-2);
        ClearScreen();
        BlitGraph(10, 10, picture_, 0);
        for (int i = 0; i < 4; ++i) BlitGraph(60 + i * 20, 10, cells_[i], 1);
        BlitGraph(10, 50, derived_, 0);
        BlitGraph(40, 50, glass_, 0);
        SetBlendModeParam(1, 128);
        BlitGraph(50, 60, picture_, 0);
        SetBlendModeParam(0, 255);
        BlitGraph(100, 50, text_, 1);
        PutStringWithFont(10, 100, "restore", 0x00FFFF, font_, -1, 0);
        BlitGraph(150, 60, movie_, 0);
        PresentScreen();
    }
    int picture_ = -1, cells_[4] = {-1, -1, -1, -1}, derived_ = -1, glass_ = -1, text_ = -1, font_ = -1, movie_ = -1;
};

// A loss at each blit, lock or flip of a frame; the display change that
// follows makes the window procedure restore; the next frame equals the one
// before the loss, and every platform object made again replaced its old one.
TEST_P(RestoreTest, ASceneComesBackTheSameAfterALossAtAnyPointOfAFrame)
{
    StartScreen();
    MakeScene();
    DrawFrame();
    const HeadlessFrame reference = HeadlessLastFrame();
    ASSERT_FALSE(reference.pixels.empty());
    // The movie shows its picture.
    EXPECT_NE(reference.At(150 + 4, 60 + 4), reference.At(0, 0));
    const LiveCounts before = Live();
    // How often a frame asks whether the device was lost.
    HeadlessFailCall("lose surfaces", 1 << 30, 1);
    DrawFrame();
    const int points = HeadlessFaultCalls("lose surfaces");
    HeadlessClearFaults();
    ASSERT_GE(points, GetParam() == kDirectDraw ? 10 : GetParam() == kDirect3D ? 4 : 1);
    for (int point = 1; point <= points; ++point) {
        SCOPED_TRACE(point);
        HeadlessFailCall("lose surfaces", point, 1);
        DrawFrame();
        HeadlessClearFaults();
        {
            EngineLockHold hold;  // the window procedure answers it at once: a restore
            BroadcastDisplayChange(16, 1280, 1024);
        }
        ProcessMessage();
        DrawFrame();
        const HeadlessFrame after = HeadlessLastFrame();
        EXPECT_TRUE(after.pixels == reference.pixels);
        EXPECT_EQ(Live(), before);
        if (HasFailure()) break;
    }
    EXPECT_EQ(CountLines("グラフィックシステムの復帰を行います"), points);
    // Each restore reads pic.bmp twice (its derived graph lies apart from
    // it), the four cells' sheet once and the glass once.
    EXPECT_EQ(CountLines("パス:"), 4L * points);
    // The font handle survived with its slot.
    EXPECT_EQ(GetFontRecord(font_) != nullptr, true);
}

// A loss the host reports (its display device reset) reaches the device
// object made before it, not the one the restore makes.
TEST_P(RestoreTest, ALossTheHostReportsIsRepairedTheSameWay)
{
    StartScreen();
    MakeScene();
    DrawFrame();
    const HeadlessFrame reference = HeadlessLastFrame();
    HeadlessLoseDisplayDevice();
    DrawFrame();
    EXPECT_EQ(gScreenState.PrimarySurface->IsLost(), DDERR_SURFACELOST);
    {
        EngineLockHold hold;  // the window procedure answers it at once: a restore
        BroadcastDisplayChange(16, 1280, 1024);
    }
    ProcessMessage();
    DrawFrame();
    EXPECT_EQ(gScreenState.PrimarySurface->IsLost(), DD_OK);
    EXPECT_TRUE(HeadlessLastFrame().pixels == reference.pixels);
}

INSTANTIATE_TEST_SUITE_P(Screens, RestoreTest, ::testing::Values(kDirectDraw, kSoftware, kDirect3D),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return i.param == kSoftware ? "Software" : i.param == kDirect3D ? "Direct3D" : "DirectDraw";
                         });

}  // namespace

namespace {

class ReloadTest : public GraphicsTest {
protected:
    static bool Blank(int graph)
    {
        const GraphHandleData* g = GetGraphRecord(graph);
        const Surface2D* p = g != nullptr && g->PartCount == 1 ? GetSurface2D(g->PartHandles[0]) : nullptr;
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* cf = nullptr;
        if (p == nullptr || LockSurfaceData(p->SurfaceDataHandle, &pitch, &pixels, 0, nullptr, &cf) != 0) return false;
        bool blank = true;
        for (int y = 0; y < p->Height; ++y)
            for (int i = 0; i < p->Width * cf->PixelByte; ++i)
                blank = blank && static_cast<const BYTE*>(pixels)[static_cast<std::ptrdiff_t>(p->ImageY + y) * pitch +
                                                                  p->ImageX * cf->PixelByte + i] == 0;
        UnlockSurfaceData(p->SurfaceDataHandle, nullptr);
        return blank;
    }
    static void Lose()
    {
        HeadlessFailCall("lose surfaces", 1, 1);
        ClearScreen();
        HeadlessClearFaults();
        EngineLockHold hold;
        RestoreGraphicsSystem();
    }
};

// The reload refuses what it cannot read as it was: a deleted file, a file
// replaced by a smaller picture, a folder that is gone. The graphs after a
// refusal still come back, the current folder is the one from before, and a
// folder deeper than any fixed cut is reloaded.
TEST_F(ReloadTest, RefusesWhatItCannotReadAndGoesOn)
{
    Start();
    const std::string deep = (dir_ / std::string(150, 'd')).string();
    std::filesystem::create_directories(deep);
    std::filesystem::create_directories(dir_ / "gone");
    WriteBmpFile("shrinks.bmp", 32, 32, Stripes);
    WriteBmpFile("deleted.bmp", 16, 16, Stripes);
    WriteBmpFile("kept.bmp", 16, 16, Stripes);
    WriteBmpFile(deep + "/deep.bmp", 16, 16, Stripes);
    WriteBmpFile("gone/away.bmp", 16, 16, Stripes);
    const int shrinks = LoadGraphFromFile("shrinks.bmp");
    const int deleted = LoadGraphFromFile("deleted.bmp");
    ASSERT_EQ(FileAccessSetDir("gone"), 0);
    const int away = LoadGraphFromFile("away.bmp");
    ASSERT_EQ(FileAccessSetDir(deep.c_str()), 0);
    const int deepGraph = LoadGraphFromFile("deep.bmp");
    ASSERT_EQ(FileAccessSetDir(dir_.string().c_str()), 0);
    const int kept = LoadGraphFromFile("kept.bmp");
    const int blank = MakeGraphWithSurface(8, 8, 0, 0, 0);
    for (int g : {shrinks, deleted, away, deepGraph, kept, blank}) ASSERT_NE(g, -1);

    const std::string here = GetGraphRecord(kept)->Directory, goneDir = GetGraphRecord(away)->Directory;
    WriteBmpFile("shrinks.bmp", 8, 8, Stripes);
    std::filesystem::remove("deleted.bmp");
    std::filesystem::remove_all(dir_ / "gone");
    Lose();

    EXPECT_TRUE(Blank(shrinks));
    EXPECT_TRUE(Blank(deleted));
    EXPECT_TRUE(Blank(away));
    EXPECT_FALSE(Blank(deepGraph));
    EXPECT_FALSE(Blank(kept));
    EXPECT_EQ(CountLines("パス:" + here + " ファイル:shrinks.bmp がロードできませんでした"), 1);
    EXPECT_EQ(CountLines("パス:" + here + " ファイル:deleted.bmp がロードできませんでした"), 1);
    EXPECT_EQ(CountLines("パス:" + goneDir + " が見つからないため"), 1);
    // Each formatted line ends once: the start and the reload leave no empty line.
    const auto lines = LogLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string()), 0);
    // Every pending flag is cleared but a blank graph's, which has no file.
    for (int g : {shrinks, deleted, away, deepGraph, kept}) EXPECT_EQ(GetGraphRecord(g)->ReloadPending, 0);
    EXPECT_EQ(GetGraphRecord(blank)->ReloadPending, 1);
    char now[MAX_PATH] = {};
    FileAccessGetDir(now);
    EXPECT_EQ(std::string(now), here);
}

// The store of a graph's first part: a texture piece's or a 2D surface's.
DirectDrawSurface* FirstStore(int graph)
{
    const GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr || g->PartCount < 1) return nullptr;
    const SurfaceData* e = nullptr;
    if (g->Flags.Texture != 0) {
        e = GetSurface3DTexture(GetSurface3DData(g->PartHandles[0]));
    } else {
        const Surface2D* part = GetSurface2D(g->PartHandles[0]);
        e = part != nullptr ? GetSurfaceRecord(part->SurfaceDataHandle) : nullptr;
    }
    return e != nullptr ? e->Surface : nullptr;
}

// The light restore on activation brings the memory of lost stores back,
// texture pieces as well as 2D surfaces, without their pixels. (Textures
// drawn into live in video memory; the others are managed by the device.)
TEST_F(ReloadTest, TheLightRestoreBringsBackLostTexturesAndSurfaces)
{
    Start(0, 16, 1);
    WriteBmpFile("pic.bmp", 40, 20, Stripes);
    SetNewGraphDrawValid(1);
    const int texture = MakeGraphWithSurface(40, 20, 1, 0, 0);
    SetNewGraphDrawValid(0);
    SetUseTextureGraphs(0);
    const int surface = LoadGraphFromFile("pic.bmp");
    ASSERT_EQ(GetGraphRecord(texture)->Flags.Texture, 1);
    ASSERT_EQ(GetGraphRecord(surface)->Flags.Texture, 0);
    DirectDrawSurface* stores[] = {FirstStore(texture), FirstStore(surface)};
    HeadlessFailCall("lose surfaces", 1, 1);
    ClearScreen();
    HeadlessClearFaults();
    for (DirectDrawSurface* s : stores) {
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
    }
    EXPECT_EQ(RestoreAllGraphSurfaces(), 0);
    for (DirectDrawSurface* s : stores) EXPECT_EQ(s->IsLost(), DD_OK);
    EXPECT_EQ(RestoreGraphSurface(texture + 1), -1);
}

// A texture graph chosen as draw screen stays the device's target across a
// restore: what is drawn afterwards lands in the graph, not on the screen;
// so for a render target and for a loaded picture (drawn on through a stage).
TEST_F(ReloadTest, ATextureDrawScreenIsDrawnIntoAfterARestore)
{
    for (const bool renderTarget : {true, false}) {
        SCOPED_TRACE(renderTarget ? "render target" : "loaded picture");
        Start(0, 16, 1);
        WriteBmpFile("pic.bmp", 64, 64, Stripes);
        SetNewGraphDrawValid(renderTarget ? 1 : 0);
        const int canvas = renderTarget ? MakeGraphWithSurface(64, 64, 1, 0, 0) : LoadGraphFromFile("pic.bmp");
        SetNewGraphDrawValid(0);
        ASSERT_EQ(GetGraphRecord(canvas)->Flags.Texture, 1);
        ASSERT_EQ(SelectDrawTarget(canvas), 0);
        Lose();
        const int red = MakeScreenColor(255, 0, 0);
        ASSERT_EQ(PaintBox(0, 0, 64, 64, red, 1), 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        ClearScreen();
        BlitGraph(100, 100, canvas, 0);
        PresentScreen();
        const HeadlessFrame f = HeadlessLastFrame();
        EXPECT_EQ(f.At(10, 10), 0u);
        EXPECT_EQ(f.At(130, 130), static_cast<DWORD>(red));
        EndEngine();
    }
}

// The painters reach a texture graph chosen as draw screen as the device
// does: a 2D graph drawn there lands in the texture, before a loss and after
// the restore, with the same pixels as drawn straight on the screen, and
// past the mask (which does not cover a texture draw screen larger than
// itself, nor cuts its draws to its own size).
TEST_F(ReloadTest, PaintedDrawsLandInATextureDrawScreen)
{
    Start(0, 16, 1);
    WriteBmpFile("pic.bmp", 16, 16, Stripes);
    SetNewGraphDrawValid(1);
    const int canvas = MakeGraphWithSurface(1024, 1024, 1, 0, 0);
    SetNewGraphDrawValid(0);
    SetUseTextureGraphs(0);
    const int picture = LoadGraphFromFile("pic.bmp");
    SetUseTextureGraphs(1);
    ASSERT_EQ(GetGraphRecord(canvas)->Flags.Texture, 1);
    ASSERT_EQ(GetGraphRecord(picture)->Flags.Texture, 0);
    for (const int step : {0, 1, 2}) {
        SCOPED_TRACE(step == 0 ? "before a loss" : step == 1 ? "after a restore" : "with the mask in effect");
        ASSERT_EQ(SelectDrawTarget(canvas), 0);
        if (step == 1) Lose();
        ClearScreen();
        if (step == 2) {
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(FillMaskRect(0, 0, 640, 480, 1), 0);
            ASSERT_EQ(EnableMaskScreen(1), 0);
        }
        ASSERT_EQ(BlitGraph(708, 508, picture, 0), 0);
        if (step == 2) {
            EnableMaskScreen(0);
            ASSERT_EQ(DeleteMaskScreen(), 0);
        }
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        ClearScreen();
        BlitGraph(-600, -400, canvas, 0);
        BlitGraph(300, 300, picture, 0);
        PresentScreen();
        const HeadlessFrame f = HeadlessLastFrame();
        int lit = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                ASSERT_EQ(f.At(108 + x, 108 + y), f.At(300 + x, 300 + y)) << x << "," << y;
                lit += f.At(300 + x, 300 + y) != 0;
            }
        }
        EXPECT_GT(lit, 200);
        EXPECT_EQ(f.At(8, 8), 0u);
    }
}

// Fonts come back from a device loss as they were made: an edged font with
// its edge size and spacing, a plain font plain, each measuring as before.
TEST_F(ReloadTest, FontsKeepTheirEdgeAndSpacingAcrossALoss)
{
    Start();
    const int edged = CreateFontToHandle(nullptr, 24, 6, 1, -1, 5, -1, -1);
    const int plain = CreateFontToHandle(nullptr, 16, 6, 0, -1, -1, -1, -1);
    ASSERT_NE(edged, -1);
    ASSERT_NE(plain, -1);
    SetFontSpacing(4, edged);
    SetFontSpacing(-1, plain);
    const int edgedWidth = MeasureTextWidth("AB", 2, edged, 0), plainWidth = MeasureTextWidth("AB", 2, plain, 0);
    Lose();
    ASSERT_EQ(IsFontHandleValid(edged), 1);
    ASSERT_EQ(IsFontHandleValid(plain), 1);
    const FontHandleData* e = GetFontRecord(edged);
    EXPECT_EQ(std::vector<int>({e->Type, e->EdgeSize, e->Spacing}), std::vector<int>({1, 5, 4}));
    const FontHandleData* p = GetFontRecord(plain);
    EXPECT_EQ(std::vector<int>({p->Type, p->EdgeSize, p->Spacing}), std::vector<int>({0, 1, -1}));
    EXPECT_EQ(MeasureTextWidth("AB", 2, edged, 0), edgedWidth);
    EXPECT_EQ(MeasureTextWidth("AB", 2, plain, 0), plainWidth);
}

// A full-screen 8-bit screen keeps the program's colours across a restore:
// the palette made again holds them and is the one the screen shows.
TEST_F(ReloadTest, AnEightBitScreenGetsItsColoursBackAfterARestore)
{
    Start();
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EngineLockHold hold;  // the mode change and the restore run pump passes
    ASSERT_EQ(SetScreenMode(640, 480, 8, 1, 0), 0);
    ASSERT_EQ(gScreenState.ScreenBits, 8);
    for (int i = 0; i < 256; ++i)
        gScreenState.PaletteEntries[i] = {static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i * 7), 0};
    ApplyScreenPalette();
    PALETTEENTRY chosen[256];
    std::memcpy(chosen, gScreenState.PaletteEntries, sizeof chosen);
    Lose();
    EXPECT_EQ(DirectDrawLivePalettes(), 1);
    ASSERT_NE(gScreenState.Palette, nullptr);
    for (DirectDrawSurface* s : {gScreenState.PrimarySurface, gScreenState.BackSurface}) {
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(s->palette_, gScreenState.Palette);
    }
    EXPECT_EQ(std::memcmp(gScreenState.Palette->entries_, chosen, sizeof chosen), 0);
    EXPECT_EQ(std::memcmp(gScreenState.PaletteEntries, chosen, sizeof chosen), 0);
}

int gCallbackCalls = 0;
void CountingCallback() { ++gCallbackCalls; }

// A callback of the program's replaces the reload from files; null brings
// the reload back.
TEST_F(ReloadTest, TheProgramsCallbackReplacesTheReloadUntilNullBringsItBack)
{
    Start();
    WriteBmpFile("pic.bmp", 16, 16, Stripes);
    const int graph = LoadGraphFromFile("pic.bmp");
    gCallbackCalls = 0;
    SetRestoreCallback(CountingCallback);
    Lose();
    EXPECT_EQ(gCallbackCalls, 1);
    EXPECT_TRUE(Blank(graph));
    SetRestoreCallback(nullptr);
    EXPECT_EQ(HasRestoreCallback(), 1);
    Lose();
    EXPECT_EQ(gCallbackCalls, 1);
    EXPECT_FALSE(Blank(graph));
}

// The DirectDraw steps alone: a second release only logs, clippers made
// again replace the one held, and the restore leaves no object behind.
TEST_F(ReloadTest, RepeatedScreenStepsLeakNothing)
{
    Start();
    const int clippers = DirectDrawLiveClippers();
    ASSERT_EQ(clippers, 1);
    RecreateWindowClipper();
    RecreateWindowClipper();
    EXPECT_EQ(DirectDrawLiveClippers(), clippers);
    ReleaseClipperForRestore();
    ReleaseClipperForRestore();
    ReleasePaletteForRestore();
    EXPECT_EQ(DirectDrawLiveClippers(), 0);
    RecreateWindowClipper();
    {
        EngineLockHold hold;
        for (int i = 0; i < 3; ++i) RestoreGraphicsSystem();
    }
    EXPECT_EQ(DirectDrawLiveClippers(), 1);
    EXPECT_EQ(DirectDrawLiveDevices(), 1);

    G_D3D_ReleaseObject();
    ReleaseScreenSurfaces();
    ReleaseDirectDrawForRestore();
    ReleaseDirectDrawForRestore();
    EXPECT_EQ(CountLines("既に解放されています"), 1);
    EXPECT_EQ(DirectDrawLiveDevices(), 0);
    ReacquireDirectDraw();
    CreateScreenSurfaces();
    SetDrawTarget(GetDrawTarget());
    G_D3D_ReacquireObject();
    EXPECT_EQ(DirectDrawLiveClippers(), 1);
}

}  // namespace
