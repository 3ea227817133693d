// Presenting a 640x480 frame against a plain memcpy of the same bytes, in the
// same run, on the headless host: in full screen a present is a lock of the
// back surface and a flip that copies the frame out to the host; in a window
// it is a copy to the primary surface that fills the host's picture in the
// same pass. After the runs a ratio line per pair gives the present rate over
// the memcpy rate.
//
// Before that, a child process starts the engine on the SDL host (SDL's
// offscreen video driver and its software renderer) and prints the cost of
// one present there: the copy to the primary, the texture upload, the scaled
// draw and the renderer's present.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "engine/Telva.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/start/engine_lock.h"
#include "platform/ddraw/ddraw.h"
#include "platform/host/host.h"

namespace {

double NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int ScreenBytes()
{
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    const DDPIXELFORMAT* format = GetScreenPixelFormat();
    return w * h * static_cast<int>(format->dwRGBBitCount / 8);
}

// No wait for the vertical blank, and drawing into the back screen (start-up
// and mode changes leave the front screen selected, whose present is only a
// wait for the blank).
void PresentWithoutPacing()
{
    LockEngine();
    SetVSyncWait(0);
    UnlockEngine();
    SelectDrawTarget(-2);
}

// One present as a game makes it: the back surface is locked for drawing
// (one pixel written), then the frame is presented.
bool LockDrawAndPresent(int frame)
{
    LockEngine();
    DirectDrawSurface* back = GetBackSurface();
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    const bool locked = back != nullptr && SUCCEEDED(back->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr));
    if (locked) {
        static_cast<BYTE*>(desc.lpSurface)[0] = static_cast<BYTE>(frame);
        back->Unlock(nullptr);
    }
    UnlockEngine();
    return locked && PresentScreen() == 0;
}

void BM_Memcpy(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(ScreenBytes());
    std::vector<BYTE> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_Present(benchmark::State& state)
{
    const std::int64_t bytes = ScreenBytes();
    int frame = 0;
    for (auto _ : state) {
        if (!LockDrawAndPresent(++frame)) {
            state.SkipWithError("present failed");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
}

// The SDL host's present, timed in a child process (the host is chosen once
// per process).
void TimeSdlPresent()
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
        setenv("TELVA_HOST", "sdl", 1);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (HostIsHeadless()) {
            std::printf("SDL host: not built into this program\n");
            std::fflush(stdout);
            _exit(0);
        }
        ChangeWindowMode(1);
        if (InitEngine() != 0) {
            std::printf("SDL host: the engine did not start (see AppLog.txt)\n");
            std::fflush(stdout);
            _exit(0);
        }
        PresentWithoutPacing();
        int w = 0, h = 0;
        GetScreenSize(&w, &h);
        const int bits = static_cast<int>(GetScreenPixelFormat()->dwRGBBitCount);
        for (int i = 0; i < 10; ++i) LockDrawAndPresent(i);
        constexpr int kFrames = 200;
        const double start = NowMs();
        for (int i = 0; i < kFrames; ++i) LockDrawAndPresent(i);
        const double ms = (NowMs() - start) / kFrames;
        std::printf("SDL host, software renderer, %dx%d at %d bits in a window: %.3f ms per present\n\n", w, h, bits,
                    ms);
        std::fflush(stdout);
        TermEngine();
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    TimeSdlPresent();
    setenv("TELVA_HOST", "headless", 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("full_screen/memcpy", BM_Memcpy);
    benchmark::RegisterBenchmark("full_screen/present", BM_Present);
    benchmark::RegisterBenchmark("window/memcpy", BM_Memcpy);
    benchmark::RegisterBenchmark("window/present", BM_Present);
    bench::FigureReporter reporter(bench::Figure::BytesPerSecond, bench::RunKey::Full);

    ChangeWindowMode(0);
    if (InitEngine() != 0) {
        std::fprintf(stderr, "the engine did not start (see AppLog.txt)\n");
        return 1;
    }
    PresentWithoutPacing();
    benchmark::RunSpecifiedBenchmarks(&reporter, "full_screen/");
    ChangeWindowMode(1);
    PresentWithoutPacing();
    benchmark::RunSpecifiedBenchmarks(&reporter, "window/");
    TermEngine();

    // A full-screen present is one copy of the frame, like the memcpy; a
    // windowed one writes the frame twice (to the primary and out) in one
    // pass over it.
    const struct {
        const char* pair;
        double floor;
    } kGoals[] = {{"full_screen", 0.8}, {"window", 0.5}};
    for (const auto& goal : kGoals) {
        const std::string pair = goal.pair;
        bench::PrintRatioOf("present_" + pair + "/memcpy", reporter.Get(pair + "/present"), reporter.Get(pair + "/memcpy"),
                            goal.floor);
    }
    benchmark::Shutdown();
    return 0;
}
