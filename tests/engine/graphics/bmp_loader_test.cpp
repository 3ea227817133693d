// BMP files of every depth and compression, both row orders, and the kinds
// converted through GDI.
#include "image_test.h"

using namespace image_test;
using namespace image_fixtures;

namespace {

class BmpLoader : public ImageTest {};

// A file of the picture's pixels in the given depth, 8-bit and 4-bit ones
// through a palette with index = pixel number modulo the palette size.
BmpSpec PaletteBmp(int width, int height, int bits, bool topDown)
{
    BmpSpec s;
    s.width = width;
    s.height = topDown ? -height : height;
    s.bits = bits;
    const int entries = 1 << bits;
    for (int i = 0; i < entries; ++i) {
        s.colors.push_back(static_cast<std::uint32_t>(i * 0x030507 + 0x100000) & 0xFFFFFF);
    }
    const int pitch = BmpPitch(width, bits);
    s.rows.assign(static_cast<std::size_t>(pitch) * height, 0);
    for (int y = 0; y < height; ++y) {
        const int fileRow = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            const int index = (y * width + x) % entries;
            std::uint8_t* row = &s.rows[static_cast<std::size_t>(fileRow) * pitch];
            if (bits == 8) {
                row[x] = static_cast<std::uint8_t>(index);
            } else {
                row[x / 2] |= static_cast<std::uint8_t>((x & 1) != 0 ? index : index << 4);
            }
        }
    }
    return s;
}

TEST_F(BmpLoader, UncompressedDepthsComeOutTopRowFirst)
{
    const Bytes rgb = TestPictureRgb(3, 4);
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        BmpSpec s;
        s.width = 3;
        s.height = topDown ? -4 : 4;
        const int pitch = BmpPitch(3, 24);  // 12: three bytes of padding
        s.rows.assign(static_cast<std::size_t>(pitch) * 4, 0xEE);
        const Bytes bgr = ToBgr(rgb);
        for (int y = 0; y < 4; ++y) {
            std::memcpy(&s.rows[static_cast<std::size_t>(topDown ? y : 3 - y) * pitch], &bgr[y * 9], 9);
        }
        GraphImage image;
        ASSERT_EQ(Decode(MakeBmp(s), &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, 24);
        EXPECT_EQ(image.Width, 3);
        EXPECT_EQ(image.Height, 4);
        EXPECT_EQ(image.Pitch, pitch);
        EXPECT_EQ(PackedRows(image), bgr);
        FreeGraphImage(&image);

        for (int bits : {8, 4}) {
            SCOPED_TRACE(bits);
            const BmpSpec p = PaletteBmp(5, 3, bits, topDown);
            ASSERT_EQ(Decode(MakeBmp(p), &image), 0);
            EXPECT_EQ(image.Format.ColorBitDepth, 8);
            EXPECT_EQ(image.Pitch, 8);  // one byte a pixel, rounded up to 4
            for (int i = 0; i < 15; ++i) {
                EXPECT_EQ(PixelAt(image, i % 5, i / 5)[0], i % (1 << bits)) << i;
            }
            for (int i = 0; i < 256; ++i) {
                const DWORD want = i < (1 << bits) ? p.colors[static_cast<std::size_t>(i)] : 0;
                ASSERT_EQ(image.Format.Palette[i], want) << i;  // fourth byte 0
            }
            FreeGraphImage(&image);
        }
    }
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(BmpLoader, RunLengthCodesWithDeltasAndAbsoluteRuns)
{
    // 6 x 4, bottom-up: line 0 is the bottom row.
    BmpSpec s = PaletteBmp(6, 4, 8, false);
    s.compression = 1;
    s.rows = {
        3, 7,              // run of three 7s
        0, 3, 1, 2, 3, 0,  // odd absolute run, then its padding byte
        0, 0,              // end of line
        0, 2, 2, 2,        // delta: two right, two lines on
        2, 9,              // (2, 2) and (3, 2)
        0, 1,              // end of bitmap
        4, 5,              // never read
    };
    GraphImage image;
    ASSERT_EQ(Decode(MakeBmp(s), &image), 0);
    const Bytes expected = {
        0, 0, 9, 9, 0, 0,  // line 3
        0, 0, 0, 0, 0, 0,  // lines 2 and 1, skipped by the delta, stay 0
        0, 0, 0, 0, 0, 0,
        7, 7, 7, 1, 2, 3,  // line 0
    };
    EXPECT_EQ(PackedRows(image), expected);
    FreeGraphImage(&image);

    // RLE4, top-down: runs alternate the nibbles, absolute runs are padded.
    BmpSpec f = PaletteBmp(5, 2, 4, true);
    f.compression = 2;
    f.rows = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
    ASSERT_EQ(Decode(MakeBmp(f), &image), 0);
    EXPECT_EQ(PackedRows(image), (Bytes{1, 2, 1, 2, 1, 3, 4, 5, 0, 0}));
    FreeGraphImage(&image);
    EXPECT_EQ(LiveBlocks(), 0);
}

// Kinds the engine hands to GDI come out 24-bit with the same colours.
TEST_F(BmpLoader, OtherKindsAreConvertedThroughGdi)
{
    struct Case {
        const char* name;
        int bits;
        std::uint32_t compression;
        std::uint32_t headerSize;
        std::vector<std::uint32_t> colors;
        std::uint32_t (*encode)(int r, int g, int b);
    };
    const Case cases[] = {
        {"565 masks", 16, 3, 40, {0xF800, 0x7E0, 0x1F},
         [](int r, int g, int b) { return static_cast<std::uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }},
        {"555", 16, 0, 40, {},
         [](int r, int g, int b) { return static_cast<std::uint32_t>((r >> 3) << 10 | (g >> 3) << 5 | b >> 3); }},
        {"32-bit", 32, 0, 40, {},
         [](int r, int g, int b) { return static_cast<std::uint32_t>(r << 16 | g << 8 | b | 0xAB000000u); }},
        {"32-bit masks", 32, 3, 40, {0xFF, 0xFF00, 0xFF0000},
         [](int r, int g, int b) { return static_cast<std::uint32_t>(b << 16 | g << 8 | r); }},
        {"v5 header 565", 16, 3, 124, {0xF800, 0x7E0, 0x1F},
         [](int r, int g, int b) { return static_cast<std::uint32_t>((r >> 3) << 11 | (g >> 2) << 5 | b >> 3); }},
    };
    // Colours every depth holds exactly.
    const int colours[4][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 255, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.width = 3;
        s.height = 2;
        s.bits = c.bits;
        s.compression = c.compression;
        s.headerSize = c.headerSize;
        s.colors = c.colors;
        const int pitch = BmpPitch(3, c.bits);
        s.rows.assign(static_cast<std::size_t>(pitch) * 2, 0);
        for (int i = 0; i < 6; ++i) {
            const int* rgb = colours[i % 4];
            const std::uint32_t v = c.encode(rgb[0], rgb[1], rgb[2]);
            std::uint8_t* p = &s.rows[static_cast<std::size_t>(1 - i / 3) * pitch + (i % 3) * (c.bits / 8)];
            for (int k = 0; k < c.bits / 8; ++k) p[k] = static_cast<std::uint8_t>(v >> (8 * k));
        }
        GraphImage image;
        ASSERT_EQ(Decode(MakeBmp(s), &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, 24);
        EXPECT_EQ(image.Pitch, 12);
        for (int i = 0; i < 6; ++i) {
            const int* rgb = colours[i % 4];
            EXPECT_EQ(PixelAt(image, i % 3, i / 3), (Bytes{BYTE(rgb[2]), BYTE(rgb[1]), BYTE(rgb[0])})) << i;
        }
        FreeGraphImage(&image);
    }

    // 1-bit: 9 pixels wide, the last byte of a row holds one pixel.
    BmpSpec b;
    b.width = 9;
    b.height = 1;
    b.bits = 1;
    b.colors = {0x102030, 0xF0E0D0};
    b.rows = {0xA5, 0x80, 0, 0};
    GraphImage image;
    ASSERT_EQ(Decode(MakeBmp(b), &image), 0);
    const int bitsSet[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
    for (int x = 0; x < 9; ++x) {
        EXPECT_EQ(PixelAt(image, x, 0), bitsSet[x] ? (Bytes{0xD0, 0xE0, 0xF0}) : (Bytes{0x30, 0x20, 0x10})) << x;
    }
    FreeGraphImage(&image);
    EXPECT_EQ(LiveBlocks(), 0);
    EXPECT_EQ(LiveBitmapCount(), 0);
}

TEST_F(BmpLoader, LargerHeadersAreReadAsTheirFirstFortyBytes)
{
    BmpSpec s = PaletteBmp(4, 2, 8, false);
    s.headerSize = 124;  // palette right behind the long header
    GraphImage image;
    ASSERT_EQ(Decode(MakeBmp(s), &image), 0);
    EXPECT_EQ(image.Format.Palette[3], s.colors[3]);
    EXPECT_EQ(PixelAt(image, 3, 0)[0], 3);
    FreeGraphImage(&image);
}

}  // namespace
