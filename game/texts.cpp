// Ratings and hints: the eight rating classes of a score, their words, and
// the hint lines of the hints page, chosen by the best score.
#include <cstring>

#include "engine/Telva.h"
#include "game/game.h"

// Maps a score to a class from 1 to 8 and turns classes and scores into words, colours and hints;
// the functions keep no state, and the text and colour lookups clamp the class. The lowest bound
// is inclusive and the others are not: 25000 is still class 1, while 35000 is already class 3.
int RatingClass(int score)
{
    if (score <= 25000) return 1;
    if (score < 35000) return 2;
    if (score < 50000) return 3;
    if (score < 60000) return 4;
    if (score < 70000) return 5;
    if (score < 80000) return 6;
    if (score < 90000) return 7;
    return 8;
}

const char* HintRatingText(int ratingClass)
{
    static const char* const kTexts[8] = {
        "（評定　初級）", "（評定　中級）",   "（評定　上級）",   "（評定　段位者）",
        "（評定　達人）", "（評定　免許皆伝）", "（評定　天下無双）", "（評定　神格超人）",
    };
    // Clamping keeps the index inside the table: class 0 reads the first text and class 9 the
    // last.
    return kTexts[(ratingClass < 1 ? 1 : ratingClass > 8 ? 8 : ratingClass) - 1];
}

const char* RankingRatingText(int ratingClass)
{
    static const char* const kTexts[8] = {"初級", "中級",   "上級",   "段位者",
                                          "達人", "免許皆伝", "天下無双", "神格超人"};
    return kTexts[(ratingClass < 1 ? 1 : ratingClass > 8 ? 8 : ratingClass) - 1];
}

// Each row holds red, green and blue for one class, in the same order as the texts.
int RankingRatingColour(int ratingClass)
{
    static const int kColours[8][3] = {{200, 50, 180}, {200, 150, 180}, {100, 250, 180}, {50, 200, 50},
                                       {220, 180, 50}, {150, 200, 200}, {200, 200, 150}, {100, 250, 100}};
    const int* c = kColours[(ratingClass < 1 ? 1 : ratingClass > 8 ? 8 : ratingClass) - 1];
    return MakeScreenColor(c[0], c[1], c[2]);
}

std::array<HintLine, 6> HintLines(int hiScore)
{
    constexpr int W[3] = {220, 220, 220};
    constexpr int R[3] = {220, 100, 60};
    constexpr int G[3] = {230, 180, 80};
    auto line = [](int y, const char* text, const int* c) { return HintLine{y, text, c[0], c[1], c[2]}; };
    std::array<HintLine, 6> lines{};
    // Inclusive, so the starting record of 20000 set in RunGame still shows the basic controls.
    if (hiScore <= 20000) {
        lines[0] = line(90, "一、↑で前進するべし", W);
        lines[1] = line(140, "二、←→で旋回するべし", W);
        lines[2] = line(190, "三、ポコを右下出口へ連れて行くべし", W);
    } else if (hiScore < 50000) {
        lines[0] = line(90, "一、状況に応じて↓で後退するべし", W);
        lines[1] = line(140, "二、生き残り報酬を無視するべからず", W);
        lines[2] = line(190, "三、敵ＬＶは得点と深い関係があるべし", R);
    } else {
        lines[0] = line(90, "一、大きいポコほど基礎pointが高いと知れ", W);
        lines[1] = line(140, "二、特殊な「呼び寄せ効果」にも注目せよ", W);
        lines[2] = line(190, "三、振り向き速度、道順などを計算にいれよ", R);
    }
    if (hiScore < 35000) {
        lines[3] = line(240, "四、コンボでHiScoreを狙うべし", W);
        lines[4] = line(290, "五、秘められた得点法を探すべし", R);
        lines[5] = line(340, "六、４万点越えを初めの目標とするべし", W);
    } else {
        lines[3] = line(240, "四、Help!の声は高得点フラグと心得よ", W);
        if (hiScore < 60000) {
            lines[4] = line(290, "五、１０comboにボーナスあり", W);
            lines[5] = line(340, "六、６万点越えを段位者の証とするべし", R);
        } else {
            lines[4] = line(290, "五、絶え間ない捕食が道を拓くと知れ", R);
            if (hiScore < 80000)
                lines[5] = line(340, "六、８万点を超えし者、天下無双の者なり", G);
            else
                lines[5] = line(340, "六、神の領域を目指すべし", G);
        }
    }
    return lines;
}

// Returns the left edge that puts the middle of the text at x: a width of 101 at x 320 gives 270.
// The text must be a null-terminated string, since its length is taken with strlen.
int CentredX(int x, const char* text, int font)
{
    return x - MeasureTextWidth(text, int(std::strlen(text)), font, 0) / 2;
}
