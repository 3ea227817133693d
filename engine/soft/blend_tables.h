// Lookup tables shared by the software painters, and the painters' static
// scratch block.
//
// The three arithmetic tables are filled once when the screen layer starts
// and never change afterwards; the border table is rebuilt whenever the blend
// graph selection changes. All four are zero until built.
#pragma once

#include <cstdint>

struct GraphHandleData;

// BlendMulTable[i][j] = (i * j) >> 8: row i scales a channel by i / 256.
extern std::int32_t BlendMulTable[256][256];

// BlendDiffTable[i][c] holds i * j / 255 truncated toward zero for
// j = c - 255 (c = 0..510); column 511 is never written. Use BlendDiffRow to
// address a row from its j = 0 entry with a signed difference.
extern std::int32_t BlendDiffTable[256][512];

// BlendLerp6Table[a][j][k] = (a * j + (63 - a) * k) / 63: a 6-bit weight a
// between a source value j and a destination value k.
extern std::uint8_t BlendLerp6Table[64][64][64];

// Blend weight of each blend-image byte (MakeBlendBorderTable).
extern std::uint8_t BlendBorderTable[256];

// Row i of BlendDiffTable, positioned at j = 0: BlendDiffRow(i)[j] for
// j = -255..255.
inline const std::int32_t* BlendDiffRow(int i)
{
    return &BlendDiffTable[i][255];
}

void BuildBlendDiffTable();
void BuildBlendMulTable();
void BuildBlendLerp6Table();

// The screen layer's start-up order: difference, multiply, then lerp table.
void BuildBlendTables();

// Rebuilds BlendBorderTable for a blend graph's border parameter and range
// (each 0..255; values outside are clamped). param moves the threshold, range
// sets the width of the soft edge. The graph is not read. Returns 0.
int MakeBlendBorderTable(const GraphHandleData* graph, int param, int range);

// One static block shared by the painters. Palette copies hold 256 entries of
// the source's entry width (2 bytes for R5G6B5 entries, 4 for X8R8G8B8).
struct PaintScratchBlock {
    alignas(16) std::uint8_t PlainPalette[256 * 4];
    // Loop values of the plain painter's table-driven 16-bit alpha loops:
    // column counter, transparent colour, width, rows left, destination row
    // skip, source row skip.
    std::int32_t PlainLoopValues[6];
    alignas(16) std::uint8_t StretchPalette[256 * 4];
    alignas(16) std::uint8_t RotatePalette[256 * 4];
    const std::uint8_t* RotateSourceRows[4096];
    const std::uint8_t* RotateBlendRows[4096];
    // The source column of each destination column of a stretched copy in
    // vector rows (paint_transform_rows.h), as offsets from the row's first
    // pixel, with room for the last vector's unused lanes.
    std::int32_t StretchColumns[4096 + 16];
};

extern PaintScratchBlock PaintScratch;

// Copies the first `count` entries of a palette (entryBytes 2 or 4 each) into
// one of the scratch palette regions and clears the entries after them, so an
// index at or above the count reads colour 0 rather than stale memory.
void CopyPaletteToScratch(std::uint8_t* region, const void* palette, int count, int entryBytes);
