/*
 * Fills the lookup tables that let painters replace per-pixel multiplications and divisions with
 * indexed reads, and prepares padded palette copies. The arithmetic tables depend only on their
 * indices, so running BuildBlendTables again gives the same contents. The border table depends on
 * its arguments, and each MakeBlendBorderTable call overwrites the previous one.
 */
#include "engine/soft/blend_tables.h"

#include <cstring>

std::int32_t BlendMulTable[256][256];
std::int32_t BlendDiffTable[256][512];
std::uint8_t BlendLerp6Table[64][64][64];
std::uint8_t BlendBorderTable[256];
PaintScratchBlock PaintScratch;

void BuildBlendDiffTable()
{
    for (int i = 0; i < 256; ++i) {
        for (int j = -255; j <= 255; ++j) {
            // C++ division truncates toward zero, so row[-j] = -row[j].
            BlendDiffTable[i][255 + j] = i * j / 255;
        }
    }
}

void BuildBlendMulTable()
{
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            BlendMulTable[i][j] = (i * j) >> 8;
        }
    }
}

void BuildBlendLerp6Table()
{
    for (int a = 0; a < 64; ++a) {
        for (int j = 0; j < 64; ++j) {
            for (int k = 0; k < 64; ++k) {
                BlendLerp6Table[a][j][k] = static_cast<std::uint8_t>((a * j + (63 - a) * k) / 63);
            }
        }
    }
}

void BuildBlendTables()
{
    BuildBlendDiffTable();
    BuildBlendMulTable();
    BuildBlendLerp6Table();
}

static int ClampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

int MakeBlendBorderTable(const GraphHandleData* /*graph*/, int param, int range)
{
    param = ClampByte(param);
    range = ClampByte(range);
    // Adding one keeps the divisor nonzero when range is 0.
    const int n = range + 1;
    const int q = 65536 / n;
    // With param 128 and range 255, n and q are both 256 and base is 256 - 512 * 128 / 256 = 0, so
    // each byte maps to itself. With param 0, base is 256 and the whole table clamps to 255.
    const int base = 256 - (q + 256) * param / 256;
    for (int v = 0; v < 256; ++v) {
        BlendBorderTable[v] = static_cast<std::uint8_t>(ClampByte(v * 256 / n + base));
    }
    return 0;
}

void CopyPaletteToScratch(std::uint8_t* region, const void* palette, int count, int entryBytes)
{
    if (count < 0) {
        count = 0;
    }
    if (count > 256) {
        count = 256;
    }
    const std::size_t used = static_cast<std::size_t>(count) * static_cast<std::size_t>(entryBytes);
    if (used != 0 && palette != nullptr) {
        std::memcpy(region, palette, used);
    } else {
        // Nothing was copied, so the clear below must cover the whole region.
        count = 0;
    }
    std::memset(region + static_cast<std::size_t>(count) * entryBytes, 0,
                static_cast<std::size_t>(256 - count) * entryBytes);
}
