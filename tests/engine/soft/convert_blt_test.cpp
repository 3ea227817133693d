/*
 * Checks ConvertPixelsBlt by building small images in known pixel formats, converting them and
 * comparing the resulting pixels and the return value. The layouts are namespace constants that
 * the images only point to, and Blt supplies the pointers, pitches and formats of its images to
 * the function under test. Some tests compare against fixed values, others against formulas or
 * against a second conversion that must agree. Where a conversion is done in place,
 * ConvertPixelsBlt is called directly, because source and destination then share memory but not a
 * format.
 */
#include "engine/soft/convert_blt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The arguments are bit masks in the order red, green, blue, alpha. An alpha mask of 0 makes a
// layout without alpha, which is all that separates kX555 from kA1555 and kX888 from kA8888.
ColorFormat Layout(int depth, unsigned r, unsigned g, unsigned b, unsigned a)
{
    ColorFormat cf{};
    MakeColorFormatBody(&cf, depth, r, g, b, a);
    return cf;
}

// The tests tell layouts apart by their masks, so two formats of equal depth can take different
// paths: 565 and 555 are both 16 bits, yet need a conversion between them.
const ColorFormat kR565 = Layout(16, 0xF800, 0x07E0, 0x001F, 0);
const ColorFormat kX555 = Layout(16, 0x7C00, 0x03E0, 0x001F, 0);
const ColorFormat kA1555 = Layout(16, 0x7C00, 0x03E0, 0x001F, 0x8000);
const ColorFormat kX888 = Layout(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorFormat kA8888 = Layout(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);

ColorFormat Rgb24()
{
    ColorFormat cf{};
    SetColorFormatRGB24(&cf);
    return cf;
}

// The multiplier gives neighbouring entries different values in all three channels, so a wrong
// index shows up as a wrong colour. Entry 9, for example, is 0x091B3F.
ColorFormat Palette8()
{
    ColorFormat cf{};
    SetColorFormatIndexed8(&cf);
    for (DWORD i = 0; i < 256; ++i) {
        // The product is masked to 24 bits because it outgrows them at the end of the table: entry
        // 255 would be 0x010203F9 and is stored as 0x0203F9. Palette entries therefore start with
        // a clear top byte, which the tests of key alpha and of the X888 top byte depend on.
        cf.Palette[i] = i * 0x010307u & 0xFFFFFF;
    }
    // These two entries replace the computed ones. Entry 1 is (255, 128, 64), which has a
    // different value in each channel after narrowing, and entry 2 is the magenta used as colour
    // key.
    cf.Palette[1] = 0xFF8040;
    cf.Palette[2] = 0xFF00FF;
    return cf;
}

const ColorFormat kRgb24 = Rgb24();
const ColorFormat kPal8 = Palette8();

// A pixel buffer of one format, addressed by pixel, with a pitch that is not a
// multiple of the pixel size so that rows are misaligned.
struct Image {
    // Not owned: the format must outlive the image, and a copied Image shares it while getting its
    // own bytes.
    const ColorFormat* format;
    int width, height, pitch;
    std::vector<BYTE> bytes;

    // Members are initialised in the order they are declared, so pitch has to stay above bytes,
    // whose size depends on it. Three 16-bit pixels give a pitch of 3 * 2 + 3 = 9. The extra byte
    // at the end makes room for the offset that Data adds.
    Image(const ColorFormat* cf, int w, int h, BYTE fill = 0)
        : format(cf), width(w), height(h), pitch(w * cf->PixelByte + 3), bytes(static_cast<std::size_t>(pitch) * h + 1, fill)
    {
    }
    BYTE* Data() { return bytes.data() + 1; }  // odd address: nothing may assume alignment
    const BYTE* Data() const { return bytes.data() + 1; }
    // Copies just the bytes of one pixel into a zeroed value, so the upper bytes of smaller
    // formats read as 0 and no aligned access is needed. The coordinates are not checked and must
    // lie inside the image.
    DWORD Get(int x, int y) const
    {
        DWORD v = 0;
        std::memcpy(&v, Data() + y * pitch + x * format->PixelByte, format->PixelByte);
        return v;
    }
    // Stores the low PixelByte bytes of v and drops the rest, so a 24-bit image ignores the top
    // byte.
    void Set(int x, int y, DWORD v) { std::memcpy(Data() + y * pitch + x * format->PixelByte, &v, format->PixelByte); }
    // Writes from column 0 and leaves the columns after the last value alone. The list must not be
    // longer than the image is wide, or it would run into the padding and the next row.
    void SetRow(int y, const std::vector<DWORD>& values)
    {
        for (int x = 0; x < static_cast<int>(values.size()); ++x) {
            Set(x, y, values[x]);
        }
    }
    std::vector<DWORD> Row(int y) const
    {
        std::vector<DWORD> r;
        for (int x = 0; x < width; ++x) {
            r.push_back(Get(x, y));
        }
        return r;
    }
};

// The defaults describe a plain conversion, so a test names just what it changes. Designated
// initialisers must follow the declaration order, so reordering these fields breaks the calls that
// name several of them.
struct Options {
    int mirror = 0, alphaFromKey = 0;
    unsigned key = 0;
    int dither = 0, clearColour = 0, alphaFromRed = 0, keep = 0;
};

// Returns what ConvertPixelsBlt returns: in these tests -1 when nothing is converted, the largest
// index for an index copy, and otherwise 0. The destination size is not passed on, so the
// rectangle placed at dstX, dstY has to fit into dst.
int Blt(Image& dst, const Image& src, const Options& o, const Image* mask = nullptr, RECT rect = {0, 0, -1, -1},
        int dstX = 0, int dstY = 0)
{
    // A negative right edge stands for the whole source. Right and bottom are exclusive, and empty
    // rectangles with edges of 0 or more pass through unchanged so that tests can use them.
    if (rect.right < 0) {
        rect = {0, 0, src.width, src.height};
    }
    return ConvertPixelsBlt(dst.Data(), dst.pitch, dst.format, src.Data(), src.pitch, src.format,
                            mask != nullptr ? mask->Data() : nullptr, mask != nullptr ? mask->pitch : 0,
                            mask != nullptr ? mask->format : nullptr, dstX, dstY, &rect, o.mirror, o.alphaFromKey,
                            o.key, o.dither, o.clearColour, o.alphaFromRed, o.keep);
}

}  // namespace

// Each path is recognised by what only it does: the fast rows do not replicate
// bits, the general path does and sets the none-mask, and so on.
TEST(ConvertBltPaths, EachPathThroughItsQuirks)
{
    // One row of pixels, with the whole destination row and the return value expected for it. The
    // low byte of fill is repeated through the destination beforehand, so a pixel that was left
    // alone reads as 0x5A, 0x5A5A or 0x5A5A5A5A depending on its size.
    struct Case {
        std::string name;
        const ColorFormat* src;
        const ColorFormat* dst;
        std::vector<DWORD> in;
        Options options;
        std::vector<DWORD> expect;
        int result;
        DWORD fill = 0x5A5A5A5A;
    };
    // The channels are cut to their top bits: 255 >> 3 = 31, 128 >> 2 = 32 and 64 >> 3 = 8,
    // together 0xFC08. In 555 green has one bit less, so the same colour has 128 >> 3 = 16 there.
    const DWORD m565 = 31u << 11 | 32u << 5 | 8u;  // (255, 128, 64) in 565
    // Mirroring or keep is added to some cases purely to leave the fast row for the general path,
    // which shows in the result: white 565 becomes 0x00F8FCF8 on one and 0xFFFFFFFF on the other.
    // The 131 for a 5-bit 16 is 16 * 255 / 31 = 131.6 rounded down. In the case keyed at 5 bits,
    // 0xF800F8 counts as the key 0xFF00FF because both narrow to 31, 0, 31.
    const Case cases[] = {
        {"index copy gives the largest index", &kPal8, &kPal8, {3, 200, 7}, {}, {3, 200, 7}, 200},
        {"mirrored index copy", &kPal8, &kPal8, {3, 200, 7}, {.mirror = 1}, {7, 200, 3}, 200},
        {"8-bit destination refuses other sources", &kRgb24, &kPal8, {0x123456}, {}, {0x5A}, -1},
        {"same format copies raw", &kR565, &kR565, {0x1234, 0xFFFF}, {}, {0x1234, 0xFFFF}, 0},
        {"mirrored same format: rightmost pixel first", &kX888, &kX888, {1, 2, 3}, {.mirror = 1}, {3, 2, 1}, 0},
        {"same format keeps the destination at the key", &kR565, &kR565, {0xF81F, 0x0001}, {.key = 0xF81F, .keep = 1},
         {0x5A5A, 0x0001}, 0},
        {"keep is dropped when mirroring", &kR565, &kR565, {0xF81F, 0x0001}, {.mirror = 1, .key = 0xF81F, .keep = 1},
         {0x0001, 0xF81F}, 0},
        {"key alpha on a shared layout", &kX888, &kA8888, {0x00FF00FF, 0x00FF00FE},
         {.alphaFromKey = 1, .key = 0xFF00FF}, {0x00FF00FF, 0xFFFF00FE}, 0},
        {"palette to 565", &kPal8, &kR565, {1}, {}, {m565}, 0},
        {"palette to 555 leaves bit 15 clear", &kPal8, &kX555, {1}, {}, {31u << 10 | 16u << 5 | 8u}, 0},
        {"palette to X888 sets the top byte", &kPal8, &kX888, {1}, {}, {0xFFFF8040}, 0},
        {"palette to 1555 keyed", &kPal8, &kA1555, {1, 2}, {.alphaFromKey = 1, .key = 0xFF00FF},
         {0x8000 | 31u << 10 | 16u << 5 | 8u, 31u << 10 | 31u}, 0},
        {"RGB24 to 555 sets bit 15", &kRgb24, &kX555, {0xFF8040}, {}, {0x8000 | 31u << 10 | 16u << 5 | 8u}, 0},
        {"565 to 555 leaves bit 15 clear", &kR565, &kX555, {m565}, {}, {31u << 10 | 16u << 5 | 8u}, 0},
        {"RGB24 to 565", &kRgb24, &kR565, {0xFF8040}, {}, {m565}, 0},
        {"RGB24 to X888", &kRgb24, &kX888, {0xFF8040}, {}, {0xFFFF8040}, 0},
        {"RGB24 to 1555 keyed at 5 bits", &kRgb24, &kA1555, {0xFF00FF, 0xF800F8, 0x00FF00},
         {.alphaFromKey = 1, .key = 0xFF00FF}, {0x7C1F, 0x7C1F, 0x83E0}, 0},
        {"565 to X888 fast row: no replication, top byte 0", &kR565, &kX888, {0xFFFF}, {}, {0x00F8FCF8}, 0},
        {"565 to X888 general path: 31 becomes 255, none-mask set", &kR565, &kX888, {0xFFFF}, {.mirror = 1},
         {0xFFFFFFFF}, 0},
        {"general path widening 16 of 5 bits gives 131", &kR565, &kX888, {16u << 11}, {.mirror = 1},
         {0xFF830000}, 0},
        {"X888 to 565", &kX888, &kR565, {0xFFFF8040}, {}, {m565}, 0},
        {"555 to 565 copies green's low bit down", &kX555, &kR565, {0x7FFF, 1u << 5}, {}, {0xFFFF, 3u << 5}, 0},
        // Keeping the destination is honoured by the general path, which the fast rows cannot.
        {"keep in a conversion takes the general path", &kR565, &kX888, {0xF81F, 0xFFFF},
         {.key = 0xF81F, .keep = 1}, {0x5A5A5A5A, 0xFFFFFFFF}, 0},
        {"general path from 8888 narrows alpha", &kA8888, &kA1555, {0x7FFFFFFF, 0x80000000}, {}, {0x7FFF, 0x8000}, 0},
        {"source without alpha gives full alpha", &kR565, &kA8888, {0}, {}, {0xFF000000}, 0},
        {"clear colour keeps only alpha", &kA8888, &kA1555, {0xFFFFFFFF}, {.clearColour = 1}, {0x8000}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = static_cast<int>(c.in.size());
        Image src(c.src, n, 1);
        src.SetRow(0, c.in);
        // The destination is as wide as the expected list, while the rectangle comes from the
        // source, so in and expect need the same length.
        Image dst(c.dst, static_cast<int>(c.expect.size()), 1, static_cast<BYTE>(c.fill));
        EXPECT_EQ(Blt(dst, src, c.options), c.result);
        // Compared for refused conversions too, where the fill pattern must still be there.
        EXPECT_EQ(dst.Row(0), c.expect);
    }
}

TEST(ConvertBltPaths, EmptyRectangleWritesNothing)
{
    Image src(&kX888, 4, 4, 0x11);
    Image dst(&kR565, 4, 4, 0x22);
    // The snapshot covers the row padding and the leading byte as well as the pixels, so a stray
    // write beside the image is also caught.
    const std::vector<BYTE> before = dst.bytes;
    // First a rectangle without width, then one without height. Both have a positive extent in the
    // other direction, so each dimension must be checked by itself.
    EXPECT_EQ(Blt(dst, src, {}, nullptr, {1, 1, 1, 3}), -1);
    EXPECT_EQ(Blt(dst, src, {}, nullptr, {1, 2, 3, 2}), -1);
    EXPECT_EQ(dst.bytes, before);
}

TEST(ConvertBltPaths, RectangleAndDestinationOffsets)
{
    Image src(&kX888, 5, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 5; ++x) {
            // The largest number is 3 * 8 + 4 = 28, which fits into 5 bits. Shifted up by 3 it
            // survives the narrowing to 565 exactly, so a destination pixel tells which source
            // pixel it came from.
            src.Set(x, y, static_cast<DWORD>(y * 8 + x) << 3);  // blue only
        }
    }
    Image dst(&kR565, 6, 5, 0);
    // Takes columns 1 to 3 of rows 2 and 3 and places them with their top left corner at (2, 1).
    EXPECT_EQ(Blt(dst, src, {}, nullptr, {1, 2, 4, 4}, 2, 1), 0);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool inside = x >= 2 && x < 5 && y >= 1 && y < 3;
            // Undoes the offsets: the source column is x - 1 and the source row y + 1. Destination
            // (2, 1) comes from source (1, 2) and must hold 2 * 8 + 1 = 17, while pixels outside
            // the block keep their 0.
            const DWORD expect = inside ? static_cast<DWORD>((y + 1) * 8 + (x - 1)) : 0;
            EXPECT_EQ(dst.Get(x, y), expect);
        }
    }
}

TEST(ConvertBltAlpha, KeyMaskAndRed)
{
    // A colour key in the form software graphs store it (alpha bits set) still keys.
    Image rgb(&kRgb24, 3, 1);
    rgb.SetRow(0, {0xFF00FF, 0xFF00F0, 0x000000});
    Image out(&kA8888, 3, 1);
    // The top byte of the key must not take part in the comparison, since 24-bit pixels have no
    // such byte and would then never match.
    EXPECT_EQ(Blt(out, rgb, {.alphaFromKey = 1, .key = 0xFFFF00FF}), 0);
    EXPECT_EQ(out.Row(0), (std::vector<DWORD>{0x00FF00FF, 0xFFFF00F0, 0xFF000000}));

    Image pal(&kPal8, 2, 1);
    pal.SetRow(0, {2, 1});
    // The key is compared with the colour of the palette entry, not with the index: index 2 is the
    // magenta entry and becomes transparent, index 1 does not.
    EXPECT_EQ(Blt(out, pal, {.alphaFromKey = 1, .key = 0xFFFF00FF}, nullptr, {0, 0, 2, 1}), 0);
    EXPECT_EQ(out.Get(0, 0), 0x00FF00FFu);
    EXPECT_EQ(out.Get(1, 0), 0xFFFF8040u);

    // The general path (565 alpha layout) keys on the colour bits alone.
    const ColorFormat* a565 = GetMemImgColorFormat(0, 1, 0);
    Image a16(a565, 3, 1);
    EXPECT_EQ(Blt(a16, rgb, {.alphaFromKey = 1, .key = 0xFF00FF}), 0);
    // This layout keeps the 565 colour in the low word, alpha in bits 16 to 23 and ones in the
    // unused top byte. The near miss 0xFF00F0 has blue 0xF0 >> 3 = 30, so it gives 0xF81E with
    // full alpha.
    EXPECT_EQ(a16.Row(0), (std::vector<DWORD>{0xFF00F81F, 0xFFFFF81E, 0xFFFF0000}));

    // A grey mask image gives the alpha of a source without alpha.
    ColorFormat grey{};
    SetColorFormatGray8(&grey);
    // The mask has the same size as the colour image, and its pixel at a position supplies the
    // alpha of the colour pixel there.
    Image mask(&grey, 3, 1);
    mask.SetRow(0, {0, 0x80, 0xFF});
    Image colour(&kX888, 3, 1);
    colour.SetRow(0, {0x112233, 0x445566, 0x778899});
    Image withMask(&kA8888, 3, 1);
    EXPECT_EQ(Blt(withMask, colour, {}, &mask), 0);
    EXPECT_EQ(withMask.Row(0), (std::vector<DWORD>{0x00112233, 0x80445566, 0xFF778899}));
    // ... narrowed to one bit of a 1555 destination.
    Image withMask16(&kA1555, 3, 1);
    EXPECT_EQ(Blt(withMask16, colour, {}, &mask), 0);
    // One bit of alpha is the top bit of the mask value, so 0x80 is the smallest value that counts
    // as opaque.
    EXPECT_EQ(withMask16.Get(0, 0) >> 15, 0u);
    EXPECT_EQ(withMask16.Get(1, 0) >> 15, 1u);

    // Red as the single value of an 8-bit and a 16-bit image.
    Image v8(GetMemImgColorFormat(2, 0, 0), 3, 1);
    EXPECT_EQ(Blt(v8, colour, {.clearColour = 1, .alphaFromRed = 1}), 0);
    EXPECT_EQ(v8.Row(0), (std::vector<DWORD>{0x11, 0x44, 0x77}));
    Image v16(GetMemImgColorFormat(3, 0, 0), 3, 1);
    EXPECT_EQ(Blt(v16, colour, {.clearColour = 1, .alphaFromRed = 1}), 0);
    // The 8-bit value fills both bytes, 0x11 * 0x101 = 0x1111, so the full 8-bit range spreads
    // over the full 16-bit range.
    EXPECT_EQ(v16.Row(0), (std::vector<DWORD>{0x1111, 0x4444, 0x7777}));
}

TEST(ConvertBltDither, OrderedPatternFollowsTheSourceOrder)
{
    Image src(&kX888, 4, 4);
    for (int y = 0; y < 4; ++y) {
        // Narrowing red to 5 bits drops 3 bits, so a red of 4 is half a step of 8 and the pattern
        // must raise half of the pixels from 0 to 1.
        src.SetRow(y, {0x040000, 0x040000, 0x040000, 0x040000});
    }
    const int ones[4][4] = {{1, 0, 1, 0}, {0, 1, 0, 1}, {1, 0, 1, 0}, {0, 1, 0, 1}};
    for (int mirror = 0; mirror < 2; ++mirror) {
        SCOPED_TRACE(mirror != 0 ? "mirrored" : "plain");
        Image dst(&kR565, 4, 4);
        EXPECT_EQ(Blt(dst, src, {.mirror = mirror, .dither = 1}), 0);
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                // Destination column x of a mirrored copy shows source column 3 - x. The pattern
                // belongs to the source column and is therefore mirrored along with the picture.
                const int sourceColumn = mirror != 0 ? 3 - x : x;
                EXPECT_EQ(dst.Get(x, y) >> 11, static_cast<DWORD>(ones[y][sourceColumn])) << x << "," << y;
            }
        }
    }
    // Every table entry, seen through dropped bits of 2 out of 3.
    Image two(&kX888, 4, 4);
    for (int y = 0; y < 4; ++y) {
        two.SetRow(y, {0x000002, 0x000002, 0x000002, 0x000002});
    }
    Image out(&kR565, 4, 4);
    EXPECT_EQ(Blt(out, two, {.dither = 1}), 0);
    for (int i = 0; i < 16; ++i) {
        // The entry is scaled to the 8 values of the dropped bits, and blue goes up by one where
        // the result is below the remainder 2. An entry of 3 scales to 1 and raises the pixel; an
        // entry of 4 scales to 2 and does not.
        EXPECT_EQ(out.Get(i % 4, i / 4), (OrderedDitherTable[i] * 8 >> 4) < 2 ? 1u : 0u) << i;
    }
}

// The dithers of 8-bit channels into 565 have loops of their own; they must
// give what the per-pixel loop gives, which a mirrored copy takes (the dither
// follows the source order either way).
TEST(ConvertBltDither, Loops888To565MatchThePerPixelLoop)
{
    // A fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 rng(99);
    // The odd width leaves a tail after blocks of an even number of pixels, and several rows show
    // whether state is handled correctly from one row to the next.
    const int w = 29, h = 5;
    Image src(&kX888, w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            src.Set(x, y, rng());
        }
    }
    // White with a set and with a clear top byte, since the unused byte must not influence the
    // result and a full channel must not overflow.
    src.Set(0, 0, 0xFFFFFFFF);
    src.Set(9, 1, 0x00FFFFFF);
    for (int mode = 1; mode <= 2; ++mode) {
        SCOPED_TRACE(testing::Message() << "dither " << mode);
        Image fast(&kR565, w, h);
        Image mirrored(&kR565, w, h);
        ASSERT_EQ(Blt(fast, src, {.dither = mode}), 0);
        ASSERT_EQ(Blt(mirrored, src, {.mirror = 1, .dither = mode}), 0);
        for (int y = 0; y < h; ++y) {
            std::vector<DWORD> back = mirrored.Row(y);
            // Reversing puts the mirrored row back into source order, so equal columns come from
            // the same source pixel.
            std::reverse(back.begin(), back.end());
            EXPECT_EQ(fast.Row(y), back) << "row " << y;
        }
        EXPECT_EQ(fast.Get(0, 0), 0xFFFFu);
    }
}

TEST(ConvertBltDither, CarriedRemaindersAndSaturation)
{
    // Dropped bits 4 of 8 carry over every pixel and every row: a step each second pixel.
    Image src(&kX888, 3, 2);
    src.SetRow(0, {0x040000, 0x040000, 0x040000});
    // With three pixels a row ends with a remainder of 4. An even width would end at 0 and hide
    // whether the remainder reaches the next row.
    src.SetRow(1, {0x040000, 0x040000, 0x040000});
    Image dst(&kR565, 3, 2);
    EXPECT_EQ(Blt(dst, src, {.dither = 2}), 0);
    // The remainder grows to 4, then to 8, which yields one step and leaves 0, then to 4 again.
    // The next row starts with that 4, so its first pixel already reaches 8 and the steps fall on
    // columns 0 and 2.
    EXPECT_EQ(dst.Row(0), (std::vector<DWORD>{0, 1u << 11, 0}));
    EXPECT_EQ(dst.Row(1), (std::vector<DWORD>{1u << 11, 0, 1u << 11}));

    // A full channel stays at its maximum instead of spilling into its neighbour.
    Image white(&kX888, 4, 1);
    white.SetRow(0, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF});
    for (int mode = 1; mode <= 2; ++mode) {
        Image out(&kR565, 4, 1);
        EXPECT_EQ(Blt(out, white, {.dither = mode}), 0);
        // Blue of 31 raised by one would be 32, which is the lowest bit of green in 565.
        EXPECT_EQ(out.Row(0), (std::vector<DWORD>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF})) << "mode " << mode;
    }
}

TEST(ConvertBltInPlace, Convert555To565AndBack)
{
    std::mt19937 rng(7);
    const int w = 21, h = 3;  // blocks of eight and a tail
    Image img(&kR565, w, h);
    std::vector<DWORD> original;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Bit 15 is kept clear because the way back from 565 to 555 clears it, and the round
            // trip could not restore it otherwise.
            const DWORD p = rng() & 0x7FFF;
            img.Set(x, y, p);
            original.push_back(p);
        }
    }
    const RECT all = {0, 0, w, h};
    // The formats are passed separately since the same bytes are read as one layout and written as
    // the other. Both have 2 bytes per pixel, so a pixel is written exactly where it was read.
    auto inPlace = [&](const ColorFormat* to, const ColorFormat* from) {
        return ConvertPixelsBlt(img.Data(), img.pitch, to, img.Data(), img.pitch, from, nullptr, 0, nullptr, 0, 0,
                                &all, 0, 0, 0, 0, 0, 0, 0);
    };
    ASSERT_EQ(inPlace(&kR565, &kX555), 0);
    for (int i = 0; i < w * h; ++i) {
        const DWORD p = original[i];
        // Red and green move up by one bit, while bit 5, the lowest of green, also stays in place
        // and fills the new low bit: 0x0020 becomes 0x0040 | 0x0020 = 0x0060.
        EXPECT_EQ(img.Get(i % w, i / w), (p & 0x7FE0) << 1 | (p & 0x3F)) << i;
    }
    ASSERT_EQ(inPlace(&kX555, &kR565), 0);
    for (int i = 0; i < w * h; ++i) {
        // The way back drops only the duplicated green bit, so 0x0060 becomes 0x0020 again and
        // nothing is lost.
        EXPECT_EQ(img.Get(i % w, i / w), original[i]) << i;
    }
    // The general path in place as well: 32-bit to 32-bit with a widening conversion.
    Image wide(&kX888, w, 1);
    for (int x = 0; x < w; ++x) {
        wide.Set(x, 0, rng() & 0xFFFFFF);
    }
    // The source has to be saved first, as the conversion overwrites it. The saved copy is then
    // converted into separate memory to give the expected result.
    const Image before = wide;
    const ColorFormat x101010 = Layout(32, 0x3FF00000, 0xFFC00, 0x3FF, 0);
    const RECT row = {0, 0, w, 1};
    ASSERT_EQ(ConvertPixelsBlt(wide.Data(), wide.pitch, &x101010, wide.Data(), wide.pitch, &kX888, nullptr, 0, nullptr,
                               0, 0, &row, 0, 0, 0, 0, 0, 0, 0),
              0);
    Image copy(&x101010, w, 1);
    ASSERT_EQ(Blt(copy, before, {}), 0);
    // The image still carries the X888 format here, but Row only uses its pixel size, and that is
    // 4 bytes in both layouts.
    EXPECT_EQ(wide.Row(0), copy.Row(0));
}

// The fast rows against a model written from their formulas, on random pixels,
// odd widths and misaligned rows.
TEST(ConvertBltFastRows, MatchTheirFormulas)
{
    using Model = std::function<DWORD(DWORD p, unsigned key)>;
    auto entry = [](DWORD index) { return kPal8.Palette[index & 0xFF]; };
    // Takes the top five bits of each channel of a 24-bit colour; bit 15 is left to the callers.
    auto rgb555 = [](DWORD v) { return (v >> 19 & 31) << 10 | (v >> 11 & 31) << 5 | (v >> 3 & 31); };
    struct Row {
        const char* name;
        const ColorFormat* src;
        const ColorFormat* dst;
        int alphaFromKey;
        Model model;
    };
    // The two keyed 1555 rows differ: the palette row compares full 24-bit colours, the RGB24 row
    // compares after narrowing to 5 bits. The 565 to X888 row only shifts, so 31 becomes 248 and
    // the top byte stays 0. Some models call entry and rgb555 by reference, so these must live as
    // long as the table.
    const Row rows[] = {
        {"pal8 565", &kPal8, &kR565, 0, [&](DWORD p, unsigned) { DWORD e = entry(p); return (e >> 8 & 0xF800) | (e >> 5 & 0x7E0) | (e >> 3 & 0x1F); }},
        {"pal8 555", &kPal8, &kX555, 0, [&](DWORD p, unsigned) { DWORD e = entry(p); return (e >> 9 & 0x7C00) | (e >> 6 & 0x3E0) | (e >> 3 & 0x1F); }},
        {"pal8 X888", &kPal8, &kX888, 0, [&](DWORD p, unsigned) { return entry(p) | 0xFF000000; }},
        {"pal8 1555", &kPal8, &kA1555, 1, [&](DWORD p, unsigned key) { return rgb555(entry(p)) | ((entry(p) & 0xFFFFFF) != (key & 0xFFFFFF) ? 0x8000u : 0u); }},
        {"pal8 8888", &kPal8, &kA8888, 1, [&](DWORD p, unsigned key) { DWORD e = entry(p); return (e & 0xFFFFFF) != (key & 0xFFFFFF) ? e | 0xFF000000 : e; }},
        {"rgb24 565", &kRgb24, &kR565, 0, [](DWORD v, unsigned) { return (v >> 19 & 31) << 11 | (v >> 10 & 63) << 5 | (v >> 3 & 31); }},
        {"rgb24 555", &kRgb24, &kX555, 0, [&](DWORD v, unsigned) { return rgb555(v) | 0x8000; }},
        {"rgb24 X888", &kRgb24, &kX888, 0, [](DWORD v, unsigned) { return v | 0xFF000000; }},
        {"rgb24 1555", &kRgb24, &kA1555, 1, [&](DWORD v, unsigned key) { return rgb555(v) | (rgb555(v) != rgb555(key) ? 0x8000u : 0u); }},
        {"rgb24 8888", &kRgb24, &kA8888, 1, [](DWORD v, unsigned key) { return v != (key & 0xFFFFFF) ? v | 0xFF000000 : v; }},
        {"X888 565", &kX888, &kR565, 0, [](DWORD p, unsigned) { return (p & 0xF80000) >> 8 | (p & 0xFC00) >> 5 | (p & 0xF8) >> 3; }},
        {"565 X888", &kR565, &kX888, 0, [](DWORD p, unsigned) { return (p & 0xF800) << 8 | (p & 0x7E0) << 5 | (p & 0x1F) << 3; }},
        {"565 555", &kR565, &kX555, 0, [](DWORD p, unsigned) { return (p & 0xFFC0) >> 1 | (p & 0x1F); }},
        {"555 565", &kX555, &kR565, 0, [](DWORD p, unsigned) { return (p & 0x7FE0) << 1 | (p & 0x3F); }},
    };
    std::mt19937 rng(12345);
    const int w = 29, h = 3;  // blocks of sixteen and of eight, and a tail
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Image src(row.src, w, h);
        // Four bytes are handled separately because shifting a 32-bit value by 32 is undefined.
        // Three bytes give 0xFFFFFF.
        const DWORD sizeMask = row.src->PixelByte == 4 ? 0xFFFFFFFFu : (1u << (row.src->PixelByte * 8)) - 1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                src.Set(x, y, rng() & sizeMask);
            }
        }
        // Plant key pixels so the keyed rows see both outcomes.
        const unsigned key = 0xAB000000u | (row.src->PixelByte == 1 ? kPal8.Palette[9] : src.Get(3, 1) & 0xFFFFFF);
        if (row.src->PixelByte == 1) {
            src.Set(5, 0, 9);
        }
        Image dst(row.dst, w, h);
        ASSERT_EQ(Blt(dst, src, {.alphaFromKey = row.alphaFromKey, .key = key}), 0);
        int mismatches = 0;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                // The counter rises only for pixels that differ. The first three are printed in
                // detail, and the later ones just add to the total checked below.
                if (dst.Get(x, y) != row.model(src.Get(x, y), key) && mismatches++ < 3) {
                    ADD_FAILURE() << x << "," << y << ": " << std::hex << dst.Get(x, y) << " for " << src.Get(x, y);
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}
