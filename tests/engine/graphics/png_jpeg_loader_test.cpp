// PNG and JPEG through their libraries: every PNG colour type and depth, and
// JPEG compared with the library's own decoding of the same bytes.
#include "image_test.h"

#include <cstdio>

#include <jpeglib.h>

using namespace image_test;
using namespace image_fixtures;

namespace {

// Builds PNG and JPEG files in memory, sends them through RunLoader and compares the resulting
// GraphImage with packed rows worked out apart from the loader. PNG results are held against
// hand-written bytes or the source samples, JPEG results against a direct libjpeg decode or known
// colours within a tolerance. A result of 0 hands over an image that the test must release with
// FreeGraphImage; after -1 there is nothing to free. Except in the interlace test, LiveBlocks()
// must be 0 at the end, so a block lost on the way shows up there.
class PngJpegLoaders : public ImageTest {};

TEST_F(PngJpegLoaders, PngColourTypesAndDepths)
{
    struct Case {
        const char* name;
        PngSpec spec;
        int depth;       // of the GraphImage
        int pitch;
        Bytes expected;  // packed rows
    };
    // Height is fixed at one row, so samples is a single packed scanline with the leftmost pixel
    // in the highest bits: nine 1-bit pixels need two bytes, 0xA5 and 0x80.
    auto spec = [](int width, int colorType, int bitDepth, Bytes samples) {
        PngSpec s;
        s.width = width;
        s.height = 1;
        s.colorType = colorType;
        s.bitDepth = bitDepth;
        s.samples = std::move(samples);
        return s;
    };
    PngSpec palette = spec(3, 3, 8, {2, 0, 1});
    palette.palette = {0x112233, 0x445566, 0x778899};
    PngSpec paletteAlpha = palette;
    // One alpha value for three colours: index 0 gets 0x80 and the indexes beyond the list stay
    // opaque, which turns the row into 32-bit pixels.
    paletteAlpha.paletteAlpha = {0x80};
    PngSpec greyTrns = spec(2, 0, 8, {7, 9});
    // Grey 9 becomes alpha 0 and other greys 255, so the 8-bit row 7, 9 widens to 7, 255, 9, 0.
    greyTrns.greyTransparent = 9;
    PngSpec palette2 = spec(5, 3, 2, {0x1B, 0x80});  // indexes 0 1 2 3 2
    palette2.palette = {0x000001, 0x000002, 0x000003, 0x000004};
    // Shallow grey is scaled to the full range (2 bits by 0x55, 4 bits by 0x11) and 16-bit samples
    // keep their high byte, 0x1234 giving 0x12. Palette indexes are unpacked but not scaled.
    // Colour rows come out blue first, so 1, 2, 3 is expected as 3, 2, 1.
    const Case cases[] = {
        {"grey 1", spec(9, 0, 1, {0xA5, 0x80}), 8, 9, {255, 0, 255, 0, 0, 255, 0, 255, 255}},
        {"grey 2", spec(5, 0, 2, {0x1B, 0x40}), 8, 5, {0x00, 0x55, 0xAA, 0xFF, 0x55}},
        {"grey 4", spec(3, 0, 4, {0x9C, 0x30}), 8, 3, {0x99, 0xCC, 0x33}},
        {"grey 8", spec(2, 0, 8, {17, 250}), 8, 2, {17, 250}},
        {"grey 16", spec(2, 0, 16, {0x12, 0x34, 0xAB, 0xCD}), 8, 2, {0x12, 0xAB}},
        {"grey alpha", spec(2, 4, 8, {10, 20, 30, 40}), 16, 4, {10, 20, 30, 40}},
        {"grey trns", greyTrns, 16, 4, {7, 255, 9, 0}},
        {"palette", palette, 8, 3, {2, 0, 1}},
        {"palette 2-bit", palette2, 8, 5, {0, 1, 2, 3, 2}},
        {"palette trns", paletteAlpha, 32, 12, {0x99, 0x88, 0x77, 255, 0x33, 0x22, 0x11, 0x80, 0x66, 0x55, 0x44, 255}},
        {"rgb 8", spec(2, 2, 8, {1, 2, 3, 4, 5, 6}), 24, 6, {3, 2, 1, 6, 5, 4}},
        {"rgb 16", spec(1, 2, 16, {1, 0, 2, 0, 3, 0}), 24, 3, {3, 2, 1}},
        {"rgba 8", spec(1, 6, 8, {1, 2, 3, 4}), 32, 4, {3, 2, 1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GraphImage image;
        ASSERT_EQ(RunLoader(LoadPngImage, MakePng(c.spec), &image), 0);
        EXPECT_EQ(image.Format.ColorBitDepth, c.depth);
        EXPECT_EQ(image.Pitch, c.pitch);
        EXPECT_EQ(image.Width, c.spec.width);
        EXPECT_EQ(PackedRows(image), c.expected);
        if (c.depth == 16) {
            EXPECT_EQ(image.Format.RM, 0xFFu);
            EXPECT_EQ(image.Format.NM, 0xFF00u);
        }
        // The palette survives only while the pixels are still indexes; the palette with alpha has
        // become 32-bit colour and is left out. Both remaining cases have an entry 2.
        if (c.spec.colorType == 3 && c.depth == 8) {
            EXPECT_EQ(image.Format.Palette[2], c.spec.palette[2]);
        }
        FreeGraphImage(&image);
    }
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(PngJpegLoaders, InterlacedPngDecodesLikeThePlainOne)
{
    PngSpec s;
    s.width = 13;
    s.height = 11;
    // Neither 13 nor 11 is a multiple of 8, so the interlace passes end in partly filled blocks.
    s.samples = TestPictureRgb(13, 11);
    GraphImage plain, interlaced;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(s), &plain), 0);
    s.interlaced = true;
    ASSERT_EQ(RunLoader(LoadPngImage, MakePng(s), &interlaced), 0);
    // The plain decode is checked against the source first; otherwise two equally wrong pictures
    // would pass the next comparison.
    EXPECT_EQ(PackedRows(plain), ToBgr(s.samples));
    EXPECT_EQ(PackedRows(interlaced), PackedRows(plain));
    FreeGraphImage(&plain);
    FreeGraphImage(&interlaced);
}

// The library decoding the same bytes from memory, without the engine.
Bytes DirectJpegDecode(const Bytes& file, J_COLOR_SPACE space, int* width, int* height)
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error manager ends the process on a fatal error, so this helper must be given
    // complete, well-formed files. It has to be set before the decompressor is created.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    // The library reads straight from this buffer without copying it, so file must outlive the
    // decode.
    jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Reading the header sets a default output colour space, so the choice has to come after it
    // and before the decode starts.
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    // The output sizes are final only once decompression has started.
    const std::size_t rowBytes = cinfo.output_width * static_cast<std::size_t>(cinfo.output_components);
    Bytes out(rowBytes * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + cinfo.output_scanline * rowBytes;
        // Each call advances output_scanline, which both ends the loop and places the next row.
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    *width = static_cast<int>(cinfo.output_width);
    *height = static_cast<int>(cinfo.output_height);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

TEST_F(PngJpegLoaders, JpegMatchesTheLibrarysOwnDecoding)
{
    const Bytes rgb = TestPictureRgb(37, 21);
    Bytes grey(37 * 21);
    // Grey takes the green sample of each pixel: grey 5 is rgb[16].
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = rgb[i * 3 + 1];
    for (int components : {1, 3}) {
        SCOPED_TRACE(components);
        const Bytes file = MakeJpeg(37, 21, components, components == 1 ? grey : rgb);
        int w = 0, h = 0;
        Bytes direct = DirectJpegDecode(file, components == 1 ? JCS_GRAYSCALE : JCS_RGB, &w, &h);
        // The library delivers red first and the loader blue first; grey has no order to swap.
        if (components == 3) direct = ToBgr(direct);
        GraphImage image;
        ASSERT_EQ(RunLoader(LoadJpegImage, file, &image), 0);
        EXPECT_EQ(image.Width, 37);
        EXPECT_EQ(image.Height, 21);
        EXPECT_EQ(image.Format.ColorBitDepth, components == 1 ? 8 : 24);
        // Rows are not padded to four bytes: 37 colour pixels take 111 bytes, not 112.
        EXPECT_EQ(image.Pitch, 37 * components);
        EXPECT_EQ(PackedRows(image), direct);
        if (components == 1) {
            // Grey pixels are indexes into a grey ramp, so entry 200 is 0xC8 three times.
            EXPECT_EQ(image.Format.Palette[200], 0xC8C8C8u);
        }
        FreeGraphImage(&image);

        // Cut short inside the scan, the library completes the picture after its warning.
        std::size_t scan = 0;
        while (scan + 1 < file.size() && !(file[scan] == 0xFF && file[scan + 1] == 0xDA)) ++scan;
        // FF DA starts the scan. If it were not found, the search would stop at the last byte and
        // fail here.
        ASSERT_LT(scan + 20, file.size());
        // The cut lies halfway between the scan marker and the end of the file, so the headers
        // stay whole: a marker at 600 in 1000 bytes keeps 800.
        Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>((scan + file.size()) / 2));
        ASSERT_EQ(RunLoader(LoadJpegImage, cut, &image), 0);
        EXPECT_EQ(image.Width, 37);
        EXPECT_EQ(image.Height, 21);
        FreeGraphImage(&image);
    }
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(PngJpegLoaders, CmykJpegIsConvertedToColour)
{
    // Adobe files store CMYK inverted: (200, 100, 50, 255) is red 200, green 100, blue 50.
    Bytes cmyk;
    for (int i = 0; i < 16 * 16; ++i) cmyk.insert(cmyk.end(), {200, 100, 50, 255});
    GraphImage image;
    ASSERT_EQ(RunLoader(LoadJpegImage, MakeJpeg(16, 16, 4, cmyk, 100), &image), 0);
    EXPECT_EQ(image.Format.ColorBitDepth, 24);
    EXPECT_EQ(image.Pitch, 48);
    const Bytes p = PixelAt(image, 7, 9);
    // The bytes are blue, green, red. JPEG is lossy, hence the tolerance.
    EXPECT_NEAR(p[0], 50, 3);
    EXPECT_NEAR(p[1], 100, 3);
    EXPECT_NEAR(p[2], 200, 3);
    FreeGraphImage(&image);
    EXPECT_EQ(LiveBlocks(), 0);
}

// Damage in the middle of the decode: the recovery path frees everything.
TEST_F(PngJpegLoaders, MidDecodeFailuresLeakNothing)
{
    PngSpec s;
    s.width = 64;
    s.height = 64;
    s.samples = TestPictureRgb(64, 64);
    const Bytes png = MakePng(s);
    const Bytes jpeg = MakeJpeg(64, 64, 3, s.samples);
    GraphImage image;
    // A PNG ending inside its image data.
    Bytes cut(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(png.size() / 2));
    EXPECT_EQ(RunLoader(LoadPngImage, cut, &image), -1);
    // A PNG whose image data is corrupt (the chunk's check value no longer fits).
    Bytes bad = png;
    // XOR with a nonzero value is certain to change the byte, whatever it was.
    bad[bad.size() / 2] ^= 0x5A;
    EXPECT_EQ(RunLoader(LoadPngImage, bad, &image), -1);
    // A JPEG with a bogus marker inside its entropy-coded data.
    Bytes badJpeg = jpeg;
    const std::size_t at = badJpeg.size() / 2;
    badJpeg[at] = 0xFF;
    badJpeg[at + 1] = 0xC4;  // a table marker where scan data belongs
    badJpeg[at + 2] = 0xFF;
    badJpeg[at + 3] = 0xFF;
    const int r = RunLoader(LoadJpegImage, badJpeg, &image);
    // The library may give up or carry on past the damage, so both results are accepted; only a
    // finished image has to be freed.
    if (r == 0) FreeGraphImage(&image);
    for (ImageLoader loader : {LoadPngImage, LoadJpegImage}) {
        EXPECT_EQ(RunLoader(loader, Bytes{}, &image), -1);
        // These three bytes are the start of a JPEG and nothing more, so the JPEG loader meets a
        // file that ends right after its signature.
        EXPECT_EQ(RunLoader(loader, Bytes{0xFF, 0xD8, 0xFF}, &image), -1);
    }
    EXPECT_EQ(LiveBlocks(), 0);
}

}  // namespace
