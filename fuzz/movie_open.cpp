// Fuzz target of the movie opening path: any bytes in a file must be refused
// by the open or decoded frame by frame (pictures converted, sound resampled,
// a seek back to the start) without a fault, and the file let go afterwards.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/dshow/movie_decoder.h"
#include "platform/kernel/files.h"
#include "platform/kernel/paths.h"

namespace {

std::string g_hostPath, g_winPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("TELVA_HOST", "headless", 1);
    char pattern[] = "/tmp/telva_fuzz_movie_XXXXXX";
    const int fd = mkstemp(pattern);
    if (fd < 0) std::abort();
    close(fd);
    g_hostPath = pattern;
    if (!HostPathToWinPath(g_hostPath, &g_winPath)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > (1u << 20)) return 0;
    FILE* f = std::fopen(g_hostPath.c_str(), "wb");
    if (f == nullptr) std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    MovieDecoder* d = MovieDecoderOpen(g_winPath.c_str(), nullptr);
    if (d == nullptr) return 0;
    const int w = MovieDecoderWidth(d), h = MovieDecoderHeight(d);
    if (w <= 0 || h <= 0) std::abort();
    // Frames of a size worth decoding here: converted into 32-bit pixels,
    // rows of exactly the frame's width, with guard bytes on both sides that
    // the conversion must leave alone.
    const bool small = static_cast<long>(w) * h <= 256 * 256;
    constexpr std::size_t kGuard = 64;
    constexpr std::uint8_t kGuardByte = 0xA5;
    const std::size_t bytes = small ? static_cast<std::size_t>(w) * h * 4 : 0;
    std::vector<std::uint8_t> block(bytes + 2 * kGuard, kGuardByte);
    const auto guardsHold = [&] {
        for (std::size_t i = 0; i < kGuard; ++i)
            if (block[i] != kGuardByte || block[kGuard + bytes + i] != kGuardByte) return false;
        return true;
    };
    DDPIXELFORMAT format{};
    format.dwSize = sizeof format;
    format.dwFlags = DDPF_RGB;
    format.dwRGBBitCount = 32;
    format.dwRBitMask = 0xFF0000;
    format.dwGBitMask = 0xFF00;
    format.dwBBitMask = 0xFF;
    std::int16_t sound[2 * 512];
    for (int pass = 0; pass < 2 && small; ++pass) {
        std::int64_t t = 0;
        for (int step = 0; step < 24; ++step, t += 400000) {
            if (MovieDecoderAdvanceTo(d, t) < 0) break;
            MovieDecoderWriteFrame(d, block.data() + kGuard, w * 4, w, h, format);
            if (!guardsHold()) {
                std::fprintf(stderr, "frame of %dx%d written outside its pixels\n", w, h);
                std::abort();
            }
            MovieDecoderReadAudio(d, sound, 512, 44100);
        }
        MovieDecoderSeek(d, 0);
    }
    MovieDecoderClose(d);
    return 0;
}
