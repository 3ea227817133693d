// The drawing entries on the started engine (headless host): one scene of
// graphs and shapes through the entries gives the same picture on the
// DirectDraw path and on the software screen; parts of graphs, the rotated
// draw's rectangle, refused graphs, and the software front screen reaching
// the window at once.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>
#include <vector>

#include "engine/Telva.h"
#include "engine/d3d/d3d.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/headless_engine_fixture.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/memimg.h"
#include "engine/soft/paint_circle.h"
#include "engine/frame/base/log.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/window_mode.h"
#include "engine/graphics/draw_entries.h"
#include "engine/graphics/graph.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/present.h"
#include "platform/host/headless/window_events.h"
#include "support/graph_registration.h"

namespace {

constexpr int kCell = 16;

// A 64 x 16 sheet of four 16 x 16 cells, each a different colour with a
// black (transparent) corner, as 16-bit 5:6:5 pixels.
std::uint32_t SheetPixel(int x, int y)
{
    if (x % kCell < 4 && y < 4) return 0;
    const std::uint32_t cellColours[4] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
    return cellColours[x / kCell] ^ static_cast<std::uint32_t>((x + y) & 3);
}

// The sheet's pixel on a screen of the given depth: as it stands on 16 bits,
// widened to 8:8:8 on 32 bits.
std::uint32_t SheetPixelAt(int bits, int x, int y)
{
    const std::uint32_t v = SheetPixel(x, y);
    if (bits == 16) return v;
    const std::uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
    return ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

void PutSheet(BYTE* pixels, long pitch, int bits)
{
    const int bytes = bits / 8;
    for (int y = 0; y < kCell; ++y)
        for (int x = 0; x < 4 * kCell; ++x) {
            const std::uint32_t v = SheetPixelAt(bits, x, y);
            std::memcpy(pixels + y * pitch + x * bytes, &v, static_cast<std::size_t>(bytes));
        }
}

class DrawEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        HeadlessWindowReset();
        HeadlessClockSetTimerStep(100);
        HeadlessClockSetSleepRule(true, 0);
        ResetWindowState();
        graph_registration::Reset();
        gEngineRun = EngineRunState{};
        char pattern[] = "/tmp/telva_draw_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        Stop();
        HeadlessReset();
        HeadlessWindowReset();
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
        std::filesystem::remove_all(dir_, ec);
        StartDirectory[0] = '\0';
    }
    // Starts the engine in a window on a desktop of the given depth, on the
    // software screen or not, and registers the sheet as one graph and as
    // cell graphs.
    void Start(int software, int bits = 16)
    {
        HeadlessSetDesktop(1280, 1024, bits);
        // Without Direct3D the engine takes the software screen.
        SetDisable3D(software);
        ChangeWindowMode(1);
        ASSERT_EQ(InitEngine(), 0);
        // The DirectDraw path: boxes and circles painted in software.
        SetUseTextureGraphs(0);
        SetVSyncWait(0);
        ASSERT_EQ(gScreenState.MemImgScreens, software);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        if (software) {
            ASSERT_EQ(CreateMemImg(&image_, 4 * kCell, kCell, bits == 16 ? 0 : 1), 0);
            PutSheet(image_.Pixels, image_.Pitch, bits);
            sheet_ = graph_registration::AddGraph(&image_, 0, 0, 4 * kCell, kCell)->Handle;
            for (int i = 0; i < 4; ++i) cells_[i] = graph_registration::AddGraph(&image_, i * kCell, 0, kCell, kCell)->Handle;
        } else {
            DDSURFACEDESC2 d{};
            d.dwSize = sizeof d;
            d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
            d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
            d.dwWidth = 4 * kCell;
            d.dwHeight = kCell;
            ASSERT_EQ(gScreenState.DirectDrawObject->CreateSurface(&d, &surface_), DD_OK);
            const DDCOLORKEY key{0, 0};
            surface_->SetColorKey(DDCKEY_SRCBLT, &key);
            DDSURFACEDESC2 lock{};
            lock.dwSize = sizeof lock;
            ASSERT_EQ(surface_->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
            PutSheet(static_cast<BYTE*>(lock.lpSurface), lock.lPitch, bits);
            surface_->Unlock(nullptr);
            sheet_ = graph_registration::AddSurfaceGraph(surface_, 1, 0, 0, 4 * kCell, kCell)->Handle;
            for (int i = 0; i < 4; ++i)
                cells_[i] = graph_registration::AddSurfaceGraph(surface_, 1, i * kCell, 0, kCell, kCell)->Handle;
        }
    }
    void Stop()
    {
        if (gEngineRun.ComStarted != 0) TermEngine();
        if (surface_ != nullptr) surface_->Release();
        surface_ = nullptr;
        FreeMemImg(&image_);
        graph_registration::Reset();
        ResetWindowState();
    }
    // The draw screen's pixels (16 bits each), row by row: the software
    // screen's image, the locked back surface, or the client area of the
    // locked primary surface.
    static std::vector<WORD> DrawScreenPixels()
    {
        std::vector<WORD> out;
        const auto take = [&out](const BYTE* pixels, long pitch, int w, int h) {
            out.resize(static_cast<std::size_t>(w) * h);
            for (int y = 0; y < h; ++y) std::memcpy(&out[static_cast<std::size_t>(y) * w], pixels + y * pitch, 2u * w);
        };
        if (gScreenState.MemImgScreens) {
            const MEMIMG& m = GetDrawTarget() == -4 ? gScreenState.FrontMemImg : gScreenState.BackMemImg;
            take(m.Pixels, m.Pitch, m.Width, m.Height);
        } else {
            G_D3D_EndScene();
            const bool front = GetDrawTarget() == -4;
            DirectDrawSurface* surface = front ? gScreenState.PrimarySurface : gScreenState.BackSurface;
            RECT client{};
            if (front) GetClientScreenRect(&client);
            DDSURFACEDESC2 lock{};
            lock.dwSize = sizeof lock;
            EXPECT_EQ(surface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
            take(static_cast<const BYTE*>(lock.lpSurface) + client.top * lock.lPitch + client.left * 2, lock.lPitch,
                 front ? 640 : static_cast<int>(lock.dwWidth), front ? 480 : static_cast<int>(lock.dwHeight));
            surface->Unlock(nullptr);
        }
        return out;
    }
    // The scene every path must draw alike.
    void Scene()
    {
        ASSERT_EQ(ClearScreen(), 0);
        EXPECT_EQ(BlitGraph(10, 10, sheet_, 1), 0);
        EXPECT_EQ(BlitGraphStretched(10, 40, 138, 72, sheet_, 0), 0);
        EXPECT_EQ(BlitGraphRotated(200, 60, 2.0, 0.7, cells_[1], 1, 0), 0);
        EXPECT_EQ(BlitGraphQuad(300, 20, 380, 40, 370, 110, 290, 90, cells_[2], 1), 0);
        EXPECT_EQ(BlitGraphMirrored(10, 100, sheet_, 1), 0);
        EXPECT_EQ(BlitGraphRect(100, 100, 32, 0, 16, 16, sheet_, 1, 0), 0);
        SetBlendModeParam(1, 128);
        EXPECT_EQ(PaintBox(20, 130, 200, 160, MakeScreenColor(0, 128, 255), 1), 0);
        EXPECT_EQ(BlitGraph(30, 135, cells_[3], 1), 0);
        SetBlendModeParam(0, 255);
        EXPECT_EQ(PaintBox(220, 130, 300, 160, MakeScreenColor(255, 255, 255), 0), 0);
        EXPECT_EQ(PaintCircle(400, 200, 30, MakeScreenColor(255, 0, 128), 1), 0);
        EXPECT_EQ(PaintCircle(480, 200, 30, MakeScreenColor(255, 255, 0), 0), 0);
        ASSERT_EQ(PresentScreen(), 0);
    }

    // Starts the engine on path 0 (DirectDraw), 1 (the software screen) or 2
    // (the device), with the sheet to draw: on the device a white graph that
    // is a texture, which is what the device draws.
    void StartOnPath(int path, int* sheet)
    {
        Start(path == 1);
        *sheet = sheet_;
        if (path != 2) return;
        SetUseTextureGraphs(1);
        *sheet = MakeBlankGraph(4 * kCell, kCell);
        ASSERT_NE(*sheet, -1);
        ASSERT_EQ(GetGraphRecord(*sheet)->Flags.Texture, 1);
        ASSERT_EQ(ColorFillGraph(*sheet, 255, 255, 255, 255), 0);
    }

    std::filesystem::path dir_, saved_;
    MEMIMG image_{};
    DirectDrawSurface* surface_ = nullptr;
    int sheet_ = -1;
    int cells_[4] = {-1, -1, -1, -1};
};

// Spot checks of the scene: the sheet's transparent corner, its cells in
// place, the stretched sheet (twice as wide and high), the mirrored sheet
// (its last column first), the part of the sheet, the quadrilateral.
void CheckScene(const HeadlessFrame& f, int bits)
{
    EXPECT_EQ(f.At(11, 11), 0u);
    EXPECT_EQ(f.At(10 + 16 + 5, 15), SheetPixelAt(bits, 16 + 5, 5));
    EXPECT_EQ(f.At(10 + 2 * 40 + 1, 40 + 2 * 9 + 1), SheetPixelAt(bits, 40, 9));
    EXPECT_EQ(f.At(10 + 63, 100 + 8), SheetPixelAt(bits, 0, 8));
    EXPECT_EQ(f.At(10, 100 + 8), SheetPixelAt(bits, 63, 8));
    EXPECT_EQ(f.At(100 + 8, 100 + 8), SheetPixelAt(bits, 32 + 8, 8));
    EXPECT_EQ(f.At(99, 108), 0u);
    EXPECT_EQ(f.At(116, 108), 0u);
    // The quad shows the blue cell with its keyed corner at the first
    // corner given, (300, 20), and nothing outside its edges.
    const DWORD red = bits == 16 ? 0xF800u : 0xFF0000u, blue = bits == 16 ? 0x001Fu : 0x0000FFu;
    for (const auto& [x, y] : {std::pair{335, 65}, std::pair{365, 104}, std::pair{372, 45}, std::pair{296, 84}}) {
        EXPECT_EQ(f.At(x, y) & red, 0u) << x << "," << y;
        EXPECT_NE(f.At(x, y) & blue, 0u) << x << "," << y;
    }
    EXPECT_EQ(f.At(303, 24), 0u);
    EXPECT_EQ(f.At(290, 25), 0u);
    EXPECT_EQ(f.At(380, 100), 0u);
}

TEST_F(DrawEntries, TheSceneLooksTheSameOnSurfacesAndOnTheSoftwareScreen)
{
    Start(0);
    Scene();
    const HeadlessFrame onSurfaces = HeadlessLastFrame();
    Stop();
    Start(1);
    Scene();
    const HeadlessFrame onSoftware = HeadlessLastFrame();
    ASSERT_EQ(onSurfaces.width, 640);
    ASSERT_EQ(onSoftware.width, 640);
    ASSERT_EQ(onSurfaces.bits, onSoftware.bits);
    long drawn = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            ASSERT_EQ(onSurfaces.At(x, y), onSoftware.At(x, y)) << x << "," << y;
            drawn += onSoftware.At(x, y) != 0;
        }
    EXPECT_GT(drawn, 10000);
    CheckScene(onSoftware, 16);
}

// On a 32-bit desktop the surfaces are 32-bit; the software screen keeps
// drawing in 16 bits there, so only the surfaces are checked pixel by pixel.
TEST_F(DrawEntries, TheSceneOnThirtyTwoBitSurfaces)
{
    Start(0, 32);
    Scene();
    const HeadlessFrame f = HeadlessLastFrame();
    ASSERT_EQ(f.bits, 32);
    CheckScene(f, 32);
}

TEST_F(DrawEntries, APartOfAGraphLeavesTheDrawAreaAsItWas)
{
    Start(0);
    const RECT before = CurrentPaintState.DrawArea;
    EXPECT_EQ(BlitGraphRect(100, 100, 32, 0, 16, 16, sheet_, 1, 0), 0);
    EXPECT_EQ(std::memcmp(&before, &CurrentPaintState.DrawArea, sizeof before), 0);
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    ASSERT_EQ(gScreenState.BackSurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    const auto at = [&](int x, int y) {
        WORD v;
        std::memcpy(&v, static_cast<BYTE*>(lock.lpSurface) + y * lock.lPitch + x * 2, 2);
        return static_cast<std::uint32_t>(v);
    };
    EXPECT_EQ(at(108, 108), SheetPixel(40, 8));  // the third cell
    EXPECT_EQ(at(99, 108), 0u);
    EXPECT_EQ(at(116, 108), 0u);
    gScreenState.BackSurface->Unlock(nullptr);

    EXPECT_EQ(BlitGraphRect(100, 100, 0, 0, 16, 16, 0x08000000 | 999, 1, 1), -1);
    EXPECT_EQ(std::memcmp(&before, &CurrentPaintState.DrawArea, sizeof before), 0);
}

TEST_F(DrawEntries, RefusedGraphsDrawNothing)
{
    Start(0);
    const struct {
        int graph, blend;
    } cases[] = {
        {0x08000000 | 999, -1},  // no such graph
        {-1, -1},
        {0, 0},                  // sheet, blended through a smaller cell
        {0, 0x08000000 | 999},   // an invalid blend graph
    };
    for (const auto& c : cases) {
        const int graph = c.graph == 0 ? sheet_ : c.graph;
        CurrentPaintState.BlendGraphHandle = c.blend == 0 ? cells_[0] : c.blend;
        EXPECT_EQ(BlitGraph(0, 0, graph, 0), -1);
        EXPECT_EQ(BlitGraphRotated(50, 50, 1.0, 0.5, graph, 0, 0), -1);
    }
    CurrentPaintState.BlendGraphHandle = -1;
    // An empty draw area draws nothing and is no failure.
    CurrentPaintState.DrawArea = {10, 10, 10, 50};
    EXPECT_EQ(BlitGraph(0, 0, 0x08000000 | 999, 0), 0);
    EXPECT_EQ(PaintCircle(5, 5, 3, 1, 1), 0);
}

// Draws at the ends of the coordinate range lie wholly outside the draw area
// and change nothing, on the DirectDraw path, on the software screen and
// through the device (graphs that are textures, boxes, circles and text), on
// the back screen and on the front screen, with and without the mask. Their
// rectangles are formed without overflow: the sanitizer build stops at a
// signed overflow.
TEST_F(DrawEntries, DrawsAtTheEndsOfTheCoordinateRangeChangeNothing)
{
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    for (const int path : {0, 1, 2}) {
        SCOPED_TRACE(path == 0 ? "DirectDraw" : path == 1 ? "software screen" : "the device");
        int sheet = -1;
        StartOnPath(path, &sheet);
        if (HasFatalFailure()) return;
        const int font = CreateFontToHandle(nullptr, 16, 6, 0, -1, -1, -1, -1);
        ASSERT_NE(font, -1);
        const int white = MakeScreenColor(255, 255, 255);
        const struct {
            const char* name;
            int (*draw)(int sheet, int font, int colour);
        } draws[] = {
            {"graph", [](int g, int, int) { return BlitGraph(kMin, kMax, g, 0); }},
            {"graph at the far end", [](int g, int, int) { return BlitGraph(kMax, kMin, g, 1); }},
            {"graph at the far right", [](int g, int, int) { return BlitGraph(kMax, 0, g, 1); }},
            {"graph at the far bottom", [](int g, int, int) { return BlitGraph(0, kMax, g, 1); }},
            {"graph stretched across the range above the screen",
             [](int g, int, int) { return BlitGraphStretched(kMin, kMin, kMax, kMin + 5, g, 0); }},
            {"graph stretched down the range left of the screen",
             [](int g, int, int) { return BlitGraphStretched(kMin, kMin, kMin + 5, kMax, g, 0); }},
            {"graph stretched at the far end",
             [](int g, int, int) { return BlitGraphStretched(kMax - 5, kMax - 5, kMax, kMax, g, 0); }},
            {"graph mirrored", [](int g, int, int) { return BlitGraphMirrored(kMax, kMax, g, 0); }},
            {"part of a graph", [](int g, int, int) { return BlitGraphRect(kMax, kMax, 16, 0, 16, 16, g, 0, 0); }},
            {"part of a graph mirrored",
             [](int g, int, int) { return BlitGraphRect(kMax - 8, kMin, 16, 0, 16, 16, g, 0, 1); }},
            {"graph rotated", [](int g, int, int) { return BlitGraphRotated(kMax, kMin, 1.0, 0.5, g, 0, 0); }},
            {"box", [](int, int, int c) { return PaintBox(kMin, kMin, kMin + 5, kMin + 5, c, 1); }},
            {"box frame", [](int, int, int c) { return PaintBox(kMax - 5, kMax - 5, kMax, kMax, c, 0); }},
            {"huge circle", [](int, int, int c) { return PaintCircle(320, 240, kMax, c, 0); }},
            {"circle at the near end", [](int, int, int c) { return PaintCircle(kMin, kMin, 10, c, 1); }},
            {"circle at the far end", [](int, int, int c) { return PaintCircle(kMax, kMax, 10, c, 0); }},
            {"text at the near end", [](int, int f, int c) { return PutStringWithFont(kMin, kMin, "WW", c, f, 0, 0); }},
            {"text at the far end",
             [](int, int f, int c) { return PutStringWithFont(kMax - 5, kMax - 5, "WW", c, f, 0, 0); }},
            {"vertical text at the far end",
             [](int, int f, int c) { return PutStringWithFont(kMax - 5, kMax - 5, "WW", c, f, 0, 1); }},
        };
        for (const int target : {-2, -4}) {
            for (const bool masked : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "target " << target << (masked ? ", masked" : ""));
                ASSERT_EQ(SelectDrawTarget(target), 0);
                if (masked) {
                    ASSERT_EQ(CreateMaskScreen(), 0);
                }
                ASSERT_EQ(ClearScreen(), 0);
                const std::vector<WORD> before = DrawScreenPixels();
                for (const auto& d : draws) {
                    SCOPED_TRACE(d.name);
                    d.draw(sheet, font, white);
                    EXPECT_TRUE(DrawScreenPixels() == before);
                }
                if (masked) {
                    ASSERT_EQ(DeleteMaskScreen(), 0);
                }
            }
        }
        Stop();
    }
}

// The entries that take floating point (the rotated draw's scale and angle,
// the quadrilateral's corners) given NaN, infinities and values no float
// holds: each is refused with -1 and changes no pixel. Any other value draws
// what fits on the screen (of a picture scaled past the coordinate range,
// nothing) and gives 0. On the DirectDraw path, the software screen and the
// device, with and without the mask. The sanitizer build stops at a
// conversion to an integer out of its range.
TEST_F(DrawEntries, FloatingPointArgumentsOutOfRangeAreRefused)
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    constexpr double kFloatMax = std::numeric_limits<float>::max();
    const struct {
        double value;
        bool usable;
    } values[] = {
        {kNaN, false},      {kInf, false},       {-kInf, false}, {1e300, false}, {-1e300, false},
        {kFloatMax, true},  {-kFloatMax, true},  {3e9, true},    {-3e9, true},   {2e9, true},
        {1e8, true},        {1e-300, true},
    };
    const struct {
        const char* name;
        int (*draw)(int graph, double v);
    } draws[] = {
        {"rotated, scale", [](int g, double v) { return BlitGraphRotated(320, 240, v, 0.5, g, 0, 0); }},
        {"rotated, angle", [](int g, double v) { return BlitGraphRotated(320, 240, 2.0, v, g, 0, 0); }},
        {"rotated and turned, scale", [](int g, double v) { return BlitGraphRotated(320, 240, v, 0.0, g, 1, 1); }},
        {"quad, first x",
         [](int g, double v) { return BlitGraphQuad(static_cast<float>(v), 20, 380, 40, 370, 110, 290, 90, g, 0); }},
        {"quad, second y",
         [](int g, double v) { return BlitGraphQuad(300, 20, 380, static_cast<float>(v), 370, 110, 290, 90, g, 0); }},
        {"quad, third corner",
         [](int g, double v) {
             const float f = static_cast<float>(v);
             return BlitGraphQuad(300, 20, 380, 40, f, f, 290, 90, g, 1);
         }},
        {"quad, last y",
         [](int g, double v) { return BlitGraphQuad(300, 20, 380, 40, 370, 110, 290, static_cast<float>(v), g, 0); }},
        {"quad, every corner",
         [](int g, double v) {
             const float f = static_cast<float>(v);
             return BlitGraphQuad(f, f, f, f, f, f, f, f, g, 0);
         }},
        {"quad, a rectangle to one side",
         [](int g, double v) {
             const float f = static_cast<float>(v);
             return BlitGraphQuad(10, 10, f, 10, f, 50, 10, 50, g, 0);
         }},
    };
    for (const int path : {0, 1, 2}) {
        SCOPED_TRACE(path == 0 ? "DirectDraw" : path == 1 ? "software screen" : "the device");
        int sheet = -1;
        StartOnPath(path, &sheet);
        if (HasFatalFailure()) return;
        for (const bool masked : {false, true}) {
            SCOPED_TRACE(masked ? "masked" : "plain");
            if (masked) {
                ASSERT_EQ(CreateMaskScreen(), 0);
            }
            for (const auto& d : draws) {
                for (const auto& v : values) {
                    SCOPED_TRACE(::testing::Message() << d.name << " " << v.value);
                    ASSERT_EQ(ClearScreen(), 0);
                    const std::vector<WORD> before = DrawScreenPixels();
                    EXPECT_EQ(d.draw(sheet, v.value), v.usable ? 0 : -1);
                    if (!v.usable) {
                        EXPECT_TRUE(DrawScreenPixels() == before);
                    }
                }
            }
            if (masked) {
                ASSERT_EQ(DeleteMaskScreen(), 0);
            }
        }
        Stop();
    }
}

// One circle costs the rows and columns of the draw area it covers, on every
// path, however large its radius and wherever its centre: the walks of a
// call visit at most four passes per row and column of the screen (the
// budget stops a walk beyond that, so the test ends at once). A filled
// circle covering the screen paints it; one around or beside the screen
// paints nothing; an arc across it shows.
TEST_F(DrawEntries, ACircleCostsTheDrawAreaItCoversOnEveryPath)
{
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    constexpr std::uint64_t kBound = 4 * (640 + 480) + 8;
    struct Circle {
        int x, y, radius, fill;
        long painted;  // pixels of the screen painted; -1: some
    };
    const Circle circles[] = {
        {320, 240, 1000000000, 1, 640 * 480},
        {320, 240, kMax, 1, 640 * 480},
        {320, 240, kMax, 0, 0},                // an outline around the screen
        {-1500000000, 240, 1000000000, 0, 0},  // wholly left of it
        {-1500000000, 240, 1000000000, 1, 0},
        {kMin, kMin, kMax, 0, 0},
        {kMin, kMin, kMax, 1, 0},
        {320, 240 + 1000000000, 1000000000 - 100, 0, -1},
        {320, 240 + 1000000000, 1000000000 - 100, 1, -1},
    };
    for (const int path : {0, 1, 2}) {
        SCOPED_TRACE(path == 0 ? "DirectDraw" : path == 1 ? "software screen" : "device");
        Start(path == 1);
        if (path == 2) SetUseTextureGraphs(1);
        const int white = MakeScreenColor(255, 255, 255);
        for (const Circle& c : circles) {
            SCOPED_TRACE(::testing::Message() << c.x << "," << c.y << " radius " << c.radius << " fill " << c.fill);
            ASSERT_EQ(ClearScreen(), 0);
            gCircleWalkPasses = 0;
            gCircleWalkBudget = kBound + 1;
            EXPECT_EQ(PaintCircle(c.x, c.y, c.radius, white, c.fill), 0);
            gCircleWalkBudget = 0;
            EXPECT_LE(gCircleWalkPasses, kBound);
            ASSERT_EQ(PresentScreen(), 0);
            const HeadlessFrame f = HeadlessLastFrame();
            long painted = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) painted += f.At(x, y) == 0xFFFFu;
            if (c.painted >= 0) EXPECT_EQ(painted, c.painted);
            else EXPECT_GT(painted, 100);
        }
        Stop();
    }
}

TEST_F(DrawEntries, RotatedDrawRectangle)
{
    const RECT r = RotatedDrawRect(320, 240, 64, 32, 1.0, 0.0);
    EXPECT_EQ(r.left, 283);
    EXPECT_EQ(r.top, 219);
    EXPECT_EQ(r.right, 357);
    EXPECT_EQ(r.bottom, 261);
}

// On the software screen a draw on the front screen reaches the window at
// once, without a present.
TEST_F(DrawEntries, TheSoftwareFrontScreenShowsEachDrawAtOnce)
{
    Start(1);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    ASSERT_EQ(PaintBox(200, 200, 100, 100, MakeScreenColor(255, 0, 0), 1), 0);
    RECT client{};
    GetClientScreenRect(&client);
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    ASSERT_EQ(gScreenState.PrimarySurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    const auto at = [&](int x, int y) {
        WORD v;
        std::memcpy(&v, static_cast<BYTE*>(lock.lpSurface) + (client.top + y) * lock.lPitch + (client.left + x) * 2, 2);
        return static_cast<std::uint32_t>(v);
    };
    EXPECT_EQ(at(100, 100), 0xF800u);
    EXPECT_EQ(at(199, 199), 0xF800u);
    EXPECT_EQ(at(200, 150), 0u);
    gScreenState.PrimarySurface->Unlock(nullptr);
}

}  // namespace

namespace {

// Text on the software front screen reaches the window at once, over what
// the window showed (the front image is read back first), vertical text
// down its whole column.
TEST_F(DrawEntries, TextOnTheSoftwareFrontScreenShowsAtOnce)
{
    Start(1);
    const int font = CreateFontToHandle(nullptr, 16, 6, 0, -1, -1, -1, -1);
    ASSERT_NE(font, -1);
    const int red = MakeScreenColor(255, 0, 0), white = MakeScreenColor(255, 255, 255);
    ASSERT_EQ(PaintBox(0, 0, 640, 480, red, 1), 0);
    ASSERT_EQ(PresentScreen(), 0);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    ASSERT_EQ(PutStringWithFont(10, 10, "WWWW", white, font, 0, 0), 0);
    ASSERT_EQ(PutStringWithFont(300, 10, "WWWWWWWW", white, font, 0, 1), 0);
    RECT client{};
    GetClientScreenRect(&client);
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    ASSERT_EQ(gScreenState.PrimarySurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    const auto at = [&](int x, int y) {
        WORD v;
        std::memcpy(&v, static_cast<BYTE*>(lock.lpSurface) + (client.top + y) * lock.lPitch + (client.left + x) * 2, 2);
        return static_cast<std::uint32_t>(v);
    };
    // White text on red everywhere; the vertical text also below its first
    // line's depth.
    int whiteAcross = 0, whiteFarDown = 0, other = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const std::uint32_t v = at(x, y);
            if (v == 0xFFFFu) {
                whiteAcross += x < 300;
                whiteFarDown += x >= 300 && y > 60;
            } else if (v != 0xF800u) {
                ++other;
            }
        }
    gScreenState.PrimarySurface->Unlock(nullptr);
    EXPECT_EQ(other, 0);
    EXPECT_GT(whiteAcross, 40);
    EXPECT_GT(whiteFarDown, 40);
}

// A capture of the front screen holds what the window shows: on the software
// screen the window is newer than the front image after a present, and is
// read back first. A colour-filled graph draws as its colour.
TEST_F(DrawEntries, CapturesOfTheFrontScreenAndColourFilledGraphs)
{
    for (const int software : {0, 1}) {
        SCOPED_TRACE(software);
        Start(software);
        ASSERT_EQ(PaintBox(0, 0, 64, 64, MakeScreenColor(255, 0, 0), 1), 0);
        ASSERT_EQ(PresentScreen(), 0);
        ASSERT_EQ(SelectDrawTarget(-4), 0);
        const int copy = MakeBlankGraph(32, 32);
        ASSERT_GE(copy, 0);
        EXPECT_EQ(CopyScreenToGraph(8, 8, 40, 40, copy, 0), 0);
        EXPECT_EQ(CopyScreenToGraph(8, 8, 41, 40, copy, 0), -1);  // not the graph's size
        const int filled = MakeBlankGraph(16, 16);
        ASSERT_GE(filled, 0);
        EXPECT_EQ(ColorFillGraph(filled, 0, 255, 0, 255), 0);
        EXPECT_EQ(ColorFillGraph(0x08000000 | 999, 0, 255, 0, 255), -1);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        ASSERT_EQ(ClearScreen(), 0);
        EXPECT_EQ(BlitGraph(100, 100, copy, 0), 0);
        EXPECT_EQ(BlitGraph(200, 100, filled, 0), 0);
        ASSERT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        EXPECT_EQ(f.At(100, 100), 0xF800u);
        EXPECT_EQ(f.At(131, 131), 0xF800u);
        EXPECT_EQ(f.At(132, 110), 0u);
        EXPECT_EQ(f.At(207, 107), 0x07E0u);
        EXPECT_EQ(f.At(216, 107), 0u);
        Stop();
    }
}

// On surfaces in a window, the front screen is the primary at the client
// area's place on the desktop, drawn without the window clipper.
TEST_F(DrawEntries, TheFrontScreenInAWindowIsDrawnAtTheClientArea)
{
    Start(0);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    EXPECT_EQ(gScreenState.PrimarySurface->clipper_, nullptr);
    ASSERT_EQ(PaintBox(10, 10, 20, 20, MakeScreenColor(0, 0, 255), 1), 0);
    RECT client{};
    GetClientScreenRect(&client);
    ASSERT_GT(client.left + client.top, 0);
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    ASSERT_EQ(gScreenState.PrimarySurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    const auto at = [&](int x, int y) {
        WORD v;
        std::memcpy(&v, static_cast<BYTE*>(lock.lpSurface) + y * lock.lPitch + x * 2, 2);
        return static_cast<std::uint32_t>(v);
    };
    EXPECT_EQ(at(client.left + 10, client.top + 10), 0x001Fu);
    EXPECT_EQ(at(client.left + 19, client.top + 19), 0x001Fu);
    EXPECT_EQ(at(client.left + 20, client.top + 10), 0u);
    gScreenState.PrimarySurface->Unlock(nullptr);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    EXPECT_EQ(gScreenState.PrimarySurface->clipper_, gScreenState.Clipper);
}

}  // namespace

namespace {

// A quadrilateral with corners between pixels on the software front screen:
// every pixel it paints reaches the window, up to its last column and row.
TEST_F(DrawEntries, AQuadOnTheSoftwareFrontScreenReachesTheWindowWhole)
{
    Start(1);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    ASSERT_EQ(BlitGraphQuad(100.5f, 50.25f, 180.75f, 50.5f, 180.4f, 130.9f, 100.6f, 130.6f, sheet_, 0), 0);
    int drawn = 0;
    EXPECT_EQ(CountWindowPixelsMissingFromFront([&](int, WORD image) { drawn += image != 0; }), 0);
    EXPECT_GT(drawn, 4000);
}

}  // namespace
