// Keyed sprites on the DirectDraw path at 32 bits: the engine started on
// the headless host in full screen at 640x480x32 with Direct3D refused
// (TELVA_NO_3D), so that every draw goes through the draw-target locks and
// the software painters, or through the display layer's copies. A frame is
// 500 sprites of 64x64 (a disc on black, the transparent colour) drawn
// rotated (scale 1, different angles), stretched (to 80x80), plain
// (`BlitGraph`) or as a part of the graph (`BlitGraphRect` of its lower
// right 48x48), from a graph made from an image as a loaded file is; the
// plain and part draws are one surface copy each, keyed or not. The peer of
// each keyed frame is the same frame drawn with `transparent` 0: the
// transparent colour must cost next to nothing.
//
// Every frame runs at the widest vector width the processor has and, where
// that is wider than AVX2's, again with the AVX2 width forced (names and
// ratio rows ending in -avx2).
//
// Ends with one ratio line per draw and width: the keyed frame's time over
// the unkeyed one's (smaller is better; the goal of 1.10 means the key costs
// at most 10% of the frame).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/ddraw_screen.h"
#include "bench/support/figure_reporter.h"
#include "bench/support/vector_widths.h"
#include "engine/Telva.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/soft/color_format.h"

namespace {

constexpr int kSide = 64, kSprites = 500, kStretched = 80;

struct Placement {
    int x, y;      // centre (rotated) or top-left corner (stretched)
    double angle;  // radians
};

std::vector<Placement> Placements()
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> px(0, 640 - kStretched), py(0, 480 - kStretched);
    std::uniform_real_distribution<double> angle(0.0, 6.28);
    std::vector<Placement> all;
    for (int i = 0; i < kSprites; ++i) all.push_back({px(rng), py(rng), angle(rng)});
    return all;
}

// A yellow disc on black, the graphs' transparent colour.
int SpriteGraph()
{
    std::vector<std::uint32_t> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const int dx = x - kSide / 2, dy = y - kSide / 2;
            pixels[y * kSide + x] = dx * dx + dy * dy < (kSide / 2 - 1) * (kSide / 2 - 1) ? 0xFFFF00u : 0u;
        }
    GraphImage image{};
    MakeColorFormatBody(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.Width = kSide;
    image.Height = kSide;
    image.Pitch = kSide * 4;
    image.Pixels = pixels.data();
    return BuildGraphFromImage(&image, nullptr, 1);
}

enum class Draw { Rotated, Stretched, Plain, Part };

void Run(benchmark::State& state, Draw draw, int transparent, int vectorBytes)
{
    if (!bench::StartDirectDrawScreen(state, 32)) return;
    bench::UseVectorBytes(vectorBytes);
    const int sprite = SpriteGraph();
    if (sprite == -1) {
        state.SkipWithError("no sprite");
        TermEngine();
        return;
    }
    const std::vector<Placement> at = Placements();
    for (auto _ : state) {
        ClearScreen();
        switch (draw) {
        case Draw::Rotated:
            for (const Placement& p : at)
                BlitGraphRotated(p.x + kSide / 2, p.y + kSide / 2, 1.0, p.angle, sprite, transparent, 0);
            break;
        case Draw::Stretched:
            for (const Placement& p : at)
                BlitGraphStretched(p.x, p.y, p.x + kStretched, p.y + kStretched, sprite, transparent);
            break;
        case Draw::Plain:
            for (const Placement& p : at) BlitGraph(p.x, p.y, sprite, transparent);
            break;
        case Draw::Part:
            for (const Placement& p : at) BlitGraphRect(p.x, p.y, 16, 16, 48, 48, sprite, transparent, 0);
            break;
        }
        benchmark::ClobberMemory();
    }
    TermEngine();
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("TELVA_HOST", "headless", 1);
    const struct {
        const char* name;
        Draw draw;
    } draws[] = {{"rotated", Draw::Rotated},
                 {"stretched", Draw::Stretched},
                 {"plain", Draw::Plain},
                 {"part", Draw::Part}};
    const std::vector<bench::VectorWidth> widths = bench::VectorWidths();
    // Five rounds, keyed and unkeyed runs taking turns, so that a slower spell
    // of the machine weighs on both alike.
    for (int round = 0; round < 5; ++round) {
        for (const bench::VectorWidth& width : widths) {
            for (const auto& d : draws) {
                for (int transparent : {1, 0}) {
                    const std::string name = std::string(d.name) + (transparent ? "/keyed" : "/unkeyed") + width.suffix;
                    benchmark::RegisterBenchmark(name.c_str(), Run, d.draw, transparent, width.bytes)
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    // The least time of the rounds: the run least disturbed by other load.
    bench::FigureReporter reporter(bench::Figure::MinCpuTime, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintVectorWidths(widths);
    for (const bench::VectorWidth& width : widths) {
        for (const auto& d : draws) {
            const double keyed = reporter.Get(std::string(d.name) + "/keyed" + width.suffix);
            const double unkeyed = reporter.Get(std::string(d.name) + "/unkeyed" + width.suffix);
            if (keyed > 0 && unkeyed > 0)
                std::printf("ratio %s-keyed/unkeyed-32bit%s: %.3f (goal <= 1.10)\n", d.name, width.suffix.c_str(),
                            keyed / unkeyed);
        }
    }
    benchmark::Shutdown();
    return 0;
}
