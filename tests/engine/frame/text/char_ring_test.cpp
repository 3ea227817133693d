// The character ring, the editing-key codes and the Shift-JIS counting.
#include "engine/frame/text/input_text_fixture.h"

namespace input_text_test {
namespace {

using CharRingTest = InputTextFixture;

TEST_F(CharRingTest, HoldsAtMost1024BytesAndWraps)
{
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(PutCharCode(static_cast<BYTE>('a' + i % 26)), 0) << i;
    }
    EXPECT_TRUE(CharCodeRingFull());
    EXPECT_EQ(PutCharCode('x'), -1);
    BYTE c[2];
    ASSERT_EQ(GetCharCode(c, 1), 1);
    EXPECT_EQ(c[0], 'a');
    EXPECT_EQ(PutCharCode('x'), 0);  // room for exactly one again
    EXPECT_EQ(PutCharCode('y'), -1);
    // Drained in order across the wrap from index 1024 to 0.
    std::string all = Drain();
    ASSERT_EQ(all.size(), 1024u);
    EXPECT_EQ(all[0], 'b');
    EXPECT_EQ(all.back(), 'x');
    // A second lap through the wrap point keeps the order.
    Type("hello");
    EXPECT_EQ(Drain(), "hello");
}

TEST_F(CharRingTest, KeepsTwoByteCharactersWhole)
{
    BYTE c[2];
    PutCharCode(0x82);  // lead byte of "あ" alone
    EXPECT_EQ(GetCharCode(c, 1), 0);
    EXPECT_EQ(GetCharCode(c, 0), 0);
    PutCharCode(0xA0);
    // A peek gives the character and leaves it.
    ASSERT_EQ(GetCharCode(c, 0), 2);
    EXPECT_EQ(c[0], 0x82);
    EXPECT_EQ(c[1], 0xA0);
    ASSERT_EQ(GetCharCode(c, 1), 2);
    EXPECT_EQ(c[0], 0x82);
    EXPECT_EQ(c[1], 0xA0);
    EXPECT_EQ(GetCharCode(c, 1), 0);

    // Control codes come out as one byte even where a lead byte would.
    PutCharCode('z');
    ASSERT_EQ(GetCharCode(c, 0), 1);
    EXPECT_EQ(c[0], 'z');
    EXPECT_EQ(c[1], 0);
    EXPECT_EQ(Drain(), "z");
}

TEST_F(CharRingTest, EditingKeysBecomeControlCodes)
{
    const struct {
        WPARAM key;
        const char* code;
    } cases[] = {
        {VK_DELETE, "\x10"}, {VK_LEFT, "\x1D"}, {VK_RIGHT, "\x1C"}, {VK_UP, "\x1E"}, {VK_DOWN, "\x1F"},
        {VK_HOME, ""},       {'A', ""},
    };
    for (const auto& c : cases) {
        PutControlKeyCode(c.key);
        EXPECT_EQ(Drain(), c.code) << c.key;
        EXPECT_EQ(IsCtrlCode(static_cast<BYTE>(c.code[0])), c.code[0] != 0 ? 1 : 0);
    }
    // A full ring takes no control code.
    for (int i = 0; i < 1024; ++i) {
        PutCharCode('a');
    }
    PutControlKeyCode(VK_LEFT);
    std::string all = Drain();
    EXPECT_EQ(all.find('\x1D'), std::string::npos);
}

TEST_F(CharRingTest, WindowMessagesFillTheRing)
{
    HWND window = MakeMainWindow();
    HeadlessText(window, "ok");
    HeadlessKey(window, VK_LEFT, true);
    Pump();
    EXPECT_EQ(Drain(), "ok\x1D");
}

TEST_F(CharRingTest, CountsCharacters)
{
    const char* two = "あい";  // 82 A0 82 A2
    EXPECT_EQ(CountSjisChars(two, 10), 2);
    EXPECT_EQ(CountSjisChars(two, 3), 2);
    EXPECT_EQ(CountSjisChars(two, 2), 1);
    EXPECT_EQ(CountSjisChars("aあb", 4), 3);
    EXPECT_EQ(CountSjisChars("\x82", 5), 1);  // a lead byte before the terminator counts once

    const struct {
        const char* a;
        const char* b;
        int same;
    } pairs[] = {
        {"abc", "abd", 2}, {"あいう", "あいえ", 2}, {"あa", "あa", 2}, {"", "abc", 0},
        {"ソ", "ソ\\", 1},  // trail byte 0x5C
        {"\x83\x5C", "\x83\x5D", 0},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(CountSameChars(p.a, p.b), p.same) << p.a << " / " << p.b;
    }
}

TEST_F(CharRingTest, StartUpLogsAndClearsTheInputState)
{
    Type("abc");
    EngineHandle h = MakeKeyInputHandle(8, 0, 0, 0);
    ASSERT_NE(h, -1);
    ASSERT_EQ(SetActiveKeyInput(h), 0);
    HeadlessTakeDebugOutput();
    EXPECT_EQ(InitCharCodeBuffer(), 0);
    EXPECT_EQ(HeadlessTakeDebugOutput(), "文字コードバッファの初期化を行います... 完了しました\r\n");
    EXPECT_EQ(Drain(), "");
    EXPECT_EQ(GetActiveKeyInput(), -1);
    EXPECT_EQ(GetKeyInputSlot(h), nullptr);
    EXPECT_EQ(gCharInput.Display.BlinkPeriod, 500);
    EXPECT_EQ(gCharInput.Display.BlinkVisible, 1);
}

}  // namespace
}  // namespace input_text_test
