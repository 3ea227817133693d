// The plain painter beside pixman on the same images: copy, colour-keyed
// copy, alpha at parameter 128, add at 255 and a picture with its own alpha
// (alone and at parameter 200), at 32 and 16 bits, for a 64x64
// sprite drawn at many positions of a 640x480 target and for a full-screen
// draw. After the runs a table gives each pair's ratio (pixman's time over
// the painter's, in processor time: above 1 means the painter is faster).
// With --benchmark_repetitions each figure is the least time of the
// repetitions, the one least disturbed by other work on the machine.
//
// pixman equivalents: copy is SRC; the keyed copy is OVER with an a8r8g8b8
// source whose alpha is 0 at the key and 255 elsewhere (pixman has no colour
// key); alpha at a parameter is OVER of the opaque source through a solid
// mask of that level; add at 255 is ADD, add at a parameter ADD through a
// solid mask; alpha through a blend image is OVER through an a8 mask of its
// bytes; a picture with alpha (a disc, opaque inside, transparent outside,
// with a soft edge between), drawn with transparency, is OVER from the
// premultiplied a8r8g8b8 form of its pixels, at parameter 200 through a solid
// mask of that level.
//
// The general-parameter cases (alpha 1, 100 and 200, add and subtract at 128,
// multiply, a tinted copy and alpha 200 through a blend image) are also each
// measured against the plain copy of the same depth and size: lines
// "general/<case>-<size>/<depth>/copy", the copy's time over the case's.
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

struct OpInfo {
    const char* name;
    int mode;
    int param;
    std::uint32_t bright;
    bool blend;     // through a blend image
    bool keyed;     // colour key honoured
    bool general;   // a general-parameter case, measured against the copy
    bool pixman;    // pixman has the operation
    bool srcAlpha;  // the source has its own alpha (drawn with transparency)
};

enum class Op {
    Copy,
    Keyed,
    Alpha128,
    Add255,
    Alpha1,
    Alpha100,
    Alpha200,
    Add128,
    Sub128,
    Mul,
    Tint,
    BlendImage,
    OwnAlpha,
    OwnAlpha200
};
constexpr OpInfo kOps[] = {
    {"copy", 0, 0, 0xFFFFFF, false, false, false, true, false},
    {"keyed", 0, 0, 0xFFFFFF, false, true, false, true, false},
    {"alpha128", 1, 128, 0xFFFFFF, false, false, false, true, false},
    {"add255", 2, 255, 0xFFFFFF, false, false, false, true, false},
    {"alpha1", 1, 1, 0xFFFFFF, false, false, true, true, false},
    {"alpha100", 1, 100, 0xFFFFFF, false, false, true, true, false},
    {"alpha200", 1, 200, 0xFFFFFF, false, false, true, true, false},
    {"add128", 2, 128, 0xFFFFFF, false, false, true, true, false},
    {"sub128", 3, 128, 0xFFFFFF, false, false, true, false, false},
    {"mul", 4, 0, 0xFFFFFF, false, false, true, false, false},
    {"tint", 0, 0, 0x80C040, false, false, true, false, false},
    {"blend-image", 1, 200, 0xFFFFFF, true, false, true, true, false},
    {"own-alpha", 0, 0, 0xFFFFFF, false, false, false, true, true},
    {"own-alpha200", 1, 200, 0xFFFFFF, false, false, false, true, true},
};
const OpInfo& InfoOf(Op op)
{
    return kOps[static_cast<int>(op)];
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

// The alpha of a picture with its own: a disc filling the picture, opaque
// inside, transparent in the corners, with an edge of 6 pixels between.
std::uint32_t DiscAlpha(int x, int y, int w, int h)
{
    const int dx = 2 * x + 1 - w, dy = 2 * y + 1 - h, r = (w < h ? w : h) - 1;
    const int d2 = dx * dx + dy * dy, inner = (r - 12) * (r - 12), outer = r * r;
    return d2 <= inner ? 255u : (d2 >= outer ? 0u : static_cast<std::uint32_t>(255 * (outer - d2) / (outer - inner)));
}

struct EngineImages {
    MEMIMG dst{}, src{}, blend{};
    EngineImages(int depth, int w, int h, bool srcAlpha = false)
    {
        const int type = depth == 16 ? 0 : 1;
        CreateMemImg(&dst, kTargetW, kTargetH, type);
        if (srcAlpha) {
            SetupMemImg(&src, w, h, -1, 0, type, 0, 1, 0);
        } else {
            CreateMemImg(&src, w, h, type);
        }
        src.TransColor = depth == 16 ? kKey16 : kKey32;
        std::mt19937 rng(1);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                bool keyed = false;
                const std::uint32_t v = SourcePixel(rng, depth, &keyed);
                if (srcAlpha) {
                    // 16-bit pixels with alpha take 4 bytes: colour, alpha, a spare byte.
                    const std::uint32_t a = DiscAlpha(x, y, w, h);
                    const std::uint32_t p = depth == 16 ? ((v & 0xFFFF) | a << 16) : ((v & 0xFFFFFF) | a << 24);
                    std::memcpy(src.Pixels + y * src.Pitch + x * 4, &p, 4);
                    continue;
                }
                std::memcpy(src.Pixels + y * src.Pitch + x * (depth / 8), &v, depth / 8);
            }
        }
        FillMemImgRect(&dst, nullptr, depth == 16 ? 0x8410 : 0x00808080);
        CreateMemImg(&blend, w, h, 2);
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                blend.Pixels[y * blend.Pitch + x] = static_cast<std::uint8_t>(rng());
            }
        }
    }
    ~EngineImages()
    {
        FreeMemImg(&dst);
        FreeMemImg(&src);
        FreeMemImg(&blend);
    }
};

void EngineRun(benchmark::State& state, int depth, bool sprite, Op op)
{
    const Scene scene = MakeScene(depth, sprite);
    const int w = sprite ? kSprite : kTargetW;
    const int h = sprite ? kSprite : kTargetH;
    const OpInfo& info = InfoOf(op);
    EngineImages im(depth, w, h, info.srcAlpha);
    CurrentPaintState.DrawArea = {0, 0, kTargetW, kTargetH};
    CurrentPaintState.DrawBright = info.bright;
    CurrentPaintState.DrawBlendMode = info.mode;
    CurrentPaintState.DrawBlendParam = info.param;
    ScreenMmxAvailable = static_cast<int>(state.range(0));
    MakeBlendBorderTable(nullptr, 128, 255);
    const int trans = info.keyed || info.srcAlpha ? 2 : 0;
    const MEMIMG* blend = info.blend ? &im.blend : nullptr;
    for (auto _ : state) {
        for (auto [x, y] : scene.positions) {
            PaintMemImg(&im.dst, &im.src, x, y, trans, blend);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * PixelsPerPass(scene, w, h));
}

// memcpy of the rows the painter's copy writes.
void MemcpyRun(benchmark::State& state, int depth, bool sprite)
{
    const Scene scene = MakeScene(depth, sprite);
    const int w = sprite ? kSprite : kTargetW;
    const int h = sprite ? kSprite : kTargetH;
    EngineImages im(depth, w, h);
    const int pb = depth / 8;
    for (auto _ : state) {
        for (auto [x, y] : scene.positions) {
            const int l = x < 0 ? 0 : x, t = y < 0 ? 0 : y;
            const int r = x + w > kTargetW ? kTargetW : x + w, b = y + h > kTargetH ? kTargetH : y + h;
            if (r <= l || b <= t) {
                continue;
            }
            if (!sprite) {
                std::memcpy(im.dst.Pixels, im.src.Pixels, static_cast<std::size_t>(im.dst.Pitch) * kTargetH);
                continue;
            }
            for (int row = t; row < b; ++row) {
                std::memcpy(im.dst.Pixels + row * im.dst.Pitch + l * pb,
                            im.src.Pixels + (row - y) * im.src.Pitch + (l - x) * pb,
                            static_cast<std::size_t>(r - l) * pb);
            }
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
    const OpInfo& info = InfoOf(op);
    const bool add = info.mode == 2;
    const pixman_format_code_t target = (add && depth == 32) ? PIXMAN_a8r8g8b8 : colour;
    const pixman_format_code_t source =
        op == Op::Keyed || info.srcAlpha ? PIXMAN_a8r8g8b8 : ((add && depth == 32) ? PIXMAN_a8r8g8b8 : colour);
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
        } else if (info.srcAlpha) {
            if (depth == 16) {
                v = ((v & 0xF800) << 8) | ((v & 0x07E0) << 5) | ((v & 0x1F) << 3);
            }
            const std::uint32_t a = DiscAlpha(i % w, i / w, w, h);
            const auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
            v = a << 24 | pm(v >> 16 & 0xFF) << 16 | pm(v >> 8 & 0xFF) << 8 | pm(v & 0xFF);
        }
        std::memcpy(reinterpret_cast<std::uint8_t*>(srcMem.data()) + i * srcBytes, &v, srcBytes);
    }
    pixman_image_t* src = pixman_image_create_bits(source, w, h, srcMem.data(), w * srcBytes);
    pixman_image_t* dst =
        pixman_image_create_bits(target, kTargetW, kTargetH, dstMem.data(), kTargetW * (depth / 8));
    pixman_image_t* mask = nullptr;
    std::vector<std::uint8_t> maskMem;
    if (info.blend) {
        const int maskPitch = (w + 3) & ~3;
        maskMem.resize(static_cast<std::size_t>(maskPitch) * h);
        for (auto& b : maskMem) {
            b = static_cast<std::uint8_t>(rng());
        }
        mask = pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<std::uint32_t*>(maskMem.data()), maskPitch);
    } else if (info.mode != 0 && info.param != 255) {
        const std::uint16_t level = static_cast<std::uint16_t>(info.param * 0x101);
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
           InfoOf(op).name;
}

}  // namespace

int main(int argc, char** argv)
{
    BuildBlendTables();
    for (int depth : {32, 16}) {
        for (bool sprite : {true, false}) {
            for (int o = 0; o < static_cast<int>(std::size(kOps)); ++o) {
                const Op op = static_cast<Op>(o);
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
                if (InfoOf(op).pixman) {
                    benchmark::RegisterBenchmark(CaseName("pixman", depth, sprite, op).c_str(),
                                                 [=](benchmark::State& s) { PixmanRun(s, depth, sprite, op); });
                }
#endif
            }
        }
    }
    for (bool sprite : {true, false}) {
        const std::string name = std::string("memcpy/16bit/") + (sprite ? "sprite64" : "fullscreen");
        benchmark::RegisterBenchmark(name.c_str(), [=](benchmark::State& s) { MemcpyRun(s, 16, sprite); });
    }
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::MinCpuTime, bench::RunKey::Full);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
#ifdef PAINT_BENCH_PIXMAN
    // pixman's time over the painter's.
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
        const bool copy16 = key.rfind("16bit", 0) == 0 && key.size() >= 5 && key.compare(key.size() - 5, 5, "/copy") == 0;
        const double goal = key.rfind("16bit", 0) == 0 && !copy16 ? 1.5 : 1.0;
        // "mmx:1" / "mmx:0" become "mmx" / "plain": a pair name holds no colon.
        const std::string pair = key + (mmx.empty() ? "" : mmx == "mmx:0" ? "/plain" : "/mmx");
        bench::PrintRatio(pair + "/pixman", peerTime / painterTime, goal);
    }
#endif
    for (bool sprite : {true, false}) {
        const std::string size = sprite ? "sprite64" : "fullscreen";
        // The 16-bit copy beside memcpy of the same rows.
        bench::PrintRatioOf("16bit/" + size + "/copy/memcpy", reporter.Get("memcpy/16bit/" + size),
                            reporter.Get(CaseName("painter", 16, sprite, Op::Copy) + "/mmx:1"), 0.9);
        for (int depth : {32, 16}) {
            const double copyTime = reporter.Get(CaseName("painter", depth, sprite, Op::Copy) + "/mmx:1");
            for (int o = 0; o < static_cast<int>(std::size(kOps)); ++o) {
                const Op op = static_cast<Op>(o);
                if (InfoOf(op).general) {
                    bench::PrintRatioOf(std::string("general/") + InfoOf(op).name + "-" + size + "/" +
                                            std::to_string(depth) + "bit/copy",
                                        copyTime, reporter.Get(CaseName("painter", depth, sprite, op) + "/mmx:1"),
                                        0.25);
                }
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
