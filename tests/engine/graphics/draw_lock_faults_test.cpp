// A box, a sprite and the sprite mirrored (which the software painters draw
// on both paths, also into the mask's store) drawn while one of the locks
// the draw makes fails, each lock in turn, on both paths, with the mask
// screen (all open) and without: into the back screen, a picture keyed by
// black, and pictures with an alpha channel of one piece, of several and a
// cell of a sheet. A draw that gives 0 has landed whole; one that gives -1
// has changed nothing (on the device path a texture that fails to take the
// draw back may keep part of it, but nothing outside it). (Through the mask,
// a picture with an alpha channel is drawn twice into the store: a lock that
// fails in either fails the draw, and the picture keeps all it had.)
#include <cstdlib>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace lock_faults {

enum class Target { Back, Keyed, Alpha, AlphaPieces, AlphaCell };
constexpr Target kTargets[] = {Target::Back, Target::Keyed, Target::Alpha, Target::AlphaPieces, Target::AlphaCell};
const char* const kNames[] = {"back screen", "keyed picture", "alpha picture", "alpha picture in pieces", "alpha cell"};
enum class Drawn { Box, Sprite, MirroredSprite };
const char* const kDrawnNames[] = {", a box", ", a sprite", ", the sprite mirrored"};

constexpr RECT kBox{2, 2, 10, 8};
constexpr int kShownW = 16, kShownH = 12;
// More locks than any one draw makes.
constexpr int kLocks = 20;

std::uint32_t Rgba(int x, int y)
{
    return (static_cast<std::uint32_t>(40 + x * 13 % 200) << 24) |
           (static_cast<std::uint32_t>(40 + y * 29 % 200) << 16) | (0x60u << 8) | (((x + y) & 1) != 0 ? 0xFFu : 0x80u);
}

void WritePng(const std::string& name, int w, int h)
{
    const image_fixtures::Bytes bytes = image_fixtures::MakeRgbaPng(w, h, Rgba);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class LockFaultTest : public GraphicsTest, public ::testing::WithParamInterface<std::tuple<bool, bool>> {
protected:
    // -2, or a new graph of the kind.
    static int Make(Target t)
    {
        switch (t) {
        case Target::Back: return -2;
        case Target::Keyed:
            image_fixtures::WriteBmpFile("keyed.bmp", 40, 24, [](int x, int y) { return Rgba(x, y) >> 8; });
            return LoadGraphFromFile("keyed.bmp");
        case Target::Alpha: WritePng("alpha.png", 40, 24); return LoadGraphFromFile("alpha.png");
        case Target::AlphaPieces: WritePng("wide.png", 700, 24); return LoadGraphFromFile("wide.png");
        case Target::AlphaCell: {
            WritePng("sheet.png", 64, 16);
            int cells[4] = {-1, -1, -1, -1};
            if (LoadDivGraphFromFile("sheet.png", 4, 4, 1, 16, 16, cells) != 0) return -1;
            return cells[1];
        }
        }
        return -1;
    }
    // The target as shown: the back screen as presented, a picture drawn
    // on the back screen (cleared black) by its alpha or key.
    static std::vector<DWORD> Shown(int target)
    {
        EXPECT_EQ(SelectDrawTarget(-2), 0);
        if (target != -2) {
            EXPECT_EQ(ClearScreen(), 0);
            EXPECT_EQ(BlitGraph(0, 0, target, 1), 0);
        }
        EXPECT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        std::vector<DWORD> out;
        for (int y = 0; y < kShownH; ++y)
            for (int x = 0; x < kShownW; ++x) out.push_back(f.At(x, y) & (f.redMask | f.greenMask | f.blueMask));
        return out;
    }
};

TEST_P(LockFaultTest, ADrawThatGivesZeroHasLandedAndNothingElseChanges)
{
    const auto [device, mask] = GetParam();
    if (!device) setenv("TELVA_NO_3D", "1", 1);
    Start(0, 32, 1);
    unsetenv("TELVA_NO_3D");
    ASSERT_EQ(gGraphics.Direct3DUsable, device ? 1 : 0);
    SetVSyncWait(0);
    if (mask) {
        ASSERT_EQ(CreateMaskScreen(), 0);
    }
    const int red = MakeScreenColor(255, 0, 0);
    image_fixtures::WriteBmpFile("sprite.bmp", kBox.right - kBox.left, kBox.bottom - kBox.top,
                                 [](int, int) { return 0xFF0000u; });
    SetUseTextureGraphs(0);
    const int sprite = LoadGraphFromFile("sprite.bmp");
    SetUseTextureGraphs(1);
    ASSERT_NE(sprite, -1);
    int failed = 0;
    for (std::size_t ti = 0; ti < std::size(kTargets); ++ti)
        for (Drawn drawn : {Drawn::Box, Drawn::Sprite, Drawn::MirroredSprite})
            for (int nth = 1; nth <= kLocks; ++nth) {
                SCOPED_TRACE(std::string(kNames[ti]) + kDrawnNames[static_cast<int>(drawn)] + ", lock " +
                             std::to_string(nth) + " fails");
                const int target = Make(kTargets[ti]);
                ASSERT_NE(target, -1);
                if (target == -2) {
                    ASSERT_EQ(SelectDrawTarget(-2), 0);
                    ASSERT_EQ(PaintBox(0, 0, kShownW, kShownH, MakeScreenColor(0, 0, 255), 1), 0);
                }
                const std::vector<DWORD> before = Shown(target);
                ASSERT_EQ(SelectDrawTarget(target), 0);
                HeadlessFailCall("fail surface lock", nth, 1);
                const int result = [&] {
                    switch (drawn) {
                    case Drawn::Sprite: return BlitGraph(kBox.left, kBox.top, sprite, 0);
                    case Drawn::MirroredSprite: return BlitGraphMirrored(kBox.left, kBox.top, sprite, 0);
                    case Drawn::Box: break;
                    }
                    return PaintBox(kBox.left, kBox.top, kBox.right, kBox.bottom, red, 1);
                }();
                HeadlessClearFaults();
                failed += result != 0;
                const std::vector<DWORD> after = Shown(target);
                int wrong = 0;
                for (int y = 0; y < kShownH; ++y)
                    for (int x = 0; x < kShownW; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y) * kShownW + x;
                        const bool boxed = x >= kBox.left && x < kBox.right && y >= kBox.top && y < kBox.bottom;
                        const DWORD drawnPixel = boxed ? static_cast<DWORD>(red) & 0xFFFFFF : before[i];
                        const bool ok = result == 0 ? after[i] == drawnPixel
                                                    : after[i] == before[i] || (device && after[i] == drawnPixel);
                        if (!ok && ++wrong <= 3)
                            ADD_FAILURE() << "result " << result << ": (" << x << ", " << y << ") " << std::hex
                                          << after[i] << " for " << before[i] << " before";
                    }
                EXPECT_EQ(wrong, 0);
                if (target != -2) DeleteGraphHandle(target, 0);
            }
    // The faults reached the draws.
    EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(PathsAndMask, LockFaultTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<bool, bool>>& i) {
                             return std::string(std::get<0>(i.param) ? "Device" : "DirectDraw") +
                                    (std::get<1>(i.param) ? "Masked" : "Plain");
                         });

}  // namespace lock_faults
