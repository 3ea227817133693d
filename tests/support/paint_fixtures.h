// Generated images for painter tests: random pixels with a share of
// transparent-colour pixels and of alpha 0 and 255, run tables built from the
// pixels, and the reference model's view of an image.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>

#include "engine/soft/memimg.h"
#include "support/paint_oracle.h"

namespace paint_fixtures {

struct ImageKind {
    int colourType = 1;  // 0, 1 or 2 (blend images)
    bool palette = false;
    bool alpha = false;
};

// Creates img (zeroed first) with random pixels. For palette images the
// palette count is set below 256 at random so that indices past it occur.
// Returns false when the image cannot be made.
bool MakeRandomImage(MEMIMG* img, int width, int height, ImageKind kind, std::mt19937& rng);

// Fills the run table of a set-up image from its pixels and sets its flag.
// The image must have been set up with a run table.
void BuildRunTable(MEMIMG* img);

// A drawing state for a painter call, applied to the engine's state and
// described to the reference model alike.
struct PaintStateCase {
    RECT area{0, 0, 0, 0};
    int mode = 0;
    int param = 0;
    std::uint32_t bright = 0xFFFFFF;
    int mmx = 0;
    int borderParam = 128;
    int borderRange = 255;
};

// Parameter and tint classes every painter sweep covers: -1 stands for a
// random parameter, 0 for a random tint.
inline constexpr int kSweepParams[] = {0, 1, 127, 128, 129, 254, 255, -1};
inline constexpr std::uint32_t kSweepBrights[] = {0xFFFFFF, 0xFFFFFFFF, 0xFFFFFE, 0};

// A state of the given mode, parameter class, tint class and MMX flag, with
// a random border parameter and range.
PaintStateCase SweepState(std::mt19937& rng, RECT area, int mode, int param, std::uint32_t bright, int mmx);

// Destination, source and blend image of one paint, freed together.
struct PaintImages {
    MEMIMG dst{}, src{}, blend{};
    PaintImages() = default;
    PaintImages(const PaintImages&) = delete;
    PaintImages& operator=(const PaintImages&) = delete;
    ~PaintImages();
};

// Sets CurrentPaintState, the painters' MMX flag and the border table.
void ApplyPaintState(const PaintStateCase& state);
paint_oracle::OracleState OracleStateOf(const PaintStateCase& state);

// The reference model's description of an image.
paint_oracle::OracleImage ViewOf(const MEMIMG& img);

// Runs `model` on a copy of dst's bytes (through a view of the copy) and
// `paint` on dst itself, and reports the first byte where they differ.
::testing::AssertionResult SameAsModel(MEMIMG& dst, const std::function<void(paint_oracle::OracleImage&)>& model,
                                       const std::function<void()>& paint);

}  // namespace paint_fixtures
