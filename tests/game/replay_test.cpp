// Whole rounds replayed from a seed and a scripted player, with the
// outcome and a checksum of everything drawn and played pinned: a change of
// frame order, of a rule or of rounding shows here.
#include <cmath>
#include <cstdint>

#include "engine/Telva.h"
#include "tests/game/game_fixture.h"

namespace {

std::uint64_t Fnv(std::uint64_t h, const std::string& s)
{
    for (unsigned char c : s) {
        h ^= c;
        h *= 1099511628211ull;
    }
    return h;
}

// The player: walks a round of waypoints past the field's middle to the
// exit, turning with left and right towards the next one, and backs up for
// a moment now and then.
int Pilot(const Game& g)
{
    static const float kWay[][2] = {{310, 250}, {150, 330}, {330, 420}, {560, 420}, {600, 440},
                                    {400, 120}, {200, 80},  {480, 300}, {590, 430}};
    static int next = 0;
    if (g.frameCounter == 1) next = 0;
    const Entity& w = g.entities[kWalker];
    const float* to = kWay[next % 9];
    if (Distance(w.x, w.y, to[0], to[1]) < 25) ++next;
    if (g.frameCounter % 500 > 480) return 0x1;
    float diff = HeadingOfVector(to[0] - w.x, to[1] - w.y) - float(w.heading);
    if (diff > 180) diff -= 360;
    if (diff < -180) diff += 360;
    int bits = 0x8;
    if (diff > 4) bits |= 0x4;
    if (diff < -4) bits |= 0x2;
    return bits;
}

struct Outcome {
    int frames, score, endState, rank;
    std::uint64_t checksum;
};

class ReplayTest : public GameTest {
protected:
    Outcome PlayRound(std::uint32_t seed)
    {
        Fake().rng.seed(seed);
        g.ranking = DefaultRanking();
        SetUpRound(g);
        g.gameState = kStatePlay;
        Fake().padBits = [this] { return Pilot(g); };
        Fake().ClearCalls();
        std::uint64_t h = 1469598103934665603ull;
        int endState = 0;
        while (g.gameState != kStateRanking && g.frameCounter < 20000) {
            ClearScreen();
            RunStateFrame(g);
            PresentScreen();
            g.frameCounter += 1;
            Fake().clockMs += 16;
            if (g.gameState == kStateGameOver || g.gameState == kStateGameClear) endState = g.gameState;
            for (const FakeCall& c : Fake().calls)
                h = Fnv(h, c.kind + ' ' + std::to_string(c.x) + ' ' + std::to_string(c.y) + ' ' +
                               std::to_string(c.a) + ' ' + std::to_string(c.b) + ' ' + std::to_string(c.c) + ' ' +
                               c.text);
            Fake().ClearCalls();
        }
        return {g.frameCounter, g.score, endState, g.newEntryRank, h};
    }
};

}  // namespace

TEST_F(ReplayTest, RoundFromSeedOne)
{
    Outcome o = PlayRound(1);
    RecordProperty("score", o.score);
    EXPECT_EQ(o.frames, 7926);
    EXPECT_EQ(o.score, 46420);
    EXPECT_EQ(o.endState, kStateGameOver);
    EXPECT_EQ(o.rank, 5);
    EXPECT_EQ(o.checksum, 16775396630844425704ull);
}

TEST_F(ReplayTest, RoundFromSeedTwo)
{
    Outcome o = PlayRound(2);
    EXPECT_EQ(o.frames, 6178);
    EXPECT_EQ(o.score, 24900);
    EXPECT_EQ(o.endState, kStateGameOver);
    EXPECT_EQ(o.rank, 9);
    EXPECT_EQ(o.checksum, 2345723710551790779ull);
}

// Rounds under random input: every position stays a finite number inside
// reach of the field, whatever the pushes and headings meet.
TEST_F(ReplayTest, RandomRoundsKeepEveryPositionFinite)
{
    Fake().recordDraws = false;
    for (std::uint32_t seed = 10; seed < 30; ++seed) {
        Fake().rng.seed(seed);
        std::mt19937 pad(seed);
        SetUpRound(g);
        g.gameState = kStatePlay;
        Fake().padBits = [&pad] { return int(pad() % 16); };
        for (int f = 0; f < 3000 && g.gameState != kStateRanking; ++f) {
            RunStateFrame(g);
            g.frameCounter += 1;
            Fake().clockMs += 16;
            for (const Entity& e : g.entities) {
                ASSERT_TRUE(std::isfinite(e.x) && std::isfinite(e.y)) << "seed " << seed << " frame " << f;
                ASSERT_TRUE(e.x > -100 && e.x < 740 && e.y > -100 && e.y < 580) << "seed " << seed;
            }
        }
    }
}
