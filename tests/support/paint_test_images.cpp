/*
 * Creates small pixel buffers for painter tests and sets the drawing state they run under. At and
 * Set both take the pixel size from BytesOf and move values low byte first, so a value written is
 * read back cut to the pixel's width. Fill, FillPattern and Changed are loops over these two.
 * Coordinates must lie inside the image.
 */
#include "support/paint_test_images.h"

#include "engine/soft/blend_tables.h"
#include "support/paint_fixtures.h"

namespace paint_test {

namespace {

// The order of the tests matters: a palette image holds one index byte whatever its other
// settings, and alpha widens a 16-bit pixel to four bytes.
int BytesOf(const MEMIMG& m)
{
    if (m.PaletteFlag) return 1;
    if (m.AlphaFlag) return 4;
    return MemImgPixelBytes[m.ColorType & 3];
}

}  // namespace

TestImage::TestImage(int width, int height, int colourType, int palette, int alpha, unsigned trans)
{
    SetupMemImg(&img, width, height, -1, trans, colourType, palette, alpha, 0);
    Fill(0);
}

TestImage::~TestImage()
{
    FreeMemImg(&img);
}

std::uint32_t TestImage::At(int x, int y) const
{
    const int bytes = BytesOf(img);
    const BYTE* p = img.Pixels + static_cast<long>(y) * img.Pitch + static_cast<long>(x) * bytes;
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(p[i]) << (8 * i);
    return v;
}

void TestImage::Set(int x, int y, std::uint32_t value)
{
    const int bytes = BytesOf(img);
    BYTE* p = img.Pixels + static_cast<long>(y) * img.Pitch + static_cast<long>(x) * bytes;
    for (int i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}

void TestImage::Fill(std::uint32_t value)
{
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x) Set(x, y, value);
}

void TestImage::FillPattern(std::uint32_t seed)
{
    for (int y = 0; y < img.Height; ++y) {
        for (int x = 0; x < img.Width; ++x) {
            std::uint32_t h = (static_cast<std::uint32_t>(x) * 73856093u) ^ (static_cast<std::uint32_t>(y) * 19349663u) ^
                              (seed * 83492791u);
            // Folds high bits into low ones, because Set keeps just the low byte or two of a
            // narrow pixel. Unsigned wrap-around makes the pattern repeat exactly for a given
            // seed.
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            h ^= h >> 15;
            Set(x, y, h);
        }
    }
}

std::vector<std::pair<int, int>> TestImage::Changed(std::uint32_t background) const
{
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < img.Height; ++y)
        for (int x = 0; x < img.Width; ++x)
            if (At(x, y) != background) out.emplace_back(x, y);
    return out;
}

void SetPaintState(RECT area, int mode, int param, std::uint32_t bright)
{
    static bool built = false;
    if (!built) {
        // Runs once per process, ahead of the first state applied.
        BuildBlendTables();
        built = true;
    }
    paint_fixtures::PaintStateCase st;
    st.area = area;
    st.mode = mode;
    st.param = param;
    st.bright = bright;
    paint_fixtures::ApplyPaintState(st);
}

}  // namespace paint_test
