// Shared set-up of the image-loader tests: a fresh file folder (from the file
// layer's fixture), decoding from memory blocks, files and archive members,
// and pixel read-outs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/files/files_fixture.h"
#include "engine/graphics/image_loader.h"
#include "support/image_fixtures.h"

namespace image_test {

using image_fixtures::Bytes;

// The bytes of pixel (x, y), PixelByte of them.
inline Bytes PixelAt(const GraphImage& image, int x, int y)
{
    const BYTE* p = static_cast<const BYTE*>(image.Pixels) + static_cast<std::ptrdiff_t>(y) * image.Pitch +
                    x * image.Format.PixelByte;
    return Bytes(p, p + image.Format.PixelByte);
}

// Rows of the image without their padding, top row first.
inline Bytes PackedRows(const GraphImage& image)
{
    Bytes out;
    const int rowBytes = image.Width * image.Format.PixelByte;
    for (int y = 0; y < image.Height; ++y) {
        const BYTE* p = static_cast<const BYTE*>(image.Pixels) + static_cast<std::ptrdiff_t>(y) * image.Pitch;
        out.insert(out.end(), p, p + rowBytes);
    }
    return out;
}

// Red, green, blue picture bytes as blue, green, red.
inline Bytes ToBgr(const Bytes& rgb)
{
    Bytes out(rgb.size());
    for (std::size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out[i] = rgb[i + 2];
        out[i + 1] = rgb[i + 1];
        out[i + 2] = rgb[i];
    }
    return out;
}

class ImageTest : public files_test::FilesFixture {
protected:
    // Decodes a memory block through the chain; the result of ReadGraphImage.
    int Decode(const Bytes& bytes, GraphImage* image)
    {
        std::memset(image, 0, sizeof *image);
        return ReadGraphImage(nullptr, bytes.data(), static_cast<int>(bytes.size()), 1, image);
    }

    // One loader on its own over a memory block.
    int RunLoader(ImageLoader loader, const Bytes& bytes, GraphImage* image)
    {
        std::memset(image, 0, sizeof *image);
        MemStream* m = MemStreamOpen(bytes.data(), static_cast<int>(bytes.size()));
        DataStream s{*GetMemStreamOps(), FromMemStream(m)};
        const int r = loader(&s, image);
        s.ops.Close(s.handle);
        return r;
    }
};

}  // namespace image_test
