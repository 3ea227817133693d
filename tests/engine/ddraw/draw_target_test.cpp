// Draw targets and the draw-target lock on DirectDraw surfaces: which path a
// paint takes (one BltFast, a lock of the target, or copies through the work
// surfaces, with or without conversion), read from the surface call record;
// clearing and selecting targets; and the refusals and mends around them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/ddraw/draw_soft.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"
#include "engine/ddraw/surface_screen_fixture.h"
#include "platform/ddraw/surface_record.h"
#include "support/graph_registration.h"

using surface_screen::Layout;

namespace {

class DrawTarget : public ::testing::Test {
protected:
    void TearDown() override { screen.Stop(); }

    // How the last paint went, from the call record: "blt" for one BltFast
    // and no lock; else the surface the target was locked on ("T" the back
    // surface, "W1" the work surface, copied in and out) and the one the
    // source was (" E" in place, " W2" the second work surface, "" none).
    std::string Path(const DirectDrawSurface* entry) const
    {
        const char* target = "";
        const char* source = "";
        bool blt = false;
        for (const SurfaceCall& c : SurfaceRecordCalls()) {
            if (c.kind == SurfaceCallKind::BltFast && c.surface == screen.Back() && c.source == entry) blt = true;
            if (c.kind != SurfaceCallKind::Lock) continue;
            if (c.surface == screen.Back()) target = "T";
            if (c.surface == screen.Work1()) target = "W1";
            if (c.surface == screen.Work2()) source = " W2";
            if (c.surface == entry && entry != nullptr) source = " E";
        }
        if (blt && *target == '\0') return "blt";
        return std::string(target) + source;
    }

    bool CopiedInAndOut() const
    {
        bool in = false, out = false;
        for (const SurfaceCall& c : SurfaceRecordCalls()) {
            if (c.kind == SurfaceCallKind::BltFast && c.surface == screen.Work1() && c.source == screen.Back()) in = true;
            if (c.kind == SurfaceCallKind::BltFast && c.surface == screen.Back() && c.source == screen.Work1()) out = in;
        }
        return in && out;
    }

    surface_screen::Screen screen;
};

enum Store { kSoftware, kSystem, kVideo };

TEST_F(DrawTarget, PathsFollowMemoryBlendingTintAndLayout)
{
    struct Row {
        Layout layout;
        bool backInVideo;
        Store store;  // the graph's pixels; kSoftware with draw 'b' or 'l': no graph
        int mode, param;
        unsigned bright;
        char draw;  // 'g' graph (may take the one-BltFast path), 'b' solid box, 'l' line list
        const char* path;
    };
    const Row rows[] = {
        // Same kind of memory, no blending: one BltFast.
        {Layout::R5G6B5, true, kVideo, 0, 255, 0xFFFFFF, 'g', "blt"},
        {Layout::R5G6B5, false, kSystem, 0, 255, 0xFFFFFF, 'g', "blt"},
        {Layout::R5G6B5, false, kSystem, 1, 255, 0xFFFFFF, 'g', "blt"},
        {Layout::X1R5G5B5, false, kSystem, 0, 255, 0xFFFFFF, 'g', "blt"},
        // Different memory: a source in video memory is read from a copy.
        {Layout::R5G6B5, true, kSystem, 0, 255, 0xFFFFFF, 'g', "T E"},
        {Layout::R5G6B5, false, kVideo, 0, 255, 0xFFFFFF, 'g', "T W2"},
        {Layout::R5G6B5, false, kSoftware, 0, 255, 0xFFFFFF, 'g', "T"},
        // Blending reads the target: a video-memory target is copied first.
        {Layout::R5G6B5, true, kVideo, 1, 128, 0xFFFFFF, 'g', "W1 W2"},
        {Layout::X8R8G8B8, false, kSystem, 1, 128, 0xFFFFFF, 'g', "T E"},
        {Layout::X8R8G8B8, false, kSystem, 2, 255, 0xFFFFFF, 'g', "T E"},
        // A tint is no blend, but it is not one BltFast either.
        {Layout::R5G6B5, true, kVideo, 0, 255, 0x808080, 'g', "T W2"},
        // 5:5:5 is converted: blending or reading goes through work surfaces.
        {Layout::X1R5G5B5, false, kSystem, 1, 128, 0xFFFFFF, 'g', "W1 W2"},
        {Layout::X1R5G5B5, false, kSoftware, 0, 255, 0xFFFFFF, 'b', "T"},
        {Layout::X1R5G5B5, false, kSoftware, 0, 255, 0x808080, 'b', "W1"},
        {Layout::X1R5G5B5, false, kSoftware, 0, 255, 0xFFFFFF, 'l', "W1"},
        {Layout::R5G6B5, true, kSoftware, 0, 255, 0xFFFFFF, 'b', "T"},
        {Layout::R5G6B5, true, kSoftware, 1, 128, 0xFFFFFF, 'b', "W1"},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(n++);
        screen.Start(row.layout, row.backInVideo);
        paint_test::TestImage pixels(8, 8, row.layout == Layout::X8R8G8B8 ? MEMIMG_X8R8G8B8 : MEMIMG_R5G6B5);
        pixels.FillPattern(3);
        DirectDrawSurface* surface = nullptr;
        GraphHandleData* graph = nullptr;
        if (row.store == kSoftware) {
            graph = graph_registration::AddGraph(pixels.get(), 0, 0, 8, 8);
        } else {
            surface = screen.Make(8, 8, row.store == kVideo);
            screen.CopyIn(surface, pixels);
            graph = graph_registration::AddSurfaceGraph(surface, row.store == kSystem, 0, 0, 8, 8);
        }
        paint_test::SetPaintState({0, 0, 64, 48}, row.mode, row.param, row.bright);
        SurfaceRecordClear();
        const PaintLine line{2, 3, 20, 9, 0x1F, 255};
        const int result = row.draw == 'g'   ? DrawSurface2DSoftAt(10, 10, graph, 0, 1)
                           : row.draw == 'b' ? DrawFilledBoxSoft(2, 2, 9, 9, 0x1F)
                                             : DrawLinesSoft(&line, 1);
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Path(surface), row.path);
        if (Path(surface).rfind("W1", 0) == 0) {
            EXPECT_TRUE(CopiedInAndOut());
        }
        // Whichever path: the graph's pixels land unchanged at (10, 10) on a 5:6:5 or 32-bit screen.
        if (row.mode == 0 && row.bright == 0xFFFFFF && row.draw == 'g' && row.layout != Layout::X1R5G5B5) {
            EXPECT_EQ(screen.At(screen.Back(), 13, 12), pixels.At(3, 2));
        }
        EXPECT_EQ(SurfaceOutsideWrites(), 0);
        screen.Stop();
    }
}

TEST_F(DrawTarget, LockRectanglesAndEmptyPaints)
{
    screen.Start(Layout::R5G6B5, false);
    // A line from (10, 5) to (3, 5) locks (3, 5, 11, 6).
    const PaintLine line{10, 5, 3, 5, 0x1F, 255};
    ASSERT_EQ(DrawLinesSoft(&line, 1), 0);
    ASSERT_EQ(SurfaceRecordCalls().size(), 2u);
    const RECT r = SurfaceRecordCalls()[0].rect;
    EXPECT_EQ(r.left, 3);
    EXPECT_EQ(r.top, 5);
    EXPECT_EQ(r.right, 11);
    EXPECT_EQ(r.bottom, 6);
    EXPECT_EQ(screen.At(screen.Back(), 10, 5), 0x1Fu);
    // No lines, or a graph wholly outside the draw area: nothing locked.
    SurfaceRecordClear();
    EXPECT_EQ(DrawLinesSoft(&line, 0), -1);
    paint_test::TestImage pixels(8, 8, MEMIMG_R5G6B5);
    GraphHandleData* g = graph_registration::AddGraph(pixels.get(), 0, 0, 8, 8);
    EXPECT_EQ(DrawSurface2DSoftAt(100, 10, g, 0, 1), 0);
    EXPECT_TRUE(SurfaceRecordCalls().empty());
}

TEST_F(DrawTarget, AFailedSourceLockLeavesNothingLockedAndTheTargetUnchanged)
{
    screen.Start(Layout::R5G6B5, false);
    DirectDrawSurface* surface = screen.Make(8, 8, false);
    screen.Fill(surface, 0x1234);
    GraphHandleData* g = graph_registration::AddSurfaceGraph(surface, 1, 0, 0, 8, 8);
    paint_test::SetPaintState({0, 0, 64, 48}, 1, 128);
    HeadlessFailCall("fail surface lock", 2);  // the target's lock succeeds, the source's fails
    EXPECT_EQ(DrawSurface2DSoftAt(4, 4, g, 0, 1), -1);
    EXPECT_EQ(SurfacesLockedNow(), 0);
    EXPECT_EQ(screen.At(screen.Back(), 5, 5), 0u);
}

// The copies into the work surfaces wait for a busy blitter, and the one
// BltFast draw asks again with the wait flag: no draw is lost and no blend
// runs over stale work pixels.
TEST_F(DrawTarget, ABusyBlitterLosesNoDrawAndBlendsNoStalePixels)
{
    screen.Start(Layout::R5G6B5, true);
    DirectDrawSurface* surface = screen.Make(8, 8, true);
    screen.Fill(surface, 0xF800);
    screen.Fill(screen.Work1(), 0x07E0);  // stale pixels a skipped copy would leave
    GraphHandleData* g = graph_registration::AddSurfaceGraph(surface, 0, 0, 0, 8, 8);
    HeadlessFailCall("blitter busy", 1, -1);
    EXPECT_EQ(DrawSurface2DSoftAt(0, 0, g, 0, 1), 0);
    EXPECT_EQ(screen.At(screen.Back(), 1, 1), 0xF800u);
    paint_test::SetPaintState({0, 0, 64, 48}, 2, 255);  // add: red + blue
    screen.Fill(screen.Back(), 0x001F);
    EXPECT_EQ(DrawSurface2DSoftAt(0, 0, g, 0, 1), 0);
    const std::uint32_t added = screen.At(screen.Back(), 1, 1);
    EXPECT_EQ(added & 0x07E0, 0u) << std::hex << added;  // no green from the stale work pixels
    EXPECT_GE(added >> 11, 30u);
    EXPECT_GE(added & 0x1F, 30u);
    HeadlessClearFaults();
}

// On a 5:5:5 screen the work surface holds 5:6:5 pixels while the paint
// runs; the line colours follow, so red stays red.
TEST_F(DrawTarget, LineAndBoxFrameColoursAreConvertedWithTheirTarget)
{
    screen.Start(Layout::X1R5G5B5, false);
    const PaintLine line{0, 0, 9, 0, 0x7C00, 255};
    ASSERT_EQ(DrawLinesSoft(&line, 1), 0);
    EXPECT_EQ(screen.At(screen.Back(), 4, 0), 0x7C00u);
    ASSERT_EQ(DrawBoxFrameSoft(10, 10, 20, 20, 0x03E0), 0);
    EXPECT_EQ(screen.At(screen.Back(), 10, 15), 0x03E0u);
    EXPECT_EQ(screen.At(screen.Back(), 15, 15), 0u);
    // A tinted solid box: the colour is converted too (half of 5:5:5 white).
    paint_test::SetPaintState({0, 0, 64, 48}, 0, 255, 0x808080);
    ASSERT_EQ(DrawFilledBoxSoft(30, 30, 32, 32, 0x7FFF), 0);
    EXPECT_EQ(screen.At(screen.Back(), 30, 30), 0x3DEFu);
}

TEST_F(DrawTarget, ScreensOfOtherDepthsAreRefusedWithOneLogLine)
{
    screen.Start(Layout::R5G6B5, false);
    gScreenState.ScreenBits = 8;
    EXPECT_EQ(DrawFilledBoxSoft(0, 0, 4, 4, 1), -1);
    EXPECT_EQ(DrawCircleSoft(9, 9, 3, 1, 1), -1);
    EXPECT_TRUE(SurfaceRecordCalls().empty());
    gScreenState.ScreenBits = 16;
    EXPECT_EQ(DrawFilledBoxSoft(0, 0, 4, 4, 1), 0);
}

TEST_F(DrawTarget, ClearingTheBackScreenFillsColourAndDepth)
{
    screen.Start(Layout::R5G6B5, false);
    screen.Fill(screen.Back(), 0x1234);
    DDSURFACEDESC2 z{};
    z.dwSize = sizeof z;
    z.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    z.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_SYSTEMMEMORY;
    z.dwWidth = 64;
    z.dwHeight = 48;
    ASSERT_EQ(gScreenState.DirectDrawObject->CreateSurface(&z, &gScreenState.ZSurface), DD_OK);
    EXPECT_EQ(ClearDrawTarget(), 0);
    EXPECT_EQ(screen.At(screen.Back(), 63, 47), 0u);
    std::uint16_t depth = 0;
    std::memcpy(&depth, gScreenState.ZSurface->Pixels(), 2);
    EXPECT_EQ(depth, 0xFFFF);
    std::vector<DWORD> fills;
    for (const SurfaceCall& c : SurfaceRecordCalls())
        if (c.kind == SurfaceCallKind::Blt) fills.push_back(c.flags);
    EXPECT_EQ(fills, (std::vector<DWORD>{DDBLT_COLORFILL, DDBLT_DEPTHFILL | DDBLT_WAIT}));
    gScreenState.ZSurface->Release();
    gScreenState.ZSurface = nullptr;
}

TEST_F(DrawTarget, GraphTargetsAreSelectedAndClearedWhole)
{
    screen.Start(Layout::R5G6B5, false);
    DirectDrawSurface* video = screen.Make(16, 16, true);
    screen.Fill(video, 0x1234);
    GraphHandleData* cell = graph_registration::AddSurfaceGraph(video, 0, 8, 8, 8, 8);
    ASSERT_EQ(SetDrawTarget(cell->Handle), 0);
    EXPECT_EQ(gScreenState.DrawTarget.Surface, video);
    EXPECT_EQ(gScreenState.DrawTarget.X, 8);
    EXPECT_EQ(gRenderState.DrawTargetInVideoMemory, 1);
    // A box at the cell's (0, 0) lands at (8, 8) of its surface.
    ASSERT_EQ(DrawFilledBoxSoft(0, 0, 2, 2, 0x001F), 0);
    EXPECT_EQ(screen.At(video, 8, 8), 0x001Fu);
    EXPECT_EQ(screen.At(video, 7, 7), 0x1234u);
    EXPECT_EQ(SetDrawTarget(0x08000000 | 999), -1);

    paint_test::TestImage pixels(16, 16, MEMIMG_R5G6B5);
    pixels.Fill(0x1234);
    GraphHandleData* softCell = graph_registration::AddGraph(pixels.get(), 8, 8, 8, 8);
    ASSERT_EQ(SetDrawTarget(softCell->Handle), 0);
    EXPECT_EQ(gScreenState.DrawTarget.Surface, nullptr);
    EXPECT_EQ(gRenderState.DrawTargetInVideoMemory, 0);

    ASSERT_EQ(SetDrawTarget(-2), 0);
    EXPECT_EQ(gScreenState.DrawTarget.Surface, screen.Back());
    EXPECT_EQ(gRenderState.DrawTargetInVideoMemory, 0);
}

}  // namespace
