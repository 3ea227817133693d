// The matrices of 3D drawing: world, view, projection and viewport, their
// product, and the small toolkit that builds them. A matrix is 16 floats row
// by row for row vectors (a point p becomes p x M; the translation is the
// fourth row). The first three are handed to the Direct3D device whenever one
// changes; the engine's 2D drawing uses pre-transformed vertices and is not
// affected by them. Every change of draw screen sets the default camera.
//
// Everything runs under the engine lock.
#pragma once

struct Vector3 {
    float x, y, z;
};

struct TransformState {
    float World[16];
    float View[16];
    float Projection[16];
    float Viewport[16];
    float Combined[16];           // world x view x projection x viewport
    float ViewRotationTranspose[16];  // the view's 3 x 3 rotation transposed, fourth row 0
};
extern TransformState gTransform;

int MakeIdentityMatrix(float* out);
// A left-handed view: the viewer at eye looks along +z towards at with +y up.
int MakeLookAtMatrix(float* out, const Vector3* eye, const Vector3* at, const Vector3* up);
// out = a x b; out may be a or b.
int MultiplyMatrix(float* out, const float* a, const float* b);
// -1 with out untouched when the planes are closer than 0.01 or the angle
// too small.
int MakePerspectiveMatrix(float* out, float fov, float nearPlane, float farPlane);
int MakeViewportMatrix(float* out, float cx, float cy, float width, float height);
// out = in / |in|; in must not be the zero vector.
int NormalizeVector(Vector3* out, const Vector3* in);

int SetWorldMatrix(const float* matrix);
int SetViewMatrix(const float* matrix);
int SetProjectionMatrix(const float* matrix);
int SetViewportMatrix(const float* matrix);
int RecalcTransformMatrices();
// Clears the state (graphics start).
void ResetTransformState();
// The camera of a fresh draw screen of width x height pixels.
int SetDefaultCamera(int width, int height);
