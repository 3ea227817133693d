/*
 * Turns a spec or plain arguments into the bytes of a picture file in memory. The hand-written
 * formats append their fields to a growing byte vector through Put16 and Put32, so the order of
 * the calls is the file layout, and a resize fills skipped fields with zeros. PNG and JPEG pass
 * padded sample rows to their libraries, which write to memory too. Header values are not checked
 * against the data, so a spec can describe a file whose parts disagree. SeedFixtures runs the
 * builders over small fixed inputs; no state is kept between calls.
 */
#include "image_fixtures.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <jpeglib.h>

namespace image_fixtures {

// Low byte first whatever the host's byte order; bits above 16 are dropped. 0x1234 becomes 34 12.
void Put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) /
// 32 = 4 words, so 16 bytes. width must not be negative, so a top-down image passes only its
// height negated, never its width.
int BmpPitch(int width, int bits) { return (width * bits + 31) / 32 * 4; }

// The info header and colours are built in their own buffer first, because the file header in
// front of them needs their total size for the data offset.
Bytes MakeBmp(const BmpSpec& s)
{
    Bytes info;
    Put32(info, s.headerSize);
    Put32(info, static_cast<std::uint32_t>(s.width));
    Put32(info, static_cast<std::uint32_t>(s.height));
    Put16(info, 1);
    Put16(info, static_cast<unsigned>(s.bits));
    Put32(info, s.compression);
    Put32(info, static_cast<std::uint32_t>(s.rows.size()));
    Put32(info, 2835);
    Put32(info, 2835);
    Put32(info, 0);
    Put32(info, 0);
    // The plain header is 40 bytes and three masks take 12 more, so from 52 bytes on the masks are
    // header fields. With a shorter header, or a palette depth, the colours all follow the header
    // instead.
    const bool masksInHeader = s.headerSize >= 52 && s.bits > 8;
    std::size_t c = 0;
    if (masksInHeader) {
        for (; c < s.colors.size() && c < 3; ++c) {
            Put32(info, s.colors[c]);
        }
    }
    // Sets the header to exactly the stated size: a longer one is filled with zeros, one below the
    // 40 bytes written above is cut. It has to come before the remaining colours, which start
    // right behind the header.
    info.resize(s.headerSize, 0);
    for (; c < s.colors.size(); ++c) {
        Put32(info, s.colors[c]);
    }
    // For an 8-bit image with 256 colours and the default header this gives 14 + 40 + 1024 = 1078.
    const std::uint32_t offset =
        s.dataOffset >= 0 ? static_cast<std::uint32_t>(s.dataOffset) : static_cast<std::uint32_t>(14 + info.size());
    Bytes b = {'B', 'M'};
    Put32(b, static_cast<std::uint32_t>(offset + s.rows.size()));
    Put32(b, 0);
    Put32(b, offset);
    b.insert(b.end(), info.begin(), info.end());
    // The pixel rows must land at the offset the header states: a gap is filled with zeros, and an
    // offset inside the headers or palette cuts these short.
    b.resize(std::max<std::size_t>(b.size(), offset), 0);
    if (b.size() > offset) {
        b.resize(offset);
    }
    b.insert(b.end(), s.rows.begin(), s.rows.end());
    return b;
}

void WriteBmpFile(const std::string& name, int width, int height, const std::function<std::uint32_t(int, int)>& colour)
{
    BmpSpec spec;
    spec.width = width;
    // A negative height marks the rows as top-down, so they can be appended in the order of y.
    spec.height = -height;
    spec.bits = 24;
    const int pitch = BmpPitch(width, 24);
    for (int y = 0; y < height; ++y) {
        // The row starts as zeros at full pitch, which leaves the padding behind the last pixel
        // zero.
        Bytes row(static_cast<std::size_t>(pitch), 0);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t c = colour(x, y);
            row[static_cast<std::size_t>(x * 3)] = static_cast<std::uint8_t>(c & 0xFF);
            row[static_cast<std::size_t>(x * 3 + 1)] = static_cast<std::uint8_t>(c >> 8 & 0xFF);
            row[static_cast<std::size_t>(x * 3 + 2)] = static_cast<std::uint8_t>(c >> 16 & 0xFF);
        }
        spec.rows.insert(spec.rows.end(), row.begin(), row.end());
    }
    const Bytes bytes = MakeBmp(spec);
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes MakeTga(const TgaSpec& s)
{
    Bytes b;
    b.push_back(static_cast<std::uint8_t>(s.id.size()));
    // Only the colour-mapped types, 1 and its run-length form 9, announce a map. The bytes of
    // s.colorMap are written below for the other types as well.
    b.push_back(s.type == 1 || s.type == 9 ? 1 : 0);
    b.push_back(static_cast<std::uint8_t>(s.type));
    Put16(b, static_cast<unsigned>(s.mapFirst));
    Put16(b, static_cast<unsigned>(s.mapLength));
    b.push_back(static_cast<std::uint8_t>(s.entryDepth));
    Put16(b, static_cast<unsigned>(s.originX));
    Put16(b, static_cast<unsigned>(s.originY));
    Put16(b, static_cast<unsigned>(s.width));
    Put16(b, static_cast<unsigned>(s.height));
    b.push_back(static_cast<std::uint8_t>(s.pixelDepth));
    b.push_back(static_cast<std::uint8_t>(s.descriptor));
    b.insert(b.end(), s.id.begin(), s.id.end());
    b.insert(b.end(), s.colorMap.begin(), s.colorMap.end());
    b.insert(b.end(), s.data.begin(), s.data.end());
    if (s.footer) {
        // The footer is 26 bytes at the very end of the file: two offsets, the second one zero
        // here, and the 18-byte signature.
        Put32(b, s.extensionOffset);
        Put32(b, 0);
        const char sig[] = "TRUEVISION-XFILE.";
        b.insert(b.end(), sig, sig + 18);  // with the terminating zero
    }
    return b;
}

Bytes MakeDds(const DdsSpec& s)
{
    Bytes b = {'D', 'D', 'S', ' '};
    Put32(b, 124);
    Put32(b, s.flags);
    Put32(b, static_cast<std::uint32_t>(s.height));
    Put32(b, static_cast<std::uint32_t>(s.width));
    Put32(b, s.pitch);
    // Skips the header fields between the pitch and the pixel format, which starts 72 bytes into
    // the header; the 4 bytes more are the magic.
    b.resize(4 + 72, 0);
    Put32(b, 32);
    Put32(b, s.pfFlags);
    Put32(b, s.fourCc);
    Put32(b, s.bits);
    for (std::uint32_t m : s.masks) {
        Put32(b, m);
    }
    Put32(b, 0x1000);  // caps: texture
    // The 124-byte header ends at byte 128, where the pixel data must begin.
    b.resize(4 + 124, 0);
    b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

Bytes MakeBgra(int width, int height, const Bytes& pixels, bool wide, std::uint8_t lowFill)
{
    Bytes b = {'B', 'G', 'R', 'A'};
    Put32(b, wide ? 0x10101010 : 0x08080808);
    Put32(b, static_cast<std::uint32_t>(width));
    Put32(b, static_cast<std::uint32_t>(height));
    for (std::uint8_t v : pixels) {
        if (wide) {
            // The low byte goes first, making a little-endian sample: 0x11 with the default fill
            // is stored as 5A 11, the value 0x115A.
            b.push_back(lowFill);
        }
        b.push_back(v);
    }
    return b;
}

namespace {

// libpng calls this for each piece of output; the io pointer is the vector that MakePng
// registered.
void PngWriteData(png_structp png, png_bytep data, png_size_t length)
{
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}
// Memory needs no flush, but with a null flush function libpng would take its default one, which
// treats the io pointer as a FILE.
void PngFlush(png_structp) {}

}  // namespace

Bytes MakePng(const PngSpec& s)
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so a spec it rejects gives an empty result.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, PngWriteData, PngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.width), static_cast<png_uint_32>(s.height), s.bitDepth,
                 s.colorType, s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    for (std::uint32_t c : s.palette) {
        palette.push_back(png_color{static_cast<png_byte>(c >> 16), static_cast<png_byte>(c >> 8),
                                    static_cast<png_byte>(c)});
    }
    if (!palette.empty()) {
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    }
    // The list may be shorter than the palette; entries without an alpha value are opaque.
    if (!s.paletteAlpha.empty()) {
        png_set_tRNS(png, info, s.paletteAlpha.data(), static_cast<int>(s.paletteAlpha.size()), nullptr);
    }
    // Zero is a valid transparent grey (black), so only a negative value means none.
    if (s.greyTransparent >= 0) {
        png_color_16 grey{};
        grey.gray = static_cast<png_uint_16>(s.greyTransparent);
        png_set_tRNS(png, info, nullptr, 0, &grey);
    }
    png_write_info(png, info);
    // libpng works out the row size from the header set above: 9 pixels of 4 bits are 36 bits, so
    // 5 bytes.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_bytep> rows(static_cast<std::size_t>(s.height));
    Bytes samples = s.samples;
    // Missing samples become zeros and surplus ones are cut, so each row pointer below has a full
    // row behind it.
    samples.resize(rowBytes * rows.size(), 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        rows[y] = samples.data() + y * rowBytes;
    }
    // Takes full rows even for an interlaced image; libpng splits them into the Adam7 passes
    // itself.
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes MakeRgbaPng(int width, int height, const std::function<std::uint32_t(int, int)>& rgba)
{
    PngSpec spec;
    spec.width = width;
    spec.height = height;
    spec.colorType = 6;
    spec.samples.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = rgba(x, y);
            for (int shift : {24, 16, 8, 0}) spec.samples.push_back(static_cast<std::uint8_t>(p >> shift));
        }
    return MakePng(spec);
}

Bytes MakeJpeg(int width, int height, int components, const Bytes& samples, int quality)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard error handler ends the process on a fatal error, unlike MakePng, which returns
    // an empty result.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the memory and may replace it as the output
    // grows. The pointer and size are final only after jpeg_finish_compress, and the caller has to
    // free the buffer.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on the input colour space, so that is set before, and the quality after,
    // as the defaults would overwrite it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(width) * components;
    Bytes padded = samples;
    padded.resize(rowBytes * static_cast<std::size_t>(height), 0);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = padded.data() + cinfo.next_scanline * rowBytes;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// Red rises across and green rises down, while blue alternates in 8-pixel squares between a flat
// 200 and noise of 0 to 63. The seed changes only the noise, so equal arguments give equal
// pictures.
Bytes TestPictureRgb(int width, int height, unsigned seed)
{
    Bytes b(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t x = seed * 2654435761u + 7;
    for (int y = 0; y < height; ++y) {
        for (int i = 0; i < width; ++i) {
            x = x * 1103515245u + 12345u;
            std::uint8_t* p = &b[(static_cast<std::size_t>(y) * width + i) * 3];
            // Reaches 255 at the last column: in a width of 5, column 2 gives 2 * 255 / 4 = 127.
            // The lower bound of 1 avoids a division by zero in a picture one pixel wide.
            p[0] = static_cast<std::uint8_t>(i * 255 / std::max(1, width - 1));
            p[1] = static_cast<std::uint8_t>(y * 255 / std::max(1, height - 1));
            p[2] = static_cast<std::uint8_t>(((i / 8 + y / 8) & 1) != 0 ? 200 : (x >> 24) & 0x3F);
        }
    }
    return b;
}

std::vector<NamedFixture> SeedFixtures()
{
    std::vector<NamedFixture> out;
    const Bytes rgb = TestPictureRgb(5, 3);
    // BMP: 24-bit bottom-up, 8-bit top-down, 4-bit, RLE8, RLE4, 16-bit masks, 1-bit.
    {
        BmpSpec s;
        s.width = 5;
        s.height = 3;
        const int pitch = BmpPitch(5, 24);
        s.rows.assign(static_cast<std::size_t>(pitch) * 3, 0);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 5; ++x) {
                const std::uint8_t* p = &rgb[(y * 5 + x) * 3];
                // Bottom-up storage: picture row 0 goes to stored row 2, and red, green, blue turn
                // into blue, green, red.
                std::uint8_t* d = &s.rows[static_cast<std::size_t>(2 - y) * pitch + x * 3];
                d[0] = p[2];
                d[1] = p[1];
                d[2] = p[0];
            }
        }
        out.push_back({"bmp24.bmp", MakeBmp(s)});
        BmpSpec p8;
        p8.width = 5;
        p8.height = -3;
        p8.bits = 8;
        for (unsigned i = 0; i < 256; ++i) p8.colors.push_back(i * 0x010203u);
        p8.rows.assign(static_cast<std::size_t>(BmpPitch(5, 8)) * 3, 7);
        out.push_back({"bmp8_topdown.bmp", MakeBmp(p8)});
        BmpSpec p4 = p8;
        p4.bits = 4;
        p4.height = 3;
        p4.colors.resize(16);
        p4.rows.assign(static_cast<std::size_t>(BmpPitch(5, 4)) * 3, 0x12);
        out.push_back({"bmp4.bmp", MakeBmp(p4)});
        BmpSpec r8 = p8;
        r8.compression = 1;
        r8.height = 3;
        // A run of three 9s, three literal indexes 1, 2, 3 with a pad byte to keep the count even,
        // end of line, two 1s, one 0, end of bitmap. The last row is left uncoded.
        r8.rows = {3, 9, 0, 3, 1, 2, 3, 0, 0, 0, 2, 1, 1, 0, 0, 1};
        out.push_back({"bmp_rle8.bmp", MakeBmp(r8)});
        BmpSpec r4 = p4;
        r4.compression = 2;
        // A run of five pixels alternating 1 and 2, end of line, then three literal pixels 3, 4, 5
        // whose last half byte is filler, and end of bitmap.
        r4.rows = {5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 1};
        out.push_back({"bmp_rle4.bmp", MakeBmp(r4)});
        BmpSpec m16;
        m16.width = 3;
        m16.height = 2;
        m16.bits = 16;
        m16.compression = 3;
        // With the default 40-byte header, MakeBmp puts these masks behind the header, where a
        // palette would be.
        m16.colors = {0xF800, 0x7E0, 0x1F};
        m16.rows.assign(static_cast<std::size_t>(BmpPitch(3, 16)) * 2, 0xA5);
        out.push_back({"bmp565.bmp", MakeBmp(m16)});
        BmpSpec b1;
        // Nine pixels need a ninth bit, so each row reaches into its second byte.
        b1.width = 9;
        b1.height = 2;
        b1.bits = 1;
        b1.colors = {0x000000, 0xFFFFFF};
        b1.rows.assign(static_cast<std::size_t>(BmpPitch(9, 1)) * 2, 0x96);
        out.push_back({"bmp1.bmp", MakeBmp(b1)});
    }
    // TGA: true colour, RLE true colour with footer, colour-mapped RLE.
    {
        TgaSpec t;
        t.width = 5;
        t.height = 3;
        t.data = rgb;
        out.push_back({"tga24.tga", MakeTga(t)});
        TgaSpec r;
        r.type = 10;
        r.width = 4;
        r.height = 2;
        r.pixelDepth = 32;
        r.descriptor = 0x28;
        r.footer = true;
        // A run of four equal pixels, three literal pixels and a run of one: 4 + 3 + 1 = 8, the 4
        // x 2 image.
        r.data = {0x83, 1, 2, 3, 4, 0x02, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 0x80, 9, 9, 9, 9};
        out.push_back({"tga_rle32.tga", MakeTga(r)});
        TgaSpec m;
        m.type = 9;
        m.width = 3;
        m.height = 2;
        m.pixelDepth = 8;
        m.entryDepth = 16;
        // The stored map starts at index 2, so the pixel data may use only 2 and 3.
        m.mapFirst = 2;
        m.mapLength = 2;
        m.colorMap = {0x1F, 0x00, 0xE0, 0x03};
        m.data = {0x82, 2, 0x02, 3, 2, 3};
        out.push_back({"tga_map_rle.tga", MakeTga(m)});
    }
    // DDS: RGB masks and a format number.
    {
        DdsSpec d;
        d.width = 2;
        d.height = 2;
        d.data.assign(16, 0x3C);
        out.push_back({"rgb32.dds", MakeDds(d)});
        DdsSpec f;
        f.width = 3;
        f.height = 1;
        f.pfFlags = 4;
        f.fourCc = 23;
        f.bits = 0;
        f.flags |= 0x8;
        // Three pixels of 2 bytes take 6, so the stated pitch leaves 2 bytes of padding; flag 0x8
        // declares it.
        f.pitch = 8;
        f.data.assign(8, 0x81);
        out.push_back({"r5g6b5.dds", MakeDds(f)});
    }
    // BGRA in both channel sizes.
    {
        Bytes px(2 * 2 * 4);
        // Sixteen bytes from 0 to 15 * 17 = 255, all different, so a swapped channel or pixel
        // shows.
        for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 17);
        out.push_back({"raw8.bgra", MakeBgra(2, 2, px, false)});
        out.push_back({"raw16.bgra", MakeBgra(2, 2, px, true)});
    }
    // PNG: RGB, palette with transparency, grey 4-bit interlaced, RGBA 16-bit.
    {
        PngSpec p;
        p.width = 5;
        p.height = 3;
        p.samples = rgb;
        out.push_back({"rgb.png", MakePng(p)});
        PngSpec q;
        q.width = 4;
        q.height = 2;
        q.colorType = 3;
        q.palette = {0xFF0000, 0x00FF00, 0x0000FF};
        // Two alphas for three colours: red is transparent, green about half, and blue stays
        // opaque.
        q.paletteAlpha = {0, 128};
        q.samples = {0, 1, 2, 1, 2, 1, 0, 0};
        out.push_back({"palette_trns.png", MakePng(q)});
        PngSpec g;
        g.width = 9;
        g.height = 9;
        g.colorType = 0;
        g.bitDepth = 4;
        g.interlaced = true;
        g.samples.assign(5 * 9, 0x9C);
        out.push_back({"grey4_interlaced.png", MakePng(g)});
        PngSpec a;
        a.width = 2;
        a.height = 2;
        a.colorType = 6;
        a.bitDepth = 16;
        a.samples.assign(2 * 2 * 8, 0x77);
        out.push_back({"rgba16.png", MakePng(a)});
    }
    // JPEG: colour and grey.
    {
        // One pixel more than whole 8-pixel blocks both ways, so the encoder has partial blocks at
        // the right and bottom edges.
        const Bytes big = TestPictureRgb(17, 9);
        out.push_back({"colour.jpg", MakeJpeg(17, 9, 3, big)});
        Bytes grey(17 * 9);
        for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = big[i * 3];
        out.push_back({"grey.jpg", MakeJpeg(17, 9, 1, grey)});
    }
    return out;
}

}  // namespace image_fixtures
