// Drawing into graphs through the public entries: a box and a graph drawn
// into a loaded picture, a picture of several texture pieces, one cell of a
// divided sheet, and a picture and a cell made to be rendered into, with and
// without the mask screen, on the device path and on the DirectDraw path
// (Direct3D refused), on 16- and 32-bit screens. The graph is then drawn on
// the screen and every pixel of it is compared with the picture worked out
// by hand; a picture that cannot be drawn into is refused.
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace {

using image_fixtures::WriteBmpFile;

enum class IntoPath { Device, DirectDraw };
enum class IntoTarget { Picture, RenderTargetPicture, WidePicture, Cell, RenderTargetCell };

struct IntoCase {
    IntoPath path;
    IntoTarget target;
    bool mask;
    int bits;
};

std::string IntoCaseName(const ::testing::TestParamInfo<IntoCase>& i)
{
    const IntoCase& c = i.param;
    std::string name = c.path == IntoPath::Device ? "Device" : "DirectDraw";
    static const char* const kNames[] = {"Picture", "RenderTargetPicture", "WidePicture", "Cell", "RenderTargetCell"};
    name += kNames[static_cast<int>(c.target)];
    name += c.mask ? "Masked" : "Plain";
    return name + std::to_string(c.bits);
}

// Colours every screen and texture format holds exactly: full and empty channels.
constexpr DWORD kBase = 0x0000FF, kBox = 0xFF0000, kSprite = 0xFFFF00;
constexpr DWORD kCellColours[4] = {0x00FF00, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

class DrawIntoGraphTest : public GraphicsTest, public ::testing::WithParamInterface<IntoCase> {};

TEST_P(DrawIntoGraphTest, ABoxAndAGraphLandInThePictureOrCell)
{
    const IntoCase& c = GetParam();
    HeadlessSetDesktop(1280, 1024, c.bits);
    if (c.path == IntoPath::DirectDraw) setenv("TELVA_NO_3D", "1", 1);
    ChangeWindowMode(1);
    const int started = InitEngine();
    unsetenv("TELVA_NO_3D");
    ASSERT_EQ(started, 0);
    ASSERT_EQ(gGraphics.Direct3DUsable, c.path == IntoPath::Device ? 1 : 0);
    SetVSyncWait(0);

    WriteBmpFile("picture.bmp", 40, 24, [](int, int) { return kBase; });
    // Wider than the screen: on the device a graph of several pieces.
    WriteBmpFile("wide.bmp", 700, 24, [](int, int) { return kBase; });
    WriteBmpFile("sheet.bmp", 64, 16, [](int x, int) { return kCellColours[x / 16]; });
    WriteBmpFile("sprite.bmp", 6, 5, [](int, int) { return kSprite; });
    const int sprite = LoadGraphFromFile("sprite.bmp");
    ASSERT_NE(sprite, -1);

    // The graphs shown afterwards, where they are shown, and their colours
    // before the draw.
    struct Shown {
        int graph, x, y, w, h;
        DWORD colour;
    };
    std::vector<Shown> shown;
    int target = -1;
    // A render target is made to be rendered into by the device.
    const bool renderTarget = c.target == IntoTarget::RenderTargetPicture || c.target == IntoTarget::RenderTargetCell;
    if (renderTarget) SetNewGraphDrawValid(1);
    if (c.target == IntoTarget::Picture || c.target == IntoTarget::RenderTargetPicture) {
        target = LoadGraphFromFile("picture.bmp");
        SetNewGraphDrawValid(0);
        ASSERT_NE(target, -1);
        shown.push_back({target, 30, 20, 40, 24, kBase});
    } else if (c.target == IntoTarget::WidePicture) {
        target = LoadGraphFromFile("wide.bmp");
        ASSERT_NE(target, -1);
        if (c.path == IntoPath::Device) {
            ASSERT_GT(GetGraphRecord(target)->PartCount, 1);
        }
        shown.push_back({target, -100, 20, 700, 24, kBase});
    } else {
        int cells[4] = {-1, -1, -1, -1};
        const int loaded = LoadDivGraphFromFile("sheet.bmp", 4, 4, 1, 16, 16, cells);
        SetNewGraphDrawValid(0);
        ASSERT_EQ(loaded, 0);
        for (int i = 0; i < 4; ++i) shown.push_back({cells[i], 30 + 20 * i, 20, 16, 16, kCellColours[i]});
        target = cells[2];
    }
    ASSERT_EQ(GetGraphRecord(target)->Flags.Texture, c.path == IntoPath::Device ? 1 : 0);

    // With the mask, its first three columns are protected.
    if (c.mask) {
        ASSERT_EQ(CreateMaskScreen(), 0);
        ASSERT_EQ(FillMaskRect(0, 0, 3, 480, 1), 0);
    }
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(SelectDrawTarget(target), 0);
    EXPECT_EQ(PaintBox(1, 2, 7, 9, MakeScreenColor(255, 0, 0), 1), 0);
    EXPECT_EQ(BlitGraph(9, 4, sprite, 0), 0);
    // Across two pieces of the wide picture (beyond the other targets).
    EXPECT_EQ(PaintBox(505, 10, 520, 20, MakeScreenColor(255, 0, 0), 1), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    if (c.mask) {
        ASSERT_EQ(DeleteMaskScreen(), 0);
    }
    // Nothing of the draws reached the back screen.
    ASSERT_EQ(PresentScreen(), 0);
    const HeadlessFrame back = HeadlessLastFrame();
    const DWORD backRgb = back.redMask | back.greenMask | back.blueMask;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(back.At(x, y) & backRgb, 0u) << x << "," << y;

    // What the target holds now, at (x, y) of it.
    const auto drawn = [&](int x, int y, DWORD before) {
        if (c.mask && x < 3) return before;
        if (x >= 9 && x < 15 && y >= 4 && y < 9) return kSprite;
        if (x >= 1 && x < 7 && y >= 2 && y < 9) return kBox;
        if (x >= 505 && x < 520 && y >= 10 && y < 20) return kBox;
        return before;
    };
    ASSERT_EQ(ClearScreen(), 0);
    for (const Shown& s : shown) ASSERT_EQ(BlitGraph(s.x, s.y, s.graph, 0), 0);
    ASSERT_EQ(PresentScreen(), 0);
    const HeadlessFrame f = HeadlessLastFrame();
    const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
    int wrong = 0;
    for (const Shown& s : shown)
        for (int y = 0; y < s.h; ++y)
            for (int x = 0; x < s.w; ++x) {
                if (s.x + x < 0 || s.x + x >= 640) continue;
                const DWORD want = s.graph == target ? drawn(x, y, s.colour) : s.colour;
                const DWORD got = f.At(s.x + x, s.y + y) & rgb;
                const DWORD wantRaw =
                    static_cast<DWORD>(MakeScreenColor(want >> 16 & 0xFF, want >> 8 & 0xFF, want & 0xFF)) & rgb;
                if (got != wantRaw && ++wrong <= 5)
                    ADD_FAILURE() << "graph at " << s.x << ": (" << x << ", " << y << ") " << std::hex << got
                                  << " wanted " << wantRaw;
            }
    EXPECT_EQ(wrong, 0);
}

std::vector<IntoCase> IntoCases()
{
    std::vector<IntoCase> all;
    for (int bits : {16, 32})
        for (IntoPath path : {IntoPath::Device, IntoPath::DirectDraw})
            for (IntoTarget target : {IntoTarget::Picture, IntoTarget::RenderTargetPicture, IntoTarget::WidePicture,
                                      IntoTarget::Cell, IntoTarget::RenderTargetCell})
                for (bool mask : {false, true}) all.push_back({path, target, mask, bits});
    return all;
}

INSTANTIATE_TEST_SUITE_P(Matrix, DrawIntoGraphTest, ::testing::ValuesIn(IntoCases()), IntoCaseName);

}  // namespace
