// Damaged and hostile files: each is refused cleanly, with nothing left
// allocated (and, in the sanitizer build, nothing read or written out of bounds).
#include "image_test.h"

using namespace image_test;
using namespace image_fixtures;

namespace {

// Takes everything from ImageTest: RunLoader to try one loader alone and Decode to go through the
// whole chain.
class MalformedImages : public ImageTest {};

// Picks the loader from the last extension of the fixture name, so a cut file is judged by its own
// format's loader alone. The name must contain a dot, since substr throws when rfind finds none.
// An extension not listed here falls through to the DDS loader.
ImageLoader OwnLoader(const std::string& name)
{
    const std::string ext = name.substr(name.rfind('.'));
    if (ext == ".bmp") return LoadBmpImage;
    if (ext == ".jpg") return LoadJpegImage;
    if (ext == ".png") return LoadPngImage;
    if (ext == ".bgra") return LoadBgraImage;
    if (ext == ".tga") return LoadTgaImage;
    return LoadDdsImage;
}

// Where a cut file may still be whole enough to decode: run-length bitmaps
// end wherever their data ends, a JPEG cut inside its scan is completed, and
// a TGA cut inside its footer merely loses the footer.
std::size_t TolerantFrom(const NamedFixture& f)
{
    // Both parts of the name must match, because the offset read below exists only in a BMP
    // header.
    if (f.name.find("rle") != std::string::npos && f.name.find(".bmp") != std::string::npos) {
        // Bytes 10 to 13 of a BMP hold the offset of its pixel data. A shorter cut loses part of
        // the headers or palette and must fail.
        return ReadLe32(f.bytes.data() + 10);
    }
    if (f.name.find(".jpg") != std::string::npos) {
        // FF DA is the marker that starts a JPEG scan. Cuts before it must fail; from the marker
        // on, either result is accepted.
        for (std::size_t i = 0; i + 1 < f.bytes.size(); ++i) {
            if (f.bytes[i] == 0xFF && f.bytes[i + 1] == 0xDA) return i;
        }
    }
    // The footer is 26 bytes: two 4-byte offsets, then the signature, which therefore starts 18
    // bytes before the end. The size is tested first so that the subtraction cannot wrap.
    if (f.name.find(".tga") != std::string::npos && f.bytes.size() > 26 &&
        std::memcmp(&f.bytes[f.bytes.size() - 18], "TRUEVISION-XFILE", 16) == 0) {
        return f.bytes.size() - 26;
    }
    // No tolerance: cuts stay below the full size, so each one must be refused.
    return f.bytes.size();
}

TEST_F(MalformedImages, EveryCutShortFileIsRefused)
{
    for (const NamedFixture& f : SeedFixtures()) {
        SCOPED_TRACE(f.name);
        const ImageLoader loader = OwnLoader(f.name);
        const std::size_t tolerant = TolerantFrom(f);
        // Runs from the empty file to one byte short of the whole.
        for (std::size_t cut = 0; cut < f.bytes.size(); ++cut) {
            const Bytes part(f.bytes.begin(), f.bytes.begin() + static_cast<std::ptrdiff_t>(cut));
            GraphImage image;
            const int r = RunLoader(loader, part, &image);
            if (cut < tolerant) {
                // At or past the tolerant point the result is left open, and only leaks and bad
                // memory accesses count.
                EXPECT_EQ(r, -1) << "cut at " << cut;
            }
            // Must come before Decode, which zeroes the same image and would lose the pixels still
            // held.
            if (r == 0) FreeGraphImage(&image);
            // The whole chain on the same bytes: whatever it decides, it stays in bounds.
            if (Decode(part, &image) == 0) FreeGraphImage(&image);
        }
    }
    EXPECT_EQ(LiveBlocks(), 0);
}

struct Bad {
    const char* name;
    Bytes file;
};

// Overwrites the low bytes of value at an offset, lowest byte first: 0xFFFFFFFC becomes FC FF FF
// FF, which is -4 as a signed field. The block is taken by value, so calls can be nested and the
// source stays whole for the next case. At most 4 bytes make sense, as value has 32 bits.
Bytes Patched(Bytes b, std::size_t at, std::uint32_t value, int bytes = 4)
{
    if (at + static_cast<std::size_t>(bytes) > b.size()) {
        ADD_FAILURE() << "patch outside the file";
        return b;
    }
    for (int i = 0; i < bytes; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    return b;
}

// Keeps the first n bytes. An n above the size would pad with zeros instead of cutting.
Bytes Prefix(Bytes b, std::size_t n)
{
    b.resize(n);
    return b;
}

// Drops the last n bytes; n must not exceed the size, or the unsigned subtraction wraps.
Bytes Short(Bytes b, std::size_t n)
{
    b.resize(b.size() - n);
    return b;
}

std::vector<Bad> BadFiles()
{
    std::vector<Bad> out;
    // BMP (header fields at 14 + offset within the info header).
    BmpSpec s;
    s.width = 4;
    s.height = 4;
    s.rows.assign(static_cast<std::size_t>(BmpPitch(4, 24)) * 4, 1);
    const Bytes bmp = MakeBmp(s);
    out.push_back({"bmp width 0", Patched(bmp, 18, 0)});
    out.push_back({"bmp width -1", Patched(bmp, 18, 0xFFFFFFFF)});
    out.push_back({"bmp height 0", Patched(bmp, 22, 0)});
    // INT_MIN has no positive counterpart in 32 bits, so a loader cannot simply negate it as a
    // top-down height.
    out.push_back({"bmp height INT_MIN", Patched(bmp, 22, 0x80000000)});
    out.push_back({"bmp 60000 x 60000", Patched(Patched(bmp, 18, 60000), 22, 60000)});
    // 16384 x 16384 x 4 bytes is 2^30, which still fits a signed 32-bit integer, so an overflow
    // check alone would let it pass.
    out.push_back({"bmp 16384 x 16384 x 32", Patched(Patched(Patched(bmp, 18, 16384), 22, 16384), 28, 32, 2)});
    // 12 bytes is one row: 4 pixels of 3 bytes, already a multiple of 4.
    out.push_back({"bmp one row short", Short(bmp, 12)});
    out.push_back({"bmp one row short, top-down", Short(Patched(bmp, 22, 0xFFFFFFFC), 12)});
    out.push_back({"bmp offset past the end", Patched(bmp, 10, 100000)});
    out.push_back({"bmp offset inside the headers", Patched(bmp, 10, 10)});
    out.push_back({"bmp header size 12", Patched(bmp, 14, 12)});
    out.push_back({"bmp header size past the end", Patched(bmp, 14, 0x7FFFFFF0)});
    out.push_back({"bmp 7 bits", Patched(bmp, 28, 7, 2)});
    out.push_back({"bmp 0 bits", Patched(bmp, 28, 0, 2)});
    out.push_back({"bmp 24 bits with rle8", Patched(bmp, 30, 1)});
    out.push_back({"bmp 24 bits with masks", Patched(bmp, 30, 3)});
    out.push_back({"bmp embedded jpeg", Patched(bmp, 30, 4)});
    out.push_back({"bmp unknown compression", Patched(bmp, 30, 77)});
    BmpSpec p;
    p.width = 4;
    p.height = 4;
    p.bits = 4;
    p.colors.assign(16, 0x808080);
    p.compression = 1;  // RLE8 codes in a 4-bit file
    // Four runs and an end-of-bitmap code, well formed as RLE8, so the fault lies in the bit
    // depth.
    p.rows = {255, 1, 255, 1, 255, 1, 255, 1, 0, 1};
    out.push_back({"bmp 4 bits with rle8", MakeBmp(p)});
    p.bits = 8;
    p.colors.assign(256, 0x808080);
    p.compression = 2;
    out.push_back({"bmp 8 bits with rle4", MakeBmp(p)});
    p.compression = 3;
    out.push_back({"bmp 8 bits with masks", MakeBmp(p)});
    p.compression = 0;
    // 54 header bytes and 500 of the palette's 1024, which is 125 entries of 256.
    out.push_back({"bmp palette cut short", Prefix(MakeBmp(p), 54 + 500)});
    // TGA.
    TgaSpec t;
    t.width = 2;
    t.height = 2;
    t.data.assign(12, 5);
    const Bytes tga = MakeTga(t);
    // All four cases share one name, so a failure's trace does not tell which type it was.
    for (unsigned type : {0u, 3u, 11u, 32u}) {
        out.push_back({"tga other type", Patched(tga, 2, type, 1)});
    }
    out.push_back({"tga x origin", Patched(tga, 8, 1, 2)});
    out.push_back({"tga y origin", Patched(tga, 10, 1, 2)});
    out.push_back({"tga width 4096", Patched(tga, 12, 4096, 2)});
    out.push_back({"tga width 0", Patched(tga, 12, 0, 2)});
    out.push_back({"tga height 0", Patched(tga, 14, 0, 2)});
    out.push_back({"tga depth 8", Patched(tga, 16, 8, 1)});
    out.push_back({"tga pixels short", Short(tga, 1)});
    TgaSpec m;
    m.type = 1;
    m.width = 2;
    m.height = 1;
    m.pixelDepth = 8;
    m.entryDepth = 24;
    m.mapFirst = 250;
    m.mapLength = 50;  // 300 entries: past the palette
    m.colorMap.assign(150, 1);
    // Index 255 lies within entries 250 to 299, leaving the map's range as the thing to refuse.
    m.data = {255, 255};
    out.push_back({"tga colour map past 256", MakeTga(m)});
    m.mapFirst = 0;
    m.mapLength = 2;
    m.colorMap.assign(6, 1);
    out.push_back({"tga colour map entry size 8", Patched(MakeTga(m), 7, 8, 1)});
    out.push_back({"tga 16-bit indexes", Patched(MakeTga(m), 16, 16, 1)});
    out.push_back({"tga colour map short", Prefix(MakeTga(m), 18 + 4)});
    TgaSpec r;
    r.type = 10;
    r.width = 4;
    r.height = 4;
    r.data = {0x7F, 1, 2, 3};  // a literal packet of 128 pixels with one given
    out.push_back({"tga rle literal past the input", MakeTga(r)});
    // 0x80 is a repeat of one pixel, so the first packet is complete and the second has only its
    // head.
    r.data = {0x80, 1, 2, 3, 0x80};  // a repeat packet without its value
    out.push_back({"tga rle repeat past the input", MakeTga(r)});
    r.data = {0x80, 1, 2, 3};  // one pixel of sixteen, then the end
    out.push_back({"tga rle ends early", MakeTga(r)});
    // DDS.
    DdsSpec d;
    d.width = 2;
    d.height = 2;
    d.data.assign(16, 1);
    const Bytes dds = MakeDds(d);
    out.push_back({"dds magic", Patched(dds, 0, 'X', 1)});
    DdsSpec dxt = d;
    dxt.pfFlags = 4;
    dxt.fourCc = 0x31545844;  // "DXT1"
    out.push_back({"dds block compressed", MakeDds(dxt)});
    DdsSpec lum = d;
    lum.pfFlags = 0x20000;
    lum.bits = 8;
    out.push_back({"dds luminance", MakeDds(lum)});
    DdsSpec unknown = d;
    unknown.pfFlags = 4;
    unknown.fourCc = 99;
    unknown.bits = 0;
    out.push_back({"dds unknown format number", MakeDds(unknown)});
    // DDS header fields sit at 4 + offset, after the magic; 84 is the bit count.
    out.push_back({"dds bit count 7", Patched(dds, 4 + 84, 7)});
    out.push_back({"dds bit count 0", Patched(dds, 4 + 84, 0)});
    out.push_back({"dds bit count 64", Patched(dds, 4 + 84, 64)});
    DdsSpec wide = d;
    wide.bits = 16;
    // 2 x 2 pixels of 2 bytes: the data length matches the new depth, and only the masks do not.
    wide.data.resize(8);
    out.push_back({"dds masks wider than the pixel", MakeDds(wide)});
    DdsSpec pitch = d;
    pitch.flags |= 0x8;
    pitch.pitch = 4;  // below width x 4
    out.push_back({"dds pitch too small", MakeDds(pitch)});
    // Two rows of this pitch make 2^31 bytes, one more than a signed 32-bit integer holds.
    pitch.pitch = 0x40000000;
    out.push_back({"dds pitch huge", MakeDds(pitch)});
    out.push_back({"dds huge", Patched(Patched(dds, 4 + 8, 0x10000), 4 + 12, 0x10000)});
    out.push_back({"dds pixels short", Short(dds, 1)});
    // BGRA.
    const Bytes bgra = MakeBgra(2, 2, Bytes(16, 3), false);
    out.push_back({"bgra channel sizes", Patched(bgra, 4, 0x08080810)});
    out.push_back({"bgra 70000 x 70000", Patched(Patched(bgra, 8, 70000), 12, 70000)});
    // The pixel count is 2^32 + 65536, which 32-bit arithmetic reduces to a harmless-looking
    // 65536.
    out.push_back({"bgra 65536 x 65537 (wraps)", Patched(Patched(bgra, 8, 0x10000), 12, 0x10001)});
    out.push_back({"bgra negative width", Patched(bgra, 8, 0xFFFFFFFE)});
    out.push_back({"bgra pixels short", Short(bgra, 1)});
    out.push_back({"bgra 16-bit pixels short", Short(MakeBgra(2, 2, Bytes(16, 3), true), 1)});
    // PNG and JPEG declaring pictures beyond the cap.
    PngSpec png;
    png.width = 2;
    png.height = 2;
    png.samples.assign(12, 1);
    Bytes bigPng = MakePng(png);
    bigPng = Patched(bigPng, 16, 0x00500000);  // width 20480, big-endian (the check value is now wrong too)
    out.push_back({"png beyond the cap", bigPng});
    Bytes jpeg = MakeJpeg(8, 8, 3, Bytes(192, 100));
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
        // After the marker come two length bytes and one precision byte, so height starts at i + 5
        // and width at i + 7. Both become 0x5000, or 20480. Were no such marker found, the picture
        // would stay valid and the test would fail.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // frame header: height and width big-endian
            jpeg[i + 5] = 0x50;
            jpeg[i + 6] = 0x00;
            jpeg[i + 7] = 0x50;
            jpeg[i + 8] = 0x00;
            break;
        }
    }
    out.push_back({"jpeg beyond the cap", jpeg});
    return out;
}

// Goes through the whole chain, so a file must be turned down by every loader that tries it, not
// just its own.
TEST_F(MalformedImages, HostileHeadersAreRefused)
{
    for (const Bad& b : BadFiles()) {
        SCOPED_TRACE(b.name);
        GraphImage image;
        const int r = Decode(b.file, &image);
        EXPECT_EQ(r, -1);
        if (r == 0) FreeGraphImage(&image);
        // Checked per file, so that a leak is reported under the name of the case that caused it.
        EXPECT_EQ(LiveBlocks(), 0);
    }
    EXPECT_EQ(LiveBitmapCount(), 0);
}

}  // namespace
