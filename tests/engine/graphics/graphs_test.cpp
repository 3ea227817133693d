// Graph handles and records, the surface list and the render state on a
// started headless screen: where stores are placed and how they fall back,
// the flag rules, locks, fills, colour keys and loss, handle checks across
// deletion and graphics restarts, and the draw screen and draw area rules.
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/ddraw/surface2d.h"
#include "engine/frame/window/debug_console.h"
#include "engine/frame/window/window_mode.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/render_state.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/render_state.h"

namespace {

GraphCreateFlags Flags(int texture, int alpha, int drawValid, int systemMemory, int alphaTest, int bits)
{
    GraphCreateFlags f{};
    f.Texture = static_cast<BYTE>(texture);
    f.AlphaChFlag = static_cast<BYTE>(alpha);
    f.DrawValid = static_cast<BYTE>(drawValid);
    f.SystemMemory = static_cast<BYTE>(systemMemory);
    f.AlphaTestFlag = static_cast<BYTE>(alphaTest);
    f.ColorBitDepth = static_cast<BYTE>(bits);
    return f;
}

std::vector<SurfaceCreateRecord> CreationsSince(std::size_t from)
{
    const auto& all = DirectDrawCreateRecords();
    return {all.begin() + static_cast<long>(std::min(from, all.size())), all.end()};
}

}  // namespace

TEST_F(GraphicsTest, PlainSurfacesArePlacedInVideoMemoryAndFallBackToSystemMemory)
{
    Start();
    struct Case {
        const char* name;
        int width;
        const char* fault;  // armed for the first creation
        std::vector<DWORD> memoryAsked;  // placement of each creation tried
        int systemMemoryAfter;
    };
    const DWORD video = DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE | DDSCAPS_OFFSCREENPLAIN;
    const DWORD system = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
    const Case cases[] = {
        {"fits in video memory", 64, nullptr, {video}, 0},
        {"wider than the screen", 700, nullptr, {system}, 1},
        {"video memory refused", 64, "fail video-memory placement", {video, system}, 1},
    };
    const GraphCreateFlags plain = Flags(0, 0, 0, 0, 1, 16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fault) HeadlessFailCall(c.fault, 1);
        const std::size_t before = DirectDrawCreateRecords().size();
        const int h = AddSurfaceListEntry(1, c.width, 32, 0, &plain);
        HeadlessClearFaults();
        ASSERT_NE(h, -1);
        const auto made = CreationsSince(before);
        ASSERT_EQ(made.size(), c.memoryAsked.size());
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_EQ(made[i].caps, c.memoryAsked[i]);
            EXPECT_EQ(made[i].flags, DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT);  // the screen's own format
        }
        const SurfaceData* e = GetSurfaceRecord(h);
        EXPECT_EQ(e->Software, 0);
        EXPECT_EQ(e->FormatIndex, SURFACE_FORMAT_PLAIN);
        EXPECT_EQ(e->Flags.SystemMemory, c.systemMemoryAfter);
        EXPECT_EQ(e->Flags.DrawValid, 1);
        EXPECT_EQ(DeleteSurfaceListEntry(h), 0);
    }
    // Refused in both places: no entry is left and one line says why.
    const int count = SurfaceDataTable.Count();
    EXPECT_EQ(AddSurfaceListEntry(1, 20000, 8, 0, &plain), -1);
    EXPECT_EQ(SurfaceDataTable.Count(), count);
    EXPECT_EQ(CountLines("標準サーフェスの作成に失敗しました"), 1);
    // With the software 3D device up, a texture entry is a surface in one of
    // its texture formats, and its deletion leaves the table as it was.
    const GraphCreateFlags texture = Flags(1, 0, 0, 0, 1, 16);
    const int t = AddSurfaceListEntry(1, 16, 16, 0, &texture);
    ASSERT_GE(t, 0);
    const SurfaceData* te = GetSurfaceRecord(t);
    EXPECT_EQ(te->Software, 0);
    EXPECT_NE(te->Surface, nullptr);
    EXPECT_EQ(te->Flags.Texture, 1);
    EXPECT_NE(G_D3D_GetTexturePixelFormat(te->FormatIndex), nullptr);
    EXPECT_EQ(DeleteSurfaceListEntry(t), 0);
    EXPECT_EQ(SurfaceDataTable.Count(), count);
}

TEST_F(GraphicsTest, EntryFlagsAreNormalisedAndChooseTheirStore)
{
    struct Case {
        int softwareScreen;
        GraphCreateFlags in;
        int software, formatIndex, systemMemory;
    };
    const Case cases[] = {
        // Non-texture entries are always draw-valid without alpha test.
        {0, Flags(0, 0, 0, 0, 1, 16), 0, SURFACE_FORMAT_PLAIN, 0},
        // An alpha channel asks for a memory image.
        {0, Flags(0, 1, 0, 0, 1, 16), 1, SURFACE_FORMAT_MEMIMG16_ALPHA, 1},
        {0, Flags(0, 1, 0, 0, 1, 32), 1, SURFACE_FORMAT_MEMIMG32_ALPHA, 1},
        {0, Flags(0, 0, 0, 1, 0, 32), 1, SURFACE_FORMAT_MEMIMG32, 1},
        // On the software screen every non-texture entry is a memory image.
        {1, Flags(0, 0, 0, 0, 1, 16), 1, SURFACE_FORMAT_MEMIMG16, 0},
    };
    for (int soft = 0; soft < 2; ++soft) {
        Start(soft);
        for (const Case& c : cases) {
            if (c.softwareScreen != soft) continue;
            SCOPED_TRACE(c.formatIndex);
            const int h = AddSurfaceListEntry(1, 8, 4, 0, &c.in);
            ASSERT_NE(h, -1);
            const SurfaceData* e = GetSurfaceRecord(h);
            EXPECT_EQ(e->Flags.DrawValid, 1);
            EXPECT_EQ(e->Flags.AlphaTestFlag, 0);
            EXPECT_EQ(e->Software, c.software);
            EXPECT_EQ(e->FormatIndex, c.formatIndex);
            EXPECT_EQ(e->Flags.SystemMemory, c.systemMemory);
            EXPECT_EQ(e->Software == 1, e->Surface == nullptr);
            EXPECT_EQ(RestoreLostSurface(h), 0);
            DeleteSurfaceListEntry(h);
        }
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

TEST_F(GraphicsTest, LocksNestOnlyOverTheSameRectangle)
{
    Start();
    const GraphCreateFlags plain = Flags(0, 0, 0, 0, 0, 16);
    const GraphCreateFlags memImg = Flags(0, 0, 0, 1, 0, 32);
    for (const GraphCreateFlags* f : {&plain, &memImg}) {
        SCOPED_TRACE(f->SystemMemory ? "memory image" : "plain surface");
        const int h = AddSurfaceListEntry(1, 16, 8, 0, f);
        ASSERT_NE(h, -1);
        int pitch = 0, pitch2 = 0, pitch3 = 0;
        void *whole = nullptr, *part = nullptr, *again = nullptr;
        const ColorFormat* cf = nullptr;
        ASSERT_EQ(LockSurfaceData(h, &pitch, &whole, 0, nullptr, &cf), 0);
        ASSERT_EQ(UnlockSurfaceData(h, nullptr), 0);
        const RECT r{3, 2, 9, 7};
        ASSERT_EQ(LockSurfaceData(h, &pitch2, &part, 1, &r, nullptr), 0);
        EXPECT_EQ(pitch2, pitch);
        EXPECT_EQ(static_cast<BYTE*>(part), static_cast<BYTE*>(whole) + 2 * pitch + 3 * cf->PixelByte);
        // The same rectangle again shares the lock; another one is refused.
        EXPECT_EQ(LockSurfaceData(h, &pitch3, &again, 1, &r, nullptr), -2);
        EXPECT_EQ(again, part);
        const RECT other{0, 0, 4, 4};
        EXPECT_EQ(LockSurfaceData(h, &pitch3, &again, 1, &other, nullptr), -1);
        EXPECT_EQ(LockSurfaceData(h, &pitch3, &again, 1, nullptr, nullptr), -1);
        SurfaceData* e = GetSurfaceRecord(h);
        EXPECT_EQ(e->LockCount, 2);
        EXPECT_EQ(UnlockSurfaceData(h, &r), 0);
        if (e->Surface) { EXPECT_EQ(e->Surface->locks_, 1); }  // still held by the first lock
        EXPECT_EQ(UnlockSurfaceData(h, &r), 0);
        if (e->Surface) { EXPECT_EQ(e->Surface->locks_, 0); }
        EXPECT_EQ(UnlockSurfaceData(h, &r), -1);
        DeleteSurfaceListEntry(h);
    }
}

TEST_F(GraphicsTest, FillsWriteTheColourInTheStoresOwnFormat)
{
    struct Case {
        int desktopBits;
        GraphCreateFlags flags;
        DWORD red;  // raw value of full red
    };
    const Case cases[] = {
        {16, Flags(0, 0, 0, 0, 0, 16), 0xF800},
        {32, Flags(0, 0, 0, 0, 0, 32), 0xFF0000},
        {16, Flags(0, 0, 0, 1, 0, 16), 0xF800},      // memory images are filled too
        {16, Flags(0, 0, 0, 1, 0, 32), 0xFF0000},
        {16, Flags(0, 1, 0, 0, 0, 32), 0x80FF0000},  // with its alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.desktopBits << " " << int(c.flags.ColorBitDepth));
        Start(0, c.desktopBits);
        const int h = AddSurfaceListEntry(1, 5, 3, 0, &c.flags);
        ASSERT_NE(h, -1);
        ASSERT_EQ(FillSurfaceData(h, 255, 0, 0, 128), 0);
        int pitch = 0;
        void* px = nullptr;
        const ColorFormat* cf = nullptr;
        ASSERT_EQ(LockSurfaceData(h, &pitch, &px, 0, nullptr, &cf), 0);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const BYTE* p = static_cast<BYTE*>(px) + y * pitch + x * cf->PixelByte;
                DWORD v = 0;
                std::memcpy(&v, p, cf->PixelByte);
                ASSERT_EQ(v & ~cf->NM, c.red) << x << "," << y;
            }
        UnlockSurfaceData(h, nullptr);
        DeleteSurfaceListEntry(h);
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

TEST_F(GraphicsTest, ColourKeysAndLostSurfaces)
{
    Start();
    SetGraphTransColor(0x00FF00FF);
    const GraphCreateFlags plain = Flags(0, 0, 0, 0, 0, 16);
    const int h = AddSurfaceListEntry(1, 8, 8, static_cast<DWORD>(GetGraphTransColor()), &plain);
    ASSERT_NE(h, -1);
    SurfaceData* e = GetSurfaceRecord(h);
    ASSERT_TRUE(e->Surface->hasSrcKey_);
    EXPECT_EQ(e->Surface->srcKey_.dwColorSpaceLowValue, static_cast<DWORD>(MakeScreenColorBody(255, 0, 255)));
    EXPECT_EQ(e->Surface->srcKey_.dwColorSpaceHighValue, e->Surface->srcKey_.dwColorSpaceLowValue);
    // A lost surface is restored and reported once.
    HeadlessFailCall("lose surfaces", 1);
    int pitch = 0;
    void* px = nullptr;
    EXPECT_EQ(LockSurfaceData(h, &pitch, &px, 0, nullptr, nullptr), -1);
    HeadlessClearFaults();
    EXPECT_EQ(RestoreLostSurface(h), -1);
    EXPECT_EQ(RestoreLostSurface(h), 0);
    DeleteSurfaceListEntry(h);
}

TEST_F(GraphicsTest, HandlesAreCheckedByKindSlotAndCheckValue)
{
    Start();
    const int g = MakeBlankGraph(4, 4);
    ASSERT_NE(g, -1);
    const int stale = MakeBlankGraph(2, 2);
    ASSERT_EQ(DeleteGraphHandle(stale, 0), 0);
    GraphHandleData* rec = GetGraphRecord(g);
    const int surface2D = rec->PartHandles[0];
    const int cases[] = {stale, g | 0x8000, g | static_cast<int>(0x80000000u), surface2D, (g & ~0x78000000) | (2 << 27),
                         0};
    for (int h : cases) {
        SCOPED_TRACE(h);
        EXPECT_EQ(GetGraphRecord(h), nullptr);
        EXPECT_EQ(GetGraphDimensions(h, nullptr, nullptr), -1);
        EXPECT_EQ(DeleteGraphHandle(h, 0), -1);
        EXPECT_EQ(RegisterGraphDeleteFlag(h, nullptr), -1);
        EXPECT_EQ(SelectDrawTargetBody(h), -1);
        EXPECT_EQ(SelectBlendGraph(h, 0, 0), -1);
    }
    int w = 0, h = 0;
    EXPECT_EQ(GetGraphDimensions(-2, &w, &h), 0);
    EXPECT_EQ(w * 10000 + h, 640 * 10000 + 480);
    EXPECT_EQ(GetGraphRecord(-4), nullptr);
    EXPECT_EQ(GetGraphDimensions(g, &w, &h), 0);
    EXPECT_EQ(w * 10000 + h, 4 * 10000 + 4);
    EXPECT_EQ(GetGraphRecordHandle(rec), g);

    // A restart of the graphics manager (as a mode change does) refuses
    // every handle from before, even where the new graph or font takes its
    // slot.
    const int font = CreateFontToHandle(nullptr, 40, 6, 0, -1, -1, -1, -1);
    ASSERT_NE(font, -1);
    EndGraphicsManager();
    InitGraphicsManager();
    EXPECT_EQ(GetGraphRecord(g), nullptr);
    for (int i = 0; i < 20; ++i) {
        const int later = CreateFontToHandle(nullptr, 12, 6, 0, -1, -1, -1, -1);
        ASSERT_NE(later, -1);
        EXPECT_EQ(later & 0xFFFF, font & 0xFFFF);
        EXPECT_NE(later, font) << i;
        EXPECT_EQ(GetFontHandleSize(font), -1) << i;
        EXPECT_EQ(GetFontHandleSize(later), 12);
        DeleteFontHandle(later);
    }
    // (The default font's glyph cache, made at the start, may hold it.)
    int fresh = GraphHandleTable.HandleOfSlot(g & 0xFFFF);
    if (fresh == -1) fresh = MakeBlankGraph(4, 4);
    ASSERT_NE(fresh, -1);
    EXPECT_EQ(fresh & 0xFFFF, g & 0xFFFF);
    EXPECT_NE(fresh, g);
    EXPECT_EQ(GetGraphRecord(g), nullptr);
    EXPECT_EQ(GetSurface2D(surface2D), nullptr);
}

TEST_F(GraphicsTest, NewGraphFlagsFollowTheSettings)
{
    Start();
    struct Case {
        int d3dUsable, useTextures, textureAllowed, drawValid, alpha, bitDepth, memImgBits, memImg, palette;
        GraphCreateFlags want;
    };
    const Case cases[] = {
        // Texture graphs: only with Direct3D usable, textures on and allowed.
        {1, 1, 1, 0, 1, 0, 16, 0, 1, Flags(1, 1, 0, 0, 1, 32)},
        {1, 1, 1, 0, 2, 0, 16, 1, 0, Flags(1, 2, 0, 0, 1, 16)},
        {1, 1, 1, 0, 0, 0, 0, 0, 0, Flags(1, 0, 0, 0, 1, 16)},
        {1, 1, 1, 1, 1, 16, 32, 0, 0, Flags(1, 0, 1, 0, 0, 16)},
        {1, 0, 1, 0, 0, 0, 32, 0, 0, Flags(0, 0, 0, 0, 1, 32)},
        {1, 1, 0, 0, 0, 0, 0, 1, 1, Flags(0, 0, 0, 1, 1, 16)},
        {0, 1, 1, 0, 1, 32, 16, 0, 0, Flags(0, 1, 0, 0, 1, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << &c - cases);
        gGraphics.Direct3DUsable = c.d3dUsable;
        gRenderState.UseTextureGraphs = c.useTextures;
        SetNewGraphDrawValid(c.drawValid);
        SetNewGraphBitDepth(c.bitDepth);
        SetNewGraphMemImg(c.memImg);
        gScreenState.MemImgBits = c.memImgBits;
        GraphHandleData* rec = nullptr;
        const int h = AllocGraphHandle(8, 8, c.textureAllowed, &rec, c.alpha, c.palette);
        ASSERT_NE(rec, nullptr);
        GraphCreateFlags want = c.want;
        want.Palette = static_cast<BYTE>(want.Texture ? 0 : c.palette);
        EXPECT_EQ(std::memcmp(&rec->Flags, &want, sizeof want), 0)
            << int(rec->Flags.Texture) << int(rec->Flags.AlphaChFlag) << int(rec->Flags.DrawValid)
            << int(rec->Flags.SystemMemory) << int(rec->Flags.AlphaTestFlag) << " " << int(rec->Flags.ColorBitDepth);
        EXPECT_EQ(rec->Movie, -1);
        DeleteGraphHandle(h, 0);
    }
    gGraphics.Direct3DUsable = 0;
    gScreenState.MemImgBits = 16;
}

TEST_F(GraphicsTest, DeletionFlagsAndFailedGraphsLeaveNoRecord)
{
    Start();
    int flags[3] = {-1, -1, -1};
    const int a = MakeBlankGraph(8, 8), b = MakeBlankGraph(8, 8), c = MakeBlankGraph(8, 8);
    RegisterGraphDeleteFlag(a, &flags[0]);
    RegisterGraphDeleteFlag(b, &flags[1]);
    EXPECT_EQ(flags[0] + flags[1], 0);
    DeleteGraphHandle(a, 0);
    EXPECT_EQ(flags[0], 1);
    DeleteAllGraphs(0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(GetGraphRecord(c), nullptr);
    EXPECT_EQ(GraphHandleTable.Count(), 0);
    EXPECT_EQ(GraphHandleTable.AreaEnd(), 0);
    const int d = MakeBlankGraph(8, 8);
    RegisterGraphDeleteFlag(d, &flags[2]);
    EndGraphicsManager();
    EXPECT_EQ(flags[2], 1);
    InitGraphicsManager();

    // A graph whose pixels cannot be made is not left behind (a plain
    // surface wider than any the display makes).
    SetUseTextureGraphs(0);
    const int graphs = GraphHandleTable.Count(), entries = SurfaceDataTable.Count();
    EXPECT_EQ(MakeBlankGraph(20000, 8), -1);
    EXPECT_EQ(GraphHandleTable.Count(), graphs);
    EXPECT_EQ(SurfaceDataTable.Count(), entries);
    EXPECT_EQ(CountLines("グラフィックの作成に失敗しました"), 1);
}

// Sizes the stores cannot hold in 16 bits, and empty or negative ones, are
// refused before any record is made, on every kind of store; the largest
// side that fits is made whole.
TEST_F(GraphicsTest, GraphSizesOutsideTheStoresAreRefused)
{
    for (const int textures : {0, 1}) {
        SCOPED_TRACE(textures);
        Start(0, 16, textures);
        const int graphs = GraphHandleTable.Count(), entries = SurfaceDataTable.Count(),
                  records = Surface2DTable.Count();
        const int sizes[][2] = {{-3, 4}, {4, -3}, {0, 4}, {4, 0}, {65536, 1}, {1, 65536}, {70000, 2}, {-70000, 2}};
        for (const auto& size : sizes) {
            EXPECT_EQ(MakeBlankGraph(size[0], size[1]), -1) << size[0] << " x " << size[1];
            SetNewGraphMemImg(1);
            EXPECT_EQ(MakeBlankGraph(size[0], size[1]), -1) << size[0] << " x " << size[1] << " in memory";
            SetNewGraphMemImg(0);
        }
        EXPECT_EQ(GraphHandleTable.Count(), graphs);
        EXPECT_EQ(SurfaceDataTable.Count(), entries);
        EXPECT_EQ(Surface2DTable.Count(), records);
        EXPECT_EQ(CountLines("グラフィックの大きさ"), 2 * static_cast<long>(std::size(sizes)));
        const GraphCreateFlags plain = Flags(0, 0, 0, 0, 0, 16);
        EXPECT_EQ(AddSurfaceListEntry(1, 65536, 1, 0, &plain), -1);
        EXPECT_EQ(AddSurface2D(65536, 1, 0, 0, -1, nullptr, 0, 0, &plain), -1);
        EXPECT_EQ(SurfaceDataTable.Count(), entries);
        if (textures == 0) {
            // (The display makes no plain surface this wide: a memory image.)
            SetNewGraphMemImg(1);
            const int widest = MakeBlankGraph(SURFACE_SIDE_MAX, 1);
            SetNewGraphMemImg(0);
            ASSERT_NE(widest, -1);
            const Surface2D* part = GetSurface2D(GetGraphRecord(widest)->PartHandles[0]);
            EXPECT_EQ(part->Width, SURFACE_SIDE_MAX);
            EXPECT_EQ(GetSurfaceRecord(part->SurfaceDataHandle)->Width, SURFACE_SIDE_MAX);
        }
        EndEngine();
    }
}

// A new graph held as a memory image starts cleared, also where the heap
// hands back the pixels of a graph drawn on and deleted before.
TEST_F(GraphicsTest, ANewMemoryImageGraphStartsCleared)
{
    for (const int soft : {0, 1}) {
        SCOPED_TRACE(soft);
        Start(soft);
        SetNewGraphMemImg(1);
        for (int round = 0; round < 3; ++round) {
            const int graph = MakeBlankGraph(40, 40);
            ASSERT_NE(graph, -1);
            const Surface2D* part = GetSurface2D(GetGraphRecord(graph)->PartHandles[0]);
            const SurfaceData* entry = GetSurfaceRecord(part->SurfaceDataHandle);
            ASSERT_EQ(entry->Software, 1);
            int lit = 0;
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 40 * entry->Image.Format->PixelByte; ++x)
                    lit += entry->Image.Pixels[y * entry->Image.Pitch + x] != 0;
            EXPECT_EQ(lit, 0) << "round " << round;
            ASSERT_EQ(SelectDrawTarget(graph), 0);
            ASSERT_EQ(PaintBox(0, 0, 40, 40, MakeScreenColor(255, 255, 255), 1), 0);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            ASSERT_EQ(DeleteGraphHandle(graph, 0), 0);
        }
        EndEngine();
    }
}

// Graphs are made until the 2D table is full (fonts hold records in it too):
// the next one fails with the table's log line and leaves nothing behind,
// and once a graph goes another can be made.
TEST_F(GraphicsTest, AFull2DTableRefusesGraphsCleanly)
{
    Start(1);
    std::vector<int> made;
    int last = 0;
    while (made.size() <= static_cast<std::size_t>(SURFACE_2D_HANDLE_LIMIT) && (last = MakeBlankGraph(1, 1)) != -1)
        made.push_back(last);
    ASSERT_EQ(last, -1);
    EXPECT_GT(made.size(), static_cast<std::size_t>(SURFACE_2D_HANDLE_LIMIT - 8));
    EXPECT_EQ(Surface2DTable.Count(), SURFACE_2D_HANDLE_LIMIT);
    EXPECT_EQ(static_cast<std::size_t>(GraphHandleTable.Count()), made.size());
    EXPECT_EQ(CountLines("２Ｄグラフィックの量が許容量を越えました"), 1);
    EXPECT_EQ(MakeBlankGraph(1, 1), -1);
    EXPECT_EQ(static_cast<std::size_t>(GraphHandleTable.Count()), made.size());
    ASSERT_EQ(DeleteGraphHandle(made[made.size() / 2], 0), 0);
    const int again = MakeBlankGraph(1, 1);
    EXPECT_NE(again, -1);
    EXPECT_EQ(ColorFillGraph(again, 255, 0, 0, 255), 0);
}

// The graph table holds 32768 graphs: on the software screen too, a graph
// made or derived beyond it is refused with the table's log line and the
// engine goes on.
TEST_F(GraphicsTest, AGraphBeyondTheTableIsRefused)
{
    Start(1);
    const int parent = MakeBlankGraph(4, 4);
    ASSERT_NE(parent, -1);
    // Records without pixels fill the table (the 2D table would fill first).
    while (GraphHandleTable.Count() < GRAPH_HANDLE_LIMIT) ASSERT_NE(AllocGraphHandle(1, 1, 0, nullptr, 0, 0), -1);
    EXPECT_EQ(CountLines("グラフィックの数が許容量を越えました"), 0);
    const int surfaces = Surface2DTable.Count();
    EXPECT_EQ(MakeBlankGraph(1, 1), -1);
    EXPECT_EQ(DeriveGraph(0, 0, 2, 2, parent), -1);
    EXPECT_EQ(CountLines("グラフィックの数が許容量を越えました"), 2);
    EXPECT_EQ(GraphHandleTable.Count(), GRAPH_HANDLE_LIMIT);
    EXPECT_EQ(Surface2DTable.Count(), surfaces);
    EXPECT_EQ(gGraphics.Up, 1);
    EXPECT_EQ(ColorFillGraph(parent, 255, 0, 0, 255), 0);
}

// On an 8-bit screen graphs are copied by the blitter, whichever memory holds
// them, and text is painted as palette indices; the other painters write 2-
// or 4-byte pixels, so rotated graphs and boxes are refused and write nothing.
TEST_F(GraphicsTest, AnEightBitScreenCopiesGraphsAndPaintsText)
{
    Start();
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EngineLockHold hold;  // the mode change runs pump passes
    ASSERT_EQ(SetScreenMode(640, 480, 8, 1, 0), 0);
    ASSERT_EQ(gScreenState.ScreenBits, 8);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    const auto entry = [](int graph) {
        return GetSurfaceRecord(GetSurface2D(GetGraphRecord(graph)->PartHandles[0])->SurfaceDataHandle);
    };
    const auto firstByte = [](const SurfaceData* e) {
        DDSURFACEDESC2 lock{};
        lock.dwSize = sizeof lock;
        EXPECT_EQ(e->Surface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
        const BYTE v = static_cast<const BYTE*>(lock.lpSurface)[0];
        e->Surface->Unlock(nullptr);
        return v;
    };
    // A graph in video memory, like the back screen, and one wider than the
    // screen, which is held in system memory.
    const int g = MakeBlankGraph(16, 16);
    const int wide = MakeBlankGraph(700, 4);
    ASSERT_NE(g, -1);
    ASSERT_NE(wide, -1);
    ASSERT_NE(entry(g)->Surface, nullptr);
    ASSERT_NE(entry(wide)->Surface, nullptr);
    ASSERT_EQ(entry(g)->Flags.SystemMemory, 0);
    ASSERT_EQ(entry(wide)->Flags.SystemMemory, 1);
    ASSERT_EQ(ColorFillGraph(g, 255, 0, 0, 255), 0);
    ASSERT_EQ(ColorFillGraph(wide, 0, 0, 255, 255), 0);
    const BYTE filled = firstByte(entry(g)), wideFilled = firstByte(entry(wide));
    ASSERT_NE(filled, 0);
    ASSERT_NE(wideFilled, 0);
    const int white = MakeScreenColor(255, 255, 255);
    ASSERT_EQ(white, 255);

    ASSERT_EQ(ClearScreen(), 0);
    EXPECT_EQ(BlitGraph(10, 10, g, 0), 0);
    EXPECT_EQ(BlitGraph(-30, 40, wide, 0), 0);
    EXPECT_EQ(BlitGraphRotated(100, 100, 1.5, 0.3, g, 0, 0), -1);
    EXPECT_EQ(PaintBox(200, 200, 300, 300, 7, 1), -1);
    const int font = CreateFontToHandle(nullptr, 16, 6, 2, -1, -1, -1, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(GetFontRecord(font)->Type & 2, 0);
    EXPECT_EQ(PutStringWithFont(300, 10, "AB", white, font, 0, 0), 0);
    // Tinted: the index of the darkened colour, the pixels kept as indices.
    const int grey = MakeScreenColor(128, 128, 128);
    ASSERT_EQ(SetBrightColor(0x808080), 0);
    EXPECT_EQ(PutStringWithFont(300, 60, "AB", white, font, 0, 0), 0);
    ASSERT_EQ(SetBrightColor(0xFFFFFF), 0);
    const int textWidth = MeasureTextWidth("AB", 2, font, 0);
    ASSERT_GT(textWidth, 0);

    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    ASSERT_EQ(gScreenState.BackSurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    const auto at = [&](int x, int y) { return static_cast<const BYTE*>(lock.lpSurface)[y * lock.lPitch + x]; };
    long others = 0, ink = 0, tinted = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            if (x >= 10 && x < 26 && y >= 10 && y < 26) {
                EXPECT_EQ(at(x, y), filled) << x << "," << y;
            } else if (y >= 40 && y < 44) {
                EXPECT_EQ(at(x, y), wideFilled) << x << "," << y;
            } else if (x >= 300 && x < 300 + textWidth && y >= 10 && y < 26) {
                EXPECT_TRUE(at(x, y) == 0 || at(x, y) == white) << x << "," << y;
                ink += at(x, y) == white;
            } else if (x >= 300 && x < 300 + textWidth && y >= 60 && y < 76) {
                EXPECT_TRUE(at(x, y) == 0 || at(x, y) == grey) << x << "," << y;
                tinted += at(x, y) == grey;
            } else {
                others += at(x, y) != 0;
            }
        }
    gScreenState.BackSurface->Unlock(nullptr);
    EXPECT_GT(ink, 20);
    EXPECT_EQ(tinted, ink);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(PresentScreen(), 0);
}

// On an 8-bit screen the palette search takes the components as given: a
// value past 255 is brighter than white, not its low byte.
TEST_F(GraphicsTest, AnEightBitScreenColourIsSearchedWithTheValuesGiven)
{
    Start();
    ASSERT_EQ(ChangeWindowMode(0), 0);
    EngineLockHold hold;  // the mode change runs pump passes
    ASSERT_EQ(SetScreenMode(640, 480, 8, 1, 0), 0);
    ASSERT_EQ(gScreenState.ScreenBits, 8);
    struct Case {
        int r, g, b, index;
    } cases[] = {
        {0, 0, 0, 0}, {255, 255, 255, 255}, {0x80, 0x80, 0x80, 160},
        {256, 256, 256, 255},        // the low bytes would be black
        {0x180, 0x180, 0x180, 255},  // the low bytes would be mid grey
        {-1, -1, -1, 0},             // nearest to (-1, -1, -1) is black
    };
    for (const Case& c : cases) EXPECT_EQ(MakeScreenColor(c.r, c.g, c.b), c.index) << c.r << "," << c.g << "," << c.b;
}

TEST_F(GraphicsTest, FileNamesThatDoNotFitAreNotCut)
{
    Start();
    const int g = MakeBlankGraph(2, 2);
    GraphHandleData* rec = GetGraphRecord(g);
    const std::string fits(63, 'a'), tooLong(64, 'b');
    EXPECT_EQ(StoreGraphFileName(rec, fits.c_str()), 0);
    EXPECT_EQ(std::string(rec->FileName), fits);
    EXPECT_NE(rec->Directory[0], '\0');
    EXPECT_EQ(StoreGraphFileName(rec, tooLong.c_str()), -1);
    EXPECT_EQ(rec->FileName[0], '\0');
    EXPECT_EQ(rec->Directory[0], '\0');
}

TEST_F(GraphicsTest, DrawAreaIsOrderedAndClampedToTheDrawScreen)
{
    Start();
    ASSERT_EQ(SelectDrawTargetBody(-2), 0);
    struct Case {
        RECT in, out;
        int empty;
    };
    const Case cases[] = {
        {{300, 200, 100, 50}, {100, 50, 300, 200}, 0},
        {{-10, -10, 700, 500}, {0, 0, 640, 480}, 0},
        {{5, 5, 5, 100}, {5, 5, 5, 100}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SetDrawAreaRect(c.in.left, c.in.top, c.in.right, c.in.bottom), 0);
        const RECT& a = gRenderState.DrawArea;
        EXPECT_EQ((std::vector<LONG>{a.left, a.top, a.right, a.bottom}),
                  (std::vector<LONG>{c.out.left, c.out.top, c.out.right, c.out.bottom}));
        EXPECT_EQ(gRenderState.DrawAreaEmpty, c.empty);
        // The painters clip to the same rectangle.
        EXPECT_EQ(CurrentPaintState.DrawArea.right, c.out.right);
        EXPECT_EQ(gRenderState.DrawAreaF[2], static_cast<float>(c.out.right));
        RECT asked{};
        GetDrawAreaRect(&asked);
        EXPECT_EQ(asked.left, c.in.left);
    }
    // The front screen of a window partly off the desktop: only the visible
    // part can be drawn.
    ASSERT_EQ(SelectDrawTargetBody(-4), 0);
    gWin.Run.ClientScreenRect = {-20, -10, 620, 470};
    gWin.Run.DesktopWidth = 600;
    gWin.Run.DesktopHeight = 1024;
    SetDrawAreaRect(0, 0, 640, 480);
    const RECT& a = gRenderState.DrawArea;
    EXPECT_EQ((std::vector<LONG>{a.left, a.top, a.right, a.bottom}), (std::vector<LONG>{20, 10, 620, 480}));
}

TEST_F(GraphicsTest, DrawScreenSelectionKeepsOrResetsTheDrawArea)
{
    Start(1);  // the software screen takes graphs as draw screens
    SetNewGraphDrawValid(1);
    const int same = MakeBlankGraph(640, 480), small = MakeBlankGraph(100, 50);
    SetNewGraphDrawValid(0);
    ASSERT_NE(same, -1);
    ASSERT_NE(small, -1);
    ASSERT_EQ(SelectDrawTargetBody(-2), 0);
    SetDrawAreaRect(10, 20, 30, 40);
    ASSERT_EQ(SelectDrawTargetBody(same), 0);
    EXPECT_EQ(GetDrawTarget(), same);
    EXPECT_EQ(gRenderState.DrawArea.right, 30);
    ASSERT_EQ(SelectDrawTargetBody(small), 0);
    EXPECT_EQ(gRenderState.DrawArea.right, 100);
    EXPECT_EQ(gRenderState.DrawArea.bottom, 50);
    EXPECT_EQ(gRenderState.DrawScreenWidth, 100);
    // Refused targets change nothing.
    EXPECT_EQ(SelectDrawTargetBody(0x1234FFFF), -1);
    EXPECT_EQ(SelectDrawTargetBody(-3), -1);
    EXPECT_EQ(GetDrawTarget(), small);
    // Deleting the draw screen or the blend graph leaves neither pointing at it.
    ASSERT_EQ(SelectBlendGraph(same, 10, 20), 0);
    EXPECT_EQ(CurrentPaintState.BlendGraphHandle, same);
    DeleteGraphHandle(small, 0);
    EXPECT_EQ(GetDrawTarget(), -2);
    EXPECT_EQ(gRenderState.DrawArea.right, 640);
    DeleteGraphHandle(same, 0);
    EXPECT_EQ(gRenderState.BlendGraphHandle, -1);
    EXPECT_EQ(CurrentPaintState.BlendGraphHandle, -1);
}

TEST_F(GraphicsTest, BlendAndTintSettersClampAndSkipUnchangedValues)
{
    Start();
    EXPECT_EQ(SetBlendModeParam(1, 300), 0);
    EXPECT_EQ(gRenderState.DrawBlendParam, 255);
    EXPECT_EQ(CurrentPaintState.DrawBlendMode, 1);
    EXPECT_EQ(CurrentPaintState.DrawBlendParam, 255);
    // Modes outside the painters' range are refused, not stored.
    EXPECT_EQ(SetBlendModeParam(9, 10), -1);
    EXPECT_EQ(SetBlendModeParam(-1, 10), -1);
    EXPECT_EQ(gRenderState.DrawBlendMode, 1);
    EXPECT_EQ(SetBlendModeParam(2, -5), 0);
    EXPECT_EQ(CurrentPaintState.DrawBlendParam, 0);

    SetBrightRGB(10, 20, 30);
    EXPECT_EQ(gRenderState.DrawBright, 0x000A141Eu);
    SetBrightRGB(300, -5, 128);
    EXPECT_EQ(gRenderState.DrawBright, 0x00FF0080u);
    EXPECT_EQ(CurrentPaintState.DrawBright, 0x00FF0080u);
    SetBrightColor(0xAB123456);
    EXPECT_EQ(gRenderState.DrawBright, 0x00123456u);

    // A restart returns every setting to its start value but the
    // transparent colour, which the mode change keeps.
    SetGraphTransColor(0x00112233);
    SetNewGraphAlphaTest(0);
    SetNewGraphMemImg(1);
    {
        EngineLockHold hold;
        SetScreenMode(800, 600, 16, 0, 0);
    }
    EXPECT_EQ(GetGraphTransColor(), 0x00112233);
    EXPECT_EQ(GetNewGraphAlphaTest(), 1);
    EXPECT_EQ(GetNewGraphMemImg(), 0);
    EXPECT_EQ(gRenderState.UseTextureGraphs, 1);
    EXPECT_EQ(gRenderState.DrawBright, 0x00FFFFFFu);
    EXPECT_EQ(gRenderState.DrawBlendMode, 0);
    EXPECT_EQ(GetDrawTarget(), -4);
    EXPECT_EQ(gRenderState.DrawArea.right, 800);
}

// A depth buffer on a surface-list entry: a DirectDraw entry gets a depth
// surface in the Direct3D layer's format, attached; clearing the graph as
// draw screen fills it; a software entry gets a depth image. Either goes
// with its entry.
TEST_F(GraphicsTest, EntriesTakeDepthBuffersThatClearAndGoWithThem)
{
    for (int soft = 0; soft < 2; ++soft) {
        SCOPED_TRACE(soft);
        Start(soft);
        const int g = MakeGraphWithSurface(8, 4, 0, 0, 0);
        ASSERT_NE(g, -1);
        const int handle = GetSurface2D(GetGraphRecord(g)->PartHandles[0])->SurfaceDataHandle;
        SurfaceData* e = GetSurfaceRecord(handle);
        ASSERT_EQ(e->Software, soft);
        const int surfaces = DirectDrawLiveSurfaces();
        const int blocks = gHeap.MemBlockCount;
        ASSERT_EQ(SetSurfaceZBuffer(handle, 1), 0);
        EXPECT_EQ(e->ZBuffer, 1);
        std::uint16_t* depth = nullptr;
        int pitch = 0;
        if (soft == 0) {
            ASSERT_NE(e->ZSurface, nullptr);
            EXPECT_EQ(e->ZSurface->format_.dwFlags, DDPF_ZBUFFER);
            EXPECT_EQ(e->ZSurface->format_.dwRGBBitCount, G_D3D_GetZBufferPixelFormat()->dwRGBBitCount);
            EXPECT_EQ(DirectDrawLiveSurfaces(), surfaces + 1);
            depth = reinterpret_cast<std::uint16_t*>(e->ZSurface->Pixels());
            pitch = e->ZSurface->memory_->pitch / 2;
        } else {
            ASSERT_NE(e->ZImage.Pixels, nullptr);
            EXPECT_GT(gHeap.MemBlockCount, blocks);
            depth = reinterpret_cast<std::uint16_t*>(e->ZImage.Pixels);
            pitch = e->ZImage.Pitch / 2;
        }
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) depth[y * pitch + x] = 0x1234;
        ASSERT_EQ(SelectDrawTarget(g), 0);
        ASSERT_EQ(ClearScreen(), 0);
        int cleared = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) cleared += depth[y * pitch + x] == 0xFFFF;
        EXPECT_EQ(cleared, 32);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        ASSERT_EQ(DeleteGraphHandle(g, 0), 0);
        EXPECT_EQ(DirectDrawLiveSurfaces(), surfaces - 1 + soft);  // the entry's surface and depth went
        EXPECT_LT(gHeap.MemBlockCount, blocks);
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

// The debug text is drawn over the whole screen, untinted, also on the
// Direct3D path: its settings go through the setters, which the device
// follows, and the program's settings come back after it.
TEST_F(GraphicsTest, TheDebugTextOverlayIsToldToTheDeviceAndUndone)
{
    Start(0, 16, 1);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ASSERT_EQ(SetDrawAreaRect(0, 0, 1, 1), 0);
    ASSERT_EQ(SetBrightRGB(255, 0, 0), 0);
    gDebugConsole.DrawFlag = 1;
    DebugConsolePutString("MMMMMMMM");
    SetVSyncWait(0);
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(PresentScreen(), 0);
    const HeadlessFrame f = HeadlessLastFrame();
    ASSERT_EQ(f.bits, 16);
    int white = 0, red = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            white += f.At(x, y) == 0xFFFF;
            red += f.At(x, y) == 0xF800;
        }
    EXPECT_GT(white, 20);
    EXPECT_EQ(red, 0);
    const RECT area = gRenderState.DrawArea;
    EXPECT_EQ(area.right, 1);
    EXPECT_EQ(area.bottom, 1);
    EXPECT_EQ(gRenderState.DrawBright, 0xFF0000u);
    EXPECT_EQ(gWin.Run.LastDrawAreaRequest.right, 1);
}
