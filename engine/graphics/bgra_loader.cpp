// "BGRA": the engine's own raw image, rows of blue, green, red and alpha with
// 8 or 16 bits a channel, top row first.
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/graphics/image_input.h"
#include "engine/graphics/image_loader.h"

// Loads the raw format into a 32-bit image whose alpha sits in the top byte. A 16-byte header
// gives tag, channel depth, width and height; after the size check, 8-bit rows are read straight
// into the pixel block, while 16-bit rows pass through a row buffer and are narrowed. The caller's
// image is written after the last read has succeeded, so a failure leaves it untouched.
void SetColorFormatBgra32(ColorFormat* format)
{
    SetColorFormatRGB24(format);
    format->ColorBitDepth = 32;
    format->PixelByte = 4;
    format->AW = 8;
    format->AL = 24;
    format->AM = 0xFF000000;
    format->NM = 0;
}

int LoadBgraImage(DataStream* stream, GraphImage* image)
{
    ImageInput in(stream);
    unsigned char h[16];
    if (in.ReadExact(h, 16) != 0 || std::memcmp(h, "BGRA", 4) != 0) {
        return -1;
    }
    const std::uint32_t channels = ReadLe32(h + 4);
    if (channels != 0x08080808 && channels != 0x10101010) {
        return -1;
    }
    const bool wide = channels == 0x10101010;
    // Widened to 64 bits so that the products with 4 and 8 below cannot overflow.
    const std::int64_t width = static_cast<std::int32_t>(ReadLe32(h + 8));
    const std::int64_t height = static_cast<std::int32_t>(ReadLe32(h + 12));
    const std::int64_t bytes = ImageBlockBytes(width, height, width * 4);
    // Every pixel the header declares must be in the stream.
    if (bytes < 0 || (wide ? bytes * 2 : bytes) > in.Left()) {
        return -1;
    }
    auto* pixels = static_cast<BYTE*>(IMAGE_ALLOC(bytes));
    if (pixels == nullptr) {
        return -1;
    }
    if (!wide) {
        if (in.ReadExact(pixels, bytes) != 0) {
            FreeTrackedBlock(pixels);
            return -1;
        }
    } else {
        // Four channels of two bytes make 8 bytes a pixel; one row is buffered at a time.
        auto* row = static_cast<BYTE*>(IMAGE_ALLOC(width * 8));
        if (row == nullptr) {
            FreeTrackedBlock(pixels);
            return -1;
        }
        for (std::int64_t y = 0; y < height; ++y) {
            if (in.ReadExact(row, width * 8) != 0) {
                FreeTrackedBlock(row);
                FreeTrackedBlock(pixels);
                return -1;
            }
            BYTE* dst = pixels + y * width * 4;
            // A channel of 0x1234 is stored as 34 12, and 0x12 is kept.
            for (std::int64_t i = 0; i < width * 4; ++i) {
                dst[i] = row[i * 2 + 1];  // the high byte of each little-endian channel
            }
        }
        FreeTrackedBlock(row);
    }
    std::memset(image, 0, sizeof *image);
    SetColorFormatBgra32(&image->Format);
    image->Width = static_cast<int>(width);
    image->Height = static_cast<int>(height);
    image->Pitch = static_cast<int>(width * 4);
    image->Pixels = pixels;
    return 0;
}
