// Rotated and textured-triangle painting against pixman's transformed
// composite with the nearest filter, on the same 32-bit source, angle and
// destination. After the benchmarks the ratios of the rates are printed
// (above 1: the painter is faster).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/memimg.h"
#include "engine/soft/paint_quad.h"
#include "engine/soft/paint_rotate.h"

#ifdef __has_include
#if __has_include(<pixman.h>)
#include <pixman.h>
#define HAVE_PIXMAN 1
#endif
#endif

namespace {

constexpr int kDstW = 640, kDstH = 480;
constexpr int kSrcW = 256, kSrcH = 256;
constexpr int kCx = 320, kCy = 240;

struct Scene {
    MEMIMG dst{}, src{};
    Scene()
    {
        BuildBlendTables();
        SetupMemImg(&dst, kDstW, kDstH, -1, 0, MEMIMG_X8R8G8B8, 0, 0, 0);
        SetupMemImg(&src, kSrcW, kSrcH, -1, 0, MEMIMG_X8R8G8B8, 0, 0, 0);
        for (int y = 0; y < kSrcH; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(src.Pixels + y * src.Pitch);
            for (int x = 0; x < kSrcW; ++x) row[x] = 0xFF000000u | ((x * 0x010203u) ^ (y * 0x030201u));
        }
        CurrentPaintState.DrawArea = {0, 0, kDstW, kDstH};
        CurrentPaintState.DrawBlendMode = 0;
        CurrentPaintState.DrawBlendParam = 255;
        CurrentPaintState.DrawBright = 0xFFFFFF;
    }
    ~Scene()
    {
        FreeMemImg(&dst);
        FreeMemImg(&src);
    }
};

Scene& TheScene()
{
    static Scene s;
    return s;
}

// Destination pixels the turned image covers: its area.
double CoveredPixels(float scale)
{
    return kSrcW * kSrcH * static_cast<double>(scale) * scale;
}

void PaintRotated(float angle, float scale)
{
    Scene& s = TheScene();
    PaintMemImgRotate(&s.dst, &s.src, kCx, kCy, angle, scale, 0, 0, nullptr);
}

// The same turned image as the two triangles of a quad.
void PaintTriangles(float angle, float scale)
{
    Scene& s = TheScene();
    RotateSetup r;
    SetupRotate(kSrcW, kSrcH, kCx, kCy, angle, scale, {0, 0, kDstW, kDstH}, false, &r);
    PaintQuad q;
    const int order[4] = {0, 3, 1, 2};  // top-left, top-right, bottom-left, bottom-right
    for (int i = 0; i < 4; ++i) q.point[i] = {r.corner[order[i]][0] / 262144, r.corner[order[i]][1] / 262144};
    PaintMemImgQuad(&s.dst, &s.src, &q, 0, nullptr);
}

#if HAVE_PIXMAN
struct PixmanScene {
    pixman_image_t* dst;
    pixman_image_t* src;
    PixmanScene()
    {
        Scene& s = TheScene();
        dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDstW, kDstH, reinterpret_cast<std::uint32_t*>(s.dst.Pixels),
                                       s.dst.Pitch);
        src = pixman_image_create_bits(PIXMAN_x8r8g8b8, kSrcW, kSrcH, reinterpret_cast<std::uint32_t*>(s.src.Pixels),
                                       s.src.Pitch);
        pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
    ~PixmanScene()
    {
        pixman_image_unref(dst);
        pixman_image_unref(src);
    }
};

PixmanScene& ThePixman()
{
    static PixmanScene p;
    return p;
}

// The destination-to-source transform of the turned, scaled image, composited
// over the box of the turned corners (outside the source nothing changes).
void PaintPixman(float angle, float scale)
{
    PixmanScene& p = ThePixman();
    const double c = std::cos(angle) / scale, s = std::sin(angle) / scale;
    pixman_transform_t t;
    // src = M * (dst - centre) + source centre; pixman samples at pixel
    // centres, the painter at whole positions, hence the half-pixel shift.
    const double ox = kSrcW / 2 - c * (kCx + 0.5) - s * (kCy + 0.5);
    const double oy = kSrcH / 2 + s * (kCx + 0.5) - c * (kCy + 0.5);
    t.matrix[0][0] = pixman_double_to_fixed(c);
    t.matrix[0][1] = pixman_double_to_fixed(s);
    t.matrix[0][2] = pixman_double_to_fixed(ox);
    t.matrix[1][0] = pixman_double_to_fixed(-s);
    t.matrix[1][1] = pixman_double_to_fixed(c);
    t.matrix[1][2] = pixman_double_to_fixed(oy);
    t.matrix[2][0] = 0;
    t.matrix[2][1] = 0;
    t.matrix[2][2] = pixman_fixed_1;
    pixman_image_set_transform(p.src, &t);
    // The rotated painter's own box.
    RotateSetup r;
    SetupRotate(kSrcW, kSrcH, kCx, kCy, angle, scale, {0, 0, kDstW, kDstH}, true, &r);
    pixman_image_composite32(PIXMAN_OP_OVER, p.src, nullptr, p.dst, r.box.left, r.box.top, 0, 0, r.box.left,
                             r.box.top, r.box.right - r.box.left, r.box.bottom - r.box.top);
}
#endif

constexpr float kAngle = 0.5f;
constexpr float kScale = 1.5f;

void BM_RotatedPainter(benchmark::State& state)
{
    for (auto _ : state) PaintRotated(kAngle, kScale);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CoveredPixels(kScale)));
}
BENCHMARK(BM_RotatedPainter);

void BM_TrianglePainter(benchmark::State& state)
{
    for (auto _ : state) PaintTriangles(kAngle, kScale);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CoveredPixels(kScale)));
}
BENCHMARK(BM_TrianglePainter);

#if HAVE_PIXMAN
void BM_PixmanNearest(benchmark::State& state)
{
    for (auto _ : state) PaintPixman(kAngle, kScale);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * CoveredPixels(kScale)));
}
BENCHMARK(BM_PixmanNearest);
#endif

// Seconds per call, the best of several timed batches.
double SecondsPerCall(const std::function<void()>& f)
{
    double best = 1e9;
    for (int batch = 0; batch < 7; ++batch) {
        timespec t0, t1;
        clock_gettime(CLOCK_MONOTONIC, &t0);
        for (int i = 0; i < 20; ++i) f();
        clock_gettime(CLOCK_MONOTONIC, &t1);
        const double d = (t1.tv_sec - t0.tv_sec) + (t1.tv_nsec - t0.tv_nsec) * 1e-9;
        best = std::min(best, d / 20);
    }
    return best;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::ConsoleReporter reporter(bench::ConsoleOptions());
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
#if HAVE_PIXMAN
    const double pix = SecondsPerCall([] { PaintPixman(kAngle, kScale); });
    const double rot = SecondsPerCall([] { PaintRotated(kAngle, kScale); });
    const double tri = SecondsPerCall([] { PaintTriangles(kAngle, kScale); });
    // How far the pictures agree (the mappings round differently at texel edges).
    Scene& sc = TheScene();
    std::vector<std::uint32_t> ours(kDstW * kDstH), theirs(kDstW * kDstH);
    const auto grab = [&](std::vector<std::uint32_t>& out) {
        for (int y = 0; y < kDstH; ++y) std::memcpy(&out[y * kDstW], sc.dst.Pixels + y * sc.dst.Pitch, kDstW * 4);
    };
    std::memset(sc.dst.Pixels, 0, static_cast<size_t>(sc.dst.Pitch) * kDstH);
    PaintRotated(kAngle, kScale);
    grab(ours);
    std::memset(sc.dst.Pixels, 0, static_cast<size_t>(sc.dst.Pitch) * kDstH);
    PaintPixman(kAngle, kScale);
    grab(theirs);
    long same = 0, painted = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        if ((ours[i] | theirs[i]) == 0) continue;
        ++painted;
        same += (ours[i] & 0xFFFFFF) == (theirs[i] & 0xFFFFFF) ? 1 : 0;
    }
    std::printf("pixels agreeing with pixman: %.1f%% of %ld\n", 100.0 * same / (painted ? painted : 1), painted);
    // Rates against pixman's nearest transformed composite: above 1, ours is faster.
    std::printf("ratio rotated/pixman: %.3f (goal >= 1.0)\n", pix / rot);
    std::printf("ratio triangles/pixman: %.3f (goal >= 1.0)\n", pix / tri);
#else
    std::printf("pixman not found: no ratio\n");
#endif
    return 0;
}
