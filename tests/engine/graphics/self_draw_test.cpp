// A picture drawn onto itself, stretched, turned, mirrored, mapped and moved,
// and a cell of a sheet drawn into its neighbour, on both paths at 16 bits
// (5:6:5 and 5:5:5) and 32 and on the software screen at 16 and 32 (pictures
// without alpha there), with the mask screen (a strip closed) and without:
// each call gives 0 and leaves exactly what the same call leaves when it
// reads a copy of the source loaded apart (the source as it was before the
// draw), which differs from the picture as it was.
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace self_draw {

constexpr int kW = 64, kH = 48;

// Every pixel its own colour, none black (the transparent colour).
std::uint32_t Colour(int x, int y)
{
    return static_cast<std::uint32_t>(40 + 3 * x) << 16 | static_cast<std::uint32_t>(30 + 4 * y) << 8 |
           static_cast<std::uint32_t>(40 + (7 * x + 13 * y) % 200);
}

void WritePng(const std::string& name, int w, int h, const std::function<std::uint32_t(int, int)>& rgb)
{
    const image_fixtures::Bytes bytes = image_fixtures::MakeRgbaPng(w, h, [&](int x, int y) {
        // Opaque but for a translucent band, which the draws leave alone.
        return rgb(x, y) << 8 | (x >= kW - 4 ? 0x80u : 0xFFu);
    });
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

enum class Kind { Keyed, Alpha };

struct Case {
    const char* name;
    // Draws from source onto the draw screen.
    std::function<int(int source)> draw;
};

const Case kCases[] = {
    {"stretched", [](int s) { return BlitGraphStretched(4, 2, 100, 74, s, 1); }},
    {"shrunk and mirrored", [](int s) { return BlitGraphStretched(50, 40, 10, 4, s, 0); }},
    {"rotated", [](int s) { return BlitGraphRotated(32, 24, 1.5, 0.3, s, 1, 0); }},
    {"rotated and turned", [](int s) { return BlitGraphRotated(30, 20, 1.0, 0.0, s, 1, 1); }},
    {"mirrored", [](int s) { return BlitGraphMirrored(3, 0, s, 1); }},
    {"mirrored part", [](int s) { return BlitGraphRect(5, 4, 0, 0, 32, 24, s, 1, 1); }},
    {"quad", [](int s) { return BlitGraphQuad(6, 4, 60, 10, 56, 46, 2, 40, s, 1); }},
    {"moved", [](int s) { return BlitGraph(5, 3, s, 1); }},
};

enum class Path { Device, DirectDraw, SoftwareScreen };

using Param = std::tuple<Path, int, Kind, bool>;

class SelfDrawTest : public GraphicsTest, public ::testing::WithParamInterface<Param> {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        const auto [path, bits, kind, mask] = GetParam();
        if (path == Path::SoftwareScreen) {
            ASSERT_NO_FATAL_FAILURE(Start(1, bits, 1));
            SetVSyncWait(0);
        } else {
            ASSERT_NO_FATAL_FAILURE(StartOnPath(path == Path::Device, bits));
        }
        if (mask) {
            ASSERT_EQ(CreateMaskScreen(), 0);
            ASSERT_EQ(FillMaskRect(20, 0, 26, 480, 1), 0);
        }
        alpha_ = kind == Kind::Alpha;
        ext_ = alpha_ ? ".png" : ".bmp";
        const auto sheet = [](int x, int y) {
            return Colour(x % kW, y) ^ static_cast<std::uint32_t>(x / kW) * 0x202020;
        };
        if (alpha_) {
            WritePng("pic.png", kW, kH, Colour);
            WritePng("sheet.png", 3 * kW, kH, sheet);
            WritePng("cell0.png", kW, kH, [&](int x, int y) { return sheet(x, y); });
        } else {
            image_fixtures::WriteBmpFile("pic.bmp", kW, kH, Colour);
            image_fixtures::WriteBmpFile("sheet.bmp", 3 * kW, kH, sheet);
            image_fixtures::WriteBmpFile("cell0.bmp", kW, kH, [&](int x, int y) { return sheet(x, y); });
        }
    }

    // The graphs as shown side by side on the back screen (cleared black).
    std::vector<DWORD> Shown(const std::vector<int>& graphs)
    {
        EXPECT_EQ(SelectDrawTarget(-2), 0);
        EXPECT_EQ(ClearScreen(), 0);
        for (std::size_t i = 0; i < graphs.size(); ++i)
            EXPECT_EQ(BlitGraph(static_cast<int>(i) * kW, 0, graphs[i], alpha_ ? 1 : 0), 0);
        EXPECT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        std::vector<DWORD> out;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW * static_cast<int>(graphs.size()); ++x)
                out.push_back(f.At(x, y) & (f.redMask | f.greenMask | f.blueMask));
        return out;
    }

    // Pixels that differ between two pictures, and the first of them.
    static int Differing(const std::vector<DWORD>& a, const std::vector<DWORD>& b, std::string* first)
    {
        int n = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
            if (a[i] != b[i] && n++ == 0)
                *first = std::to_string(i) + ": " + std::to_string(a[i]) + " for " + std::to_string(b[i]);
        return n;
    }

    // The files' names end in it.
    std::string File(const char* name) const { return name + ext_; }

    bool alpha_ = false;
    std::string ext_;
};

TEST_P(SelfDrawTest, APictureDrawnOntoItselfReadsItAsItWas)
{
    const std::vector<DWORD> original = [&] {
        const int g = LoadGraphFromFile(File("pic").c_str());
        std::vector<DWORD> shown = Shown({g});
        DeleteGraphHandle(g, 0);
        return shown;
    }();
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const int self = LoadGraphFromFile(File("pic").c_str());
        const int target = LoadGraphFromFile(File("pic").c_str()), copy = LoadGraphFromFile(File("pic").c_str());
        ASSERT_NE(self, -1);
        ASSERT_NE(copy, -1);
        ASSERT_EQ(SelectDrawTarget(self), 0);
        EXPECT_EQ(c.draw(self), 0);
        ASSERT_EQ(SelectDrawTarget(target), 0);
        EXPECT_EQ(c.draw(copy), 0);
        const std::vector<DWORD> got = Shown({self}), want = Shown({target});
        std::string first;
        EXPECT_EQ(Differing(got, want, &first), 0) << first;
        EXPECT_GT(Differing(want, original, &first), 100);
        for (int g : {self, target, copy}) DeleteGraphHandle(g, 0);
    }
}

TEST_P(SelfDrawTest, ACellDrawnIntoItsNeighbourReadsItAsItWas)
{
    int cells[3] = {-1, -1, -1}, others[3] = {-1, -1, -1};
    ASSERT_EQ(LoadDivGraphFromFile(File("sheet").c_str(), 3, 3, 1, kW, kH, cells), 0);
    ASSERT_EQ(LoadDivGraphFromFile(File("sheet").c_str(), 3, 3, 1, kW, kH, others), 0);
    const int copy = LoadGraphFromFile(File("cell0").c_str());
    ASSERT_NE(copy, -1);
    const std::vector<DWORD> original = Shown({cells[0], cells[1], cells[2]});
    const std::function<int(int)> draws[] = {
        [](int s) { return BlitGraphStretched(0, 0, 64, 24, s, 0); },
        [](int s) { return BlitGraphRotated(32, 24, 0.75, 0.5, s, 1, 0); },
    };
    for (const auto& draw : draws) {
        ASSERT_EQ(SelectDrawTarget(cells[1]), 0);
        EXPECT_EQ(draw(cells[0]), 0);
        ASSERT_EQ(SelectDrawTarget(others[1]), 0);
        EXPECT_EQ(draw(copy), 0);
    }
    const std::vector<DWORD> got = Shown({cells[0], cells[1], cells[2]});
    const std::vector<DWORD> want = Shown({others[0], others[1], others[2]});
    std::string first;
    EXPECT_EQ(Differing(got, want, &first), 0) << first;
    EXPECT_GT(Differing(want, original, &first), 100);
}

std::string ParamName(const ::testing::TestParamInfo<Param>& i)
{
    const char* const paths[] = {"Device", "DirectDraw", "SoftwareScreen"};
    return paths[static_cast<int>(std::get<0>(i.param))] + std::to_string(std::get<1>(i.param)) +
           (std::get<2>(i.param) == Kind::Keyed ? "Bmp" : "Png") + (std::get<3>(i.param) ? "Masked" : "");
}

INSTANTIATE_TEST_SUITE_P(PathsAndScreens, SelfDrawTest,
                         ::testing::Combine(::testing::Values(Path::Device, Path::DirectDraw),
                                            ::testing::Values(15, 16, 32), ::testing::Values(Kind::Keyed, Kind::Alpha),
                                            ::testing::Bool()),
                         ParamName);
// (The software screen's memory images are of 16 or 32 bits. The painters
// paint nothing into a picture with alpha of its own, which the software
// screen draws into where it lies.)
INSTANTIATE_TEST_SUITE_P(SoftwareScreen, SelfDrawTest,
                         ::testing::Combine(::testing::Values(Path::SoftwareScreen), ::testing::Values(16, 32),
                                            ::testing::Values(Kind::Keyed), ::testing::Bool()),
                         ParamName);

}  // namespace self_draw
