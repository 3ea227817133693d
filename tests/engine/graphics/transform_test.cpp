// The matrix toolkit against hand-computed values, and the default camera a
// draw screen gets, as the Direct3D device receives it.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/transform.h"

namespace {

// p x M for a row vector (x, y, z, 1), divided by w.
void Apply(const float* m, float x, float y, float z, float* out)
{
    const float v[4] = {x, y, z, 1};
    float r[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) r[c] += v[k] * m[k * 4 + c];
    for (int c = 0; c < 3; ++c) out[c] = r[c] / r[3];
}

TEST(Transform, ToolkitGivesTheHandComputedMatrices)
{
    // Products with the output as one of the inputs.
    float a[16] = {1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1};
    const float b[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    MultiplyMatrix(a, a, b);
    const float ab[16] = {2, 6, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 6, 12, 20, 1};
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(a[i], ab[i]) << i;

    // 640 x 480 while no screen is up.
    float p[16];
    ASSERT_EQ(MakePerspectiveMatrix(p, 1.0471976f, 1, 101), 0);
    EXPECT_NEAR(p[5], 1.7320508f, 1e-5);
    EXPECT_NEAR(p[0], 1.2990381f, 1e-5);
    EXPECT_NEAR(p[10], 1.01f, 1e-6);
    EXPECT_NEAR(p[14], -1.01f, 1e-6);
    EXPECT_EQ(p[11], 1.0f);
    EXPECT_EQ(p[15], 0.0f);
    float kept[16];
    std::memcpy(kept, p, sizeof kept);
    EXPECT_EQ(MakePerspectiveMatrix(p, 1.0471976f, 10, 10.005f), -1);
    EXPECT_EQ(MakePerspectiveMatrix(p, 0.001f, 1, 100), -1);
    EXPECT_EQ(std::memcmp(p, kept, sizeof kept), 0);

    float v[16], out[3];
    MakeViewportMatrix(v, 320, 240, 640, 480);
    Apply(v, 1, 1, 0.5f, out);
    EXPECT_FLOAT_EQ(out[0], 640);
    EXPECT_FLOAT_EQ(out[1], 0);
    Apply(v, -1, -1, 0.5f, out);
    EXPECT_FLOAT_EQ(out[0], 0);
    EXPECT_FLOAT_EQ(out[1], 480);

    // Looking along +z from (1, 2, -5): the eye goes to the origin, a point
    // ahead of it onto the +z axis.
    float look[16];
    const Vector3 eye{1, 2, -5}, at{1, 2, 0}, up{0, 1, 0};
    MakeLookAtMatrix(look, &eye, &at, &up);
    Apply(look, 1, 2, -5, out);
    EXPECT_NEAR(out[0], 0, 1e-6);
    EXPECT_NEAR(out[2], 0, 1e-6);
    Apply(look, 2, 3, 1, out);
    EXPECT_NEAR(out[0], 1, 1e-6);
    EXPECT_NEAR(out[1], 1, 1e-6);
    EXPECT_NEAR(out[2], 6, 1e-6);
}

// The default camera looks at the draw screen's centre from distance d in
// front of its depth-0 plane, as the Direct3D device receives it.
TEST_F(GraphicsTest, EveryDrawScreenGetsTheDefaultCamera)
{
    Start(0, 32, 1);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    const TransformState& t = gTransform;
    const float d = 240 * 1.90985926f;
    float out[3];
    Apply(t.View, 320, 240, 0, out);
    EXPECT_NEAR(out[0], 0, 1e-3);
    EXPECT_NEAR(out[1], 0, 1e-3);
    EXPECT_NEAR(out[2], d, 1e-3);
    Apply(t.Combined, 320, 240, 0, out);
    EXPECT_NEAR(out[0], 320, 1e-3);
    EXPECT_NEAR(out[1], 240, 1e-3);
    // Corners map symmetrically about the centre, y growing downward.
    float a[3], b[3];
    Apply(t.Combined, 0, 0, 0, a);
    Apply(t.Combined, 640, 480, 0, b);
    EXPECT_NEAR(a[0] + b[0], 640, 1e-3);
    EXPECT_NEAR(a[1] + b[1], 480, 1e-3);
    EXPECT_GT(a[1], b[1]);
    EXPECT_NEAR(t.Projection[14], -(d + 1000) / (d + 1000 - d * 0.1f) * d * 0.1f, 1e-2);
    float view[16];
    ASSERT_EQ(G_D3D_GetCurrentDevice()->GetTransform(D3DTRANSFORMSTATE_VIEW, view), D3D_OK);
    EXPECT_EQ(std::memcmp(view, t.View, sizeof view), 0);
    // A graph draw screen gets a camera of its own size.
    SetNewGraphDrawValid(1);
    const int g = MakeBlankGraph(100, 50);
    SetNewGraphDrawValid(0);
    ASSERT_EQ(SelectDrawTarget(g), 0);
    Apply(gTransform.Combined, 50, 25, 0, out);
    EXPECT_NEAR(out[0], 50, 1e-3);
    EXPECT_NEAR(out[1], 25, 1e-3);
    ASSERT_EQ(SelectDrawTarget(-2), 0);
}

}  // namespace
