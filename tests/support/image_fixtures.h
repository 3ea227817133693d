// Writers of small image files for the loader tests, the fuzz seed corpus
// and the benchmarks: BMP, TGA, DDS and "BGRA" written field by field, PNG
// and JPEG written with libpng and libjpeg. No engine code is used, so the
// fuzz build can compile this file on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace image_fixtures {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, unsigned v);
void Put32(Bytes& b, std::uint32_t v);

// A BMP file. rows holds the file's pixel rows in the order they are stored,
// each already padded to the file's pitch (or, for RLE, the code stream).
struct BmpSpec {
    int width = 1;
    int height = 1;  // negative: top-down
    int bits = 24;
    std::uint32_t compression = 0;
    std::uint32_t headerSize = 40;
    std::vector<std::uint32_t> colors;  // palette entries 0x00RRGGBB, or the three masks
    Bytes rows;
    std::int64_t dataOffset = -1;  // -1: right behind the palette or masks
};
Bytes MakeBmp(const BmpSpec& spec);
// Pitch of a BMP row.
int BmpPitch(int width, int bits);
// Writes the file name: a top-down 24-bit BMP whose pixel (x, y) is
// colour(x, y) as 0xRRGGBB.
void WriteBmpFile(const std::string& name, int width, int height, const std::function<std::uint32_t(int, int)>& colour);

struct TgaSpec {
    int type = 2;
    int width = 1;
    int height = 1;
    int pixelDepth = 24;
    int entryDepth = 0;
    int mapFirst = 0;
    int mapLength = 0;
    int descriptor = 0;  // bit 5: top row first; bit 4: right to left
    int originX = 0;
    int originY = 0;
    Bytes id;
    Bytes colorMap;  // mapLength entries of entryDepth / 8 bytes
    Bytes data;      // pixels or packets as stored
    bool footer = false;
    std::uint32_t extensionOffset = 0;
};
Bytes MakeTga(const TgaSpec& spec);

struct DdsSpec {
    int width = 1;
    int height = 1;
    std::uint32_t flags = 0x1007;  // caps, height, width, pixel format
    std::uint32_t pitch = 0;       // written with flags 0x8
    std::uint32_t pfFlags = 0x40;
    std::uint32_t fourCc = 0;
    std::uint32_t bits = 32;
    std::uint32_t masks[4] = {0xFF0000, 0xFF00, 0xFF, 0};
    Bytes data;
};
Bytes MakeDds(const DdsSpec& spec);

// "BGRA" of pixels (4 bytes each, blue, green, red, alpha), 8 or 16 bits a
// channel; the 16-bit form stores each byte as its high byte with low byte lowFill.
Bytes MakeBgra(int width, int height, const Bytes& pixels, bool wide, std::uint8_t lowFill = 0x5A);

// PNG through libpng. samples: rows of the PNG's own sample layout (bytes,
// 16-bit samples big-endian, packed low-depth pixels high bits first).
struct PngSpec {
    int width = 1;
    int height = 1;
    int colorType = 2;  // 0 grey, 2 RGB, 3 palette, 4 grey-alpha, 6 RGBA
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<std::uint32_t> palette;  // 0x00RRGGBB
    Bytes paletteAlpha;                  // tRNS entries of a palette image
    int greyTransparent = -1;            // tRNS grey value of a grey image
    Bytes samples;
};
Bytes MakePng(const PngSpec& spec);
// An 8-bit RGBA PNG whose pixel (x, y) is rgba(x, y) as 0xRRGGBBAA.
Bytes MakeRgbaPng(int width, int height, const std::function<std::uint32_t(int, int)>& rgba);

// JPEG through libjpeg: components 1 (grey), 3 (RGB samples) or 4 (CMYK
// samples, stored with the Adobe marker), quality 0-100.
Bytes MakeJpeg(int width, int height, int components, const Bytes& samples, int quality = 90);

// A picture with smooth and sharp parts, 3 bytes a pixel red, green, blue.
Bytes TestPictureRgb(int width, int height, unsigned seed = 1);

// Every fixture kind the loaders read, named, for seeding the fuzzers.
struct NamedFixture {
    std::string name;
    Bytes bytes;
};
std::vector<NamedFixture> SeedFixtures();

}  // namespace image_fixtures
