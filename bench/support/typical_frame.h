#pragma once
// The game's typical frame as the frame benchmarks draw it: a 640x480
// picture, 20 turned 32x32 sprites and 50 boxes, placed by a fixed seed so
// that every run and every path draws the same frame.
#include "platform/types.h"

#include <cstdint>
#include <random>
#include <vector>

namespace bench {

constexpr int kFrameWidth = 640, kFrameHeight = 480, kSpriteSide = 32, kSprites = 20, kBoxes = 50;

struct SpritePlacement {
    int x, y;       // the sprite's centre
    double angle;   // radians
};

struct TypicalFrame {
    std::vector<SpritePlacement> sprites;
    std::vector<RECT> boxes;
    std::vector<std::uint32_t> boxColours;  // 0xRRGGBB
};

inline TypicalFrame MakeTypicalFrame()
{
    TypicalFrame f;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> px(24, kFrameWidth - 24), py(24, kFrameHeight - 24), bx(0, kFrameWidth - 80),
        by(0, kFrameHeight - 16);
    std::uniform_real_distribution<double> angle(0.0, 6.28);
    for (int i = 0; i < kSprites; ++i) f.sprites.push_back({px(rng), py(rng), angle(rng)});
    for (int i = 0; i < kBoxes; ++i) {
        const int x = bx(rng), y = by(rng);
        f.boxes.push_back({x, y, x + 80, y + 16});
        f.boxColours.push_back((rng() & 0xFFFF) << 8 | 200);
    }
    return f;
}

}  // namespace bench
