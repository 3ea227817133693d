// Font handles, the glyph cache and text drawing on real faces, on the
// software screen and on a locked DirectDraw surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface_screen_fixture.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/main_window.h"
#include "engine/graphics/font.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/soft/render_state.h"
#include "platform/host/headless/control.h"
#include "platform/kernel/codepage.h"
#include "support/edge_rings.h"
#include "support/paint_test_images.h"
#include "support/graph_registration.h"

using paint_test::SetPaintState;
using paint_test::TestImage;

namespace {

constexpr std::uint32_t kWhite = 0x00FFFFFF, kRed = 0x00FF0000, kBack = 0x00102030;

// A 32-bit screen: colours are X8R8G8B8 values.
void UseScreenFormat32()
{
    gScreenState.MemImgBits = 32;
    gScreenState.ScreenColorFormat = *GetMemImgColorFormat(MEMIMG_X8R8G8B8, 0, 0);
}

class FontTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        graph_registration::Reset();
        graph_registration::UseSoftwareScreen(target.get());
        UseScreenFormat32();
        SetPaintState({0, 0, target->Width, target->Height});
        ResetFontTable();
        gWin.Run.Active = 1;  // drawing waits while the application is inactive
        target.Fill(kBack);
    }
    void TearDown() override
    {
        EndFontSystem();
        graph_registration::Reset();
        HeadlessReset();
    }
    TestImage target{320, 120, MEMIMG_X8R8G8B8};
};

// The face's own glyph of a code, from the font layer directly.
struct RawGlyph {
    GLYPHMETRICS gm{};
    std::vector<BYTE> bits;
    int pitch = 0;
    bool Ink(int x, int y) const { return (bits[y * pitch + x / 8] >> (7 - x % 8)) & 1; }
};

struct RawFont {
    HFONT font;
    HDC dc;
    HGDIOBJ old;
    TEXTMETRICA tm{};
    RawFont(int size, int thickness)
    {
        font = CreateFontA(size, 0, 0, 0, thickness * 100, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, NONANTIALIASED_QUALITY,
                           FIXED_PITCH, nullptr);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, font);
        GetTextMetricsA(dc, &tm);
    }
    ~RawFont()
    {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(font);
    }
    RawGlyph Glyph(UINT code) const
    {
        RawGlyph g;
        const DWORD size = GetGlyphOutlineA(dc, code, GGO_BITMAP, &g.gm, 0, nullptr, nullptr);
        g.bits.resize(size);
        if (size != 0) GetGlyphOutlineA(dc, code, GGO_BITMAP, &g.gm, size, g.bits.data(), nullptr);
        g.pitch = static_cast<int>((g.gm.gmBlackBoxX + 31) / 32 * 4);
        return g;
    }
};

// Characters of a Shift-JIS string as GDI codes.
std::vector<UINT> Codes(const std::string& s)
{
    std::vector<UINT> out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const BYTE b = static_cast<BYTE>(s[i]);
        if (IsSjisLeadByte(b) && i + 1 < s.size()) {
            out.push_back(static_cast<UINT>(b) << 8 | static_cast<BYTE>(s[++i]));
        } else {
            out.push_back(b);
        }
    }
    return out;
}

TEST_F(FontTest, CreationDefaultsAndRefusals)
{
    struct Case {
        int type, edge, wantType, wantEdge;
    };
    const Case cases[] = {{-1, -1, 0, 1}, {0, 2, 1, 2}, {1, -1, 1, 1}, {2, 3, 3, 3}, {0, -7, 0, 1}, {1, -3, 1, 1}};
    for (const Case& c : cases) {
        const int font = CreateFontToHandleBody(nullptr, 16, -1, c.type, -1, c.edge, -1, -1);
        ASSERT_NE(font, -1);
        const FontHandleData* f = GetFontRecord(font);
        EXPECT_EQ(f->Type, c.wantType) << c.type << "," << c.edge;
        EXPECT_EQ(f->EdgeSize, c.wantEdge) << c.type << "," << c.edge;
        EXPECT_EQ(f->CharsetIndex, 1);
        EXPECT_GE(f->CellSide, 8);
        EXPECT_EQ(f->CellSide % 8, 0);
        EXPECT_EQ(DeleteFontHandle(font), 0);
        EXPECT_EQ(IsFontHandleValid(font), 0);
    }
    EXPECT_EQ(CreateFontToHandleBody(nullptr, 16, 6, 4, -1, -1, -1, -1), -1);     // no such type
    EXPECT_EQ(CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, -1, 2048), -1);   // check beyond 11 bits
    EXPECT_EQ(CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, 40, -1), -1);     // slot beyond the table
    const int kept = CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, 3, 77);
    EXPECT_EQ(kept, 0x20000000 | 77 << 16 | 3);
    EXPECT_EQ(CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, 3, -1), -1);      // slot in use
    gScreenState.DirectDrawObject = nullptr;
    EXPECT_EQ(CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, -1, -1), -1);
}

TEST_F(FontTest, CellGeometryComesFromTheFaceMetrics)
{
    for (int size : {12, 16, 24, 32, 100}) {
        for (int edge : {-1, 1, 3}) {
            const int font = CreateFontToHandleBody(nullptr, size, 8, -1, -1, edge, -1, -1);
            const FontHandleData* f = GetFontRecord(font);
            ASSERT_NE(f, nullptr);
            const RawFont raw(size, 8);
            const int ring = edge > 0 ? 2 * edge : 0;
            EXPECT_EQ(f->CellSide, (raw.tm.tmMaxCharWidth + ring + 7) / 8 * 8) << size;
            EXPECT_EQ(f->LineHeight, (raw.tm.tmHeight + ring + 1) / 2 * 2) << size;
            EXPECT_EQ(f->Capacity, MemoryCacheCapacity(f->CellSide));
            EXPECT_EQ(f->CacheHeight, f->Capacity * f->CellSide);
            EXPECT_EQ(f->CacheRowBytes, (f->CacheBitsPerPixel * f->CellSide + 7) / 8);
            DeleteFontHandle(font);
        }
    }
    const std::pair<int, int> memory[] = {{8, 2024}, {16, 1280}, {24, 568}, {32, 320}, {128, 20}, {400, 20}};
    for (auto [side, capacity] : memory) EXPECT_EQ(MemoryCacheCapacity(side), capacity) << side;
    struct Texture {
        int side, width, height, capacity;
    };
    for (const Texture& t : {Texture{8, 512, 512, 2024}, Texture{16, 512, 512, 1024}, Texture{24, 512, 512, 441},
                             Texture{176, 1024, 512, 10}}) {
        int w = 0, h = 0, c = 0;
        TextureCacheGeometry(t.side, &w, &h, &c);
        EXPECT_EQ(std::vector<int>({w, h, c}), std::vector<int>({t.width, t.height, t.capacity})) << t.side;
    }
}

TEST_F(FontTest, SlotsFlagsFaceNamesAndTheFontSystem)
{
    ASSERT_EQ(InitFontSystem(), 0);
    const int def = ReadDefaultFontHandle();
    ASSERT_EQ(IsFontHandleValid(def), 1);
    std::vector<int> fonts;
    for (int i = 0; i < 39; ++i) fonts.push_back(CreateFontToHandleBody(nullptr, 12, 6, 0, -1, -1, -1, -1));
    EXPECT_EQ(std::set<int>(fonts.begin(), fonts.end()).count(-1), 0u);
    EXPECT_EQ(CreateFontToHandleBody(nullptr, 12, 6, 0, -1, -1, -1, -1), -1);
    int flag = 5;
    EXPECT_EQ(RegisterFontDeleteFlag(fonts[7], &flag), 0);
    EXPECT_EQ(flag, 0);
    // After a device loss every handle still names its font, with its
    // spacing, and the flag stays with it.
    SetFontSpacing(3, fonts[7]);
    EXPECT_EQ(RecreateAllFonts(), 0);
    for (int font : fonts) EXPECT_EQ(IsFontHandleValid(font), 1);
    EXPECT_EQ(GetFontRecord(fonts[7])->Spacing, 3);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(DeleteFontHandle(fonts[7]), 0);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(DeleteFontHandle(fonts[7]), -1);
    // The freed slot takes the next font.
    EXPECT_EQ(CreateFontToHandleBody(nullptr, 12, 6, 0, -1, -1, -1, -1) & 0xFFFF, fonts[7] & 0xFFFF);

    // A long name is cut at 255 bytes, never inside a character.
    std::string face(254, 'A');
    face += "\x82\xA0";  // あ across bytes 254-255
    DeleteFontHandle(fonts[0]);
    const int named = CreateFontToHandleBody(face.c_str(), 12, 6, 0, -1, -1, -1, -1);
    char name[256];
    ASSERT_EQ(GetFontHandleInfo(named, name, nullptr, nullptr), 0);
    EXPECT_EQ(std::strlen(name), 254u);

    EXPECT_EQ(RecreateDefaultFont(), 0);
    EXPECT_EQ(ReadDefaultFontHandle(), def);
    EXPECT_EQ(EndFontSystem(), 0);
    EXPECT_EQ(IsFontHandleValid(def), 0);
    EXPECT_EQ(IsFontHandleValid(named), 0);
    EXPECT_EQ(LiveFontCount(), 0);
}

// Edged two-level text against the face's own bitmaps with the ring of the
// edge shape painted around them; the measured width is the pen's end.
TEST_F(FontTest, EdgedTextMatchesAReferencePaintedFromTheRawGlyphs)
{
    for (int edge : {0, 1, 2, 3, 4, 5, 9}) {
        target.Fill(kBack);
        const int font = CreateFontToHandleBody(nullptr, 24, 8, 1, -1, edge, -1, -1);
        ASSERT_NE(font, -1);
        const std::string text = "Ag\x82\xA0\x8C\xEA \x81\x40Z";  // A g あ 語 space full-width-space Z
        ASSERT_EQ(PutStringWithFontBody(10, 20, text.c_str(), static_cast<int>(kWhite), font,
                                        static_cast<int>(kRed), 0),
                  0);

        TestImage ref(target->Width, target->Height, MEMIMG_X8R8G8B8);
        ref.Fill(kBack);
        const RawFont raw(24, 8);
        int pen = 0;
        std::vector<std::vector<int>> mark(ref->Height, std::vector<int>(ref->Width, 0));
        for (UINT code : Codes(text)) {
            const RawGlyph g = raw.Glyph(code);
            const int left = 10 + pen + g.gm.gmptGlyphOrigin.x + edge;
            const int top = 20 + raw.tm.tmAscent - g.gm.gmptGlyphOrigin.y + edge;
            if (code != ' ' && code != 0x8140) {
                for (int y = 0; y < static_cast<int>(g.gm.gmBlackBoxY); ++y) {
                    for (int x = 0; x < static_cast<int>(g.gm.gmBlackBoxX); ++x) {
                        if (!g.Ink(x, y)) continue;
                        mark[top + y][left + x] = 1;
                        for (int dy = -edge; dy <= edge; ++dy) {
                            for (int dx = -edge; dx <= edge; ++dx) {
                                int& m = mark[top + y + dy][left + x + dx];
                                if (edge_rings::At(edge, dx, dy) && m != 1) m = 2;
                            }
                        }
                    }
                }
            }
            pen += g.gm.gmCellIncX + 2 * edge;
        }
        for (int y = 0; y < ref->Height; ++y) {
            for (int x = 0; x < ref->Width; ++x) {
                if (mark[y][x] != 0) ref.Set(x, y, mark[y][x] == 1 ? kWhite : kRed);
            }
        }
        int differing = 0;
        for (int y = 0; y < ref->Height; ++y) {
            for (int x = 0; x < ref->Width; ++x) differing += (target.At(x, y) & 0xFFFFFF) != ref.At(x, y);
        }
        EXPECT_EQ(differing, 0) << "edge " << edge;
        EXPECT_EQ(MeasureTextWidthBody(text.c_str(), -1, font, 0), pen);
        int size[2] = {0, 0};
        EXPECT_EQ(DrawTextCore(0, 0, 0, text.c_str(), 0, nullptr, nullptr, 0, font, 0, -1, 1, size), pen);
        EXPECT_EQ(size[0], GetFontRecord(font)->LineHeight);
        EXPECT_EQ(size[1], pen);
        DeleteFontHandle(font);
    }
}

TEST_F(FontTest, MeasuringCountsSpacingLengthAndLeadBytes)
{
    const int font = CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, -1, -1);
    const int a = MeasureTextWidthBody("A", -1, font, 0), b = MeasureTextWidthBody("B", -1, font, 0);
    const int missing = MeasureTextWidthBody("\x85\xA0", -1, font, 0);  // no character there
    ASSERT_GT(a, 0);
    ASSERT_GT(missing, 0);
    SetFontSpacing(2, font);
    EXPECT_EQ(MeasureTextWidthBody("AB", -1, font, 0), a + b + 4);
    SetFontSpacing(0, font);
    EXPECT_EQ(MeasureTextWidthBody("ABCDE", 1, font, 0), a);
    EXPECT_EQ(MeasureTextWidthBody("AAA", 10, font, 0), 3 * a);
    EXPECT_EQ(MeasureTextWidthBody("", -1, font, 0), 0);
    EXPECT_EQ(MeasureTextWidthBody("A", -1, font + 1, 0), -1);
    // A lead byte before the terminator is one character (the missing glyph);
    // one at the last counted position is measured with its trail.
    EXPECT_EQ(MeasureTextWidthBody("A\x81", -1, font, 0), a + missing);
    EXPECT_EQ(MeasureTextWidthBody("\x82\xA0", 1, font, 0), MeasureTextWidthBody("\x82\xA0", -1, font, 0));
    // Longer strings than one character list are measured and drawn whole.
    std::string longText;
    for (int i = 0; i < 700; ++i) longText += static_cast<char>('A' + i % 26);
    int expected = 0;
    for (int i = 0; i < 26; ++i) {
        const int occurrences = 700 / 26 + (i < 700 % 26 ? 1 : 0);
        expected += MeasureTextWidthBody(std::string(1, static_cast<char>('A' + i)).c_str(), -1, font, 0) * occurrences;
    }
    EXPECT_EQ(MeasureTextWidthBody(longText.c_str(), -1, font, 0), expected);
    EXPECT_EQ(PutStringWithFontBody(0, 0, longText.c_str(), 1, font, 0, 0), 0);
    for (int i = 0; i + 1 < 600; i += 2) {  // 300 two-byte kanji, many of them distinct
        longText[i] = static_cast<char>(0x88 + i % 8);
        longText[i + 1] = static_cast<char>(0x9F + i % 50);
    }
    EXPECT_GT(MeasureTextWidthBody(longText.c_str(), -1, font, 0), 0);
}

// A glyph larger than its cell is cut to the cell; the cells around it stay clear.
TEST_F(FontTest, OversizeGlyphsStayInTheirCells)
{
    for (int type : {0, 1, 3}) {
        const int font = CreateFontToHandleBody(nullptr, 32, 6, type, -1, type & 1 ? 2 : -1, -1, -1);
        FontHandleData* f = GetFontRecord(font);
        ASSERT_NE(f, nullptr);
        // Narrow the cells to 8 pixels: the bitmap still holds rows of the wider side.
        f->CellSide = 8;
        f->CellsPerColumn = f->Capacity;
        std::memset(f->CacheBitmap, 0xEE, static_cast<std::size_t>(f->CacheRowBytes) * f->CacheHeight);
        ClearGlyphCache(font);
        EXPECT_GT(MeasureTextWidthBody("\x8C\xEA", -1, font, 0), 8);  // 語 takes cell 0
        const GlyphCacheEntry& g = f->Glyphs[0];
        EXPECT_LE(g.BoxWidth, 8);
        EXPECT_LE(g.BoxHeight, 8);
        const BYTE* cell1 = f->CacheBitmap + f->CacheRowBytes * 8;
        for (int i = 0; i < f->CacheRowBytes * 8; ++i) ASSERT_EQ(cell1[i], 0xEE) << "type " << type;
        DeleteFontHandle(font);
    }
}

TEST_F(FontTest, ClipIsCutToTheImageAndVerticalTextTurns)
{
    const int font = CreateFontToHandleBody(nullptr, 24, 6, 0, -1, -1, -1, -1);
    TestImage small(20, 10, MEMIMG_X8R8G8B8);
    small.Fill(0);
    const RECT wide{-1000, -1000, 1000, 1000};
    EXPECT_GT(DrawTextCore(1, -6, -8, "\x8C\xEA\x8C\xEA", 0xFFFFFF, small.get(), &wide, 1, font, 0, -1, 0, nullptr), 0);
    EXPECT_FALSE(small.Changed(0).empty());
    // Vertical: the glyph's top row lies in the rightmost column, its columns run down.
    target.Fill(0);
    SetPaintState({0, 0, target->Width, target->Height});
    ASSERT_EQ(PutStringWithFontBody(100, 10, "L", 0xFFFFFF, font, 0, 1), 0);
    TestImage horizontal(target->Width, target->Height, MEMIMG_X8R8G8B8);
    horizontal.Fill(0);
    ASSERT_EQ(DrawTextCore(1, 0, 0, "L", 0xFFFFFF, horizontal.get(), nullptr, 1, font, 0, -1, 0, nullptr) > 0, true);
    const FontHandleData* f = GetFontRecord(font);
    int checked = 0;
    for (auto [x, y] : horizontal.Changed(0)) {
        // (x, y) of the upright glyph goes to (100 + lh - 1 - y, 10 + x).
        EXPECT_EQ(target.At(100 + f->LineHeight - 1 - y, 10 + x) & 0xFFFFFF, 0xFFFFFFu);
        ++checked;
    }
    EXPECT_GT(checked, 10);
    EXPECT_EQ(target.Changed(0).size(), horizontal.Changed(0).size());
}

// On a DirectDraw screen the text goes through a locked view of the back
// surface: the same pixels as on the software screen, none outside the area.
TEST_F(FontTest, DirectDrawPathDrawsWhatTheSoftwareScreenDraws)
{
    for (bool video : {false, true}) {
        const RECT area{0, 0, 50, 48};
        // The software screen's picture first.
        TestImage soft(surface_screen::Screen::kWidth, surface_screen::Screen::kHeight, MEMIMG_X8R8G8B8);
        soft.Fill(0);
        graph_registration::Reset();
        graph_registration::UseSoftwareScreen(soft.get());
        UseScreenFormat32();
        SetPaintState(area);
        int font = CreateFontToHandleBody(nullptr, 16, 6, 1, -1, 1, -1, -1);
        ASSERT_EQ(PutStringWithFontBody(30, 5, "AB\x82\xA0", 0xFFFFFF, font, 0xFF0000, 0), 0);
        DeleteFontHandle(font);

        surface_screen::Screen screen;
        screen.Start(surface_screen::Layout::X8R8G8B8, video);
        SetPaintState(area);
        font = CreateFontToHandleBody(nullptr, 16, 6, 1, -1, 1, -1, -1);
        ASSERT_EQ(PutStringWithFontBody(30, 5, "AB\x82\xA0", 0xFFFFFF, font, 0xFF0000, 0), 0);
        EXPECT_EQ(screen.Differs(screen.Back(), soft), std::make_pair(-1, -1)) << "video " << video;
        EXPECT_FALSE(soft.Changed(0).empty());
        for (auto [x, y] : soft.Changed(0)) EXPECT_LT(x, 50);
        // An invalid handle logs and fails.
        EXPECT_EQ(PutStringWithFontBody(0, 0, "A", 1, font ^ 0x10000, 0, 0), -1);
        DeleteFontHandle(font);
        screen.Stop();
    }
    graph_registration::UseSoftwareScreen(target.get());
}

// Each channel of v lies between those of a and b (inclusive); 5:6:5 words
// for 16 bits, 8:8:8 for 32.
bool ChannelsBetween(int bits, std::uint32_t v, std::uint32_t a, std::uint32_t b)
{
    const int shifts16[3][2] = {{11, 31}, {5, 63}, {0, 31}};
    const int shifts32[3][2] = {{16, 255}, {8, 255}, {0, 255}};
    for (int c = 0; c < 3; ++c) {
        const int shift = bits == 16 ? shifts16[c][0] : shifts32[c][0];
        const std::uint32_t mask = static_cast<std::uint32_t>(bits == 16 ? shifts16[c][1] : shifts32[c][1]);
        const std::uint32_t cv = v >> shift & mask, ca = a >> shift & mask, cb = b >> shift & mask;
        if (cv < std::min(ca, cb) || cv > std::max(ca, cb)) return false;
    }
    return true;
}

// Text that must blend (a blend mode, or an antialiased font) goes through
// the font's own draw screen and is blended onto the screen at its place;
// opaque text of a plain font is painted straight in.
TEST_F(FontTest, BlendedAndAntialiasedTextIsBlendedOntoTheScreen)
{
    for (const int bits : {16, 32}) {
        SCOPED_TRACE(bits);
        const int type = bits == 16 ? MEMIMG_R5G6B5 : MEMIMG_X8R8G8B8;
        const std::uint32_t white = bits == 16 ? 0xFFFFu : kWhite, back = bits == 16 ? 0x2104u : kBack;
        TestImage plain(200, 40, type), blended(200, 40, type), smooth(200, 40, type);
        graph_registration::Reset();
        graph_registration::UseSoftwareScreen(plain.get());
        gScreenState.MemImgBits = bits;
        gScreenState.ScreenColorFormat = *GetMemImgColorFormat(type, 0, 0);
        const int font = CreateFontToHandleBody(nullptr, 24, 6, 0, -1, -1, -1, -1);
        const int smoothFont = CreateFontToHandleBody(nullptr, 24, 6, 2, -1, -1, -1, -1);
        ASSERT_NE(font, -1);
        ASSERT_NE(smoothFont, -1);
        const auto draw = [&](TestImage& img, int f, int mode, int param) {
            img.Fill(back);
            graph_registration::UseSoftwareScreen(img.get());
            SetPaintState({0, 0, 200, 40}, mode, param);
            EXPECT_EQ(PutStringWithFontBody(30, 5, "AB\x8C\xEA", white, f, 0, 0), 0);
        };
        draw(plain, font, 0, 255);
        draw(blended, font, 1, 128);
        draw(smooth, smoothFont, 0, 255);
        const auto drawn = plain.Changed(back);
        ASSERT_GT(drawn.size(), 50u);
        for (auto [x, y] : drawn) ASSERT_EQ(plain.At(x, y), white);
        // Half-blended: the same pixels, all of one colour between the two.
        EXPECT_EQ(blended.Changed(back), drawn);
        const std::uint32_t half = blended.At(drawn[0].first, drawn[0].second);
        EXPECT_NE(half, white);
        EXPECT_TRUE(ChannelsBetween(bits, half, back, white));
        for (auto [x, y] : drawn) ASSERT_EQ(blended.At(x, y), half);
        // Antialiased: coverage levels between the background and white
        // (full coverage is opaque), at the text's place.
        std::set<std::uint32_t> levels;
        std::uint32_t brightest = back;
        for (auto [x, y] : smooth.Changed(back)) {
            const std::uint32_t v = smooth.At(x, y);
            ASSERT_TRUE(ChannelsBetween(bits, v, back, white)) << x << "," << y << " " << std::hex << v;
            levels.insert(v);
            if (ChannelsBetween(bits, brightest, back, v)) brightest = v;
            EXPECT_GE(x, 30);
        }
        EXPECT_GT(levels.size(), 5u);
        const std::uint32_t green = bits == 16 ? brightest >> 5 & 63 : brightest >> 8 & 255;
        EXPECT_EQ(green, bits == 16 ? 63u : 255u) << std::hex << brightest;
        DeleteFontHandle(font);
        DeleteFontHandle(smoothFont);
    }
    graph_registration::Reset();
    graph_registration::UseSoftwareScreen(target.get());
    UseScreenFormat32();
}

// On a 5:5:5 screen, text painted through a converting work surface (a tint
// asks for one, and so does blended text) has its colours in the view's
// layout: the tinted white is grey, antialiased white is white.
TEST_F(FontTest, TextColoursOnAFiveFiveFiveScreen)
{
    surface_screen::Screen screen;
    screen.Start(surface_screen::Layout::X1R5G5B5, false);
    const int font = CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, -1, -1);
    const int smoothFont = CreateFontToHandleBody(nullptr, 16, 6, 2, -1, -1, -1, -1);
    SetPaintState({0, 0, 64, 24}, 0, 255, 0x808080);
    ASSERT_EQ(PutStringWithFontBody(2, 2, "AB", 0x7FFF, font, 0, 0), 0);
    SetPaintState({0, 24, 64, 48});
    ASSERT_EQ(PutStringWithFontBody(2, 26, "AB", 0x7FFF, smoothFont, 0, 0), 0);
    int grey = 0, white = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const std::uint32_t v = screen.At(screen.Back(), x, y);
            if (v == 0) continue;
            if (y < 24) {
                ASSERT_EQ(v, 0x4210u) << x << "," << y;
                ++grey;
            } else {
                ASSERT_EQ(v & 0x8000u, 0u);
                // Antialiased white over black: grey levels, the three
                // channels equal, the brightest nearly white.
                ASSERT_EQ(v >> 10 & 31, v & 31) << x << "," << y;
                ASSERT_EQ(v >> 5 & 31, v & 31) << x << "," << y;
                white += (v & 31) >= 29;
            }
        }
    EXPECT_GT(grey, 20);
    EXPECT_GT(white, 10);
    DeleteFontHandle(font);
    DeleteFontHandle(smoothFont);
    screen.Stop();
    graph_registration::UseSoftwareScreen(target.get());
    UseScreenFormat32();
}

// Every text the game draws, in its fonts, shows without a missing glyph.
TEST_F(FontTest, EveryGameTextHasItsGlyphs)
{
    const std::string root = TELVA_SOURCE_DIR;
    std::set<std::string> texts = {std::string(1, '\xA5')};  // the name entry's dot
    for (const char* file : {"shell.cpp", "texts.cpp", "ranking.cpp", "round.cpp", "main.cpp"}) {
        std::ifstream in(root + "/game/" + file);
        ASSERT_TRUE(in) << file;
        std::stringstream s;
        s << in.rdbuf();
        const std::string src = s.str();
        const std::regex literal("\"((?:[^\"\\\\\\n]|\\\\.)*)\"");
        for (auto it = std::sregex_iterator(src.begin(), src.end(), literal); it != std::sregex_iterator(); ++it) {
            std::string sjis;
            if (Utf8ToSjis((*it)[1].str(), &sjis)) texts.insert(sjis);
        }
    }
    ASSERT_GT(texts.size(), 20u);
    const RawFont raw(24, 9);
    const RawGlyph missing = raw.Glyph(0x85A0);
    std::set<UINT> codes;
    for (const std::string& t : texts) {
        for (UINT code : Codes(t)) codes.insert(code);
    }
    for (UINT code : codes) {
        if (code < 0x20) continue;
        const RawGlyph g = raw.Glyph(code);
        const bool same = g.bits == missing.bits && g.gm.gmBlackBoxX == missing.gm.gmBlackBoxX &&
                          g.gm.gmCellIncX == missing.gm.gmCellIncX;
        EXPECT_FALSE(same) << "code " << std::hex << code;
    }
    // And they all draw through the game's fonts.
    for (int size : {12, 24, 32, 100}) {
        const int font = CreateFontToHandleBody(nullptr, size, 9, 1, -1, -1, -1, -1);
        for (const std::string& t : texts) EXPECT_EQ(PutStringWithFontBody(0, 0, t.c_str(), 1, font, 0, 0), 0);
        DeleteFontHandle(font);
    }
}

// The memory-image painters' pixel rules, on hand-made cells.
TEST(TextPainterTest, PixelRulesPerTypeAndDepth)
{
    struct Case {
        int type, depth;
        BYTE cell;
        std::uint32_t before, want;
    };
    // Text colour white, edge colour black (32 bits) or their 16-bit forms.
    const Case cases[] = {
        {1, 16, 0, 0x1234, 0x1234},                        // empty: unchanged
        {1, 16, 1, 0x1234, 0xFFFF},                        // glyph: text colour
        {1, 16, 2, 0x1234, 0x0000},                        // ring: edge colour
        {2, 32, 15, 0x11223344, 0xFFFFFFFF},               // full coverage is opaque
        {2, 32, 1, 0x11223344, 0x11FFFFFF},                // a level is 17 steps of alpha
        {3, 32, 0xFF, 0, 0xFFFFFFFF},                      // g = 15: alpha 255 whatever e is
        {3, 32, 0x30, 0, 0x33000000},                      // g = 0, e = 3: edge with alpha 51
        // g = 8 over e = 15: alpha 136 over an opaque edge is opaque, the
        // channels 136 of the way to white (137 / 256 of the way).
        {3, 32, 0xF8, 0, 0xFF888888},
        {3, 32, 0x0E, 0, 0xEEFFFFFF},                      // g = 14, e = 0: white, alpha 238
        {3, 16, 0xF8, 0, 0x00FF8430},                      // 5:6:5 channels apart; alpha in byte 2
        {2, 16, 15, 0xAA000000, 0xAAFFFFFF},               // byte 3 kept at 16 bits
    };
    for (const Case& c : cases) {
        std::uint32_t pixel = c.before;
        const BYTE cell[1] = {c.cell};
        GlyphPaint p{};
        p.Pixels = reinterpret_cast<BYTE*>(&pixel);
        p.Pitch = 4;
        p.ImageWidth = p.ImageHeight = 1;
        p.Clip = RECT{0, 0, 1, 1};
        p.Cache = cell;
        p.CacheRowBytes = 1;
        p.W = p.H = 1;
        p.Type = c.type;
        p.Colour = c.depth == 16 ? 0xFFFF : 0xFFFFFF;
        p.EdgeColour = 0;
        p.Trans = 1;
        p.Depth = c.depth;
        PaintGlyphToMemImg(p);
        const std::uint32_t mask = c.depth == 16 && c.type < 2 ? 0xFFFF : 0xFFFFFFFF;
        EXPECT_EQ(pixel & mask, c.want & mask) << "type " << c.type << " depth " << c.depth << " cell " << int(c.cell);
    }
}

TEST(TextPainterTest, VerticalMappingAndClipping)
{
    // A 10 by 16 box of distinct values (type 1 paints 1 as text, 2 as edge).
    std::vector<BYTE> cell(10 * 16);
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 10; ++c) cell[r * 10 + c] = (r + c) % 2 + 1;
    }
    std::vector<std::uint32_t> image(120 * 60, 0x55);
    GlyphPaint p{};
    p.Pixels = reinterpret_cast<BYTE*>(image.data());
    p.Pitch = 120 * 4;
    p.ImageWidth = 120;
    p.ImageHeight = 60;
    p.Clip = RECT{0, 0, 120, 60};
    p.DestX = 100;  // right edge, exclusive
    p.DestY = 20;
    p.Cache = cell.data();
    p.CacheRowBytes = 10;
    p.W = 10;
    p.H = 16;
    p.Type = 1;
    p.Colour = 0xFFFFFF;
    p.EdgeColour = 0xFF0000;
    p.Trans = 1;
    p.Vertical = 1;
    p.Depth = 32;
    PaintGlyphToMemImg(p);
    const auto at = [&](int x, int y) { return image[y * 120 + x]; };
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(at(99, 20 + c), cell[c] == 1 ? 0xFFFFFFu : 0xFF0000u);             // first row
        EXPECT_EQ(at(84, 20 + c), cell[15 * 10 + c] == 1 ? 0xFFFFFFu : 0xFF0000u);   // last row
    }
    EXPECT_EQ(at(83, 20), 0x55u);
    EXPECT_EQ(at(99, 30), 0x55u);
    // A clip cutting the right part off removes the top rows of vertical text.
    std::fill(image.begin(), image.end(), 0x55);
    p.Clip = RECT{0, 0, 95, 60};
    PaintGlyphToMemImg(p);
    EXPECT_EQ(at(95, 20), 0x55u);
    EXPECT_NE(at(94, 20), 0x55u);
    // Transparent 0 clears the empty pixels of the box.
    std::fill(image.begin(), image.end(), 0x55);
    cell[0] = 0;
    p.Clip = RECT{0, 0, 120, 60};
    p.Trans = 0;
    PaintGlyphToMemImg(p);
    EXPECT_EQ(at(99, 20), 0u);
}

}  // namespace

namespace {

// The face's own 17-level glyph of a code.
struct GreyGlyph {
    GLYPHMETRICS gm{};
    std::vector<BYTE> levels;
    int pitch = 0;
    int Level(int x, int y) const { return levels[static_cast<std::size_t>(y) * pitch + x]; }
};

GreyGlyph RawGrey(const RawFont& raw, UINT code)
{
    GreyGlyph g;
    const DWORD size = GetGlyphOutlineA(raw.dc, code, GGO_GRAY4_BITMAP, &g.gm, 0, nullptr, nullptr);
    g.levels.resize(size);
    if (size != 0) GetGlyphOutlineA(raw.dc, code, GGO_GRAY4_BITMAP, &g.gm, size, g.levels.data(), nullptr);
    g.pitch = static_cast<int>((g.gm.gmBlackBoxX + 3) / 4 * 4);
    return g;
}

// The cache entry of a character, cached by a measure of it.
const GlyphCacheEntry& CachedEntry(int font, const char* character)
{
    EXPECT_GE(MeasureTextWidthBody(character, -1, font, 0), 0);
    const FontHandleData* f = GetFontRecord(font);
    CharListEntry c{};
    c.Bytes[0] = static_cast<BYTE>(character[0]);
    c.Bytes[1] = static_cast<BYTE>(character[0] != 0 ? character[1] : 0);
    const FontCodeMapEntry& m = f->CodeMap[CharKey(c)];
    EXPECT_EQ(m.Cached, 1) << character;
    return f->Glyphs[m.Entry];
}

}  // namespace

// Antialiased memory cells hold a byte per pixel: grey level - 1 (level 0
// and level 1 both 0); with an edge the high nibble holds the edge's level
// - 1, the levels L of the glyph pixels whose edge shape reaches the pixel
// combined in the order they are visited (row by row) as the texture cache
// combines them, E = (256 - (16 - E)(16 - L)) >> 4, and the glyph sits edge
// size pixels in. Worked from the face's own grey bitmaps.
TEST_F(FontTest, AntialiasedMemoryCellsHoldTheGreyLevels)
{
    const RawFont raw(24, 6);
    struct Case {
        int type, edge;
    };
    for (const Case c : {Case{2, -1}, Case{3, 0}, Case{3, 1}, Case{3, 2}, Case{3, 3}, Case{3, 4}, Case{3, 5},
                         Case{3, 9}}) {
        const int font = CreateFontToHandleBody(nullptr, 24, 6, c.type, -1, c.edge, -1, -1);
        ASSERT_NE(font, -1);
        const FontHandleData* f = GetFontRecord(font);
        ASSERT_EQ(f->TextureCache, 0);
        ASSERT_EQ(f->CacheBitsPerPixel, 8);
        const int e = c.type == 3 ? c.edge : 0;
        int fullLevels = 0, softLevels = 0;
        for (const char* ch : {"A", "g", "\x8C\xEA", "\x82\xA0"}) {  // A g 語 あ
            SCOPED_TRACE(testing::Message() << "type " << c.type << " edge " << c.edge << " " << Codes(ch)[0]);
            const GlyphCacheEntry& g = CachedEntry(font, ch);
            const GreyGlyph grey = RawGrey(raw, Codes(ch)[0]);
            const int w = static_cast<int>(grey.gm.gmBlackBoxX), h = static_cast<int>(grey.gm.gmBlackBoxY);
            ASSERT_LE(w + 2 * e, f->CellSide);
            ASSERT_LE(h + 2 * e, f->CellSide);
            EXPECT_EQ(g.BoxWidth, w + 2 * e);
            EXPECT_EQ(g.BoxHeight, h + 2 * e);
            EXPECT_EQ(g.Advance, grey.gm.gmCellIncX + 2 * e);
            EXPECT_EQ(g.XOffset, grey.gm.gmptGlyphOrigin.x);
            EXPECT_EQ(g.YOffset, raw.tm.tmAscent - grey.gm.gmptGlyphOrigin.y);
            const BYTE* cell = f->CacheBitmap + static_cast<std::ptrdiff_t>(f->CacheRowBytes) * f->CellSide * g.CacheSlot;
            for (int y = 0; y < f->CellSide; ++y) {
                for (int x = 0; x < f->CellSide; ++x) {
                    const int gx = x - e, gy = y - e;
                    const int level = gx >= 0 && gy >= 0 && gx < w && gy < h ? grey.Level(gx, gy) : 0;
                    int want = level > 0 ? level - 1 : 0;
                    if (c.type == 3) {
                        int ring = 0;
                        for (int sy = gy - e; sy <= gy + e; ++sy) {
                            for (int sx = gx - e; sx <= gx + e; ++sx) {
                                // The glyph pixel whose shape reaches here.
                                if (sx < 0 || sy < 0 || sx >= w || sy >= h || !edge_rings::At(e, gx - sx, gy - sy))
                                    continue;
                                ring = (256 - (16 - ring) * (16 - grey.Level(sx, sy))) >> 4;
                            }
                        }
                        want |= std::max(ring - 1, 0) << 4;
                    }
                    ASSERT_EQ(cell[f->CacheRowBytes * y + x], want) << x << "," << y;
                    fullLevels += level == 16;
                    softLevels += level > 1 && level < 16;
                }
            }
        }
        EXPECT_GT(fullLevels, 0);
        EXPECT_GT(softLevels, 0);  // the glyphs really have grey levels
        DeleteFontHandle(font);
    }
}

// The ring of an edge wider than 4, worked out from runs of glyph pixels, is
// the one painted glyph pixel by glyph pixel over the whole square, the
// rounding of each combination in its order included: random glyphs, thin
// and full, of two levels and of grey levels (soft ones often, where the
// rounding shows), at edges 5 to 12.
TEST(SquareEdgeRing, GivesTheLevelsOfThePixelByPixelPainting)
{
    std::mt19937 random(54);
    int rounded = 0;
    for (int round = 0; round < 400; ++round) {
        const int w = 1 + static_cast<int>(random() % 24), h = 1 + static_cast<int>(random() % 24);
        const int e = 5 + static_cast<int>(random() % 8);
        const bool twoLevel = round % 4 == 0;
        const unsigned density = random() % 101;  // percent of glyph pixels with ink
        std::vector<BYTE> levels(static_cast<std::size_t>(w) * h);
        for (BYTE& level : levels) {
            const bool ink = random() % 100 < density;
            const unsigned soft = 1 + random() % 4, any = 1 + random() % 16;
            level = static_cast<BYTE>(!ink ? 0 : twoLevel ? 16 : random() % 2 ? soft : any);
        }
        const int ringW = w + 2 * e, ringH = h + 2 * e;
        std::vector<BYTE> want(static_cast<std::size_t>(ringW) * ringH, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int dy = -e; dy <= e; ++dy)
                    for (int dx = -e; dx <= e; ++dx) {
                        const int level = levels[static_cast<std::size_t>(y) * w + x];
                        BYTE& ring = want[static_cast<std::size_t>(y + e + dy) * ringW + (x + e + dx)];
                        const int before = ring;
                        ring = static_cast<BYTE>((256 - (16 - ring) * (16 - level)) >> 4);
                        rounded += level > 0 && before > 0 && ring != std::max(before, level);
                    }
        std::vector<BYTE> got(want.size(), 0xEE);
        SquareEdgeRingLevels(levels.data(), w, h, e, got.data());
        ASSERT_EQ(got, want) << "round " << round << ": " << w << " x " << h << ", edge " << e;
    }
    EXPECT_GT(rounded, 1000);
}

// Cells are taken in ring order; a new glyph evicts the one that held its
// cell. A batch holds at most 256 characters and never more than the
// capacity; what does not fit is rendered one at a time while the string is
// measured or drawn.
TEST_F(FontTest, TheRingEvictsInOrderAndABatchHoldsAtMost256)
{
    auto key = [](const char* ch) {
        CharListEntry c{};
        c.Bytes[0] = static_cast<BYTE>(ch[0]);
        c.Bytes[1] = static_cast<BYTE>(ch[0] != 0 ? ch[1] : 0);
        return CharKey(c);
    };
    CharListEntry list[kTextCharListMax];
    int count = 0;

    // Cells of 128 pixels or more: a memory cache of 20. A batch on an empty cache
    // takes the first 20 characters and leaves the ring at the start again.
    const int big = CreateFontToHandleBody(nullptr, 160, 6, 0, -1, -1, -1, -1);
    FontHandleData* f = GetFontRecord(big);
    ASSERT_EQ(f->Capacity, 20);
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXY";  // 25
    ASSERT_EQ(CacheStringGlyphs(big, letters.c_str(), -1, list, &count, nullptr), 0);
    EXPECT_EQ(count, 25);
    EXPECT_EQ(f->RingIndex, 0);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(f->CodeMap[static_cast<BYTE>(letters[i])].Cached, i < 20 ? 1 : 0) << letters[i];
    // Measured on an empty cache: cells 0 to 19, then 0 to 4 again for the
    // last five, which evict the first five.
    ClearGlyphCache(big);
    ASSERT_GT(MeasureTextWidthBody(letters.c_str(), -1, big, 0), 0);
    EXPECT_EQ(f->RingIndex, 5);
    for (int i = 0; i < 25; ++i) {
        SCOPED_TRACE(letters.substr(i, 1));
        const FontCodeMapEntry& m = f->CodeMap[static_cast<BYTE>(letters[i])];
        if (i < 5) {
            EXPECT_EQ(m.Cached, 0);
            continue;
        }
        ASSERT_EQ(m.Cached, 1);
        EXPECT_EQ(m.Entry, i % 20);
        EXPECT_EQ(f->Glyphs[m.Entry].CacheSlot, i % 20);
        EXPECT_EQ(f->Glyphs[m.Entry].BackLink, static_cast<BYTE>(letters[i]));
    }
    // Twice the same new character in one string: two cells, the map on the later.
    ASSERT_EQ(CacheStringGlyphs(big, "ZZ", -1, list, &count, nullptr), 0);
    EXPECT_EQ(f->RingIndex, 7);
    EXPECT_EQ(f->CodeMap['Z'].Entry, 6);
    EXPECT_EQ(f->Glyphs[5].BackLink, 'Z');
    EXPECT_EQ(f->CodeMap['F'].Cached, 0);  // cell 5 was F's

    // 300 distinct two-byte characters on a cache of 1280: one batch of
    // 256 through one device context, then one at a time.
    const int font = CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, -1, -1);
    f = GetFontRecord(font);
    ASSERT_EQ(f->Capacity, 1280);
    std::string kanji;
    for (int lead = 0x88; kanji.size() < 600; ++lead) {
        for (int trail = lead == 0x88 ? 0x9F : 0x40; trail <= 0xFC && kanji.size() < 600; ++trail) {
            if (trail == 0x7F) continue;
            kanji += static_cast<char>(lead);
            kanji += static_cast<char>(trail);
        }
    }
    ASSERT_EQ(CacheStringGlyphs(font, kanji.c_str(), -1, list, &count, nullptr), 0);
    EXPECT_EQ(count, 300);
    EXPECT_EQ(f->RingIndex, 256);
    EXPECT_EQ(f->CodeMap[key(kanji.c_str() + 2 * 255)].Cached, 1);
    EXPECT_EQ(f->CodeMap[key(kanji.c_str() + 2 * 256)].Cached, 0);
    ClearGlyphCache(font);
    HeadlessFailCall("CreateCompatibleDC", 1 << 30);  // counts the contexts, fails none
    ASSERT_GT(MeasureTextWidthBody(kanji.c_str(), -1, font, 0), 0);
    EXPECT_EQ(f->RingIndex, 300);
    EXPECT_EQ(HeadlessFaultCalls("CreateCompatibleDC"), 1 + 44);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(f->CodeMap[key(kanji.c_str() + 2 * i)].Entry, i) << i;
    HeadlessClearFaults();
    DeleteFontHandle(font);
    DeleteFontHandle(big);
}

// Each failure of a font's creation logs its line, gives -1 and leaves no
// record, no GDI font and no tracked block; a face refused in the asked
// character set is tried in the default set, then (named faces only) in the
// Shift-JIS set.
TEST_F(FontTest, CreationFailuresLogTheirLineAndLeaveNothing)
{
    struct LogToDebugger {  // the log lines go to the debugger output while this lives
        LogToDebugger() { UserWindowFlag = 1; }
        ~LogToDebugger() { UserWindowFlag = 0; }
    } logToDebugger;
    const int blocks = gHeap.MemBlockCount;
    const int gdiFonts = LiveFontCount();
    const char* const named = "TelvaSans";
    struct Fault {
        const char* point;
        int count;  // 0: counts the calls, fails none
    };
    struct Case {
        const char* name;
        const char* face;
        int charset;
        std::vector<Fault> faults;
        std::vector<int> calls;  // calls asked of each fault point, in order
        const char* log;         // null: the font is made
    };
    const std::vector<Case> cases = {
        {"named, refused in Shift-JIS: the default set", named, 1,
         {{"CreateFontA:128", 1}, {"CreateFontA:1", 0}}, {1, 1}, nullptr},
        {"named, Hangeul and default refused: Shift-JIS", named, 2,
         {{"CreateFontA:129", 1}, {"CreateFontA:1", 1}, {"CreateFontA:128", 0}}, {1, 1, 1}, nullptr},
        {"named, refused in all three", named, 2,
         {{"CreateFontA:129", -1}, {"CreateFontA:1", -1}, {"CreateFontA:128", -1}}, {1, 1, 1},
         "指定のフォントの作成に失敗しました"},
        {"default face, refused in Shift-JIS: the default set", nullptr, 1,
         {{"CreateFontA:128", 1}, {"CreateFontA:1", 0}}, {1, 1}, nullptr},
        {"default face, no Shift-JIS try after the default set", nullptr, 2,
         {{"CreateFontA:129", -1}, {"CreateFontA:1", -1}, {"CreateFontA:128", 0}}, {1, 1, 0},
         "フォントの作成に失敗しました"},
        {"no memory device context", nullptr, 1, {{"CreateCompatibleDC", 1}}, {1}, "ＤＣの取得に失敗しました"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const Fault& f : c.faults) HeadlessFailCall(f.point, f.count == 0 ? 1 << 30 : 1, f.count == 0 ? 1 : f.count);
        HeadlessTakeDebugOutput();
        const int font = CreateFontToHandleBody(c.face, 16, 6, 0, c.charset, -1, -1, -1);
        const std::string log = HeadlessTakeDebugOutput();
        for (std::size_t i = 0; i < c.faults.size(); ++i) EXPECT_EQ(HeadlessFaultCalls(c.faults[i].point), c.calls[i]) << c.faults[i].point;
        HeadlessClearFaults();
        if (c.log == nullptr) {
            EXPECT_NE(font, -1);
            EXPECT_EQ(log.find("失敗"), std::string::npos) << log;
            DeleteFontHandle(font);
        } else {
            EXPECT_EQ(font, -1);
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        }
        EXPECT_EQ(LiveFontCount(), gdiFonts);
        EXPECT_EQ(gHeap.MemBlockCount, blocks);
    }

    // Each allocation in turn: the record, the cache bitmap, then those of
    // the draw screen, until the creation needs no more.
    const char* const record = "フォント管理用メモリ領域の確保に失敗しました";
    const char* const bitmap = "フォントのキャッシュ用メモリの確保に失敗しました in CreateFontToHandle";
    const char* const screen = "フォント用描画スクリーンの作成に失敗しました";
    std::vector<int> seen;  // 0 record, 1 bitmap, 2 draw screen
    for (int nth = 1; nth < 100; ++nth) {
        SCOPED_TRACE(testing::Message() << "allocation " << nth);
        HeadlessFailCall("HeapAlloc", nth);
        HeadlessTakeDebugOutput();
        const int font = CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, -1, -1);
        const std::string log = HeadlessTakeDebugOutput();
        HeadlessClearFaults();
        if (font != -1) {
            DeleteFontHandle(font);
            break;
        }
        const int which = log.find(record) != std::string::npos   ? 0
                          : log.find(bitmap) != std::string::npos ? 1
                          : log.find(screen) != std::string::npos ? 2
                                                                  : -1;
        ASSERT_NE(which, -1) << log;
        seen.push_back(which);
        EXPECT_EQ(LiveFontCount(), gdiFonts);
        EXPECT_EQ(gHeap.MemBlockCount, blocks);
    }
    ASSERT_GE(seen.size(), 3u);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);
    for (std::size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i], 2) << i;
    // and the table is as before: a font takes the first slot
    const int font = CreateFontToHandleBody(nullptr, 16, 6, 0, -1, -1, -1, -1);
    EXPECT_EQ(font & 0xFFFF, 0);
    DeleteFontHandle(font);
}

// A face that is not there, or holds no Japanese text, gives a font in the
// default Japanese face, and the log names the face used in its place; a
// face that is there, by any of its names, or no face at all, gives none.
TEST_F(FontTest, AFaceServedByAnotherIsNamedInTheLog)
{
    struct LogToDebugger {  // the log lines go to the debugger output while this lives
        LogToDebugger() { UserWindowFlag = 1; }
        ~LogToDebugger() { UserWindowFlag = 0; }
    } logToDebugger;
    const struct {
        const char* face;
        const char* log;  // null: no line
    } cases[] = {
        {"No Such Face 12345", "指定のフォント No Such Face 12345 が無いため、IPAGothic を使用します"},
        {"DejaVu Sans", "指定のフォント DejaVu Sans が無いため、IPAGothic を使用します"},
        {"IPAGothic", nullptr},
        {"IPAゴシック", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.face == nullptr ? "(no face)" : c.face);
        HeadlessTakeDebugOutput();
        const int font = CreateFontToHandleBody(c.face, 16, 6, 0, -1, -1, -1, -1);
        const std::string log = HeadlessTakeDebugOutput();
        ASSERT_NE(font, -1);
        if (c.log != nullptr) {
            EXPECT_NE(log.find(c.log), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("指定のフォント"), std::string::npos) << log;
        }
        EXPECT_EQ(DeleteFontHandle(font), 0);
    }
}

namespace {

class FontEngineTest : public GraphicsTest {};

// A font whose cache could not be one block of the heap is refused with a
// log line, leaving no font or face behind (an edge size in the billions
// among them).
TEST_F(FontEngineTest, AFontTooLargeToCacheIsRefused)
{
    Start();
    const int faces = LiveFontCount();
    const int edges[] = {7320, 20000, 1 << 30, 0x7FFFFFFF};
    for (const int edge : edges) {
        EXPECT_EQ(CreateFontToHandle(nullptr, 16, 6, 1, -1, edge, -1, -1), -1) << edge;
        EXPECT_EQ(CreateFontToHandle(nullptr, 16, 6, 3, -1, edge, -1, -1), -1) << edge;
    }
    EXPECT_EQ(CountLines("フォントが大きすぎるため、文字キャッシュを作成できません"), 2 * static_cast<long>(std::size(edges)));
    EXPECT_EQ(LiveFontCount(), faces);
}

// An edge wider than the font's glyphs can be (its height or its widest
// character) is refused with a log line, leaving nothing behind, for both
// edged types and both caches; an edge that wide is made, measured and drawn.
TEST_F(FontEngineTest, AnEdgeWiderThanTheGlyphsIsRefused)
{
    const char* const wider = "フォントの縁の太さ";
    for (const int textures : {0, 1}) {
        Start(0, 16, textures);
        long refusals = 0;  // the log starts anew with the engine
        EXPECT_EQ(CreateFontToHandle(nullptr, 63, 2, 1, -1, 479, -1, -1), -1);
        ++refusals;
        for (const int size : {16, 63}) {
            const RawFont raw(size, 2);
            const int faces = LiveFontCount();
            const long blocks = gHeap.MemBlockCount;
            const int span = std::max(raw.tm.tmHeight, raw.tm.tmMaxCharWidth);
            for (const int type : {1, 3}) {
                SCOPED_TRACE(testing::Message() << "textures " << textures << " size " << size << " type " << type);
                EXPECT_EQ(CreateFontToHandle(nullptr, size, 2, type, -1, span + 1, -1, -1), -1);
                ++refusals;
                EXPECT_EQ(LiveFontCount(), faces);
                EXPECT_EQ(gHeap.MemBlockCount, blocks);
                const int widest = CreateFontToHandle(nullptr, size, 2, type, -1, span, -1, -1);
                ASSERT_NE(widest, -1);
                EXPECT_EQ(GetFontRecord(widest)->TextureCache, textures);
                EXPECT_GT(MeasureTextWidth("AB", 2, widest, 0), 4 * span);
                EXPECT_EQ(PutStringWithFont(0, 0, "AB", MakeScreenColor(255, 255, 255), widest,
                                            MakeScreenColor(255, 0, 0), 0),
                          0);
                DeleteFontHandle(widest);
            }
        }
        EXPECT_EQ(CountLines(wider), refusals);
        EndEngine();
    }
}

// The presented picture, one raw value per pixel.
std::vector<DWORD> PresentedPicture()
{
    SelectDrawTarget(-2);
    PresentScreen();
    const HeadlessFrame frame = HeadlessLastFrame();
    std::vector<DWORD> all;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) all.push_back(frame.At(x, y));
    return all;
}

// Text of a memory-cache font under the mask, on the DirectDraw path and on
// the software screen, two-level and blended: it reaches the open pixels as
// it does without the mask, and the protected ones keep what they had.
TEST_F(FontEngineTest, MaskedTextReachesTheOpenPixelsOnly)
{
    for (const int software : {0, 1}) {
        Start(software);
        for (const int type : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "software " << software << " type " << type);
            const int font = CreateFontToHandle(nullptr, 24, 6, type, -1, 2, -1, -1);
            ASSERT_NE(font, -1);
            ASSERT_EQ(GetFontRecord(font)->TextureCache, 0);
            const auto scene = [&] {
                ASSERT_EQ(SelectDrawTarget(-2), 0);
                EnableMaskScreen(0);
                PaintBox(0, 0, 640, 480, MakeScreenColor(40, 90, 160), 1);
                if (IsMaskScreenCreated()) EnableMaskScreen(1);
                for (int row = 0; row < 4; ++row)
                    ASSERT_EQ(PutStringWithFont(8 + row * 37, 40 + row * 100, "WAVE g\x8C\xEA\x82\xA0 MASKED TEXT",
                                                MakeScreenColor(250, 250, 250), font, MakeScreenColor(230, 20, 20),
                                                0),
                              0);
            };
            scene();
            const std::vector<DWORD> unmasked = PresentedPicture();
            ASSERT_EQ(CreateMaskScreen(), 0);
            // Protected: a band across the middle and every fourth column.
            const auto guarded = [](int x, int y) { return (x >= 250 && x < 400) || x % 4 == 0 || (y >= 150 && y < 170); };
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) gMaskScreen.Buffer[y * gMaskScreen.Pitch + x] = guarded(x, y) ? 1 : 0;
            scene();
            ASSERT_EQ(GetMaskInEffect(), 1);
            const std::vector<DWORD> masked = PresentedPicture();
            const DWORD back = unmasked[0];
            int wrong = 0, shown = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 640; ++x) {
                    const std::size_t i = static_cast<std::size_t>(y) * 640 + x;
                    const DWORD want = guarded(x, y) ? back : unmasked[i];
                    shown += !guarded(x, y) && unmasked[i] != back;
                    if (masked[i] != want && ++wrong <= 5)
                        ADD_FAILURE() << "(" << x << ", " << y << "): " << std::hex << masked[i] << " not " << want;
                }
            EXPECT_EQ(wrong, 0);
            EXPECT_GT(shown, 2000);
            DeleteMaskScreen();
            DeleteFontHandle(font);
        }
        EndEngine();
    }
}

// On the software front screen each text reaches the window at once, down
// to its line's last row: the bottom of an edge-4 ring lies below the size
// and three rows.
TEST_F(FontEngineTest, EdgedTextOnTheSoftwareFrontScreenReachesTheWindowWhole)
{
    Start(1);
    const int font = CreateFontToHandle(nullptr, 24, 6, 1, -1, 4, -1, -1);
    ASSERT_NE(font, -1);
    const FontHandleData* f = GetFontRecord(font);
    ASSERT_GT(f->LineHeight, f->Size + 3);
    ASSERT_EQ(SelectDrawTarget(-4), 0);
    const int top = 100;
    ASSERT_EQ(PutStringWithFont(10, top, "gjpqy", MakeScreenColor(255, 255, 255), font, MakeScreenColor(255, 0, 0), 0),
              0);
    int deepest = 0;
    EXPECT_EQ(CountWindowPixelsMissingFromFront([&](int y, WORD image) {
                  if (image == 0xF800) deepest = std::max(deepest, y);
              }),
              0);
    EXPECT_GE(deepest, top + f->Size + 3);  // the ring's bottom rows
}

// A size beyond a surface's side either way, or a thickness that is negative
// or whose weight overflows, is refused with its line before anything is
// made; the values at the edges are fonts (the largest sizes then too large
// for a cache).
TEST_F(FontEngineTest, SizesAndThicknessesTheFontLayerCannotHoldAreRefused)
{
    Start();
    const int faces = LiveFontCount();
    const long blocks = gHeap.MemBlockCount;
    const char* const refused = "フォントのサイズ";
    const char* const tooLarge = "フォントが大きすぎるため";
    struct Case {
        int size, thickness;
    };
    const Case bad[] = {{INT_MIN, 6},  {INT_MIN + 1, 6}, {-65536, 6},      {65536, 6},    {INT_MAX, 6},
                        {16, INT_MIN}, {16, -2},         {16, 21474837}, {16, INT_MAX},
                        {INT_MIN, INT_MAX}};
    for (const Case c : bad) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " thickness " << c.thickness);
        for (int type : {0, 1, 3}) EXPECT_EQ(CreateFontToHandle(nullptr, c.size, c.thickness, type, -1, -1, -1, -1), -1);
        EXPECT_EQ(LiveFontCount(), faces);
        EXPECT_EQ(gHeap.MemBlockCount, blocks);
    }
    EXPECT_EQ(CountLines(refused), 3 * static_cast<long>(std::size(bad)));
    EXPECT_EQ(CountLines(tooLarge), 0);

    const Case good[] = {{1, 6}, {0, 6}, {-1, -1}, {-2, 6}, {-16, 6}, {16, 0}, {16, 10}, {2, 10}, {16, 11}, {16, 21474836}};
    for (const Case c : good) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " thickness " << c.thickness);
        const int font = CreateFontToHandle(nullptr, c.size, c.thickness, 1, -1, -1, -1, -1);
        ASSERT_NE(font, -1);
        const FontHandleData* f = GetFontRecord(font);
        EXPECT_EQ(f->Size, c.size == -1 ? 16 : c.size);
        EXPECT_GT(f->LineHeight, 0);
        EXPECT_LE(f->LineHeight, 40);
        EXPECT_GT(MeasureTextWidth("A", -1, font, 0), 0);
        DeleteFontHandle(font);
    }
    const int heavy = CreateFontToHandle(nullptr, 24, 10, 0, -1, -1, -1, -1);
    const int light = CreateFontToHandle(nullptr, 24, 0, 0, -1, -1, -1, -1);
    EXPECT_GT(MeasureTextWidth("AAAA", -1, heavy, 0), MeasureTextWidth("AAAA", -1, light, 0));  // bold is wider
    DeleteFontHandle(heavy);
    DeleteFontHandle(light);
    // The largest sizes pass this test and are then too large to cache.
    for (int size : {65535, -65535}) EXPECT_EQ(CreateFontToHandle(nullptr, size, 6, 1, -1, -1, -1, -1), -1) << size;
    EXPECT_EQ(CountLines(tooLarge), 2);
    EXPECT_EQ(CountLines(refused), 3 * static_cast<long>(std::size(bad)));
    EXPECT_EQ(LiveFontCount(), faces);
}

}  // namespace
