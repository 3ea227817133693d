// Makes the engine demonstration's movie: ten seconds of 160 x 120 pictures
// at 15 frames per second in MPEG-4 with 22050 Hz PCM sound. A ball circles
// over a colour wheel that turns, a bar grows with the time and the seconds
// are counted in lamps; the sound is a tone that steps up each second.
//   demo_movie <output file>
#include <cmath>
#include <cstdio>
#include <cstdint>

#include "platform/dshow/movie_writer.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kWidth = 160, kHeight = 120, kRate = 15, kSeconds = 10, kSoundRate = 22050;

void Picture(int frame, uint8_t* p, int pitch)
{
    const double t = frame / static_cast<double>(kRate);
    const double turn = t * kPi / 2;
    const double bx = kWidth / 2 + 40 * std::cos(t * 2 * kPi / 3), by = kHeight / 2 + 30 * std::sin(t * 2 * kPi / 3);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const double a = std::atan2(y - kHeight / 2.0, x - kWidth / 2.0) + turn;
            double r = 128 + 100 * std::cos(a), g = 128 + 100 * std::cos(a - 2 * kPi / 3),
                   b = 128 + 100 * std::cos(a + 2 * kPi / 3);
            if ((x - bx) * (x - bx) + (y - by) * (y - by) < 12 * 12) r = g = b = 255;
            // The time bar along the bottom and one lamp per second above it.
            if (y >= kHeight - 8) {
                const bool filled = x < kWidth * frame / (kRate * kSeconds);
                r = filled ? 255 : 30;
                g = filled ? 220 : 30;
                b = filled ? 0 : 30;
            } else if (y >= kHeight - 20 && y < kHeight - 12) {
                const int lamp = x / 16;
                const bool lit = x % 16 >= 3 && x % 16 < 13 && lamp <= frame / kRate;
                if (x % 16 >= 3 && x % 16 < 13) {
                    r = lit ? 0 : 20;
                    g = lit ? 255 : 40;
                    b = lit ? 80 : 20;
                }
            }
            uint8_t* px = p + y * pitch + x * 3;
            px[0] = static_cast<uint8_t>(b);
            px[1] = static_cast<uint8_t>(g);
            px[2] = static_cast<uint8_t>(r);
        }
    }
}

void Sound(int16_t* s, int count, int64_t first)
{
    for (int k = 0; k < count; ++k) {
        const int64_t n = first + k;
        const double hz = 330.0 * std::pow(2.0, static_cast<double>(n / kSoundRate) / 12.0);
        const double v = 0.25 * std::sin(2 * kPi * hz * static_cast<double>(n) / kSoundRate);
        s[2 * k] = s[2 * k + 1] = static_cast<int16_t>(v * 32767);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_movie <output file>\n");
        return 2;
    }
    MovieWriterSpec spec;
    spec.width = kWidth;
    spec.height = kHeight;
    spec.frames = kRate * kSeconds;
    spec.framesPerSecond = kRate;
    spec.codec = 1;
    spec.soundRate = kSoundRate;
    std::string why;
    if (!WriteMovieFile(argv[1], spec, Picture, Sound, &why)) {
        std::fprintf(stderr, "demo_movie: %s: %s\n", argv[1], why.c_str());
        return 1;
    }
    return 0;
}
