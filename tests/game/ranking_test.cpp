// Ranking insertion, the table and the name editor.
#include "tests/game/game_fixture.h"

namespace {

std::string Name(const RankingEntry& e)
{
    return {char(e.letters[0]), char(e.letters[1]), char(e.letters[2])};
}

}  // namespace

TEST_F(GameTest, InsertionRanksAndShifts)
{
    const struct {
        int score, rank;
    } cases[] = {{16000, 11}, {16001, 10}, {64000, 3}, {64010, 2}, {70000, 2}, {70010, 1}, {0, 11}};
    const auto old = DefaultRanking();
    for (auto c : cases) {
        SCOPED_TRACE(c.score);
        g.ranking = old;
        g.lastEntryRank = kNoRank;
        g.nameCursor = kNameDone;
        g.score = c.score;
        InsertRankingEntry(g);
        EXPECT_EQ(g.newEntryRank, c.rank);
        if (c.rank == kNoRank) {
            EXPECT_EQ(g.nameCursor, kNameDone);
            EXPECT_EQ(g.lastEntryRank, kNoRank);
            EXPECT_EQ(g.ranking, old);
            continue;
        }
        EXPECT_EQ(g.nameCursor, 1);
        EXPECT_EQ(g.lastEntryRank, c.rank);
        EXPECT_EQ(g.ranking[c.rank - 1].score, c.score);
        EXPECT_EQ(Name(g.ranking[c.rank - 1]), "ABC");
        // rows above stay, rows below move down one, the old tenth is gone
        for (int r = 1; r < c.rank; ++r) EXPECT_EQ(g.ranking[r - 1], old[r - 1]);
        for (int r = c.rank + 1; r <= kRankingSize; ++r) EXPECT_EQ(g.ranking[r - 1], old[r - 2]);
    }
}

TEST_F(GameTest, DefaultNameIsThePreviousNameReadBeforeTheShift)
{
    g.ranking = DefaultRanking();
    g.score = 30000;  // rank 8
    InsertRankingEntry(g);
    g.ranking[7].letters[0] = 'X';
    g.ranking[7].letters[1] = kLetterDot;
    g.ranking[7].letters[2] = 'Q';
    g.score = 50000;  // rank 5: the named entry moves down to rank 9
    InsertRankingEntry(g);
    EXPECT_EQ(g.newEntryRank, 5);
    EXPECT_EQ(g.ranking[4].letters[0], 'X');
    EXPECT_EQ(g.ranking[4].letters[1], kLetterDot);
    EXPECT_EQ(g.ranking[4].letters[2], 'Q');
    EXPECT_EQ(g.ranking[8].score, 30000);
    // A score that does not rank keeps the last name for later.
    g.score = 10;
    InsertRankingEntry(g);
    EXPECT_EQ(g.newEntryRank, kNoRank);
    EXPECT_EQ(g.lastEntryRank, 5);
}

class NameEditorTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        SetUpRound(g);
        g.ranking = DefaultRanking();
        g.score = 100000;
        InsertRankingEntry(g);  // rank 1, "ABC", cursor on the first letter
        Fake().ClearCalls();
    }
    // One frame of the table with `bits` held.
    void Frame(int bits)
    {
        Fake().padBits = [bits] { return bits; };
        DrawRankingTable(g);
        g.frameCounter++;
    }
    int& Letter(int i) { return g.ranking[0].letters[i]; }
};

TEST_F(NameEditorTest, UpAndDownCycleThroughTheTwentySevenCodes)
{
    std::vector<int> seen;
    for (int i = 0; i < 27; ++i) {
        g.cooldown = 0;
        Frame(0x8);
        seen.push_back(Letter(0));
    }
    std::vector<int> expected;
    for (int c = 'B'; c <= 'Z'; ++c) expected.push_back(c);
    expected.push_back(kLetterDot);
    expected.push_back('A');
    EXPECT_EQ(seen, expected);
    seen.clear();
    for (int i = 0; i < 27; ++i) {
        g.cooldown = 0;
        Frame(0x1);
        seen.push_back(Letter(0));
    }
    std::reverse(expected.begin(), expected.end());
    expected.erase(expected.begin());
    expected.push_back('A');
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Plays(g.sounds.score), 54);
}

// Each move turns one letter white: left the one right of the cursor, right
// the one left of it. The other letters keep a colour that is no colour of
// the editor's, so that a wrong letter turned white shows.
TEST_F(NameEditorTest, CursorMovesLettersTurnWhiteAndTheNameCompletes)
{
    const int white = Rgb(230, 230, 230);
    const int unset = Rgb(1, 2, 3);
    const int blink = Rgb(250, 200, 50);  // the blink at frame 0 of 30
    const auto colours = [&] { return std::vector<int>(g.letterColours, g.letterColours + 3); };
    const auto move = [&](int bits) {
        for (int& c : g.letterColours) c = unset;
        g.cooldown = 0;
        g.frameCounter = 0;
        Frame(bits);
    };
    move(0x2);  // left at the first letter stays there
    EXPECT_EQ(g.nameCursor, 1);
    EXPECT_EQ(colours(), (std::vector<int>{blink, white, unset}));
    move(0x8 | 0x4);  // up and right together: the letter changes, then the cursor moves
    EXPECT_EQ(Letter(0), 'B');
    EXPECT_EQ(g.nameCursor, 2);
    EXPECT_EQ(colours(), (std::vector<int>{white, blink, unset}));
    move(0x4);
    EXPECT_EQ(g.nameCursor, 3);
    EXPECT_EQ(colours(), (std::vector<int>{unset, white, blink}));
    move(0x2);  // left from the third letter
    EXPECT_EQ(g.nameCursor, 2);
    EXPECT_EQ(colours(), (std::vector<int>{unset, blink, white}));
    move(0x4);
    Fake().ClearCalls();
    move(0x4);  // right from the third letter finishes the name
    EXPECT_EQ(g.nameCursor, kNameDone);
    EXPECT_EQ(colours(), (std::vector<int>{unset, unset, white}));
    EXPECT_EQ(Plays(g.sounds.decide), 1);
    // The finished name is drawn by the editor in that frame, by the table after it.
    Fake().ClearCalls();
    Frame(0);
    EXPECT_TRUE(Fake().HasText("BBC"));
}

TEST_F(NameEditorTest, HeldKeyActsEverySeventhFrame)
{
    std::vector<int> acted;
    for (int f = 0; f < 22; ++f) {
        int before = Letter(0);
        Frame(0x8);
        if (Letter(0) != before) acted.push_back(f);
    }
    EXPECT_EQ(acted, (std::vector<int>{0, 7, 14, 21}));
}

TEST_F(NameEditorTest, BlinkColourFollowsTheFrameCounter)
{
    for (int k : {0, 29}) {
        g.frameCounter = 30 * 5 + k;
        Fake().padBits = [] { return 0; };
        EditRankingName(g);
        EXPECT_EQ(g.letterColours[0], Rgb(250, 200 - 5 * k, 50 + 5 * k));
    }
}

TEST_F(GameTest, TableRowsAndTheFrameRoundTheNewEntry)
{
    g.ranking = DefaultRanking();
    g.newEntryRank = 10;
    g.nameCursor = kNameDone;
    DrawRankingTable(g);
    const FakeCall* row = Fake().FindText(" = 16000");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->x, 200);
    EXPECT_EQ(row->y, 90 + 35 * 9);
    EXPECT_EQ(row->a, Rgb(220 - 72, 200 + 45, 220 + 27));
    const FakeCall* name = Fake().FindText("QQQ");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->a, Rgb(230 - 36, 60 + 45, 40 + 45));
    auto boxes = Fake().Of("box");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].x, 120);
    EXPECT_EQ(boxes[0].y, 35 * 10 + 51);
    EXPECT_EQ(boxes[0].text, "560," + std::to_string(35 * 10 + 83));
    EXPECT_EQ(boxes[0].a, Rgb(20, 200, 20));
    EXPECT_EQ(boxes[0].b, 0);
}

// A failed re-opening of the input devices answers -1 in place of the bits:
// the editor takes it as no key held.
TEST_F(NameEditorTest, FailedInputReopenHoldsNoKey)
{
    g.nameCursor = 2;
    g.cooldown = 0;
    Frame(-1);
    EXPECT_EQ(Letter(0), 'A');
    EXPECT_EQ(Letter(1), 'B');
    EXPECT_EQ(Letter(2), 'C');
    EXPECT_EQ(g.nameCursor, 2);
    EXPECT_EQ(g.cooldown, 0);
    EXPECT_EQ(Plays(g.sounds.score), 0);
}
