// A small draw into a large loaded picture each frame, on the real engine
// and the headless host (640x480 full screen, the device path, no wait for
// the vertical blank): the picture (1024x1024, loaded from a file) is chosen
// as draw screen, a 16x16 box is drawn into it at a place that moves, the
// back screen is chosen again, and the picture is drawn on it and
// presented. The peer is the same frame without the box and without the
// selections: the picture drawn and presented.
//
// Ends with one ratio line per screen depth: the frame with the box over the
// frame without it (smaller is better; the goal of 1.15 means the box and
// the two selections cost at most 15% of the frame).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/support/figure_reporter.h"
#include "bench/support/scratch_folder.h"
#include "engine/Telva.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/start/engine_lock.h"
#include "support/image_fixtures.h"

namespace {

constexpr int kSide = 1024, kBox = 16;

// The engine on a full screen of the given depth with the picture loaded,
// for one run; -1 when it cannot be had.
int StartWithPicture(int bits)
{
    ChangeWindowMode(0);
    if (InitEngine() == -1) return -1;
    LockEngine();
    const int mode = SetScreenMode(640, 480, bits, 0, -1);
    SetVSyncWait(0);
    UnlockEngine();
    if (mode != 0 || static_cast<int>(GetScreenPixelFormat()->dwRGBBitCount) != bits) return -1;
    return LoadGraphFromFile("picture.bmp");
}

void Run(benchmark::State& state, bool box)
{
    const int bits = static_cast<int>(state.range(0));
    const int picture = StartWithPicture(bits);
    if (picture == -1) {
        state.SkipWithError("no screen or picture");
        TermEngine();
        return;
    }
    SelectDrawTarget(-2);
    const int colour = MakeScreenColor(255, 64, 0);
    int step = 0;
    for (auto _ : state) {
        if (box) {
            SelectDrawTarget(picture);
            const int x = step * 37 % (kSide - kBox), y = step * 53 % (kSide - kBox);
            PaintBox(x, y, x + kBox, y + kBox, colour, 1);
            SelectDrawTarget(-2);
            ++step;
        }
        BlitGraph(0, 0, picture, 0);
        PresentScreen();
    }
    TermEngine();
}

void BM_FrameWithBox(benchmark::State& state) { Run(state, true); }
void BM_FrameWithoutBox(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_FrameWithBox)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutBox)->Arg(16)->Arg(32)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    setenv("TELVA_HOST", "headless", 1);
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::RealTime, bench::RunKey::Full);
    {
        const bench::ScratchFolder scratch("bench-draw-into-picture");
        if (!scratch.Made()) return 1;
        image_fixtures::WriteBmpFile("picture.bmp", kSide, kSide, [](int x, int y) {
            return static_cast<std::uint32_t>((x * 255 / kSide) << 16 | (y * 255 / kSide) << 8 | 96);
        });
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }

    for (const char* bits : {"16", "32"}) {
        const double with = reporter.GetByPrefix(std::string("BM_FrameWithBox/") + bits);
        const double without = reporter.GetByPrefix(std::string("BM_FrameWithoutBox/") + bits);
        if (with > 0 && without > 0)
            std::printf("ratio box-into-picture/frame-%s: %.3f (goal <= 1.15)\n", bits, with / without);
    }
    benchmark::Shutdown();
    return 0;
}
