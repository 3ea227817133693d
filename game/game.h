// VOLKIRAN: the game's records and routines. Everything the game knows lives
// in one Game record; every routine takes it, so that tests can build a state
// directly and run one routine on it. The game reaches the engine only
// through engine/Telva.h.
#pragma once

#include <array>
#include <cstdint>

// Game states.
enum : int { kStateTitle = 1, kStatePlay = 2, kStateGameOver = 3, kStateGameClear = 4, kStateRanking = 5 };

constexpr int kRankingSize = 10;
constexpr int kNoRank = 11;    // newEntryRank / lastEntryRank: no entry
constexpr int kNameDone = 4;   // nameCursor once the three letters are set
constexpr int kPokoCount = 10;
constexpr int kWalker = 0;
constexpr int kEnemy = 11;
constexpr int kLetterDot = 0xA5;  // the half-width middle dot of code page 932

struct RankingEntry {
    int score = 0;
    int letters[3] = {0, 0, 0};
    friend bool operator==(const RankingEntry&, const RankingEntry&) = default;
};

// One figure on the field: the walker (slot 0), a Poko (1-10) or the enemy (11).
struct Entity {
    float x = 0;
    float y = 0;
    int frames[3] = {-1, -1, -1};  // graph handles of the three animation cells
    int state = 0;
    int heading = 0;
    float speed = 0;
    int radius = 0;
    int followRange = 0;
    int stopRange = 0;
    int counter = 0;   // walker: combo timer; enemy: level 0-12
    int modifier = 0;  // Poko: score multiplier; enemy: pause in frames
    int turnRate = 0;
    int points = 0;
};

struct HudCircle {
    int x = 0;
    int y = 0;
    int radius = 0;
};

struct Ripple {
    int x = 0;
    int y = 0;
    int radius = 0;
    int life = 0;
};

struct Sounds {
    int respawn = -1, eaten = -1, score = -1, caught = -1, decide = -1, timeUp = -1, record = -1, ranking = -1,
        lure = -1, entrance = -1;
};

struct Game {
    int gameState = kStateTitle;
    int frameCounter = 0;
    int stateStartMs = 0;
    int titleGraph = -1;
    int hudGraphs[4] = {-1, -1, -1, -1};  // time, score, level, exit
    int fontLarge = -1, fontSmall = -1, fontHuge = -1, fontMedium = -1;
    Sounds sounds;
    int cooldown = 0;
    int score = 0;
    int hiScore = 20000;
    int combo = 1;
    std::array<RankingEntry, kRankingSize> ranking{};
    int newEntryRank = kNoRank;
    int nameCursor = kNameDone;
    int lastEntryRank = kNoRank;
    int lureRadius = 130;
    int exitRipple = 0;
    int huntFactor = 1;
    int entranceTimer = 0;
    int letterColours[3] = {0, 0, 0};
    std::array<Ripple, 5> ripples{};
    int timeLeft = 130;
    int noticeTimer = 0;
    int noticeSeconds = 0;
    int musicIndex = 0;

    // The round's cast and the picture handles it is drawn with. The
    // pictures are loaded once, at the first set-up, and kept.
    std::array<Entity, 12> entities{};
    std::array<HudCircle, 3> hudCircles{};
    bool roundGraphsLoaded = false;
    int walkerFrames[3] = {-1, -1, -1};
    int pokoFrames[3][3] = {{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}};  // small, quick, large
    int enemyFrames[3] = {-1, -1, -1};

    // The score file's path, "score.dat" in the working directory.
    const char* scoreFile = "score.dat";
};

// Shell (title, states, main loop).
int RunGame(Game& g);  // the program: start-up, main loop, shutdown; the exit code
void LoadSharedResources(Game& g);
void RunTitleScreen(Game& g);
void RunPlayState(Game& g);
void RunGameOverState(Game& g);
void RunGameClearState(Game& g);
void RunRankingState(Game& g);
void RunStateFrame(Game& g);  // the handler of g.gameState
void NextMusicTrack(Game& g);
void PlayEffect(int sound);

// Ratings and hints.
int RatingClass(int score);  // 1-8
const char* HintRatingText(int ratingClass);  // "（評定　…）"
const char* RankingRatingText(int ratingClass);
int RankingRatingColour(int ratingClass);
struct HintLine {
    int y;
    const char* text;
    int red, green, blue;
};
std::array<HintLine, 6> HintLines(int hiScore);

// Text helpers: x minus half the measured width (integer division).
int CentredX(int x, const char* text, int font);

// Ranking and name entry.
void InsertRankingEntry(Game& g);
void DrawRankingTable(Game& g);
void EditRankingName(Game& g);
bool IsLetterCode(int code);

// Score file.
std::array<RankingEntry, kRankingSize> DefaultRanking();
// Reads the ranking from `path`; false (and the default ranking) when the file
// cannot be opened. Damaged entries become marker entries.
bool ReadScoreFile(const char* path, std::array<RankingEntry, kRankingSize>& ranking);
// Writes the ranking through a temporary file that replaces the old one, or,
// where no temporary file can be made beside it, in place. False when it
// could not be written; the old file then stays as it was, unless it was
// the one being written in place.
bool WriteScoreFile(const char* path, const std::array<RankingEntry, kRankingSize>& ranking);

namespace score_file {
constexpr int kModulus = 10;
constexpr int kMultiplierBase = 2;
constexpr int kMultiplierSpan = 7;  // multiplier = PickRandomNumber(7) + 2: 2..9
constexpr int kKeyOffset = 1000;
constexpr int kDivisorAddend = 7;
constexpr int kMarkerLetter = kLetterDot;
constexpr int kMarkerBroken = 1;    // an entry that does not decode
constexpr int kMarkerTampered = 3;  // an entry whose score fails the modulus
}  // namespace score_file

// Movement maths: headings in whole degrees, 0 up, clockwise.
double RadiansFromDegrees(float degrees);
float HeadingOfVector(float vx, float vy);
float Distance(float ax, float ay, float bx, float by);
void PushApart(const Entity& a, Entity& b, int d);
void PushOutOfHudCircles(const Game& g, Entity& e);

// Round (set-up, walker, creatures, enemy, play display).
void SetUpRound(Game& g);
void UpdateExitLure(Game& g);
void UpdateEntranceBonus(Game& g, float entranceDistance);
void UpdateRipples(Game& g);
void DrawHudAndTimer(Game& g);
void ShowTimeNotice(Game& g);
void UpdatePlayer(Game& g);
void ScorePokosAtExit(Game& g);
void RespawnPoko(Game& g);
void UpdatePokos(Game& g);
void UpdateEnemy(Game& g);
