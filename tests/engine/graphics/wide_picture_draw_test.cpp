// A picture wider than the screen drawn into another as wide, stretched,
// turned, mirrored and mapped, on both paths at 16 bits (5:6:5 and 5:5:5)
// and 32: every call draws, and the picture shows the same at every depth;
// a draw into it, or into one wider and taller than the screen, that fails
// changes nothing of it, with the mask screen and without; and a picture
// wider and taller than the screen drawn onto itself through the mask, open
// everywhere, is left as the draw without the mask leaves it, and on the
// software screen as the same draw of a copy of it leaves it.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/d3d/texture_split.h"
#include "engine/ddraw/surface2d.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/surface_list.h"
#include "support/image_fixtures.h"

namespace wide_draw {

constexpr int kW = 700, kH = 20;

// Channels in steps of 8, which every depth holds exactly (green up to 120,
// which a 5-bit green widened to 6 bits gives back too); never black (the
// transparent colour and the mask's key).
std::uint32_t Colour(int x, int y)
{
    return static_cast<std::uint32_t>(8 * ((x + 3 * y) % 32)) << 16 | static_cast<std::uint32_t>(8 * (y % 14 + 2)) << 8 |
           static_cast<std::uint32_t>(8 + 8 * (x / 32 % 30));
}

enum class Comes { AsItIs, LeftToRight, UpsideDown };

struct Case {
    const char* name;
    std::function<int(int source)> draw;
    Comes comes;
};

const Case kCases[] = {
    {"stretched upside down", [](int s) { return BlitGraphStretched(0, kH, kW, 0, s, 0); }, Comes::UpsideDown},
    {"rotated", [](int s) { return BlitGraphRotated(kW / 2, kH / 2, 1.0, 0.0, s, 0, 0); }, Comes::AsItIs},
    {"mirrored", [](int s) { return BlitGraphMirrored(0, 0, s, 0); }, Comes::LeftToRight},
    {"mirrored part", [](int s) { return BlitGraphRect(0, 0, 0, 0, kW, kH, s, 0, 1); }, Comes::LeftToRight},
    {"quad", [](int s) { return BlitGraphQuad(0, 0, kW, 0, kW, kH, 0, kH, s, 0); }, Comes::AsItIs},
};

// Presented pixels as 0xRRGGBB, each channel's bits at the top of its byte.
class Rgb {
public:
    explicit Rgb(const HeadlessFrame& f) : frame_(f)
    {
        int i = 0;
        for (const DWORD mask : {f.redMask, f.greenMask, f.blueMask}) {
            Channel& c = channels_[i++];
            c.mask = mask;
            while (((mask >> c.low) & 1) == 0) ++c.low;
            while (((mask >> (c.low + c.width)) & 1) != 0) ++c.width;
        }
    }
    std::uint32_t operator()(int x, int y) const
    {
        const DWORD v = frame_.At(x, y);
        std::uint32_t out = 0;
        int shift = 16;
        for (const Channel& ch : channels_) {
            const std::uint32_t c = (v & ch.mask) >> ch.low;
            out |= (ch.width >= 8 ? c >> (ch.width - 8) : c << (8 - ch.width)) << shift;
            shift -= 8;
        }
        return out;
    }

private:
    struct Channel {
        DWORD mask = 0;
        int low = 0, width = 0;
    };
    const HeadlessFrame& frame_;
    Channel channels_[3];
};

// The graph's pixels as they lie, their colour and alpha bits (what bits of
// no channel hold is left out), read from its texture pieces or its surface
// entry at the graph's place in it (rows of its width).
std::vector<DWORD> Raw(int graph)
{
    std::vector<DWORD> out;
    const GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr) return out;
    out.assign(static_cast<std::size_t>(g->Width) * g->Height, 0xDEADBEEF);
    for (int i = 0; i < g->PartCount; ++i) {
        int x = 0, y = 0, w = g->Width, h = g->Height, inX = 0, inY = 0, entry = -1;
        if (g->Flags.Texture != 0) {
            const Surface3DData* p = GetSurface3DData(g->PartHandles[i]);
            if (p == nullptr) continue;
            x = p->X, y = p->Y, w = p->Width, h = p->Height, inX = p->TexX, inY = p->TexY, entry = p->Texture;
        } else {
            const Surface2D* p = GetSurface2D(g->PartHandles[i]);
            if (p == nullptr) continue;
            inX = p->ImageX, inY = p->ImageY, entry = p->SurfaceDataHandle;
        }
        int pitch = 0;
        void* pixels = nullptr;
        const ColorFormat* f = nullptr;
        if (LockSurfaceData(entry, &pitch, &pixels, 0, nullptr, &f) != 0) continue;
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) {
                DWORD v = 0;
                std::memcpy(&v,
                            static_cast<const BYTE*>(pixels) + static_cast<std::ptrdiff_t>(inY + row) * pitch +
                                static_cast<std::ptrdiff_t>(inX + col) * f->PixelByte,
                            f->PixelByte);
                out[static_cast<std::size_t>(y + row) * g->Width + x + col] = v & (f->RM | f->GM | f->BM | f->AM);
            }
        UnlockSurfaceData(entry, nullptr);
    }
    return out;
}

// Pixels that differ, the first of them described in first.
template <class Pixel>
int Differing(const std::vector<Pixel>& got, const std::vector<Pixel>& want, std::string* first, int w = kW)
{
    int n = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (got[i] != want[i] && n++ == 0)
            *first = "(" + std::to_string(i % w) + ", " + std::to_string(i / w) + "): " + std::to_string(got[i]) +
                     " for " + std::to_string(want[i]);
    return n;
}

using Param = std::tuple<bool, int>;

class WidePictureDrawTest : public GraphicsTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        const auto [device, bits] = GetParam();
        ASSERT_NO_FATAL_FAILURE(StartOnPath(device, bits));
        image_fixtures::WriteBmpFile("pic.bmp", kW, kH, Colour);
        image_fixtures::WriteBmpFile("plain.bmp", kW, kH, [](int, int) { return 0x3050F0u; });
    }

    // The w x h graph's pixels as 0xRRGGBB, shown on the back screen a
    // screen's worth at a time (past the mask, when it is on).
    std::vector<std::uint32_t> Shown(int graph, int w = kW, int h = kH)
    {
        const int masked = IsMaskScreenEnabled();
        EnableMaskScreen(0);
        std::vector<std::uint32_t> out(static_cast<std::size_t>(w) * h);
        const int tops[] = {0, 480 - h}, lefts[] = {0, 640 - w};
        for (int i = 0; i < (h > 480 ? 2 : 1); ++i)
            for (int j = 0; j < (w > 640 ? 2 : 1); ++j) {
                const int top = tops[i], left = lefts[j];
                EXPECT_EQ(SelectDrawTarget(-2), 0);
                EXPECT_EQ(ClearScreen(), 0);
                EXPECT_EQ(BlitGraph(left, top, graph, 0), 0);
                EXPECT_EQ(PresentScreen(), 0);
                const HeadlessFrame f = HeadlessLastFrame();
                const Rgb rgb(f);
                for (int y = std::max(0, -top); y < std::min(h, 480 - top); ++y)
                    for (int x = std::max(0, -left); x < std::min(w, 640 - left); ++x)
                        out[static_cast<std::size_t>(y) * w + x] = rgb(x + left, y + top);
            }
        EnableMaskScreen(masked);
        return out;
    }
};

TEST_P(WidePictureDrawTest, EveryDrawOfAWidePictureLandsAtEveryDepth)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int source = LoadGraphFromFile("pic.bmp"), target = LoadGraphFromFile("plain.bmp");
        ASSERT_NE(source, -1);
        ASSERT_NE(target, -1);
        ASSERT_EQ(SelectDrawTarget(target), 0);
        EXPECT_EQ(c.draw(source), 0);
        std::vector<std::uint32_t> want;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                want.push_back(Colour(c.comes == Comes::LeftToRight ? kW - 1 - x : x,
                                      c.comes == Comes::UpsideDown ? kH - 1 - y : y));
        std::string first;
        EXPECT_EQ(Differing(Shown(target), want, &first), 0) << first;
        DeleteGraphHandle(source, 0);
        DeleteGraphHandle(target, 0);
    }
}

// Each lock in turn fails while a draw is made into a picture: turned onto
// itself with a strip of the mask closed (the part beyond the mask's size is
// drawn apart, straight onto the picture), a small sprite stretched across
// it; into one wider and taller than the screen, a sprite across its corner
// through the mask (beyond it on the right and below: two parts drawn
// apart), a picture as large mirrored into it, and its own top-left corner
// drawn across its bottom-right one through the mask; and a sprite across
// the foot of a picture with alpha taller than the screen, through the mask.
// A call that gives 0 leaves what the call leaves unfailed, one that gives
// -1 leaves every pixel as it was (read where it lies, alpha included).
TEST_P(WidePictureDrawTest, AFailedDrawChangesNothing)
{
    constexpr int kTallW = 700, kTallH = 500;
    image_fixtures::WriteBmpFile("sprite.bmp", 16, 16, [](int x, int y) { return Colour(x * 40, y); });
    image_fixtures::WriteBmpFile("tall.bmp", kTallW, kTallH, Colour);
    const image_fixtures::Bytes png =
        image_fixtures::MakeRgbaPng(kW / 2, kTallH, [](int x, int y) { return Colour(x, y) << 8 | 0xFF; });
    std::ofstream("alpha.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const int sprite = LoadGraphFromFile("sprite.bmp");
    ASSERT_NE(sprite, -1);
    const struct {
        const char* name;
        const char* file;
        int w, h;
        bool masked;
        std::function<int(int picture, int other)> draw;
    } draws[] = {
        {"turned onto itself through the mask", "pic.bmp", kW, kH, true,
         [](int g, int) { return BlitGraphRotated(kW / 2, 7, 1.0, 0.0, g, 1, 0); }},
        {"a sprite stretched across it", "pic.bmp", kW, kH, false,
         [sprite](int, int) { return BlitGraphStretched(0, 0, kW, kH, sprite, 0); }},
        {"a sprite stretched across a tall picture's corner through the mask", "tall.bmp", kTallW, kTallH, true,
         [sprite](int, int) { return BlitGraphStretched(600, 440, kTallW, kTallH, sprite, 0); }},
        {"a tall picture mirrored into one", "tall.bmp", kTallW, kTallH, false,
         [](int, int other) { return BlitGraphMirrored(0, 0, other, 0); }},
        // (Beyond the mask, its parts read a copy of the picture taken once.)
        {"a tall picture's corner drawn across its far corner, through the mask", "tall.bmp", kTallW, kTallH, true,
         [](int g, int) { return BlitGraphRect(600, 440, 0, 0, 100, 60, g, 0, 0); }},
        // (Of one piece on the device path, rendered into where it lies
        // unless it is drawn through the stage.)
        {"a sprite stretched across a picture with alpha taller than the screen, through the mask", "alpha.png", kW / 2,
         kTallH, true, [sprite](int, int) { return BlitGraphStretched(0, 400, kW / 2, kTallH, sprite, 0); }},
    };
    for (const auto& d : draws) {
        SCOPED_TRACE(d.name);
        if (d.masked) {
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(FillMaskRect(20, 0, 23, 2000, 1), 0);
        }
        const int other = LoadGraphFromFile(d.file), reference = LoadGraphFromFile(d.file);
        ASSERT_NE(other, -1);
        ASSERT_NE(reference, -1);
        const std::vector<DWORD> before = Raw(reference);
        ASSERT_EQ(SelectDrawTarget(reference), 0);
        ASSERT_EQ(d.draw(reference, other), 0);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        const std::vector<DWORD> drawn = Raw(reference);
        std::string first;
        ASSERT_GT(Differing(drawn, before, &first, d.w), 1000);
        int failed = 0;
        // Until a draw makes fewer locks than the one that is to fail.
        for (int nth = 1, reached = 1; reached != 0; ++nth) {
            SCOPED_TRACE("lock " + std::to_string(nth) + " fails");
            const int picture = LoadGraphFromFile(d.file);
            ASSERT_NE(picture, -1);
            ASSERT_EQ(SelectDrawTarget(picture), 0);
            HeadlessFailCall("fail surface lock", nth, 1);
            const int result = d.draw(picture, other);
            reached = HeadlessFaultCalls("fail surface lock") >= nth ? 1 : 0;
            HeadlessClearFaults();
            failed += result != 0;
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            EXPECT_EQ(Differing(Raw(picture), result == 0 ? drawn : before, &first, d.w), 0)
                << "result " << result << ", first " << first;
            DeleteGraphHandle(picture, 0);
        }
        // The faults reached the draws.
        EXPECT_GT(failed, 0);
        DeleteGraphHandle(reference, 0);
        DeleteGraphHandle(other, 0);
        if (d.masked) {
            ASSERT_EQ(DeleteMaskScreen(), 0);
        }
    }
}

// A picture wider and taller than the screen, with alpha and without, drawn
// onto itself through the mask, open everywhere, is left as the same draw
// leaves it without the mask. Beyond the mask the draw is made in two parts
// one after the other, right of the mask and below it; each draw here reads,
// for the part below, pixels the part on the right draws.
TEST_P(WidePictureDrawTest, ASelfDrawThroughAnOpenMaskIsTheDrawWithoutIt)
{
    constexpr int kTallW = 700, kTallH = 500;
    image_fixtures::WriteBmpFile("tall.bmp", kTallW, kTallH, Colour);
    const image_fixtures::Bytes png =
        image_fixtures::MakeRgbaPng(kTallW, kTallH, [](int x, int y) { return Colour(x, y) << 8 | 0xFF; });
    std::ofstream("tall.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    // (The picture with alpha, which the DirectDraw path paints through a
    // copy twice over, takes two of them: one of the whole picture, one of a
    // graph derived from it, whose pixels start inside it.)
    const struct {
        const char* name;
        bool withAlpha;
        std::function<int(int picture)> draw;
    } draws[] = {
        {"moved left", false, [](int g) { return BlitGraph(-30, 0, g, 0); }},
        {"enlarged", false, [](int g) { return BlitGraphStretched(-kTallW, -kTallH, kTallW, kTallH, g, 0); }},
        {"turned half round", true,
         [](int g) { return BlitGraphRotated(kTallW / 2, kTallH / 2, 1.0, 3.14159265358979, g, 0, 0); }},
        {"mirrored", false, [](int g) { return BlitGraphMirrored(0, 0, g, 0); }},
        {"a derived graph mirrored", true,
         [](int g) {
             const int part = DeriveGraph(30, 0, kTallW - 30, 490, g);
             const int drawn = BlitGraphMirrored(0, 0, part, 0);
             DeleteGraphHandle(part, 0);
             return drawn;
         }},
        {"mapped, moved left", false,
         [](int g) { return BlitGraphQuad(-30, 0, kTallW - 30, 0, kTallW - 30, kTallH, -30, kTallH, g, 0); }},
    };
    // A picture with alpha on a 16-bit screen is drawn through the mask's
    // store at the screen's depth: the low bits of its channels, which the
    // store does not hold, are left out.
    const bool narrow = std::get<1>(GetParam()) != 32;
    for (const bool alpha : {false, true}) {
        const char* const file = alpha ? "tall.png" : "tall.bmp";
        const DWORD held = narrow && alpha ? ~0x070707u : ~0u;
        const auto pixels = [held](int graph) {
            std::vector<DWORD> out = Raw(graph);
            for (DWORD& v : out) v &= held;
            return out;
        };
        for (const auto& d : draws) {
            if (alpha && !d.withAlpha) continue;
            SCOPED_TRACE(std::string(file) + ", " + d.name);
            const int plain = LoadGraphFromFile(file), masked = LoadGraphFromFile(file);
            ASSERT_NE(plain, -1);
            ASSERT_NE(masked, -1);
            const std::vector<DWORD> before = pixels(plain);
            ASSERT_EQ(SelectDrawTarget(plain), 0);
            EXPECT_EQ(d.draw(plain), 0);
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(SelectDrawTarget(masked), 0);
            EXPECT_EQ(d.draw(masked), 0);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            ASSERT_EQ(DeleteMaskScreen(), 0);
            const std::vector<DWORD> want = pixels(plain);
            std::string first;
            EXPECT_GT(Differing(want, before, &first, kTallW), 1000);
            EXPECT_EQ(Differing(pixels(masked), want, &first, kTallW), 0) << first;
            DeleteGraphHandle(plain, 0);
            DeleteGraphHandle(masked, 0);
        }
    }
}

// The software screen at 16 and 32 bits.
class SoftwareScreenWideDrawTest : public GraphicsTest, public ::testing::WithParamInterface<int> {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(Start(1, GetParam(), 1));
        SetVSyncWait(0);
    }
};

// On the software screen a picture wider and taller than the screen drawn
// onto itself, without the mask and through it (open everywhere: beyond it
// the draw is made in two parts one after the other straight onto the
// picture, right of the mask and below it), leaves what the same draw
// leaves when it reads a copy of the picture loaded apart.
TEST_P(SoftwareScreenWideDrawTest, APictureDrawnOntoItselfReadsItAsItWas)
{
    constexpr int kTallW = 700, kTallH = 500;
    image_fixtures::WriteBmpFile("tall.bmp", kTallW, kTallH, Colour);
    const struct {
        const char* name;
        std::function<int(int picture)> draw;
    } draws[] = {
        {"moved", [](int g) { return BlitGraph(30, 20, g, 0); }},
        {"enlarged", [](int g) { return BlitGraphStretched(-kTallW, -kTallH, kTallW, kTallH, g, 0); }},
        {"turned half round",
         [](int g) { return BlitGraphRotated(kTallW / 2, kTallH / 2, 1.0, 3.14159265358979, g, 0, 0); }},
        {"mirrored", [](int g) { return BlitGraphMirrored(0, 0, g, 0); }},
        {"a derived graph mirrored",
         [](int g) {
             const int part = DeriveGraph(30, 0, kTallW - 30, 490, g);
             const int drawn = BlitGraphMirrored(0, 0, part, 0);
             DeleteGraphHandle(part, 0);
             return drawn;
         }},
        {"mapped, moved",
         [](int g) { return BlitGraphQuad(30, 20, kTallW + 30, 20, kTallW + 30, kTallH + 20, 30, kTallH + 20, g, 0); }},
    };
    for (const bool masked : {false, true}) {
        for (const auto& d : draws) {
            SCOPED_TRACE(std::string(d.name) + (masked ? ", through the mask" : ""));
            if (masked) {
                ASSERT_EQ(CreateMaskScreen(), 0);
            }
            const int self = LoadGraphFromFile("tall.bmp"), twin = LoadGraphFromFile("tall.bmp");
            const int copy = LoadGraphFromFile("tall.bmp");
            ASSERT_NE(self, -1);
            ASSERT_NE(twin, -1);
            ASSERT_NE(copy, -1);
            const std::vector<DWORD> before = Raw(self);
            ASSERT_EQ(SelectDrawTarget(self), 0);
            EXPECT_EQ(d.draw(self), 0);
            ASSERT_EQ(SelectDrawTarget(twin), 0);
            EXPECT_EQ(d.draw(copy), 0);
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            if (masked) {
                ASSERT_EQ(DeleteMaskScreen(), 0);
            }
            const std::vector<DWORD> want = Raw(twin);
            std::string first;
            EXPECT_GT(Differing(want, before, &first, kTallW), 1000);
            EXPECT_EQ(Differing(Raw(self), want, &first, kTallW), 0) << first;
            for (const int g : {self, twin, copy}) DeleteGraphHandle(g, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Depths, SoftwareScreenWideDrawTest, ::testing::Values(16, 32));

INSTANTIATE_TEST_SUITE_P(PathsAndDepths, WidePictureDrawTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Values(15, 16, 32)),
                         [](const ::testing::TestParamInfo<Param>& i) {
                             return std::string(std::get<0>(i.param) ? "Device" : "DirectDraw") +
                                    std::to_string(std::get<1>(i.param));
                         });

}  // namespace wide_draw
