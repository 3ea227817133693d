// FreeType read directly, for tests and benchmarks.
#include "platform/gdi/font_reference.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

// Reads a font file straight through FreeType, either to copy out its size tables in font units or
// to keep a face at one fixed size and draw characters from it. ReadFaceTables closes what it
// opened before it returns. A DirectGlyphRenderer holds its library and face from construction to
// destruction, and Draw clips each rendered glyph to the caller's image.
bool ReadFaceTables(const char* path, FaceTables* out)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return false;
    FT_Face face = nullptr;
    bool ok = false;
    if (FT_New_Face(library, path, 0, &face) == 0) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
        out->unitsPerEm = face->units_per_EM;
        // FreeType marks an absent OS/2 table with version 0xFFFF, so a non-null pointer alone
        // does not prove the values exist.
        if (os2 != nullptr && os2->version != 0xFFFF) {
            out->winAscent = os2->usWinAscent;
            out->winDescent = os2->usWinDescent;
        } else {
            out->winAscent = face->ascender;
            out->winDescent = -face->descender;
        }
        out->maxAdvance = hhea != nullptr ? hhea->advance_Width_Max : face->max_advance_width;
        ok = FT_IS_SCALABLE(face);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return ok;
}

DirectGlyphRenderer::DirectGlyphRenderer(const char* path, long ppem64)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    // Stored before the face is opened, so the destructor frees the library even when construction
    // stops early; face_ is set last, which keeps ok() false until the size is set too.
    library_ = library;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path, 0, &face) != 0) return;
    if (FT_Set_Char_Size(face, 0, ppem64, 72, 72) != 0) {
        FT_Done_Face(face);
        return;
    }
    face_ = face;
}

DirectGlyphRenderer::~DirectGlyphRenderer()
{
    if (face_ != nullptr) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_ != nullptr) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int DirectGlyphRenderer::Draw(std::uint32_t unicode, int x, int baseline, std::uint8_t* image, int width, int height)
{
    FT_Face face = static_cast<FT_Face>(face_);
    if (face == nullptr) return 0;
    const FT_UInt index = FT_Get_Char_Index(face, unicode);
    if (FT_Load_Glyph(face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) != 0) return 0;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r) {
        const int y = baseline - slot->bitmap_top + static_cast<int>(r);
        if (y < 0 || y >= height) continue;
        const unsigned char* row = bm.buffer + static_cast<long>(bm.pitch) * r;
        for (unsigned c = 0; c < bm.width; ++c) {
            const int px = x + slot->bitmap_left + static_cast<int>(c);
            if (px < 0 || px >= width) continue;
            if ((row[c / 8] >> (7 - c % 8)) & 1) image[y * width + px] = 1;
        }
    }
    // Advances are in 64ths of a pixel; adding 32 rounds to nearest, so 415 (about 6.48 pixels)
    // gives 447 >> 6 = 6.
    return static_cast<int>((slot->advance.x + 32) >> 6);
}
