// Movement maths. Lengths are single precision: every difference and
// distance is rounded to float, as the game's rules are stated in them.
#include <cmath>

#include "game/game.h"

namespace {
constexpr double kPi = 3.141592653589793;
}

double RadiansFromDegrees(float degrees)
{
    return double(float(double(degrees) * (1.0 / 180.0))) * kPi;
}

float Distance(float ax, float ay, float bx, float by)
{
    const float u = ax - bx;
    const float w = ay - by;
    return float(std::sqrt(double(u) * u + double(w) * w));
}

// The game's own approximation of a vector's heading (0 up, clockwise), in
// 0..360 with both ends possible; up to about 6 degrees off the exact angle.
// The zero vector has no heading: it gets 0, so that a push from it still
// moves by its full amount, straight down.
float HeadingOfVector(float vx, float vy)
{
    const float r = float(std::sqrt(double(vx) * vx + double(vy) * vy));
    if (r == 0.0f) return 0.0f;
    float a = 0.0f;
    if (r + vx != 0.0f) a = float(360.0 * vy / (double(r) + vx) / kPi * 0.9);
    if (vx > 0) a = float(double(a) + 90.0);
    if (vx < 0) a = float(270.0 - double(float(360.0 * vy / (double(r) - vx) / kPi)));
    const double ratio = double(vx) / r;
    if (-0.5 < ratio && ratio < 0.5) {
        a = float(-double(vx) * 180.0 / (kPi * r));
        if (vy > 0) a = float(180.0 + a);
        if (vy < 0) a = float(360.0 - a);
    }
    if (a < 0) a = float(double(a) + 360.0);
    if (a > 360) a = float(double(a) - 360.0);
    return a;
}

// Moves b two pixels straight away from a when they are d or less apart.
void PushApart(const Entity& a, Entity& b, int d)
{
    const float u = a.x - b.x;
    const float w = a.y - b.y;
    const float dist = float(std::sqrt(double(u) * u + double(w) * w));
    if (float(d) >= dist) {
        const int h = (int(HeadingOfVector(u, w)) + 540) % 360;
        const double rad = RadiansFromDegrees(float(h));
        b.x += float(std::sin(rad) * 2);
        b.y += float(std::cos(rad) * -2);
    }
}

// Moves e three pixels out of every HUD circle it is strictly inside, the
// circles taken in order, each from where the previous one left it.
void PushOutOfHudCircles(const Game& g, Entity& e)
{
    for (const HudCircle& c : g.hudCircles) {
        const float u = float(c.x) - e.x;
        const float w = float(c.y) - e.y;
        const float dist = float(std::sqrt(double(u) * u + double(w) * w));
        if (float(c.radius) > dist) {
            const int h = (int(HeadingOfVector(u, w)) + 540) % 360;
            const double rad = RadiansFromDegrees(float(h));
            e.x += float(std::sin(rad) * 3);
            e.y += float(std::cos(rad) * -3);
        }
    }
}
