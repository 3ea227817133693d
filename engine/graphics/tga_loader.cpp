// TGA: colour-mapped and true-colour images of 16, 24 or 32 bits, plain or
// run-length coded, stored in any row order.
#include <algorithm>
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/graphics/image_input.h"
#include "engine/graphics/image_loader.h"

namespace {

// Decodes a TGA stream into a GraphImage whose rows run top to bottom and whose pixels run left to
// right. The loader looks for a footer, checks the header, reads the palette of a colour-mapped
// image, and then fills one tightly packed pixel block, either directly or through the run-length
// decoder. Palette indexes are resolved during decoding, so the result holds direct colour. Rows
// and pixels are put in order last, and the image structure is written only once nothing more can
// fail.
constexpr int kFooterSize = 26;
constexpr int kMaxTgaSide = 4095;

bool HasFooter(ImageInput& in)
{
    // The smallest size accepted is 44 bytes, an 18-byte header plus the footer, so the two can't
    // overlap.
    if (in.size < kFooterSize + 18 || in.SeekTo(in.size - kFooterSize) != 0) {
        return false;
    }
    unsigned char footer[kFooterSize];
    // A footer counts only when its first field, the extension area offset, is zero as well as the
    // signature matching.
    return in.ReadExact(footer, kFooterSize) == 0 && std::memcmp(footer + 8, "TRUEVISION-XFILE", 16) == 0 &&
           ReadLe32(footer) == 0;
}

// Pixels keep the byte order they have in the input, so the format must describe that layout; no
// channel is converted anywhere.
void SetTgaFormat(int depth, ColorFormat* format)
{
    if (depth == 16) {
        MakeColorFormatBody(format, 16, 0x7C00, 0x3E0, 0x1F, 0);  // the top bit is in the none-mask
    } else if (depth == 24) {
        SetColorFormatRGB24(format);
    } else {
        SetColorFormatBgra32(format);
    }
}

// Run-length packets of `unit`-byte values into count pixels of `bytes` bytes
// each (through the palette when one is given). False when the input ends
// before the image is full.
bool DecodeTgaRle(const BYTE* in, std::int64_t n, BYTE* out, std::int64_t count, int bytes, int unit,
                  const BYTE* palette)
{
    std::int64_t made = 0;
    std::int64_t pos = 0;
    auto put = [&](const BYTE* value) {
        std::memcpy(out + made * bytes, palette != nullptr ? palette + *value * bytes : value, bytes);
        ++made;
    };
    while (made < count) {
        if (pos >= n) {
            return false;
        }
        const unsigned packet = in[pos++];
        // The low seven bits hold the length less one: 0x82 repeats one value three times, while
        // 0x02 is followed by three separate values.
        std::int64_t run = (packet & 0x7F) + 1;
        run = std::min(run, count - made);  // a packet running past the image is cut
        if ((packet & 0x80) != 0) {
            if (pos + unit > n) {
                return false;
            }
            for (std::int64_t i = 0; i < run; ++i) {
                put(in + pos);
            }
            pos += unit;
        } else {
            // The check uses the run after it was cut, so a last packet needs input only for the
            // pixels that still fit.
            if (pos + run * unit > n) {
                return false;
            }
            for (std::int64_t i = 0; i < run; ++i) {
                put(in + pos);
                pos += unit;
            }
        }
    }
    return true;
}

}  // namespace

int LoadTgaImage(DataStream* stream, GraphImage* image)
{
    ImageInput in(stream);
    const bool footer = HasFooter(in);
    unsigned char h[18];
    // The footer test moved the read position, so the header needs a seek back to the start.
    if (in.SeekTo(0) != 0 || in.ReadExact(h, 18) != 0) {
        return -1;
    }
    const int idLength = h[0];
    const int type = h[2];
    const unsigned mapFirst = ReadLe16(h + 3);
    const unsigned mapLength = ReadLe16(h + 5);
    const int entryDepth = h[7];
    const int width = static_cast<int>(ReadLe16(h + 12));
    const int height = static_cast<int>(ReadLe16(h + 14));
    const int pixelDepth = h[16];
    const int descriptor = h[17];
    const bool mapped = type == 1 || type == 9;
    if ((type != 1 && type != 2 && type != 9 && type != 10) || ReadLe16(h + 8) != 0 || ReadLe16(h + 10) != 0 ||
        width < 1 || height < 1 || width > kMaxTgaSide || height > kMaxTgaSide) {
        return -1;
    }
    // A mapped image takes its output depth from the palette entries; its pixelDepth describes
    // only the indexes.
    const int depth = mapped ? entryDepth : pixelDepth;
    if (depth != 16 && depth != 24 && depth != 32) {
        return -1;
    }
    // Indexes are single bytes into a 256-entry palette.
    if (mapped && (pixelDepth != 8 || mapFirst + mapLength > 256)) {
        return -1;
    }
    const int bytes = depth / 8;
    const std::int64_t count = std::int64_t{width} * height;
    if (in.SeekTo(18 + idLength) != 0) {
        return -1;
    }
    // Entries land at their own index, so stored indexes need no offset. Those outside the stored
    // range read as zero bytes.
    BYTE palette[256 * 4] = {};
    if (mapped && in.ReadExact(palette + mapFirst * bytes, std::int64_t{mapLength} * bytes) != 0) {
        return -1;
    }
    auto* pixels = static_cast<BYTE*>(IMAGE_ALLOC(count * bytes));
    if (pixels == nullptr) {
        return -1;
    }
    bool decoded;
    if (type == 1 || type == 2) {
        const std::int64_t stored = count * (mapped ? 1 : bytes);
        if (mapped) {
            // Indexes first into the tail of the block, then spread out in place.
            BYTE* indexes = pixels + count * bytes - count;
            decoded = in.ReadExact(indexes, stored) == 0;
            for (std::int64_t i = 0; decoded && i < count; ++i) {
                std::memmove(pixels + i * bytes, palette + indexes[i] * bytes, bytes);
            }
        } else {
            decoded = in.ReadExact(pixels, stored) == 0;
        }
    } else {
        const std::int64_t end = footer ? in.size - kFooterSize : in.size;
        // The packed length isn't stored in the header, so everything up to the end or the footer
        // is loaded; the decoder stops once the image is full.
        const std::int64_t rest = end - in.Position();
        BYTE* data = rest > 0 ? static_cast<BYTE*>(IMAGE_ALLOC(rest)) : nullptr;
        decoded = data != nullptr && in.ReadExact(data, rest) == 0 &&
                  DecodeTgaRle(data, rest, pixels, count, bytes, mapped ? 1 : bytes, mapped ? palette : nullptr);
        if (data != nullptr) {
            FreeTrackedBlock(data);
        }
    }
    if (!decoded) {
        FreeTrackedBlock(pixels);
        return -1;
    }
    // A clear bit 0x20 means the bottom row is stored first: at height 4, output row 0 comes from
    // stored row 3.
    const bool bottomFirst = (descriptor & 0x20) == 0;
    const bool rightToLeft = (descriptor & 0x10) != 0;
    const std::int64_t pitch = std::int64_t{width} * bytes;
    if (bottomFirst || rightToLeft) {
        auto* ordered = static_cast<BYTE*>(IMAGE_ALLOC(count * bytes));
        if (ordered == nullptr) {
            FreeTrackedBlock(pixels);
            return -1;
        }
        for (int y = 0; y < height; ++y) {
            const BYTE* src = pixels + (bottomFirst ? height - 1 - y : y) * pitch;
            BYTE* dst = ordered + y * pitch;
            if (!rightToLeft) {
                std::memcpy(dst, src, static_cast<std::size_t>(pitch));
                continue;
            }
            for (int x = 0; x < width; ++x) {
                // Whole pixels are mirrored, which keeps the byte order within each one.
                std::memcpy(dst + x * bytes, src + (width - 1 - x) * bytes, bytes);
            }
        }
        FreeTrackedBlock(pixels);
        pixels = ordered;
    }
    // On every failure path the caller's structure is left untouched; on success it receives the
    // pixel block.
    std::memset(image, 0, sizeof *image);
    SetTgaFormat(depth, &image->Format);
    image->Width = width;
    image->Height = height;
    image->Pitch = static_cast<int>(pitch);
    image->Pixels = pixels;
    return 0;
}
