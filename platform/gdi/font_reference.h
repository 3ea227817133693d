// FreeType read directly, apart from the font objects: the face tables a
// font's metrics come from, and a glyph renderer that renders every call
// afresh. Tests check the font layer against it; benchmarks race it.
#pragma once

#include <cstdint>
#include <vector>

struct FaceTables {
    long unitsPerEm;
    long winAscent, winDescent;  // the Windows extent, or the face's ascender and descender
    long maxAdvance;             // widest advance
};

// False when the file cannot be opened as a scalable face.
bool ReadFaceTables(const char* path, FaceTables* out);

// Renders Unicode characters of one face at an em of ppem64 / 64 pixels, two-level.
class DirectGlyphRenderer {
public:
    DirectGlyphRenderer(const char* path, long ppem64);
    ~DirectGlyphRenderer();
    DirectGlyphRenderer(const DirectGlyphRenderer&) = delete;
    DirectGlyphRenderer& operator=(const DirectGlyphRenderer&) = delete;
    bool ok() const { return face_ != nullptr; }
    // Renders one character and ORs its ink (1 per pixel) into a one-byte-per-pixel
    // image at the pen position (x, baseline); gives the advance in pixels.
    int Draw(std::uint32_t unicode, int x, int baseline, std::uint8_t* image, int width, int height);

private:
    void* library_ = nullptr;
    void* face_ = nullptr;
};
