// A slow reference model of the software painters' pixel arithmetic, written
// channel by channel from the painters' documented behaviour and independent
// of the engine's word-parallel kernels. Tests compare every painter against
// it. It works on plain image descriptions (OracleImage) rather than on the
// engine's image record, so its view of an image is made explicitly by the
// test.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/types.h"

namespace paint_oracle {

struct OracleImage {
    int width = 0;
    int height = 0;
    int pitch = 0;
    int colourType = 0;  // 0 R5G6B5, 1 X8R8G8B8, 2 8-bit single value
    bool palette = false;
    bool alpha = false;
    std::uint32_t transColour = 0;
    int paletteCount = 0;
    const std::uint8_t* paletteEntries = nullptr;  // 256 entries of 2 or 4 bytes
    std::uint8_t* pixels = nullptr;
    const std::uint8_t* runTable = nullptr;  // used when runTableValid
    bool runTableValid = false;
};

struct OracleState {
    RECT drawArea{0, 0, 0, 0};
    int mode = 0;
    int param = 0;
    std::uint32_t bright = 0xFFFFFF;
    int mmx = 0;
    // Blend-graph border parameter and range; the oracle builds its own
    // weight table from them.
    int borderParam = 128;
    int borderRange = 255;
};

// Weight of each blend-image byte for a border parameter and range.
std::vector<std::uint8_t> BorderWeights(int param, int range);

// Channel-wise reference kernels (32-bit words; 16-bit values in the low half).
std::uint32_t Add32Ref(std::uint32_t s2, std::uint32_t d, bool orLowBits);
std::uint32_t Sub32Ref(std::uint32_t s2, std::uint32_t d);
std::uint32_t AddSat32Ref(std::uint32_t s, std::uint32_t d);
std::uint32_t SubSat32Ref(std::uint32_t s, std::uint32_t d);
std::uint32_t Halve32Ref(std::uint32_t t, std::uint32_t d);
std::uint32_t Add16Ref(std::uint32_t s2, std::uint32_t d, bool orLowBits);
std::uint32_t Sub16Ref(std::uint32_t s2, std::uint32_t d);
std::uint32_t Halve16Ref(std::uint32_t t, std::uint32_t d);
// Two adjacent pixels; results in *left and *right.
void AddPair16Ref(std::uint32_t sLeft, std::uint32_t sRight, std::uint32_t dLeft, std::uint32_t dRight,
                  std::uint32_t* left, std::uint32_t* right);
void SubPair16Ref(std::uint32_t sLeft, std::uint32_t sRight, std::uint32_t dLeft, std::uint32_t dRight,
                  std::uint32_t* left, std::uint32_t* right);

// The plain painter: the whole source at (x, y).
void PaintPlain(OracleImage& dst, const OracleImage& src, int x, int y, int trans, const OracleImage* blend,
                const OracleState& state);

// The stretched painter: the whole source into rect {x1, y1, x2, y2}.
void PaintStretch(OracleImage& dst, const OracleImage& src, const int rect[4], int trans, const OracleImage* blend,
                  const OracleState& state);

// One texel of a transformed painter (triangle, rotation) onto one
// destination pixel: none of the plain painter's shortcuts (no halving, no
// lerp table, no unscaled add or subtract at 255, no MMX forms); multiply
// with alpha 0 under transparency paints with weight 0. Returns the new
// destination value; *painted says whether the pixel is written at all.
// Palette indices at or past the palette count read colour 0 when
// `countedPalette`, else the entries as stored.
enum class TexelVariant { Triangle, Rotate };
std::uint32_t BlendTexel(const OracleImage& src, int sx, int sy, const OracleImage* blend, int trans,
                         std::uint32_t dst, const OracleState& st, TexelVariant variant, bool* painted,
                         bool countedPalette = true);

// One pixel of a solid-colour painter (circle, rectangle, line, one-colour
// triangle) in colour type 0 or 1. Returns the new destination value;
// *painted says whether the pixel is written at all.
std::uint32_t SolidPixel(int colourType, std::uint32_t colour, std::uint32_t dst, const OracleState& st,
                         bool* painted);

}  // namespace paint_oracle
