// Key-input handles: the editing of the active string from the ring.
#include "engine/frame/text/input_text_fixture.h"

#include "engine/frame/base/handles.h"
#include "platform/window/window_readout.h"

namespace input_text_test {
namespace {

using KeyInputTest = InputTextFixture;

constexpr char BS[] = "\x08";
constexpr char DEL[] = "\x10";
constexpr char LEFT[] = "\x1D";
constexpr char RIGHT[] = "\x1C";

struct Options {
    int max = 16;
    int cancel = 0;
    int single = 0;
    int numbers = 0;
};

struct Edit {
    const char* name;
    Options options;
    const char* start;  // string before (cursor at its end), then...
    int lefts;          // ...moved left this many times
    std::string typed;  // bytes put into the ring
    const char* result;
    int cursor;
};

TEST_F(KeyInputTest, EditsTheActiveString)
{
    const Edit edits[] = {
        {"insert pushes the last out", {5}, "abcde", 3, "x", "abxcd", 3},
        {"insert at the end", {5}, "abcde", 0, "x", "abcdx", 5},
        {"backspace at 0", {}, "abc", 3, BS, "abc", 0},
        {"delete at the end", {}, "abc", 0, DEL, "abc", 3},
        {"backspace", {}, "abc", 1, BS, "ac", 1},
        {"delete", {}, "abc", 2, DEL, "ac", 1},
        {"left over a two-byte character", {}, "aあ", 0, LEFT, "aあ", 1},
        {"backspace over a two-byte character", {}, "aあ", 0, BS, "a", 1},
        {"right over a two-byte character", {}, "あb", 2, RIGHT, "あb", 2},
        {"delete a two-byte character", {}, "あb", 2, DEL, "b", 0},
        // "＃" is 81 94: its trail byte is in the lead-byte range.
        {"backspace after a trail byte in the lead range", {}, "＃a", 0, BS, "＃", 2},
        {"left after a trail byte in the lead range", {}, "＃a", 0, LEFT, "＃a", 2},
        {"two-byte insert pushes a two-byte character", {4}, "aあb", 0, "い", "aい", 3},
        {"too wide for the whole string", {1}, "", 0, "あ", "", 0},
        {"tab, up and down do nothing", {}, "ab", 1, "\t\x1E\x1F", "ab", 1},
        {"other control bytes are typed", {}, "", 0, "\x01", "\x01", 1},
        {"numbers: minus at 0", {16, 0, 0, 1}, "", 0, "-5-a9あ", "-59", 3},
        {"numbers: minus not after", {16, 0, 0, 1}, "1", 0, "-", "1", 1},
        {"single byte only", {16, 0, 1, 0}, "", 0, "aあb", "ab", 2},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        EngineHandle h = MakeKeyInputHandle(e.options.max, e.options.cancel, e.options.single, e.options.numbers);
        ASSERT_NE(h, -1);
        ASSERT_EQ(SetKeyInputString(h, e.start), 0);
        ASSERT_EQ(SetActiveKeyInput(h), 0);
        for (int i = 0; i < e.lefts; ++i) {
            PutCharCode(0x1D);
        }
        Type(e.typed.c_str());
        if (e.typed.empty()) {
            PutCharCode(0);
        }
        EXPECT_EQ(ProcessActiveKeyInput(), 0);
        const KeyInputSlot* s = GetKeyInputSlot(h);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s->String, e.result);
        EXPECT_EQ(s->Length, static_cast<int>(std::strlen(e.result)));
        EXPECT_EQ(s->Cursor, e.cursor);
        EXPECT_EQ(s->Ended, 0);
        RemoveKeyInputHandle(h);
        Drain();
    }
}

TEST_F(KeyInputTest, ReturnAndEscapeEndTheInput)
{
    EngineHandle plain = MakeKeyInputHandle(8, 0, 0, 0);
    ASSERT_EQ(SetActiveKeyInput(plain), 0);
    Type("a\x1B" "b\rcd");
    ProcessActiveKeyInput();
    const KeyInputSlot* s = GetKeyInputSlot(plain);
    EXPECT_STREQ(s->String, "ab");  // escape without cancel is ignored
    EXPECT_EQ(s->Ended, 1);
    EXPECT_EQ(s->Cancelled, 0);
    EXPECT_EQ(Drain(), "cd");  // what follows the return stays in the ring

    EngineHandle cancel = MakeKeyInputHandle(8, 1, 0, 0);
    ASSERT_EQ(SetActiveKeyInput(cancel), 0);
    Type("x\x1By");
    ProcessActiveKeyInput();
    s = GetKeyInputSlot(cancel);
    EXPECT_STREQ(s->String, "x");
    EXPECT_EQ(s->Ended, 1);
    EXPECT_EQ(s->Cancelled, 1);
    EXPECT_EQ(Drain(), "y");
}

// Typing while no input is active (here enough to fill the ring) is not
// applied to the input that becomes active, and leaves it room to type;
// making the active input active again keeps what waits for it.
TEST_F(KeyInputTest, AnInputThatBecomesActiveStartsWithAnEmptyRing)
{
    EngineHandle first = MakeKeyInputHandle(8, 0, 0, 0);
    EngineHandle second = MakeKeyInputHandle(8, 0, 0, 0);
    while (!CharCodeRingFull()) PutCharCode('z');
    ASSERT_EQ(SetActiveKeyInput(first), 0);
    Type("ab");
    ASSERT_EQ(SetActiveKeyInput(first), 0);
    ProcessActiveKeyInput();
    EXPECT_STREQ(GetKeyInputSlot(first)->String, "ab");
    // Typed after the first input ended, before the second is active.
    Type("\rcd");
    ProcessActiveKeyInput();
    ASSERT_EQ(SetActiveKeyInput(second), 0);
    Type("e");
    ProcessActiveKeyInput();
    EXPECT_STREQ(GetKeyInputSlot(first)->String, "ab");
    EXPECT_STREQ(GetKeyInputSlot(second)->String, "e");
}

// The bytes of a two-byte character come one message each; when the input is
// switched between them, the character is dropped whole, its trail byte too,
// and what comes after it is typed.
TEST_F(KeyInputTest, ACharacterSplitBySwitchingTheInputIsDroppedWhole)
{
    const struct {
        const char* name;
        const char* before;  // typed, then the other input made active
        const char* after;
        const char* result;
    } cases[] = {
        {"lead byte waiting for its trail", "abcde\x83", "\x41" "f", "f"},
        {"only a lead byte", "\x83", "\x41" "f", "f"},
        {"whole characters", "ab\x83\x41", "cd", "cd"},
        // "＃" is 81 94: its trail byte is in the lead-byte range.
        {"a trail byte in the lead range ends the ring", "\x81\x94", "x", "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineHandle first = MakeKeyInputHandle(8, 0, 0, 0);
        EngineHandle second = MakeKeyInputHandle(8, 0, 0, 0);
        ASSERT_EQ(SetActiveKeyInput(first), 0);
        Type(c.before);
        ASSERT_EQ(SetActiveKeyInput(second), 0);
        Type(c.after);
        ProcessActiveKeyInput();
        EXPECT_STREQ(GetKeyInputSlot(first)->String, "");
        EXPECT_STREQ(GetKeyInputSlot(second)->String, c.result);
        RemoveKeyInputHandle(first);
        RemoveKeyInputHandle(second);
        Drain();
    }
}

TEST_F(KeyInputTest, AppliesAPendingLeadByteWholeLater)
{
    EngineHandle h = MakeKeyInputHandle(8, 0, 0, 0);
    ASSERT_EQ(SetActiveKeyInput(h), 0);
    Type("a\x82");
    ProcessActiveKeyInput();
    EXPECT_STREQ(GetKeyInputSlot(h)->String, "a");
    PutCharCode(0xA0);
    ProcessActiveKeyInput();
    EXPECT_STREQ(GetKeyInputSlot(h)->String, "aあ");
}

TEST_F(KeyInputTest, HandlesAreCheckedAndRemoved)
{
    HWND window = MakeMainWindow();
    EXPECT_EQ(ProcessActiveKeyInput(), 0);  // none active
    EngineHandle a = MakeKeyInputHandle(4, 0, 0, 0);
    EngineHandle b = MakeKeyInputHandle(4, 0, 0, 0);
    EXPECT_EQ(HandleTypeOf(a), HANDLE_TYPE_KEY_INPUT);
    EXPECT_EQ(a & 0x78000000, 0x50000000);
    EXPECT_NE(a, b);
    ASSERT_EQ(SetActiveKeyInput(a), 0);
    EXPECT_TRUE(WindowImeEnabled(window));

    EXPECT_EQ(RemoveKeyInputHandle(a), 0);
    EXPECT_EQ(GetActiveKeyInput(), -1);
    EXPECT_EQ(RemoveKeyInputHandle(a), -1);  // stale
    EXPECT_EQ(SetActiveKeyInput(a), -1);
    EXPECT_EQ(RemoveKeyInputHandle(0x12345678), -1);
    EXPECT_TRUE(WindowImeEnabled(window));  // b is still there
    EXPECT_EQ(RemoveKeyInputHandle(b), 0);
    EXPECT_FALSE(WindowImeEnabled(window));  // the last one switches the IME off
    EXPECT_EQ(gCharInput.Ime.Enabled, 0);

    // An active handle gone stale makes the pass fail.
    EngineHandle c = MakeKeyInputHandle(4, 0, 0, 0);
    ASSERT_EQ(SetActiveKeyInput(c), 0);
    char* text = gCharInput.KeyInputs.Find(c)->String;
    gCharInput.KeyInputs.Remove(c);
    FreeTrackedBlock(text);
    EXPECT_EQ(ProcessActiveKeyInput(), -1);
}

TEST_F(KeyInputTest, TheTableHoldsTwenty)
{
    EngineHandle handles[KEY_INPUT_HANDLE_LIMIT];
    for (EngineHandle& h : handles) {
        h = MakeKeyInputHandle(2, 0, 0, 0);
        ASSERT_NE(h, -1);
    }
    EXPECT_EQ(MakeKeyInputHandle(2, 0, 0, 0), -1);
    EXPECT_EQ(MakeKeyInputHandle(0, 0, 0, 0), -1);
    EXPECT_EQ(RemoveAllKeyInputHandles(), 0);
    for (EngineHandle h : handles) {
        EXPECT_EQ(GetKeyInputSlot(h), nullptr);
    }
}

}  // namespace
}  // namespace input_text_test
