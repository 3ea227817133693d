// Fuzz target of one image loader (chosen at build time by FUZZ_IMAGE_LOADER):
// any bytes must be refused or decoded into an image whose every row can be
// read, with nothing left allocated afterwards; a decoded image must also
// survive the hand-over as a 24-bit DIB. The hand-over converts pixel by
// pixel, which the fuzzer's instrumentation makes slow: a few hundred bytes of
// JPEG can declare 40 million pixels, and converting them takes longer than a
// unit may. Pictures up to kHandOverPixels go through it (every row is
// converted by the same steps, so a larger one finds nothing more).
#include <cstdint>
#include <cstdlib>

#include "engine/frame/base/heap.h"
#include "engine/graphics/image_loader.h"

namespace {
constexpr long long kHandOverPixels = 1LL << 22;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) {
        return 0;
    }
    const int blocksBefore = gHeap.MemBlockCount;
    MemStream* memory = MemStreamOpen(data, static_cast<int>(size));
    if (memory == nullptr) {
        std::abort();
    }
    DataStream stream{*GetMemStreamOps(), FromMemStream(memory)};
    GraphImage image{};
    if (FUZZ_IMAGE_LOADER(&stream, &image) == 0) {
        // Every byte the image claims must be there (the sanitizer checks it).
        const auto* pixels = static_cast<const volatile std::uint8_t*>(image.Pixels);
        const std::size_t rowBytes = static_cast<std::size_t>(image.Width) * image.Format.PixelByte;
        if (pixels == nullptr || image.Width <= 0 || image.Height <= 0 || rowBytes > static_cast<std::size_t>(image.Pitch)) {
            std::abort();
        }
        unsigned sum = 0;
        for (int y = 0; y < image.Height; ++y) {
            sum += pixels[static_cast<std::size_t>(y) * image.Pitch];
            sum += pixels[static_cast<std::size_t>(y) * image.Pitch + rowBytes - 1];
        }
        (void)sum;
        if (static_cast<long long>(image.Width) * image.Height <= kHandOverPixels) {
            BITMAPINFOHEADER header;
            void* bits = nullptr;
            if (ConvertGraphImageToDib24(&image, &header, &bits) == 1) {
                FreeTrackedBlock(bits);
            }
        }
        FreeGraphImage(&image);
    }
    stream.ops.Close(stream.handle);
    if (gHeap.MemBlockCount != blocksBefore) {
        std::abort();  // a block left behind
    }
    return 0;
}
