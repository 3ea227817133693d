// One round's rules on built states: the set-up, the walker, the exit and
// the entrance, the Pokos, scoring and combo, respawns, the enemy and the
// play display.
#include <cmath>

#include "tests/game/game_fixture.h"

namespace {

// A state after a set-up with every Poko and the enemy put out of the way.
class RoundTest : public GameTest {
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        SetUpRound(g);
        for (int i = 1; i <= kPokoCount; ++i) g.entities[i].state = 0;
        Enemy().x = 650;
        Enemy().y = 490;
        Fake().ClearCalls();
    }
    Entity& Walker() { return g.entities[kWalker]; }
    Entity& Enemy() { return g.entities[kEnemy]; }
    Entity& Poko(int slot) { return g.entities[slot]; }
    void Hold(int bits)
    {
        Fake().padBits = [bits] { return bits; };
    }
    void Place(Entity& e, float x, float y)
    {
        e.x = x;
        e.y = y;
    }
};

}  // namespace

TEST_F(GameTest, SetUpPlacesTheCastFromTheRandomDraws)
{
    const int layouts[4][3][2] = {{{125, 125}, {200, 350}, {450, 240}},
                                  {{300, 360}, {480, 150}, {150, 200}},
                                  {{500, 220}, {130, 180}, {300, 300}},
                                  {{140, 140}, {430, 180}, {280, 330}}};
    for (int layout = 0; layout < 4; ++layout) {
        Fake().randomScript = {layout};
        for (int slot = 1; slot <= 10; ++slot) {
            Fake().randomScript.push_back(slot % 2 ? 0 : 560);
            Fake().randomScript.push_back(slot % 2 ? 0 : 400);
            Fake().randomScript.push_back(slot % 2 ? 0 : 359);
        }
        Fake().randomDraws = 0;
        SetUpRound(g);
        EXPECT_EQ(Fake().randomDraws, 31);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(g.hudCircles[c].x, layouts[layout][c][0]);
            EXPECT_EQ(g.hudCircles[c].y, layouts[layout][c][1]);
            EXPECT_EQ(g.hudCircles[c].radius, c == 0 ? 40 : c == 1 ? 50 : 75);
        }
    }
    EXPECT_EQ(g.entities[1].x, 50.0f);
    EXPECT_EQ(g.entities[1].y, 40.0f);
    EXPECT_EQ(g.entities[1].heading, 0);
    EXPECT_EQ(g.entities[2].x, 610.0f);
    EXPECT_EQ(g.entities[2].y, 440.0f);
    EXPECT_EQ(g.entities[2].heading, 359);
    const Entity& quick = g.entities[7];
    EXPECT_EQ(quick.speed, 1.35f);
    EXPECT_EQ(quick.turnRate, 5);
    EXPECT_EQ(quick.points, 10);
    EXPECT_EQ(quick.radius, 9);
    EXPECT_EQ(quick.followRange, 120);
    EXPECT_EQ(quick.stopRange, 30);
    EXPECT_EQ(g.entities[10].speed, 0.85f);
    EXPECT_EQ(g.entities[10].radius, 19);
    EXPECT_EQ(g.entities[1].points, 20);
    EXPECT_EQ(g.entities[kWalker].x, 310.0f);
    EXPECT_EQ(g.entities[kWalker].y, 420.0f);
    EXPECT_EQ(g.entities[kEnemy].speed, 0.3f);
    EXPECT_EQ(g.entities[kEnemy].modifier, 600);
    EXPECT_EQ(g.letterColours[0], Rgb(250, 40, 40));
    EXPECT_EQ(g.nameCursor, kNameDone);
    EXPECT_EQ(g.timeLeft, 130);
}

TEST_F(GameTest, RoundPicturesAreLoadedOnceOverManyRounds)
{
    for (int round = 0; round < 3000; ++round) SetUpRound(g);
    EXPECT_EQ(Fake().Of("load-graph").size(), 4u);
    auto sheets = Fake().Of("load-div");
    ASSERT_EQ(sheets.size(), 5u);
    EXPECT_EQ(sheets[3].text, "media\\friend5.bmp");
    EXPECT_EQ(sheets[3].x, 331);  // 3 cells, 3 across, 1 down
    EXPECT_EQ(sheets[3].y, 40040);
    EXPECT_EQ(g.entities[9].frames[2], g.pokoFrames[2][2]);
}

TEST_F(RoundTest, WalkerControl)
{
    const struct {
        int heading, bits;
        float dx, dy;
        int newHeading;
    } cases[] = {
        {0, 0x8, 0, -2, 0},          // forward
        {90, 0x8, 2, 0, 90},         //
        {0, 0x1, 0, 1, 0},           // back at speed 1
        {0, 0x9, 0, 1, 0},           // both: back
        {90, 0x6, 0, 0, 90},         // left and right cancel
        {0, 0x6, 0, 0, 360},         // ... but from 0 the left turn wraps first
        {358, 0x4, 0, 0, 1},         // turn wraps
        {357, 0x4, 0, 0, 360},       //
        {0, 0x2, 0, 0, 357},         //
        {90, 0x8 | 0x4, 2, 0, 93},   // the step keeps the heading from before the turn
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.heading << " bits " << c.bits);
        Place(Walker(), 310, 300);
        Walker().heading = c.heading;
        Hold(c.bits);
        UpdatePlayer(g);
        EXPECT_NEAR(Walker().x - 310, c.dx, 1e-5);
        EXPECT_NEAR(Walker().y - 300, c.dy, 1e-5);
        EXPECT_EQ(Walker().heading, c.newHeading);
    }
    // into the top-left corner: stopped on both axes; along a wall: slides
    Place(Walker(), 21, 21);
    Walker().heading = 315;
    Hold(0x8);
    UpdatePlayer(g);
    EXPECT_EQ(Walker().x, 21.0f);
    EXPECT_EQ(Walker().y, 21.0f);
    Place(Walker(), 300, 20.5f);
    Walker().heading = 300;
    UpdatePlayer(g);
    EXPECT_LT(Walker().x, 300.0f);
    EXPECT_EQ(Walker().y, 20.5f);
}

TEST_F(RoundTest, ExitRippleRunsOnceAndTheLureFallsBack)
{
    Place(Walker(), 610, 450);
    Enemy().state = 1;
    UpdatePlayer(g);
    EXPECT_EQ(g.huntFactor, 2);
    EXPECT_EQ(Plays(g.sounds.lure), 1);
    int frames = 1, lureFull = 0;
    while (g.exitRipple != 0 && frames < 1000) {
        UpdatePlayer(g);  // standing on the exit does not restart it
        ++frames;
        if (g.lureRadius == 800 && lureFull == 0) lureFull = frames;
    }
    EXPECT_EQ(frames, 186);
    EXPECT_EQ(lureFull, 175);
    EXPECT_EQ(g.lureRadius, 130);
    EXPECT_EQ(Plays(g.sounds.lure), 1);
    // not with the enemy gone
    Enemy().state = 0;
    UpdatePlayer(g);
    EXPECT_EQ(g.exitRipple, 0);
    EXPECT_EQ(g.huntFactor, 1);
}

TEST_F(RoundTest, EntranceBonusPaysAfter119FramesThenEvery120)
{
    Place(Walker(), 25, 25);
    Enemy().state = 1;
    Enemy().counter = 2;
    std::vector<int> paid;
    for (int f = 1; f <= 400; ++f) {
        const int before = g.score;
        UpdatePlayer(g);
        if (g.score != before) {
            paid.push_back(f);
            EXPECT_EQ(g.score - before, 600);
        }
    }
    EXPECT_EQ(paid, (std::vector<int>{120, 240, 360}));
    EXPECT_EQ(g.hiScore, 20000);
    // a caught walker starts no count-down
    g.entranceTimer = 0;
    Walker().state = 0;
    UpdatePlayer(g);
    EXPECT_EQ(g.entranceTimer, 0);
}

// The new heading is the truncation of the exact sum heading + diff + 360:
// a target a hair below a whole degree turns the Poko by that one degree
// (summed in float it would round up to the old heading).
TEST_F(RoundTest, APokoTurnsByATargetJustBelowAWholeDegree)
{
    Entity& p = Poko(1);  // small: stop 40, follow 108
    p.state = 1;
    Place(Walker(), 300, 200);
    float dx = 0, dy = 0, target = 0;
    for (int i = 0; i < 4000 && target == 0; ++i) {
        for (int j = 0; j < 400 && target == 0; ++j) {
            const float vx = 30 + i * 0.01f, vy = -40 + j * 0.1f;
            const float t = HeadingOfVector(vx, vy);
            const float d = std::sqrt(vx * vx + vy * vy);
            if (d > 45 && d < 100 && t != std::ceil(t) && std::ceil(t) - t < 1e-5f) {
                dx = vx;
                dy = vy;
                target = t;
            }
        }
    }
    ASSERT_NE(target, 0.0f);
    Place(p, 300 - dx, 200 - dy);
    const int whole = int(std::ceil(target));
    p.heading = whole;
    UpdatePokos(g);
    EXPECT_EQ(p.heading, whole - 1) << target;
}

TEST_F(RoundTest, PokosFollowWithinTheirRangesAndHeadForTheExitWhenLured)
{
    Entity& p = Poko(1);  // small: stop 40, follow 108
    p.state = 1;
    Place(Walker(), 300, 200);
    const struct {
        float distance;
        bool moves;
    } cases[] = {{40, false}, {40.5f, true}, {107.5f, true}, {108, false}};
    for (auto c : cases) {
        SCOPED_TRACE(c.distance);
        Place(p, 300, 200 + c.distance);  // below the walker, facing it
        p.heading = 0;
        UpdatePokos(g);
        EXPECT_EQ(p.y < 200 + c.distance, c.moves);
    }
    // lured: heads for the exit at 1.15 times its speed while it turns
    Place(p, 500, 300);
    p.heading = 0;
    g.lureRadius = 800;
    UpdatePokos(g);
    EXPECT_EQ(p.heading, 3);
    EXPECT_NEAR(Distance(p.x, p.y, 500, 300), 1.15f, 1e-4);
    // exactly at the lure radius: neither lured nor following
    g.lureRadius = int(Distance(p.x, p.y, 620, 460));
    Place(p, 620 - float(g.lureRadius), 460);
    const float x = p.x;
    UpdatePokos(g);
    EXPECT_EQ(p.x, x);
}

TEST_F(RoundTest, TheFasterPokoIsPushed)
{
    Poko(1).state = 1;  // small, speed 1.0
    Poko(6).state = 1;  // quick, speed 1.35
    Place(Poko(1), 300, 300);
    Place(Poko(6), 300, 310);
    UpdatePokos(g);
    EXPECT_EQ(Poko(1).y, 300.0f);
    EXPECT_GT(Poko(6).y, 310.0f);
}

TEST_F(RoundTest, HelpCallNearTheEnemyDoublesThePoints)
{
    Poko(3).state = 1;
    Place(Poko(3), 300, 100);
    Place(Enemy(), 300, 290);
    UpdatePokos(g);
    EXPECT_EQ(Poko(3).modifier, 2);
    const FakeCall* help = Fake().FindText("Help!");
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->x, 270);
    EXPECT_EQ(help->y, 70);
}

TEST_F(RoundTest, ScoringAndCombo)
{
    Enemy().counter = 3;  // level 4 multiplies
    auto save = [&](int slot, int modifier) {
        Poko(slot).state = 1;
        Poko(slot).modifier = modifier;
        Place(Poko(slot), 600, 440);
    };
    save(1, 1);
    ScorePokosAtExit(g);
    EXPECT_EQ(g.score, 20 * 4);  // a new chain
    EXPECT_EQ(g.combo, 1);
    for (int f = 0; f < 98; ++f) ScorePokosAtExit(g);
    save(2, 2);  // 99 frames later: the chain goes on
    ScorePokosAtExit(g);
    EXPECT_EQ(g.combo, 2);
    EXPECT_EQ(g.score, 80 + 20 * 2 * 2 * 4);
    for (int f = 0; f < 99; ++f) ScorePokosAtExit(g);
    save(3, 1);  // 100 frames later: a new chain
    ScorePokosAtExit(g);
    EXPECT_EQ(g.combo, 1);
    // A chain of eleven in one go pays the bonus once, at the tenth.
    g.score = 0;
    Walker().counter = 0;
    for (int k = 0; k < 11; ++k) {
        save(1 + k % 10, 1);
        ScorePokosAtExit(g);
    }
    EXPECT_EQ(g.combo, 11);
    int expected = 0;
    for (int k = 0; k < 11; ++k) expected += Poko(1 + k % 10).points * (k + 1) * 4;
    EXPECT_EQ(g.score, expected + 5000);
    EXPECT_EQ(g.hiScore, std::max(20000, g.score));
}

TEST_F(RoundTest, RespawnTiming)
{
    Poko(4).state = 0;
    g.cooldown = 0;
    g.frameCounter = 12;  // divisible by 3 and 4: both offsets negative
    Fake().randomScript = {2, 4, 1, 30};
    RespawnPoko(g);
    EXPECT_EQ(Poko(1).state, 1);  // the first gone slot
    EXPECT_EQ(Poko(1).x, float(g.hudCircles[1].x - 7));
    EXPECT_EQ(Poko(1).y, float(g.hudCircles[1].y - 9));
    EXPECT_EQ(g.cooldown, 50);
    EXPECT_EQ(Plays(g.sounds.respawn), 1);
    for (int f = 0; f < 50; ++f) RespawnPoko(g);
    EXPECT_EQ(Poko(2).state, 0);
    Fake().randomScript = {0, 0, 0, 0};
    g.frameCounter = 13;
    RespawnPoko(g);
    EXPECT_EQ(Poko(2).state, 1);
    EXPECT_EQ(Poko(2).x, float(g.hudCircles[0].x + 5));
}

TEST_F(RoundTest, EnemyLevelsAndSpeeds)
{
    const float speeds[13] = {0.30f, 0.33f, 0.39f, 0.48f, 0.60f, 0.75f, 0.93f,
                              1.14f, 1.38f, 1.65f, 1.95f, 2.28f, 2.64f};
    Place(Enemy(), 300, 100);
    Place(Walker(), 300, 440);
    for (int level = 0; level <= 12; ++level) {
        EXPECT_EQ(Enemy().counter, level);
        EXPECT_NEAR(Enemy().speed, speeds[level], 0.005) << level;
        Enemy().modifier = 0;
        Poko(1).state = 1;
        Place(Poko(1), Enemy().x + 3.9f, Enemy().y);
        UpdateEnemy(g);
        EXPECT_EQ(Poko(1).state, 0);
        EXPECT_EQ(Enemy().modifier, 299);  // 300, and counted down in the same frame
    }
    EXPECT_EQ(Enemy().counter, 12);
    EXPECT_EQ(Plays(g.sounds.eaten), 13);
}

TEST_F(RoundTest, EnemyWaitsThenHuntsAndCatches)
{
    Enemy().state = 1;
    Enemy().modifier = 600;
    Place(Enemy(), 20, 20);
    Place(Walker(), 23, 20);
    for (int f = 0; f < 600; ++f) UpdateEnemy(g);
    EXPECT_EQ(Enemy().x, 20.0f);
    EXPECT_EQ(g.gameState, kStateTitle);
    Fake().clockMs = 4242;
    UpdateEnemy(g);
    EXPECT_EQ(g.gameState, kStateGameOver);
    EXPECT_EQ(Walker().state, 0);
    EXPECT_EQ(Enemy().modifier, 1000);
    EXPECT_EQ(g.stateStartMs, 4242);
    EXPECT_EQ(g.musicIndex, 1);
    EXPECT_EQ(Plays(g.sounds.caught), 1);
    Fake().ClearCalls();
    UpdateEnemy(g);  // frozen, no notice
    EXPECT_EQ(Enemy().modifier, 1000);
    EXPECT_FALSE(Fake().HasText("Next is you"));
}

TEST_F(RoundTest, HuntFactorTwoChasesTheWalkerAtDoubleSpeed)
{
    Enemy().modifier = 0;
    Place(Enemy(), 300, 100);
    Place(Walker(), 300, 400);
    Poko(1).state = 1;
    Place(Poko(1), 300, 90);  // right behind the enemy
    g.huntFactor = 2;
    UpdateEnemy(g);
    EXPECT_NEAR(Enemy().y, 100 + 2 * 0.3f, 1e-4);
    EXPECT_EQ(Poko(1).state, 1);
}

TEST_F(RoundTest, ClockClearsTheRoundAtFrame7800)
{
    g.gameState = kStatePlay;
    const struct {
        int frame, timeLeft, state;
    } cases[] = {{0, 130, kStatePlay}, {7739, 2, kStatePlay}, {7740, 1, kStatePlay}, {7799, 1, kStatePlay},
                 {7800, 0, kStateGameClear}};
    g.score = 9000;
    g.hiScore = 19000;
    for (auto c : cases) {
        g.frameCounter = c.frame;
        DrawHudAndTimer(g);
        EXPECT_EQ(g.timeLeft, c.timeLeft) << c.frame;
        EXPECT_EQ(g.gameState, c.state) << c.frame;
    }
    EXPECT_EQ(g.score, 19000);
    EXPECT_EQ(Plays(g.sounds.record), 1);  // equal to the best: a new record
    EXPECT_EQ(Enemy().x, 650.0f);
    EXPECT_EQ(Enemy().state, 0);
    g.frameCounter = 9000;
    DrawHudAndTimer(g);  // no second clear
    EXPECT_EQ(g.score, 19000);
    EXPECT_EQ(Fake().Of("music-stop").size(), 1u);
}

TEST_F(RoundTest, TimeNoticesStartOnceAndLastThreeSeconds)
{
    std::vector<int> started;
    for (int f = 0; f <= 7800; ++f) {
        g.timeLeft = 130 - f / 60;
        const int before = g.noticeTimer;
        ShowTimeNotice(g);
        if (g.noticeTimer == 179 && before == 0) started.push_back(f);
        if (f == (130 - 7) * 60) {
            EXPECT_EQ(g.noticeTimer, 0);  // the 10 s notice has ended with 7 s left
        }
    }
    EXPECT_EQ(started, (std::vector<int>{70 * 60, 100 * 60, 120 * 60}));
    EXPECT_EQ(Plays(g.sounds.decide), 3);
}

TEST_F(RoundTest, RipplesStartOnSevenAndAtMostFive)
{
    for (int i = 0; i < 7; ++i) {
        Fake().randomScript = {7, 100, 200, 10, 20};
        UpdateRipples(g);
    }
    int alive = 0;
    for (const Ripple& r : g.ripples) alive += r.life > 0;
    EXPECT_EQ(alive, 5);
    EXPECT_EQ(g.ripples[0].x, 150);
    EXPECT_EQ(g.ripples[0].y, 250);
    EXPECT_EQ(g.ripples[0].radius, 10 + 2 * 7);
    EXPECT_EQ(g.ripples[0].life, 80 - 7);
    Fake().ClearCalls();
    Fake().randomScript = {6};
    UpdateRipples(g);
    auto rings = Fake().Of("circle");
    ASSERT_EQ(rings.size(), 5u);
    EXPECT_EQ(rings[0].a, 10 + 2 * 8);
    EXPECT_EQ(rings[0].b, Rgb(25, 25, 73 + 55));
}

namespace {

// The round tests below set the HUD circles themselves; these park them far
// off the field so that they neither push nor turn anything.
void ParkHudCircles(Game& g)
{
    for (HudCircle& c : g.hudCircles) {
        c.x = 3000;
        c.y = 3000;
    }
}

double Sin(double degrees)
{
    return std::sin(degrees * 3.141592653589793 / 180);
}

double Cos(double degrees)
{
    return std::cos(degrees * 3.141592653589793 / 180);
}

}  // namespace

// A following Poko that faces the walker steps (distance + 30) / 60 times its
// speed, at most 2.1.
TEST_F(RoundTest, FollowSpeedGrowsWithTheDistanceUpToTheCap)
{
    ParkHudCircles(g);
    const struct {
        int slot;
        float distance, step;
    } cases[] = {
        {1, 60, 1.5f},      // small, speed 1.0: 90 / 60
        {1, 90, 2.0f},
        {6, 60, 2.025f},    // quick, 1.35: just under the cap
        {6, 110, 2.1f},     // 140 / 60 x 1.35 = 3.15, capped
        {9, 90, 1.7f},      // large, 0.85: 120 / 60 x 0.85
        {9, 140, 2.1f},     // 2.41, capped
    };
    Place(Walker(), 300, 100);
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot << " at " << c.distance);
        for (int i = 1; i <= kPokoCount; ++i) Poko(i).state = 0;
        Entity& p = Poko(c.slot);
        p.state = 1;
        p.heading = 0;  // facing the walker straight above it
        Place(p, 300, 100 + c.distance);
        UpdatePokos(g);
        EXPECT_EQ(p.heading, 0);
        EXPECT_EQ(p.x, 300.0f);
        EXPECT_NEAR(100 + c.distance - p.y, c.step, 1e-4);
    }
    // Turned 30 degrees away it only turns towards the walker.
    for (int i = 1; i <= kPokoCount; ++i) Poko(i).state = 0;
    Entity& p = Poko(1);
    p.state = 1;
    p.heading = 30;
    Place(p, 300, 160);
    UpdatePokos(g);
    EXPECT_EQ(p.heading, 27);
    EXPECT_EQ(p.x, 300.0f);
    EXPECT_EQ(p.y, 160.0f);
}

// The enemy steers round a HUD circle whose centre lies within radius + 30
// and nearer than its target: a target up to 30 degrees clockwise of the
// centre's direction turns 80 further clockwise, one less than 30
// anticlockwise of it turns 80 further anticlockwise. Headings from the
// game's vector rule: (1, 0) is 90, (3, 1) 106.74, (3, -1) 73.26, (1, 1) 132.72.
TEST_F(RoundTest, EnemySwervesRoundTheNearestHudCircle)
{
    struct Circle {
        int x, y;
    };
    const struct {
        const char* name;
        Circle c0, c1;
        float walkerX, walkerY;
        int heading;
        double moveAlong;
    } cases[] = {
        {"on the centre's direction", {260, 300}, {3000, 3000}, 500, 300, 170, 170},
        {"clockwise within 30", {260, 300}, {3000, 3000}, 500, 400, 186, 186.736},
        {"anticlockwise within 30", {260, 300}, {3000, 3000}, 500, 200, -6, -6.736},
        {"more than 30 off", {260, 300}, {3000, 3000}, 500, 600, 132, 132.719},
        // the walker lies at 101 - 2^-17 degrees: 80 more is 181 - 2^-17,
        // which a float sum would round up to 181
        {"swerve just short of a whole degree", {260, 300}, {3000, 3000}, 306.59375f, 323, 180, 181},
        {"circle exactly radius + 30 away", {270, 300}, {3000, 3000}, 500, 300, 90, 90},
        {"walker nearer than the circle", {260, 300}, {3000, 3000}, 250, 300, 90, 90},
        // the circle above (65 away) is within reach too, but the one to the
        // right (60 away) is the closer and gives the direction
        {"the closest circle counts", {200, 235}, {260, 300}, 500, 300, 170, 170},
        {"... also when it comes first", {260, 300}, {200, 235}, 500, 300, 170, 170},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        ParkHudCircles(g);
        g.hudCircles[0].x = c.c0.x;
        g.hudCircles[0].y = c.c0.y;
        g.hudCircles[1].x = c.c1.x;
        g.hudCircles[1].y = c.c1.y;
        Enemy().state = 1;
        Enemy().modifier = 0;
        Enemy().heading = 0;
        Place(Enemy(), 200, 300);
        Place(Walker(), c.walkerX, c.walkerY);
        UpdateEnemy(g);
        EXPECT_EQ(Enemy().heading, c.heading);
        // the step follows the unrounded direction
        EXPECT_NEAR(Enemy().x - 200, Sin(c.moveAlong) * 0.3, 1e-4);
        EXPECT_NEAR(Enemy().y - 300, -Cos(c.moveAlong) * 0.3, 1e-4);
    }
}

TEST_F(RoundTest, TwoPokosEatenInOneFrame)
{
    ParkHudCircles(g);
    Enemy().modifier = 0;
    Place(Enemy(), 300, 100);
    Place(Walker(), 300, 440);
    Poko(1).state = 1;
    Poko(2).state = 1;
    Place(Poko(1), 303, 100);  // 3 away, to the right
    Place(Poko(2), 300, 102);  // 2 away, below: the nearer
    UpdateEnemy(g);
    EXPECT_EQ(Poko(1).state, 0);
    EXPECT_EQ(Poko(2).state, 0);
    EXPECT_EQ(Enemy().counter, 2);
    EXPECT_FLOAT_EQ(Enemy().speed, float(2 * 0.03 + float(1 * 0.03 + 0.3f)));
    EXPECT_EQ(Enemy().modifier, 299);  // one pause of 300, counted down once
    EXPECT_EQ(Plays(g.sounds.eaten), 2);
    EXPECT_EQ(Enemy().heading, 180);  // towards the nearest Poko, eaten or not
    EXPECT_EQ(Enemy().x, 300.0f);     // digesting: no step
    EXPECT_EQ(Enemy().y, 100.0f);
}

TEST_F(RoundTest, WalkerCaughtInTheFrameOfAnEatEndsTheRound)
{
    ParkHudCircles(g);
    g.gameState = kStatePlay;
    Enemy().modifier = 0;
    Place(Enemy(), 300, 100);
    Poko(1).state = 1;
    Place(Poko(1), 303, 100);
    Place(Walker(), 300, 102);  // 2 away: hunted, as 2 x 3 > 2
    Fake().clockMs = 777;
    UpdateEnemy(g);
    EXPECT_EQ(Poko(1).state, 0);
    EXPECT_EQ(Enemy().counter, 1);
    EXPECT_EQ(Walker().state, 0);
    EXPECT_EQ(g.gameState, kStateGameOver);
    EXPECT_EQ(Enemy().modifier, 1000);  // the catch's pause, not the meal's, and not counted down
    EXPECT_EQ(g.stateStartMs, 777);
    EXPECT_EQ(Plays(g.sounds.eaten), 1);
    EXPECT_EQ(Plays(g.sounds.caught), 1);
    EXPECT_FALSE(Fake().HasText("Next is you"));
}

// After the catch the walker still moves with the keys and the Pokos still
// follow it; the walker is not drawn, the enemy stays frozen, nobody is
// saved at the exit or comes back, and the clock runs out without a clear.
TEST_F(RoundTest, GameOverKeepsTheWorldRunning)
{
    ParkHudCircles(g);
    g.gameState = kStateGameOver;
    g.stateStartMs = 0;
    Fake().clockMs = 100;
    Walker().state = 0;
    Walker().heading = 0;
    Place(Walker(), 300, 300);
    Enemy().state = 1;
    Enemy().modifier = 1000;
    Place(Enemy(), 100, 100);
    Entity& follower = Poko(1);
    follower.state = 1;
    follower.heading = 0;
    Place(follower, 300, 360);
    Entity& atExit = Poko(9);
    atExit.state = 1;
    Place(atExit, 610, 450);
    g.cooldown = 0;
    Hold(0x8);
    g.frameCounter = 7800;
    const int score = g.score;
    for (int f = 0; f < 3; ++f) {
        Fake().ClearCalls();
        RunGameOverState(g);
    }
    EXPECT_FLOAT_EQ(Walker().y, 294.0f);
    EXPECT_LT(follower.y, 360.0f - 3);
    EXPECT_EQ(Enemy().x, 100.0f);
    EXPECT_EQ(Enemy().y, 100.0f);
    EXPECT_EQ(Enemy().modifier, 1000);
    EXPECT_EQ(atExit.state, 1);
    EXPECT_EQ(g.score, score);
    EXPECT_EQ(g.gameState, kStateGameOver);
    EXPECT_EQ(g.timeLeft, 0);
    int walkerDraws = 0;
    for (const FakeCall& c : Fake().Of("rotated"))
        walkerDraws += c.a == g.walkerFrames[0] || c.a == g.walkerFrames[1] || c.a == g.walkerFrames[2];
    EXPECT_EQ(walkerDraws, 0);
    const FakeCall* over = Fake().FindText("GAMEOVER");
    ASSERT_NE(over, nullptr);
    EXPECT_EQ(over->x, 320 - 8 * 7 / 2);
    EXPECT_EQ(over->y, 160);
    EXPECT_EQ(over->b, g.fontHuge);
}

// The combo text: red 2 x timer + 10 x combo (at most 250), green timer +
// 100, centred on x 575 and rising with the timer from y 367.
TEST_F(RoundTest, ComboAndBonusTextsAndTheirPlaces)
{
    auto save = [&](int slot) {
        Poko(slot).state = 1;
        Poko(slot).modifier = 1;
        Place(Poko(slot), 600, 440);
    };
    save(1);
    ScorePokosAtExit(g);
    EXPECT_TRUE(Fake().Of("text").empty());  // a combo of one shows nothing
    save(2);
    Fake().ClearCalls();
    ScorePokosAtExit(g);
    auto texts = Fake().Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "2 combo!");
    EXPECT_EQ(texts[0].x, 575 - 8 * 7 / 2);
    EXPECT_EQ(texts[0].y, 99 / 2 + 318);
    EXPECT_EQ(texts[0].a, Rgb(2 * 99 + 20, 199, 0));
    EXPECT_EQ(texts[0].b, g.fontMedium);
    for (int f = 0; f < 49; ++f) ScorePokosAtExit(g);
    Fake().ClearCalls();
    ScorePokosAtExit(g);  // timer 49
    texts = Fake().Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].y, 24 + 318);
    EXPECT_EQ(texts[0].a, Rgb(98 + 20, 149, 0));
    // the tenth of a chain: red is capped, and "+5000" shows under the combo
    for (int slot = 3; slot <= 10; ++slot) save(slot);
    Fake().ClearCalls();
    ScorePokosAtExit(g);
    EXPECT_EQ(g.combo, 10);
    texts = Fake().Of("text");
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].text, "10 combo!");
    EXPECT_EQ(texts[0].x, 575 - 9 * 7 / 2);
    EXPECT_EQ(texts[0].y, 367);
    EXPECT_EQ(texts[0].a, Rgb(250, 199, 0));
    EXPECT_EQ(texts[1].text, "+5000");
    EXPECT_EQ(texts[1].x, 575 - 5 * 7 / 2);
    EXPECT_EQ(texts[1].y, 99 / 2 + 338);
    EXPECT_EQ(texts[1].a, Rgb(250, 199, 200));
    EXPECT_EQ(texts[1].b, g.fontMedium);
}

// The notice slides in from x 500 and darkens: colour (t + 70, t + 70, t).
TEST_F(RoundTest, TimeNoticeTextAndPlace)
{
    g.timeLeft = 60;
    ShowTimeNotice(g);
    g.timeLeft = 59;
    for (int f = 0; f < 100; ++f) ShowTimeNotice(g);
    Fake().ClearCalls();
    ShowTimeNotice(g);  // t = 79
    auto texts = Fake().Of("text");
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "残り 60秒…");
    EXPECT_EQ(texts[0].x, 79 + 320);
    EXPECT_EQ(texts[0].y, 30);
    EXPECT_EQ(texts[0].a, Rgb(149, 149, 79));
    EXPECT_EQ(texts[0].b, g.fontMedium);
}

// A failed re-opening of the input devices answers -1 in place of the bits:
// that is no key held, not every key.
TEST_F(RoundTest, FailedInputReopenHoldsNoKey)
{
    Place(Walker(), 310, 300);
    Walker().heading = 90;
    Hold(-1);
    UpdatePlayer(g);
    EXPECT_EQ(Walker().x, 310.0f);
    EXPECT_EQ(Walker().y, 300.0f);
    EXPECT_EQ(Walker().heading, 90);
}
