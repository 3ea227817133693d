// Pictures for movies made by the tests, in which every pixel differs from
// its neighbours across and down, so that a frame written at a wrong place,
// a row cut short or rows read at a wrong stride show in the pixels.
#pragma once

#include <cmath>
#include <cstdint>

namespace movie_pictures {

struct Rgb {
    int r, g, b;
};

// Frame `frame` at (x, y): one brightness wave runs across and another down,
// steep enough that every pixel differs from the next one both ways, with
// slow colour waves on top (the encoders keep the colour at half the
// resolution); the frame moves them on.
inline Rgb At(int frame, int x, int y)
{
    constexpr double kTurn = 6.283185307179586;
    const double light =
        128 + 44 * std::sin(kTurn * (x + 3 * frame) / 13.0) + 44 * std::sin(kTurn * (y + 2 * frame) / 17.0);
    const double hueX = 22 * std::sin(kTurn * x / 71.0), hueY = 22 * std::cos(kTurn * y / 89.0);
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::fmin(255, std::fmax(0, v)))); };
    return {byte(light + hueX), byte(light - hueX / 2 + hueY / 2), byte(light - hueY)};
}

// Draws frame `frame` as the movie writer takes it: 24-bit pixels, bytes
// blue, green, red.
inline void Draw(int frame, int width, int height, std::uint8_t* pixels, int pitch)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb c = At(frame, x, y);
            std::uint8_t* px = pixels + y * pitch + x * 3;
            px[0] = static_cast<std::uint8_t>(c.b);
            px[1] = static_cast<std::uint8_t>(c.g);
            px[2] = static_cast<std::uint8_t>(c.r);
        }
}

// How far a channel widened to 8 bits may come out from the picture drawn:
// the encoders' losses at the best quality (at most 11 seen over the
// decoder's table of sizes, both codecs), then the steps of a channel of
// `bits` bits.
inline int Tolerance(int bits) { return 14 + (1 << (8 - bits)); }

}  // namespace movie_pictures
