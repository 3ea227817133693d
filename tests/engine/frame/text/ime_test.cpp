// The IME: compositions and results scripted through the window system's
// input context reach the engine's state and the character ring.
#include "engine/frame/text/input_text_fixture.h"

#include <vector>

#include "platform/window/ime.h"

namespace input_text_test {
namespace {

class ImeTest : public InputTextFixture {
protected:
    void SetUp() override
    {
        InputTextFixture::SetUp();
        window_ = MakeMainWindow();
        WINNLSEnableIME(window_, FALSE);  // as the main window starts
        ASSERT_EQ(SetImeEnable(1), 0);
    }
};

TEST_F(ImeTest, ResultsGoIntoTheRingAsShiftJis)
{
    const DWORD clauses[] = {0, 4};
    ImeEventComposition(window_, "にほんご", 4, clauses, 2);
    EXPECT_EQ(gCharInput.Ime.Composing, 1);
    EXPECT_STREQ(gCharInput.Ime.CompString, "にほんご");
    EXPECT_EQ(gCharInput.Ime.CompCursor, 2);  // byte 4 is after the second character
    EXPECT_EQ(gCharInput.Ime.ClauseCount, 2);
    EXPECT_EQ(gCharInput.Ime.Activity, 1);
    EXPECT_EQ(Drain(), "");

    ImeEventResult(window_, "日本語");
    EXPECT_EQ(Drain(), "\x93\xfa\x96\x7b\x8c\xea");  // six bytes, in order
    EXPECT_EQ(gCharInput.Ime.Composing, 0);
    EXPECT_STREQ(gCharInput.Ime.CompString, "");

    // A key input takes them whole.
    EngineHandle h = MakeKeyInputHandle(16, 0, 0, 0);
    ASSERT_EQ(SetActiveKeyInput(h), 0);
    ImeEventResult(window_, "漢字a");
    ProcessActiveKeyInput();
    EXPECT_STREQ(GetKeyInputSlot(h)->String, "漢字a");
}

TEST_F(ImeTest, DisabledImeSwallowsItsMessagesAndTextComesTyped)
{
    SetImeEnable(0);
    EXPECT_FALSE(WindowImeEnabled(window_));
    gCharInput.Ime.Activity = 0;
    EXPECT_EQ(ImeWindowProc(window_, WM_IME_STARTCOMPOSITION, 0, 0), 0);
    EXPECT_EQ(gCharInput.Ime.Activity, 0);
    EXPECT_EQ(gCharInput.Ime.Composing, 0);
    ImeEventComposition(window_, "か", 2, nullptr, 0);  // the window has no IME now
    EXPECT_STREQ(gCharInput.Ime.CompString, "");
    ImeEventResult(window_, "か");  // arrives as typed bytes
    Pump();
    EXPECT_EQ(Drain(), "か");
}

TEST_F(ImeTest, LongCompositionsAreReadWithinTheString)
{
    // 1024 bytes: no room for the terminator at full size.
    std::string full(1024, 'a');
    ImeEventComposition(window_, full.c_str(), 1024, nullptr, 0);
    EXPECT_EQ(std::string(gCharInput.Ime.CompString).size(), 1023u);
    // A two-byte character cut by the bound is left out whole.
    std::string cut(1022, 'a');
    cut += "あ";
    ImeEventComposition(window_, cut.c_str(), 0, nullptr, 0);
    EXPECT_EQ(std::string(gCharInput.Ime.CompString), std::string(1022, 'a'));
    ImeEventComposition(window_, "", 0, nullptr, 0);  // cancelled
    EXPECT_EQ(gCharInput.Ime.Composing, 0);

    std::string result(1023, 'b');
    result += 'c';
    ImeEventResult(window_, result.c_str());
    EXPECT_EQ(Drain(), std::string(1023, 'b'));
}

TEST_F(ImeTest, CandidateListsAreCopiedAndFreed)
{
    const char* words[] = {"感じ", "漢字", "幹事"};
    ImeEventCandidates(window_, words, 3, 1);
    const CANDIDATELIST* list = gCharInput.Ime.CandidateList;
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->dwCount, 3u);
    EXPECT_EQ(list->dwSelection, 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(list) + list->dwOffset[1], "漢字");
    EXPECT_EQ(gHeap.MemBlockCount, blocksBefore_ + 1);

    ImeEventCandidates(window_, words, 2, 0);  // changed: the old copy is replaced
    ASSERT_NE(gCharInput.Ime.CandidateList, nullptr);
    EXPECT_EQ(gCharInput.Ime.CandidateList->dwCount, 2u);
    EXPECT_EQ(gHeap.MemBlockCount, blocksBefore_ + 1);

    ImeEventCloseCandidates(window_);
    EXPECT_EQ(gCharInput.Ime.CandidateList, nullptr);
    EXPECT_EQ(gHeap.MemBlockCount, blocksBefore_);

    // Disabling frees an open list and the composition.
    ImeEventCandidates(window_, words, 1, 0);
    ImeEventComposition(window_, "かん", 4, nullptr, 0);
    SetImeEnable(0);
    EXPECT_EQ(gCharInput.Ime.CandidateList, nullptr);
    EXPECT_STREQ(gCharInput.Ime.CompString, "");
    EXPECT_EQ(gCharInput.Ime.Composing, 0);
}

TEST_F(ImeTest, CandidateFailuresAreLogged)
{
    HeadlessTakeDebugOutput();
    ImeWindowProc(window_, WM_IME_NOTIFY, IMN_OPENCANDIDATE, 0);  // no list: size 0
    EXPECT_EQ(HeadlessTakeDebugOutput().rfind("漢字変換候補のデータサイズが０でした  DefHWND:", 0), 0u);
    EXPECT_EQ(gCharInput.Ime.CandidateList, nullptr);

    const char* words[] = {"一"};
    HeadlessFailCall("ImmGetCandidateListA", 2);  // the size is read, the fetch fails
    ImeEventCandidates(window_, words, 1, 0);
    const std::string log = HeadlessTakeDebugOutput();
    EXPECT_EQ(log.rfind("漢字変換候補の取得に失敗しました  BufSize:", 0), 0u) << log;
    EXPECT_EQ(gCharInput.Ime.CandidateList, nullptr);
}

TEST_F(ImeTest, ContextRequestsLoseTheSystemWindowsAndOpenStatusIsRead)
{
    // The open-status notification pumps for 2 ms of the microsecond clock.
    HeadlessClockSetCounterStep(100);
    HeadlessClockSetTimerStep(100);
    EXPECT_EQ(ImeWindowProc(window_, WM_IME_SETCONTEXT, 1,
                            ISC_SHOWUICOMPOSITIONWINDOW | ISC_SHOWUIGUIDELINE | ISC_SHOWUIALLCANDIDATEWINDOW),
              0);
    PostMessageA(window_, WM_CHAR, 'q', 1);
    UserWindowFlag = 0;  // the pump leaves a program's own window alone
    SetImeOpen(1);
    UserWindowFlag = 1;
    EXPECT_EQ(gCharInput.Ime.OpenStatus, 1);
    EXPECT_EQ(gCharInput.OpenStatusBusy, 0);
    EXPECT_EQ(Drain(), "q");  // messages were pumped meanwhile
    SetImeOpen(0);
    EXPECT_EQ(gCharInput.Ime.OpenStatus, 0);
    // A notification while one is being handled is dropped.
    gCharInput.OpenStatusBusy = 1;
    SetImeOpen(1);
    EXPECT_EQ(gCharInput.Ime.OpenStatus, 0);
    gCharInput.OpenStatusBusy = 0;
}

}  // namespace
}  // namespace input_text_test
