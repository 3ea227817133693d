// DDS: the top-level surface of uncompressed files, described either by
// RGB masks or by a Direct3D format number in the FourCC field.
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/graphics/image_input.h"
#include "engine/graphics/image_loader.h"

namespace {

constexpr std::uint32_t kDdsdPitch = 0x8;
constexpr std::uint32_t kDdpfAlphaPixels = 0x1;
constexpr std::uint32_t kDdpfFourCc = 0x4;
constexpr std::uint32_t kDdpfRgb = 0x40;

// A channel mask is one run of bits (or none): the pixel converters take a
// channel's value as the bits under its mask shifted down.
bool IsContiguousMask(std::uint32_t mask)
{
    if (mask == 0) {
        return true;
    }
    while ((mask & 1) == 0) {
        mask >>= 1;
    }
    return (mask & (mask + 1)) == 0;
}

struct DdsFormatRow {
    int number;
    int bits;
    std::uint32_t r, g, b, a;
};

}  // namespace

// Direct3D format numbers a FourCC field may carry, with their layouts.
const DdsFormatRow DdsFormatTable[] = {
    {20, 24, 0xFF0000, 0xFF00, 0xFF, 0},
    {21, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000},
    {22, 32, 0xFF0000, 0xFF00, 0xFF, 0},
    {23, 16, 0xF800, 0x7E0, 0x1F, 0},
    {24, 16, 0x7C00, 0x3E0, 0x1F, 0},
    {25, 16, 0x7C00, 0x3E0, 0x1F, 0x8000},
    {26, 16, 0xF00, 0xF0, 0xF, 0xF000},
    {27, 8, 0xE0, 0x1C, 0x3, 0},
    {29, 16, 0xE0, 0x1C, 0x3, 0xFF00},
    {30, 16, 0xF00, 0xF0, 0xF, 0},
    {31, 32, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000},
    {32, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
    {33, 32, 0xFF, 0xFF00, 0xFF0000, 0},
    {35, 32, 0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000},
    {-1, 0, 0, 0, 0, 0},
};

int LoadDdsImage(DataStream* stream, GraphImage* image)
{
    ImageInput in(stream);
    unsigned char magic[4];
    unsigned char h[124];
    if (in.ReadExact(magic, 4) != 0 || std::memcmp(magic, "DDS", 3) != 0 || in.ReadExact(h, 124) != 0) {
        return -1;
    }
    const std::uint32_t flags = ReadLe32(h + 4);
    const std::int64_t height = ReadLe32(h + 8);
    const std::int64_t width = ReadLe32(h + 12);
    const std::uint32_t pfFlags = ReadLe32(h + 76);
    int bits = 0;
    std::uint32_t r = 0, g = 0, b = 0, a = 0;
    if (pfFlags == kDdpfFourCc) {
        const int number = static_cast<int>(ReadLe32(h + 80));
        for (const DdsFormatRow* row = DdsFormatTable; row->number != -1; ++row) {
            if (row->number == number) {
                bits = row->bits;
                r = row->r;
                g = row->g;
                b = row->b;
                a = row->a;
                break;
            }
        }
    } else if ((pfFlags & kDdpfRgb) != 0) {
        bits = static_cast<int>(ReadLe32(h + 84));
        r = ReadLe32(h + 88);
        g = ReadLe32(h + 92);
        b = ReadLe32(h + 96);
        a = (pfFlags & kDdpfAlphaPixels) != 0 ? ReadLe32(h + 100) : 0;  // alpha counts only when flagged
    }
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return -1;
    }
    const std::uint32_t all = bits == 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    const bool overlapping = (r & g) != 0 || (r & b) != 0 || (g & b) != 0 || ((r | g | b) & a) != 0;
    if (((r | g | b | a) & ~all) != 0 || (r | g | b) == 0 || overlapping || !IsContiguousMask(r) ||
        !IsContiguousMask(g) || !IsContiguousMask(b) || !IsContiguousMask(a)) {
        return -1;
    }
    const std::int64_t rowBytes = width * (bits / 8);
    // Without a pitch field the rows are as long as the header's own bit
    // count makes them: a FourCC file whose header gives no bit count has no
    // rows to read and is refused below.
    const std::int64_t headerBits = ReadLe32(h + 84);
    const std::int64_t pitch = (flags & kDdsdPitch) != 0 ? std::int64_t{ReadLe32(h + 16)} : headerBits / 8 * width;
    const std::int64_t bytes = ImageBlockBytes(width, height, pitch);
    if (bytes < 0 || pitch < rowBytes || bytes > in.Left()) {
        return -1;
    }
    auto* pixels = static_cast<BYTE*>(IMAGE_ALLOC(bytes));
    if (pixels == nullptr) {
        return -1;
    }
    if (in.ReadExact(pixels, bytes) != 0) {
        FreeTrackedBlock(pixels);
        return -1;
    }
    std::memset(image, 0, sizeof *image);
    MakeColorFormatBody(&image->Format, bits, r, g, b, a);
    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->Pitch = static_cast<int>(pitch);
    image->Pixels = pixels;
    return 0;
}
