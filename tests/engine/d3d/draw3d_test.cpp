// Graphs drawn through the Direct3D device on the headless host: texture
// pieces and their division, pictures transferred into them, plain,
// stretched, rotated and four-cornered draws against coordinate-encoded
// pictures, shapes against the software painters, subtraction, cells of a
// divided picture, drawing on the front screen of a window, and the screen
// capture methods.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/Telva.h"
#include "engine/d3d/capture.h"
#include "engine/d3d/d3d.h"
#include "engine/d3d/draw3d.h"
#include "engine/d3d/texture_split.h"
#include "engine/ddraw/headless_engine_fixture.h"
#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/window/main_window.h"
#include "engine/graphics/draw_entries.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/render_state.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/color_format.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/memory_dc.h"
#include "platform/host/headless/control.h"
#include "support/edge_rings.h"
#include "support/image_fixtures.h"

namespace {

// Texel (x, y) of the coordinate pictures: red x, green y (low bytes), blue
// the high bits of both and never black.
DWORD Coded(int x, int y)
{
    return static_cast<DWORD>((x & 0xFF) << 16 | (y & 0xFF) << 8 | 0x80 | (x >> 8) << 4 | (y >> 8));
}

// A 32-bit picture in memory.
struct Picture {
    GraphImage image{};
    std::vector<DWORD> pixels;
    Picture(int w, int h, const std::function<DWORD(int, int)>& texel = Coded)
    {
        MakeColorFormatBody(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
        pixels.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = texel(x, y);
        image.Width = w;
        image.Height = h;
        image.Pitch = w * 4;
        image.Pixels = pixels.data();
    }
};

// The three ways a program draws: through the device, through DirectDraw
// with Direct3D refused, and on the software screen.
enum class DrawPath { Device, DirectDraw, SoftwareScreen };

class Draw3D : public HeadlessEngineTest {
protected:
    void TearDown() override
    {
        EndEngine();
        EXPECT_EQ(DirectDrawLiveSurfaces(), 0);
        EXPECT_EQ(gD3D.PieceCount, 0);
        ResetAndLeaveFolder();
    }
    static void Start(int bits = 32)
    {
        HeadlessSetDesktop(1280, 1024, bits);
        ChangeWindowMode(1);
        ASSERT_EQ(InitEngine(), 0);
        ASSERT_EQ(gGraphics.Direct3DUsable, 1);
        SetVSyncWait(0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
    }
    // The engine started on one of the three paths (on the device as Start does).
    static void StartOn(DrawPath path)
    {
        if (path == DrawPath::Device) {
            Start();
            return;
        }
        if (path == DrawPath::DirectDraw) setenv("TELVA_NO_3D", "1", 1);
        else SetDisable3D(1);
        HeadlessSetDesktop(1280, 1024, 32);
        ChangeWindowMode(1);
        const int started = InitEngine();
        unsetenv("TELVA_NO_3D");
        ASSERT_EQ(started, 0);
        ASSERT_EQ(gGraphics.Direct3DUsable, 0);
        ASSERT_EQ(IsSoftwareScreen(), path == DrawPath::SoftwareScreen ? 1 : 0);
        SetVSyncWait(0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
    }
    static int Graph(Picture& p)
    {
        const int g = BuildGraphFromImage(&p.image, nullptr, 1);
        EXPECT_NE(g, -1);
        EXPECT_EQ(GetGraphRecord(g)->Flags.Texture, 1);
        return g;
    }
    // Draws the queued triangles and reads the back surface.
    static DWORD Back(int x, int y)
    {
        G_D3D_EndScene();
        DirectDrawSurface* s = GetBackSurface();
        DWORD v = 0;
        std::memcpy(&v, s->Pixels() + y * s->memory_->pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    static void ClearBack(DWORD colour = 0)
    {
        G_D3D_EndScene();
        DirectDrawSurface* s = GetBackSurface();
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) std::memcpy(s->Pixels() + y * s->memory_->pitch + x * 4, &colour, 4);
    }
    static std::vector<DWORD> Snapshot()
    {
        std::vector<DWORD> all;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) all.push_back(Back(x, y));
        return all;
    }
};

TEST_F(Draw3D, TextureSizesCoverADimensionWithFewLargeTextures)
{
    Start();
    struct Case {
        int max, n, flag;
        std::vector<int> sizes;
    } cases[] = {
        {2048, 640, 0, {512, 128}}, {2048, 700, 0, {512, 128, 64}}, {2048, 480, 0, {512}},
        {2048, 100, 0, {128}},      {2048, 33, 0, {64}},            {2048, 20, 0, {32}},
        {2048, 640, 1, {1024}},     {2048, 1500, 1, {2048}},        {256, 600, 1, {256, 256, 64, 32}},
        // A screen wider than the largest texture: pieces never exceed it.
        {256, 700, 0, {256, 256, 128, 64}},
    };
    const int kept = gD3D.MaxTextureSize;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + " max " + std::to_string(c.max) + " flag " + std::to_string(c.flag));
        gD3D.MaxTextureSize = c.max;
        int sizes[70] = {};
        const int n = G_D3D_SplitTextureSize(c.n, sizes, c.flag);
        EXPECT_EQ(std::vector<int>(sizes, sizes + n), c.sizes);
    }
    // A dimension that needs more textures than a graph may hold pieces
    // gives a count above the limit and writes nothing past the array.
    for (int n : {64 * 32 + 1, 65 * 32 + 1, 33281}) {
        SCOPED_TRACE(n);
        gD3D.MaxTextureSize = 32;
        struct {
            int sizes[kSplitSizesMax];
            int after[64];
        } out;
        std::fill(std::begin(out.after), std::end(out.after), 0x5A5A5A5A);
        EXPECT_GT(G_D3D_SplitTextureSize(n, out.sizes, 0), 64);
        EXPECT_TRUE(std::all_of(std::begin(out.after), std::end(out.after), [](int v) { return v == 0x5A5A5A5A; }));
    }
    gD3D.MaxTextureSize = kept;
}

// Each new piece takes the check value of the layer's record, which then
// advances and after 2047 starts again at 0; the value is in the handle.
TEST_F(Draw3D, PiecesTakeTheLayersCheckCounterInTurn)
{
    Start();
    gD3D.PieceCheckCounter = 2047;
    const int a = MakeBlankGraph(8, 8), b = MakeBlankGraph(8, 8);
    ASSERT_NE(a, -1);
    ASSERT_NE(b, -1);
    const int pa = GetGraphRecord(a)->PartHandles[0], pb = GetGraphRecord(b)->PartHandles[0];
    EXPECT_EQ(pa >> 16 & 0x7FF, 2047);
    EXPECT_EQ(pb >> 16 & 0x7FF, 0);
    EXPECT_EQ(GetSurface3DData(pa)->check, 2047);
    EXPECT_EQ(gD3D.PieceCheckCounter, 1);
}

TEST_F(Draw3D, GraphsAreDividedIntoPiecesWithinTheDeviceLimits)
{
    Start();
    const int big = MakeBlankGraph(640, 480);
    ASSERT_NE(big, -1);
    const GraphHandleData* g = GetGraphRecord(big);
    ASSERT_EQ(g->PartCount, 2);
    const Surface3DData* a = GetSurface3DData(g->PartHandles[0]);
    const Surface3DData* b = GetSurface3DData(g->PartHandles[1]);
    EXPECT_EQ(GetSurface3DTexture(a)->Width, 512);
    EXPECT_EQ(GetSurface3DTexture(a)->Height, 512);
    EXPECT_EQ(GetSurface3DTexture(b)->Width, 128);
    EXPECT_EQ(a->Width, 512);
    EXPECT_EQ(a->Height, 480);
    EXPECT_EQ(b->X, 512);
    EXPECT_EQ(b->Width, 128);
    EXPECT_FLOAT_EQ(a->Corners[3].v, 480.0f / 512.0f);
    const GraphHandleData* small = GetGraphRecord(MakeBlankGraph(20, 20));
    ASSERT_EQ(small->PartCount, 1);
    EXPECT_EQ(GetSurface3DTexture(GetSurface3DData(small->PartHandles[0]))->Width, 32);

    // Square-only devices cut a wide texture into squares side by side.
    gD3D.DeviceDesc.dpcTriCaps.dwTextureCaps |= D3DPTEXTURECAPS_SQUAREONLY;
    const GraphHandleData* wide = GetGraphRecord(MakeBlankGraph(512, 128));
    ASSERT_EQ(wide->PartCount, 4);
    for (int i = 0; i < 4; ++i) {
        const Surface3DData* p = GetSurface3DData(wide->PartHandles[i]);
        EXPECT_EQ(p->X, 128 * i);
        EXPECT_EQ(GetSurface3DTexture(p)->Width, 128);
        EXPECT_EQ(GetSurface3DTexture(p)->Height, 128);
    }
    gD3D.DeviceDesc.dpcTriCaps.dwTextureCaps &= ~D3DPTEXTURECAPS_SQUAREONLY;

    // More than 64 pieces are refused before any is made, also when one
    // side alone would need more textures than that.
    gD3D.MaxTextureSize = 32;
    const int pieces = gD3D.PieceCount;
    EXPECT_EQ(MakeBlankGraph(288, 256), -1);
    EXPECT_EQ(MakeBlankGraph(4096, 16), -1);
    EXPECT_EQ(MakeBlankGraph(16, 4096), -1);
    EXPECT_EQ(gD3D.PieceCount, pieces);

    // The piece look-ups agree: the piece of a live handle, none for a stale,
    // foreign or mangled one.
    const int live = small->PartHandles[0];
    const int stale = wide->PartHandles[3];
    DeleteGraphHandle(GetGraphRecordHandle(wide), 0);
    const int handles[] = {live, stale, live ^ 0x00010000, (live & 0x0FFFFFFF) | 0x20000000, -1};
    for (int h : handles) {
        SCOPED_TRACE(h);
        Surface3DData* p = h == live ? GetSurface3DData(live) : nullptr;
        if (h == live) {
            ASSERT_NE(p, nullptr);
        }
        EXPECT_EQ(GetSurface3DData(h), p);
        EXPECT_EQ(FindSurface3DData(h), p);
        EXPECT_EQ(LookupSurface3DData(h), p);
    }
}

TEST_F(Draw3D, PiecesMeetWithoutSeamsAndClipToTheDrawArea)
{
    Start();
    Picture pic(640, 480);
    const int g = Graph(pic);
    ASSERT_EQ(GetGraphRecord(g)->PartCount, 2);
    ASSERT_EQ(BlitGraph(0, 0, g, 0), 0);
    for (int y = 0; y < 480; y += 7)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(Back(x, y), Coded(x, y)) << x << "," << y;
    for (int x : {0, 511, 512, 639})
        for (int y = 0; y < 480; ++y) ASSERT_EQ(Back(x, y), Coded(x, y)) << x << "," << y;

    // Partly outside the draw area: the first visible column shows the
    // texel under it, and nothing lands outside the area.
    ClearBack();
    Picture small(20, 20);
    const int s = Graph(small);
    SetDrawAreaRect(10, 10, 100, 100);
    ASSERT_EQ(BlitGraph(5, 30, s, 0), 0);
    EXPECT_EQ(Back(9, 30), 0u);
    EXPECT_EQ(Back(10, 30), Coded(5, 0));
    EXPECT_EQ(Back(24, 49), Coded(19, 19));
    EXPECT_EQ(Back(25, 30), 0u);
    // Wholly outside: nothing queued.
    const int queued = gD3DSlots[gD3D.CurrentSlot].Queued;
    EXPECT_EQ(BlitGraph(200, 200, s, 0), 0);
    EXPECT_EQ(gD3DSlots[gD3D.CurrentSlot].Queued, queued);
}

TEST_F(Draw3D, StretchedAndRotatedDrawsSampleTheRightTexels)
{
    Start();
    Picture pic(8, 8);
    const int g = Graph(pic);
    ASSERT_EQ(BlitGraphStretched(10, 10, 26, 26, g, 0), 0);
    ASSERT_EQ(BlitGraphStretched(66, 10, 50, 26, g, 0), 0);  // mirrored left to right
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(Back(10 + x, 10 + y), Coded(x / 2, y / 2)) << x << "," << y;
            ASSERT_EQ(Back(50 + x, 10 + y), Coded(7 - x / 2, y / 2)) << x << "," << y;
        }
    EXPECT_EQ(Back(26, 10), 0u);
    EXPECT_EQ(Back(9, 10), 0u);

    // Unrotated at scale 1 every texel lands on a pixel; the covered pixels
    // depend on odd and even sides.
    struct Cover {
        int w, h, left, top;
    } covers[] = {{4, 4, 98, 98}, {3, 3, 99, 99}, {4, 3, 99, 99}};
    for (const Cover& c : covers) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        ClearBack();
        Picture p(c.w, c.h);
        const int r = Graph(p);
        ASSERT_EQ(BlitGraphRotated(100, 100, 1.0, 0.0, r, 0, 0), 0);
        for (int y = -1; y <= c.h; ++y)
            for (int x = -1; x <= c.w; ++x) {
                const bool in = x >= 0 && y >= 0 && x < c.w && y < c.h;
                ASSERT_EQ(Back(c.left + x, c.top + y), in ? Coded(x, y) : 0u) << x << "," << y;
            }
    }
    // A quarter turn clockwise: texel (x, y) of a 4 x 4 graph goes to (101 - y, 98 + x).
    ClearBack();
    Picture q(4, 4);
    const int t = Graph(q);
    ASSERT_EQ(BlitGraphRotated(100, 100, 1.0, M_PI / 2, t, 0, 0), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(Back(101 - y, 98 + x), Coded(x, y)) << x << "," << y;
    // Turned: mirrored before rotating.
    ClearBack();
    ASSERT_EQ(BlitGraphRotated(100, 100, 1.0, 0.0, t, 0, 1), 0);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Back(98 + x, 98), Coded(3 - x, 0));
}

TEST_F(Draw3D, DividedPicturesShareTexturesAndCellsStayInTheirRectangle)
{
    Start();
    Picture sheet(64, 16);
    int cells[4] = {};
    ASSERT_EQ(CreateDivGraphFromGraphImage(&sheet.image, nullptr, 4, 4, 1, 16, 16, cells, 1), 0);
    const Surface3DData* first = GetSurface3DData(GetGraphRecord(cells[0])->PartHandles[0]);
    const Surface3DData* third = GetSurface3DData(GetGraphRecord(cells[2])->PartHandles[0]);
    EXPECT_EQ(first->Texture, third->Texture);
    EXPECT_EQ(third->TexX, 32);
    EXPECT_EQ(GetSurfaceRecord(first->Texture)->UserCount, 4);
    ASSERT_EQ(BlitGraph(100, 100, cells[2], 0), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(Back(100 + x, 100 + y), Coded(32 + x, y));
    // A part of a graph shows only its rectangle, also under linear sampling.
    ClearBack();
    SetSamplingMode(1);
    const int whole = Graph(sheet);
    ASSERT_EQ(BlitGraphRect(200, 50, 16, 0, 16, 16, whole, 0, 0), 0);
    EXPECT_EQ(Back(199, 55), 0u);
    EXPECT_EQ(Back(216, 55), 0u);
    EXPECT_NE(Back(200, 55), 0u);
    EXPECT_EQ(gRenderState.DrawArea.right, 640);
    SetSamplingMode(0);
}

// Clearing one cell of a divided picture as the draw screen clears that
// cell's rectangle only: the four cells share one texture.
TEST_F(Draw3D, ClearingOneCellAsTheDrawScreenLeavesTheOtherCells)
{
    Start();
    image_fixtures::BmpSpec spec;
    spec.width = 64;
    spec.height = -16;
    const int pitch = image_fixtures::BmpPitch(64, 24);
    for (int y = 0; y < 16; ++y) {
        image_fixtures::Bytes row(static_cast<size_t>(pitch), 0);
        for (int x = 0; x < 64; ++x) row[static_cast<size_t>(x * 3 + 1 + x / 16 % 2)] = 0xC0;  // green, red, ...
        spec.rows.insert(spec.rows.end(), row.begin(), row.end());
    }
    const image_fixtures::Bytes bmp = image_fixtures::MakeBmp(spec);
    std::ofstream("sheet.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                       static_cast<std::streamsize>(bmp.size()));
    int cells[4] = {};
    ASSERT_EQ(LoadDivGraphFromFile("sheet.bmp", 4, 4, 1, 16, 16, cells), 0);
    ASSERT_EQ(GetGraphRecord(cells[3])->Flags.Texture, 1);
    ASSERT_EQ(SelectDrawTarget(cells[3]), 0);
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ClearBack(0x123456);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(BlitGraph(20 * i, 0, cells[i], 0), 0);
    const DWORD shown[4] = {0x00C000, 0xC00000, 0x00C000, 0};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        for (int y = 0; y < 16; y += 5)
            for (int x = 0; x < 16; x += 5) ASSERT_EQ(Back(20 * i + x, y), shown[i]) << x << "," << y;
    }
}

// A blend graph at its fully closed border hides every draw under it: the
// batch is discarded whether a flush or a full vertex array empties it, and
// the four-cornered draw made at once is not drawn either.
TEST_F(Draw3D, AClosedBlendGraphFadeLightsNothing)
{
    Start();
    Picture sprite(8, 8);
    const int g = Graph(sprite);
    // Every blend value at its highest: only the drop flag keeps the draws
    // off the screen at the closed border.
    Picture full(64, 64, [](int, int) { return 0xFFFFFFFFu; });
    MakeColorFormatBody(&full.image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    const int blend = Graph(full);
    ClearBack();
    ASSERT_EQ(SelectBlendGraph(blend, 255, 0), 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(BlitGraph(i * 2 % 600, i % 400, g, 0), 0);
    ASSERT_EQ(G_D3D_DrawImageQuad(300, 300, 340, 310, 290, 340, 345, 350, GetGraphRecord(g), 0), 0);
    const std::vector<DWORD> all = Snapshot();
    EXPECT_EQ(std::count(all.begin(), all.end(), 0u), static_cast<long>(all.size()));
    // Opened a little, the same draws show.
    ASSERT_EQ(SelectBlendGraph(blend, 128, 0), 0);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(BlitGraph(i * 2 % 600, i % 400, g, 0), 0);
    const std::vector<DWORD> open = Snapshot();
    EXPECT_GT(std::count_if(open.begin(), open.end(), [](DWORD v) { return v != 0; }), 1000);
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
}

// Boxes and outlines light exactly the software painters' pixels; circles
// follow the device's own midpoint spans, which may end one pixel off the
// software circle's on a row (and give the top and bottom rows their flat
// run) but light the same rows, each row once.
TEST_F(Draw3D, ShapesLightThePixelsOfTheSoftwarePainters)
{
    Start();
    const int colour = MakeScreenColor(40, 200, 90);
    struct Shape {
        const char* name;
        bool exact;
        std::function<void()> draw;
    } shapes[] = {
        {"filled box", true, [&] { PaintBox(10, 20, 30, 40, colour, 1); }},
        {"outline", true, [&] { PaintBox(10, 20, 70, 80, colour, 0); }},
        {"two-pixel outline", true, [&] { PaintBox(5, 5, 7, 7, colour, 0); }},
        {"filled circle", false, [&] { PaintCircle(100, 100, 30, colour, 1); }},
        {"filled circle across the edge", false, [&] { PaintCircle(630, 100, 25, colour, 1); }},
        {"outline circle", false, [&] { PaintCircle(200, 200, 17, colour, 0); }},
    };
    for (const Shape& s : shapes) {
        SCOPED_TRACE(s.name);
        ClearBack();
        gRenderState.UseTextureGraphs = 0;
        s.draw();
        const std::vector<DWORD> soft = Snapshot();
        ClearBack();
        gRenderState.UseTextureGraphs = 1;
        s.draw();
        const std::vector<DWORD> device = Snapshot();
        std::vector<int> rows;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x)
                if (soft[y * 640 + x] != 0) {
                    rows.push_back(y);
                    break;
                }
        ASSERT_FALSE(rows.empty());
        for (int y = 0; y < 480; ++y) {
            int softEnds[2] = {-1, -1}, deviceEnds[2] = {-1, -1};
            for (int x = 0; x < 640; ++x) {
                const DWORD a = soft[y * 640 + x], b = device[y * 640 + x];
                if (s.exact) {
                    ASSERT_EQ(b, a) << x << "," << y;
                }
                if (a != 0) (softEnds[0] < 0 ? softEnds[0] : softEnds[1]) = x;
                if (b != 0) (deviceEnds[0] < 0 ? deviceEnds[0] : deviceEnds[1]) = x;
            }
            ASSERT_EQ(softEnds[0] < 0, deviceEnds[0] < 0) << "row " << y;
            // The software disc starts its top and bottom rows as one pixel;
            // the device gives them their flat run.
            const bool capRow = y == rows.front() || y == rows.back();
            if (softEnds[0] >= 0 && !capRow) {
                EXPECT_LE(std::abs(softEnds[0] - deviceEnds[0]), 1) << "row " << y;
            }
        }
    }
    // A filled circle crossing the right edge reaches its last column.
    ClearBack();
    PaintCircle(630, 100, 25, colour, 1);
    EXPECT_NE(Back(639, 100), 0u);
    // Every row of a blended disc is drawn once: one colour throughout.
    ClearBack();
    SetBlendModeParam(1, 128);
    PaintCircle(300, 300, 20, MakeScreenColor(255, 255, 255), 1);
    SetBlendModeParam(0, 255);
    for (int y = 280; y <= 320; ++y)
        for (int x = 280; x <= 320; ++x)
            if (Back(x, y) != 0) {
                ASSERT_EQ(Back(x, y), Back(300, 300)) << x << "," << y;
            }
    // Radius 0 lights the centre alone.
    ClearBack();
    PaintCircle(50, 50, 0, colour, 1);
    EXPECT_NE(Back(50, 50), 0u);
    EXPECT_EQ(Back(51, 50) | Back(49, 50) | Back(50, 49) | Back(50, 51), 0u);
    // On the device, corners in any order give the box of the ordered ones.
    for (int fill = 0; fill < 2; ++fill) {
        ClearBack();
        PaintBox(10, 20, 70, 80, colour, fill);
        const std::vector<DWORD> ordered = Snapshot();
        ClearBack();
        PaintBox(70, 80, 10, 20, colour, fill);
        EXPECT_TRUE(Snapshot() == ordered) << fill;
    }
}

TEST_F(Draw3D, SubtractionTakesTheGraphFromTheScreenInsideItsRectangle)
{
    Start();
    ClearBack(0x808080);
    Picture pic(8, 8, [](int x, int) { return static_cast<DWORD>(x * 16) << 16 | 0x0020FF; });
    const int g = Graph(pic);
    SetBlendModeParam(3, 255);
    ASSERT_EQ(BlitGraph(20, 20, g, 0), 0);
    SetBlendModeParam(0, 255);
    for (int x = 0; x < 8; ++x) {
        const int red = 0x80 - x * 16 < 0 ? 0 : 0x80 - x * 16;
        EXPECT_EQ(Back(20 + x, 20), static_cast<DWORD>(red) << 16 | 0x006000) << x;
    }
    EXPECT_EQ(Back(19, 20), 0x808080u);
    EXPECT_EQ(Back(28, 27), 0x808080u);
}

// A render-target graph is drawn into by the device, cleared and filled as a
// whole texture, and then drawn like any graph.
TEST_F(Draw3D, GraphsAsDrawScreensAreDrawnIntoClearedAndFilled)
{
    Start();
    SetNewGraphDrawValid(1);
    const int target = MakeBlankGraph(32, 32);
    SetNewGraphDrawValid(0);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    ASSERT_EQ(ColorFillGraph(target, 0, 0, 255, 255), 0);
    Picture pic(8, 8);
    const int g = Graph(pic);
    ASSERT_EQ(BlitGraph(4, 4, g, 0), 0);
    ASSERT_EQ(PaintBox(20, 20, 24, 24, MakeScreenColor(255, 0, 0), 1), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ASSERT_EQ(BlitGraph(100, 100, target, 0), 0);
    EXPECT_EQ(Back(100, 100), 0x0000FFu);
    EXPECT_EQ(Back(104, 104), Coded(0, 0));
    EXPECT_EQ(Back(111, 111), Coded(7, 7));
    EXPECT_EQ(Back(120, 120), 0xFF0000u);
    // Clearing the graph draw screen empties its texture.
    ASSERT_EQ(SelectDrawTarget(target), 0);
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ClearBack(0x123456);
    ASSERT_EQ(BlitGraph(100, 100, target, 0), 0);
    EXPECT_EQ(Back(104, 104), 0u);
    EXPECT_EQ(Back(120, 120), 0u);
}

// On a 16-bit screen the textures are 16-bit too (1:5:5:5, the alpha bit
// for the transparent colour): a picture whose texels are exact in 5:5:5
// comes out bit for bit on the 5:6:5 screen (green widened), across the
// pieces' seam, plainly, stretched, mirrored and turned.
TEST_F(Draw3D, ImagesOnASixteenBitScreenKeepEveryTexel)
{
    Start(16);
    const auto texel = [](int x, int y) {
        return static_cast<DWORD>((x * 8 & 0xF8) << 16 | (y * 8 & 0xF8) << 8 | (((x >> 5) + (y >> 5) * 8 + 8) & 0xF8));
    };
    // The device widens a 5-bit texel channel to 8 bits by repeating its top
    // bits, then the 5:6:5 target keeps the top 6 of green.
    const auto packed = [&](int x, int y) {
        const DWORD c = texel(x, y);
        const DWORD g5 = c >> 11 & 0x1F, g8 = g5 << 3 | g5 >> 2;
        return (c >> 8 & 0xF800) | (g8 >> 2) << 5 | (c >> 3 & 0x001F);
    };
    const auto back = [](int x, int y) {
        G_D3D_EndScene();
        DirectDrawSurface* s = GetBackSurface();
        WORD v = 0;
        std::memcpy(&v, s->Pixels() + y * s->memory_->pitch + x * 2, 2);
        return static_cast<DWORD>(v);
    };
    const auto clear = [] {
        G_D3D_EndScene();
        DirectDrawSurface* s = GetBackSurface();
        for (int y = 0; y < 480; ++y) std::memset(s->Pixels() + y * s->memory_->pitch, 0, 640 * 2);
    };
    ASSERT_EQ(gScreenState.ScreenBits, 16);
    Picture pic(640, 480, texel);
    const int g = Graph(pic);
    ASSERT_EQ(GetGraphRecord(g)->PartCount, 2);
    const ColorFormat* format = G_D3D_GetTextureColorFormat(
        GetSurface3DTexture(GetSurface3DData(GetGraphRecord(g)->PartHandles[0]))->FormatIndex);
    EXPECT_EQ(format->ColorBitDepth, 16);
    clear();
    ASSERT_EQ(BlitGraph(0, 0, g, 0), 0);
    for (int y = 0; y < 480; y += 5)
        for (int x = 0; x < 640; ++x) ASSERT_EQ(back(x, y), packed(x, y)) << x << "," << y;
    for (int x : {0, 511, 512, 639})
        for (int y = 0; y < 480; ++y) ASSERT_EQ(back(x, y), packed(x, y)) << x << "," << y;

    Picture small(8, 8, texel);
    const int s = Graph(small);
    clear();
    ASSERT_EQ(BlitGraphStretched(10, 10, 26, 26, s, 0), 0);
    ASSERT_EQ(BlitGraphStretched(66, 10, 50, 26, s, 0), 0);
    ASSERT_EQ(BlitGraphRotated(104, 104, 1.0, M_PI / 2, s, 0, 0), 0);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(back(10 + x, 10 + y), packed(x / 2, y / 2)) << x << "," << y;
            ASSERT_EQ(back(50 + x, 10 + y), packed(7 - x / 2, y / 2)) << x << "," << y;
        }
    // A quarter turn clockwise of an 8 x 8 graph about (104, 104): texel
    // (x, y) goes to (107 - y, 100 + x).
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(back(107 - y, 100 + x), packed(x, y)) << x << "," << y;
}

// A blend graph on the device: the picture drawn through kind-2 vertices
// (the blend graph's alpha in stage 0), plainly and as a quadrilateral, on
// both screen depths. With a hard edge the texels whose blend value lies
// above the border are drawn whole and the others not at all; with a soft
// edge the weight grows with the blend value.
class BlendGraph3D : public Draw3D, public ::testing::WithParamInterface<int> {};

TEST_P(BlendGraph3D, TheBlendGraphsAlphaDecidesWhatIsDrawn)
{
    const int bits = GetParam();
    Start(bits);
    const auto back = [bits](int x, int y) {
        G_D3D_EndScene();
        DirectDrawSurface* s = GetBackSurface();
        DWORD v = 0;
        std::memcpy(&v, s->Pixels() + y * s->memory_->pitch + x * (bits / 8), static_cast<size_t>(bits / 8));
        return bits == 32 ? v & 0xFFFFFF : v;
    };
    const auto snapshot = [&] {
        std::vector<DWORD> all;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) all.push_back(back(10 + x, 10 + y));
        return all;
    };
    const auto clear = [&] {
        G_D3D_EndScene();
        DirectDrawSurface* s = GetBackSurface();
        for (int y = 0; y < 480; ++y) std::memset(s->Pixels() + y * s->memory_->pitch, 0, 640 * (bits / 8));
    };
    Picture pic(32, 32, [](int x, int y) { return static_cast<DWORD>(0x40 + x * 4) << 16 | (0x80 + y * 2) << 8 | 0xC0; });
    // Blend values 8, 24, ..., 248 in steps along the diagonals, never the
    // border 128 itself.
    const auto value = [](int x, int y) { return ((x + y) % 16) * 16 + 8; };
    Picture steps(32, 32, [&](int x, int y) { return 0x01010101u * static_cast<DWORD>(value(x, y)); });
    MakeColorFormatBody(&steps.image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    const int g = Graph(pic), b = Graph(steps);
    clear();
    ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
    const std::vector<DWORD> plain = snapshot();

    ASSERT_EQ(SelectBlendGraph(b, 128, 0), 0);
    clear();
    ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
    EXPECT_EQ(gD3DSlots[gD3D.CurrentSlot].VertexKind, 2);
    const std::vector<DWORD> hard = snapshot();
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            ASSERT_EQ(hard[y * 32 + x], value(x, y) > 128 ? plain[y * 32 + x] : 0u) << x << "," << y;
        }
    // The quadrilateral on the screen's grid is the same draw.
    clear();
    ASSERT_EQ(BlitGraphQuad(10, 10, 42, 10, 42, 42, 10, 42, g, 0), 0);
    EXPECT_TRUE(snapshot() == hard);

    // A soft edge (the widest ramp): nothing at the lowest value, most of the
    // texel at the highest, and a weight that never falls as the value rises.
    ASSERT_EQ(SelectBlendGraph(b, 128, 255), 0);
    clear();
    ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
    const std::vector<DWORD> soft = snapshot();
    SelectBlendGraph(-1, 0, 0);
    const auto blue = [bits](DWORD v) { return static_cast<int>(bits == 32 ? v & 0xFF : v & 0x1F); };
    int previous = -1, partial = 0;
    for (int x = 0; x < 16; ++x) {
        const int weight = blue(soft[x]);
        EXPECT_GE(weight, previous) << x;
        previous = weight;
        if (weight > 0 && weight < blue(plain[x])) ++partial;
    }
    EXPECT_EQ(blue(soft[0]), 0);
    EXPECT_GT(blue(soft[15]), blue(plain[15]) * 3 / 4);
    EXPECT_GE(partial, 4);
}

INSTANTIATE_TEST_SUITE_P(Depths, BlendGraph3D, ::testing::Values(32, 16));

// The weight a blend value gives on the software path: the border table
// built from the blend graph's border parameter and range.
int BorderWeight(int value, int param, int range)
{
    const int n = range + 1, q = 65536 / n;
    const int base = 256 - (q + 256) * param / 256;
    return std::clamp(value * 256 / n + base, 0, 255);
}

class BlendGraphPaths : public Draw3D {
protected:
    void TearDown() override
    {
        Draw3D::TearDown();
        SetDisable3D(0);
    }
    // The back screen's pixel, whichever path draws it.
    static DWORD Pixel(int x, int y)
    {
        if (IsSoftwareScreen() == 0) return Back(x, y);
        const MEMIMG& m = gScreenState.BackMemImg;
        DWORD v = 0;
        std::memcpy(&v, m.Pixels + y * m.Pitch + x * 4, 4);
        return v & 0xFFFFFF;
    }
    static std::vector<DWORD> Area(int x0, int y0, int w, int h)
    {
        std::vector<DWORD> all;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) all.push_back(Pixel(x0 + x, y0 + y));
        return all;
    }
};

DWORD ScaledTexel(DWORD t, int weight)
{
    DWORD out = 0;
    for (int shift = 0; shift < 24; shift += 8) out |= ((t >> shift & 0xFF) * static_cast<DWORD>(weight) >> 8) << shift;
    return out;
}

int ChannelDistance(DWORD a, DWORD b)
{
    int most = 0;
    for (int shift = 0; shift < 24; shift += 8)
        most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return most;
}

// One fade, a ramp of blend values from 0 to 255 across a graph drawn in
// copy mode on black, at hard and soft borders, on all three paths. The
// DirectDraw path and the software screen paint the same bits, each texel
// channel scaled by the border table's weight of its blend value. The
// device's alpha test draws a hard border's texels whole where the blend
// value reaches the parameter (and nothing at parameter 255); the software
// weight tops at 255/256, so an open texel is one step darker there, and the
// texel at the parameter itself is half. Soft borders are compared between
// the two software-painting paths only: the device builds its ramp from
// texture stages (one of three fixed widths, and the second stage multiplies
// the ramp by itself), not from the border table.
TEST_F(BlendGraphPaths, AFadeLooksTheSameOnEveryPath)
{
    const auto value = [](int x, int y) { return x * 4 + (y & 3); };
    const auto texel = [](int x, int y) {
        return static_cast<DWORD>(0x40 + x * 3) << 16 | static_cast<DWORD>(0xFF - y * 4) << 8 | 0xC8;
    };
    struct Setting {
        int param, range;
    };
    const Setting settings[] = {{128, 0}, {40, 0}, {0, 0}, {255, 0}, {128, 255}, {100, 40}, {160, 100}};
    const auto fade = [&](DrawPath path) {
        std::vector<std::vector<DWORD>> shots;
        StartOn(path);
        if (HasFatalFailure()) return shots;
        Picture picture(64, 32, texel);
        Picture ramp(64, 32, [&](int x, int y) { return 0x01010101u * static_cast<DWORD>(value(x, y)); });
        MakeColorFormatBody(&ramp.image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
        const int g = BuildGraphFromImage(&picture.image, nullptr, 1);
        const int b = BuildGraphFromImage(&ramp.image, nullptr, 1);
        EXPECT_NE(g, -1);
        EXPECT_NE(b, -1);
        for (const Setting& s : settings) {
            EXPECT_EQ(ClearScreen(), 0);
            EXPECT_EQ(SelectBlendGraph(b, s.param, s.range), 0);
            EXPECT_EQ(BlitGraph(10, 10, g, 0), 0);
            EXPECT_EQ(SelectBlendGraph(-1, 0, 0), 0);
            shots.push_back(Area(10, 10, 64, 32));
        }
        EndEngine();
        return shots;
    };
    const auto device = fade(DrawPath::Device);
    const auto directDraw = fade(DrawPath::DirectDraw);
    const auto software = fade(DrawPath::SoftwareScreen);
    ASSERT_EQ(device.size(), std::size(settings));
    ASSERT_EQ(directDraw.size(), std::size(settings));
    ASSERT_EQ(software.size(), std::size(settings));
    for (size_t i = 0; i < std::size(settings); ++i) {
        const Setting& s = settings[i];
        SCOPED_TRACE(testing::Message() << "param " << s.param << " range " << s.range);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const int at = y * 64 + x, v = value(x, y);
                const DWORD expected = ScaledTexel(texel(x, y), BorderWeight(v, s.param, s.range));
                ASSERT_EQ(software[i][at], expected) << x << "," << y;
                ASSERT_EQ(directDraw[i][at], expected) << x << "," << y;
                if (s.range > 1) continue;
                const DWORD whole = v >= s.param && s.param != 255 ? texel(x, y) : 0;
                ASSERT_EQ(device[i][at], whole) << x << "," << y;
                if (v != s.param) {
                    ASSERT_LE(ChannelDistance(device[i][at], expected), 1) << x << "," << y;
                }
            }
    }
}

// The device's soft border, one case or more on each row of its rule (border
// ranges 2-64, 65-128 and above 128, the ratio on either side of each row's
// limit): the texture factor's alpha A and the alpha operations the device is
// given, worked by hand from the rule, and the fade they draw. Stage 0 takes
// the blend value v minus or plus A (s, cut to 0-255); stage 1 multiplies s by
// itself and by 4, 2 or 1 (k), and the weight k s s / 255, cut to 255, lays
// the texel over the black screen: 0 shows black, 255 the texel itself.
TEST_F(BlendGraphPaths, TheDevicesSoftBorderFollowsTheRowsOfItsRule)
{
    StartOn(DrawPath::Device);
    const auto value = [](int x, int y) { return x * 4 + (y & 3); };
    const auto texel = [](int x, int y) {
        return static_cast<DWORD>(0x40 + x * 3) << 16 | static_cast<DWORD>(0xFF - y * 4) << 8 | 0xC8;
    };
    Picture picture(64, 32, texel);
    Picture ramp(64, 32, [&](int x, int y) { return 0x01010101u * static_cast<DWORD>(value(x, y)); });
    MakeColorFormatBody(&ramp.image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    const int g = BuildGraphFromImage(&picture.image, nullptr, 1);
    const int b = BuildGraphFromImage(&ramp.image, nullptr, 1);
    ASSERT_NE(g, -1);
    ASSERT_NE(b, -1);
    struct Case {
        int range, param;
        DWORD stage1, factorAlpha, stage0;
        int times;
    } cases[] = {
        {2, 64, D3DTOP_MODULATE4X, 17, D3DTOP_SUBTRACT, 4},    // t 959
        {40, 0, D3DTOP_MODULATE4X, 64, D3DTOP_ADD, 4},         // t 1280
        {64, 128, D3DTOP_MODULATE4X, 97, D3DTOP_SUBTRACT, 4},  // t 638
        {65, 0, D3DTOP_MODULATE2X, 128, D3DTOP_ADD, 2},        // t 768
        {128, 200, D3DTOP_MODULATE2X, 173, D3DTOP_SUBTRACT, 2},  // t 166
        {129, 0, D3DTOP_MODULATE, 255, D3DTOP_ADD, 1},         // t 512
        {255, 100, D3DTOP_MODULATE, 55, D3DTOP_ADD, 1},        // t 312
        {200, 180, D3DTOP_MODULATE, 105, D3DTOP_SUBTRACT, 1},  // t 151
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "range " << c.range << " param " << c.param);
        ASSERT_EQ(ClearScreen(), 0);
        ASSERT_EQ(SelectBlendGraph(b, c.param, c.range), 0);
        ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
        Direct3DDevice* device = G_D3D_GetCurrentDevice();
        DWORD factor = 0, op0 = 0, op1 = 0, test = 1, blend = 0;
        device->GetRenderState(D3DRENDERSTATE_TEXTUREFACTOR, &factor);
        device->GetRenderState(D3DRENDERSTATE_ALPHATESTENABLE, &test);
        device->GetRenderState(D3DRENDERSTATE_ALPHABLENDENABLE, &blend);
        device->GetTextureStageState(0, D3DTSS_ALPHAOP, &op0);
        device->GetTextureStageState(1, D3DTSS_ALPHAOP, &op1);
        EXPECT_EQ(factor, c.factorAlpha << 24 | 0xFFFFFF);
        EXPECT_EQ(op0, c.stage0);
        EXPECT_EQ(op1, c.stage1);
        EXPECT_EQ(test, 0u);
        EXPECT_EQ(blend, 1u);
        const std::vector<DWORD> shot = Area(10, 10, 64, 32);
        ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x) {
                const int v = value(x, y), a = static_cast<int>(c.factorAlpha);
                const int sum = std::clamp(c.stage0 == D3DTOP_SUBTRACT ? v - a : v + a, 0, 255);
                const double weight = std::min(255.0, c.times * sum * sum / 255.0);
                const DWORD got = shot[static_cast<size_t>(y) * 64 + x];
                if (sum == 0) {
                    ASSERT_EQ(got, 0u) << x << "," << y;
                } else if (c.times * sum * sum >= 256 * 255) {
                    ASSERT_EQ(got, texel(x, y)) << x << "," << y;
                } else {
                    DWORD expected = 0;
                    for (int shift = 0; shift < 24; shift += 8)
                        expected |= static_cast<DWORD>(std::lround((texel(x, y) >> shift & 0xFF) * weight / 255.0)) << shift;
                    ASSERT_LE(ChannelDistance(got, expected), 2) << x << "," << y << " weight " << weight;
                }
            }
    }
}

// The software painters under a blend graph, worked from the border table
// and the copy and alpha kernels, on the DirectDraw path: the blend value is
// the graph's alpha where it has one (alpha and red differ here), else its
// red; the blend graph is addressed at the drawn graph's own texels, also
// when the draw is stretched; and the values follow the blend graph's
// pixels when they are drawn over after it was selected.
TEST_F(BlendGraphPaths, TheSoftwarePaintersWeighEachTexelByTheBlendGraph)
{
    StartOn(DrawPath::DirectDraw);
    const auto value = [](int x, int y) { return x * 4 + (y & 3); };
    const auto texel = [](int x, int y) {
        return static_cast<DWORD>(0x40 + x * 3) << 16 | static_cast<DWORD>(0xFF - y * 4) << 8 | 0xC8;
    };
    const DWORD ground = 0x305070;
    const auto lerp = [](DWORD t, DWORD d, std::uint64_t W, int k) {
        DWORD out = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint64_t tc = t >> shift & 0xFF, dc = d >> shift & 0xFF;
            out |= static_cast<DWORD>((tc * W + dc * ((std::uint64_t{1} << k) - W)) >> k) << shift;
        }
        return out;
    };
    Picture picture(64, 32, texel);
    Picture withAlpha(64, 32, [&](int x, int y) {
        const DWORD v = static_cast<DWORD>(value(x, y));
        return v << 24 | (255 - v) << 16 | 0x1234;
    });
    MakeColorFormatBody(&withAlpha.image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    Picture noAlpha(64, 32, [&](int x, int y) {
        const DWORD v = static_cast<DWORD>(value(x, y));
        return v << 16 | (255 - v) << 8 | 0x33;
    });
    const int g = BuildGraphFromImage(&picture.image, nullptr, 1);
    const int a = BuildGraphFromImage(&withAlpha.image, nullptr, 1);
    const int r = BuildGraphFromImage(&noAlpha.image, nullptr, 1);
    ASSERT_NE(g, -1);
    ASSERT_NE(a, -1);
    ASSERT_NE(r, -1);
    // The graph with alpha is held in memory, the other in a DirectDraw surface.
    ASSERT_EQ(GetSurfaceRecord(GetSurface2D(GetGraphRecord(a)->PartHandles[0])->SurfaceDataHandle)->Software, 1);
    ASSERT_EQ(GetSurfaceRecord(GetSurface2D(GetGraphRecord(r)->PartHandles[0])->SurfaceDataHandle)->Software, 0);
    const auto paintGround = [&] { ASSERT_EQ(PaintBox(0, 0, 200, 100, MakeScreenColor(0x30, 0x50, 0x70), 1), 0); };

    // Alpha blend at parameter 160 with a soft border: W = 160 x weight, k = 16.
    paintGround();
    ASSERT_EQ(SetBlendModeParam(1, 160), 0);
    ASSERT_EQ(SelectBlendGraph(a, 120, 63), 0);
    ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
    ASSERT_EQ(SetBlendModeParam(0, 255), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint64_t W = 160u * static_cast<std::uint64_t>(BorderWeight(value(x, y), 120, 63));
            ASSERT_EQ(Pixel(10 + x, 10 + y), lerp(texel(x, y), ground, W, 16)) << x << "," << y;
        }

    // Copy mode with a hard border at 100 from the red of a surface graph,
    // plain and stretched to twice the size.
    paintGround();
    ASSERT_EQ(SelectBlendGraph(r, 100, 0), 0);
    ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
    ASSERT_EQ(BlitGraphStretched(80, 10, 80 + 128, 10 + 64, g, 0), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            const DWORD expected = lerp(texel(x, y), ground, static_cast<std::uint64_t>(BorderWeight(value(x, y), 100, 0)), 8);
            ASSERT_EQ(Pixel(10 + x, 10 + y), expected) << x << "," << y;
            for (int sy = 0; sy < 2; ++sy)
                for (int sx = 0; sx < 2; ++sx) ASSERT_EQ(Pixel(80 + 2 * x + sx, 10 + 2 * y + sy), expected) << x << "," << y;
        }

    // The blend graph painted white while it stays selected: every texel is
    // then open (weight 255).
    ASSERT_EQ(SelectDrawTarget(r), 0);
    ASSERT_EQ(PaintBox(0, 0, 64, 32, MakeScreenColor(255, 255, 255), 1), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    paintGround();
    ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(Pixel(10 + x, 10 + y), lerp(texel(x, y), ground, 255, 8)) << x << "," << y;
    ASSERT_EQ(SelectBlendGraph(-1, 0, 0), 0);
}

// The game's typical frame drawn on both paths: once through the device with
// graphs in textures, once with Direct3D refused, through DirectDraw and the
// software painters. The picture, the boxes, the outlines and the text are
// the same bits. The places that differ by design:
//  - the rim of a turned sprite: the two paths place the turned texels on
//    the pixel grid by their own rules, so a rim pixel may take the disc's
//    texel on one path and the keyed one on the other. (The sprite is of one
//    colour for that reason: inside it the texel chosen may differ by one
//    too; each path's own sampling is tested on its own.)
//  - the top and bottom rows of a filled circle: one pixel on the software
//    disc, the flat run on the device.
TEST_F(Draw3D, TheGamesFrameLooksTheSameOnBothPaths)
{
    static constexpr int kSprite = 32;
    std::mt19937 rng(7);
    struct Sprite {
        int x, y;
        double angle;
    };
    std::vector<Sprite> sprites;
    for (int i = 0; i < 20; ++i) {
        sprites.push_back({static_cast<int>(24 + rng() % 592), static_cast<int>(24 + rng() % 300),
                           (rng() % 628) / 100.0});
    }
    std::vector<std::pair<RECT, int>> boxes;
    for (int i = 0; i < 30; ++i) {
        const int x = static_cast<int>(rng() % 560), y = static_cast<int>(rng() % 464);
        boxes.push_back({RECT{x, y, x + 80, y + 16}, static_cast<int>(rng() & 0xFFFFFF)});
    }
    const RECT circle{500, 400, 0, 30};  // centre and radius
    const auto frame = [&] {
        Picture background(640, 480, [](int x, int y) {
            return static_cast<DWORD>(x * 255 / 640) << 16 | static_cast<DWORD>(y * 255 / 480) << 8 | 96;
        });
        Picture disc(kSprite, kSprite, [](int x, int y) {
            const int dx = x - kSprite / 2, dy = y - kSprite / 2;
            return dx * dx + dy * dy < 15 * 15 ? 0xFFFF00u : 0u;
        });
        const int picture = BuildGraphFromImage(&background.image, nullptr, 1);
        const int sprite = BuildGraphFromImage(&disc.image, nullptr, 1);
        const int font = CreateFontToHandle(nullptr, 16, 6, 1, -1, 1, -1, -1);
        EXPECT_NE(font, -1);
        BlitGraph(0, 0, picture, 0);
        for (const Sprite& p : sprites) BlitGraphRotated(p.x, p.y, 1.0, p.angle, sprite, 1, 0);
        for (const auto& [r, c] : boxes) {
            const int colour = MakeScreenColor(c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
            PaintBox(r.left, r.top, r.right, r.bottom, colour, (c & 1) == 0 ? 1 : 0);
        }
        SetBlendModeParam(1, 128);
        PaintBox(20, 420, 300, 470, MakeScreenColor(0, 0, 0), 1);
        SetBlendModeParam(0, 255);
        PaintCircle(circle.left, circle.top, circle.bottom, MakeScreenColor(255, 80, 40), 1);
        PaintCircle(circle.left, circle.top, circle.bottom + 4, MakeScreenColor(255, 255, 255), 0);
        PutStringWithFont(30, 430, "SCORE 0012340  \x83\x58\x83\x65\x81\x5B\x83\x57 3", MakeScreenColor(255, 255, 255),
                          font, MakeScreenColor(0, 0, 80), 0);
        PutStringWithFont(610, 40, "HI", MakeScreenColor(255, 200, 0), font, MakeScreenColor(0, 0, 0), 1);
        return Snapshot();
    };
    Start();
    const std::vector<DWORD> device = frame();
    EndEngine();
    ASSERT_NO_FATAL_FAILURE(StartOn(DrawPath::DirectDraw));
    const std::vector<DWORD> directDraw = frame();

    // A pixel on the rim of a disc: within two pixels of its edge.
    const auto onRim = [&](int x, int y) {
        return std::any_of(sprites.begin(), sprites.end(), [&](const Sprite& p) {
            const double d = std::hypot(x + 0.5 - p.x, y + 0.5 - p.y);
            return d > 13.0 && d < 17.0;
        });
    };
    int rim = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (device[y * 640 + x] == directDraw[y * 640 + x]) continue;
            const bool cap = (y == circle.top - circle.bottom || y == circle.top + circle.bottom) &&
                             std::abs(x - circle.left) <= circle.bottom;
            ASSERT_TRUE(onRim(x, y) || cap) << "the paths differ at " << x << "," << y;
            rim += onRim(x, y) ? 1 : 0;
        }
    // Some rim pixels differ, far from all: a disc's rim has about 95.
    EXPECT_LT(rim, 20 * 60);
}

// A GDI bitmap transferred into a graph's pieces in the layout its owner
// gives, then drawn.
TEST_F(Draw3D, GdiBitmapsAreTransferredIntoThePieces)
{
    Start();
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 640;
    info.bmiHeader.biHeight = -480;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bitmap, nullptr);
    const int pitch = 640 * 3;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            const DWORD c = Coded(x, y);
            std::memcpy(static_cast<BYTE*>(bits) + y * pitch + x * 3, &c, 3);
        }
    ColorFormat bgr{};
    MakeColorFormatBody(&bgr, 24, 0xFF0000, 0xFF00, 0xFF, 0);
    Picture blank(640, 480, [](int, int) { return 0u; });
    const int g = Graph(blank);
    GraphHandleData* record = GetGraphRecord(g);
    ASSERT_EQ(record->PartCount, 2);  // 512 + 128 wide
    ASSERT_EQ(BltImageToGraph3D(&bgr, bitmap, nullptr, 0, 0, record, 1, nullptr, nullptr), 0);
    ClearBack();
    ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
    for (const auto& [x, y] : {std::pair{0, 0}, {511, 5}, {512, 5}, {629, 460}, {300, 7}}) {
        EXPECT_EQ(Back(10 + x, 10 + y), Coded(x, y)) << x << "," << y;
    }
    // A part of it, placed across the pieces' seam.
    const RECT part{100, 2, 140, 6};
    ASSERT_EQ(BltImageRectToGraph3D(&bgr, bitmap, nullptr, &part, 500, 0, record, 1, nullptr, nullptr), 0);
    ClearBack();
    ASSERT_EQ(BlitGraph(10, 10, g, 0), 0);
    EXPECT_EQ(Back(10 + 500, 10), Coded(100, 2));
    EXPECT_EQ(Back(10 + 539, 13), Coded(139, 5));
    EXPECT_EQ(Back(10 + 540, 13), Coded(540, 3));
    // Refused: no bitmap, a layout of another depth, a rectangle past it.
    ColorFormat x8{};
    MakeColorFormatBody(&x8, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    const RECT past{630, 0, 650, 4};
    EXPECT_EQ(BltImageRectToGraph3D(&bgr, nullptr, nullptr, &part, 0, 0, record, 1, nullptr, nullptr), -1);
    EXPECT_EQ(BltImageRectToGraph3D(&x8, bitmap, nullptr, &part, 0, 0, record, 1, nullptr, nullptr), -1);
    EXPECT_EQ(BltImageRectToGraph3D(&bgr, bitmap, nullptr, &past, 0, 0, record, 1, nullptr, nullptr), -1);
    DeleteObject(bitmap);
}

// Text of a font with a texture cache, drawn through the device from its
// cache graph, against the same font with a memory cache painted by the
// software painters.
class Text3D : public Draw3D {
protected:
    // A font with a texture cache (textures 1) or a memory cache (0).
    static int Font(int type, int textures, int edge = 1)
    {
        gRenderState.UseTextureGraphs = textures;
        const int font = CreateFontToHandle(nullptr, 16, 6, type, -1, (type & 1) != 0 ? edge : -1, -1, -1);
        gRenderState.UseTextureGraphs = 1;
        EXPECT_NE(font, -1);
        EXPECT_EQ(GetFontRecord(font)->TextureCache, textures);
        return font;
    }
    static std::vector<DWORD> Drawn(int font, int vertical, DWORD back = 0x203040)
    {
        ClearBack(back);
        EXPECT_EQ(PutStringWithFont(20, 30, "Telva g\x8a\xbf\x8e\x9a!", MakeScreenColor(250, 200, 40), font,
                                    MakeScreenColor(10, 20, 200), vertical),
                  0);
        return Snapshot();
    }
    static int Changed(const std::vector<DWORD>& image, DWORD back = 0x203040)
    {
        return static_cast<int>(std::count_if(image.begin(), image.end(), [&](DWORD v) { return v != back; }));
    }
};

TEST_F(Text3D, PlainAndEdgedGlyphsLightThePixelsOfTheSoftwareText)
{
    Start();
    for (int type = 0; type < 4; ++type) {
        const int texture = Font(type, 1), memory = Font(type, 0);
        for (int vertical = 0; vertical < 2; ++vertical) {
            SCOPED_TRACE("type " + std::to_string(type) + " vertical " + std::to_string(vertical));
            const std::vector<DWORD> device = Drawn(texture, vertical), soft = Drawn(memory, vertical);
            ASSERT_GT(Changed(soft), 100);
            if (type < 2) {
                // Two-level glyphs are opaque: the same bits.
                for (size_t i = 0; i < soft.size(); ++i) {
                    ASSERT_EQ(device[i], soft[i]) << i % 640 << "," << i / 640;
                }
            } else {
                // The software keeps 16 coverage levels (alpha up to 240),
                // the texture 16 alpha steps up to 255: the same pixels
                // change, by amounts that differ by design.
                for (size_t i = 0; i < soft.size(); ++i) {
                    ASSERT_EQ(device[i] != 0x203040, soft[i] != 0x203040) << i % 640 << "," << i / 640;
                }
            }
        }
    }
    // Two-level rings of every shape: the texture's edge images are the
    // memory cells' rings.
    for (int edge : {0, 2, 3, 4, 5, 9}) {
        SCOPED_TRACE("edge " + std::to_string(edge));
        const int texture = Font(1, 1, edge), memory = Font(1, 0, edge);
        const std::vector<DWORD> device = Drawn(texture, 0), soft = Drawn(memory, 0);
        ASSERT_GT(Changed(soft), 100);
        EXPECT_TRUE(device == soft);
        DeleteFontHandle(texture);
        DeleteFontHandle(memory);
    }
}

// A font whose cache graph cannot be made (the driver refuses its texture)
// falls back to a memory cache with its log line, leaves nothing of the
// attempt behind, and draws what the same font made with a memory cache
// draws (for two-level glyphs also what the texture cache draws).
TEST_F(Text3D, AFontWhoseCacheGraphCannotBeMadeFallsBackToAMemoryCache)
{
    Start();
    for (int type = 0; type < 4; ++type) {
        SCOPED_TRACE("type " + std::to_string(type));
        const int texture = Font(type, 1), memory = Font(type, 0);
        const int graphs = GraphHandleTable.Count(), surfaces = Surface2DTable.Count();
        HeadlessTakeDebugOutput();
        HeadlessFailCall("refuse texture surface", 1, -1);
        const int font = CreateFontToHandle(nullptr, 16, 6, type, -1, (type & 1) != 0 ? 1 : -1, -1, -1);
        const int refused = HeadlessFaultCalls("refuse texture surface");
        HeadlessClearFaults();
        ASSERT_NE(font, -1);
        EXPECT_GE(refused, 1);
        const std::string log = HeadlessTakeDebugOutput();
        EXPECT_NE(log.find("テクスチャ文字キャッシュの作成に失敗しました"), std::string::npos) << log;
        const FontHandleData* f = GetFontRecord(font);
        ASSERT_EQ(f->TextureCache, 0);
        EXPECT_EQ(f->CacheGraph, -1);
        EXPECT_EQ(f->EdgeGraph, -1);
        EXPECT_NE(f->CacheBitmap, nullptr);
        // No graph is left of the attempt, and one draw screen serves the font.
        EXPECT_EQ(GraphHandleTable.Count(), graphs);
        EXPECT_EQ(Surface2DTable.Count(), surfaces + 1);
        for (int vertical = 0; vertical < 2; ++vertical) {
            SCOPED_TRACE(vertical);
            const std::vector<DWORD> fallen = Drawn(font, vertical);
            ASSERT_GT(Changed(fallen), 100);
            EXPECT_TRUE(fallen == Drawn(memory, vertical));
            if (type < 2) {
                EXPECT_TRUE(fallen == Drawn(texture, vertical));
            }
        }
        ASSERT_EQ(DeleteFontHandle(font), 0);
        EXPECT_EQ(Surface2DTable.Count(), surfaces);
        DeleteFontHandle(texture);
        DeleteFontHandle(memory);
    }
}

TEST_F(Text3D, TheTintDrawAreaAndBlendSettingsHoldAndAreKept)
{
    Start();
    const int texture = Font(1, 1), memory = Font(1, 0);
    Picture blend(8, 8);
    const int blendGraph = Graph(blend);
    // A tint of 128 makes white text grey 128 on both paths; the draw area
    // cuts both alike, and the settings are those of before.
    SetBrightColor(0x808080);
    SetDrawAreaRect(0, 0, 60, 40);
    for (int vertical = 0; vertical < 2; ++vertical) {
        SCOPED_TRACE(vertical);
        const std::vector<DWORD> device = Drawn(texture, vertical), soft = Drawn(memory, vertical);
        ASSERT_GT(Changed(soft), 20);
        EXPECT_TRUE(device == soft);
        for (int y = 0; y < 480; ++y)
            for (int x = 60; x < 640; ++x) ASSERT_EQ(device[y * 640 + x], 0x203040u) << x << "," << y;
    }
    SelectBlendGraph(blendGraph, 10, 64);
    Drawn(texture, 0);
    EXPECT_EQ(gRenderState.DrawBright, 0x808080u);
    EXPECT_EQ(gRenderState.BlendGraphHandle, blendGraph);
    EXPECT_EQ(gRenderState.BlendGraphBorderParam, 10);
    EXPECT_EQ(gRenderState.DrawArea.right, 60);
    EXPECT_EQ(gRenderState.DrawArea.bottom, 40);
}

TEST_F(Text3D, SubtractedTextAndACacheMadeAgainAfterItsGraphsWent)
{
    Start();
    const int texture = Font(0, 1), memory = Font(0, 0);
    SetBlendModeParam(3, 255);
    const std::vector<DWORD> device = Drawn(texture, 0, 0xFFFFFF), soft = Drawn(memory, 0, 0xFFFFFF);
    SetBlendModeParam(0, 255);
    ASSERT_GT(Changed(soft, 0xFFFFFF), 100);
    EXPECT_TRUE(device == soft);
    // At a parameter of 128 white text takes 128 from each channel: the
    // rectangle is inverted whole (the device's inversion takes no
    // parameter), the text added at 128 and the rectangle inverted back
    // whole; the blend mode and parameter are the caller's again.
    ClearBack(0xC0C0C0);
    SetBlendModeParam(3, 128);
    ASSERT_EQ(PutStringWithFont(20, 30, "Telva g\x8a\xbf", MakeScreenColor(255, 255, 255), texture, 0, 0), 0);
    EXPECT_EQ(gRenderState.DrawBlendMode, 3);
    EXPECT_EQ(gRenderState.DrawBlendParam, 128);
    SetBlendModeParam(0, 255);
    int subtracted = 0, other = 0;
    for (const DWORD v : Snapshot()) {
        subtracted += v == 0x404040;
        other += v != 0x404040 && v != 0xC0C0C0;
    }
    EXPECT_GT(subtracted, 100);
    EXPECT_EQ(other, 0);
    // Every graph goes (the program's reset): the cache is made again, empty,
    // at the next draw, and the text is the same.
    const std::vector<DWORD> before = Drawn(texture, 0);
    const int oldGraph = GetFontRecord(texture)->CacheGraph;
    ASSERT_EQ(DeleteAllGraphs(0), 0);
    EXPECT_EQ(GetFontRecord(texture)->CacheGraphLost, 1);
    EXPECT_TRUE(Drawn(texture, 0) == before);
    EXPECT_NE(GetFontRecord(texture)->CacheGraph, oldGraph);
    EXPECT_EQ(GetGraphRecord(oldGraph), nullptr);
    // Deleting the font deletes its cache graph.
    const int graph = GetFontRecord(texture)->CacheGraph;
    ASSERT_EQ(DeleteFontHandle(texture), 0);
    EXPECT_EQ(GetGraphRecord(graph), nullptr);
}

TEST_F(Draw3D, TheFrontScreenOfAWindowIsDrawnAtOnceAtTheClientArea)
{
    Start();
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    EXPECT_EQ(gD3D.EndSceneEveryDraw, 1);
    Picture pic(4, 4);
    const int g = Graph(pic);
    ASSERT_EQ(PaintBox(10, 10, 20, 20, MakeScreenColor(0, 0, 255), 1), 0);
    ASSERT_EQ(BlitGraph(30, 10, g, 0), 0);
    EXPECT_EQ(gD3DSlots[gD3D.CurrentSlot].SceneOpen, 0);
    RECT client{};
    GetClientScreenRect(&client);
    ASSERT_GT(client.left + client.top, 0);
    DirectDrawSurface* p = GetPrimarySurface();
    const auto at = [&](int x, int y) {
        DWORD v;
        std::memcpy(&v, p->Pixels() + (client.top + y) * p->memory_->pitch + (client.left + x) * 4, 4);
        return v & 0xFFFFFF;
    };
    EXPECT_EQ(at(10, 10), 0x0000FFu);
    EXPECT_EQ(at(19, 19), 0x0000FFu);
    EXPECT_EQ(at(20, 10), 0u);
    EXPECT_EQ(at(31, 12), Coded(1, 2));
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    EXPECT_EQ(gD3D.EndSceneEveryDraw, 0);
}

}  // namespace

namespace {

// The back screen holds the coordinate picture; a capture of (x1, y1, ...)
// into a blank graph puts screen pixel (x1 + x, y1 + y) at texel (x, y).
// The bytes of texel (x, y) of a graph held in textures, through its pieces;
// false when no piece holds it, its texture cannot be locked or its texels are
// not `bytes` wide.
bool ReadGraphTexel(int graph, int x, int y, int bytes, DWORD* out)
{
    const GraphHandleData* g = GetGraphRecord(graph);
    for (int i = 0; i < g->PartCount; ++i) {
        const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
        if (x < p->X || y < p->Y || x >= p->X + p->Width || y >= p->Y + p->Height) continue;
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* cf = nullptr;
        if (LockSurfaceData(p->Texture, &pitch, &pixels, 0, nullptr, &cf) < 0) return false;
        const bool sized = cf->PixelByte == bytes;
        if (sized) {
            *out = 0;
            std::memcpy(out, static_cast<BYTE*>(pixels) + (p->TexY + y - p->Y) * pitch + (p->TexX + x - p->X) * bytes,
                        static_cast<std::size_t>(bytes));
        }
        UnlockSurfaceData(p->Texture, nullptr);
        return sized;
    }
    return false;
}

// A colour fill of one cell of a divided picture fills the cell's own texels
// of the texture the cells share; the others keep theirs.
TEST_F(Draw3D, AColourFillOfACellLeavesItsSiblings)
{
    Start();
    Picture sheet(64, 16, [](int x, int y) { return 0x200000u * static_cast<DWORD>(x / 16 + 1) + y; });
    int cells[4] = {};
    ASSERT_EQ(CreateDivGraphFromGraphImage(&sheet.image, nullptr, 4, 4, 1, 16, 16, cells, 1), 0);
    ASSERT_EQ(GetSurface3DData(GetGraphRecord(cells[0])->PartHandles[0])->Texture,
              GetSurface3DData(GetGraphRecord(cells[2])->PartHandles[0])->Texture);
    ASSERT_EQ(ColorFillGraph(cells[2], 0, 0, 255, 255), 0);
    for (int c = 0; c < 4; ++c)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                DWORD v = 0;
                ASSERT_TRUE(ReadGraphTexel(cells[c], x, y, 4, &v));
                const DWORD expected = c == 2 ? 0x0000FFu : sheet.pixels[y * 64 + c * 16 + x];
                ASSERT_EQ(v & 0xFFFFFF, expected) << c << ": " << x << "," << y;
            }
    for (int c : cells) DeleteGraphHandle(c, 0);
}

class Capture : public Draw3D {
protected:
    static void PaintBack()
    {
        G_D3D_EndScene();
        DirectDrawSurface* s = GetBackSurface();
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 640; ++x) {
                const DWORD v = Coded(x, y);
                std::memcpy(s->Pixels() + y * s->memory_->pitch + x * 4, &v, 4);
            }
    }
    // Texel (x, y) of the graph, through its pieces.
    static DWORD Texel(int graph, int x, int y)
    {
        DWORD v = 0;
        return ReadGraphTexel(graph, x, y, 4, &v) ? v & 0xFFFFFF : 0xDEADBEEF;
    }
    static void ExpectCaptured(int graph, int x1, int y1, int w, int h)
    {
        for (int y = 0; y < h; y += 3)
            for (int x = 0; x < w; x += 3) ASSERT_EQ(Texel(graph, x, y), Coded(x1 + x, y1 + y)) << x << "," << y;
    }
};

TEST_F(Capture, EachMethodCopiesTheScreenUnderTheGraph)
{
    Start();
    const CaptureMethod methods[5] = {G_D3D_GetDrawScreenGraphFunction1, G_D3D_GetDrawScreenGraphFunction2,
                                      G_D3D_GetDrawScreenGraphFunction3, G_D3D_GetDrawScreenGraphFunction4,
                                      G_D3D_GetDrawScreenGraphFunction5};
    for (int m = 0; m < 5; ++m) {
        SCOPED_TRACE("method " + std::to_string(m == 4 ? 5 : m + 1));
        PaintBack();
        // Two pieces across: 640 columns are 512 + 128; the second reaches
        // beyond the screen's edge and is cut there.
        const int g = MakeBlankGraph(640, 40);
        ASSERT_EQ(GetGraphRecord(g)->PartCount, 2);
        ASSERT_EQ(methods[m](20, 30, 640, 70, GetGraphRecord(g), 1), 0);
        ExpectCaptured(g, 20, 30, 620, 40);
        // A smaller rectangle fills the whole graph all the same.
        const int again = MakeBlankGraph(640, 40);
        ASSERT_EQ(methods[m](30, 20, 50, 30, GetGraphRecord(again), 1), 0);
        ExpectCaptured(again, 30, 20, 610, 40);
        DeleteGraphHandle(again, 0);
        // Into one cell of a divided picture: the other cells, which share
        // its texture, keep their texels.
        Picture sheet(64, 16, [](int x, int y) { return 0x200000u * static_cast<DWORD>(x / 16 + 1) + y; });
        int cells[4] = {};
        ASSERT_EQ(CreateDivGraphFromGraphImage(&sheet.image, nullptr, 4, 4, 1, 16, 16, cells, 1), 0);
        ASSERT_EQ(methods[m](100, 200, 116, 216, GetGraphRecord(cells[1]), 1), 0);
        ExpectCaptured(cells[1], 100, 200, 16, 16);
        for (int c : {0, 2, 3})
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; x += 5) ASSERT_EQ(Texel(cells[c], x, y), sheet.pixels[y * 64 + c * 16 + x]) << c;
        for (int c : cells) DeleteGraphHandle(c, 0);
        // Requests outside the screen or larger than the graph.
        EXPECT_EQ(methods[m](-1, 0, 10, 10, GetGraphRecord(g), 1), -1);
        EXPECT_EQ(methods[m](0, 0, 641, 10, GetGraphRecord(g), 1), -1);
        EXPECT_EQ(methods[m](10, 10, 10, 20, GetGraphRecord(g), 1), -1);
        DeleteGraphHandle(g, 0);
    }
}

// On the front screen of a window, option 1 reads the draw screen (the
// client area); option 0 reads the desktop at the rectangle's coordinates.
TEST_F(Capture, TheOptionChoosesTheClientAreaOrTheDesktop)
{
    Start();
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    RECT client{};
    GetClientScreenRect(&client);
    ASSERT_GT(client.left + client.top, 0);
    DirectDrawSurface* primary = GetPrimarySurface();
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const DWORD v = Coded(x, y);
            std::memcpy(primary->Pixels() + y * primary->memory_->pitch + x * 4, &v, 4);
        }
    const int g = MakeBlankGraph(32, 32);
    ASSERT_EQ(CopyScreenToGraph(4, 6, 36, 38, g, 1), 0);
    ExpectCaptured(g, client.left + 4, client.top + 6, 32, 32);
    ASSERT_EQ(CopyScreenToGraph(4, 6, 36, 38, g, 0), 0);
    ExpectCaptured(g, 4, 6, 32, 32);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
}

TEST_F(Capture, TheFirstWorkingMethodIsRememberedPerKindOfGraph)
{
    Start();
    PaintBack();
    SetNewGraphAlphaTest(0);
    const int plain = MakeBlankGraph(32, 32);
    ASSERT_EQ(CopyScreenToGraph(5, 6, 37, 38, plain, 0), 0);
    EXPECT_EQ(gD3D.PlainCaptureMethod, 0);
    ExpectCaptured(plain, 5, 6, 32, 32);
    // Locks fail: method 5 gives way to the blit, which is remembered for
    // plain graphs only.
    HeadlessFailCall("fail surface lock", 1, 1000);
    PaintBack();
    ASSERT_EQ(CopyScreenToGraph(40, 50, 72, 82, plain, 0), 0);
    EXPECT_EQ(gD3D.PlainCaptureMethod, 1);
    EXPECT_EQ(gD3D.AlphaCaptureMethod, -1);
    SetNewGraphAlphaChannel(1);
    const int alpha = MakeBlankGraph(16, 16);
    SetNewGraphAlphaChannel(0);
    ASSERT_EQ(GetSurface3DTexture(GetSurface3DData(GetGraphRecord(alpha)->PartHandles[0]))->Flags.AlphaChFlag, 1);
    // No blit and no lock: the device contexts between surfaces.
    HeadlessFailCall("blitter busy", 1, 1000);
    ASSERT_EQ(CopyScreenToGraph(1, 2, 17, 18, alpha, 0), 0);
    EXPECT_EQ(gD3D.AlphaCaptureMethod, 3);
    EXPECT_EQ(gD3D.PlainCaptureMethod, 1);
    // Nothing works: the memo is forgotten and the next copy tries all again.
    HeadlessFailCall("fail surface DC", 1, 1000);
    EXPECT_EQ(CopyScreenToGraph(1, 2, 17, 18, alpha, 0), -1);
    EXPECT_EQ(gD3D.AlphaCaptureMethod, -1);
    HeadlessReset();
    ASSERT_EQ(CopyScreenToGraph(1, 2, 17, 18, alpha, 0), 0);
    EXPECT_EQ(gD3D.AlphaCaptureMethod, 0);
}

// Methods 3 and 4 whose work texture the driver refuses: -1, and the log
// gives the driver's answer.
TEST_F(Capture, ARefusedWorkTextureIsLoggedWithTheDriversAnswer)
{
    Start();
    PaintBack();
    const int g = MakeBlankGraph(32, 32);
    const CaptureMethod methods[2] = {G_D3D_GetDrawScreenGraphFunction3, G_D3D_GetDrawScreenGraphFunction4};
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE("method " + std::to_string(m + 3));
        HeadlessTakeDebugOutput();
        HeadlessFailCall("refuse texture surface", 1, -1);
        EXPECT_EQ(methods[m](0, 0, 32, 32, GetGraphRecord(g), 1), -1);
        HeadlessClearFaults();
        const std::string log = HeadlessTakeDebugOutput();
        const std::string line = "G_D3D_GetDrawScreenGraphFunction" + std::to_string(m + 3) +
                                 " 　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:" +
                                 std::to_string(static_cast<int>(DDERR_OUTOFVIDEOMEMORY));
        EXPECT_NE(log.find(line), std::string::npos) << log;
    }
}

}  // namespace

namespace {

// Texel (x, y) of a graph of a 16-bit texture format, through its pieces.
int Texel16(int graph, int x, int y)
{
    DWORD v = 0;
    return ReadGraphTexel(graph, x, y, 2, &v) ? static_cast<int>(v) : -1;
}

// The face's 17-level glyph of a code, read from the font layer directly.
struct FaceGrey {
    GLYPHMETRICS gm{};
    std::vector<BYTE> levels;
    int pitch = 0;
    int Level(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= static_cast<int>(gm.gmBlackBoxX) || y >= static_cast<int>(gm.gmBlackBoxY)) return 0;
        return levels[static_cast<std::size_t>(y) * pitch + x];
    }
};

FaceGrey FaceGreyGlyph(int size, int thickness, UINT code)
{
    FaceGrey g;
    HFONT font = CreateFontA(size, 0, 0, 0, thickness * 100, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                             FIXED_PITCH, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const DWORD bytes = GetGlyphOutlineA(dc, code, GGO_GRAY4_BITMAP, &g.gm, 0, nullptr, nullptr);
    g.levels.resize(bytes);
    if (bytes != 0) GetGlyphOutlineA(dc, code, GGO_GRAY4_BITMAP, &g.gm, bytes, g.levels.data(), nullptr);
    g.pitch = static_cast<int>((g.gm.gmBlackBoxX + 3) / 4 * 4);
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(font);
    return g;
}

}  // namespace

// Antialiased texture cells (A4R4G4B4): white with alpha = grey level - 1,
// level 0 white with alpha 0. The edge image beside them starts at level 0
// and takes, for each glyph pixel in rows from the top, every position its
// edge shape reaches to (256 - (16 - E) x (16 - L)) >> 4; two glyph pixels of
// level 8 make 12 there, alpha 11.
TEST_F(Text3D, AntialiasedTextureCellsHoldTheGreyLevelsAsAlpha)
{
    Start();
    const auto texel = [](int level) { return level == 0 ? 0x0FFF : ((level - 1) << 12) | 0x0FFF; };
    struct Case {
        int type, edge;
    };
    for (const Case c : {Case{2, -1}, Case{3, 0}, Case{3, 1}, Case{3, 2}, Case{3, 3}, Case{3, 4}, Case{3, 5},
                         Case{3, 9}}) {
        const int font = CreateFontToHandle(nullptr, 24, 6, c.type, -1, c.edge, -1, -1);
        ASSERT_NE(font, -1);
        const FontHandleData* f = GetFontRecord(font);
        ASSERT_EQ(f->TextureCache, 1);
        ASSERT_EQ(f->WorkImage.Format.AW, 4);
        ASSERT_EQ(f->WorkImage.Format.AL, 12);
        const int e = c.type == 3 ? c.edge : 0;
        int softLevels = 0, roundedRing = 0;
        for (const char* ch : {"A", "g", "\x8C\xEA"}) {  // A g 語
            const UINT code = ch[1] != 0 ? static_cast<BYTE>(ch[0]) << 8 | static_cast<BYTE>(ch[1]) : ch[0];
            SCOPED_TRACE(testing::Message() << "type " << c.type << " edge " << c.edge << " code " << code);
            ASSERT_GT(MeasureTextWidth(ch, -1, font, 0), 0);
            CharListEntry key{};
            key.Bytes[0] = static_cast<BYTE>(ch[0]);
            key.Bytes[1] = static_cast<BYTE>(ch[1]);
            ASSERT_EQ(f->CodeMap[CharKey(key)].Cached, 1);
            const GlyphCacheEntry& g = f->Glyphs[f->CodeMap[CharKey(key)].Entry];
            const int cellX = g.CacheSlot / f->CellsPerColumn * f->CellSide;
            const int cellY = g.CacheSlot % f->CellsPerColumn * f->CellSide;
            const FaceGrey grey = FaceGreyGlyph(24, 6, code);
            const int w = static_cast<int>(grey.gm.gmBlackBoxX), h = static_cast<int>(grey.gm.gmBlackBoxY);
            ASSERT_LE(w + 2 * e, f->CellSide);
            // The edge levels, worked in the order of the glyph pixels.
            std::vector<int> ring(static_cast<std::size_t>(f->CellSide) * f->CellSide, 0);
            for (int y = 0; y < h && c.type == 3; ++y) {
                for (int x = 0; x < w; ++x) {
                    const int level = grey.Level(x, y);
                    for (int dy = -e; dy <= e; ++dy) {
                        for (int dx = -e; dx <= e; ++dx) {
                            if (!edge_rings::At(e, dx, dy)) continue;
                            int& r = ring[static_cast<std::size_t>(y + e + dy) * f->CellSide + (x + e + dx)];
                            const int before = r;
                            r = (256 - (16 - r) * (16 - level)) >> 4;
                            // where a plain maximum would differ, the rounding shows
                            roundedRing += level > 0 && before > 0 && r != std::max(before, level);
                        }
                    }
                }
            }
            for (int y = 0; y < f->CellSide; ++y) {
                for (int x = 0; x < f->CellSide; ++x) {
                    const int level = grey.Level(x - e, y - e);
                    softLevels += level > 1 && level < 16;
                    ASSERT_EQ(Texel16(f->CacheGraph, cellX + x, cellY + y), texel(level)) << x << "," << y;
                    if (c.type != 3) continue;
                    ASSERT_EQ(Texel16(f->CacheGraph, f->CacheWidth + cellX + x, cellY + y),
                              texel(ring[static_cast<std::size_t>(y) * f->CellSide + x]))
                        << "edge " << x << "," << y;
                }
            }
        }
        EXPECT_GT(softLevels, 0);
        if (c.type == 3 && e > 0) {
            EXPECT_GT(roundedRing, 0);
        }
        DeleteFontHandle(font);
    }
}

// A texture-cache font whose work image or record cannot be allocated: the
// creation fails with its log line and leaves nothing behind.
TEST_F(Text3D, TextureFontCreationFailures)
{
    Start();
    const int blocks = gHeap.MemBlockCount;
    const int fonts = LiveFontCount();
    // The calls asked of the armed fault points are counted until they are cleared.
    auto create = [] {
        HeadlessTakeDebugOutput();
        return CreateFontToHandle(nullptr, 16, 6, 2, -1, -1, -1, -1);
    };
    // The work image is the creation's last allocation, the record its first.
    HeadlessFailCall("HeapAlloc", 1 << 30);  // counts, fails none
    const int font = create();
    const int allocations = HeadlessFaultCalls("HeapAlloc");
    HeadlessClearFaults();
    ASSERT_NE(font, -1);
    ASSERT_EQ(GetFontRecord(font)->TextureCache, 1);
    DeleteFontHandle(font);
    struct Case {
        int nth;
        const char* log;
    };
    for (const Case c : {Case{allocations, "文字キャッシュ処理用メモリの確保に失敗しました"},
                         Case{1, "フォント管理用メモリ領域の確保に失敗しました"}}) {
        SCOPED_TRACE(c.log);
        HeadlessFailCall("HeapAlloc", c.nth);
        EXPECT_EQ(create(), -1);
        HeadlessClearFaults();
        const std::string log = HeadlessTakeDebugOutput();
        EXPECT_NE(log.find(c.log), std::string::npos) << log;
        EXPECT_EQ(gHeap.MemBlockCount, blocks);
        EXPECT_EQ(LiveFontCount(), fonts);
    }
}
