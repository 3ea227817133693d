// The plain painter beside pixman on the same images: copy, colour-keyed
// copy, alpha at parameter 128 and add at 255, at 32 and 16 bits, for a 64x64
// sprite drawn at many positions of a 640x480 target and for a full-screen
// draw. After the runs a table gives each pair's ratio (pixman's time over
// the painter's, in processor time: above 1 means the painter is faster).
//
// pixman equivalents: copy is SRC; the keyed copy is OVER with an a8r8g8b8
// source whose alpha is 0 at the key and 255 elsewhere (pixman has no colour
// key); alpha 128 is OVER of the opaque source through a 50% solid mask; add
// at 255 is ADD.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "engine/soft/render_state.h"
#include "engine/soft/blend_tables.h"
#include "engine/soft/memimg.h"
#include "engine/soft/paint_plain.h"

#if __has_include(<pixman.h>)
#include <pixman.h>
#define PAINT_BENCH_PIXMAN 1
#endif

namespace {

constexpr int kTargetW = 640;
constexpr int kTargetH = 480;
constexpr int kSprite = 64;
constexpr std::uint32_t kKey32 = 0x00FF00FF;
constexpr std::uint32_t kKey16 = 0xF81F;

// Alpha100 and Add128 are extra pairs outside the goals: the general,
// parameter-scaled paths (pixman: OVER and ADD through a solid mask).
enum class Op { Copy, Keyed, Alpha128, Add255, Alpha100, Add128 };
const char* const kOpNames[] = {"copy", "keyed", "alpha128", "add255", "alpha100", "add128"};

int BlendModeOf(Op op)
{
    switch (op) {
    case Op::Alpha128:
    case Op::Alpha100:
        return 1;
    case Op::Add255:
    case Op::Add128:
        return 2;
    default:
        return 0;
    }
}
int BlendParamOf(Op op)
{
    return op == Op::Alpha128 ? 128 : (op == Op::Alpha100 ? 100 : (op == Op::Add128 ? 128 : 255));
}

struct Scene {
    int depth;
    int size;  // source width and height (the full screen is 640x480)
    std::vector<std::pair<int, int>> positions;
};

Scene MakeScene(int depth, bool sprite)
{
    Scene s{depth, sprite ? kSprite : 0, {}};
    if (!sprite) {
        s.positions.push_back({0, 0});
        return s;
    }
    std::mt19937 rng(7);
    for (int i = 0; i < 256; ++i) {
        // Anywhere on the target, partly outside at the edges.
        const int x = static_cast<int>(rng() % (kTargetW + kSprite)) - kSprite / 2;
        const int y = static_cast<int>(rng() % (kTargetH + kSprite)) - kSprite / 2;
        s.positions.push_back({x, y});
    }
    return s;
}

std::int64_t PixelsPerPass(const Scene& s, int w, int h)
{
    std::int64_t n = 0;
    for (auto [x, y] : s.positions) {
        const int l = x < 0 ? 0 : x, t = y < 0 ? 0 : y;
        const int r = x + w > kTargetW ? kTargetW : x + w, b = y + h > kTargetH ? kTargetH : y + h;
        if (r > l && b > t) {
            n += static_cast<std::int64_t>(r - l) * (b - t);
        }
    }
    return n;
}

// Source pixels: random colours, a quarter of them the key.
std::uint32_t SourcePixel(std::mt19937& rng, int depth, bool* keyed)
{
    *keyed = (rng() & 3) == 0;
    if (depth == 32) {
        return *keyed ? kKey32 : (rng() & 0x00FFFFFF);
    }
    return *keyed ? kKey16 : (rng() & 0xFFFF);
}

struct EngineImages {
    MEMIMG dst{}, src{};
    EngineImages(int depth, int w, int h)
    {
        const int type = depth == 16 ? 0 : 1;
        CreateMemImg(&dst, kTargetW, kTargetH, type);
        CreateMemImg(&src, w, h, type);
        src.TransColor = depth == 16 ? kKey16 : kKey32;
        std::mt19937 rng(1);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bool keyed = false;
                const std::uint32_t v = SourcePixel(rng, depth, &keyed);
                std::memcpy(src.Pixels + y * src.Pitch + x * (depth / 8), &v, depth / 8);
            }
        }
        FillMemImgRect(&dst, nullptr, depth == 16 ? 0x8410 : 0x00808080);
    }
    ~EngineImages()
    {
        FreeMemImg(&dst);
        FreeMemImg(&src);
    }
};

void EngineRun(benchmark::State& state, int depth, bool sprite, Op op)
{
    const Scene scene = MakeScene(depth, sprite);
    const int w = sprite ? kSprite : kTargetW;
    const int h = sprite ? kSprite : kTargetH;
    EngineImages im(depth, w, h);
    CurrentPaintState.DrawArea = {0, 0, kTargetW, kTargetH};
    CurrentPaintState.DrawBright = 0xFFFFFF;
    CurrentPaintState.DrawBlendMode = BlendModeOf(op);
    CurrentPaintState.DrawBlendParam = BlendParamOf(op);
    ScreenMmxAvailable = static_cast<int>(state.range(0));
    const int trans = op == Op::Keyed ? 2 : 0;
    for (auto _ : state) {
        for (auto [x, y] : scene.positions) {
            PaintMemImg(&im.dst, &im.src, x, y, trans, nullptr);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelsPerPass(scene, w, h));
}

#ifdef PAINT_BENCH_PIXMAN
void PixmanRun(benchmark::State& state, int depth, bool sprite, Op op)
{
    const Scene scene = MakeScene(depth, sprite);
    const int w = sprite ? kSprite : kTargetW;
    const int h = sprite ? kSprite : kTargetH;
    const pixman_format_code_t colour = depth == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8;
    // ADD goes through pixman's a8r8g8b8 path; the bytes are the same.
    const bool add = BlendModeOf(op) == 2;
    const pixman_format_code_t target = (add && depth == 32) ? PIXMAN_a8r8g8b8 : colour;
    const pixman_format_code_t source =
        op == Op::Keyed ? PIXMAN_a8r8g8b8 : ((add && depth == 32) ? PIXMAN_a8r8g8b8 : colour);
    const int srcBytes = PIXMAN_FORMAT_BPP(source) / 8;
    std::vector<std::uint32_t> srcMem(static_cast<std::size_t>(w) * h * srcBytes / 4 + 1);
    std::vector<std::uint32_t> dstMem(static_cast<std::size_t>(kTargetW) * kTargetH * depth / 32 + 1);
    std::mt19937 rng(1);
    for (int i = 0; i < w * h; ++i) {
        bool keyed = false;
        std::uint32_t v = SourcePixel(rng, depth, &keyed);
        if (op == Op::Keyed) {
            // Premultiplied: keyed pixels are fully transparent.
            if (depth == 16) {
                v = ((v & 0xF800) << 8) | ((v & 0x07E0) << 5) | ((v & 0x1F) << 3);
            }
            v = keyed ? 0 : (v | 0xFF000000);
        }
        std::memcpy(reinterpret_cast<std::uint8_t*>(srcMem.data()) + i * srcBytes, &v, srcBytes);
    }
    pixman_image_t* src = pixman_image_create_bits(source, w, h, srcMem.data(), w * srcBytes);
    pixman_image_t* dst =
        pixman_image_create_bits(target, kTargetW, kTargetH, dstMem.data(), kTargetW * (depth / 8));
    pixman_image_t* mask = nullptr;
    if (op == Op::Alpha128 || op == Op::Alpha100 || op == Op::Add128) {
        const std::uint16_t level = static_cast<std::uint16_t>(BlendParamOf(op) * 0x101);
        const pixman_color_t weight = {0, 0, 0, level};
        mask = pixman_image_create_solid_fill(&weight);
    }
    const pixman_op_t pop = op == Op::Copy ? PIXMAN_OP_SRC : (add ? PIXMAN_OP_ADD : PIXMAN_OP_OVER);
    for (auto _ : state) {
        for (auto [x, y] : scene.positions) {
            pixman_image_composite32(pop, src, mask, dst, 0, 0, 0, 0, x, y, w, h);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelsPerPass(scene, w, h));
    if (mask != nullptr) {
        pixman_image_unref(mask);
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
}
#endif

std::string CaseName(const char* who, int depth, bool sprite, Op op)
{
    return std::string(who) + "/" + std::to_string(depth) + "bit/" + (sprite ? "sprite64" : "fullscreen") + "/" +
           kOpNames[static_cast<int>(op)];
}

}  // namespace

int main(int argc, char** argv)
{
    BuildBlendTables();
    for (int depth : {32, 16}) {
        for (bool sprite : {true, false}) {
            for (Op op : {Op::Copy, Op::Keyed, Op::Alpha128, Op::Add255, Op::Alpha100, Op::Add128}) {
                benchmark::RegisterBenchmark(CaseName("painter", depth, sprite, op).c_str(),
                                             [=](benchmark::State& s) { EngineRun(s, depth, sprite, op); })
                    ->Arg(1)
                    ->ArgName("mmx");
                if (op == Op::Add255 && depth == 32) {
                    benchmark::RegisterBenchmark(CaseName("painter", depth, sprite, op).c_str(),
                                                 [=](benchmark::State& s) { EngineRun(s, depth, sprite, op); })
                        ->Arg(0)
                        ->ArgName("mmx");
                }
#ifdef PAINT_BENCH_PIXMAN
                benchmark::RegisterBenchmark(CaseName("pixman", depth, sprite, op).c_str(),
                                             [=](benchmark::State& s) { PixmanRun(s, depth, sprite, op); });
#endif
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::CpuTime, bench::RunKey::Full);
    benchmark::RunSpecifiedBenchmarks(&reporter);
#ifdef PAINT_BENCH_PIXMAN
    // pixman's time over the painter's; pairs beyond the game's own use are
    // shown as "extra", without a goal.
    std::printf("\n");
    for (const auto& [name, painterTime] : reporter.Figures()) {
        if (name.rfind("painter/", 0) != 0) {
            continue;
        }
        std::string key = name.substr(std::strlen("painter/"));
        const std::size_t arg = key.find("/mmx:");
        const std::string mmx = arg == std::string::npos ? "" : key.substr(arg + 1);
        key = key.substr(0, arg);
        const double peerTime = reporter.Get("pixman/" + key);
        if (peerTime <= 0 || painterTime <= 0) {
            continue;
        }
        const double ratio = peerTime / painterTime;
        const bool extra = key.find("alpha100") != std::string::npos || key.find("add128") != std::string::npos;
        const double goal = key.rfind("16bit", 0) == 0 ? 1.5 : 1.0;
        // "mmx:1" / "mmx:0" become "mmx" / "plain": a pair name holds no colon.
        const std::string pair = key + (mmx.empty() ? "" : mmx == "mmx:0" ? "/plain" : "/mmx");
        if (extra) {
            std::printf("extra %s/pixman: %.3f (no goal)\n", pair.c_str(), ratio);
        } else {
            bench::PrintRatio(pair + "/pixman", ratio, goal);
        }
    }
#endif
    benchmark::Shutdown();
    return 0;
}
