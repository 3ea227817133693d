// The movie decoder's frame conversion writes only inside the pixels it is
// given: movies of many sizes, converted into rows of exactly the frame's
// width, with guard bytes on both sides of the destination.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dshow/movie_decoder.h"
#include "platform/dshow/movie_writer.h"
#include "platform/kernel/paths.h"

namespace {

constexpr int kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

DDPIXELFORMAT Format(int bits, DWORD r, DWORD g, DWORD b, DWORD a = 0)
{
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    f.dwFlags = DDPF_RGB | (a != 0 ? DDPF_ALPHAPIXELS : 0);
    f.dwRGBBitCount = static_cast<DWORD>(bits);
    f.dwRBitMask = r;
    f.dwGBitMask = g;
    f.dwBBitMask = b;
    f.dwRGBAlphaBitMask = a;
    return f;
}

struct Size {
    int width, height;
};

TEST(MovieDecoderTest, FramesOfEverySizeAreWrittenInsideTheirPixels)
{
    const Size sizes[] = {{2, 2}, {6, 6}, {10, 10}, {14, 14}, {24, 16}, {30, 20}, {62, 8}, {12, 1056}, {64, 48}, {33, 7}};
    const DDPIXELFORMAT formats[] = {Format(16, 0xF800, 0x07E0, 0x001F), Format(16, 0x7C00, 0x03E0, 0x001F),
                                     Format(24, 0xFF0000, 0xFF00, 0xFF), Format(32, 0xFF0000, 0xFF00, 0xFF),
                                     Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)};
    const std::string path = testing::TempDir() + "telva_small_movie.avi";
    std::string winPath;
    ASSERT_TRUE(HostPathToWinPath(path, &winPath));
    for (const Size& size : sizes) {
        MovieWriterSpec spec;
        spec.width = size.width;
        spec.height = size.height;
        spec.frames = 2;
        spec.codec = 1;
        std::string why;
        // Frames of one grey.
        ASSERT_TRUE(WriteMovieFile(
            path, spec,
            [&](int, uint8_t* p, int pitch) {
                for (int y = 0; y < size.height; ++y)
                    for (int x = 0; x < size.width; ++x) {
                        uint8_t* px = p + y * pitch + x * 3;
                        px[0] = px[1] = px[2] = 128;
                    }
            },
            nullptr, &why))
            << why;
        MovieDecoder* d = MovieDecoderOpen(winPath.c_str(), &why);
        ASSERT_NE(d, nullptr) << size.width << "x" << size.height << ": " << why;
        ASSERT_EQ(MovieDecoderAdvanceTo(d, 0), 1);
        const int w = MovieDecoderWidth(d), h = MovieDecoderHeight(d);
        for (const DDPIXELFORMAT& format : formats) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " at " << format.dwRGBBitCount << " bits");
            const int bytes = static_cast<int>(format.dwRGBBitCount) / 8;
            const int pitch = w * bytes;
            std::vector<std::uint8_t> block(static_cast<size_t>(pitch) * h + 2 * kGuard, kGuardByte);
            ASSERT_TRUE(MovieDecoderWriteFrame(d, block.data() + kGuard, pitch, w, h, format));
            for (int i = 0; i < kGuard; ++i) {
                ASSERT_EQ(block[i], kGuardByte) << "byte " << kGuard - i << " before the pixels";
                ASSERT_EQ(block[block.size() - kGuard + i], kGuardByte) << "byte " << i << " after the pixels";
            }
            // The last pixel was written (grey, not the guard pattern).
            const std::uint8_t* last = block.data() + kGuard + static_cast<size_t>(pitch) * h - bytes;
            bool written = false;
            for (int i = 0; i < bytes; ++i) written = written || last[i] != kGuardByte;
            EXPECT_TRUE(written);
        }
        MovieDecoderClose(d);
    }
    std::remove(path.c_str());
}

}  // namespace
