// Start-up, the end-of-round states, the music rotation and whole games on
// the recording stand-in.
#include <fstream>

#include "tests/game/game_fixture.h"

namespace {

// Gathers the text of the recorded calls of one kind, in the order they were made, so comparing
// the whole list with an expected one checks names, order and count at once.
std::vector<std::string> Paths(const char* kind)
{
    std::vector<std::string> out;
    for (const FakeCall& c : Fake().Of(kind)) out.push_back(c.text);
    return out;
}

}  // namespace

// Runs the real entry point with Escape already held, which lets all the loading happen and then
// ends the program at once. What was loaded can then be read from the record between the first
// call and the last.
TEST_F(GameTest, StartUpLoadsInOrderAndTheBestScoreIgnoresTheFile)
{
    // The first recorded call is checked below, so the record has to start empty here and hold
    // nothing but what RunGame does.
    FakeReset();
    auto table = DefaultRanking();
    // The file's best score, 90000, differs from the 20000 expected in hiScore, while the whole
    // table must come back in game.ranking. The file therefore feeds the table and leaves the best
    // score alone.
    table[0].score = 90000;
    ASSERT_TRUE(WriteScoreFile("score.dat", table));
    Fake().escapeDown = [] { return true; };
    Game game;
    EXPECT_EQ(RunGame(game), 0);
    EXPECT_EQ(game.hiScore, 20000);
    EXPECT_EQ(game.ranking, table);
    EXPECT_EQ(Fake().calls.front().kind, "window-mode");
    EXPECT_EQ(Fake().calls.front().a, 1);
    EXPECT_EQ(Fake().Of("caption").at(0).text, " VOLKIRAN");
    EXPECT_EQ(Fake().Of("icon").at(0).a, 101);
    EXPECT_EQ(Paths("load-graph"), (std::vector<std::string>{"media\\title3.jpg"}));
    EXPECT_EQ(Paths("load-sound"),
              (std::vector<std::string>{"media\\se-024.mp3", "media\\se-065.mp3", "media\\se-013.mp3",
                                        "media\\bigshot1.wav", "media\\decide2.wav", "media\\soft-m02.mp3",
                                        "media\\clear2.mp3", "media\\loop3.mp3", "media\\se-001.mp3",
                                        "media\\sinpi.wav"}));
    for (const FakeCall& c : Fake().Of("load-sound")) EXPECT_EQ(c.a, 3);
    auto fonts = Fake().Of("font");
    ASSERT_EQ(fonts.size(), 4u);
    const int sizes[4][2] = {{32, 8}, {12, 8}, {100, 9}, {24, 9}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fonts[i].x, sizes[i][0]);
        EXPECT_EQ(fonts[i].y, sizes[i][1]);
        EXPECT_EQ(fonts[i].a, 1);
        EXPECT_EQ(fonts[i].b, -4);  // charset, edge, slot and check all -1
        EXPECT_EQ(fonts[i].text, "(none)");
    }
    EXPECT_EQ(Fake().Of("draw-target").at(0).a, -2);
    EXPECT_EQ(Fake().calls.back().kind, "term");
    EXPECT_EQ(Fake().presents, 0);  // Escape held: the loop ends before its first frame
}

TEST_F(GameTest, EngineThatCannotStartEndsTheProgramBeforeLoading)
{
    FakeReset();
    Fake().initResult = -1;
    Game game;
    EXPECT_EQ(RunGame(game), -1);
    EXPECT_TRUE(Fake().Of("load-graph").empty());
    EXPECT_TRUE(Fake().Of("term").empty());
}

// The pause must be exceeded, not just reached: at start + pause the state still holds, and one
// millisecond later the ranking comes up with its sound.
TEST_F(GameTest, EndOfRoundPausesCountEngineMilliseconds)
{
    const struct {
        int state;
        std::uint32_t pause;
    } cases[] = {{kStateGameOver, 3000}, {kStateGameClear, 6000}};
    for (auto c : cases) {
        // The second start is 4294963200, stored in stateStartMs as -4096. With the 6000 pause the
        // clock wraps and reads 1904 at the limit, so the elapsed time has to come from a wrapping
        // subtraction.
        for (std::uint32_t start : {1000u, 0xFFFFF000u}) {  // also across the clock's wrap
            SCOPED_TRACE(testing::Message() << c.state << " from " << start);
            SetUpRound(g);
            g.ranking = DefaultRanking();
            g.score = 20000;
            g.gameState = c.state;
            g.stateStartMs = int(start);
            Fake().clockMs = start + c.pause;
            RunStateFrame(g);
            EXPECT_EQ(g.gameState, c.state);
            Fake().clockMs = start + c.pause + 1;
            // Drops what the frame at the limit recorded, so the single ranking sound counted
            // below belongs to the frame that changes the state.
            Fake().ClearCalls();
            RunStateFrame(g);
            EXPECT_EQ(g.gameState, kStateRanking);
            EXPECT_EQ(Plays(g.sounds.ranking, 3), 1);
            EXPECT_EQ(g.newEntryRank, 10);  // between 22000 and 16000
        }
    }
}

// With score and best both at 50000, the record line and the praise line show. With 49990 against
// a best of 60000, neither does.
TEST_F(GameTest, GameClearTexts)
{
    SetUpRound(g);
    g.gameState = kStateGameClear;
    g.frameCounter = 7800;
    g.score = 50000;
    g.hiScore = 50000;
    RunStateFrame(g);
    for (const char* t : {"GAMECLEAR", "+10000 points", "It's a New Record !!", "50000 over, GREAT!"})
        EXPECT_TRUE(Fake().HasText(t)) << t;
    const FakeCall* clear = Fake().FindText("GAMECLEAR");
    // Centred on 320 for nine characters of 7 pixels: 63 / 2 is 31 in integers, so x is 289.
    EXPECT_EQ(clear->x, 320 - 9 * 7 / 2);
    EXPECT_EQ(clear->b, g.fontHuge);
    Fake().ClearCalls();
    g.hiScore = 60000;
    g.score = 49990;
    RunStateFrame(g);
    EXPECT_FALSE(Fake().HasText("It's a New Record !!"));
    EXPECT_FALSE(Fake().HasText("50000 over, GREAT!"));
}

TEST_F(GameTest, MusicRotatesOverRounds)
{
    std::vector<int> seen;
    for (int i = 0; i < 5; ++i) {
        // The index is noted before the advance, so five rounds read 0, 1, 2 and then 0 again
        // after the wrap.
        seen.push_back(g.musicIndex);
        NextMusicTrack(g);
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0, 1}));
    EXPECT_EQ(Fake().Of("music-stop").size(), 5u);
}

// Each round plays the next of the three tracks, looped, whether the round
// before ended by the catch or by the time-up.
TEST_F(GameTest, EachRoundPlaysTheNextTrack)
{
    std::vector<std::string> tracks;
    // Rounds 0 and 2 end by the catch, 1 and 3 by the time-up. The fourth round is needed to see
    // the rotation return to the first track.
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        Fake().ClearCalls();
        RunTitleScreen(g);
        auto music = Fake().Of("music");
        ASSERT_EQ(music.size(), 1u);
        EXPECT_EQ(music[0].a, 3);
        tracks.push_back(music[0].text);
        if (round % 2 == 0) {  // caught
            Entity& enemy = g.entities[kEnemy];
            // Puts the enemy almost on the walker, so that a single UpdateEnemy makes the catch.
            enemy.modifier = 0;
            enemy.x = g.entities[kWalker].x;
            enemy.y = g.entities[kWalker].y + 2;
            UpdateEnemy(g);
            EXPECT_EQ(g.gameState, kStateGameOver);
        } else {  // the time runs out
            g.frameCounter = 7800;
            DrawHudAndTimer(g);
            EXPECT_EQ(g.gameState, kStateGameClear);
        }
    }
    EXPECT_EQ(tracks, (std::vector<std::string>{"media\\lum-n11.mid", "media\\lum-n13.mid", "media\\lum-n03.mid",
                                                "media\\lum-n11.mid"}));
}

// A whole game: title, hints, a round in which the walker stands still until
// the round ends, the end screen, the ranking, the score file written, back
// to the title, and Escape.
TEST_F(GameTest, WholeGameOnTheStandIn)
{
    FakeReset();
    Fake().recordDraws = false;
    Game game;
    // The key waits mark the progress of the game: the first is the title, the second the hints
    // and the third the ranking. Escape is held from the third on, which ends the loop back at the
    // title.
    int waits = 0;
    Fake().onWaitAnyKey = [&] { ++waits; };
    Fake().escapeDown = [&] { return waits >= 3; };  // after the ranking's wait
    // The end-of-round pause is measured on the engine's clock, so the clock has to move by itself
    // for the ranking to be reached.
    Fake().clockStep = 1;
    int frames = 0;
    // Reports no button pressed, so the walker stands still, and counts the polls as proof that
    // the round really ran.
    Fake().padBits = [&] {
        ++frames;
        return 0;
    };
    EXPECT_EQ(RunGame(game), 0);
    EXPECT_EQ(waits, 3);
    ASSERT_TRUE(std::filesystem::exists("score.dat"));
    std::array<RankingEntry, kRankingSize> r{};
    ASSERT_TRUE(ReadScoreFile("score.dat", r));
    EXPECT_EQ(r, game.ranking);
    EXPECT_EQ(game.gameState, kStateTitle);
    // the first track played; the round's end stopped it and moved on
    auto music = Fake().Of("music");
    ASSERT_GE(music.size(), 1u);
    EXPECT_EQ(music[0].text, "media\\lum-n11.mid");
    EXPECT_EQ(Fake().Of("music-stop").size(), 1u);
    EXPECT_EQ(game.musicIndex, 1);
    EXPECT_GT(frames, 0);
}
