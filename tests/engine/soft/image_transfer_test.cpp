/*
 * Checks the transfers between decoded images and MEMIMG images: pixel conversion, palette and its
 * entry count, alpha from a second image or from the transparent colour, and the run table.
 * TransferImage and TestMemImg build the two sides with cleared pixels, a test sets the few it
 * needs, runs one transfer and reads the result back from the MEMIMG or the pixel memory. Several
 * tests transfer twice into the same image, because the second result depends on what the first
 * one left in it.
 */
#include "engine/soft/image_transfer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A decoded image with its own pixel memory.
struct TransferImage {
    // image.Pixels points into the vector below, so the vector must not be resized after
    // construction, and a copy of this struct would still point to the pixels of the original.
    GraphImage image{};
    std::vector<BYTE> pixels;

    // Depths other than 8 and 24 get 8-bit channel masks, with an alpha mask at 32 bits only.
    // Tests may replace the format afterwards as long as the pixel size stays the same, since the
    // pitch is computed here.
    TransferImage(int depth, int width, int height)
    {
        if (depth == 24) {
            SetColorFormatRGB24(&image.Format);
        } else if (depth == 8) {
            SetColorFormatIndexed8(&image.Format);
        } else {
            MakeColorFormatBody(&image.Format, depth, 0xFF0000, 0xFF00, 0xFF, depth == 32 ? 0xFF000000 : 0);
        }
        image.Width = width;
        image.Height = height;
        // Rounds the row up to a multiple of 4 bytes: 73 pixels of 3 bytes are 219 bytes and give
        // a pitch of 220.
        image.Pitch = (width * image.Format.PixelByte + 3) / 4 * 4;
        // Pixels a test does not set are black, or index 0 in an 8-bit image.
        pixels.assign(static_cast<std::size_t>(image.Pitch) * height, 0);
        image.Pixels = pixels.data();
    }
    void Set(int x, int y, DWORD v)
    {
        std::memcpy(pixels.data() + y * image.Pitch + x * image.Format.PixelByte, &v, image.Format.PixelByte);
    }
};

// Owns a MEMIMG from setup to release. It must not be copied, because both copies would free the
// same image.
struct TestMemImg {
    MEMIMG img;
    TestMemImg(int width, int height, int type, int palette, int alpha, int runTable, unsigned trans = 0)
    {
        std::memset(&img, 0, sizeof img);
        EXPECT_EQ(SetupMemImg(&img, width, height, -1, trans, type, palette, alpha, runTable), 0);
        // Clears the pixels after setup, so a pixel that no transfer wrote reads as 0.
        std::memset(img.Pixels, 0, static_cast<std::size_t>(img.Pitch) * height);
    }
    ~TestMemImg() { FreeMemImg(&img); }
    DWORD Get(int x, int y) const
    {
        DWORD v = 0;
        std::memcpy(&v, img.Pixels + y * img.Pitch + x * img.Format->PixelByte, img.Format->PixelByte);
        return v;
    }
    // Copies the first n bytes of the run table; the image must have been made with a table of at
    // least that length.
    std::vector<BYTE> Runs(std::size_t n) const { return std::vector<BYTE>(img.RunTable, img.RunTable + n); }
};

}  // namespace

TEST(ImageTransferToMemImg, SingleValueImagesTakeRed)
{
    TransferImage rgb(24, 2, 1);
    // Green and blue are full here and red is small, so a value computed from brightness instead
    // of red would be far from 0x12.
    rgb.Set(0, 0, 0x12FFFF);
    rgb.Set(1, 0, 0xAB0000);
    TestMemImg v8(2, 1, MEMIMG_VALUE8, 0, 0, 0);
    EXPECT_EQ(BltGraphImageToMemImg(&rgb.image, nullptr, &v8.img, 0, 0, 2, 1, 0, 0), 0);
    EXPECT_EQ(v8.Get(0, 0), 0x12u);
    EXPECT_EQ(v8.Get(1, 0), 0xABu);
    TestMemImg v16(2, 1, MEMIMG_VALUE16, 0, 0, 0);
    EXPECT_EQ(BltGraphImageToMemImg(&rgb.image, nullptr, &v16.img, 0, 0, 2, 1, 0, 0), 0);
    // The red byte is repeated in both halves of the word: 0x12 becomes 0x1212.
    EXPECT_EQ(v16.Get(0, 0), 0x1212u);
    EXPECT_EQ(v16.Get(1, 0), 0xABABu);
}

TEST(ImageTransferToMemImg, PaletteDestinationCountsAndConvertsEntries)
{
    TransferImage indexed(8, 4, 2);
    for (DWORD i = 0; i < 256; ++i) {
        // Green rises and blue falls with the index, so an entry names its own position: entry 37
        // is 0xFF25DA, with 0x25 = 37 and 0xDA = 218.
        indexed.image.Format.Palette[i] = 0xFF0000 | i << 8 | (255 - i);
    }
    indexed.Set(1, 1, 37);
    indexed.Set(3, 0, 200);  // outside the rectangle below
    TransferImage alpha(8, 4, 2);
    SetColorFormatGray8(&alpha.image.Format);

    // The same results are expected with and without the alpha image, so it must not disturb a
    // transfer to a palette destination.
    for (int withAlpha = 0; withAlpha < 2; ++withAlpha) {
        for (int type = 0; type < 2; ++type) {
            SCOPED_TRACE(testing::Message() << "type " << type << " alpha image " << withAlpha);
            TestMemImg pal(4, 2, type, 1, 0, 0);
            EXPECT_EQ(BltGraphImageToMemImg(&indexed.image, withAlpha != 0 ? &alpha.image : nullptr, &pal.img, 0, 0, 3,
                                            2, 0, 0),
                      0);
            // The count is the largest index transferred plus one, 37 + 1. The 200 in column 3
            // lies outside the three columns taken and must not raise it.
            EXPECT_EQ(pal.img.PaletteCount, 38);
            EXPECT_EQ(pal.Get(1, 1), 37u);
            if (type == 0) {
                // Entries beyond the count are converted too. Entry 255 is 0xFFFF00, in 565
                // 0xFFE0, and entry 0 is 0xFF00FF, in 565 0xF81F.
                EXPECT_EQ(pal.img.Palette->Color16[255], 0xFFE0);
                EXPECT_EQ(pal.img.Palette->Color16[0], 0xF81F);
            } else {
                EXPECT_EQ(pal.img.Palette->Color32[255], 0xFFFF00u);
                EXPECT_EQ(pal.img.Palette->Color32[37], 0xFF25DAu);
            }
            // A later, smaller part keeps the entries in use by the first one counted.
            EXPECT_EQ(BltGraphImageToMemImg(&indexed.image, nullptr, &pal.img, 0, 0, 1, 1, 0, 0), 0);
            EXPECT_EQ(pal.img.PaletteCount, 38);
        }
    }
}

TEST(ImageTransferToMemImg, FailedConversionChangesNothing)
{
    TransferImage rgb(24, 2, 2);
    TestMemImg pal(2, 2, 1, 1, 0, 1);
    // Recognisable values are planted in the places a transfer updates besides the pixels. They
    // must survive, so palette, count and run table may only be touched once the pixel conversion
    // has succeeded.
    pal.img.PaletteCount = 5;
    pal.img.Palette->Color32[0] = 0x123456;
    pal.img.RunTableFlag = 1;
    pal.img.RunTable[0] = 0x77;
    // A palette destination takes indices only, so the 24-bit source is refused.
    EXPECT_EQ(BltGraphImageToMemImg(&rgb.image, nullptr, &pal.img, 0, 0, 2, 2, 0, 0), -1);
    EXPECT_EQ(pal.img.PaletteCount, 5);
    EXPECT_EQ(pal.img.Palette->Color32[0], 0x123456u);
    EXPECT_EQ(pal.img.RunTableFlag, 1);
    EXPECT_EQ(pal.img.RunTable[0], 0x77);
}

TEST(ImageTransferRunTable, CodesRunsByKind)
{
    // 70 transparent pixels then 3 opaque ones, in a 16-bit image keyed on 0xF81F.
    TransferImage rgb(24, 73, 1);
    for (int x = 0; x < 73; ++x) {
        rgb.Set(x, 0, x < 70 ? 0xFF00FF : 0x00FF00);
    }
    // The key 0xF81F is the 24-bit magenta 0xFF00FF after conversion to 565, so the runs are found
    // in the converted pixels.
    TestMemImg keyed(73, 1, 0, 0, 0, 1, 0xF81F);
    EXPECT_EQ(BltGraphImageToMemImg(&rgb.image, nullptr, &keyed.img, 0, 0, 73, 1, 0, 0), 0);
    EXPECT_EQ(keyed.img.RunTableFlag, 1);
    // The top two bits of a code give the kind, the low six the length minus one. A run holds at
    // most 64 pixels, so 70 transparent ones are split into 0x3F for 64 and 0x05 for 6. 0x42
    // stands for 3 opaque pixels and 0xC0 ends the row.
    EXPECT_EQ(keyed.Runs(4), (std::vector<BYTE>{0x3F, 0x05, 0x42, 0xC0}));

    // A part of the image: the flag is cleared, the table left as it was.
    EXPECT_EQ(BltGraphImageToMemImg(&rgb.image, nullptr, &keyed.img, 0, 0, 10, 1, 0, 0), 0);
    EXPECT_EQ(keyed.img.RunTableFlag, 0);
    EXPECT_EQ(keyed.Runs(4), (std::vector<BYTE>{0x3F, 0x05, 0x42, 0xC0}));

    // An alpha image is classified by its alpha byte, in both colour types.
    TransferImage colour(24, 5, 2);
    TransferImage alpha(8, 5, 2);
    SetColorFormatGray8(&alpha.image.Format);
    const BYTE alphas[5] = {0, 0, 128, 255, 255};
    for (int x = 0; x < 5; ++x) {
        alpha.Set(x, 0, alphas[x]);
        alpha.Set(x, 1, 255);
    }
    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        TestMemImg withAlpha(5, 2, type, 0, 1, 1);
        EXPECT_EQ(BltGraphImageToMemImg(&colour.image, &alpha.image, &withAlpha.img, 0, 0, 5, 2, 0, 0), 0);
        // The first row has 2 transparent pixels (0x01), 1 partly transparent (0x80) and 2 opaque
        // (0x41). The second is 5 opaque pixels (0x44), and both rows end with their own 0xC0.
        EXPECT_EQ(withAlpha.Runs(6), (std::vector<BYTE>{0x01, 0x80, 0x41, 0xC0, 0x44, 0xC0}));
    }

    // A palette image by its index.
    TransferImage indexed(8, 3, 1);
    indexed.Set(2, 0, 9);
    TestMemImg pal(3, 1, 1, 1, 0, 1, 9);
    EXPECT_EQ(BltGraphImageToMemImg(&indexed.image, nullptr, &pal.img, 0, 0, 3, 1, 0, 0), 0);
    // The transparent value 9 is compared as an index here: two pixels of index 0 are opaque, the
    // last one is transparent.
    EXPECT_EQ(pal.Runs(3), (std::vector<BYTE>{0x41, 0x00, 0xC0}));
}

// Software graphs store their transparent colour as a colour value of their own
// format made with full alpha; converting an image without alpha into a graph
// with alpha must make exactly the pixels of that colour transparent.
TEST(ImageTransferToMemImg, KeyedAlphaFromTheStoredTransparentColour)
{
    TransferImage rgb(24, 3, 1);
    rgb.Set(0, 0, 0xFF00FF);
    rgb.Set(1, 0, 0x123456);
    rgb.Set(2, 0, 0xFF00FF);
    TransferImage indexed(8, 2, 1);
    indexed.image.Format.Palette[4] = 0xFF00FF;
    indexed.image.Format.Palette[5] = 0x00FF00;
    indexed.Set(0, 0, 5);
    indexed.Set(1, 0, 4);

    for (int type = 0; type < 2; ++type) {
        SCOPED_TRACE(testing::Message() << "type " << type);
        // The stored value includes set alpha bits, while the source pixels have no alpha. The
        // comparison therefore has to leave the alpha bits of the key out, or no pixel would
        // become transparent.
        const unsigned trans = MakeFormatColor(GetMemImgColorFormat(type, 1, 0), 255, 0, 255, 255);
        // Only the alpha field is checked, which lets one set of expectations serve both colour
        // types.
        const DWORD alphaMask = GetMemImgColorFormat(type, 1, 0)->AM;

        TestMemImg graph(3, 1, type, 0, 1, 0, trans);
        EXPECT_EQ(BltGraphImageToMemImg(&rgb.image, nullptr, &graph.img, 0, 0, 3, 1, 0, 0), 0);
        EXPECT_EQ(graph.Get(0, 0) & alphaMask, 0u);
        EXPECT_EQ(graph.Get(1, 0) & alphaMask, alphaMask);
        EXPECT_EQ(graph.Get(2, 0) & alphaMask, 0u);

        TestMemImg fromPalette(2, 1, type, 0, 1, 0, trans);
        EXPECT_EQ(BltGraphImageToMemImg(&indexed.image, nullptr, &fromPalette.img, 0, 0, 2, 1, 0, 0), 0);
        // Index 5 is green and stays opaque; index 4 is the key colour and becomes transparent,
        // although the key is given as a colour and not as an index.
        EXPECT_EQ(fromPalette.Get(0, 0) & alphaMask, alphaMask);
        EXPECT_EQ(fromPalette.Get(1, 0) & alphaMask, 0u);
    }
}

TEST(ImageTransferFromMemImg, OnlyPlainColourImagesAreCopied)
{
    TransferImage out(32, 3, 1);
    // Replaces the layout with one without alpha. The pixel size is still 4 bytes, so the pitch
    // and the memory remain valid.
    MakeColorFormatBody(&out.image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    std::memset(out.pixels.data(), 0x11, out.pixels.size());

    TestMemImg pal(3, 1, 0, 1, 0, 0);
    BltMemImgToGraphImage(&out.image, &pal.img, 0, 0, 3, 1, 0, 0, 0, 0);
    TestMemImg withAlpha(3, 1, 1, 0, 1, 0);
    BltMemImgToGraphImage(&out.image, &withAlpha.img, 0, 0, 3, 1, 0, 0, 0, 0);
    TestMemImg depth(3, 1, 3, 0, 0, 0);
    BltMemImgToGraphImage(&out.image, &depth.img, 0, 0, 3, 1, 0, 0, 0, 0);
    // A palette image, one with alpha and one of type 3 must leave the destination untouched. No
    // result is looked at, so the fill pattern is the evidence.
    EXPECT_EQ(out.pixels, std::vector<BYTE>(out.pixels.size(), 0x11));

    TestMemImg screen(3, 1, 0, 0, 0, 0);
    const WORD words[3] = {0xF800, 0x001F, 0x07E0};
    std::memcpy(screen.img.Pixels, words, sizeof words);
    // Takes two pixels starting at source column 1, the blue key and the green one, and writes
    // them from column 0. The third destination pixel is outside the copied part.
    BltMemImgToGraphImage(&out.image, &screen.img, 1, 0, 2, 1, 0, 0, 0x001F, 1);
    DWORD v[3];
    std::memcpy(v, out.pixels.data(), sizeof v);
    EXPECT_EQ(v[0], 0x11111111u);  // the key pixel left the destination alone
    EXPECT_EQ(v[1], 0xFF00FF00u);  // converted by the general path, which honours the key
    EXPECT_EQ(v[2], 0x11111111u);
}

TEST(ImageTransferCopy, WholeOrPartConverted)
{
    TestMemImg src(4, 2, 1, 0, 0, 0);
    for (int i = 0; i < 8; ++i) {
        // The number of the pixel sits in the top five bits of red, so conversion to 565 moves it
        // to bit 11 without loss.
        const DWORD p = 0xFF000000u | static_cast<DWORD>(i) << 19;
        std::memcpy(src.img.Pixels + (i / 4) * src.img.Pitch + (i % 4) * 4, &p, 4);
    }
    TestMemImg dst(4, 2, 0, 0, 0, 0);
    EXPECT_EQ(CopyMemImgRect(&dst.img, &src.img, nullptr, 0, 0), 0);
    // Without a rectangle the whole image is copied. Pixel (3, 1) is number 1 * 4 + 3 = 7.
    EXPECT_EQ(dst.Get(3, 1), 7u << 11);
    // A single pixel, since right and bottom are exclusive. It is number 1 and replaces number 4,
    // which the full copy had put at (0, 1).
    const RECT part = {1, 0, 2, 1};
    EXPECT_EQ(CopyMemImgRect(&dst.img, &src.img, &part, 0, 1), 0);
    EXPECT_EQ(dst.Get(0, 1), 1u << 11);
    const RECT empty = {1, 0, 1, 1};
    EXPECT_EQ(CopyMemImgRect(&dst.img, &src.img, &empty, 0, 0), -1);
}
