/*
 * Checks how a pixel layout given as channel masks becomes widths, shifts and a mask of unclaimed
 * bits, and how colours are then packed, converted and split with it. Most tests make their
 * layouts through Build, while the standard ones come from GetMemImgColorFormat, whose returned
 * addresses must stay the same between calls. The screen tests put a layout or a palette into a
 * ScreenColorSource and go both ways, from components to a value and back. Expected values are
 * written out by hand, except in the last test, which recomputes the scaling for random masks.
 */
#include "engine/soft/color_format.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The arrays hold red, green, blue and alpha in that order, and nm is the expected mask of bits
// that no channel claims.
struct BuilderCase {
    const char* name;
    int depth;
    unsigned r, g, b, a;
    int pixelByte;
    std::array<int, 4> widths;
    std::array<int, 4> shifts;
    unsigned nm;
};

// Starts from a zeroed structure, so nothing left over from an earlier layout can reach the
// checks.
ColorFormat Build(int depth, unsigned r, unsigned g, unsigned b, unsigned a)
{
    ColorFormat cf{};
    MakeColorFormatBody(&cf, depth, r, g, b, a);
    return cf;
}

}  // namespace

TEST(ColorFormatBuild, MasksGiveWidthsShiftsAndNoneMask)
{
    // An absent channel has width 0 and shift 0. In the gapped case 0xD800 has bits 11, 12, 14 and
    // 15: the run from the lowest bit gives width 2, yet the none-mask is only bit 13, because it
    // is taken from the whole masks and not from the widths.
    const BuilderCase cases[] = {
        {"R5G6B5", 16, 0xF800, 0x07E0, 0x001F, 0, 2, {5, 6, 5, 0}, {11, 5, 0, 0}, 0},
        {"X1R5G5B5", 16, 0x7C00, 0x03E0, 0x001F, 0, 2, {5, 5, 5, 0}, {10, 5, 0, 0}, 0x8000},
        {"A1R5G5B5", 16, 0x7C00, 0x03E0, 0x001F, 0x8000, 2, {5, 5, 5, 1}, {10, 5, 0, 15}, 0},
        {"X8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0, 4, {8, 8, 8, 0}, {16, 8, 0, 0}, 0xFF000000},
        {"A8R8G8B8", 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 4, {8, 8, 8, 8}, {16, 8, 0, 24}, 0},
        // Bits above a gap in a mask are not part of the channel.
        {"gapped red", 16, 0xD800, 0x07E0, 0x001F, 0, 2, {2, 6, 5, 0}, {11, 5, 0, 0}, 0x2000},
    };
    for (const BuilderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ColorFormat cf = Build(c.depth, c.r, c.g, c.b, c.a);
        EXPECT_EQ(cf.ColorBitDepth, c.depth);
        EXPECT_EQ(cf.PixelByte, c.pixelByte);
        EXPECT_EQ((std::array<int, 4>{cf.RW, cf.GW, cf.BW, cf.AW}), c.widths);
        EXPECT_EQ((std::array<int, 4>{cf.RL, cf.GL, cf.BL, cf.AL}), c.shifts);
        EXPECT_EQ(cf.NM, c.nm);
    }
}

TEST(ColorFormatBuild, PixelFormatRoundTripsAndCompares)
{
    DDPIXELFORMAT pf;
    // Filled with a nonzero pattern so that a field MakePixelFormatBody fails to set is noticed,
    // such as dwFourCC, which must become 0.
    std::memset(&pf, 0xAB, sizeof pf);
    MakePixelFormatBody(&pf, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    EXPECT_EQ(pf.dwSize, 32u);
    EXPECT_EQ(pf.dwFlags, DDPF_RGB);  // no alpha flag even with an alpha mask
    EXPECT_EQ(pf.dwFourCC, 0u);

    ColorFormat cf{};
    // The alpha channel is found from its mask alone, as the flags do not announce it. The
    // comparison looks at that mask too, so clearing it makes the formats differ.
    ColorFormatFromPixelFormat(&pf, &cf);
    EXPECT_EQ(cf.AW, 8);
    EXPECT_EQ(cf.AL, 24);
    EXPECT_EQ(IsSamePixelFormat(&pf, &cf), 1);
    pf.dwRGBAlphaBitMask = 0;
    EXPECT_EQ(IsSamePixelFormat(&pf, &cf), 0);

    // The exchanged form is little-endian, field by field.
    BYTE bytes[32];
    // The red mask is the fifth 32-bit field and starts at byte 16. Its value 0x00FF0000 is stored
    // low byte first, which puts the 0xFF at byte 18.
    WritePixelFormat(&pf, bytes);
    EXPECT_EQ(bytes[0], 32);
    EXPECT_EQ(bytes[4], 0x40);
    EXPECT_EQ(bytes[18], 0xFF);  // red mask 0x00FF0000
    DDPIXELFORMAT back{};
    ReadPixelFormat(bytes, &back);
    EXPECT_EQ(std::memcmp(&back, &pf, sizeof pf), 0);
}

TEST(ColorFormatBuild, LoaderLayouts)
{
    // One structure goes through the three setters in turn, so each has to replace what the one
    // before left: the none-mask goes from 0xFF000000 back to 0.
    ColorFormat cf{};
    SetColorFormatIndexed8(&cf);
    EXPECT_EQ(cf.ColorBitDepth, 8);
    EXPECT_EQ(cf.NM, 0xFF000000u);
    SetColorFormatRGB24(&cf);
    EXPECT_EQ(cf.PixelByte, 3);
    EXPECT_EQ(cf.NM, 0u);
    EXPECT_EQ(cf.RL, 16);
    SetColorFormatGray8(&cf);
    EXPECT_EQ(cf.Palette[0], 0u);
    EXPECT_EQ(cf.Palette[0x80], 0x808080u);
    EXPECT_EQ(cf.Palette[255], 0xFFFFFFu);
}

TEST(ColorFormatValue, MakeAndConvert)
{
    const ColorFormat x555 = Build(16, 0x7C00, 0x03E0, 0x001F, 0);
    const ColorFormat r565 = Build(16, 0xF800, 0x07E0, 0x001F, 0);
    const ColorFormat x888 = Build(32, 0xFF0000, 0xFF00, 0xFF, 0);
    const ColorFormat a888 = Build(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    const ColorFormat a1555 = Build(16, 0x7C00, 0x03E0, 0x001F, 0x8000);

    // Each 255 is cut to 31, filling the low 15 bits, and the none-mask adds 0x8000.
    EXPECT_EQ(MakeFormatColor(&x555, 255, 255, 255, 0), 0xFFFFu);  // none-mask included
    EXPECT_EQ(MakeFormatColor(&x888, 255, 0, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(MakeFormatColor(&r565, 0x1FF, 0, 0, 0), 0xF800u);     // only the low 8 bits count
    // A one-bit alpha keeps just the top bit of the component, so 128 is the smallest value that
    // sets it.
    EXPECT_EQ(MakeFormatColor(&a1555, 0, 0, 0, 128), 0x8000u);
    EXPECT_EQ(MakeFormatColor(&a888, 1, 2, 3, 0x40), 0x40010203u);

    // Shifts only: no bit replication when widening; the destination's none-mask is set.
    EXPECT_EQ(ConvertFormatColor(&x888, &r565, 0xFFFF), 0xFFF8FCF8u);
    EXPECT_EQ(ConvertFormatColor(&a888, &x888, 0x00123456), 0xFF123456u);  // no source alpha: full
    // The destination format comes first. Red 0xFF >> 3 is 31, green 0x80 >> 2 is 32 and blue 0x40
    // >> 3 is 8, giving 0xF800 + 0x0400 + 0x0008; the source's alpha has no place to go and is
    // dropped.
    EXPECT_EQ(ConvertFormatColor(&r565, &a888, 0x80FF8040), 0xFC08u);
    EXPECT_EQ(ConvertFormatColor(&a1555, &a888, 0x7FFFFFFF), 0x7FFFu);  // alpha narrowed 8 to 1 bit
}

TEST(ColorFormatValue, SingleValueLayoutsDoNotShiftNegatively)
{
    // The single-value layouts have channels of 8 and 16 bits; a 16-bit channel
    // takes the component shifted up rather than shifting by a negative amount.
    EXPECT_EQ(MakeFormatColor(GetMemImgColorFormat(2, 0, 0), 0x12, 0, 0, 0), 0x12u);
    // 0x12 moves up by 16 - 8 = 8 bits. The channels of this type share one mask, so the other
    // components are zero to keep them out of the result.
    EXPECT_EQ(MakeFormatColor(GetMemImgColorFormat(3, 0, 0), 0x12, 0, 0, 0), 0x1200u);
}

TEST(ColorFormatStandard, RowsAndStableAddresses)
{
    struct Row {
        int type, alpha, palette;
        int depth, pixelByte;
        unsigned rm, gm, bm, am, nm;
    };
    // A palette makes the pixel one byte whatever the type, while the colour masks stay those of
    // the type. Type 0 with alpha and no palette puts 8 alpha bits above a 16-bit colour, which
    // needs a 32-bit pixel and leaves the top byte unclaimed.
    const Row rows[] = {
        {0, 1, 1, 8, 1, 0xF800, 0x07E0, 0x001F, 0xFF0000, 0},
        {0, 1, 0, 32, 4, 0xF800, 0x07E0, 0x001F, 0xFF0000, 0xFF000000},
        {0, 0, 1, 8, 1, 0xF800, 0x07E0, 0x001F, 0, 0},
        {0, 0, 0, 16, 2, 0xF800, 0x07E0, 0x001F, 0, 0},
        {1, 1, 1, 8, 1, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0},
        {1, 1, 0, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, 0},
        {1, 0, 1, 8, 1, 0xFF0000, 0xFF00, 0xFF, 0, 0},
        {1, 0, 0, 32, 4, 0xFF0000, 0xFF00, 0xFF, 0, 0xFF000000},
        {2, 0, 0, 8, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0},
        {3, 0, 0, 16, 2, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "type " << row.type << " alpha " << row.alpha << " palette " << row.palette);
        const ColorFormat* cf = GetMemImgColorFormat(row.type, row.alpha, row.palette);
        ASSERT_NE(cf, nullptr);
        EXPECT_EQ(cf->ColorBitDepth, row.depth);
        EXPECT_EQ(cf->PixelByte, row.pixelByte);
        EXPECT_EQ((std::array<unsigned, 5>{cf->RM, cf->GM, cf->BM, cf->AM, cf->NM}),
                  (std::array<unsigned, 5>{row.rm, row.gm, row.bm, row.am, row.nm}));
        EXPECT_EQ(cf->Palette[1], 0u);
        // Any nonzero alpha or palette argument counts as set, and the same object comes back, so
        // callers may compare formats by address.
        EXPECT_EQ(GetMemImgColorFormat(row.type, row.alpha * 7, row.palette * 3), cf);

        const DDPIXELFORMAT* pf = LookupMemImgPixelFormat(row.type, row.alpha, row.palette);
        ASSERT_NE(pf, nullptr);
        EXPECT_EQ(pf->dwRGBBitCount, static_cast<DWORD>(row.depth));
        EXPECT_EQ(pf->dwRGBAlphaBitMask, row.am);
        // The single-value types have no DirectDraw description: size and flags are 0, though the
        // bit count and alpha mask are still filled in.
        EXPECT_EQ(pf->dwSize, row.type < 2 ? 32u : 0u);
        EXPECT_EQ(pf->dwFlags, row.type < 2 ? DDPF_RGB : 0u);
    }
    const ColorFormat* a16 = GetMemImgColorFormat(0, 1, 0);
    EXPECT_EQ(a16->AW, 8);
    EXPECT_EQ(a16->AL, 16);
    // Alpha and palette are ignored for the single-value types.
    EXPECT_EQ(GetMemImgColorFormat(2, 1, 1), GetMemImgColorFormat(2, 0, 0));
    // Types run from 0 to 3; a number outside gives null rather than a default layout.
    EXPECT_EQ(GetMemImgColorFormat(4, 0, 0), nullptr);
    EXPECT_EQ(GetMemImgColorFormat(-1, 0, 0), nullptr);
    EXPECT_EQ(LookupMemImgPixelFormat(4, 0, 0), nullptr);
}

TEST(ColorFormatScreen, EightBitScreenSearchesThePalette)
{
    BYTE palette[256 * 4] = {};
    // Entries are stored red, green, blue, unused. The ramp keeps green at 0, so the colour with
    // green 200 written below can match only entries 3 and 7.
    for (int i = 0; i < 256; ++i) {
        palette[i * 4 + 0] = static_cast<BYTE>(255 - i);
        palette[i * 4 + 1] = 0;
        palette[i * 4 + 2] = static_cast<BYTE>(i);
    }
    const BYTE colour[4] = {10, 200, 30, 0};
    std::memcpy(palette + 3 * 4, colour, 4);
    std::memcpy(palette + 7 * 4, colour, 4);
    ScreenColorSource screen{8, 0, 0, nullptr, palette};

    EXPECT_EQ(MakeScreenColorFrom(&screen, 10, 200, 30), 3u);  // the first of equal entries
    EXPECT_EQ(MakeScreenColorFrom(&screen, 0, 0, 255), 255u);

    unsigned r = 1, g = 1, b = 1;
    EXPECT_EQ(SplitScreenColorFrom(&screen, 7, &r, &g, &b), 0);
    EXPECT_EQ((std::array<unsigned, 3>{r, g, b}), (std::array<unsigned, 3>{10, 200, 30}));
    // Set to 1 so that the sum of 3 afterwards shows that a refused index leaves the outputs
    // alone.
    r = g = b = 1;
    EXPECT_EQ(SplitScreenColorFrom(&screen, 256, &r, &g, &b), -1);
    EXPECT_EQ(SplitScreenColorFrom(&screen, 0xFFFFFFFF, &r, &g, &b), -1);
    EXPECT_EQ(r + g + b, 3u);  // nothing written
}

TEST(ColorFormatScreen, DeepScreensUseTheScreenOrSoftwareFormat)
{
    const ColorFormat x555 = Build(16, 0x7C00, 0x03E0, 0x001F, 0);
    ScreenColorSource screen{16, 0, 16, &x555, nullptr};
    EXPECT_EQ(MakeScreenColorFrom(&screen, 0, 0, 0), 0x8000u);  // the none-mask alone
    EXPECT_EQ(MakeScreenColorFrom(&screen, 255, 128, 64), 0x8000u | 31u << 10 | 16u << 5 | 8u);

    unsigned r, g, b;
    // A 5-bit field of 16 scales to 16 * 255 / 31 = 131, so a component of 128 does not come back
    // as 128.
    EXPECT_EQ(SplitScreenColorFrom(&screen, 16u << 10 | 31u, &r, &g, &b), 0);
    EXPECT_EQ((std::array<unsigned, 3>{r, g, b}), (std::array<unsigned, 3>{131, 0, 255}));

    // A software screen whose images are 32-bit on a 16-bit display: values are X8R8G8B8.
    screen.SoftwareMode = 1;
    // The 16-bit format is still attached, but in software mode the image depth decides.
    screen.MemImgBits = 32;
    EXPECT_EQ(MakeScreenColorFrom(&screen, 255, 128, 64), 0xFFFF8040u);
    EXPECT_EQ(SplitScreenColorFrom(&screen, 0xFFFF8040u, &r, &g, &b), 0);
    EXPECT_EQ((std::array<unsigned, 3>{r, g, b}), (std::array<unsigned, 3>{255, 128, 64}));

    // An absent channel splits to 0 instead of dividing by zero.
    const ColorFormat redOnly = Build(16, 0xF800, 0, 0, 0);
    ScreenColorSource mono{16, 0, 16, &redOnly, nullptr};
    // The red field is 31 of 31 and scales to 255. Green and blue have width 0, where the divisor
    // 2^0 - 1 would be zero.
    EXPECT_EQ(SplitScreenColorFrom(&mono, 0xFFFF, &r, &g, &b), 0);
    EXPECT_EQ((std::array<unsigned, 3>{r, g, b}), (std::array<unsigned, 3>{255, 0, 0}));
}

// Splitting gives each channel's field scaled to 0..255 as (field * 255) /
// (2^width - 1) in 64 bits, for channels of every width and place, masks with
// gaps and values with every bit pattern.
TEST(ColorFormatScreen, SplitScalesEveryChannelWidth)
{
    std::uint32_t seed = 99;
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed;
    };
    for (int round = 0; round < 4000; ++round) {
        // A contiguous red run, and sometimes stray bits above a gap.
        const unsigned width = 1 + next() % 32, shift = next() % (33 - width);
        // Built in 64 bits because a width of 32 would shift a 32-bit one by its full size. For
        // that width the shift can only be 0.
        unsigned red = static_cast<unsigned>(((1ULL << width) - 1) << shift);
        // The stray bits start one place above the run's end, so the bit between stays clear, and
        // the OR with 1 guarantees at least one of them. The limit of 31 keeps the shift count
        // valid.
        if (round % 3 == 0 && width + shift < 31) red |= (next() | 1u) << (width + shift + 1);
        const ColorFormat cf = Build(32, red, 0, 0, 0);
        ScreenColorSource screen{32, 0, 32, &cf, nullptr};
        const unsigned value = round % 5 == 0 ? ~0u : next();
        unsigned r = 0, g = 1, b = 1;
        ASSERT_EQ(SplitScreenColorFrom(&screen, value, &r, &g, &b), 0);
        // Stray bits stay in the field although RW does not count them, so the result can pass
        // 255. With mask 0xB and all bits set, the field is 11 and the width 2, giving 11 * 255 /
        // 3 = 935.
        const unsigned long long field = (value & red) >> cf.RL;
        EXPECT_EQ(r, static_cast<unsigned>(field * 255 / ((1ULL << cf.RW) - 1))) << std::hex << red << " " << value;
        // Green and blue start at 1, so a sum of 0 means both were written.
        EXPECT_EQ(g + b, 0u);
    }
}
