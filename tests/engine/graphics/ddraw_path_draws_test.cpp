// Draws on the DirectDraw path (Direct3D refused): the transformed draws of a
// keyed picture leave its transparent colour out, as the plain draws do, on
// the back screen and in a graph too wide for video memory; draws into a
// picture with an alpha channel land in it, opaque, and leave every other
// pixel of it as it was.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "engine/ddraw/surface2d.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/surface_list.h"
#include "support/image_fixtures.h"

namespace {

// Keeps the display's 16-bit layout 5:5:5 while it lives.
struct Display555 {
    // Set for the guard's lifetime, so a test that leaves early through a failed ASSERT still
    // hands the 5:6:5 layout back to the next one. The destructor clears the setting whatever it
    // was before, so guards must not be nested.
    explicit Display555(bool on) { HeadlessSetDisplay555(on); }
    ~Display555() { HeadlessSetDisplay555(false); }
};

void WriteBytesFile(const char* name, const image_fixtures::Bytes& bytes)
{
    // The name is relative, so the file lands in the current directory, where the tests load it by
    // the same name. A failed ASSERT leaves only this helper; the caller runs on and stops at its
    // own check of the loaded handle.
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A sprite w x 16: a red frame two pixels wide round a black (transparent) middle.
constexpr int kSpriteHeight = 16;
DWORD KeyedSpriteRgb(int w, int x, int y)
{
    // For w = 16 the black middle is x and y from 2 to 13; 14 already meets the >= w - 2 test and
    // is red.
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

// Test names may hold only letters, digits and underscores and must differ within the suite, so
// all four fields go in, as in Bmp660OnTheBackScreen16.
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

// The rotated draws are given the sprite's middle instead of its corner: for w = 16 that is (108,
// 108), which covers 100 to 115 both ways. The half turn changes nothing visible because the frame
// is symmetrical. The stretched draw doubles the height, down to row 131.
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
    // The screen must be up before any picture is loaded or colour made, since both depend on its
    // pixel format.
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
                // Samples go in as red, green, blue, row by row from the top.
                png.samples.insert(png.samples.end(), {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                                                       static_cast<std::uint8_t>(rgb)});
            }
        WriteBytesFile("keyed.png", image_fixtures::MakePng(png));
    }
    const int sprite = LoadGraphFromFile(c.file == KeyedFile::Bmp ? "keyed.bmp" : "keyed.png");
    ASSERT_NE(sprite, -1);
    // -2 selects the back screen, the same value that is used below to leave the wide graph.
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
        // Repainted for each draw, so red left by the previous one cannot satisfy the count below.
        // The box covers both the 640 x 480 screen and the 700 x 200 graph.
        ASSERT_EQ(PaintBox(0, 0, 700, 480, under, 1), 0);
        ASSERT_EQ(d.draw(sprite, w), 0);
        // Only the back screen can be presented, so the graph is copied there first. The copy has
        // transparency off: black wrongly drawn into the graph must arrive as black and be
        // counted. The graph covers rows 0 to 199, so the scanned rows hold nothing but its
        // pixels.
        if (target != -2) {
            ASSERT_EQ(SelectDrawTarget(-2), 0);
            ASSERT_EQ(ClearScreen(), 0);
            ASSERT_EQ(BlitGraph(0, 0, target, 0), 0);
        }
        ASSERT_EQ(PresentScreen(), 0);
        const HeadlessFrame f = HeadlessLastFrame();
        // Bits that belong to no colour channel are masked off before comparing.
        const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
        const DWORD red = static_cast<DWORD>(MakeScreenColor(255, 0, 0)) & rgb;
        int black = 0, frame = 0;
        // The scan leaves four pixels of margin round the largest result: the stretched draw ends
        // at row 132, hence 136. For the 660 wide sprite the right end is cut at the screen's 640
        // columns.
        for (int y = 96; y < 136; ++y)
            for (int x = 96; x < 640 && x < 104 + w; ++x) {
                const DWORD p = f.At(x, y) & rgb;
                if (p == 0) ++black;
                if (p == red) ++frame;
            }
        // On a green ground a black pixel can only be the sprite's transparent middle. The red
        // count is needed as well, since a draw that did nothing would also leave no black.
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
        // The sprite wider than the screen runs only from a BMP onto the back screen, which makes
        // five cases per depth and ten in all.
        all.push_back({bits, KeyedFile::Bmp, 660, KeyedInto::BackScreen});
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Cases, KeyedDrawsTest, ::testing::ValuesIn(KeyedCases()), KeyedCaseName);

// The image a graph's pixels are kept in on this path.
MEMIMG* GraphImageOf(int graph)
{
    // Goes from the graph's record to its first part, from there to the surface record, and gives
    // null if a step fails or the pixels are not kept in software. The result points into the
    // record and is no copy, so a test can hold it across draws and read the new pixels.
    const GraphHandleData* g = GetGraphRecord(graph);
    const Surface2D* part = g != nullptr && g->PartCount > 0 ? GetSurface2D(g->PartHandles[0]) : nullptr;
    SurfaceData* entry = part != nullptr ? GetSurfaceRecord(part->SurfaceDataHandle) : nullptr;
    return entry != nullptr && entry->Software == 1 ? &entry->Image : nullptr;
}

DWORD ImagePixel(const MEMIMG* image, int x, int y)
{
    // Bytes are joined lowest first: 0x34, 0x12 in a two-byte format gives 0x1234. x and y must
    // lie inside the image.
    const BYTE* p = image->Pixels + y * image->Pitch + x * image->Format->PixelByte;
    DWORD v = 0;
    for (int i = 0; i < image->Format->PixelByte; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
    return v;
}

// A channel of a pixel, widened to 8 bits.
int Channel(DWORD v, DWORD mask, int shift, int width)
{
    // A missing channel gives -1, which matches no wanted value, so a format without alpha fails
    // the opacity check.
    if (width == 0) return -1;
    const int c = static_cast<int>((v & mask) >> shift);
    // Narrow channels are scaled so that full stays full: 31 of 5 bits gives 31 * 255 / 31 = 255,
    // and 16 gives 131.
    return width >= 8 ? c >> (width - 8) : c * 255 / ((1 << width) - 1);
}

// Screen depth (15: 16 bits laid out 5:5:5), and whether the mask screen protects the picture's first three columns.
class AlphaPictureTargetTest : public GraphicsTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(AlphaPictureTargetTest, DrawsLandOpaqueAndTheRestKeepsItsAlpha)
{
    const auto [bits, mask] = GetParam();
    // Declared before the start so that the layout is in force when the screen is set up, and
    // lasts to the end of the test.
    const Display555 layout(bits == 15);
    StartWithoutDevice(bits);
    // Left half blue at alpha 128, right half black at alpha 0.
    WriteBytesFile("alpha.png",
                   image_fixtures::MakeRgbaPng(40, 24, [](int x, int) { return x < 20 ? 0x0000FF80u : 0u; }));
    image_fixtures::WriteBmpFile("sprite.bmp", 6, 5, [](int, int) { return 0xFFFF00; });
    const int picture = LoadGraphFromFile("alpha.png");
    const int sprite = LoadGraphFromFile("sprite.bmp");
    ASSERT_NE(picture, -1);
    ASSERT_NE(sprite, -1);
    MEMIMG* image = GraphImageOf(picture);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->AlphaFlag, 1);
    // Taken before the first draw, row by row, so pixel (x, y) is found again at y * 40 + x.
    std::vector<DWORD> before;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) before.push_back(ImagePixel(image, x, y));

    if (mask) {
        ASSERT_EQ(CreateMaskScreen(), 0);
        ASSERT_EQ(FillMaskRect(0, 0, 3, 480, 1), 0);
    }
    ASSERT_EQ(SelectDrawTarget(picture), 0);
    // The box straddles the mask's edge: with the mask, column 2 stays as loaded and red lands in
    // columns 3 to 7 only.
    EXPECT_EQ(PaintBox(2, 2, 8, 8, MakeScreenColor(255, 0, 0), 1), 0);
    // Black over black at alpha 0: drawn all the same; with the mask, left
    // out as the store's key, as on every draw screen.
    EXPECT_EQ(PaintBox(24, 2, 34, 12, MakeScreenColor(0, 0, 0), 0), 0);
    EXPECT_EQ(BlitGraph(10, 14, sprite, 0), 0);
    // Centred on (30, 18), the 6 x 5 sprite covers x 27 to 32 and y 16 to 20, as the table below
    // expects.
    EXPECT_EQ(BlitGraphRotated(30, 18, 1.0, 0.0, sprite, 0, 0), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    // Removed before the picture is shown, or the mask would also act on the draws to the back
    // screen.
    if (mask) {
        ASSERT_EQ(DeleteMaskScreen(), 0);
    }

    // What each pixel holds now: an opaque colour 0xRRGGBB, or -1 for the
    // pixel as loaded.
    const auto drawn = [mask](int x, int y) -> long {
        if (mask && x < 3) return -1;
        if (x >= 2 && x < 8 && y >= 2 && y < 8) return 0xFF0000;
        // The box's right and bottom are exclusive, so its last column is 33 and its last row 11.
        // It is not filled, and its inside must keep the loaded pixels.
        const bool outline = (x >= 24 && x < 34 && (y == 2 || y == 11)) || ((x == 24 || x == 33) && y >= 2 && y < 12);
        if (outline) return mask ? -1 : 0x000000;
        if (x >= 10 && x < 16 && y >= 14 && y < 19) return 0xFFFF00;
        if (x >= 27 && x < 33 && y >= 16 && y < 21) return 0xFFFF00;
        return -1;
    };
    const ColorFormat& f = *image->Format;
    int wrong = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const DWORD v = ImagePixel(image, x, y);
            const long want = drawn(x, y);
            bool ok;
            if (want < 0) {
                ok = v == before[static_cast<std::size_t>(y) * 40 + x];
            } else {
                // The drawn colours use only 0 and 255 per channel, which 5 and 6 bits hold
                // exactly, so equality works at every depth.
                ok = Channel(v, f.AM, f.AL, f.AW) == 255 && Channel(v, f.RM, f.RL, f.RW) == (want >> 16 & 0xFF) &&
                     Channel(v, f.GM, f.GL, f.GW) == (want >> 8 & 0xFF) && Channel(v, f.BM, f.BL, f.BW) == (want & 0xFF);
            }
            // Every wrong pixel is counted, but only the first five are printed.
            if (!ok && ++wrong <= 5) ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << v;
        }
    EXPECT_EQ(wrong, 0);

    // Shown over green: the drawn pixels hide it, the alpha-0 ones let it through.
    ASSERT_EQ(PaintBox(0, 0, 640, 480, MakeScreenColor(0, 255, 0), 1), 0);
    ASSERT_EQ(BlitGraph(100, 100, picture, 1), 0);
    ASSERT_EQ(PresentScreen(), 0);
    const HeadlessFrame shown = HeadlessLastFrame();
    const DWORD rgb = shown.redMask | shown.greenMask | shown.blueMask;
    EXPECT_EQ(shown.At(103, 103) & rgb, static_cast<DWORD>(MakeScreenColor(255, 0, 0)) & rgb);
    // This is picture pixel (24, 2), on the black outline. Without the mask it is opaque and shows
    // as 0; with the mask it was left out, keeps alpha 0 and shows the green.
    EXPECT_EQ(shown.At(124, 102) & rgb, mask ? static_cast<DWORD>(MakeScreenColor(0, 255, 0)) & rgb : 0u);
    EXPECT_EQ(shown.At(138, 102) & rgb, static_cast<DWORD>(MakeScreenColor(0, 255, 0)) & rgb);
}

TEST_P(AlphaPictureTargetTest, TextLandsOpaque)
{
    const auto [bits, mask] = GetParam();
    const Display555 layout(bits == 15);
    StartWithoutDevice(bits);
    WriteBytesFile("clear.png", image_fixtures::MakeRgbaPng(40, 24, [](int, int) { return 0u; }));
    const int picture = LoadGraphFromFile("clear.png");
    ASSERT_NE(picture, -1);
    MEMIMG* image = GraphImageOf(picture);
    ASSERT_NE(image, nullptr);
    // The whole picture is loaded with one value, so a single pixel serves as the reference for
    // untouched ones.
    const DWORD clear = ImagePixel(image, 0, 0);
    const int font = CreateFontToHandle(nullptr, 20, 6, 0, -1, -1, -1, -1);
    ASSERT_NE(font, -1);
    if (mask) {
        ASSERT_EQ(CreateMaskScreen(), 0);
        ASSERT_EQ(FillMaskRect(0, 0, 3, 480, 1), 0);
    }
    ASSERT_EQ(SelectDrawTarget(picture), 0);
    ASSERT_EQ(PutStringWithFont(0, 0, "LL", MakeScreenColor(255, 255, 255), font, 0, 0), 0);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    const ColorFormat& f = *image->Format;
    int white = 0, wrong = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 40; ++x) {
            const DWORD v = ImagePixel(image, x, y);
            if (v == clear) continue;
            // (A 5:5:5 screen's colour widened to 5:6:5 keeps its low green bit clear.)
            const bool opaqueWhite = Channel(v, f.AM, f.AL, f.AW) == 255 && Channel(v, f.RM, f.RL, f.RW) == 255 &&
                                     Channel(v, f.GM, f.GL, f.GW) >= 250 && Channel(v, f.BM, f.BL, f.BW) == 255;
            // A changed pixel must be opaque white and outside the masked columns; anything else
            // counts as wrong. The green limit of 250 follows from the widening: 31 becomes 62 of
            // 63, and 62 * 255 / 63 is 250.
            if (opaqueWhite && !(mask && x < 3)) ++white;
            else if (++wrong <= 5) ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << v;
        }
    // Without this the test would pass when no text was drawn at all.
    EXPECT_GT(white, 10);
    EXPECT_EQ(wrong, 0);
}

// Three depths, each with and without the mask, give six runs of each of the two tests.
INSTANTIATE_TEST_SUITE_P(DepthsAndMask, AlphaPictureTargetTest,
                         ::testing::Combine(::testing::Values(15, 16, 32), ::testing::Bool()));

}  // namespace
