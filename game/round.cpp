// One round: the set-up, the walker, the Pokos with the exit and the
// entrance, the enemy, and the play display (HUD, time bar, ripples, notices).
#include <cmath>

#include "engine/Telva.h"
#include "game/game.h"

namespace {

// Runs one round on the shared Game object: SetUpRound fills the entity array with the walker, the
// Pokos and the enemy, and the update functions move and draw that array frame by frame. Moving
// and drawing share one pass, so the call order decides both what a step sees and what is painted
// on top. UpdatePlayer sets huntFactor and the lure radius, which UpdatePokos and UpdateEnemy read
// later in the frame. Time is derived from frameCounter. A round ends through gameState, in
// UpdateEnemy on a catch or in DrawHudAndTimer when time runs out.
constexpr float kExitX = 620;
constexpr float kExitY = 460;
constexpr float kEntranceX = 20;
constexpr float kEntranceY = 20;

// turnRate is in degrees per frame, the ranges in pixels. Outside the lure a Poko reacts to the
// walker only strictly between stopRange and followRange, so a small one between 40 and 108.
struct PokoKind {
    float speed;
    int turnRate, points, radius, followRange, stopRange;
};
constexpr PokoKind kKinds[3] = {
    {1.0f, 3, 20, 13, 108, 40},   // small, slots 1-5
    {1.35f, 5, 10, 9, 120, 30},   // quick, slots 6-8
    {0.85f, 2, 30, 19, 150, 50},  // large, slots 9-10
};
// Centres of the three HUD circles in each layout. SetUpRound gives them radii 40, 50 and 75 by
// index, so the third pair has to leave room for the largest circle.
constexpr int kLayouts[4][3][2] = {
    {{125, 125}, {200, 350}, {450, 240}},
    {{300, 360}, {480, 150}, {150, 200}},
    {{500, 220}, {130, 180}, {300, 300}},
    {{140, 140}, {430, 180}, {280, 330}},
};

// The result indexes both kKinds and g.pokoFrames, so the order of the two must agree: slot 5
// gives 0, slot 6 gives 1, slot 9 gives 2.
int KindOfSlot(int slot)
{
    return slot <= 5 ? 0 : slot <= 8 ? 1 : 2;
}

// frame must be 0 to 2; the callers ensure that with a modulo of 3.
void DrawEntity(const Entity& e, int frame)
{
    BlitGraphRotated(int(e.x), int(e.y), 1.0, RadiansFromDegrees(float(e.heading)), e.frames[frame], 1, 0);
}

void CopyFrames(int (&to)[3], const int (&from)[3])
{
    for (int i = 0; i < 3; ++i) to[i] = from[i];
}

void PutCentredFormat(int x, int y, int colour, int font, const char* format, int value)
{
    PutFormatStringWithFont(x - MeasureFormatTextWidth(font, format, value) / 2, y, colour, font, format, value);
}

void LoadRoundGraphs(Game& g)
{
    // The pictures are the same every round: load them once and keep the
    // handles, so that rounds do not fill the graph table.
    if (g.roundGraphsLoaded) return;
    g.hudGraphs[0] = LoadGraphFromFile("media\\time.bmp");
    g.hudGraphs[1] = LoadGraphFromFile("media\\score.bmp");
    g.hudGraphs[2] = LoadGraphFromFile("media\\level.bmp");
    g.hudGraphs[3] = LoadGraphFromFile("media\\exit.bmp");
    LoadDivGraphFromFile("media\\mycha2.bmp", 3, 3, 1, 32, 32, g.walkerFrames);
    LoadDivGraphFromFile("media\\friend2.bmp", 3, 3, 1, 32, 32, g.pokoFrames[0]);
    LoadDivGraphFromFile("media\\friend3.bmp", 3, 3, 1, 32, 32, g.pokoFrames[1]);
    LoadDivGraphFromFile("media\\friend5.bmp", 3, 3, 1, 40, 40, g.pokoFrames[2]);
    LoadDivGraphFromFile("media\\teki.bmp", 3, 3, 1, 32, 32, g.enemyFrames);
    g.roundGraphsLoaded = true;
}

}  // namespace

// Resets what a round changes, while hiScore, ranking and musicIndex carry over. The combo needs
// no reset: a walker counter of 0 makes the first arrival start it at 1.
void SetUpRound(Game& g)
{
    // This is the round's clock: DrawHudAndTimer computes the seconds from it, so clearing it
    // restores the full 130.
    g.frameCounter = 0;
    g.cooldown = 0;
    g.score = 0;
    g.nameCursor = kNameDone;
    g.lureRadius = 130;
    g.exitRipple = 0;
    g.huntFactor = 1;
    g.entranceTimer = 0;
    g.timeLeft = 130;
    g.noticeSeconds = 0;
    g.noticeTimer = 0;
    g.letterColours[0] = MakeScreenColor(250, 40, 40);
    g.letterColours[1] = MakeScreenColor(230, 230, 230);
    g.letterColours[2] = MakeScreenColor(230, 230, 230);
    g.ripples = {};
    // 3 is the highest index of the four layouts; a new layout needs a higher argument here.
    const int layout = PickRandomNumber(3);
    for (int c = 0; c < 3; ++c) {
        g.hudCircles[c].x = kLayouts[layout][c][0];
        g.hudCircles[c].y = kLayouts[layout][c][1];
        g.hudCircles[c].radius = c == 0 ? 40 : c == 1 ? 50 : 75;
    }
    // Must run before the CopyFrames calls below, which copy the handles it loads.
    LoadRoundGraphs(g);

    Entity& walker = g.entities[kWalker];
    walker = Entity{};
    CopyFrames(walker.frames, g.walkerFrames);
    walker.state = 1;
    walker.x = 310;
    walker.y = 420;
    walker.heading = 0;
    walker.speed = 2.0f;
    walker.counter = 0;

    for (int slot = 1; slot <= kPokoCount; ++slot) {
        const int kind = KindOfSlot(slot);
        const PokoKind& k = kKinds[kind];
        Entity& p = g.entities[slot];
        p = Entity{};
        CopyFrames(p.frames, g.pokoFrames[kind]);
        p.speed = k.speed;
        p.turnRate = k.turnRate;
        p.points = k.points;
        p.radius = k.radius;
        p.followRange = k.followRange;
        p.stopRange = k.stopRange;
        p.state = 1;
        // The position is picked without regard to the circles or other Pokos; the pushes in
        // UpdatePokos deal with overlaps afterwards.
        p.x = float(PickRandomNumber(560) + 50);
        p.y = float(PickRandomNumber(400) + 40);
        p.heading = PickRandomNumber(359);
        p.counter = 0;
        // For a Poko the modifier is a score factor: 1, or 2 once the enemy has come near.
        p.modifier = 1;
    }

    Entity& enemy = g.entities[kEnemy];
    enemy = Entity{};
    CopyFrames(enemy.frames, g.enemyFrames);
    enemy.state = 1;
    enemy.x = 20;
    enemy.y = 20;
    enemy.heading = 0;
    enemy.speed = 0.3f;
    enemy.counter = 0;
    // For the enemy the modifier is a wait in frames: it stands still until UpdateEnemy has
    // counted 600 down to 0, ten seconds at 60 frames each.
    enemy.modifier = 600;
}

// Widens the lure with the ripple. UpdatePlayer starts them at 60 and 100, and both grow by 4 per
// call until the ripple passes 800 on the 186th call; then the lure falls back to its resting 130.
void UpdateExitLure(Game& g)
{
    if (g.exitRipple == 0) return;
    g.exitRipple += 4;
    g.lureRadius += 4;
    if (g.lureRadius > 800) g.lureRadius = 800;
    if (g.exitRipple > 800) {
        g.exitRipple = 0;
        g.lureRadius = 130;
    }
    // At most 800 here, so the colour parts stay at or above 0: 220 - 160 = 60 and 160 - 160 = 0.
    const int e = g.exitRipple;
    const int colour = MakeScreenColor(20, 220 - e / 5, 160 - e / 5);
    PaintCircle(int(kExitX), int(kExitY), e, colour, 0);
    PaintCircle(int(kExitX), int(kExitY), e + 6, colour, 0);
}

// Counts the entrance timer down and pays only on the call that brings it to 0, if the walker is
// there at that moment. Leaving and returning in between costs nothing.
void UpdateEntranceBonus(Game& g, float entranceDistance)
{
    if (g.entranceTimer == 0) return;
    g.entranceTimer -= 1;
    if (g.entranceTimer < 0) g.entranceTimer = 0;
    const Entity& enemy = g.entities[kEnemy];
    if (g.entranceTimer == 0 && entranceDistance < 20 && enemy.state != 0 && g.entities[kWalker].state != 0) {
        // The enemy's counter starts at 0, so the bonus is 200 at first and 800 at counter 3.
        // Staying on earns it again, because UpdatePlayer restarts the timer on the next frame.
        g.score += 200 * (enemy.counter + 1);
        if (g.score > g.hiScore) g.hiScore = g.score;
        PlayEffect(g.sounds.score);
    }
    const int t = g.entranceTimer;
    const int colour = MakeScreenColor(250 - t, 100, 250 - t);
    PaintCircle(int(kEntranceX), int(kEntranceY), t, colour, 0);
    PaintCircle(int(kEntranceX), int(kEntranceY), t + 6, colour, 0);
}

// Moves the walker from the pad bits, then handles the two corner spots. Heading 0 points up and
// grows clockwise, hence sin for x and -cos for y.
void UpdatePlayer(Game& g)
{
    Entity& w = g.entities[kWalker];
    w.speed = 2.0f;
    int bits = ReadPadInputBits(0x1001);
    if (bits < 0) bits = 0;  // a re-opening of the input devices answers in place of the bits
    float stepX = 0;
    float stepY = 0;
    // Taken before the turn below, so a turn affects the step of the next frame.
    const double rad = RadiansFromDegrees(float(w.heading));
    if (bits & 0x8) {
        stepX = float(std::sin(rad) * w.speed);
        stepY = float(-std::cos(rad) * w.speed);
    }
    // Backing up runs at half speed and replaces the forward step when both bits are set.
    if (bits & 0x1) {
        w.speed = -1.0f;
        stepX = float(std::sin(rad) * w.speed);
        stepY = float(-std::cos(rad) * w.speed);
    }
    if (bits & 0x2) {
        w.heading -= 3;
        if (w.heading < 0) w.heading += 360;
    }
    if (bits & 0x4) {
        w.heading += 3;
        if (w.heading > 360) w.heading -= 360;
    }
    // Each axis is tested and undone separately, so a walker pressed against the border still
    // slides along it.
    w.x += stepX;
    if (w.x < 20 || w.x > 620) w.x -= stepX;
    w.y += stepY;
    if (w.y < 20 || w.y > 460) w.y -= stepY;

    // Set afresh each frame, so the doubled hunt lasts only while the walker stands on the exit or
    // the entrance.
    g.huntFactor = 1;
    if (Distance(w.x, w.y, kExitX, kExitY) <= 20 && g.entities[kEnemy].state == 1) {
        g.huntFactor = 2;
        // A running ripple is left to finish; without this test, standing at the exit would
        // restart it every frame.
        if (g.exitRipple == 0) {
            PlayEffect(g.sounds.lure);
            g.exitRipple = 60;
            g.lureRadius = 100;
        }
    }
    const float entrance = Distance(w.x, w.y, kEntranceX, kEntranceY);
    if (entrance <= 20 && w.state == 1) {
        g.huntFactor = 2;
        if (g.entranceTimer == 0) {
            PlayEffect(g.sounds.entrance);
            g.entranceTimer = 120;
        }
    }
    UpdateExitLure(g);
    UpdateEntranceBonus(g, entrance);
    PushOutOfHudCircles(g, w);
    if (w.state != 0) DrawEntity(w, (g.frameCounter / 15) % 3);
}

// Steers each live Poko towards the exit when lured, otherwise towards the walker when in range,
// then resolves overlaps and draws it. A Poko with no target keeps its heading and stands still.
void UpdatePokos(Game& g)
{
    const Entity& walker = g.entities[kWalker];
    const Entity& enemy = g.entities[kEnemy];
    for (int i = 1; i <= kPokoCount; ++i) {
        Entity& p = g.entities[i];
        if (p.state <= 0) continue;
        const float vx = walker.x - p.x;
        const float vy = walker.y - p.y;
        const float dP = float(std::sqrt(double(vx) * vx + double(vy) * vy));
        const float ex = kExitX - p.x;
        const float ey = kExitY - p.y;
        const float dE = float(std::sqrt(double(ex) * ex + double(ey) * ey));
        float s = 0;
        // The lure has priority over following: it replaces the target and sets a fixed speed of
        // 1.15 times the Poko's own.
        const bool lured = dE < float(g.lureRadius);
        if ((float(p.stopRange) < dP && dP < float(p.followRange)) || lured) {
            float target = HeadingOfVector(vx, vy);
            if (lured) {
                target = HeadingOfVector(ex, ey);
                s = float(1.15 * p.speed);
            }
            float diff = target - float(p.heading);
            // Brings the difference to the shorter way round: heading 350 and target 10 give -340,
            // which becomes 20, so the Poko turns right through 0.
            if (diff > 180) diff -= 360;
            if (diff < -180) diff += 360;
            // A follower walks only when it faces the walker within 25 degrees; until then s stays
            // 0 and it turns on the spot. Speed grows with distance: a small Poko at 90 pixels
            // gets 120 / 60 = 2.0, and from 96 pixels the cap of 2.1 holds.
            if (-25 < diff && diff < 25 && dE > float(g.lureRadius)) {
                s = float((double(dP) + 30) * (1.0 / 60) * p.speed);
                if (s > 2.1f) s = 2.1f;
            }
            const float turn = float(p.turnRate);
            if (diff > turn) diff = turn;
            if (diff < -turn) diff = -turn;
            // The sum is formed exactly, then truncated: in float a diff just
            // below a whole degree would round up to it.
            p.heading = int(double(p.heading) + double(diff) + 360) % 360;
            const double rad = RadiansFromDegrees(float(p.heading));
            p.x += float(std::sin(rad) * s);
            p.y += float(std::cos(rad) * -s);
        }
        for (int j = 1; j <= kPokoCount; ++j) {
            // Skips itself and empty slots, which keep their last position and would otherwise
            // push from there.
            if (j == i || g.entities[j].state == 0) continue;
            Entity& other = g.entities[j];
            const int d = p.radius + other.radius;
            // The argument order matters: the faster of the two goes second, and at equal speed
            // the other one does.
            if (p.speed > other.speed)
                PushApart(other, p, d);
            else
                PushApart(p, other, d);
        }
        // The doubled factor stays after the enemy has moved away, until the Poko respawns or a
        // new round starts.
        if (Distance(p.x, p.y, enemy.x, enemy.y) < 200) {
            PutStringWithFont(int(p.x - 30), int(p.y - 30), "Help!", MakeScreenColor(230, 230, 230), g.fontSmall, 0,
                              0);
            p.modifier = 2;
        }
        // The walker is const here, so it is the Poko that gives way.
        PushApart(walker, p, p.radius + 12);
        PushOutOfHudCircles(g, p);
        DrawEntity(p, (g.frameCounter / 6) % 3);
    }
}

// Scores and removes the Pokos that reached the exit. The walker's counter is the combo window:
// each arrival sets it to 100, and an arrival while it is above 0 extends the chain.
void ScorePokosAtExit(Game& g)
{
    Entity& walker = g.entities[kWalker];
    const int level = g.entities[kEnemy].counter;
    for (int i = 1; i <= kPokoCount; ++i) {
        Entity& p = g.entities[i];
        if (p.state != 1 || !(Distance(p.x, p.y, kExitX, kExitY) < 66)) continue;
        PlayEffect(g.sounds.score);
        p.state = 0;
        // Each arrival draws the respawn delay anew, replacing what was left of the old one.
        g.cooldown = PickRandomNumber(40) + 40;
        if (walker.counter > 0) {
            walker.counter = 100;
            g.combo += 1;
            // Third Poko of a chain, a quick one with modifier 2 and level 1: 10 * 3 * 2 * 2 =
            // 120. Two arrivals in one frame also chain, since the first has already set the
            // counter.
            g.score += p.points * g.combo * p.modifier * (level + 1);
            // Paid when the chain reaches exactly 10, so once per chain.
            if (g.combo == 10) g.score += 5000;
        } else {
            walker.counter = 100;
            g.combo = 1;
            g.score += p.points * p.modifier * (level + 1);
        }
        if (g.score > g.hiScore) g.hiScore = g.score;
    }
    if (walker.counter > 0) {
        walker.counter -= 1;
        if (g.combo > 1) {
            // As t falls from 99 to 0 the text climbs from y 367 to 318 and darkens.
            const int t = walker.counter;
            int red = 2 * t + 10 * g.combo;
            if (red > 250) red = 250;
            const int green = t + 100;
            PutCentredFormat(575, t / 2 + 318, MakeScreenColor(red, green, 0), g.fontMedium, "%d combo!", g.combo);
            if (g.combo == 10)
                PutStringWithFont(CentredX(575, "+5000", g.fontMedium), t / 2 + 338, "+5000",
                                  MakeScreenColor(red, green, 200), g.fontMedium, 0, 0);
        }
    }
}

// Brings back at most one Poko per call, the first empty slot, once the cooldown has run out.
// Being eaten sets no cooldown, so an eaten Poko can return on the next frame.
void RespawnPoko(Game& g)
{
    if (g.cooldown > 0) {
        g.cooldown -= 1;
        return;
    }
    for (int i = 1; i <= kPokoCount; ++i) {
        Entity& p = g.entities[i];
        if (p.state != 0) continue;
        p.state = 1;
        p.modifier = 1;
        // An offset of at least 5 on each axis keeps the Poko off the exact centre of the circle;
        // the frame counter picks the signs.
        int ox = PickRandomNumber(5) + 5;
        int oy = PickRandomNumber(5) + 5;
        if (g.frameCounter % 3 == 0) ox = -ox;
        if (g.frameCounter % 4 == 0) oy = -oy;
        const HudCircle& c = g.hudCircles[PickRandomNumber(2)];
        p.x = float(c.x + ox);
        p.y = float(c.y + oy);
        g.cooldown = PickRandomNumber(40) + 20;
        PlayEffect(g.sounds.respawn);
        return;
    }
}

// The modifier selects what the enemy does: at 0 it hunts, from 1 to 600 it waits and counts down,
// and above 600 it stays frozen, as after a catch.
void UpdateEnemy(Game& g)
{
    Entity& e = g.entities[kEnemy];
    Entity& walker = g.entities[kWalker];
    if (e.modifier == 0) {
        float nearest = 10000.0f;
        // The target heading is held exactly: a swerve of 80 degrees added
        // in float could round it up to a whole degree before truncation.
        double T = e.heading;
        for (int i = 1; i <= kPokoCount; ++i) {
            Entity& p = g.entities[i];
            if (p.state <= 0) continue;
            const float d = Distance(p.x, p.y, e.x, e.y);
            if (d < 4) {
                PlayEffect(g.sounds.eaten);
                e.modifier = 300;
                p.state = 0;
                // The counter is the level and stops at 12. Speed rises by 0.03 times the new
                // level, so 0.3, 0.33, 0.39 and so on up to 2.64.
                if (e.counter < 12) {
                    e.counter += 1;
                    e.speed = float(e.counter * 0.03 + e.speed);
                }
            }
            if (d < nearest) {
                nearest = d;
                T = HeadingOfVector(p.x - e.x, p.y - e.y);
            }
        }
        const float dP = Distance(walker.x, walker.y, e.x, e.y);
        // The walker is preferred when nearer than twice the distance of the nearest Poko: with a
        // Poko at 100, a walker at 150 is chased and one at 250 is not. With no Poko left, nearest
        // is 10000 and the walker is the prey.
        if (float(double(g.huntFactor) * nearest * 2) > dP || g.huntFactor >= 2) {
            nearest = dP;
            if (dP < 4) {
                NextMusicTrack(g);
                PlayEffect(g.sounds.caught);
                walker.state = 0;
                g.gameState = kStateGameOver;
                // Above 600, so the countdown below never touches it and the enemy stays put
                // through the game-over screen.
                e.modifier = 1000;
                g.stateStartMs = GetMillisecondCount(0);
            } else {
                T = HeadingOfVector(walker.x - e.x, walker.y - e.y);
                e.heading = int(T);
            }
        }
        bool swerve = false;
        float closest = 1000.0f;
        float C = 0;
        for (const HudCircle& c : g.hudCircles) {
            const float dc = Distance(float(c.x), float(c.y), e.x, e.y);
            // Only circles closer than the prey count, so the enemy does not turn away from prey
            // in front of a circle.
            if (float(c.radius + 30) > dc && dc < nearest) {
                swerve = true;
                if (dc < closest) {
                    closest = dc;
                    C = HeadingOfVector(float(c.x) - e.x, float(c.y) - e.y);
                }
            }
        }
        if (swerve) {
            // Turns away from the circle on the side it already leans to: with C at 90, T 100
            // becomes 180 and T 70 becomes -10. After the first addition T - C is at least 80, so
            // the second test cannot undo it.
            if (0 <= T - C && T - C < 30) T += 80;
            if (-30 < T - C && T - C < 0) T -= 80;
        }
        e.heading = int(T);
        // Tested again because eating or catching above has just set a wait.
        if (e.modifier == 0) {
            const double rad = RadiansFromDegrees(float(T));
            e.x += float(std::sin(rad) * (g.huntFactor * e.speed));
            e.y += float(std::cos(rad) * (-e.speed * g.huntFactor));
        }
    }
    if (e.modifier > 0 && e.modifier <= 600) {
        e.modifier -= 1;
        PutStringWithFont(int(e.x - 45), int(e.y - 30), "Next is you", MakeScreenColor(200, 0, 0), g.fontSmall, 0, 0);
    }
    PushOutOfHudCircles(g, e);
    // The divisor shrinks from 20 to 8 at level 12, so the animation quickens with the level.
    DrawEntity(e, (g.frameCounter / (20 - e.counter)) % 3);
}

// Draws the field and derives the time left; ShowTimeNotice relies on that value, so it has to run
// after this.
void DrawHudAndTimer(Game& g)
{
    PaintBox(20, 20, 620, 460, MakeScreenColor(0, 200, 0), 0);
    PaintCircle(20, 20, 15, MakeScreenColor(200, 0, 200), 1);
    PaintCircle(20, 20, 30, MakeScreenColor(200, 0, 200), 0);
    PaintCircle(20, 20, 34, MakeScreenColor(150, 0, 150), 0);
    PaintCircle(620, 460, 15, MakeScreenColor(0, 200, 100), 1);
    PaintCircle(620, 460, 20, MakeScreenColor(0, 220, 120), 0);
    PaintCircle(620, 460, 60, MakeScreenColor(0, 200, 200), 0);
    PaintCircle(620, 460, 66, MakeScreenColor(0, 140, 140), 0);
    PaintCircle(620, 460, 130, MakeScreenColor(0, 120, 120), 0);
    for (const HudCircle& c : g.hudCircles) PaintCircle(c.x, c.y, c.radius, MakeScreenColor(150, 150, 0), 0);
    const HudCircle& c0 = g.hudCircles[0];
    const HudCircle& c1 = g.hudCircles[1];
    const HudCircle& c2 = g.hudCircles[2];
    PutCentredFormat(c0.x, c0.y - 11, MakeScreenColor(250, 250, 250), g.fontLarge, "%d",
                     g.entities[kEnemy].counter + 1);
    PutCentredFormat(c1.x, c1.y - 2, MakeScreenColor(150, 250, 150), g.fontMedium, "%d", g.score);
    PutCentredFormat(c2.x, c2.y + 20, MakeScreenColor(130, 230, 130), g.fontSmall, "Hiscore %d", g.hiScore);
    BlitGraph(c2.x - 48, c2.y - 40, g.hudGraphs[0], 1);
    BlitGraph(c1.x - 32, c1.y - 30, g.hudGraphs[1], 1);
    BlitGraph(c0.x - 16, c0.y - 40, g.hudGraphs[2], 1);
    BlitGraph(560, 400, g.hudGraphs[3], 1);
    // The bar is 130 pixels wide and loses one per second: at frame 3600, s is 60, the right edge
    // is c2.x + 5 and timeLeft is 70.
    const int s = g.frameCounter / 60;
    int right = c2.x + 65 - s;
    g.timeLeft = 130 - s;
    if (right <= c2.x - 65) {
        // The later screens draw this HUD too, so the state test makes the bonus payable once and
        // not after a catch.
        if (g.gameState == kStatePlay) {
            NextMusicTrack(g);
            g.score += 10000;
            if (g.score > g.hiScore) g.hiScore = g.score;
            PlayEffect(g.score == g.hiScore ? g.sounds.record : g.sounds.timeUp);
            g.gameState = kStateGameClear;
            g.stateStartMs = GetMillisecondCount(0);
            Entity& e = g.entities[kEnemy];
            // The rest of this frame still runs, UpdateEnemy included. From here the box corner is
            // over 40 pixels away, well beyond the catch distance of 4.
            e.x = 650;
            e.y = 490;
            e.state = 0;
        }
        right = c2.x - 65;
        g.timeLeft = 0;
    }
    PaintBox(c2.x - 65, c2.y - 5, right, c2.y + 10, MakeScreenColor(200, 200, 0), 1);
}

// Background decoration: about one frame in a hundred starts a ripple in the first free slot, or
// none if all are in use. A life of 0 marks a free slot.
void UpdateRipples(Game& g)
{
    if (PickRandomNumber(99) == 7) {
        for (Ripple& r : g.ripples) {
            if (r.life != 0) continue;
            r.x = PickRandomNumber(540) + 50;
            r.y = PickRandomNumber(380) + 50;
            r.radius = PickRandomNumber(40);
            r.life = PickRandomNumber(50) + 60;
            break;
        }
    }
    for (Ripple& r : g.ripples) {
        if (r.life <= 0) continue;
        const int colour = MakeScreenColor(25, 25, r.life + 55);
        r.radius += 2;
        r.life -= 1;
        PaintCircle(r.x, r.y, r.radius, colour, 0);
    }
}

void ShowTimeNotice(Game& g)
{
    for (int seconds : {60, 30, 10}) {
        // timeLeft keeps one value for 60 frames while the notice lasts 180, so each threshold
        // fires once. A notice shorter than 60 frames would repeat.
        if (g.timeLeft == seconds && g.noticeTimer == 0) {
            g.noticeTimer = 180;
            PlayEffect(g.sounds.decide);
            g.noticeSeconds = g.timeLeft;
        }
    }
    if (g.noticeTimer != 0) {
        // Doubles as position and brightness: the text slides from x 500 to 321 and fades. The
        // largest colour part is 180 + 70 = 250.
        const int t = g.noticeTimer;
        PutFormatStringWithFont(t + 320, 30, MakeScreenColor(t + 70, t + 70, t), g.fontMedium, "残り %d秒…",
                                g.noticeSeconds);
        g.noticeTimer -= 1;
    }
}
