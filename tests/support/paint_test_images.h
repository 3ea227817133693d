// Small generated images and drawing-state set-up for painter tests.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/soft/memimg.h"

namespace paint_test {

// An owned MEMIMG, freed on destruction.
struct TestImage {
    MEMIMG img{};
    TestImage(int width, int height, int colourType, int palette = 0, int alpha = 0, unsigned trans = 0);
    ~TestImage();
    TestImage(const TestImage&) = delete;
    TestImage& operator=(const TestImage&) = delete;
    MEMIMG* operator->() { return &img; }
    MEMIMG* get() { return &img; }

    // Raw pixel value (16-bit value, 32-bit word, index or byte; a 16-bit
    // pixel with alpha gives colour | alpha << 16).
    std::uint32_t At(int x, int y) const;
    void Set(int x, int y, std::uint32_t value);
    void Fill(std::uint32_t value);
    // Every pixel a distinct value derived from its position and seed.
    void FillPattern(std::uint32_t seed);
    // Positions whose value differs from background, row by row.
    std::vector<std::pair<int, int>> Changed(std::uint32_t background) const;
};

// Sets the drawing state the painters read: draw area, blend mode and
// parameter, tint; blend tables built on first use.
void SetPaintState(RECT area, int mode = 0, int param = 255, std::uint32_t bright = 0xFFFFFF);

}  // namespace paint_test
