// The ten best scores: insertion of a round's score, the table, and the
// three-letter name editor.
#include "engine/Telva.h"
#include "game/game.h"

// Places a round's score in the table and lets the player edit its name while the table is drawn.
// InsertRankingEntry must run first: it sets newEntryRank and puts nameCursor on the first letter.
// DrawRankingTable then hands that row to EditRankingName on each call until the cursor reaches
// kNameDone, after which the row is drawn like the others. Letters are changed directly in
// g.ranking, so there is no separate step to commit the name.
bool IsLetterCode(int code)
{
    return (code >= 'A' && code <= 'Z') || code == kLetterDot;
}

void InsertRankingEntry(Game& g)
{
    // Starts one below the last rank and climbs one for each lower score, relying on a table
    // sorted from high to low: beating ranks 10, 9 and 8 gives 11 - 3 = 8. A tie stops the climb,
    // so the earlier entry stays ahead.
    g.newEntryRank = kNoRank;
    for (int rank = kRankingSize; rank >= 1; --rank) {
        if (g.ranking[rank - 1].score < g.score)
            g.newEntryRank -= 1;
        else
            break;
    }
    if (g.newEntryRank == kNoRank) return;
    RankingEntry entry;
    entry.score = g.score;
    // The previous name is offered again. It has to be copied before the shift below, which may
    // move or drop that row.
    if (g.lastEntryRank != kNoRank) {
        for (int i = 0; i < 3; ++i) entry.letters[i] = g.ranking[g.lastEntryRank - 1].letters[i];
    } else {
        entry.letters[0] = 'A';
        entry.letters[1] = 'B';
        entry.letters[2] = 'C';
    }
    // Runs from the bottom up so that each row is copied before it is overwritten; the old tenth
    // entry drops out.
    for (int rank = kRankingSize; rank > g.newEntryRank; --rank) g.ranking[rank - 1] = g.ranking[rank - 2];
    g.ranking[g.newEntryRank - 1] = entry;
    g.nameCursor = 1;
    g.lastEntryRank = g.newEntryRank;
}

void EditRankingName(Game& g)
{
    int bits = ReadPadInputBits(0x1001);
    if (bits < 0) bits = 0;  // a re-opening of the input devices answers in place of the bits
    RankingEntry& entry = g.ranking[g.newEntryRank - 1];
    const int white = MakeScreenColor(230, 230, 230);
    // Several bits can act in one call. Letter changes come before cursor moves, because a cursor
    // moved on to 4 would index past the three letters.
    if (g.cooldown == 0) {
        if (bits & 0x8) {
            int& letter = entry.letters[g.nameCursor - 1];
            letter += 1;
            // The letters form a ring with the dot between Z and A: 0x5A + 1 becomes 0xA5, and
            // 0xA5 + 1 becomes 'A'.
            if (letter == 0x5B) letter = kLetterDot;
            if (letter == 0xA6) letter = 'A';
            g.cooldown = 7;
            PlayEffect(g.sounds.score);
        }
        if (bits & 0x1) {
            int& letter = entry.letters[g.nameCursor - 1];
            letter -= 1;
            if (letter == 0x40) letter = kLetterDot;
            if (letter == 0xA4) letter = 'Z';
            g.cooldown = 7;
            PlayEffect(g.sounds.score);
        }
        if (bits & 0x2) {
            g.nameCursor -= 1;
            if (g.nameCursor < 1) g.nameCursor = 1;
            g.letterColours[g.nameCursor] = white;
            g.cooldown = 7;
            PlayEffect(g.sounds.score);
        }
        if (bits & 0x4) {
            g.nameCursor += 1;
            // The cursor has already moved, so going from 1 to 2 whitens index 0, the letter just
            // left.
            g.letterColours[g.nameCursor - 2] = white;
            g.cooldown = 7;
            PlayEffect(g.sounds.score);
        }
    }
    if (g.nameCursor >= 1 && g.nameCursor <= 3) {
        int k = g.frameCounter % 30;
        g.letterColours[g.nameCursor - 1] = MakeScreenColor(250, 200 - 5 * k, 50 + 5 * k);
    }
    // Heard once per name, since the table stops calling this routine when the cursor is at
    // kNameDone.
    if (g.nameCursor == kNameDone) PlayEffect(g.sounds.decide);
    const int y = 35 * g.newEntryRank + 55;
    for (int i = 0; i < 3; ++i)
        PutFormatStringWithFont(355 + 15 * i, y, g.letterColours[i], g.fontMedium, "%c", entry.letters[i]);
}

void DrawRankingTable(Game& g)
{
    PutStringWithFont(160, 25, "Best Score Ranking", MakeScreenColor(20, 120, 180), g.fontLarge, 0, 0);
    const int heads = MakeScreenColor(20, 200, 20);
    PutStringWithFont(164, 70, "Rank", heads, g.fontSmall, 0, 0);
    PutStringWithFont(260, 70, "Score", heads, g.fontSmall, 0, 0);
    PutStringWithFont(360, 70, "Name", heads, g.fontSmall, 0, 0);
    for (int i = 0; i < kRankingSize; ++i) {
        const int y = 90 + 35 * i;
        const RankingEntry& entry = g.ranking[i];
        PutFormatStringWithFont(170, y, MakeScreenColor(20, 120 + 5 * i, 180 - 5 * i), g.fontMedium, "%d", i + 1);
        PutFormatStringWithFont(200, y, MakeScreenColor(220 - 8 * i, 200 + 5 * i, 220 + 3 * i), g.fontMedium,
                                " = %d", entry.score);
        if (i + 1 == g.newEntryRank && g.nameCursor != kNameDone) {
            EditRankingName(g);
            // Counted down after the edit, so a 7 set in this call is already 6 when the row is
            // done.
            if (g.cooldown > 0) g.cooldown -= 1;
        } else {
            PutFormatStringWithFont(355, y, MakeScreenColor(230 - 4 * i, 60 + 5 * i, 40 + 5 * i), g.fontMedium,
                                    "%c%c%c", entry.letters[0], entry.letters[1], entry.letters[2]);
        }
        const int rating = RatingClass(entry.score);
        PutStringWithFont(430, y, RankingRatingText(rating), RankingRatingColour(rating), g.fontMedium, 0, 0);
    }
    if (g.newEntryRank != kNoRank) {
        const int r = g.newEntryRank;
        // Rows start at 35 * r + 55, so the box begins four pixels above the new entry's text.
        PaintBox(120, 35 * r + 51, 560, 35 * r + 83, MakeScreenColor(20, 200, 20), 0);
    }
}
