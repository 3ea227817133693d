// "BGRA", TGA and DDS files.
#include "image_test.h"

using namespace image_test;
using namespace image_fixtures;

namespace {

// Feeds uncompressed and run-length coded picture files, built from small specs, to the BGRA, TGA
// and DDS loaders and checks depth, pitch, masks and pixel bytes. The pixel patterns are chosen so
// that a swapped byte, column or row changes the comparison. Images from successful loads are
// freed before the next load reuses the same variable, and each test ends by requiring
// LiveBlocks() to be 0. Where a load is meant to return -1 the test frees nothing, so anything the
// loader kept would be counted.
class RawLoaders : public ImageTest {};

TEST_F(RawLoaders, BgraBothChannelSizesGiveTheSamePicture)
{
    Bytes px(3 * 2 * 4);
    // 37 is odd, so the 24 bytes all differ modulo 256 and any exchanged channel or pixel is
    // noticed.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 + 5);
    // The same px goes in for both settings and must come back unchanged, whichever channel size
    // the file uses.
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        GraphImage image;
        ASSERT_EQ(RunLoader(LoadBgraImage, MakeBgra(3, 2, px, wide), &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, 32);
        EXPECT_EQ(image.Format.AM, 0xFF000000u);
        EXPECT_EQ(image.Pitch, 12);
        EXPECT_EQ(PackedRows(image), px);
        FreeGraphImage(&image);
    }
    EXPECT_EQ(LiveBlocks(), 0);
}

// One 3 x 2 picture stored as every TGA kind and row order.
TEST_F(RawLoaders, TgaKindsDepthsAndRowOrders)
{
    // Pixel values in the file's own layout, top-left first.
    auto value = [](int depth, int i) {
        Bytes v;
        // The largest value, pixel 5 byte 3, is 200 + 21 + 1 = 222, so nothing wraps and no two
        // bytes of the picture are equal.
        for (int k = 0; k < depth / 8; ++k) v.push_back(static_cast<std::uint8_t>(i * 40 + k * 7 + 1));
        return v;
    };
    // Types 1 and 9 are colour-mapped, 2 and 10 hold colours directly; 9 and 10 are run-length
    // coded.
    for (int type : {1, 2, 9, 10}) {
        for (int depth : {16, 24, 32}) {
            // Bit 0x20 stores the top row first and bit 0x10 stores each row from right to left.
            for (int descriptor : {0x00, 0x20, 0x10, 0x30}) {
                SCOPED_TRACE(::testing::Message() << "type " << type << " depth " << depth << " desc " << descriptor);
                const bool mapped = type == 1 || type == 9;
                TgaSpec s;
                s.type = type;
                s.width = 3;
                s.height = 2;
                s.descriptor = descriptor;
                s.id = {'i', 'd'};
                s.footer = type == 10;
                if (mapped) {
                    s.pixelDepth = 8;
                    s.entryDepth = depth;
                    s.mapFirst = 16;  // entries 0-15 stay zero
                    // Pixel bytes count from entry 0, not from the first stored one, so picture
                    // pixel i is written as 16 + i.
                    s.mapLength = 6;
                    for (int i = 0; i < 6; ++i) {
                        const Bytes v = value(depth, i);
                        s.colorMap.insert(s.colorMap.end(), v.begin(), v.end());
                    }
                } else {
                    s.pixelDepth = depth;
                }
                // Stored order of the six pixels.
                std::vector<int> stored;
                for (int row = 0; row < 2; ++row) {
                    // Without bit 0x20 the bottom row comes first: descriptor 0x00 stores pixels 3
                    // 4 5 0 1 2, and 0x30 stores 2 1 0 5 4 3.
                    const int y = (descriptor & 0x20) != 0 ? row : 1 - row;
                    for (int col = 0; col < 3; ++col) {
                        const int x = (descriptor & 0x10) != 0 ? 2 - col : col;
                        stored.push_back(y * 3 + x);
                    }
                }
                auto unit = [&](int i) { return mapped ? Bytes{static_cast<std::uint8_t>(16 + i)} : value(depth, i); };
                if (type == 1 || type == 2) {
                    for (int i : stored) {
                        const Bytes u = unit(i);
                        s.data.insert(s.data.end(), u.begin(), u.end());
                    }
                } else {
                    // A literal packet of two, then a repeat packet of the third
                    // value claiming more than is left (cut), then the rest.
                    s.data.push_back(0x01);
                    for (int k = 0; k < 2; ++k) {
                        const Bytes u = unit(stored[static_cast<std::size_t>(k)]);
                        s.data.insert(s.data.end(), u.begin(), u.end());
                    }
                    // The top bit of a packet header marks a repeat and the low seven bits hold
                    // the count less one, so 0x80 yields a single pixel and 0x01 a literal pair.
                    s.data.push_back(0x80);
                    const Bytes u = unit(stored[2]);
                    s.data.insert(s.data.end(), u.begin(), u.end());
                    s.data.push_back(0x01);
                    for (int k = 3; k < 5; ++k) {
                        const Bytes w = unit(stored[static_cast<std::size_t>(k)]);
                        s.data.insert(s.data.end(), w.begin(), w.end());
                    }
                    // Five pixels are done, so only one of the 128 that this header announces
                    // still fits.
                    s.data.push_back(0xFF);  // runs past the image: cut
                    const Bytes w = unit(stored[5]);
                    s.data.insert(s.data.end(), w.begin(), w.end());
                }
                GraphImage image;
                ASSERT_EQ(RunLoader(LoadTgaImage, MakeTga(s), &image), 0);
                // Mapped files come out with the depth of their map entries, not as 8-bit indexes.
                EXPECT_EQ(image.Format.ColorBitDepth, depth);
                EXPECT_EQ(image.Pitch, 3 * depth / 8);
                // In the 16-bit pixels 3 to 5 the top bit is set (high bytes 128, 168 and 208), so
                // the data would show an alpha if one were taken from it.
                EXPECT_EQ(image.Format.AW, depth == 32 ? 8 : 0);  // 16 bits: the top bit is no alpha
                Bytes expected;
                for (int i = 0; i < 6; ++i) {
                    const Bytes v = value(depth, i);
                    expected.insert(expected.end(), v.begin(), v.end());
                }
                // Whatever the stored order, the rows come out top-left first, so one expected
                // picture serves all the kinds and descriptors.
                EXPECT_EQ(PackedRows(image), expected);
                FreeGraphImage(&image);
            }
        }
    }
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(RawLoaders, TgaColourMapKeepsUnstoredEntriesZeroAndTheFooterBoundsRuns)
{
    // Index 3 is not stored: black.
    TgaSpec s;
    s.type = 9;
    s.width = 2;
    s.height = 1;
    s.pixelDepth = 8;
    s.entryDepth = 24;
    s.mapFirst = 4;
    s.mapLength = 1;
    s.colorMap = {1, 2, 3};
    s.descriptor = 0x20;
    // A literal pair: index 4 is the first stored entry, 1 2 3, and index 3 lies just below it.
    s.data = {0x01, 4, 3};
    GraphImage image;
    // Without a footer the whole rest of the file is packet data.
    ASSERT_EQ(RunLoader(LoadTgaImage, MakeTga(s), &image), 0);
    EXPECT_EQ(PackedRows(image), (Bytes{1, 2, 3, 0, 0, 0}));
    FreeGraphImage(&image);
    // A footer's bytes are not packet data: cut before it, the run is short.
    s.data = {0x01, 4};
    s.footer = true;
    // The header promises two pixels but only one index precedes the footer. The load fails, so
    // there is no image to free.
    EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(s), &image), -1);
    // A footer with an extension area counts as absent: its bytes are read as packets.
    s.extensionOffset = 40;
    s.data = {0x01, 4};
    // The missing index now comes out of the footer. Only success is checked, since the second
    // pixel's colour depends on the footer's bytes.
    EXPECT_EQ(RunLoader(LoadTgaImage, MakeTga(s), &image), 0);
    FreeGraphImage(&image);
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(RawLoaders, DdsMasksAndFormatNumbers)
{
    struct Case {
        const char* name;
        // In pfFlags 0x40 means the masks count, 0x1 adds the alpha mask, and 4 means fourCc names
        // the format. The fourCc cases leave bits and masks at zero, so their layout can come only
        // from the number.
        std::uint32_t pfFlags, fourCc, bits;
        std::uint32_t masks[4];
        int depth;
        std::uint32_t r, g, b, a;
    };
    const Case cases[] = {
        {"rgb 565", 0x40, 0, 16, {0xF800, 0x7E0, 0x1F, 0xFF}, 16, 0xF800, 0x7E0, 0x1F, 0},  // alpha mask unflagged
        {"argb 8888", 0x41, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {"format 21", 4, 21, 0, {}, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
        {"format 23", 4, 23, 0, {}, 16, 0xF800, 0x7E0, 0x1F, 0},
        {"format 25", 4, 25, 0, {}, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
        {"format 35", 4, 35, 0, {}, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
        {"format 20", 4, 20, 0, {}, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DdsSpec s;
        s.width = 3;
        s.height = 2;
        s.pfFlags = c.pfFlags;
        s.fourCc = c.fourCc;
        s.bits = c.bits;
        std::memcpy(s.masks, c.masks, sizeof s.masks);
        s.flags |= 0x8;
        // Two spare bytes follow each row: 8 bytes at depth 16, 11 at 24 and 14 at 32.
        s.pitch = static_cast<std::uint32_t>(3 * c.depth / 8 + 2);  // padded rows are honoured
        for (std::size_t i = 0; i < s.pitch * 2; ++i) s.data.push_back(static_cast<std::uint8_t>(i * 3));
        GraphImage image;
        ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(s), &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, c.depth);
        EXPECT_EQ(image.Format.RM, c.r);
        EXPECT_EQ(image.Format.GM, c.g);
        EXPECT_EQ(image.Format.BM, c.b);
        EXPECT_EQ(image.Format.AM, c.a);
        EXPECT_EQ(image.Pitch, static_cast<int>(s.pitch));
        // The padding is compared too, so both rows must arrive exactly as stored, without
        // repacking.
        EXPECT_EQ(0, std::memcmp(image.Pixels, s.data.data(), s.data.size()));
        FreeGraphImage(&image);
    }
    // Without the pitch flag, rows are bit count / 8 x width.
    DdsSpec s;
    s.width = 2;
    s.height = 2;
    // Two rows of two 4-byte pixels: 8 bytes a row, 16 in all.
    s.data.assign(16, 9);
    GraphImage image;
    ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(s), &image), 0);
    EXPECT_EQ(image.Pitch, 8);
    FreeGraphImage(&image);
    EXPECT_EQ(LiveBlocks(), 0);
}

// A FourCC file without the pitch flag takes its row length from the
// header's bit count, not from the format number's.
TEST_F(RawLoaders, DdsFormatNumberWithoutPitchUsesTheHeaderBitCount)
{
    // A bit count of 0 gives an empty row and is refused, 32 gives 4 x 2 = 8 bytes, and 48 gives 6
    // x 2 = 12.
    const struct {
        std::uint32_t headerBits;
        int result, pitch;
    } cases[] = {{0, -1, 0}, {32, 0, 8}, {48, 0, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headerBits);
        DdsSpec s;
        s.width = 2;
        s.height = 2;
        s.pfFlags = 4;
        s.fourCc = 21;
        s.bits = c.headerBits;
        // 24 bytes cover the longest case, two rows of 12, so the refusal at bit count 0 is not
        // for want of data.
        s.data.assign(24, 7);
        GraphImage image;
        ASSERT_EQ(RunLoader(LoadDdsImage, MakeDds(s), &image), c.result);
        if (c.result == 0) {
            // The pixel depth still follows the format number; with 48 header bits only the row
            // length grows.
            EXPECT_EQ(image.Format.ColorBitDepth, 32);
            EXPECT_EQ(image.Pitch, c.pitch);
            FreeGraphImage(&image);
        }
    }
    EXPECT_EQ(LiveBlocks(), 0);
}

}  // namespace
