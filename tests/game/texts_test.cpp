// Title and hints pages: every text as Shift-JIS bytes, the choice of hint
// lines and ratings by score, centring, and the page flow.
#include <iconv.h>

#include <cstring>

#include "tests/game/game_fixture.h"

namespace {

// UTF-8 to code page 932, independently of the compiler's conversion.
std::string ToSjis(const char8_t* utf8)
{
    iconv_t cd = iconv_open("CP932", "UTF-8");
    EXPECT_NE(cd, (iconv_t)-1);
    std::string in(reinterpret_cast<const char*>(utf8));
    // Code page 932 needs at most two bytes for a character and UTF-8 at least one, so twice the
    // input's length is enough room.
    std::string out(in.size() * 2 + 4, '\0');
    char* src = in.data();
    char* dst = out.data();
    size_t inLeft = in.size();
    size_t outLeft = out.size();
    EXPECT_NE(iconv(cd, &src, &inLeft, &dst, &outLeft), size_t(-1)) << in;
    iconv_close(cd);
    // iconv lowers outLeft by what it wrote, so this cuts off the unused tail of the buffer.
    out.resize(out.size() - outLeft);
    return out;
}

// What the hints page must show for one best score. The colour string has six letters, one for
// each line, and its terminator.
struct HintCase {
    int hiScore;
    const char8_t* lines[6];
    char colours[7];  // W, R or G per line
};

const HintCase kHintCases[] = {
    {20000,
     {u8"一、↑で前進するべし", u8"二、←→で旋回するべし", u8"三、ポコを右下出口へ連れて行くべし",
      u8"四、コンボでHiScoreを狙うべし", u8"五、秘められた得点法を探すべし", u8"六、４万点越えを初めの目標とするべし"},
     "WWWWRW"},
    {20001,
     {u8"一、状況に応じて↓で後退するべし", u8"二、生き残り報酬を無視するべからず",
      u8"三、敵ＬＶは得点と深い関係があるべし", u8"四、コンボでHiScoreを狙うべし",
      u8"五、秘められた得点法を探すべし", u8"六、４万点越えを初めの目標とするべし"},
     "WWRWRW"},
    {35000,
     {u8"一、状況に応じて↓で後退するべし", u8"二、生き残り報酬を無視するべからず",
      u8"三、敵ＬＶは得点と深い関係があるべし", u8"四、Help!の声は高得点フラグと心得よ",
      u8"五、１０comboにボーナスあり", u8"六、６万点越えを段位者の証とするべし"},
     "WWRWWR"},
    {50000,
     {u8"一、大きいポコほど基礎pointが高いと知れ", u8"二、特殊な「呼び寄せ効果」にも注目せよ",
      u8"三、振り向き速度、道順などを計算にいれよ", u8"四、Help!の声は高得点フラグと心得よ",
      u8"五、１０comboにボーナスあり", u8"六、６万点越えを段位者の証とするべし"},
     "WWRWWR"},
    {60000,
     {u8"一、大きいポコほど基礎pointが高いと知れ", u8"二、特殊な「呼び寄せ効果」にも注目せよ",
      u8"三、振り向き速度、道順などを計算にいれよ", u8"四、Help!の声は高得点フラグと心得よ",
      u8"五、絶え間ない捕食が道を拓くと知れ", u8"六、８万点を超えし者、天下無双の者なり"},
     "WWRWRG"},
    {80000,
     {u8"一、大きいポコほど基礎pointが高いと知れ", u8"二、特殊な「呼び寄せ効果」にも注目せよ",
      u8"三、振り向き速度、道順などを計算にいれよ", u8"四、Help!の声は高得点フラグと心得よ",
      u8"五、絶え間ない捕食が道を拓くと知れ", u8"六、神の領域を目指すべし"},
     "WWRWRG"},
};

// Any letter other than W or R gives the third colour, so a mistyped letter in the table would be
// taken for G.
int ColourOf(char c)
{
    return c == 'W' ? Rgb(220, 220, 220) : c == 'R' ? Rgb(220, 100, 60) : Rgb(230, 180, 80);
}

}  // namespace

TEST(HintTexts, LinesColoursAndPositionsByBestScore)
{
    for (const HintCase& tc : kHintCases) {
        auto lines = HintLines(tc.hiScore);
        for (int i = 0; i < 6; ++i) {
            SCOPED_TRACE(testing::Message() << "hiScore " << tc.hiScore << " line " << i + 1);
            EXPECT_EQ(std::string(lines[i].text), ToSjis(tc.lines[i]));
            // The lines stand 50 pixels apart, from 90 for the first to 340 for the sixth.
            EXPECT_EQ(lines[i].y, 90 + 50 * i);
            EXPECT_EQ(Rgb(lines[i].red, lines[i].green, lines[i].blue), ColourOf(tc.colours[i]));
        }
    }
    // The switches just below each threshold.
    EXPECT_STREQ(HintLines(49999)[0].text, HintLines(20001)[0].text);
    // At 34999 the fourth line must still be the one shown at 20000, since it changes at 35000.
    EXPECT_STREQ(HintLines(34999)[3].text, HintLines(20000)[3].text);
    EXPECT_STREQ(HintLines(59999)[4].text, HintLines(35000)[4].text);
    EXPECT_STREQ(HintLines(79999)[5].text, HintLines(60000)[5].text);
}

// Compares with bytes written out by hand, so the check depends neither on iconv nor on how the
// compiler converts the literals above.
TEST(HintTexts, CompiledAsShiftJisBytes)
{
    // "一、" and the full-width digits, checked against known code points.
    EXPECT_EQ(std::string(HintLines(0)[0].text).substr(0, 4), "\x88\xea\x81\x41");
    // The line's number and its comma take two bytes each, so the digit starts at byte 4.
    EXPECT_EQ(std::string(HintLines(0)[5].text).substr(4, 2), "\x82\x53");  // "４"
    EXPECT_EQ(std::string(HintRatingText(1)), "\x81\x69\x95\x5d\x92\xe8\x81\x40\x8f\x89\x8b\x89\x81\x6a");
}

// Scores are tried on both sides of each switch. Class 2 starts just above its round number, as
// 25000 is still class 1, while the later classes start on theirs: 35000 is already class 3. The
// huge last score shows that class 8 has no upper end.
TEST(Ratings, ClassesAndWords)
{
    const struct {
        int score, cls;
    } cases[] = {{0, 1},     {25000, 1}, {25001, 2}, {34999, 2}, {35000, 3}, {49999, 3}, {50000, 4},
                 {59999, 4}, {60000, 5}, {69999, 5}, {70000, 6}, {79999, 6}, {80000, 7}, {89999, 7},
                 {90000, 8}, {2000000000, 8}};
    for (auto c : cases) EXPECT_EQ(RatingClass(c.score), c.cls) << c.score;
    const char8_t* hints[8] = {u8"（評定　初級）", u8"（評定　中級）",   u8"（評定　上級）",
                               u8"（評定　段位者）", u8"（評定　達人）", u8"（評定　免許皆伝）",
                               u8"（評定　天下無双）", u8"（評定　神格超人）"};
    const char8_t* words[8] = {u8"初級", u8"中級", u8"上級", u8"段位者", u8"達人", u8"免許皆伝", u8"天下無双",
                               u8"神格超人"};
    // Classes count from 1 and the arrays from 0, hence the c - 1.
    for (int c = 1; c <= 8; ++c) {
        EXPECT_EQ(std::string(HintRatingText(c)), ToSjis(hints[c - 1]));
        EXPECT_EQ(std::string(RankingRatingText(c)), ToSjis(words[c - 1]));
    }
}

// The checks sit in the key-wait callback, which runs in the middle of RunTitleScreen, when a page
// has been drawn and the next has not begun.
TEST_F(GameTest, TitlePageThenHintsPageThenPlay)
{
    g.hiScore = 20000;
    g.ranking = DefaultRanking();
    int waitsSeen = 0;
    Fake().onWaitAnyKey = [&] {
        ++waitsSeen;
        if (waitsSeen == 1) {
            // the title page is complete when the first wait starts
            const FakeCall* push = Fake().FindText("PUSH ANY KEY to START");
            // A failed ASSERT returns from the callback, so push is not used when the text is
            // missing.
            ASSERT_NE(push, nullptr);
            EXPECT_EQ(push->x, 320 - 21 * 7 / 2);  // 247: half the width, rounded down
            EXPECT_EQ(push->y, 360);
            EXPECT_EQ(push->a, Rgb(230, 230, 230));
            EXPECT_EQ(push->b, g.fontMedium);
            const FakeCall* hi = Fake().FindText("HI-SCORE  20000");
            ASSERT_NE(hi, nullptr);
            // This text is centred on 310, not 320: 15 characters of 7 pixels are 105, half of
            // that is 52, and x is 258.
            EXPECT_EQ(hi->x, 310 - 15 * 7 / 2);
            EXPECT_EQ(hi->a, Rgb(250, 230, 30));
            EXPECT_TRUE(Fake().HasText("Best Score Ranking"));
            EXPECT_EQ(Fake().Of("blit").at(0).a, g.titleGraph);
            // Empties the record, so the second wait sees the hints page alone and the sound and
            // music counted after the call come from beyond the title page.
            Fake().ClearCalls();
        } else {
            EXPECT_TRUE(Fake().HasText(ToSjis(u8"（評定　初級）")));
            EXPECT_TRUE(Fake().HasText(ToSjis(u8"VOLKIRAN心得")));
            const FakeCall* note = Fake().FindText(ToSjis(u8"＊　なお「評定」はHiScoreにより変化すること留意するべし"));
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->x, 80);
            EXPECT_EQ(note->y, 400);
            EXPECT_EQ(note->a, Rgb(0, 220, 220));
            EXPECT_EQ(note->b, g.fontSmall);
            // Six hint lines, the heading, the rating and the note make nine texts.
            EXPECT_EQ(Fake().Texts().size(), 9u);
            EXPECT_FALSE(Fake().Of("load-div").empty());  // the round is set up under the hints page
        }
    };
    RunTitleScreen(g);
    EXPECT_EQ(waitsSeen, 2);
    EXPECT_EQ(g.gameState, kStatePlay);
    EXPECT_EQ(Plays(g.sounds.decide), 1);
    auto music = Fake().Of("music");
    ASSERT_EQ(music.size(), 1u);
    EXPECT_EQ(music[0].text, "media\\lum-n11.mid");
    EXPECT_EQ(music[0].a, 3);
}

// The title page is the ranking table, then the title picture over it with
// its transparent colour (the table shows through it), then the page's own
// three texts, and the screen presented before the key wait.
TEST_F(GameTest, TitlePageDrawsTheTableThenThePictureKeyedOverIt)
{
    g.ranking = DefaultRanking();
    g.hiScore = 20000;
    // Flattens each call to its kind, position, two numbers and text, so that two runs can be
    // compared as lists of strings. The text comes last, which lets the checks below match it with
    // ends_with.
    const auto describe = [](const std::vector<FakeCall>& calls) {
        std::vector<std::string> out;
        for (const FakeCall& c : calls)
            out.push_back(c.kind + " " + std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.a) +
                          " " + std::to_string(c.b) + " " + c.text);
        return out;
    };
    // The table drawn alone is the reference for the first part of the title page.
    DrawRankingTable(g);
    const std::vector<std::string> table = describe(Fake().calls);
    ASSERT_FALSE(table.empty());
    Fake().ClearCalls();
    std::vector<std::string> page;
    Fake().onWaitAnyKey = [&] {
        // Keeps the first wait's calls. The hints page waits too, and must not replace them.
        if (page.empty()) page = describe(Fake().calls);
    };
    RunTitleScreen(g);
    // The six calls after the table are the picture, three texts, the present and the wait itself,
    // which is already in the record when the callback runs.
    ASSERT_EQ(page.size(), table.size() + 6);
    EXPECT_EQ(std::vector<std::string>(page.begin(), page.begin() + table.size()), table);
    const std::size_t n = table.size();
    EXPECT_EQ(page[n], describe({FakeCall{"blit", 0, 0, g.titleGraph, 1}}).at(0));
    const std::string after[3] = {"PUSH ANY KEY to START", "made with Telva", "HI-SCORE  20000"};
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(page[n + 1 + i].ends_with(after[i])) << page[n + 1 + i];
    EXPECT_TRUE(page[n + 4].starts_with("present ")) << page[n + 4];
    EXPECT_TRUE(page[n + 5].starts_with("wait ")) << page[n + 5];
}
