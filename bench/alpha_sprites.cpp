// Pictures with an alpha channel on the DirectDraw path: the engine started on
// the headless host in full screen at 640x480 with Direct3D refused
// (TELVA_NO_3D), so that every draw goes through the draw-target locks and
// the plain painter. A frame is 500 BlitGraph draws (transparent 1) of a 64x64
// picture made from an image with an alpha channel, as a loaded PNG is: alpha
// 128 all over ("half"), or a disc whose alpha is 255 inside, 0 outside and a
// ramp between ("disc"); in blend mode 0 (the picture's own alpha) and in
// blend mode 1 at parameter 200 (alpha times the parameter), at 32 and at 16
// bits. Every frame runs at the widest vector width the processor has and,
// where that is wider than AVX2's, again with the AVX2 width forced (names
// ending in -avx2).
//
// The frames have no peer here: the plain painter's own speed on such
// pictures is measured beside pixman in bench/paint.cpp ("own-alpha"). What a
// frame costs beyond the painter is the draw-target lock of each draw, which
// copies the rectangle into a work surface and back (the back screen is in
// video memory and the draw blends).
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
#include "engine/graphics/render_state.h"
#include "engine/soft/color_format.h"

namespace {

constexpr int kSide = 64, kSprites = 500, kW = 640, kH = 480;

struct Placement {
    int x, y;  // top-left corner
};

std::vector<Placement> Placements()
{
    std::mt19937 rng(53);
    std::uniform_int_distribution<int> px(0, kW - kSide), py(0, kH - kSide);
    std::vector<Placement> all;
    for (int i = 0; i < kSprites; ++i) all.push_back({px(rng), py(rng)});
    return all;
}

enum class Picture { Half, Disc };

// A8R8G8B8 pixels of the picture: a colour gradient under the picture's alpha.
std::vector<std::uint32_t> PicturePixels(Picture picture)
{
    std::vector<std::uint32_t> pixels(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            std::uint32_t a = 128;
            if (picture == Picture::Disc) {
                const int dx = x - kSide / 2, dy = y - kSide / 2, r2 = dx * dx + dy * dy;
                a = r2 < 24 * 24 ? 255u : (r2 >= 31 * 31 ? 0u : static_cast<std::uint32_t>(255 * (31 * 31 - r2) / (31 * 31 - 24 * 24)));
            }
            const std::uint32_t r = static_cast<std::uint32_t>(x * 4), g = static_cast<std::uint32_t>(y * 4), b = 200;
            pixels[y * kSide + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return pixels;
}

int PictureGraph(Picture picture)
{
    std::vector<std::uint32_t> pixels = PicturePixels(picture);
    GraphImage image{};
    MakeColorFormatBody(&image.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000u);
    image.Width = kSide;
    image.Height = kSide;
    image.Pitch = kSide * 4;
    image.Pixels = pixels.data();
    return BuildGraphFromImage(&image, nullptr, 1);
}

void EngineRun(benchmark::State& state, Picture picture, int mode, int depth, int vectorBytes)
{
    if (!bench::StartDirectDrawScreen(state, depth)) return;
    bench::UseVectorBytes(vectorBytes);
    const int graph = PictureGraph(picture);
    if (graph == -1) {
        state.SkipWithError("no picture");
        TermEngine();
        return;
    }
    SetBlendModeParam(mode, mode == 0 ? 255 : 200);
    const std::vector<Placement> at = Placements();
    for (auto _ : state) {
        ClearScreen();
        for (const Placement& p : at) BlitGraph(p.x, p.y, graph, 1);
        benchmark::ClobberMemory();
    }
    TermEngine();
}


struct Frame {
    const char* name;
    Picture picture;
    int mode;
};
constexpr Frame kFrames[] = {
    {"half-copy", Picture::Half, 0},
    {"half-alpha200", Picture::Half, 1},
    {"disc-copy", Picture::Disc, 0},
};

}  // namespace

int main(int argc, char** argv)
{
    setenv("TELVA_HOST", "headless", 1);
    // Rounds in which every frame takes its turn, at the widest vector width
    // and at AVX2's forced where that is narrower, so that a slower spell of
    // the machine weighs on all alike.
    const std::vector<bench::VectorWidth> widths = bench::VectorWidths();
    const auto nameOf = [](const Frame& f, int depth, const bench::VectorWidth& width) {
        return std::string("frame/") + f.name + "/" + std::to_string(depth) + "bit" + width.suffix;
    };
    for (int round = 0; round < 5; ++round) {
        for (const bench::VectorWidth& width : widths) {
            for (const Frame& f : kFrames) {
                for (int depth : {32, 16}) {
                    benchmark::RegisterBenchmark(nameOf(f, depth, width).c_str(), EngineRun, f.picture, f.mode, depth,
                                                 width.bytes)
                        ->Unit(benchmark::kMillisecond);
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    // The least time of each frame's rounds: the run least disturbed by
    // other load.
    bench::FigureReporter reporter(bench::Figure::MinCpuTime, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    bench::PrintVectorWidths(widths);
    std::printf("least time of the rounds (ms):\n");
    for (const bench::VectorWidth& width : widths)
        for (const Frame& f : kFrames)
            for (int depth : {32, 16}) {
                const std::string name = nameOf(f, depth, width);
                std::printf("  %-33s %.3f\n", name.c_str(), reporter.Get(name));
            }
    benchmark::Shutdown();
    return 0;
}
