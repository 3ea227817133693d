// The movie decoder's frame conversion: movies of many sizes in both codecs,
// their frames drawn by the test so that every pixel differs from its
// neighbours across and down, converted into every pixel format the decoder
// takes, into rows of exactly the frame's width and into rows with bytes to
// spare, between guard bytes. Every pixel is compared with the picture drawn.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/dshow/movie_decoder.h"
#include "platform/dshow/movie_writer.h"
#include "platform/kernel/paths.h"
#include "support/movie_pictures.h"

namespace {

// Bytes kept free before and after the frame in each buffer. A write that strays up to this far
// past either end lands in memory the test owns and can inspect.
constexpr int kGuard = 64;

DDPIXELFORMAT Format(int bits, DWORD r, DWORD g, DWORD b, DWORD a = 0)
{
    DDPIXELFORMAT f{};
    f.dwSize = sizeof f;
    // Alpha is flagged only when the caller gives a mask for it. Left at its default of 0, the
    // format is plain RGB.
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

// A channel of a pixel value, widened to 8 bits (its bits at the top).
int Channel(std::uint32_t value, DWORD mask)
{
    // Without this, the search below for the lowest set bit would never end on an empty mask.
    if (mask == 0) return 0;
    // The mask must be one unbroken run of at most 8 bits. For 0x07E0 the shift becomes 5 and the
    // count 6.
    int shift = 0, bits = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    while (((mask >> (shift + bits)) & 1) != 0) ++bits;
    // The low bits are left at 0, not filled by repetition: a full 6-bit green of 63 becomes 252,
    // not 255. The comparison has to allow for that.
    return static_cast<int>(((value & mask) >> shift) << (8 - bits));
}

int ChannelBits(DWORD mask)
{
    int bits = 0;
    for (; mask != 0; mask >>= 1) bits += mask & 1;
    return bits;
}

TEST(MovieDecoderTest, EveryPixelOfEveryFrameSizeAndFormatIsThePictureInsideItsRows)
{
    // Only 64 x 48 is a multiple of 16 both ways, and 33 x 7 is odd both ways. At 24 bits, a row
    // of 33 pixels is 99 bytes, which is no multiple of 4.
    const Size sizes[] = {{2, 2}, {6, 6}, {10, 10}, {14, 14}, {24, 16}, {30, 20}, {62, 8}, {12, 1056}, {64, 48}, {33, 7}};
    const DDPIXELFORMAT formats[] = {Format(16, 0xF800, 0x07E0, 0x001F), Format(16, 0x7C00, 0x03E0, 0x001F),
                                     Format(24, 0xFF0000, 0xFF00, 0xFF), Format(32, 0xFF0000, 0xFF00, 0xFF),
                                     Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u)};
    // Every codec and size writes to this one file in turn. The writer takes the host path and the
    // decoder the Windows form of it.
    const std::string path = testing::TempDir() + "telva_small_movie.avi";
    std::string winPath;
    ASSERT_TRUE(HostPathToWinPath(path, &winPath));
    for (const int codec : {0, 1}) {
        for (const Size& size : sizes) {
            MovieWriterSpec spec;
            spec.width = size.width;
            spec.height = size.height;
            spec.frames = 2;
            spec.codec = codec;
            spec.quality = 2;
            std::string why;
            // The pictures come from movie_pictures::Draw, and movie_pictures::At later gives the
            // expected colour for the same frame number and position.
            ASSERT_TRUE(WriteMovieFile(
                path, spec,
                [&](int frame, uint8_t* p, int pitch) { movie_pictures::Draw(frame, size.width, size.height, p, pitch); },
                nullptr, &why))
                << why;
            MovieDecoder* d = MovieDecoderOpen(winPath.c_str(), &why);
            ASSERT_NE(d, nullptr) << size.width << "x" << size.height << ": " << why;
            const int w = MovieDecoderWidth(d), h = MovieDecoderHeight(d);
            ASSERT_EQ(w, size.width);
            ASSERT_EQ(h, size.height);
            for (int frame = 0; frame < 2; ++frame) {
                // Going exactly to the next frame's time must report 1, which keeps the decoder's
                // current frame in step with the picture number compared below.
                ASSERT_EQ(MovieDecoderAdvanceTo(d, MovieDecoderPeekNextTime(d)), 1);
                for (const DDPIXELFORMAT& format : formats) {
                    const int bytes = static_cast<int>(format.dwRGBBitCount) / 8;
                    for (const int spare : {0, 12}) {
                        SCOPED_TRACE(testing::Message() << "codec " << codec << ", " << w << "x" << h << ", frame "
                                                        << frame << ", " << format.dwRGBBitCount << " bits, "
                                                        << (format.dwRGBAlphaBitMask != 0 ? "alpha, " : "")
                                                        << spare << " bytes to spare a row");
                        // For 33 pixels of 3 bytes, the pitch is 99 without spare bytes and 111
                        // with them.
                        const int rowBytes = w * bytes, pitch = rowBytes + spare;
                        const std::size_t total = static_cast<std::size_t>(pitch) * h + 2 * kGuard;
                        // Written twice, over two guard patterns: the pixels
                        // are the same both times and every other byte keeps
                        // its guard.
                        std::vector<std::uint8_t> first(total, 0xA5), second(total, 0x5A);
                        // The decoder doesn't advance between the two calls, so both convert the
                        // same frame.
                        ASSERT_TRUE(MovieDecoderWriteFrame(d, first.data() + kGuard, pitch, w, h, format));
                        ASSERT_TRUE(MovieDecoderWriteFrame(d, second.data() + kGuard, pitch, w, h, format));
                        int strayBytes = 0, wrongPixels = 0;
                        for (std::size_t i = 0; i < total; ++i) {
                            // Counted from the first pixel byte, so it is negative in the front
                            // guard and has to be signed.
                            const long at = static_cast<long>(i) - kGuard;
                            // With 2 x 2 pixels of 16 bits and 12 spare bytes, the pitch is 16:
                            // bytes 0 to 3 are pixels, 4 to 15 are spare, and 16 starts the next
                            // row.
                            const bool pixel = at >= 0 && at < static_cast<long>(pitch) * h && at % pitch < rowBytes;
                            const bool kept = first[i] == 0xA5 && second[i] == 0x5A;
                            // A pixel byte that was never written still holds 0xA5 in one buffer
                            // and 0x5A in the other. A stray write that happens to match one guard
                            // value can't match both, so neither kind slips through.
                            if (pixel ? first[i] != second[i] : !kept) {
                                // Only the first three are described, but all are counted.
                                if (++strayBytes <= 3)
                                    ADD_FAILURE() << (pixel ? "pixel byte " : "byte ") << at << " (row " << at / pitch
                                                  << ", byte " << at % pitch << ") left or written";
                            }
                        }
                        for (int y = 0; y < h; ++y) {
                            for (int x = 0; x < w; ++x) {
                                std::uint32_t value = 0;
                                const std::uint8_t* p = first.data() + kGuard + static_cast<std::size_t>(y) * pitch +
                                                        static_cast<std::size_t>(x) * bytes;
                                // The lowest byte comes first, as the masks expect. A 24-bit pixel
                                // leaves the top byte 0.
                                for (int k = 0; k < bytes; ++k) value |= static_cast<std::uint32_t>(p[k]) << (8 * k);
                                const movie_pictures::Rgb want = movie_pictures::At(frame, x, y);
                                const int got[3] = {Channel(value, format.dwRBitMask), Channel(value, format.dwGBitMask),
                                                    Channel(value, format.dwBBitMask)};
                                const int drawn[3] = {want.r, want.g, want.b};
                                const DWORD masks[3] = {format.dwRBitMask, format.dwGBitMask, format.dwBBitMask};
                                // Where the format has alpha, all its bits must be set, meaning
                                // opaque. The unused top byte of plain 32-bit pixels is not
                                // checked.
                                bool right = format.dwRGBAlphaBitMask == 0 ||
                                             (value & format.dwRGBAlphaBitMask) == format.dwRGBAlphaBitMask;
                                for (int c = 0; c < 3; ++c) {
                                    // The allowance depends on the channel's width, since a 5-bit
                                    // channel can give back no more than 248 for a drawn 255.
                                    if (std::abs(got[c] - drawn[c]) > movie_pictures::Tolerance(ChannelBits(masks[c])))
                                        right = false;
                                }
                                if (!right && ++wrongPixels <= 3)
                                    ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << value << std::dec
                                                  << " for red " << want.r << ", green " << want.g << ", blue "
                                                  << want.b;
                            }
                        }
                        // Checked after both loops, so the pixel details are reported before the
                        // test stops.
                        ASSERT_EQ(strayBytes, 0);
                        ASSERT_EQ(wrongPixels, 0);
                    }
                }
            }
            // The next round writes the same file again, so the decoder is closed first.
            MovieDecoderClose(d);
        }
    }
    std::remove(path.c_str());
}

}  // namespace
