// The 3D device's rasteriser beside pixman: textured, alpha-blended quads
// of 32x32 and 256x256 texels drawn at 1:1 with a sub-pixel offset on a
// 640x480 32-bit target, with point and linear sampling; each quad goes to
// the rasteriser as a pair of triangles, as the device hands over triangle
// lists, strips and fans. pixman does the same work as a transformed OVER
// composite (translation by the same offset, NEAREST or BILINEAR filter,
// edge padding as the device's clamp) of a premultiplied copy of the
// texture. After the runs each pair's ratio
// is printed (pixman's time over the rasteriser's, processor time: above 1
// means the rasteriser is faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "platform/d3d/d3d.h"
#include "platform/d3d/raster.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
#define D3D_BENCH_PIXMAN 1
#endif

namespace {

constexpr int kW = 640;
constexpr int kH = 480;
constexpr float kOffX = 0.3f;
constexpr float kOffY = 0.6f;

struct Scene {
    int size;
    std::vector<std::pair<int, int>> positions;
    std::vector<std::uint32_t> texels;        // straight alpha, for the device
    std::vector<std::uint32_t> premultiplied;  // for pixman
};

Scene MakeScene(int size)
{
    Scene s{size, {}, {}, {}};
    std::mt19937 rng(11);
    const int count = size <= 32 ? 256 : 6;
    for (int i = 0; i < count; ++i) {
        s.positions.push_back({static_cast<int>(rng() % (kW - size - 1)), static_cast<int>(rng() % (kH - size - 1))});
    }
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const std::uint32_t a = (x * 255 / size) | 0x20, r = (y * 7) & 0xFF, g = (x * 5 + y) & 0xFF, b = 0x80;
            s.texels.push_back(a << 24 | r << 16 | g << 8 | b);
            s.premultiplied.push_back(a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255));
        }
    }
    return s;
}

std::int64_t PixelsPerPass(const Scene& s)
{
    return static_cast<std::int64_t>(s.positions.size()) * s.size * s.size;
}

void DeviceRun(benchmark::State& state, int size, bool linear)
{
    const Scene scene = MakeScene(size);
    std::vector<std::uint32_t> target(static_cast<std::size_t>(kW) * kH, 0xFF203040u);
    raster::Image dst{reinterpret_cast<BYTE*>(target.data()), kW * 4, kW, kH, raster::PixelLayout::X8R8G8B8};
    std::vector<std::uint32_t> texels = scene.texels;
    raster::Image tex{reinterpret_cast<BYTE*>(texels.data()), size * 4, size, size, raster::PixelLayout::A8R8G8B8};
    raster::State st = raster::DefaultState(dst);
    st.stages[0] = raster::Stage{D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE,
                                 D3DTA_DIFFUSE, 0, D3DTADDRESS_CLAMP, D3DTADDRESS_CLAMP,
                                 linear ? D3DTFG_LINEAR : D3DTFG_POINT, &tex};
    st.blend = true;
    st.srcBlend = D3DBLEND_SRCALPHA;
    st.dstBlend = D3DBLEND_INVSRCALPHA;
    auto v = [](float x, float y, float u, float w) {
        raster::Vertex r{};
        r.x = x;
        r.y = y;
        r.diffuse = 0xFFFFFFFFu;
        r.uv[0][0] = u;
        r.uv[0][1] = w;
        return r;
    };
    for (auto _ : state) {
        for (auto [px, py] : scene.positions) {
            const float x0 = px - 0.5f + kOffX, y0 = py - 0.5f + kOffY;
            const float x1 = x0 + size, y1 = y0 + size;
            raster::DrawTrianglePair(st, dst, v(x0, y0, 0, 0), v(x1, y0, 1, 0), v(x1, y1, 1, 1), v(x0, y0, 0, 0),
                                     v(x1, y1, 1, 1), v(x0, y1, 0, 1));
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * PixelsPerPass(scene));
}

#ifdef D3D_BENCH_PIXMAN
void PixmanRun(benchmark::State& state, int size, bool linear)
{
    Scene scene = MakeScene(size);
    std::vector<std::uint32_t> target(static_cast<std::size_t>(kW) * kH, 0xFF203040u);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kW, kH, target.data(), kW * 4);
    pixman_image_t* src =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, size, size, scene.premultiplied.data(), size * 4);
    pixman_transform_t t;
    // Destination pixel centre (x + 0.5) reads source (x + 0.5 - offset).
    pixman_transform_init_translate(&t, pixman_double_to_fixed(-kOffX), pixman_double_to_fixed(-kOffY));
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, linear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
    for (auto _ : state) {
        for (auto [px, py] : scene.positions) {
            pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, px, py, size, size);
        }
        benchmark::DoNotOptimize(target.data());
    }
    state.SetItemsProcessed(state.iterations() * PixelsPerPass(scene));
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
#endif

std::string CaseName(const char* who, int size, bool linear)
{
    return std::string(who) + "/quad" + std::to_string(size) + "/" + (linear ? "bilinear" : "nearest");
}

}  // namespace

int main(int argc, char** argv)
{
    for (int size : {32, 256}) {
        for (bool linear : {false, true}) {
            benchmark::RegisterBenchmark(CaseName("device", size, linear).c_str(),
                                         [=](benchmark::State& s) { DeviceRun(s, size, linear); });
#ifdef D3D_BENCH_PIXMAN
            benchmark::RegisterBenchmark(CaseName("pixman", size, linear).c_str(),
                                         [=](benchmark::State& s) { PixmanRun(s, size, linear); });
#endif
        }
    }
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::CpuTime, bench::RunKey::Full);
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef D3D_BENCH_PIXMAN
    std::printf("\n");
    for (const auto& [name, time] : reporter.Figures()) {
        if (name.rfind("device/", 0) != 0) continue;
        const std::string key = name.substr(7);
        bench::PrintRatioOf(key, reporter.Get("pixman/" + key), time, 1.0);
    }
#endif
    benchmark::Shutdown();
    return 0;
}
