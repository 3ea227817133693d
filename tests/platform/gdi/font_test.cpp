// Fonts on real faces: cell-height metrics against the face tables read
// apart, glyph bitmaps against FreeType rendering directly, and what the
// glyph service gives for codes the face cannot show.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/font.h"
#include "platform/gdi/font_reference.h"
#include "platform/host/headless/control.h"

namespace {

// Checks fonts made through CreateFontA: their metrics, glyph bitmaps, face names and refusals.
// DcFont holds a font selected into a memory DC for the length of a block, and its Glyph method
// fetches bitmaps with their metrics. Expected values come by a second route, from the tables of
// the face file and from a direct FreeType drawing, so they do not depend on the code under test.
// TearDown expects no live fonts, so a font made outside DcFont must be deleted by its test.
long RoundHalfUp(double v) { return static_cast<long>(v + 0.5); }

// Owns its handles and frees them in the destructor, so a copy would free them twice; pass it by
// pointer. When the font is refused the font handle is null, nothing is selected, and the DC is
// still deleted.
struct DcFont {
    HDC dc = nullptr;
    HFONT font = nullptr;
    HGDIOBJ old = nullptr;
    DcFont(int height, int weight, const char* face = nullptr, DWORD charset = SHIFTJIS_CHARSET)
    {
        font = CreateFontA(height, 0, 0, 0, weight, 0, 0, 0, charset, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           NONANTIALIASED_QUALITY, FIXED_PITCH, face);
        dc = CreateCompatibleDC(nullptr);
        if (font != nullptr) old = SelectObject(dc, font);
    }
    ~DcFont()
    {
        // The old object goes back first, since GDI does not delete a font that is still selected
        // in a DC.
        if (old != nullptr) SelectObject(dc, old);
        DeleteDC(dc);
        if (font != nullptr) DeleteObject(font);
    }
    std::vector<BYTE> Glyph(UINT code, UINT format, GLYPHMETRICS* gm) const
    {
        // Called with no buffer, this returns the byte count and fills the metrics; the second
        // call fetches the bits. A size of 0 means a blank glyph and gives an empty vector, as
        // does an error, which also fails the test.
        const DWORD size = GetGlyphOutlineA(dc, code, format, gm, 0, nullptr, nullptr);
        EXPECT_NE(size, GDI_ERROR) << code;
        std::vector<BYTE> bits(size == GDI_ERROR ? 0 : size);
        if (size != 0 && size != GDI_ERROR) {
            EXPECT_EQ(GetGlyphOutlineA(dc, code, format, gm, size, bits.data(), nullptr), size);
        }
        return bits;
    }
};

class GdiFontTest : public ::testing::Test {
protected:
    void SetUp() override { HeadlessReset(); }
    void TearDown() override
    {
        HeadlessReset();
        EXPECT_EQ(LiveFontCount(), 0);
    }
};

TEST_F(GdiFontTest, CellHeightMetricsFollowTheFaceTables)
{
    // 400 stays regular and 600 passes the threshold of 550 where glyphs are emboldened.
    for (int weight : {400, 600}) {
        for (int height : {12, 16, 20, 24, 32, 48, 64, 100}) {
            DcFont f(height, weight);
            ASSERT_NE(f.font, nullptr);
            const std::string path = FontFilePath(f.font);
            const std::string file = std::filesystem::canonical(path).filename().string();
            // rfind from position 0 tests for a prefix; the canonical path sees through symbolic
            // links to the real file name.
            EXPECT_EQ(file.rfind("ipag", 0), 0u) << path;
            FaceTables t{};
            ASSERT_TRUE(ReadFaceTables(path.c_str(), &t));
            TEXTMETRICA tm{};
            ASSERT_TRUE(GetTextMetricsA(f.dc, &tm));
            const long extent = t.winAscent + t.winDescent;
            // A positive height covers ascent plus descent, not the em. With 2048 units per em and
            // an extent of 2560, height 20 gives 16 pixels per em.
            const double ppem = static_cast<double>(height) * t.unitsPerEm / extent;
            const int bold = weight >= 550 ? 1 : 0;
            SCOPED_TRACE(testing::Message() << "height " << height << " weight " << weight);
            EXPECT_EQ(tm.tmHeight, height);
            EXPECT_EQ(tm.tmAscent, RoundHalfUp(static_cast<double>(t.winAscent) * height / extent));
            // The descent takes what the rounded ascent leaves; rounding both apart could miss the
            // height by a pixel.
            EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
            EXPECT_EQ(tm.tmMaxCharWidth, RoundHalfUp(t.maxAdvance * ppem / t.unitsPerEm) + bold);
            EXPECT_EQ(tm.tmCharSet, SHIFTJIS_CHARSET);
        }
    }
}

TEST_F(GdiFontTest, OneBitGlyphsMatchFreeTypeAndRowsAreDwordAligned)
{
    DcFont f(24, 400);
    FaceTables t{};
    ASSERT_TRUE(ReadFaceTables(FontFilePath(f.font), &t));
    // FreeType sizes are in 64ths of a pixel, so 24 pixels per em would be 1536. The fraction is
    // kept because rounding to whole pixels would change the outlines.
    const long ppem64 = std::lround(24.0 * t.unitsPerEm / (t.winAscent + t.winDescent) * 64);
    DirectGlyphRenderer direct(FontFilePath(f.font), ppem64);
    ASSERT_TRUE(direct.ok());
    // 'A', 'g' (below the baseline), あ (0x82A0) and the half-width katakana 0xB1.
    const std::pair<UINT, std::uint32_t> codes[] = {{'A', 'A'}, {'g', 'g'}, {0x82A0, 0x3042}, {0xB1, 0xFF71}};
    for (const auto& [code, unicode] : codes) {
        SCOPED_TRACE(code);
        GLYPHMETRICS gm{};
        const std::vector<BYTE> bits = f.Glyph(code, GGO_BITMAP, &gm);
        ASSERT_GT(gm.gmBlackBoxX, 0u);
        // Rows of one-bit glyphs are padded to 32 bits: a width of 13 takes 4 bytes and 33 takes
        // 8.
        const int pitch = static_cast<int>((gm.gmBlackBoxX + 31) / 32 * 4);
        ASSERT_EQ(bits.size(), static_cast<std::size_t>(pitch) * gm.gmBlackBoxY);
        // The same glyph drawn by FreeType at the pen (0, baseline) of a canvas.
        const int W = 64, H = 64, baseline = 40;
        std::vector<std::uint8_t> ref(W * H, 0), got(W * H, 0);
        // The pen stands at x = 8 so that ink left of the origin still lands on the canvas.
        const int advance = direct.Draw(unicode, 8, baseline, ref.data(), W, H);
        EXPECT_EQ(gm.gmCellIncX, advance);
        for (UINT y = 0; y < gm.gmBlackBoxY; ++y) {
            for (UINT x = 0; x < gm.gmBlackBoxX; ++x) {
                // The leftmost pixel is the highest bit of its byte. The origin's y is the height
                // of the top row above the baseline, so a y of 18 puts that row at canvas row 22.
                if ((bits[y * pitch + x / 8] >> (7 - x % 8)) & 1) {
                    got[(baseline - gm.gmptGlyphOrigin.y + y) * W + 8 + gm.gmptGlyphOrigin.x + x] = 1;
                }
            }
        }
        // Comparing whole canvases catches misplaced and stray ink as well as a wrong shape.
        EXPECT_EQ(got, ref);
    }
}

TEST_F(GdiFontTest, GreyGlyphsHaveSeventeenLevelsAndBoldWidensByOnePixel)
{
    DcFont regular(32, 400), bold(32, 700);
    GLYPHMETRICS gm{}, gmBold{};
    const std::vector<BYTE> grey = regular.Glyph(0x8CEA, GGO_GRAY4_BITMAP, &gm);  // 語
    // Grey glyphs take one byte a pixel, with rows padded to 4 bytes: a width of 30 takes 32.
    const int pitch = static_cast<int>((gm.gmBlackBoxX + 3) / 4 * 4);
    ASSERT_EQ(grey.size(), static_cast<std::size_t>(pitch) * gm.gmBlackBoxY);
    bool full = false, partial = false;
    for (BYTE v : grey) {
        ASSERT_LE(v, 16);
        // Both kinds must occur; a plain two-level bitmap would otherwise pass the range check.
        full |= v == 16;
        partial |= v > 0 && v < 16;
    }
    EXPECT_TRUE(full);
    EXPECT_TRUE(partial);

    bold.Glyph(0x8CEA, GGO_GRAY4_BITMAP, &gmBold);
    EXPECT_EQ(gmBold.gmBlackBoxX, gm.gmBlackBoxX + 1);
    EXPECT_EQ(gmBold.gmBlackBoxY, gm.gmBlackBoxY);
    EXPECT_EQ(gmBold.gmCellIncX, gm.gmCellIncX + 1);
}

TEST_F(GdiFontTest, BlankAndUnshowableCodesNeverFail)
{
    DcFont f(16, 400);
    GLYPHMETRICS gm{};
    // A space has no ink, only an advance.
    EXPECT_TRUE(f.Glyph(' ', GGO_BITMAP, &gm).empty());
    EXPECT_EQ(gm.gmBlackBoxX, 0u);
    EXPECT_GT(gm.gmCellIncX, 0);
    // A lone lead byte, an unassigned double-byte code and a Hangul-set code
    // all give the missing-glyph box.
    DcFont hangul(16, 400, nullptr, HANGEUL_CHARSET);
    for (const auto& [font, code] : {std::pair{&f, 0x81u}, std::pair{&f, 0x85A0u}, std::pair{&hangul, 0xB0A1u}}) {
        for (UINT format : {GGO_BITMAP, GGO_GRAY4_BITMAP}) {
            GLYPHMETRICS box{};
            const std::vector<BYTE> bits = font->Glyph(code, format, &box);
            EXPECT_GT(box.gmBlackBoxX, 0u) << code;
            EXPECT_FALSE(bits.empty()) << code;
            EXPECT_GT(box.gmCellIncX, 0) << code;
        }
    }
}

// A height beyond 65535 either way makes no font; at the edges the cell or
// the em is that height.
TEST_F(GdiFontTest, HeightsBeyondSixteenBitsMakeNoFont)
{
    // INT_MIN has no positive counterpart in an int, so it tests that the range check does not
    // depend on negating the height.
    for (int height : {INT_MIN, INT_MIN + 1, -65536, 65536, INT_MAX}) {
        EXPECT_EQ(CreateFontA(height, 0, 0, 0, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 3, 1, nullptr), nullptr) << height;
    }
    for (int height : {65535, -65535, 1, -1}) {
        DcFont f(height, 400);
        ASSERT_NE(f.font, nullptr) << height;
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(f.dc, &tm));
        if (height > 0) {
            EXPECT_EQ(tm.tmHeight, height);
        } else {
            // A negative height sets the em, and the cell may be taller: for -1 the cell must be 1
            // to 3 pixels.
            EXPECT_GE(tm.tmHeight, -height);
            EXPECT_LT(tm.tmHeight, -2 * height + 2);
        }
        EXPECT_GT(tm.tmMaxCharWidth, 0) << height;
    }
}

TEST_F(GdiFontTest, FaceNamesFallBackToAJapaneseFaceAndFaultsRefuse)
{
    // "ＭＳ ゴシック" in Shift-JIS, and a name nothing serves.
    for (const char* face : {"\x82\x6C\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4E", "No Such Face 12345"}) {
        DcFont f(16, 400, face);
        ASSERT_NE(f.font, nullptr) << face;
        GLYPHMETRICS gm{};
        f.Glyph(0x82A0, GGO_BITMAP, &gm);  // あ
        EXPECT_GT(gm.gmBlackBoxX, 2u);
    }
    // The face name a font gives: the one asked for where a face of that
    // family (by any of its names) serves, else the default face's.
    const struct {
        const char* face;
        const char* given;
    } names[] = {
        {"No Such Face 12345", "IPAGothic"},
        {"DejaVu Sans", "IPAGothic"},  // no Japanese text
        {nullptr, "IPAGothic"},
        {"ipagothic", "ipagothic"},
        {"IPA\x83\x53\x83\x56\x83\x62\x83\x4E", "IPA\x83\x53\x83\x56\x83\x62\x83\x4E"},  // IPAゴシック
    };
    for (const auto& n : names) {
        DcFont f(16, 400, n.face);
        ASSERT_NE(f.font, nullptr);
        char given[32];
        // The returned length counts the terminator, so "IPAGothic" gives 10. A null buffer,
        // below, asks for the same length.
        EXPECT_EQ(GetTextFaceA(f.dc, sizeof given, given), static_cast<int>(std::strlen(n.given)) + 1);
        EXPECT_STREQ(given, n.given);
        EXPECT_EQ(GetTextFaceA(f.dc, 0, nullptr), static_cast<int>(std::strlen(n.given)) + 1);
    }
    {
        // Cut to the buffer, never inside a character.
        DcFont f(16, 400, "IPA\x83\x53\x83\x56\x83\x62\x83\x4E");
        char given[7];
        // "IPA" and one two-byte character take 5 bytes. A second character would fill all 7 and
        // leave no room for the terminator, so the copy stops there and returns 6.
        EXPECT_EQ(GetTextFaceA(f.dc, sizeof given, given), 6);
        EXPECT_STREQ(given, "IPA\x83\x53");
    }
    HDC none = CreateCompatibleDC(nullptr);
    char given[32];
    EXPECT_EQ(GetTextFaceA(none, sizeof given, given), 0);
    DeleteDC(none);

    // The fault's name carries the charset, and 128 is SHIFTJIS_CHARSET, so the font with the
    // default charset is still made.
    HeadlessFailCall("CreateFontA:128", 1);
    EXPECT_EQ(CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 3, 1, nullptr), nullptr);
    HFONT other = CreateFontA(16, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 3, 1, nullptr);
    EXPECT_NE(other, nullptr);
    DeleteObject(other);

    // Nothing selected, or an injected failure: GDI_ERROR.
    HDC dc = CreateCompatibleDC(nullptr);
    GLYPHMETRICS gm{};
    EXPECT_EQ(GetGlyphOutlineA(dc, 'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    TEXTMETRICA tm{};
    EXPECT_FALSE(GetTextMetricsA(dc, &tm));
    DeleteDC(dc);
    DcFont f(16, 400);
    // Only the next call is armed to fail; the one after it shows that the font still works.
    HeadlessFailCall("GetGlyphOutlineA", 1);
    EXPECT_EQ(GetGlyphOutlineA(f.dc, 'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    EXPECT_NE(GetGlyphOutlineA(f.dc, 'A', GGO_BITMAP, &gm, 0, nullptr, nullptr), GDI_ERROR);
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32A(f.dc, "AB", 2, &extent));
    EXPECT_EQ(extent.cy, 16);
    EXPECT_GT(extent.cx, 0);
}

}  // namespace
