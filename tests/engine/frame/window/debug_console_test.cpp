// The debug console's text: line count, wrapping, scrolling, control bytes
// and its font.
#include "engine/frame/text/input_text_fixture.h"

#include <algorithm>

#include "engine/frame/neighbour_services.h"

namespace input_text_test {
namespace {

class DebugConsoleTest : public InputTextFixture {
protected:
    void SetUp() override
    {
        InputTextFixture::SetUp();
        MakeMainWindow();
        StandinSetResult("GetDirectDrawObject", 1);
        StandinSetResult("CreateFontToHandleBody", 7);
        ASSERT_EQ(InitDebugConsole(), 0);
    }
    void TearDown() override
    {
        ReleaseDebugConsoleFont();
        InputTextFixture::TearDown();
    }
    static std::string Line(int i) { return gDebugConsole.Text[i]; }
};

TEST_F(DebugConsoleTest, UsesScreenHeightOver16LinesAndScrolls)
{
    EXPECT_EQ(DebugConsoleUsableLines(), 30);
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

    StandinSetResult("GetScreenSizeBody.height", 1600);
    EXPECT_EQ(DebugConsoleUsableLines(), 80);
}

TEST_F(DebugConsoleTest, WrapsAtTheScreenWidthAndTheLineSize)
{
    StandinSetResult("MeasureTextWidthBody", 8);  // every character 8 pixels
    DebugConsolePutString(std::string(80, 'a').c_str());
    // The 80th character would reach 640 pixels.
    EXPECT_EQ(Line(0), std::string(79, 'a'));
    EXPECT_EQ(Line(1), "a");

    DebugConsoleClear();
    StandinSetResult("MeasureTextWidthBody", 0);
    DebugConsolePutString(std::string(254, 'b').c_str());
    EXPECT_EQ(Line(0).size(), 254u);
    DebugConsolePutChar("c");
    EXPECT_EQ(Line(1), "c");

    // A two-byte character that does not fit moves whole to the next line.
    DebugConsoleClear();
    DebugConsolePutString((std::string(253, 'd') + "あ").c_str());
    EXPECT_EQ(Line(0), std::string(253, 'd'));
    EXPECT_EQ(Line(1), "あ");
    EXPECT_EQ(DebugConsolePutChar("い"), 2);
}

TEST_F(DebugConsoleTest, HandlesControlBytes)
{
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
    DebugConsolePutString("hi");
    StandinReset();
    DrawDebugConsole();
    const auto trace = StandinTrace();
    const auto draws = std::count_if(trace.begin(), trace.end(),
                                     [](const std::string& t) { return t.rfind("PutStringWithFontBody(", 0) == 0; });
    EXPECT_EQ(draws, 30);
    EXPECT_NE(std::find(trace.begin(), trace.end(), "PutStringWithFontBody(0, 0, hi, 0, 7, 0, 0)"), trace.end());
    EXPECT_NE(std::find(trace.begin(), trace.end(), "PutStringWithFontBody(0, 464, , 0, 7, 0, 0)"), trace.end());
    EXPECT_EQ(GetDebugConsoleFlag(), 0);
}

TEST_F(DebugConsoleTest, RemakesItsFontAfterTheFontSystemDeletedIt)
{
    EXPECT_EQ(gDebugConsole.Font, 7);
    EXPECT_EQ(gDebugConsole.FontGone, 0);
    StandinSetResult("CreateFontToHandleBody", 9);
    DeleteFontHandle(7);  // the font system deletes it (a screen change)
    EXPECT_EQ(gDebugConsole.FontGone, 1);
    DebugConsolePutString("x");
    EXPECT_EQ(gDebugConsole.Font, 9);
    EXPECT_EQ(gDebugConsole.FontGone, 0);
    EXPECT_EQ(Line(0), "x");  // text survives
}

TEST(DebugConsoleStartTest, NeedsTheScreenLayerAndAWindow)
{
    StandinReset();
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
