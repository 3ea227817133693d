// Software draw entries on the software screen and on locked surfaces.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <utility>

#include "engine/d3d/d3d.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"
#include "engine/ddraw/surface_screen_fixture.h"
#include "platform/ddraw/surface_record.h"
#include "engine/soft/render_state.h"
#include "engine/ddraw/draw_soft.h"
#include "engine/soft/paint_triangle.h"
#include "support/paint_test_images.h"
#include "support/graph_registration.h"

using paint_test::SetPaintState;
using paint_test::TestImage;

namespace {

using Point = std::pair<int, int>;

// Works purely in memory: SetUp leaves no screen selected, so a test that wants to paint must call
// UseSoftwareScreen itself. target outlives the test body, which matters because the screen state
// refers to its image until TearDown resets the registration.
class DrawSoftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        graph_registration::Reset();
        SurfaceRecordReset();
        SurfaceRecordStart();
        // The draw area equals the 64 by 48 target, so clipping to it and clipping to the image
        // come to the same edges.
        SetPaintState({0, 0, 64, 48});
        // The counters run on across tests, so the values at the start are kept and the tests
        // compare differences.
        flushesBefore_ = G_D3D_CallCounts().flushes;
        endScenesBefore_ = G_D3D_CallCounts().endScenes;
    }
    void TearDown() override
    {
        graph_registration::Reset();
        SurfaceRecordReset();
    }
    TestImage target{64, 48, MEMIMG_X8R8G8B8};
    long flushesBefore_ = 0, endScenesBefore_ = 0;
};

// A set makes the comparison independent of the order in which Changed lists the pixels, and its
// size counts distinct positions.
std::set<Point> ChangedSet(const TestImage& img, std::uint32_t background)
{
    const auto v = img.Changed(background);
    return {v.begin(), v.end()};
}

}  // namespace

TEST_F(DrawSoftTest, WithoutScreenEveryEntryFails)
{
    // No screen is selected after the reset in SetUp, so -1 is expected even for arguments that
    // would otherwise paint, such as a circle of radius 3.
    GraphHandleData graph{};
    const PaintTriangle tri{{{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}}};
    EXPECT_EQ(DrawCircleSoft(5, 5, 3, 1, 1), -1);
    EXPECT_EQ(DrawSurface2DStretchedSoft(0, 0, 8, 8, &graph, 0, 1), -1);
    EXPECT_EQ(DrawSurface2DRotatedSoft(5.0f, 5.0f, 1.0, 0.0, &graph, 0, 0), -1);
    EXPECT_EQ(DrawTriangleSoft(&tri, nullptr, 0, 1), -1);
    EXPECT_EQ(DrawFilledBoxSoft(0, 0, 4, 4, 1), -1);
    EXPECT_EQ(DrawBoxFrameSoft(0, 0, 4, 4, 1), -1);
    EXPECT_EQ(DrawQuadSoft(0, 0, 4, 0, 0, 4, 4, 4, &graph, 0), -1);
    EXPECT_EQ(DrawQuadSoftF(0, 0, 4, 0, 0, 4, 4, 4, nullptr, 0), -1);
}

TEST_F(DrawSoftTest, SoftwareModePaintsTheTargetOrTheMask)
{
    graph_registration::UseSoftwareScreen(target.get());
    // The second corner lies above and to the left of the first. The far edges are exclusive, so
    // columns 5 to 9 and rows 5 to 9 are painted, which is 5 * 5 = 25 pixels.
    EXPECT_EQ(DrawFilledBoxSoft(10, 10, 5, 5, 0x123456), 0);
    EXPECT_EQ(ChangedSet(target, 0).size(), 25u);

    TestImage mask(64, 48, MEMIMG_X8R8G8B8);
    graph_registration::SetMask(mask.get(), 1);
    // The box painted above has to be wiped first, or the check that the target stays empty while
    // the mask is set would see its 25 pixels.
    target.Fill(0);
    EXPECT_EQ(DrawCircleSoft(20, 20, 4, 0x123456, 1), 0);
    EXPECT_EQ(DrawBoxFrameSoft(1, 1, 5, 5, 0x123456), 0);
    EXPECT_TRUE(target.Changed(0).empty());
    EXPECT_FALSE(mask.Changed(0).empty());
    // Painting into images must not touch DirectDraw or Direct3D: no surface call is recorded and
    // no flush is counted for the three draws above.
    EXPECT_TRUE(SurfaceRecordCalls().empty());
    EXPECT_EQ((G_D3D_CallCounts().flushes - flushesBefore_), 0);
}

TEST_F(DrawSoftTest, BoxFrameOutlinesTheBox)
{
    graph_registration::UseSoftwareScreen(target.get());
    DrawBoxFrameSoft(10, 10, 20, 15, 0x00FFFFFF);
    std::set<Point> want;
    // Right and bottom are exclusive, so for the box (10, 10) to (20, 15) the last column is 19
    // and the last row is 14. The set absorbs the corners, which both loops insert.
    for (int x = 10; x < 20; ++x) want.insert({x, 10}), want.insert({x, 14});
    for (int y = 10; y < 15; ++y) want.insert({10, y}), want.insert({19, y});
    EXPECT_EQ(ChangedSet(target, 0), want);
}

TEST_F(DrawSoftTest, QuadIsTwoTrianglesAlongTheDiagonal)
{
    TestImage surface(8, 8, MEMIMG_X8R8G8B8);
    surface.FillPattern(9);
    GraphHandleData* g = graph_registration::AddGraph(surface.get(), 0, 0, 8, 8);
    graph_registration::UseSoftwareScreen(target.get());
    // The corners go top left, top right, bottom left, bottom right, not around the outline. The
    // fraction is cut off rather than rounded: 3.9 has to become 3 to match the triangles painted
    // directly below.
    DrawQuadSoftF(3.9f, 2.0f, 20.0f, 4.0f, 5.0f, 18.0f, 22.0f, 21.0f, g, 0);

    TestImage direct(64, 48, MEMIMG_X8R8G8B8);
    // The two triangles share the edge from the second corner (20, 4) to the third (5, 18). Source
    // coordinates run to the exclusive edge, 8 for an 8 pixel graph, not 7.
    const PaintTriangle a{{{3, 2, 0, 0}, {20, 4, 8, 0}, {5, 18, 0, 8}}};
    const PaintTriangle b{{{20, 4, 8, 0}, {5, 18, 0, 8}, {22, 21, 8, 8}}};
    PaintMemImgTriangle(direct.get(), surface.get(), &a, 0, nullptr, 0);
    PaintMemImgTriangle(direct.get(), surface.get(), &b, 0, nullptr, 0);
    // Two empty images would also compare equal, so the reference must have painted something
    // before the comparison means anything.
    EXPECT_FALSE(direct.Changed(0).empty());
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(target.At(x, y), direct.At(x, y)) << x << "," << y;
}

// The same draws on DirectDraw surfaces: a back surface and graphs on
// surfaces or in memory images.
class DrawSoftOnSurfaces : public ::testing::TestWithParam<std::tuple<surface_screen::Layout, bool>> {
protected:
    void SetUp() override
    {
        screen.Start(std::get<0>(GetParam()), std::get<1>(GetParam()));
        // Taken after the screen has started, so calls made while starting it are not charged to
        // the test.
        flushesBefore_ = G_D3D_CallCounts().flushes;
        endScenesBefore_ = G_D3D_CallCounts().endScenes;
    }
    void TearDown() override { screen.Stop(); }
    // Rectangles locked on surface, in order.
    static std::vector<RECT> LocksOn(const DirectDrawSurface* surface)
    {
        std::vector<RECT> out;
        // The record grows through the whole test, so callers look at the last entry or compare
        // sizes before and after a draw.
        for (const SurfaceCall& c : SurfaceRecordCalls())
            if (c.kind == SurfaceCallKind::Lock && c.surface == surface) out.push_back(c.rect);
        return out;
    }
    // Rectangles read from surface: locked in place or copied to a work surface.
    static std::vector<RECT> ReadsOf(const DirectDrawSurface* surface)
    {
        std::vector<RECT> out;
        for (const SurfaceCall& c : SurfaceRecordCalls()) {
            if (c.kind == SurfaceCallKind::Lock && c.surface == surface) out.push_back(c.rect);
            // A source that cannot be locked in place is copied with BltFast and the lock then
            // falls on the work surface, so the copy's source rectangle tells which pixels were
            // read.
            if (c.kind == SurfaceCallKind::BltFast && c.source == surface) out.push_back(c.sourceRect);
        }
        return out;
    }
    surface_screen::Screen screen;
    long flushesBefore_ = 0, endScenesBefore_ = 0;
};

TEST_P(DrawSoftOnSurfaces, PaintersLockOnlyTheRectangleTheyTouch)
{
    // Radius 0 draws nothing and takes no lock.
    EXPECT_EQ(DrawCircleSoft(20, 20, 0, 0x001F, 1), 0);
    EXPECT_TRUE(LocksOn(screen.Back()).empty());
    EXPECT_EQ(DrawCircleSoft(20, 20, 5, 0x001F, 1), 0);
    // A fatal assertion, because the next lines index the first element. The lock runs from 20 - 5
    // - 1 = 14 on the left to 20 + 5 + 1 = 26 at the bottom, and that last edge is exclusive.
    ASSERT_EQ(LocksOn(screen.Back()).size(), 1u);
    EXPECT_EQ(LocksOn(screen.Back())[0].left, 14);
    EXPECT_EQ(LocksOn(screen.Back())[0].bottom, 26);
    EXPECT_EQ(screen.At(screen.Back(), 20, 20), 0x001Fu);
    // One flush and one scene end for each of the two circle calls, so the radius 0 call counts as
    // well although it takes no lock.
    EXPECT_EQ((G_D3D_CallCounts().flushes - flushesBefore_), 2);
    EXPECT_EQ((G_D3D_CallCounts().endScenes - endScenesBefore_), 2);

    // Corners in any order are locked in order.
    EXPECT_EQ(DrawFilledBoxSoft(30, 30, 25, 20, 0x001F), 0);
    const RECT box = LocksOn(screen.Back()).back();
    EXPECT_EQ(box.left, 25);
    EXPECT_EQ(box.top, 20);
    EXPECT_EQ(box.right, 30);
    EXPECT_EQ(box.bottom, 30);

    // Makes the next surface lock fail. The box must then report -1 and leave its pixels alone,
    // which the check at (2, 2), inside the box, confirms.
    HeadlessFailCall("fail surface lock", 1);
    EXPECT_EQ(DrawFilledBoxSoft(1, 1, 4, 4, 0x001F), -1);
    EXPECT_EQ(screen.At(screen.Back(), 2, 2), 0u);
    EXPECT_EQ(SurfaceOutsideWrites(), 0);
}

TEST_P(DrawSoftOnSurfaces, StretchedDrawLocksOnlyWhatItReads)
{
    DirectDrawSurface* pixels = screen.Make(16, 8, false);
    // The image only supplies raw pixel values of the right width, so the 5:5:5 screen shares the
    // 16-bit form with 5:6:5.
    TestImage pattern(16, 8, screen.Bytes() == 2 ? MEMIMG_R5G6B5 : MEMIMG_X8R8G8B8);
    pattern.FillPattern(2);
    screen.CopyIn(pixels, pattern);
    // The arguments after the memory flag are x, y, width and height: this graph covers columns 2
    // to 4 and rows 1 to 4 of the surface, so its exclusive right edge is 2 + 3 = 5.
    GraphHandleData* g3 = graph_registration::AddSurfaceGraph(pixels, 1, 2, 1, 3, 4);
    GraphHandleData* g8 = graph_registration::AddSurfaceGraph(pixels, 1, 0, 0, 8, 8);

    // Its own size, not mirrored: the unscaled path.
    EXPECT_EQ(DrawSurface2DStretchedSoft(5, 5, 13, 13, g8, 0, 1), 0);
    EXPECT_EQ(screen.At(screen.Back(), 5, 5), pattern.At(0, 0));
    // Reads pile up in the record, so this count is the base for telling whether the following
    // draws read the surface at all.
    const std::size_t locks = ReadsOf(pixels).size();
    // Wholly outside the draw area: nothing to draw (0), without a lock.
    EXPECT_EQ(DrawSurface2DStretchedSoft(100, 100, 120, 120, g3, 0, 1), 0);
    EXPECT_EQ(ReadsOf(pixels).size(), locks);
    // 3 columns stretched to 10 round the far edge up past the graph: kept
    // inside (the graph starts at column 2 of its surface).
    EXPECT_EQ(DrawSurface2DStretchedSoft(0, 0, 10, 4, g3, 0, 1), 0);
    ASSERT_EQ(ReadsOf(pixels).size(), locks + 1);
    EXPECT_EQ(ReadsOf(pixels).back().right, 5);
    // Mirrored and clipped on the left: the source columns count from the right edge.
    SetPaintState({4, 0, 64, 48});
    // Mirrored, destination column x shows source column 7 - x. The draw area starts at x = 4, so
    // columns 4 to 7 remain and show source columns 3 down to 0, hence a read from 0 to 4.
    EXPECT_EQ(DrawSurface2DStretchedSoft(8, 0, 0, 4, g8, 0, 1), 0);
    EXPECT_EQ(ReadsOf(pixels).back().left, 0);
    EXPECT_EQ(ReadsOf(pixels).back().right, 4);
    // ReadsOf serves for the back surface too, since it may be locked directly or first copied to
    // a work surface, depending on the layout and memory of this run.
    ASSERT_FALSE(ReadsOf(screen.Back()).empty());
    EXPECT_EQ(ReadsOf(screen.Back()).back().left, 4);
    // Clipped inside a graph pixel: 3 columns stretched to 30 and cut to
    // x 15-25 show columns 1 and 2, both read (the graph starts at column 2
    // of its surface).
    SetPaintState({15, 0, 25, 48});
    EXPECT_EQ(DrawSurface2DStretchedSoft(0, 0, 30, 4, g3, 0, 1), 0);
    EXPECT_EQ(ReadsOf(pixels).back().left, 3);
    EXPECT_EQ(ReadsOf(pixels).back().right, 5);
}

// A box outline takes its corners in either order: the same result and the
// same pixels, also for a box over the whole coordinate range (whose last
// column and row lie beyond the surface) given from its far corner.
TEST_P(DrawSoftOnSurfaces, BoxOutlinesTakeTheirCornersInEitherOrder)
{
    // The width kMax - kMin does not fit in an int, so this box also exercises the outline where a
    // plain subtraction of its corners would overflow.
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    const int colour = screen.Bytes() == 2 ? 0xF81F : 0x00C0FFEE;
    const auto outline = [&](int x1, int y1, int x2, int y2, int* result) {
        // Clearing first keeps pixels of the previous corner order out of the snapshot; otherwise
        // a draw that painted nothing could still match.
        screen.Fill(screen.Back(), 0);
        *result = DrawBoxFrameSoft(x1, y1, x2, y2, colour);
        std::vector<std::uint32_t> pixels;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) pixels.push_back(screen.At(screen.Back(), x, y));
        return pixels;
    };
    // The last box is a single row, so its top and bottom edges coincide on row 3, while its side
    // columns, -5 and 69, fall outside the surface.
    const RECT boxes[] = {{10, 20, 30, 40}, {kMin, kMin, kMax, kMax}, {-5, 3, 70, 4}};
    for (const RECT& b : boxes) {
        int ordered = 1;
        const std::vector<std::uint32_t> want = outline(b.left, b.top, b.right, b.bottom, &ordered);
        EXPECT_EQ(ordered, 0);
        // The tuples list both x values before both y values, unlike the argument order of
        // outline. They swap x alone, y alone, then both.
        for (const auto& [x1, x2, y1, y2] : {std::tuple{b.right, b.left, b.top, b.bottom},
                                             std::tuple{b.left, b.right, b.bottom, b.top},
                                             std::tuple{b.right, b.left, b.bottom, b.top}}) {
            SCOPED_TRACE(::testing::Message() << x1 << "," << y1 << " - " << x2 << "," << y2);
            int result = 1;
            EXPECT_TRUE(outline(x1, y1, x2, y2, &result) == want);
            EXPECT_EQ(result, ordered);
        }
    }
}

// Every pixel a draw writes lies inside its lock: drawing through locks gives
// exactly what the software screen gives, and strict locks see no write
// outside the locked rectangle. The graphs' pixels are in memory images, in
// system-memory surfaces and in video-memory surfaces, and the draws blend.
TEST_P(DrawSoftOnSurfaces, LockedDrawsMatchTheSoftwareScreen)
{
    if (std::get<0>(GetParam()) == surface_screen::Layout::X1R5G5B5) GTEST_SKIP() << "the software screen has no 5:5:5 form";
    const int type = screen.Bytes() == 2 ? MEMIMG_R5G6B5 : MEMIMG_X8R8G8B8;
    TestImage pixels(12, 10, type);
    pixels.FillPattern(1);
    // The zero pixels fill columns 0 to 4 of rows 6 to 9. The smaller graph, columns 3 to 9 and
    // rows 2 to 6, still takes in two of them, at (3, 6) and (4, 6), so both graphs have something
    // to leave out when trans is set.
    for (int y = 6; y < 10; ++y)
        for (int x = 0; x < 5; ++x) pixels.Set(x, y, 0);  // a transparent corner
    DirectDrawSurface* system = screen.Make(12, 10, false);
    DirectDrawSurface* video = screen.Make(12, 10, true);
    screen.CopyIn(system, pixels);
    screen.CopyIn(video, pixels);
    GraphHandleData* soft[2] = {graph_registration::AddGraph(pixels.get(), 0, 0, 12, 10),
                                graph_registration::AddGraph(pixels.get(), 3, 2, 7, 5)};
    // Indexed by store, then by which. The entries of a column show the same pixels from different
    // memory, so one software result serves as the reference for all three.
    GraphHandleData* onSurface[3][2] = {
        {soft[0], soft[1]},
        {graph_registration::AddSurfaceGraph(system, 1, 0, 0, 12, 10), graph_registration::AddSurfaceGraph(system, 1, 3, 2, 7, 5)},
        {graph_registration::AddSurfaceGraph(video, 0, 0, 0, 12, 10), graph_registration::AddSurfaceGraph(video, 0, 3, 2, 7, 5)},
    };
    const struct {
        int mode, param;
        std::uint32_t bright;
    } states[] = {{0, 255, 0xFFFFFF}, {1, 128, 0xFFFFFF}, {1, 255, 0x80C0FF}, {2, 200, 0xFFFFFF}, {4, 255, 0xFFFFFF}};
    TestImage soft64(64, 48, type);
    std::mt19937 rng(42);
    // Positions reach past the 64 by 48 screen on all sides, so many shapes are clipped or miss it
    // entirely.
    std::uniform_int_distribution<int> pos(-8, 70), kind(0, 7), any(0, 1 << 30);
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f), scale(0.2f, 4.0f);
    for (int n = 0; n < 400; ++n) {
        // The random values are drawn for each case whether or not its kind uses them. Adding or
        // moving a draw shifts the later cases, and a case number from an old failure then means a
        // different shape.
        const int k = kind(rng);
        const int which = any(rng) % 2, store = any(rng) % 3;
        const auto& st = states[any(rng) % 5];
        const int trans = any(rng) % 2;
        const int w = soft[which]->Width, h = soft[which]->Height;
        // Values in a braced list are evaluated from left to right, which function arguments do
        // not guarantee, so the coordinates take their random numbers in a fixed order.
        const PaintTriangle tri{{{pos(rng), pos(rng), 0, 0}, {pos(rng), pos(rng), w, 0}, {pos(rng), pos(rng), 0, h}}};
        const int q[8] = {pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng)};
        const float cx = static_cast<float>(pos(rng)), cy = static_cast<float>(pos(rng));
        const float a = angle(rng), sc = scale(rng);
        const int turn = any(rng) % 2;
        const bool solid = any(rng) % 2;
        const int colour = type == MEMIMG_R5G6B5 ? 0xF81F : 0x00C0FFEE;
        const PaintLine lines[2] = {{q[0], q[1], q[2], q[3], colour, st.param}, {q[4], q[5], q[6], q[7], colour, st.param}};
        // Both runs go through this one function with the same captured arguments, so the graph
        // and the screen state are all that differ between them. Lines, boxes and circles ignore
        // g.
        const auto draw = [&](GraphHandleData* g) {
            switch (k) {
            case 0: return DrawTriangleSoft(&tri, solid ? nullptr : g, trans, colour);
            case 1: return DrawQuadSoft(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], g, trans);
            case 2: return DrawSurface2DRotatedSoft(cx, cy, sc, a, g, trans, turn);
            case 3: return DrawSurface2DStretchedSoft(q[0], q[1], q[2], q[3], g, trans, 1);
            case 4: return DrawSurface2DSoftAt(q[0], q[1], g, trans, 1);
            case 5: return DrawLinesSoft(lines, 2);
            case 6: return solid ? DrawFilledBoxSoft(q[0], q[1], q[2], q[3], colour) : DrawBoxFrameSoft(q[0], q[1], q[2], q[3], colour);
            // (radius 0 is left out: on locked surfaces it draws nothing by design)
            default: return DrawCircleSoft(q[0], q[1], 1 + (q[2] & 15), colour, q[3] & 1);
            }
        };
        SetPaintState({0, 0, 64, 48}, st.mode, st.param, st.bright);
        soft64.Fill(0);
        screen.Fill(screen.Back(), 0);
        // The software run puts its own image into the draw target, so the surface target is saved
        // here and put back before the second draw.
        DrawTargetState kept = gScreenState.DrawTarget;
        gScreenState.SoftwareMode = 1;
        gScreenState.DrawTarget.Image = soft64.get();
        const int softResult = draw(soft[which]);
        gScreenState.SoftwareMode = 0;
        gScreenState.DrawTarget = kept;
        const int result = draw(onSurface[store][which]);
        // A stretch to an empty rectangle or wholly outside, and a box or
        // line list wholly outside, fail on surfaces only.
        if (softResult == 0 && result != 0) {
            // The results may differ in this one direction, and only when the software run painted
            // nothing. A surface draw that fails where pixels were expected stops the test here.
            ASSERT_TRUE(soft64.Changed(0).empty()) << "case " << n << " kind " << k;
            continue;
        }
        ASSERT_EQ(result, softResult) << "case " << n << " kind " << k;
        ASSERT_EQ(SurfaceOutsideWrites(), 0) << "case " << n << " kind " << k;
        // Differs gives the first differing position, or -1 as its first value when the surface
        // and the image agree.
        const auto at = screen.Differs(screen.Back(), soft64);
        ASSERT_EQ(at.first, -1) << "case " << n << " kind " << k << " store " << store << " mode " << st.mode
                                << " at " << at.first << "," << at.second;
    }
}

// Back surface in system or video memory.
INSTANTIATE_TEST_SUITE_P(Layouts, DrawSoftOnSurfaces,
                         ::testing::Combine(::testing::Values(surface_screen::Layout::R5G6B5,
                                                              surface_screen::Layout::X1R5G5B5,
                                                              surface_screen::Layout::X8R8G8B8),
                                            ::testing::Bool()));
