#include "engine/soft/memimg.h"

#include <gtest/gtest.h>

#include "engine/frame/base/heap.h"
#include "platform/host/headless/control.h"

#include <bit>
#include <cstring>
#include <vector>

namespace {

struct ZeroedMemImg {
    MEMIMG img;
    ZeroedMemImg() { std::memset(&img, 0, sizeof img); }
    ~ZeroedMemImg() { FreeMemImg(&img); }
};

WORD Pixel16(const MEMIMG& img, int x, int y)
{
    WORD v;
    std::memcpy(&v, img.Pixels + y * img.Pitch + x * 2, 2);
    return v;
}

}  // namespace

TEST(MemImgSetup, PitchAndLog2PitchRules)
{
    struct Case {
        int width, colourType, palette, alpha, pitch;
        int expectPitch, expectLog2;
    };
    const Case cases[] = {
        {640, 0, 0, 0, -1, 1280, -1},
        {512, 0, 0, 0, -1, 1024, 10},
        {3, 0, 0, 0, -1, 16, -1},    // 6 bytes padded to 16
        {8, 0, 0, 0, -1, 16, 4},
        {10, 0, 0, 1, -1, 48, -1},   // 16-bit with alpha: 4 bytes a pixel
        {10, 1, 1, 0, -1, 16, 4},    // palette: 1 byte a pixel (10 rounds up to 16)
        {100, 2, 0, 0, -1, 112, -1},
        {64, 1, 0, 0, 256, 256, 8},  // a given pitch is used as it is
        {64, 1, 0, 0, 300, 300, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "width " << c.width << " type " << c.colourType << " pitch " << c.pitch);
        ZeroedMemImg z;
        ASSERT_EQ(SetupMemImg(&z.img, c.width, 2, c.pitch, 0, c.colourType, c.palette, c.alpha, 0), 0);
        EXPECT_EQ(z.img.Pitch, c.expectPitch);
        EXPECT_EQ(z.img.Log2Pitch, c.expectLog2);
        EXPECT_EQ(z.img.Format, GetMemImgColorFormat(c.colourType, c.alpha, c.palette));
        EXPECT_EQ(z.img.Palette, &z.img.InlinePalette);
        EXPECT_EQ(z.img.ExternalPixels, 0);
    }
}

// Log2Pitch for every row length up to 4100 bytes, computed and given
// pitches alike: n when the pitch is 2^n for the smallest power of two not
// below the row (a given pitch stands for the row).
TEST(MemImgSetup, Log2PitchForEveryRowLength)
{
    const auto expected = [](long long pitch, long long row) {
        int n = 0;
        while ((1LL << n) < row) ++n;
        return pitch == (1LL << n) ? n : -1;
    };
    static BYTE pixels[16];
    for (int width = 0; width <= 4100; ++width) {
        for (const int pitch : {-1, width, width + 1, 1 << std::bit_width(static_cast<unsigned>(width))}) {
            ZeroedMemImg z;
            z.img.Pixels = pixels;  // external: nothing is allocated
            ASSERT_EQ(SetupMemImg(&z.img, width, 1, pitch, 0, 1, 1, 0, 0), 0);
            const int want = pitch == -1 ? expected((width + 15) / 16 * 16, width) : expected(pitch, pitch);
            ASSERT_EQ(z.img.Log2Pitch, want) << "width " << width << " pitch " << pitch;
        }
    }
}

TEST(MemImgSetup, FlagRulesAndCreate)
{
    ZeroedMemImg pal;
    ASSERT_EQ(SetupMemImg(&pal.img, 4, 4, -1, 0, 1, 1, 1, 0), 0);
    EXPECT_EQ(pal.img.PaletteFlag, 1);
    EXPECT_EQ(pal.img.AlphaFlag, 0);  // a palette image never has alpha

    ZeroedMemImg value;
    ASSERT_EQ(SetupMemImg(&value.img, 4, 4, -1, 0, 2, 1, 1, 0), 0);
    EXPECT_EQ(value.img.PaletteFlag, 0);
    EXPECT_EQ(value.img.AlphaFlag, 0);

    MEMIMG z;
    std::memset(&z, 0x5A, sizeof z);  // CreateZMemImg zeroes the record itself
    ASSERT_EQ(CreateZMemImg(&z, 20, 10), 0);
    EXPECT_EQ(z.ColorType, 3);
    EXPECT_EQ(z.Pitch, 48);
    EXPECT_EQ(z.TransColor, 0u);
    EXPECT_EQ(z.RunTable, nullptr);
    FreeMemImg(&z);

    // -1 takes the software screen's colour type, as the screen layer sets it.
    for (int type : {1, 0}) {
        SetScreenMemImgColorType(type);
        MEMIMG screenType;
        ASSERT_EQ(CreateMemImg(&screenType, 4, 4, -1), 0);
        EXPECT_EQ(screenType.ColorType, type);
        FreeMemImg(&screenType);
    }
}

TEST(MemImgSetup, SetupTwiceFailsUntilFreed)
{
    ZeroedMemImg z;
    ASSERT_EQ(SetupMemImg(&z.img, 4, 4, -1, 0, 0, 0, 0, 1), 0);
    EXPECT_NE(z.img.RunTable, nullptr);
    BYTE* pixels = z.img.Pixels;
    EXPECT_EQ(SetupMemImg(&z.img, 8, 8, -1, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(z.img.Pixels, pixels);
    EXPECT_EQ(z.img.Width, 4);
    FreeMemImg(&z.img);
    EXPECT_EQ(z.img.SetupMarker, 0u);
    EXPECT_EQ(z.img.Pixels, nullptr);
    EXPECT_EQ(z.img.RunTable, nullptr);
    EXPECT_EQ(SetupMemImg(&z.img, 8, 8, -1, 0, 1, 0, 0, 0), 0);
    FreeMemImg(&z.img);
    FreeMemImg(&z.img);  // a record no longer set up is left alone

    // Blend images never get a run table.
    ZeroedMemImg blend;
    ASSERT_EQ(SetupMemImg(&blend.img, 4, 4, -1, 0, 2, 0, 0, 1), 0);
    EXPECT_EQ(blend.img.RunTable, nullptr);
}

TEST(MemImgSetup, FailedAllocationLeavesNothingBehind)
{
    const int blocks = gHeap.MemBlockCount;
    for (int nth = 1; nth <= 2; ++nth) {
        SCOPED_TRACE(nth == 1 ? "pixels" : "run table");
        HeadlessFailCall("HeapAlloc", nth);
        ZeroedMemImg z;
        EXPECT_EQ(SetupMemImg(&z.img, 16, 16, -1, 0, 1, 0, 0, 1), -1);
        HeadlessClearFaults();
        EXPECT_NE(z.img.SetupMarker, MEMIMG_SETUP_MARKER);
        EXPECT_EQ(z.img.Pixels, nullptr);
        EXPECT_EQ(z.img.RunTable, nullptr);
        EXPECT_EQ(gHeap.MemBlockCount, blocks);
        // The record can be set up once memory is there again.
        EXPECT_EQ(SetupMemImg(&z.img, 16, 16, -1, 0, 1, 0, 0, 1), 0);
        EXPECT_EQ(gHeap.MemBlockCount, blocks + 2);
    }
    EXPECT_EQ(gHeap.MemBlockCount, blocks);

    // Sizes the heap cannot hold are refused before asking it.
    ZeroedMemImg huge;
    EXPECT_EQ(SetupMemImg(&huge.img, 0x40000000, 4, -1, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(SetupMemImg(&huge.img, 40000, 40000, -1, 0, 1, 0, 0, 0), -1);
    EXPECT_EQ(gHeap.MemBlockCount, blocks);
}

TEST(MemImgSetup, ExternalPixelsAreBorrowed)
{
    std::vector<BYTE> memory(64 * 4, 0x77);
    ZeroedMemImg z;
    z.img.Pixels = memory.data();
    ASSERT_EQ(SetupMemImg(&z.img, 8, 4, 64, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(z.img.ExternalPixels, 1);
    EXPECT_EQ(z.img.Pixels, memory.data());
    FreeMemImg(&z.img);
    EXPECT_EQ(z.img.Pixels, nullptr);
    EXPECT_EQ(memory[0], 0x77);  // still ours, untouched
}

// A view set up in place is, field for field, the record that clearing it
// and SetupMemImg over the same pixels make: any width, height and pitch
// (powers of two among them), both colour types, any key, a record that was
// set up before, and the cases SetupMemImg refuses.
TEST(MemImgSetup, ViewInPlaceIsTheRecordSetupMemImgMakes)
{
    std::vector<BYTE> memory(64);
    const auto fields = [](const MEMIMG& m) {
        return std::vector<long long>{m.SetupMarker,  m.Width,        m.Height,
                                      m.Pitch,        m.Log2Pitch,    reinterpret_cast<long long>(m.Format),
                                      m.TransColor,   m.ColorType,    m.PaletteFlag,
                                      m.PaletteCount, m.AlphaFlag,    m.RunTableFlag,
                                      m.ExternalPixels, reinterpret_cast<long long>(m.Palette),
                                      reinterpret_cast<long long>(m.Pixels), reinterpret_cast<long long>(m.RunTable),
                                      m.TransIgnoredBits};
    };
    struct Case {
        int width, height, pitch, colourType;
    };
    const Case cases[] = {{640, 480, 2560, 1}, {640, 480, 1280, 0}, {256, 4, 1024, 1}, {8, 8, 16, 0},
                          {1, 1, 1, 1},        {0, 0, 4, 0},        {7, 3, -2560, 1}, {-1, 4, 64, 1},
                          {4, -1, 64, 0},      {1 << 29, 1, 64, 1}, {8, 8, 32, 2},    {8, 8, 32, 3}};
    for (const Case& c : cases) {
        ZeroedMemImg want, got;
        want.img.Pixels = memory.data() + 8;
        SetupMemImg(&want.img, c.width, c.height, c.pitch, 0x123456, c.colourType, 0, 0, 0);
        // Set up before, with leftovers a clear would take away.
        got.img.SetupMarker = MEMIMG_SETUP_MARKER;
        got.img.RunTableFlag = 1;
        got.img.TransIgnoredBits = 0xFF000000u;
        got.img.PaletteCount = 9;
        SetupMemImgView(&got.img, memory.data() + 8, c.width, c.height, c.pitch, 0x123456, c.colourType);
        std::vector<long long> wanted = fields(want.img), gotten = fields(got.img);
        // Each record's palette is its own.
        if (want.img.Palette != nullptr) wanted[13] -= reinterpret_cast<long long>(&want.img);
        if (got.img.Palette != nullptr) gotten[13] -= reinterpret_cast<long long>(&got.img);
        EXPECT_EQ(gotten, wanted) << c.width << "x" << c.height << " pitch " << c.pitch << " type " << c.colourType;
        want.img.Pixels = got.img.Pixels = nullptr;  // borrowed
    }
}

TEST(MemImgDerive, ViewSharesParentAndOwnsNothing)
{
    ZeroedMemImg parent;
    ASSERT_EQ(SetupMemImg(&parent.img, 16, 8, -1, 0x123, 1, 0, 0, 0), 0);
    ASSERT_EQ(parent.img.Pitch, 64);
    parent.img.PaletteCount = 9;
    parent.img.TransIgnoredBits = 0xFF000000;
    MEMIMG view;
    std::memset(&view, 0, sizeof view);
    EXPECT_EQ(DeriveMemImg(&view, &parent.img, 2, 3, 5, 4), &view);
    EXPECT_EQ(view.Pixels - parent.img.Pixels, 200);
    EXPECT_EQ(view.Width, 5);
    EXPECT_EQ(view.Height, 4);
    EXPECT_EQ(view.Pitch, 64);
    EXPECT_EQ(view.Format, parent.img.Format);
    EXPECT_EQ(view.TransColor, 0x123u);
    EXPECT_EQ(view.TransIgnoredBits, 0xFF000000u);
    EXPECT_EQ(view.PaletteCount, 9);
    EXPECT_EQ(view.Palette, &parent.img.InlinePalette);
    // Freeing a view by mistake leaves the parent's memory alone (ASan would see a bad free).
    FreeMemImg(&view);
    EXPECT_NE(parent.img.Pixels, nullptr);
}

TEST(MemImgFill, ClipsToTheImage)
{
    ZeroedMemImg z;
    ASSERT_EQ(SetupMemImg(&z.img, 6, 4, -1, 0, 0, 0, 0, 0), 0);
    FillMemImgRect(&z.img, nullptr, 0x1111);
    const RECT outside = {6, 0, 10, 4};
    FillMemImgRect(&z.img, &outside, 0x2222);
    const RECT overlapping = {4, 1, 9, 3};
    FillMemImgRect(&z.img, &overlapping, 0x3333);
    const RECT inverted = {3, 3, 1, 1};
    FillMemImgRect(&z.img, &inverted, 0x4444);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool inside = x >= 4 && y >= 1 && y < 3;
            EXPECT_EQ(Pixel16(z.img, x, y), inside ? 0x3333 : 0x1111);
        }
    }

    // Each pixel size writes its own width.
    ZeroedMemImg wide;
    ASSERT_EQ(SetupMemImg(&wide.img, 3, 1, -1, 0, 1, 0, 1, 0), 0);
    FillMemImgRect(&wide.img, nullptr, 0x80FF0102);
    DWORD v;
    std::memcpy(&v, wide.img.Pixels + 8, 4);
    EXPECT_EQ(v, 0x80FF0102u);
    ZeroedMemImg narrow;
    ASSERT_EQ(SetupMemImg(&narrow.img, 3, 1, -1, 0, 2, 0, 0, 0), 0);
    narrow.img.Pixels[3] = 0x99;
    FillMemImgRect(&narrow.img, nullptr, 0x1AB);
    EXPECT_EQ(narrow.img.Pixels[2], 0xAB);
    EXPECT_EQ(narrow.img.Pixels[3], 0x99);  // padding stays
}
