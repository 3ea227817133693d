// The game's typical frame through the engine's public draw entries on the
// started engine (headless host, in a window), once with
// graphs in Direct3D textures drawn by the 3D device and once with Direct3D
// refused (TELVA_NO_3D), so that the engine draws through DirectDraw and the software
// painters: a full-screen picture, 20 colour-keyed 32x32 sprites turned by
// different angles and 50 text-sized boxes, then the queued triangles drawn.
//
// A second pair of rows draws 1000 filled 8x8 boxes a frame on each path,
// where the fixed cost of one call is what counts.
//
// The runs: 20 rounds of a fifth of a second a row, each of every row on
// the device path, then on the DirectDraw path, so that a slower spell of the
// machine weighs on both alike; the engine starts once a path and round.
// (Where a start places the pictures in memory, and what else the machine
// runs, move a frame's time by up to a half on either path: the least of
// many short runs is the figure two runs agree on.) Every row runs at the
// widest vector width the processor has and, where that is wider than
// AVX2's, again with the AVX2 width forced (names and ratio rows ending in
// -avx2). A row's figure is the least CPU time a frame of its rounds.
//
// Ends with one line per width giving the DirectDraw path's time over the
// Direct3D path's (above 1 means the Direct3D path is faster), goal 0.83:
// the device path's frame within 1.2 times the DirectDraw path's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "bench/support/running_engine.h"
#include "bench/support/typical_frame.h"
#include "bench/support/vector_widths.h"
#include "engine/Telva.h"
#include "engine/d3d/d3d.h"
#include "engine/ddraw/screen.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/soft/color_format.h"

namespace {

constexpr int kW = bench::kFrameWidth, kH = bench::kFrameHeight, kSprite = bench::kSpriteSide;
using Frame = bench::TypicalFrame;
using Placement = bench::SpritePlacement;

// A box's colour in the screen's value.
int BoxColour(const Frame& f, std::size_t i)
{
    const std::uint32_t c = f.boxColours[i];
    return MakeScreenColor(static_cast<int>(c >> 16 & 0xFF), static_cast<int>(c >> 8 & 0xFF), static_cast<int>(c & 0xFF));
}

int GraphOf(int w, int h, std::uint32_t (*texel)(int, int))
{
    std::vector<std::uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) pixels[static_cast<size_t>(y) * w + x] = texel(x, y);
    GraphImage image{};
    MakeColorFormatBody(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0);
    image.Width = w;
    image.Height = h;
    image.Pitch = w * 4;
    image.Pixels = pixels.data();
    return BuildGraphFromImage(&image, nullptr, 1);
}

std::uint32_t Picture(int x, int y)
{
    return static_cast<std::uint32_t>(x * 255 / kW) << 16 | static_cast<std::uint32_t>(y * 255 / kH) << 8 | 96;
}

// A disc on a keyed (black) background.
std::uint32_t Sprite(int x, int y)
{
    const int dx = x - kSprite / 2, dy = y - kSprite / 2;
    return dx * dx + dy * dy < (kSprite / 2 - 1) * (kSprite / 2 - 1) ? 0xFFFF00u : 0u;
}

constexpr int kRounds = 20, kBoxes = 1000, kBoxSide = 8;
constexpr double kRunSeconds = 0.2;

// The engine up on one path with the frame's graphs made.
struct Engine {
    int picture = -1, sprite = -1;

    bool Start(bool direct3D)
    {
        if (!bench::StartOnPath(direct3D)) return false;
        picture = GraphOf(kW, kH, Picture);
        sprite = GraphOf(kSprite, kSprite, Sprite);
        if (picture == -1 || sprite == -1) {
            TermEngine();
            return false;
        }
        return true;
    }
};

bench::RunningEngine<Engine, bool> gRunning;

void Run(benchmark::State& state, bool direct3D, int vectorBytes)
{
    const Engine* e = gRunning.On(direct3D);
    if (e == nullptr) {
        state.SkipWithError("the engine did not start on the path asked for");
        return;
    }
    bench::UseVectorBytes(vectorBytes);
    const Frame f = bench::MakeTypicalFrame();
    for (auto _ : state) {
        BlitGraph(0, 0, e->picture, 0);
        for (const Placement& p : f.sprites) BlitGraphRotated(p.x, p.y, 1.0, p.angle, e->sprite, 1, 0);
        for (std::size_t i = 0; i < f.boxes.size(); ++i) {
            PaintBox(f.boxes[i].left, f.boxes[i].top, f.boxes[i].right, f.boxes[i].bottom, BoxColour(f, i), 1);
        }
        G_D3D_EndScene();
        benchmark::ClobberMemory();
    }
}

void Boxes(benchmark::State& state, bool direct3D, int vectorBytes)
{
    if (gRunning.On(direct3D) == nullptr) {
        state.SkipWithError("the engine did not start on the path asked for");
        return;
    }
    bench::UseVectorBytes(vectorBytes);
    struct Box {
        int x, y, colour;
    };
    std::vector<Box> boxes;
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> bx(0, kW - kBoxSide), by(0, kH - kBoxSide), ch(0, 255);
    for (int i = 0; i < kBoxes; ++i) boxes.push_back({bx(rng), by(rng), MakeScreenColor(ch(rng), ch(rng), ch(rng))});
    for (auto _ : state) {
        for (const Box& b : boxes) PaintBox(b.x, b.y, b.x + kBoxSide, b.y + kBoxSide, b.colour, 1);
        G_D3D_EndScene();
        benchmark::ClobberMemory();
    }
}

const char* PathName(bool direct3D) { return direct3D ? "direct3d" : "directdraw"; }

}  // namespace

int main(int argc, char** argv)
{
    setenv("TELVA_HOST", "headless", 0);
    const std::vector<bench::VectorWidth> widths = bench::VectorWidths();
    for (int round = 0; round < kRounds; ++round) {
        for (const bool direct3D : {true, false}) {
            for (const bench::VectorWidth& width : widths) {
                const std::string frame = std::string("frame/") + PathName(direct3D) + width.suffix;
                benchmark::RegisterBenchmark(frame.c_str(), Run, direct3D, width.bytes)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(kRunSeconds);
                const std::string boxes = std::string("boxes/") + PathName(direct3D) + width.suffix;
                benchmark::RegisterBenchmark(boxes.c_str(), Boxes, direct3D, width.bytes)
                    ->Unit(benchmark::kMicrosecond)
                    ->MinTime(kRunSeconds);
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::MinCpuTime, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    gRunning.Down();
    bench::PrintVectorWidths(widths);
    for (const bench::VectorWidth& width : widths) {
        for (const char* row : {"frame", "boxes"}) {
            const std::string n = std::string(row) + "/";
            std::printf("%s%s: direct3d %.1f us, directdraw %.1f us (least of the rounds)\n", row, width.suffix.c_str(),
                        reporter.Get(n + "direct3d" + width.suffix), reporter.Get(n + "directdraw" + width.suffix));
        }
    }
    for (const bench::VectorWidth& width : widths) {
        bench::PrintRatioOf("frame-direct3d-vs-directdraw" + width.suffix, reporter.Get("frame/directdraw" + width.suffix),
                            reporter.Get("frame/direct3d" + width.suffix), 0.83);
    }
    benchmark::Shutdown();
    return 0;
}
