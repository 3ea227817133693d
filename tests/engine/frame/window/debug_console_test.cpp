// The debug console's text: line count, wrapping, scrolling, control bytes
// and its font.
#include "engine/frame/text/input_text_fixture.h"

#include <algorithm>
#include <set>

#include "engine/ddraw/screen.h"
#include "engine/graphics/font.h"
#include "engine/soft/render_state.h"
#include "support/paint_test_images.h"
#include "support/graph_registration.h"

namespace input_text_test {
namespace {

class DebugConsoleTest : public InputTextFixture {
protected:
    void SetUp() override
    {
        // The base set-up clears the console and window state, so it has to run before the window
        // and the console are made.
        InputTextFixture::SetUp();
        MakeMainWindow();
        // InitDebugConsole only needs a screen layer that is up.
        gScreenState.DirectDrawObject = reinterpret_cast<DirectDraw*>(&screenUp_);
        ASSERT_EQ(InitDebugConsole(), 0);
        ASSERT_EQ(IsFontHandleValid(gDebugConsole.Font), 1);
    }
    void TearDown() override
    {
        // Must precede the base TearDown, which expects the tracked block count to be back where
        // it was before the font was made.
        ReleaseDebugConsoleFont();
        EXPECT_EQ(LiveFontCount(), 0);
        graph_registration::Reset();
        gScreenState = ScreenState{};
        InputTextFixture::TearDown();
    }
    // Only its address is used, as a DirectDraw pointer that is not null. There is no object
    // behind it, so nothing in these tests may call through it.
    int screenUp_ = 0;
    static std::string Line(int i) { return gDebugConsole.Text[i]; }
};

TEST_F(DebugConsoleTest, UsesScreenHeightOver16LinesAndScrolls)
{
    // 480 pixels / 16 = 30 lines.
    EXPECT_EQ(DebugConsoleUsableLines(), 30);
    // The last string has no newline, so the text ends on row 29 and nothing has scrolled yet.
    for (int i = 0; i < 30; ++i) {
        DebugConsolePutString(("line" + std::to_string(i) + (i < 29 ? "\n" : "")).c_str());
    }
    EXPECT_EQ(gDebugConsole.Line, 29);
    EXPECT_EQ(Line(0), "line0");
    DebugConsoleNewLine();  // the 31st line scrolls
    EXPECT_EQ(gDebugConsole.Line, 29);
    EXPECT_EQ(Line(0), "line1");
    EXPECT_EQ(Line(28), "line29");
    EXPECT_EQ(Line(29), "");

    gScreenState.ScreenHeight = 1600;
    // 1600 / 16 would be 100, but the count stops at 80.
    EXPECT_EQ(DebugConsoleUsableLines(), 80);
}

TEST_F(DebugConsoleTest, WrapsAtTheScreenWidthAndTheLineSize)
{
    // The limit is worked out from the real font, not fixed. With a width of 8, for example, 79
    // characters take 632 pixels and an 80th would reach 640, so it wraps.
    const int w = MeasureTextWidthBody("a", 1, gDebugConsole.Font, 0);
    ASSERT_GT(w, 0);
    int fit = 0;  // characters before one would reach 640 pixels
    while ((fit + 1) * w < 640) ++fit;
    DebugConsolePutString(std::string(fit + 1, 'a').c_str());
    EXPECT_EQ(Line(0), std::string(fit, 'a'));
    EXPECT_EQ(Line(1), "a");

    // On a screen wide enough the line's bytes are the limit.
    DebugConsoleClear();
    gScreenState.ScreenWidth = 1 << 20;
    DebugConsolePutString(std::string(254, 'b').c_str());
    // 254 bytes fill a line; the next byte starts another.
    EXPECT_EQ(Line(0).size(), 254u);
    DebugConsolePutChar("c");
    EXPECT_EQ(Line(1), "c");

    // A two-byte character that does not fit moves whole to the next line.
    DebugConsoleClear();
    // 253 + 2 = 255 bytes is one too many, so the last byte of the first line stays unused rather
    // than taking half a character.
    DebugConsolePutString((std::string(253, 'd') + "あ").c_str());
    EXPECT_EQ(Line(0), std::string(253, 'd'));
    EXPECT_EQ(Line(1), "あ");
    // The result is the number of bytes taken, two for this character.
    EXPECT_EQ(DebugConsolePutChar("い"), 2);
}

TEST_F(DebugConsoleTest, HandlesControlBytes)
{
    // The tab becomes four blanks and the newline ends the line. The return, bell, backspace,
    // vertical tab, form feed and '?' leave nothing, and the backspace does not erase the 'c'
    // before it. The byte 0x01 is kept as text.
    DebugConsolePutString("a\tb\rc\a\b\v\fd?e\nf\x01");
    EXPECT_EQ(Line(0), "a    bcde");
    EXPECT_EQ(Line(1), "f\x01");
    EXPECT_EQ(gDebugConsole.Line, 1);
    DebugConsoleClear();
    EXPECT_EQ(gDebugConsole.Line, 0);
    EXPECT_EQ(gDebugConsole.Column, 0);
    EXPECT_EQ(Line(0), "");
    DebugConsolePutChar("z");
    EXPECT_EQ(Line(0), "z");
}

TEST_F(DebugConsoleTest, DrawsEveryUsableLine)
{
    DebugConsolePutString("hi\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nlast");
    paint_test::TestImage screen(640, 480, MEMIMG_X8R8G8B8);
    // A background colour that is neither the white nor the black of the text, so each changed
    // pixel was drawn by the console.
    screen.Fill(0x123456);
    graph_registration::UseSoftwareScreen(screen.get());
    gScreenState.MemImgBits = 32;
    gScreenState.ScreenColorFormat = *GetMemImgColorFormat(MEMIMG_X8R8G8B8, 0, 0);
    paint_test::SetPaintState({0, 0, 640, 480});
    gWin.Run.Active = 1;
    DrawDebugConsole();
    // White text edged in black on the first and the 30th line, nothing between.
    int first = 0, last = 0, between = 0;
    for (auto [x, y] : screen.Changed(0x123456)) {
        // The two extra pixels leave room for the black edge below the first line's glyphs.
        if (y < gDebugConsole.LineHeight + 2) {
            ++first;
        } else if (y >= 29 * gDebugConsole.LineHeight) {
            ++last;
        } else {
            ++between;
        }
    }
    // A loose bound that shows text was drawn without depending on glyph shapes.
    EXPECT_GT(first, 10);
    EXPECT_GT(last, 10);
    EXPECT_EQ(between, 0);
    EXPECT_EQ(GetDebugConsoleFlag(), 0);
}

TEST_F(DebugConsoleTest, RemakesItsFontAfterTheFontSystemDeletedIt)
{
    const int font = gDebugConsole.Font;
    EXPECT_EQ(gDebugConsole.FontGone, 0);
    DeleteFontHandle(font);  // the font system deletes it (a screen change)
    EXPECT_EQ(gDebugConsole.FontGone, 1);
    // Writing is what brings the font back: the put finds FontGone set, makes a new handle and
    // clears the flag.
    DebugConsolePutString("x");
    EXPECT_NE(gDebugConsole.Font, font);
    EXPECT_EQ(IsFontHandleValid(gDebugConsole.Font), 1);
    EXPECT_EQ(gDebugConsole.FontGone, 0);
    EXPECT_EQ(Line(0), "x");  // text survives
}

// Runs without the fixture, so neither a window nor a DirectDraw object exists. After the failed
// start the put and release calls still return 0, so callers need not check that the console is
// up.
TEST(DebugConsoleStartTest, NeedsTheScreenLayerAndAWindow)
{
    ResetWindowState();
    gDebugConsole = DebugConsoleState{};
    EXPECT_EQ(InitDebugConsole(), -1);  // no DirectDraw object, no window
    EXPECT_EQ(DebugConsolePutChar("a"), 0);
    EXPECT_EQ(DebugConsolePutString("abc"), 0);
    EXPECT_EQ(gDebugConsole.Enabled, 0);
    EXPECT_EQ(ReleaseDebugConsoleFont(), 0);
}

}  // namespace
}  // namespace input_text_test
