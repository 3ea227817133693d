// Transform matrices and the camera (transform.h).
#include "engine/graphics/transform.h"

#include <cmath>
#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/ddraw/draw_target.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"

// Holds the matrices that take a 3D point to the screen and keeps their product in step with them.
// The Make functions only fill the caller's array. The Set functions copy a matrix into gTransform
// and rebuild the product, and the world, view and projection setters also pass it to Direct3D
// when that is in use. SetDefaultCamera chains both groups to set up a fresh screen.
TransformState gTransform;

namespace {

constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

Vector3 Cross(const Vector3& a, const Vector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool Direct3DInUse()
{
    return gGraphics.Direct3DUsable == 1;
}

}  // namespace

int MakeIdentityMatrix(float* out)
{
    std::memcpy(out, kIdentity, sizeof kIdentity);
    return 0;
}

int NormalizeVector(Vector3* out, const Vector3* in)
{
    // The length is taken before out is written, so out may be the same vector as in;
    // MakeLookAtMatrix relies on that.
    const float length = std::sqrt(in->x * in->x + in->y * in->y + in->z * in->z);
    *out = {in->x / length, in->y / length, in->z / length};
    return 0;
}

int MakeLookAtMatrix(float* m, const Vector3* eye, const Vector3* at, const Vector3* up)
{
    Vector3 z{at->x - eye->x, at->y - eye->y, at->z - eye->z};
    Vector3 x = Cross(*up, z);
    // Crossing the unnormalised axes is enough, since only directions matter until the three calls
    // below. An up vector parallel to the view direction makes x zero, which cannot be normalised.
    Vector3 y = Cross(z, x);
    NormalizeVector(&x, &x);
    NormalizeVector(&y, &y);
    NormalizeVector(&z, &z);
    // The axes stand in the columns, and the fourth row moves the eye to the origin.
    const float rows[16] = {x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0,
                            -Dot(x, *eye), -Dot(y, *eye), -Dot(z, *eye), 1};
    std::memcpy(m, rows, sizeof rows);
    return 0;
}

int MultiplyMatrix(float* out, const float* a, const float* b)
{
    // Working from copies lets out be one of the inputs, as in RecalcTransformMatrices.
    float A[16], B[16];
    std::memcpy(A, a, sizeof A);
    std::memcpy(B, b, sizeof B);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += A[r * 4 + k] * B[k * 4 + c];
            out[r * 4 + c] = sum;
        }
    return 0;
}

int MakePerspectiveMatrix(float* m, float fov, float nearPlane, float farPlane)
{
    int w = 0, h = 0;
    GetScreenSizeBody(&w, &h);
    if (w == 0 || h == 0) {
        w = 640;
        h = 480;
    }
    // Height over width narrows x only, so fov is the vertical angle: 640 x 480 gives 0.75.
    const float aspect = static_cast<float>(h) / static_cast<float>(w);
    const float s = std::sin(fov * 0.5f), c = std::cos(fov * 0.5f);
    // Tested before the first write, so a refused call leaves m as it was.
    if (std::fabs(farPlane - nearPlane) < 0.01f || std::fabs(s) < 0.01f) return -1;
    std::memset(m, 0, 16 * sizeof(float));
    // With m[11] = 1 the depth becomes w. A point at nearPlane gets depth 0, and one at farPlane
    // gets farPlane / farPlane = 1.
    const float q = farPlane / (farPlane - nearPlane);
    m[0] = c / s * aspect;
    m[5] = c / s;
    m[10] = q;
    m[11] = 1;
    m[14] = -q * nearPlane;
    m[15] = 0;
    return 0;
}

int MakeViewportMatrix(float* m, float cx, float cy, float width, float height)
{
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = width * 0.5f;
    // Negative because screen y grows downwards: with cy 240 and height 480, y = 1 lands on row 0.
    m[5] = -height * 0.5f;
    m[10] = 1;
    m[15] = 1;
    m[12] = cx;
    m[13] = cy;
    m[14] = 0;
    return 0;
}

int RecalcTransformMatrices()
{
    TransformState& t = gTransform;
    // With row vectors the leftmost matrix acts first, so this order must stay.
    MultiplyMatrix(t.Combined, t.World, t.View);
    MultiplyMatrix(t.Combined, t.Combined, t.Projection);
    MultiplyMatrix(t.Combined, t.Combined, t.Viewport);
    std::memset(t.ViewRotationTranspose, 0, sizeof t.ViewRotationTranspose);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) t.ViewRotationTranspose[r * 4 + c] = t.View[c * 4 + r];
    return 0;
}

int SetWorldMatrix(const float* matrix)
{
    std::memcpy(gTransform.World, matrix, sizeof gTransform.World);
    RecalcTransformMatrices();
    if (Direct3DInUse()) G_D3D_SetWorldTransform(matrix);
    IgnoreWorldTransform2D();
    return 0;
}

int SetViewMatrix(const float* matrix)
{
    std::memcpy(gTransform.View, matrix, sizeof gTransform.View);
    RecalcTransformMatrices();
    if (Direct3DInUse()) G_D3D_SetViewTransform(matrix);
    IgnoreViewTransform2D();
    return 0;
}

int SetProjectionMatrix(const float* matrix)
{
    std::memcpy(gTransform.Projection, matrix, sizeof gTransform.Projection);
    RecalcTransformMatrices();
    if (Direct3DInUse()) G_D3D_SetProjectionTransform(matrix);
    IgnoreProjectionTransform2D();
    return 0;
}

int SetViewportMatrix(const float* matrix)
{
    std::memcpy(gTransform.Viewport, matrix, sizeof gTransform.Viewport);
    return RecalcTransformMatrices();
}

void ResetTransformState()
{
    // Leaves all zeros, not identity matrices, and tells the device nothing.
    gTransform = TransformState{};
}

int SetDefaultCamera(int width, int height)
{
    float m[16];
    MakeIdentityMatrix(m);
    SetWorldMatrix(m);
    const float W = static_cast<float>(width), H = static_cast<float>(height);
    MakeViewportMatrix(m, W * 0.5f, H * 0.5f, W, H);
    SetViewportMatrix(m);
    // The eye's distance from the plane z = 0. A height of 480 gives 240 x 1.90985926, about
    // 458.4, hence planes at about 45.8 and 1458.4.
    const float d = static_cast<float>(height / 2) * 1.90985926f;
    const Vector3 eye{W * 0.5f, H * 0.5f, -d}, at{W * 0.5f, H * 0.5f, -d + 1.0f}, up{0, 1, 0};
    MakeLookAtMatrix(m, &eye, &at, &up);
    SetViewMatrix(m);
    // The aspect comes from GetScreenSizeBody, not from width and height, so the screen size must
    // already be the new one.
    if (MakePerspectiveMatrix(m, 1.0471976f, d * 0.1f, d + 1000.0f) == 0) SetProjectionMatrix(m);
    return 0;
}
