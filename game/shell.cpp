// The game's shell: start-up, the shared resources, the title and hints
// pages, the end-of-round screens, the ranking state, the music rotation and
// the main loop.
#include <cstdint>
#include <cstring>

#include "engine/Telva.h"
#include "game/game.h"

namespace {

// Drives the game as a state machine: RunGame starts the engine, then calls RunStateFrame once per
// frame, which hands over to the function of the current gameState. A round goes from title to
// play, then to game over or game clear, then to the ranking and back to the title. All state
// lives in the one Game object. The title and ranking functions block on a key stroke, so they
// present their own pages; the others rely on the main loop.
constexpr int kEscapeKey = 1;
const char* const kMusicFiles[3] = {"media\\lum-n11.mid", "media\\lum-n13.mid", "media\\lum-n03.mid"};
const char* const kCreditLine = "made with Telva";

// Milliseconds since `startMs` on the engine's wrapping 32-bit clock.
std::uint32_t ElapsedMs(int startMs)
{
    // Unsigned subtraction stays right across the wrap: a start of -256 and a clock of 744 give
    // 1000.
    return std::uint32_t(GetMillisecondCount(0)) - std::uint32_t(startMs);
}

void PutCentred(int x, int y, const char* text, int colour, int font)
{
    PutStringWithFont(CentredX(x, text, font), y, text, colour, font, 0, 0);
}

// Runs once per round, since it leaves the state that called it. The sound started here is stopped
// by RunRankingState.
void EnterRanking(Game& g)
{
    PlaySoundHandle(g.sounds.ranking, 3, 1);
    InsertRankingEntry(g);
    g.gameState = kStateRanking;
}

}  // namespace

void PlayEffect(int sound)
{
    PlaySoundHandle(sound, 1, 1);
}

// Stops the music and only moves the index on, 0, 1, 2 and back to 0; the new track starts when
// RunTitleScreen next begins a round.
void NextMusicTrack(Game& g)
{
    StopMusicFile();
    g.musicIndex += 1;
    if (g.musicIndex > 2) g.musicIndex = 0;
}

// Called once, after InitEngine. The round's own pictures are loaded separately, by the first
// SetUpRound.
void LoadSharedResources(Game& g)
{
    g.titleGraph = LoadGraphFromFile("media\\title3.jpg");
    g.fontLarge = CreateFontToHandle(nullptr, 32, 8, 1, -1, -1, -1, -1);
    g.fontSmall = CreateFontToHandle(nullptr, 12, 8, 1, -1, -1, -1, -1);
    g.fontHuge = CreateFontToHandle(nullptr, 100, 9, 1, -1, -1, -1, -1);
    g.fontMedium = CreateFontToHandle(nullptr, 24, 9, 1, -1, -1, -1, -1);
    Sounds& s = g.sounds;
    s.respawn = LoadSoundHandle("media\\se-024.mp3", 3);
    s.eaten = LoadSoundHandle("media\\se-065.mp3", 3);
    s.score = LoadSoundHandle("media\\se-013.mp3", 3);
    s.caught = LoadSoundHandle("media\\bigshot1.wav", 3);
    s.decide = LoadSoundHandle("media\\decide2.wav", 3);
    s.timeUp = LoadSoundHandle("media\\soft-m02.mp3", 3);
    s.record = LoadSoundHandle("media\\clear2.mp3", 3);
    s.ranking = LoadSoundHandle("media\\loop3.mp3", 3);
    s.lure = LoadSoundHandle("media\\se-001.mp3", 3);
    s.entrance = LoadSoundHandle("media\\sinpi.wav", 3);
}

// Shows the title and then the hints page within a single call, each presented before its wait,
// and leaves with a round ready and the state set to play.
void RunTitleScreen(Game& g)
{
    DrawRankingTable(g);
    BlitGraph(0, 0, g.titleGraph, 1);
    PutCentred(320, 360, "PUSH ANY KEY to START", MakeScreenColor(230, 230, 230), g.fontMedium);
    PutCentred(540, 460, kCreditLine, MakeScreenColor(130, 230, 30), g.fontSmall);
    PutFormatStringWithFont(310 - MeasureFormatTextWidth(g.fontMedium, "HI-SCORE  %d", g.hiScore) / 2, 30,
                            MakeScreenColor(250, 230, 30), g.fontMedium, "HI-SCORE  %d", g.hiScore);
    PresentScreen();
    WaitAnyKeyStroke();
    ClearScreen();

    PutStringWithFont(260, 30, HintRatingText(RatingClass(g.hiScore)), MakeScreenColor(250, 100, 0), g.fontMedium, 0,
                      0);
    PutStringWithFont(50, 30, "VOLKIRAN心得", MakeScreenColor(230, 230, 100), g.fontMedium, 0, 0);
    for (const HintLine& line : HintLines(g.hiScore))
        PutStringWithFont(80, line.y, line.text, MakeScreenColor(line.red, line.green, line.blue), g.fontMedium, 0,
                          0);
    PutStringWithFont(80, 400, "＊　なお「評定」はHiScoreにより変化すること留意するべし",
                      MakeScreenColor(0, 220, 220), g.fontSmall, 0, 0);
    PresentScreen();
    // Done while the hints page is already visible. It also clears frameCounter; the main loop
    // adds 1 after this call, so the first play frame is number 1.
    SetUpRound(g);
    WaitAnyKeyStroke();

    g.gameState = kStatePlay;
    PlayEffect(g.sounds.decide);
    PlayMusicFile(kMusicFiles[g.musicIndex], 3);
}

// The order matters: the HUD sets timeLeft for the notice, the player step sets the lure and hunt
// factor for Pokos and enemy, and arrivals set the cooldown before RespawnPoko checks it.
void RunPlayState(Game& g)
{
    UpdateRipples(g);
    DrawHudAndTimer(g);
    ShowTimeNotice(g);
    UpdatePlayer(g);
    ScorePokosAtExit(g);
    RespawnPoko(g);
    UpdatePokos(g);
    UpdateEnemy(g);
}

// Scoring and respawning are left out, so the result is final. The enemy is still drawn but frozen
// by its modifier of 1000.
void RunGameOverState(Game& g)
{
    DrawHudAndTimer(g);
    UpdatePlayer(g);
    UpdatePokos(g);
    UpdateEnemy(g);
    PutCentred(320, 160, "GAMEOVER", MakeScreenColor(250, 0, 0), g.fontHuge);
    if (ElapsedMs(g.stateStartMs) > 3000) EnterRanking(g);
}

// UpdateEnemy is left out, so the enemy is neither moved nor drawn while the message shows.
void RunGameClearState(Game& g)
{
    DrawHudAndTimer(g);
    UpdatePlayer(g);
    UpdatePokos(g);
    const int cyan = MakeScreenColor(0, 200, 200);
    PutCentred(320, 160, "GAMECLEAR", cyan, g.fontHuge);
    PutCentred(320, 250, "+10000 points", cyan, g.fontMedium);
    // hiScore is raised together with score, so equality means the record was beaten or matched.
    if (g.score == g.hiScore) PutCentred(320, 280, "It's a New Record !!", MakeScreenColor(250, 100, 100), g.fontLarge);
    if (g.score >= 50000) PutCentred(320, 130, "50000 over, GREAT!", MakeScreenColor(250, 0, 0), g.fontLarge);
    if (ElapsedMs(g.stateStartMs) > 6000) EnterRanking(g);
}

// Returns every frame while a name is being entered. Once nameCursor is kNameDone it waits for a
// key, saves the table and goes back to the title.
void RunRankingState(Game& g)
{
    DrawRankingTable(g);
    PresentScreen();
    if (g.nameCursor == kNameDone) {
        WaitAnyKeyStroke();
        StopSoundHandle(g.sounds.ranking);
        WriteScoreFile(g.scoreFile, g.ranking);
        g.gameState = kStateTitle;
    }
}

// One line of the run's trace per frame (kept only when the host keeps a
// trace): the state, the score and time, the walker and the enemy.
static void TraceFrame(const Game& g)
{
    // The traced level is the raw counter, one less than the number on the HUD.
    const Entity& walker = g.entities[kWalker];
    const Entity& enemy = g.entities[kEnemy];
    AddTraceLine("game frame %d state %d score %d hiscore %d time %d combo %d walker %.9g %.9g enemy %.9g %.9g level %d",
                 g.frameCounter, g.gameState, g.score, g.hiScore, g.timeLeft, g.combo, double(walker.x),
                 double(walker.y), double(enemy.x), double(enemy.y), enemy.counter);
}

// A state changed inside a handler takes effect on the next frame, because the switch has already
// been made.
void RunStateFrame(Game& g)
{
    switch (g.gameState) {
        case kStateTitle: RunTitleScreen(g); break;
        case kStatePlay: RunPlayState(g); break;
        case kStateGameOver: RunGameOverState(g); break;
        case kStateGameClear: RunGameClearState(g); break;
        case kStateRanking: RunRankingState(g); break;
        default: break;
    }
}

// Returns -1 when the engine does not start, before any resource is loaded, and 0 after a normal
// end.
int RunGame(Game& g)
{
    ChangeWindowMode(1);
    SetMainWindowCaption(" VOLKIRAN");
    SetMainWindowIcon(101);
    if (InitEngine() == -1) return -1;
    g.gameState = kStateTitle;
    // The starting record is 20000 whatever the score file holds, since ReadScoreFile fills only
    // the ranking.
    g.hiScore = 20000;
    g.newEntryRank = kNoRank;
    g.lastEntryRank = kNoRank;
    LoadSharedResources(g);
    // The result can be ignored: on failure the table holds the default ranking.
    ReadScoreFile(g.scoreFile, g.ranking);
    SelectDrawTarget(-2);
    // Both conditions are checked between frames, so not while a page waits for a key stroke.
    while (ProcessMessage() == 0 && TestKeyDown(kEscapeKey) == 0) {
        ClearScreen();
        RunStateFrame(g);
        TraceFrame(g);
        PresentScreen();
        g.frameCounter += 1;
    }
    TermEngine();
    return 0;
}
