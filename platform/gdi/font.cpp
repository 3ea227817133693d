// Fonts on FreeType, faces found through fontconfig.
#include "platform/gdi/font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/codepage.h"
#include "platform/host/host.h"

namespace {

// One opened font file; faces are shared by every font made from them.
struct Face {
    // Together with index this forms the key in Fonts::faces.
    std::string path;
    int index = 0;
    // Carries the size set last. As fonts of different sizes share it, RenderGlyph sets the size
    // before every load.
    FT_Face face = nullptr;
    // Vertical extent in font units (the Windows ascent and descent when the
    // face has them) and the widest advance.
    long ascent = 0, descent = 0, maxAdvance = 0, avgWidth = 0;
    // Keeps CreateFontA from emboldening a face that is bold already.
    bool boldStyle = false;
};

struct Font {
    // Borrowed from Fonts::faces, whose entries are not removed, so it outlives the font.
    Face* face = nullptr;
    std::string faceName;  // Shift-JIS, as GetTextFaceA gives it
    FT_F26Dot6 charSize = 0;  // em in 1/64 pixels
    bool bold = false;        // emboldened by one pixel
    DWORD charSet = DEFAULT_CHARSET;
    TEXTMETRICA tm{};
};

// A rendered glyph, kept for the second of the two calls the glyph cache makes.
struct Glyph {
    // 0 marks the slot as empty; handles start far above it.
    std::uintptr_t font = 0;
    UINT code = 0, format = 0;
    GLYPHMETRICS gm{};
    std::vector<BYTE> bits;
};

struct Fonts {
    // Guards the maps, the kept glyph and all use of FreeType, whose faces must not be used by two
    // threads at once.
    std::mutex mutex;
    FT_Library library = nullptr;
    bool fontconfig = false;
    std::map<std::string, std::unique_ptr<Face>> faces;  // by path and index
    std::map<std::uintptr_t, Font> live;
    std::uintptr_t next = 0x5F000000;
    Glyph last;
};

constexpr int kHeightMax = 0xFFFF;

Fonts& F()
{
    static Fonts* const f = new Fonts();
    return *f;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
long Round(double v) { return static_cast<long>(v < 0 ? v - 0.5 : v + 0.5); }

// Opens each path and index once and returns the same face after that. The caller holds the lock.
// A failure is not remembered, so the next request tries the file again.
Face* OpenFace(const std::string& path, int index)
{
    const std::string key = path + "#" + std::to_string(index);
    auto it = F().faces.find(key);
    if (it != F().faces.end()) return it->second.get();
    FT_Face ft = nullptr;
    if (FT_New_Face(F().library, path.c_str(), index, &ft) != 0) return nullptr;
    // A face with bitmaps only has no em in font units, which FillMetrics divides by.
    if (!FT_IS_SCALABLE(ft)) {
        FT_Done_Face(ft);
        return nullptr;
    }
    auto face = std::make_unique<Face>();
    face->path = path;
    face->index = index;
    face->face = ft;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(ft, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(ft, FT_SFNT_HHEA));
    // FreeType marks a missing OS/2 table with version 0xFFFF. A table whose two extents are both
    // 0 is passed over too, since FillMetrics divides by their sum.
    if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        face->ascent = os2->usWinAscent;
        face->descent = os2->usWinDescent;
        face->avgWidth = os2->xAvgCharWidth;
    } else {
        face->ascent = ft->ascender;
        // FreeType counts the descender as negative below the baseline; here it is kept as a
        // positive distance.
        face->descent = -ft->descender;
    }
    face->maxAdvance = hhea != nullptr ? hhea->advance_Width_Max : ft->max_advance_width;
    if (face->avgWidth <= 0) face->avgWidth = face->maxAdvance / 2;
    face->boldStyle = (ft->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    Face* out = face.get();
    F().faces[key] = std::move(face);
    return out;
}

// Whether two family names (UTF-8) are the same as fontconfig matches them:
// blanks and the case of ASCII letters aside.
bool SameFamily(const char* a, const char* b)
{
    // Only ASCII letters change; the bytes of longer UTF-8 characters pass through as they are.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (;;) {
        while (*a == ' ') ++a;
        while (*b == ' ') ++b;
        // Blanks are skipped before this test, so trailing ones do not matter: "Ab C " equals
        // "abc". Names are equal only when both end together.
        if (*a == '\0' || *b == '\0') return *a == *b;
        if (lower(*a++) != lower(*b++)) return false;
    }
}

// The file fontconfig gives for a family (UTF-8, empty for the default),
// when it holds Japanese text, with the face's family name: the one asked
// for when it is one of the face's names, else its first; false when the
// face holds no Japanese text.
bool MatchJapaneseFace(const std::string& family, std::string* path, int* index, std::string* name)
{
    // Fontconfig returns its nearest match even when the family is not installed, so a result
    // proves nothing by itself. The character set is therefore checked below, and the names are
    // compared to learn whose face it is.
    FcPattern* pattern = FcPatternCreate();
    if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (match == nullptr) return false;
    bool ok = false;
    FcChar8* file = nullptr;
    FcCharSet* chars = nullptr;
    // The strings and the set belong to match, so they are copied out before it is destroyed.
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
        FcPatternGetCharSet(match, FC_CHARSET, 0, &chars) == FcResultMatch && FcCharSetHasChar(chars, 0x3042) &&
        FcCharSetHasChar(chars, 'A')) {
        *path = reinterpret_cast<const char*>(file);
        int i = 0;
        if (FcPatternGetInteger(match, FC_INDEX, 0, &i) != FcResultMatch) i = 0;
        *index = i;
        name->clear();
        FcChar8* value = nullptr;
        // A face may list several family names. The first stays as the fallback; on a hit the
        // asked spelling is stored, so FindFace can compare the two strings exactly.
        for (int n = 0; FcPatternGetString(match, FC_FAMILY, n, &value) == FcResultMatch; ++n) {
            if (n == 0) *name = reinterpret_cast<const char*>(value);
            if (!family.empty() && SameFamily(reinterpret_cast<const char*>(value), family.c_str())) {
                *name = family;
                break;
            }
        }
        ok = true;
    }
    FcPatternDestroy(match);
    return ok;
}

// The face for a face name (Shift-JIS, null or empty for the default), and
// the name GetTextFaceA gives for it: the one asked for when that family
// serves, else the family of the face used instead.
Face* FindFace(const char* faceName, std::string* usedName)
{
    // Set up at the first font. After a failure the pointer is null again, so a later call
    // retries.
    if (F().library == nullptr && FT_Init_FreeType(&F().library) != 0) {
        F().library = nullptr;
        return nullptr;
    }
    if (!F().fontconfig) {
        if (FcInit() != FcTrue) return nullptr;
        F().fontconfig = true;
    }
    std::string path;
    int index = 0;
    std::string family;
    // A name that cannot be converted counts as no name and leads to the default face.
    if (faceName != nullptr && faceName[0] != '\0' && !SjisToUtf8(faceName, std::strlen(faceName), &family)) {
        family.clear();
    }
    std::string name;
    // The name given: the one asked for when the face is of that family,
    // else the face's own (empty when it has no Shift-JIS form).
    auto used = [&](Face* face) {
        // Another family's face reports its own name; a match gives back the caller's own bytes,
        // with no conversion.
        if (family.empty() || name != family) {
            if (!Utf8ToSjis(name, usedName)) usedName->clear();
        } else {
            *usedName = faceName;
        }
        return face;
    };
    if (!family.empty() && MatchJapaneseFace(family, &path, &index, &name)) {
        if (Face* face = OpenFace(path, index)) return used(face);
    }
    // This too is only a request, which fontconfig may answer with another face. If neither
    // attempt yields a Japanese face that opens, CreateFontA fails.
    if (MatchJapaneseFace("IPAGothic", &path, &index, &name)) {
        if (Face* face = OpenFace(path, index)) return used(face);
    }
    return nullptr;
}

// A negative height sets the em, a positive one the whole cell. With 1000 units per em, ascent 900
// and descent 300, height -20 gives an em of 20, ascent 18 and descent 6. Height 24 gives an em of
// 24 * 1000 / 1200 = 20 and the same metrics.
void FillMetrics(Font* font, int height, int weight)
{
    const Face& f = *font->face;
    const long units = f.face->units_per_EM;
    const long extent = f.ascent + f.descent;
    double ppem;
    long ascent, descent;
    if (height < 0) {
        ppem = -height;
        ascent = Round(f.ascent * ppem / units);
        descent = Round(f.descent * ppem / units);
    } else {
        if (height == 0) height = 16;
        ppem = static_cast<double>(height) * units / extent;
        ascent = Round(static_cast<double>(f.ascent) * height / extent);
        // Taken as the rest, not rounded on its own, so the two always add up to the height asked
        // for.
        descent = height - ascent;
    }
    // In 1/64 pixels, at least 64, so the em never falls below one pixel: an em of 20 gives 1280.
    font->charSize = std::max<FT_F26Dot6>(64, Round(ppem * 64));
    TEXTMETRICA& tm = font->tm;
    const int extra = font->bold ? 1 : 0;
    tm.tmHeight = ascent + descent;
    tm.tmAscent = ascent;
    tm.tmDescent = descent;
    // Zero when the cell is no taller than the em. In the example above it is 24 - 20 = 4.
    tm.tmInternalLeading = std::max<long>(0, tm.tmHeight - Round(ppem));
    tm.tmExternalLeading = 0;
    // The extra pixel matches the wider advance RenderGlyph gives an emboldened glyph.
    tm.tmAveCharWidth = Round(f.avgWidth * ppem / units) + extra;
    tm.tmMaxCharWidth = Round(f.maxAdvance * ppem / units) + extra;
    tm.tmWeight = weight == 0 ? 400 : weight;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFC;
    tm.tmDefaultChar = 0x1F;
    tm.tmBreakChar = 0x20;
    tm.tmPitchAndFamily = 0x30;  // modern, variable-pitch bit clear would mean fixed; outline
    tm.tmCharSet = static_cast<BYTE>(font->charSet);
}

// The pointer is good only while the caller holds the lock, because deleting the font erases the
// entry.
Font* FindFont(HGDIOBJ object)
{
    auto it = F().live.find(reinterpret_cast<std::uintptr_t>(object));
    return it == F().live.end() ? nullptr : &it->second;
}

// The Unicode character of a code in the font's character set; 0 for none.
FT_ULong CodeToUnicode(const Font& font, UINT code)
{
    if (code < 0x80) return code;
    // The conversion below reads the bytes as code page 932, which is not this set's encoding.
    // Such codes end as the missing glyph.
    if (font.charSet == HANGEUL_CHARSET) return 0;
    char bytes[2];
    std::size_t length = 1;
    if (code <= 0xFF) {
        bytes[0] = static_cast<char>(code);
    } else {
        bytes[0] = static_cast<char>(code >> 8);
        bytes[1] = static_cast<char>(code & 0xFF);
        length = 2;
    }
    WCHAR wide[2] = {0, 0};
    // Exactly one wide character must come out; anything else counts as no character.
    if (MultiByteToWideChar(932, 0, bytes, static_cast<int>(length), wide, 2) != 1) return 0;
    return wide[0];
}

// The missing glyph: a hollow box of half the em's width, standing on the baseline.
void MissingGlyph(const Font& font, UINT format, Glyph* g)
{
    // Rounds 1/64 pixels to whole ones. A charSize of 1280 gives em 20, advance 10 and width 9; an
    // ascent of 18 gives height 13.
    const int em = static_cast<int>((font.charSize + 32) / 64);
    const int advance = std::max(2, em / 2);
    const int w = std::max(1, advance - 1), h = std::max(1, static_cast<int>(font.tm.tmAscent) * 3 / 4);
    g->gm = GLYPHMETRICS{static_cast<UINT>(w), static_cast<UINT>(h), POINT{0, h}, static_cast<short>(advance), 0};
    // Rows are padded to 4 bytes. At width 9 the one-bit format takes 4 bytes a row and the grey
    // format, with a byte per pixel, takes 12.
    const int pitch = format == GGO_BITMAP ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
    g->bits.assign(static_cast<std::size_t>(pitch) * h, 0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (y != 0 && y != h - 1 && x != 0 && x != w - 1) continue;
            if (format == GGO_BITMAP) {
                // The leftmost pixel is the highest bit of its byte.
                g->bits[y * pitch + x / 8] |= static_cast<BYTE>(0x80 >> (x % 8));
            } else {
                // 16 is full ink on the grey format's scale of 0 to 16.
                g->bits[y * pitch + x] = 16;
            }
        }
    }
}

bool RenderGlyph(const Font& font, UINT code, UINT format, Glyph* g)
{
    FT_Face ft = font.face->face;
    // At 72 dots per inch a point is a pixel, so charSize counts in 1/64 pixels.
    if (FT_Set_Char_Size(ft, 0, font.charSize, 72, 72) != 0) return false;
    const FT_ULong unicode = CodeToUnicode(font, code);
    // Index 0 is FreeType's answer for a character the face lacks. The box is drawn instead of the
    // face's own missing glyph.
    const FT_UInt index = unicode != 0 ? FT_Get_Char_Index(ft, unicode) : 0;
    if (index == 0) {
        MissingGlyph(font, format, g);
        return true;
    }
    const bool mono = format == GGO_BITMAP;
    const FT_Int32 flags = FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_TARGET_NORMAL);
    if (FT_Load_Glyph(ft, index, flags) != 0) {
        MissingGlyph(font, format, g);
        return true;
    }
    const FT_GlyphSlot slot = ft->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const int extra = font.bold ? 1 : 0;
    // Rounds 1/64 pixels to the nearest whole: 650 gives 682 >> 6 = 10.
    const short advance = static_cast<short>(((slot->advance.x + 32) >> 6) + extra);
    // A space has no bitmap but still moves the pen, so only the advance is filled in.
    if (bm.width == 0 || bm.rows == 0) {
        g->gm = GLYPHMETRICS{0, 0, POINT{0, 0}, advance, 0};
        g->bits.clear();
        return true;
    }
    // Emboldening smears each pixel one to the right, which needs one more column.
    const int w = static_cast<int>(bm.width) + extra, h = static_cast<int>(bm.rows);
    g->gm = GLYPHMETRICS{static_cast<UINT>(w), static_cast<UINT>(h), POINT{slot->bitmap_left, slot->bitmap_top},
                         advance, 0};
    const int pitch = mono ? (w + 31) / 32 * 4 : (w + 3) / 4 * 4;
    g->bits.assign(static_cast<std::size_t>(pitch) * h, 0);
    for (int y = 0; y < h; ++y) {
        const BYTE* src = bm.buffer + static_cast<std::ptrdiff_t>(bm.pitch) * y;
        BYTE* dst = g->bits.data() + static_cast<std::size_t>(pitch) * y;
        for (int x = 0; x < static_cast<int>(bm.width); ++x) {
            int level;  // 0 to 16
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
                level = (src[x / 8] >> (7 - x % 8)) & 1 ? 16 : 0;
            } else {
                // Maps 0..255 to 0..16 rounded to nearest: 255 gives 16, 128 gives 8 and 7 gives
                // 0.
                level = (src[x] * 16 + 127) / 255;
            }
            for (int dx = 0; dx <= extra; ++dx) {
                const int px = x + dx;
                if (mono) {
                    if (level >= 8) dst[px / 8] |= static_cast<BYTE>(0x80 >> (px % 8));
                } else {
                    // The larger level wins, so the smear of a faint pixel does not lighten its
                    // darker neighbour.
                    dst[px] = static_cast<BYTE>(std::max<int>(dst[px], level));
                }
            }
        }
    }
    // A bitmap without ink is a blank glyph, as an empty one.
    if (std::all_of(g->bits.begin(), g->bits.end(), [](BYTE b) { return b == 0; })) {
        g->gm = GLYPHMETRICS{0, 0, POINT{0, 0}, advance, 0};
        g->bits.clear();
    }
    return true;
}

}  // namespace

HFONT CreateFontA(int height, int /*width*/, int /*escapement*/, int /*orientation*/, int weight, DWORD /*italic*/,
                  DWORD /*underline*/, DWORD /*strikeOut*/, DWORD charSet, DWORD /*outPrecision*/,
                  DWORD /*clipPrecision*/, DWORD /*quality*/, DWORD /*pitchAndFamily*/, const char* face)
{
    // Two fault names are tried, one for every font and one for a single character set, such as
    // "CreateFontA:128".
    if (HostFaultPoint("CreateFontA") || HostFaultPoint(("CreateFontA:" + std::to_string(charSet)).c_str())) {
        return nullptr;
    }
    // A face is rendered at most 65535 pixels to the em (and the metrics
    // stay in their 32-bit fields): a height beyond that makes no font.
    if (height < -kHeightMax || height > kHeightMax) return nullptr;
    std::lock_guard<std::mutex> lock(F().mutex);
    Font font;
    font.face = FindFace(face, &font.faceName);
    if (font.face == nullptr) return nullptr;
    font.charSet = charSet;
    // Must be set before FillMetrics, which widens the metrics by it. Weight 700 on a regular face
    // is emboldened; on a bold face it is not.
    font.bold = weight >= 550 && !font.face->boldStyle;
    FillMetrics(&font, height, weight);
    // The id is taken only once a face is found, so a failed call leaves nothing behind.
    const std::uintptr_t id = F().next;
    F().next += 8;
    F().live[id] = font;
    return reinterpret_cast<HFONT>(id);
}

BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* out)
{
    // Asked before the lock is taken, so that call does not run under it.
    HGDIOBJ object = MemoryDcFont(dc);
    std::lock_guard<std::mutex> lock(F().mutex);
    const Font* font = FindFont(object);
    if (font == nullptr || out == nullptr) return FALSE;
    *out = font->tm;
    return TRUE;
}

// Callers usually ask for the size with a null buffer first and then fetch the bits. The last
// glyph is kept, so the second call does not render again.
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* /*transform*/)
{
    if (HostFaultPoint("GetGlyphOutlineA")) return GDI_ERROR;
    HGDIOBJ object = MemoryDcFont(dc);
    std::lock_guard<std::mutex> lock(F().mutex);
    const Font* font = FindFont(object);
    if (font == nullptr || metrics == nullptr || (format != GGO_BITMAP && format != GGO_GRAY4_BITMAP)) {
        return GDI_ERROR;
    }
    Glyph& g = F().last;
    const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(object);
    if (g.font != id || g.code != code || g.format != format) {
        // Emptied before rendering, so a failure part way cannot leave a changed glyph under the
        // old key.
        g.font = 0;
        if (!RenderGlyph(*font, code, format, &g)) return GDI_ERROR;
        g.font = id;
        g.code = code;
        g.format = format;
    }
    *metrics = g.gm;
    const DWORD need = static_cast<DWORD>(g.bits.size());
    // A blank glyph also returns 0 here, which is a success with no bits and not GDI_ERROR.
    if (buffer == nullptr || size == 0) return need;
    if (size < need) return GDI_ERROR;
    if (need != 0) std::memcpy(buffer, g.bits.data(), need);
    return need;
}

// Takes no lock itself: the two calls it makes each lock the mutex, which is not recursive. The
// width is the sum of the glyphs' own advances, and an empty text gives width 0 with the font's
// height.
BOOL GetTextExtentPoint32A(HDC dc, const char* text, int length, SIZE* size)
{
    if (size == nullptr || length < 0 || (text == nullptr && length > 0)) return FALSE;
    TEXTMETRICA tm;
    if (!GetTextMetricsA(dc, &tm)) return FALSE;
    long width = 0;
    for (int i = 0; i < length; ++i) {
        const BYTE b = static_cast<BYTE>(text[i]);
        UINT code = b;
        // A lead byte at the very end has no partner and is measured as a single byte.
        if (IsSjisLeadByte(b) && i + 1 < length) code = static_cast<UINT>(b) << 8 | static_cast<BYTE>(text[++i]);
        GLYPHMETRICS gm;
        if (GetGlyphOutlineA(dc, code, GGO_BITMAP, &gm, 0, nullptr, nullptr) == GDI_ERROR) return FALSE;
        width += gm.gmCellIncX;
    }
    size->cx = width;
    size->cy = tm.tmHeight;
    return TRUE;
}

int GetTextFaceA(HDC dc, int size, char* name)
{
    HGDIOBJ object = MemoryDcFont(dc);
    std::lock_guard<std::mutex> lock(F().mutex);
    const Font* font = FindFont(object);
    if (font == nullptr) return 0;
    const std::string& face = font->faceName;
    // Without a buffer the answer is the size needed, terminator included.
    if (name == nullptr) return static_cast<int>(face.size()) + 1;
    if (size <= 0) return 0;
    // One byte is kept for the terminator. For three two-byte characters and size 4, n is 3, one
    // whole character is copied and 3 is returned.
    std::size_t n = std::min(face.size(), static_cast<std::size_t>(size) - 1);
    // A two-byte character that does not fit whole is left out.
    std::size_t whole = 0;
    while (whole < n) {
        const std::size_t step = IsSjisLeadByte(static_cast<BYTE>(face[whole])) ? 2 : 1;
        if (whole + step > n) break;
        whole += step;
    }
    std::memcpy(name, face.data(), whole);
    name[whole] = '\0';
    return static_cast<int>(whole) + 1;
}

int LiveFontCount()
{
    std::lock_guard<std::mutex> lock(F().mutex);
    return static_cast<int>(F().live.size());
}

bool IsFontObject(HGDIOBJ object)
{
    std::lock_guard<std::mutex> lock(F().mutex);
    return FindFont(object) != nullptr;
}

bool DeleteFontObject(HGDIOBJ object)
{
    std::lock_guard<std::mutex> lock(F().mutex);
    const std::uintptr_t id = reinterpret_cast<std::uintptr_t>(object);
    if (F().live.erase(id) == 0) return false;
    // Drops the kept glyph with its font. The face stays open for other fonts.
    if (F().last.font == id) F().last.font = 0;
    return true;
}

const char* FontFilePath(HFONT font)
{
    std::lock_guard<std::mutex> lock(F().mutex);
    const Font* f = FindFont(font);
    // The text belongs to the shared face, which is not freed, so the pointer outlives both the
    // lock and the font.
    return f == nullptr ? "" : f->face->path.c_str();
}
