// A picture drawn onto itself on the DirectDraw path (Direct3D refused), with
// the one surface copy: every pixel it covers shows the picture as it was
// before the draw, moved, whichever way it moves, keyed or not, at 16 and 32
// bits; every other pixel keeps its own.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace {

constexpr int kSelfW = 64, kSelfH = 48;

// The picture's pixels as the back screen shows them, drawn at (0, 0).
std::vector<DWORD> ShownPicture(int graph)
{
    std::vector<DWORD> pixels;
    EXPECT_EQ(SelectDrawTarget(-2), 0);
    EXPECT_EQ(ClearScreen(), 0);
    EXPECT_EQ(BlitGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(PresentScreen(), 0);
    const HeadlessFrame f = HeadlessLastFrame();
    if (f.width < kSelfW || f.height < kSelfH) return pixels;
    for (int y = 0; y < kSelfH; ++y)
        for (int x = 0; x < kSelfW; ++x) pixels.push_back(f.At(x, y));
    return pixels;
}

struct SelfDraw {
    const char* name;
    int x, y;          // where the part lands
    int sx, sy, w, h;  // the part of the picture drawn
    int transparent;
    int (*draw)(int graph);
};

const SelfDraw kSelfDraws[] = {
    {"down, keyed", 0, 3, 0, 0, kSelfW, kSelfH, 1, [](int a) { return BlitGraph(0, 3, a, 1); }},
    {"down and right", 1, 1, 0, 0, kSelfW, kSelfH, 0, [](int a) { return BlitGraph(1, 1, a, 0); }},
    {"part, down and right, keyed", 5, 4, 0, 0, 32, 24, 1,
     [](int a) { return BlitGraphRect(5, 4, 0, 0, 32, 24, a, 1, 0); }},
    {"up and left, keyed", -2, -3, 0, 0, kSelfW, kSelfH, 1, [](int a) { return BlitGraph(-2, -3, a, 1); }},
    {"part, right within its rows, keyed", 6, 10, 0, 10, 40, 20, 1,
     [](int a) { return BlitGraphRect(6, 10, 0, 10, 40, 20, a, 1, 0); }},
    {"part, down and left", 0, 20, 9, 2, 50, 26, 0, [](int a) { return BlitGraphRect(0, 20, 9, 2, 50, 26, a, 0, 0); }},
};

class DDrawSelfCopyTest : public GraphicsTest, public ::testing::WithParamInterface<int> {};

TEST_P(DDrawSelfCopyTest, APictureDrawnOntoItselfShowsItselfAsItWasMoved)
{
    const int bits = GetParam();
    StartWithoutDevice(bits);
    if (HasFatalFailure()) return;
    // Every pixel its own colour, none of them black (the transparent colour).
    image_fixtures::WriteBmpFile("self.bmp", kSelfW, kSelfH,
                                 [](int x, int y) { return static_cast<std::uint32_t>(x * 4 << 16 | y * 4 << 8 | 8); });
    for (const SelfDraw& d : kSelfDraws) {
        SCOPED_TRACE(d.name);
        const int a = LoadGraphFromFile("self.bmp");
        ASSERT_NE(a, -1);
        const std::vector<DWORD> before = ShownPicture(a);
        ASSERT_EQ(before.size(), static_cast<std::size_t>(kSelfW * kSelfH));
        ASSERT_EQ(SelectDrawTarget(a), 0);
        EXPECT_EQ(d.draw(a), 0);
        const std::vector<DWORD> after = ShownPicture(a);
        ASSERT_EQ(after.size(), before.size());
        int wrong = 0;
        for (int y = 0; y < kSelfH; ++y)
            for (int x = 0; x < kSelfW; ++x) {
                const bool covered = x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h;
                const DWORD want =
                    covered ? before[(d.sy + y - d.y) * kSelfW + d.sx + x - d.x] : before[y * kSelfW + x];
                const DWORD got = after[y * kSelfW + x];
                if (got != want && ++wrong <= 3)
                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << got << ", not " << want;
            }
        EXPECT_EQ(wrong, 0);
        ASSERT_EQ(DeleteGraphHandle(a, 0), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, DDrawSelfCopyTest, ::testing::Values(16, 32));

}  // namespace
