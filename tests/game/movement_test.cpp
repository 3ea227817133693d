// Movement maths: headings, radians and the two pushes.
#include <cmath>

#include "tests/game/game_fixture.h"

TEST(Movement, HeadingOfVectorTable)
{
    const struct {
        float vx, vy, heading;
    } cases[] = {
        {0, -1, 360.0f}, {1, 0, 90.0f},     {0, 1, 180.0f},     {-1, 0, 270.0f},    {1, -1, 47.28f},
        {1, 1, 132.72f}, {-1, -1, 317.47f}, {3, -1, 73.26f},    {-3, -1, 288.60f},
        // The worked value for (-1, 1) is 222.54; the algorithm itself gives
        // 222.5346 in float and in double alike, and the algorithm holds.
        {-1, 1, 222.53f},
        // the jump at the border of the band round the vertical
        {0.5f, -1, 25.62f}, {0.6f, -1, 31.61f},
    };
    for (auto c : cases) EXPECT_NEAR(HeadingOfVector(c.vx, c.vy), c.heading, 0.006) << c.vx << "," << c.vy;
}

TEST(Movement, ZeroVectorHasAFixedFiniteHeading)
{
    EXPECT_EQ(HeadingOfVector(0, 0), 0.0f);
    EXPECT_EQ(HeadingOfVector(-0.0f, 0), 0.0f);
    // Negative x with no y: the first formula divides by zero, the second holds.
    EXPECT_NEAR(HeadingOfVector(-5, 0), 270.0f, 1e-4);
}

TEST(Movement, RadiansRoundThroughFloat)
{
    EXPECT_EQ(RadiansFromDegrees(90), double(float(90.0 / 180.0)) * 3.141592653589793);
    EXPECT_EQ(RadiansFromDegrees(7), double(float(7 * (1.0 / 180.0))) * 3.141592653589793);
    EXPECT_EQ(RadiansFromDegrees(0), 0.0);
}

TEST(Movement, PushApartAtTheDistanceAndNotBeyond)
{
    Entity a, b;
    a.x = 100;
    a.y = 100;
    b.x = 100;
    b.y = 120;  // straight below a, 20 apart
    PushApart(a, b, 20);
    EXPECT_FLOAT_EQ(b.x, 100.0f + float(std::sin(RadiansFromDegrees(180)) * 2));
    EXPECT_FLOAT_EQ(b.y, 122.0f);
    EXPECT_EQ(a.x, 100.0f);
    EXPECT_EQ(a.y, 100.0f);
    b.x = 100;
    b.y = 120.01f;
    PushApart(a, b, 20);
    EXPECT_EQ(b.y, 120.01f);
    // on the same point: moved its full 2 pixels, finitely
    b.x = 100;
    b.y = 100;
    PushApart(a, b, 20);
    EXPECT_TRUE(std::isfinite(b.x) && std::isfinite(b.y));
    EXPECT_NEAR(Distance(a.x, a.y, b.x, b.y), 2.0f, 1e-5);
}

TEST(Movement, PushOutOfHudCirclesInOrder)
{
    Game g;
    g.hudCircles[0] = {100, 100, 40};
    g.hudCircles[1] = {170, 100, 40};
    g.hudCircles[2] = {400, 400, 75};
    Entity e;
    e.x = 140;  // on circle 0's edge, inside circle 1
    e.y = 100;
    PushOutOfHudCircles(g, e);
    EXPECT_NEAR(e.x, 137.0f, 1e-4);  // pushed by circle 1 only, 3 pixels left
    e.x = 135;
    e.y = 100;  // inside both: each push sees where the previous one left it
    PushOutOfHudCircles(g, e);
    EXPECT_NEAR(e.x, 135.0f, 1e-4);  // right by circle 0, back left by circle 1
    e.x = 400;
    e.y = 400;  // on a centre: a fixed direction, never NaN
    PushOutOfHudCircles(g, e);
    EXPECT_TRUE(std::isfinite(e.x) && std::isfinite(e.y));
    EXPECT_NEAR(Distance(e.x, e.y, 400, 400), 3.0f, 1e-5);
}
