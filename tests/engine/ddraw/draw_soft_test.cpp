// Software draw entries on the software screen and on locked surfaces.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <utility>

#include "engine/d3d/d3d.h"
#include "engine/ddraw/standin_screen.h"
#include "engine/soft/render_state.h"
#include "engine/ddraw/draw_soft.h"
#include "engine/soft/paint_triangle.h"
#include "support/paint_test_images.h"

using paint_test::SetPaintState;
using paint_test::TestImage;

namespace {

using Point = std::pair<int, int>;

class DrawSoftTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        standin_screen::Reset();
        standin_screen::SetStrictLocks(true);
        SetPaintState({0, 0, 64, 48});
        flushesBefore_ = G_D3D_CallCounts().flushes;
        endScenesBefore_ = G_D3D_CallCounts().endScenes;
    }
    void TearDown() override { standin_screen::Reset(); }
    TestImage target{64, 48, MEMIMG_X8R8G8B8};
    long flushesBefore_ = 0, endScenesBefore_ = 0;
};

std::set<Point> ChangedSet(const TestImage& img, std::uint32_t background)
{
    const auto v = img.Changed(background);
    return {v.begin(), v.end()};
}

}  // namespace

TEST_F(DrawSoftTest, WithoutScreenEveryEntryButTheQuadFails)
{
    GraphHandleData graph{0, 4, 4};
    const PaintTriangle tri{{{0, 0, 0, 0}, {4, 0, 0, 0}, {0, 4, 0, 0}}};
    EXPECT_EQ(DrawCircleSoft(5, 5, 3, 1, 1), -1);
    EXPECT_EQ(DrawSurface2DStretchedSoft(0, 0, 8, 8, &graph, 0, 1), -1);
    EXPECT_EQ(DrawSurface2DRotatedSoft(5.0f, 5.0f, 1.0, 0.0, &graph, 0, 0), -1);
    EXPECT_EQ(DrawTriangleSoft(&tri, nullptr, 0, 1), -1);
    EXPECT_EQ(DrawFilledBoxSoft(0, 0, 4, 4, 1), -1);
    EXPECT_EQ(DrawBoxFrameSoft(0, 0, 4, 4, 1), -1);
    EXPECT_EQ(DrawQuadSoft(0, 0, 4, 0, 0, 4, 4, 4, &graph, 0), 0);
}

TEST_F(DrawSoftTest, SoftwareModePaintsTheTargetOrTheMask)
{
    standin_screen::UseSoftwareScreen(target.get());
    EXPECT_EQ(DrawFilledBoxSoft(10, 10, 5, 5, 0x123456), 0);
    EXPECT_EQ(ChangedSet(target, 0).size(), 25u);

    TestImage mask(64, 48, MEMIMG_X8R8G8B8);
    standin_screen::SetMask(mask.get(), 1);
    target.Fill(0);
    EXPECT_EQ(DrawCircleSoft(20, 20, 4, 0x123456, 1), 0);
    EXPECT_EQ(DrawBoxFrameSoft(1, 1, 5, 5, 0x123456), 0);
    EXPECT_TRUE(target.Changed(0).empty());
    EXPECT_FALSE(mask.Changed(0).empty());
    EXPECT_TRUE(standin_screen::Locks().empty());
    EXPECT_EQ((G_D3D_CallCounts().flushes - flushesBefore_), 0);
}

TEST_F(DrawSoftTest, BoxFrameOutlinesTheBox)
{
    standin_screen::UseSoftwareScreen(target.get());
    DrawBoxFrameSoft(10, 10, 20, 15, 0x00FFFFFF);
    std::set<Point> want;
    for (int x = 10; x < 20; ++x) want.insert({x, 10}), want.insert({x, 14});
    for (int y = 10; y < 15; ++y) want.insert({10, y}), want.insert({19, y});
    EXPECT_EQ(ChangedSet(target, 0), want);
}

TEST_F(DrawSoftTest, DirectDrawModeLocksAroundThePainter)
{
    standin_screen::UseDirectDraw(target.get());
    // Radius 0 draws nothing and takes no lock.
    EXPECT_EQ(DrawCircleSoft(20, 20, 0, 0x00FFFFFF, 1), 0);
    EXPECT_TRUE(standin_screen::Locks().empty());
    EXPECT_EQ(DrawCircleSoft(20, 20, 5, 0x00FFFFFF, 1), 0);
    ASSERT_EQ(standin_screen::Locks().size(), 1u);
    const RECT lock = standin_screen::Locks()[0].target;
    EXPECT_EQ(lock.left, 14);
    EXPECT_EQ(lock.bottom, 26);
    EXPECT_EQ(standin_screen::Locks()[0].colourOnly, 1);
    EXPECT_FALSE(target.Changed(0).empty());
    EXPECT_EQ((G_D3D_CallCounts().flushes - flushesBefore_), 2);
    EXPECT_EQ((G_D3D_CallCounts().endScenes - endScenesBefore_), 2);

    standin_screen::FailNextLock();
    EXPECT_EQ(DrawFilledBoxSoft(1, 1, 4, 4, 0x00FFFFFF), -1);
    // Corners in any order are locked in order.
    target.Fill(0);
    EXPECT_EQ(DrawFilledBoxSoft(30, 30, 25, 20, 0x00FFFFFF), 0);
    EXPECT_EQ(ChangedSet(target, 0).size(), 50u);
    EXPECT_EQ(standin_screen::OutsideWrites(), 0);
}

TEST_F(DrawSoftTest, StretchedDrawLocksOnlyWhatItReads)
{
    TestImage surface(16, 8, MEMIMG_X8R8G8B8);
    surface.FillPattern(2);
    GraphHandleData* g3 = standin_screen::AddGraph(surface.get(), 2, 1, 3, 4);
    GraphHandleData* g8 = standin_screen::AddGraph(surface.get(), 0, 0, 8, 8);
    standin_screen::UseDirectDraw(target.get());

    // Its own size, not mirrored: the unscaled path.
    EXPECT_EQ(DrawSurface2DStretchedSoft(5, 5, 13, 13, g8, 0, 1), 0);
    EXPECT_EQ(standin_screen::SoftAtCount(), 1);
    EXPECT_EQ(target.At(5, 5), surface.At(0, 0));
    const size_t locks = standin_screen::Locks().size();
    // Wholly outside the draw area: -1 without a lock.
    EXPECT_EQ(DrawSurface2DStretchedSoft(100, 100, 120, 120, g3, 0, 1), -1);
    EXPECT_EQ(standin_screen::Locks().size(), locks);
    // 3 columns stretched to 10 round the far edge up past the graph: kept inside.
    EXPECT_EQ(DrawSurface2DStretchedSoft(0, 0, 10, 4, g3, 0, 1), 0);
    ASSERT_EQ(standin_screen::Locks().size(), locks + 1);
    EXPECT_EQ(standin_screen::Locks().back().source.right, 3);
    // Mirrored and clipped on the left: the source columns count from the right edge.
    SetPaintState({4, 0, 64, 48});
    EXPECT_EQ(DrawSurface2DStretchedSoft(8, 0, 0, 4, g8, 0, 1), 0);
    const auto& s = standin_screen::Locks().back().source;
    EXPECT_EQ(s.left, 0);
    EXPECT_EQ(s.right, 4);
    EXPECT_EQ(standin_screen::Locks().back().target.left, 4);
}

TEST_F(DrawSoftTest, QuadIsTwoTrianglesAlongTheDiagonal)
{
    TestImage surface(8, 8, MEMIMG_X8R8G8B8);
    surface.FillPattern(9);
    GraphHandleData* g = standin_screen::AddGraph(surface.get(), 0, 0, 8, 8);
    standin_screen::UseSoftwareScreen(target.get());
    DrawQuadSoftF(3.9f, 2.0f, 20.0f, 4.0f, 5.0f, 18.0f, 22.0f, 21.0f, g, 0);

    TestImage direct(64, 48, MEMIMG_X8R8G8B8);
    const PaintTriangle a{{{3, 2, 0, 0}, {20, 4, 8, 0}, {5, 18, 0, 8}}};
    const PaintTriangle b{{{20, 4, 8, 0}, {5, 18, 0, 8}, {22, 21, 8, 8}}};
    PaintMemImgTriangle(direct.get(), surface.get(), &a, 0, nullptr, 0);
    PaintMemImgTriangle(direct.get(), surface.get(), &b, 0, nullptr, 0);
    EXPECT_FALSE(direct.Changed(0).empty());
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(target.At(x, y), direct.At(x, y)) << x << "," << y;
}

// Every pixel a draw writes lies inside its lock: drawing through locks gives
// exactly what the software screen gives, and the stand-in sees no write
// outside the locked rectangle.
TEST_F(DrawSoftTest, LockedDrawsWriteOnlyInsideTheirLocks)
{
    TestImage surface(12, 10, MEMIMG_X8R8G8B8);
    surface.FillPattern(1);
    GraphHandleData* whole = standin_screen::AddGraph(surface.get(), 0, 0, 12, 10);
    GraphHandleData* part = standin_screen::AddGraph(surface.get(), 3, 2, 7, 5);
    TestImage soft(64, 48, MEMIMG_X8R8G8B8), locked(64, 48, MEMIMG_X8R8G8B8);
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pos(-8, 70), kind(0, 4), any(0, 1 << 30);
    std::uniform_real_distribution<float> angle(-7.0f, 7.0f), scale(0.2f, 4.0f);
    for (int n = 0; n < 400; ++n) {
        const int k = kind(rng);
        GraphHandleData* g = any(rng) % 2 ? whole : part;
        const int trans = any(rng) % 2;
        const PaintTriangle tri{{{pos(rng), pos(rng), 0, 0}, {pos(rng), pos(rng), g->Width, 0},
                                 {pos(rng), pos(rng), 0, g->Height}}};
        const int q[8] = {pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng)};
        const float cx = static_cast<float>(pos(rng)), cy = static_cast<float>(pos(rng));
        const float a = angle(rng), s = scale(rng);
        const int turn = any(rng) % 2;
        const bool solid = any(rng) % 2;
        const auto draw = [&]() {
            switch (k) {
            case 0: return DrawTriangleSoft(&tri, solid ? nullptr : g, trans, 0x00C0FFEE);
            case 1: return DrawQuadSoft(q[0], q[1], q[2], q[3], q[4], q[5], q[6], q[7], g, trans);
            case 2: return DrawSurface2DRotatedSoft(cx, cy, s, a, g, trans, turn);
            case 3: return DrawSurface2DStretchedSoft(q[0], q[1], q[2], q[3], g, trans, 1);
            // (radius 0 is left out: on locked surfaces it draws nothing by design)
            default: return DrawCircleSoft(q[0], q[1], 1 + (q[2] & 15), 0x00C0FFEE, q[3] & 1);
            }
        };
        soft.Fill(0);
        locked.Fill(0);
        standin_screen::UseSoftwareScreen(soft.get());
        ASSERT_EQ(draw(), 0);
        standin_screen::UseDirectDraw(locked.get());
        const int result = draw();
        // A stretch to an empty rectangle or wholly outside fails on locked
        // surfaces, and one of the graph's own size takes the unscaled path.
        if (k == 3 && result != 0) {
            ASSERT_TRUE(soft.Changed(0).empty()) << "case " << n;
            continue;
        }
        ASSERT_EQ(result, 0) << "case " << n << " kind " << k;
        ASSERT_EQ(standin_screen::OutsideWrites(), 0) << "case " << n << " kind " << k;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                ASSERT_EQ(locked.At(x, y), soft.At(x, y)) << "case " << n << " kind " << k << " at " << x << "," << y;
    }
}
