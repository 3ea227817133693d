// The game's typical frame through the engine's public draw entries on the
// started engine (headless host, in a window), once with
// graphs in Direct3D textures drawn by the 3D device and once with Direct3D
// refused (TELVA_NO_3D), so that the engine draws through DirectDraw and the software
// painters: a full-screen picture, 20 colour-keyed 32x32 sprites turned by
// different angles and 50 text-sized boxes, then the queued triangles drawn.
//
// A second pair of rows draws 1000 filled 8x8 boxes a frame on each path,
// where the fixed cost of one call is what counts; their rounds take turns,
// and the least time of each path's rounds is printed after the table.
//
// After the runs one line gives the DirectDraw path's time over the Direct3D
// path's (above 1 means the Direct3D path is faster).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "bench/support/typical_frame.h"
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

// The engine started on the path asked for, the back screen selected; false
// (and the run skipped) when it could not be had.
bool Start(benchmark::State& state, bool direct3D)
{
    // A display without a 3D device for the DirectDraw run.
    if (!direct3D) setenv("TELVA_NO_3D", "1", 1);
    ChangeWindowMode(1);
    const int started = InitEngine();
    unsetenv("TELVA_NO_3D");
    if (started != 0) {
        state.SkipWithError("the engine did not start");
        return false;
    }
    SelectDrawTarget(-2);
    if ((gGraphics.Direct3DUsable == 1) != direct3D) {
        state.SkipWithError("the path asked for is not the one in use");
        TermEngine();
        return false;
    }
    return true;
}

void Run(benchmark::State& state, bool direct3D)
{
    if (!Start(state, direct3D)) return;
    const Frame f = bench::MakeTypicalFrame();
    const int picture = GraphOf(kW, kH, Picture), sprite = GraphOf(kSprite, kSprite, Sprite);
    for (auto _ : state) {
        BlitGraph(0, 0, picture, 0);
        for (const Placement& p : f.sprites) BlitGraphRotated(p.x, p.y, 1.0, p.angle, sprite, 1, 0);
        for (std::size_t i = 0; i < f.boxes.size(); ++i) {
            PaintBox(f.boxes[i].left, f.boxes[i].top, f.boxes[i].right, f.boxes[i].bottom, BoxColour(f, i), 1);
        }
        G_D3D_EndScene();
        benchmark::ClobberMemory();
    }
    TermEngine();
}

constexpr int kBoxes = 1000, kBoxSide = 8;

void Boxes(benchmark::State& state, bool direct3D)
{
    if (!Start(state, direct3D)) return;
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
    TermEngine();
}

// The least figure of the runs whose names start with prefix.
double Least(const bench::FigureReporter& reporter, const std::string& prefix)
{
    double least = std::numeric_limits<double>::max();
    for (const auto& [name, figure] : reporter.Figures())
        if (name.rfind(prefix, 0) == 0 && figure < least) least = figure;
    return least == std::numeric_limits<double>::max() ? 0.0 : least;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("TELVA_HOST", "headless", 0);
    benchmark::RegisterBenchmark("frame/direct3d", Run, true);
    benchmark::RegisterBenchmark("frame/directdraw", Run, false);
    for (int round = 0; round < 5; ++round) {
        for (const bool direct3D : {true, false}) {
            const std::string name = std::string("boxes/") + (direct3D ? "direct3d" : "directdraw") + "/round" +
                                     std::to_string(round);
            benchmark::RegisterBenchmark(name.c_str(), Boxes, direct3D)->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::RealTime, bench::RunKey::Full);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRatioOf("frame-direct3d-vs-directdraw", reporter.Get("frame/directdraw"), reporter.Get("frame/direct3d"),
                        0.7);
    for (const char* path : {"direct3d", "directdraw"}) {
        const double least = Least(reporter, std::string("boxes/") + path + "/");
        if (least > 0) std::printf("%d boxes a frame, %s: %.4f ms (least of the rounds)\n", kBoxes, path, least);
    }
    return 0;
}
