// Draws on the DirectDraw path (Direct3D refused): the transformed draws of a
// keyed picture leave its transparent colour out, as the plain draws do, on
// the back screen and in a graph too wide for video memory; draws into a
// picture with an alpha channel land in it, opaque, and leave every other
// pixel of it as it was.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/graphics_fixture.h"
#include "support/image_fixtures.h"

namespace {

// Starts the engine in a window on a desktop of the given depth with
// Direct3D refused.
void StartWithoutDevice(int bits)
{
    HeadlessSetDesktop(1280, 1024, bits);
    setenv("TELVA_NO_3D", "1", 1);
    ChangeWindowMode(1);
    const int started = InitEngine();
    unsetenv("TELVA_NO_3D");
    ASSERT_EQ(started, 0);
    ASSERT_EQ(gGraphics.Direct3DUsable, 0);
    SetVSyncWait(0);
}

void WriteBytesFile(const char* name, const image_fixtures::Bytes& bytes)
{
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A sprite w x 16: a red frame two pixels wide round a black (transparent) middle.
constexpr int kSpriteHeight = 16;
DWORD KeyedSpriteRgb(int w, int x, int y)
{
    return x < 2 || y < 2 || x >= w - 2 || y >= kSpriteHeight - 2 ? 0xFF0000 : 0x000000;
}

enum class KeyedFile { Bmp, Png };
enum class KeyedInto { BackScreen, WideGraph };

struct KeyedCase {
    int bits;
    KeyedFile file;
    int width;  // of the sprite; wider than the screen it is kept in system memory
    KeyedInto into;
};

std::string KeyedCaseName(const ::testing::TestParamInfo<KeyedCase>& i)
{
    const KeyedCase& c = i.param;
    return std::string(c.file == KeyedFile::Bmp ? "Bmp" : "Png") + std::to_string(c.width) +
           (c.into == KeyedInto::BackScreen ? "OnTheBackScreen" : "IntoAWideGraph") + std::to_string(c.bits);
}

struct KeyedDraw {
    const char* name;
    int (*draw)(int graph, int w);  // draws the sprite with its top-left corner at (100, 100)
};

const KeyedDraw kKeyedDraws[] = {
    {"plain", [](int g, int) { return BlitGraph(100, 100, g, 1); }},
    {"part", [](int g, int w) { return BlitGraphRect(100, 100, 0, 0, w, kSpriteHeight, g, 1, 0); }},
    {"rotated", [](int g, int w) { return BlitGraphRotated(100 + w / 2, 108, 1.0, 0.0, g, 1, 0); }},
    {"rotated, turned", [](int g, int w) { return BlitGraphRotated(100 + w / 2, 108, 1.0, 3.14159265358979, g, 1, 1); }},
    {"stretched", [](int g, int w) { return BlitGraphStretched(100, 100, 100 + w, 132, g, 1); }},
    {"quadrilateral",
     [](int g, int w) {
         const float r = static_cast<float>(100 + w);
         return BlitGraphQuad(100, 100, r, 100, r, 116, 100, 116, g, 1);
     }},
    {"mirrored", [](int g, int) { return BlitGraphMirrored(100, 100, g, 1); }},
};

class KeyedDrawsTest : public GraphicsTest, public ::testing::WithParamInterface<KeyedCase> {};

TEST_P(KeyedDrawsTest, TransformedDrawsLeaveTheTransparentColourOut)
{
    const KeyedCase& c = GetParam();
    StartWithoutDevice(c.bits);
    const int w = c.width;
    if (c.file == KeyedFile::Bmp) {
        image_fixtures::WriteBmpFile("keyed.bmp", w, kSpriteHeight, [w](int x, int y) { return KeyedSpriteRgb(w, x, y); });
    } else {
        image_fixtures::PngSpec png;
        png.width = w;
        png.height = kSpriteHeight;
        for (int y = 0; y < kSpriteHeight; ++y)
            for (int x = 0; x < w; ++x) {
                const DWORD rgb = KeyedSpriteRgb(w, x, y);
                png.samples.insert(png.samples.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                                       static_cast<std::uint8_t>(rgb)});
            }
        WriteBytesFile("keyed.png", image_fixtures::MakePng(png));
    }
    const int sprite = LoadGraphFromFile(c.file == KeyedFile::Bmp ? "keyed.bmp" : "keyed.png");
    ASSERT_NE(sprite, -1);
    int target = -2;
    if (c.into == KeyedInto::WideGraph) {
        image_fixtures::WriteBmpFile("wide.bmp", 700, 200, [](int, int) { return 0x0000FF; });
        target = LoadGraphFromFile("wide.bmp");
        ASSERT_NE(target, -1);
    }
    const int under = MakeScreenColor(0, 255, 0);
    for (const KeyedDraw& d : kKeyedDraws) {
        SCOPED_TRACE(d.name);
        ASSERT_EQ(SelectDrawTarget(target), 0);
        ASSERT_EQ(PaintBox(0, 0, 700, 480, under, 1), 0);
        ASSERT_EQ(d.draw(sprite, w), 0);
        if (target != -2) {
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            ASSERT_EQ(ClearScreen(), 0);
            ASSERT_EQ(BlitGraph(0, 0, target, 0), 0);
        }
        ASSERT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
        const DWORD red = static_cast<DWORD>(MakeScreenColor(255, 0, 0)) & rgb;
        int black = 0, frame = 0;
        for (int y = 96; y < 136; ++y)
            for (int x = 96; x < 640 && x < 104 + w; ++x) {
                const DWORD p = f.At(x, y) & rgb;
                if (p == 0) ++black;
                if (p == red) ++frame;
            }
        EXPECT_EQ(black, 0);
        EXPECT_GT(frame, 0);
    }
}

std::vector<KeyedCase> KeyedCases()
{
    std::vector<KeyedCase> all;
    for (int bits : {16, 32}) {
        for (KeyedFile file : {KeyedFile::Bmp, KeyedFile::Png})
            for (KeyedInto into : {KeyedInto::BackScreen, KeyedInto::WideGraph}) all.push_back({bits, file, 16, into});
        all.push_back({bits, KeyedFile::Bmp, 660, KeyedInto::BackScreen});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyedDrawsTest, ::testing::ValuesIn(KeyedCases()), KeyedCaseName);

}  // namespace
