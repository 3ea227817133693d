// One play frame of VOLKIRAN on the real engine and the headless host (a
// 16-bit full screen, no wait for the vertical blank): clearing the screen,
// the play state's routines (simulation and drawing through the public
// entries) and the present, against a plain copy of the 640x480 frame in the
// same run.
//
// The walker follows a scripted pad (walking and turning), so the creatures
// follow it and the enemy hunts; a round that ends is set up again outside
// the timing. Two more runs split the frame:
//   - the simulation alone: the same routines with the drawing and present
//     entries doing nothing (the rest, such as random numbers and sounds,
//     stays the engine's own);
//   - simulation and drawing, without the present;
// the drawing and the present follow as the differences.
// Ends with the ratio of 40 frame copies to one play frame (the goal of 2
// means a frame costs at most 20 copies).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "engine/Telva.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/frame/start/entries.h"
#include "game/game.h"

namespace fs = std::filesystem;

namespace {

Game g_game;
int g_padReads = 0;
int g_roundsSetUp = 0;

int ScriptedPad(int)
{
    ++g_padReads;
    return g_padReads % 50 < 25 ? 0x8 : 0x4;  // up, then right: walk and turn
}

int NoDraw() { return 0; }
int NoBlit(int, int, int, int) { return 0; }
int NoBlitRotated(int, int, double, double, int, int, int) { return 0; }
int NoShape(int, int, int, int, int, int) { return 0; }
int NoCircle(int, int, int, int, int) { return 0; }
int NoText(int, int, const char*, int, int, int, int) { return 0; }
int NoMeasure(const char*, int, int, int) { return 0; }

EngineEntryBodies g_playing;    // the engine's bodies, the pad scripted
EngineEntryBodies g_simulating; // the same without drawing or presenting

void MakeBodyTables()
{
    g_playing = DefaultEngineEntryBodies();
    g_playing.ReadPadInputBits = ScriptedPad;
    g_simulating = g_playing;
    g_simulating.ClearScreen = NoDraw;
    g_simulating.PresentScreen = NoDraw;
    g_simulating.BlitGraph = NoBlit;
    g_simulating.BlitGraphRotated = NoBlitRotated;
    g_simulating.PaintBox = NoShape;
    g_simulating.PaintCircle = NoCircle;
    g_simulating.PutStringWithFont = NoText;
    g_simulating.MeasureTextWidth = NoMeasure;
}

void StartRound()
{
    SetUpRound(g_game);
    g_game.gameState = kStatePlay;
    ++g_roundsSetUp;
}

// A round that ended (time up or the catch) is set up again, untimed.
void KeepPlaying(benchmark::State& state)
{
    if (g_game.gameState == kStatePlay) return;
    state.PauseTiming();
    StartRound();
    state.ResumeTiming();
}

int ScreenBytes()
{
    int w = 0, h = 0;
    GetScreenSize(&w, &h);
    return w * h * static_cast<int>(GetScreenPixelFormat()->dwRGBBitCount / 8);
}

void BM_FrameCopy(benchmark::State& state)
{
    const std::size_t bytes = static_cast<std::size_t>(ScreenBytes());
    std::vector<BYTE> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Frames of a round through the given entry bodies, presented or not.
void RunFrames(benchmark::State& state, const EngineEntryBodies* bodies, bool present)
{
    SetEngineEntryBodies(bodies);
    for (auto _ : state) {
        KeepPlaying(state);
        ClearScreen();
        RunPlayState(g_game);
        if (present) PresentScreen();
        ++g_game.frameCounter;
    }
    SetEngineEntryBodies(nullptr);
}

void BM_PlayFrame(benchmark::State& state) { RunFrames(state, &g_playing, true); }
void BM_SimulationAndDrawing(benchmark::State& state) { RunFrames(state, &g_playing, false); }
void BM_Simulation(benchmark::State& state) { RunFrames(state, &g_simulating, true); }

BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlayFrame)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_SimulationAndDrawing)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.2);
BENCHMARK(BM_Simulation)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(0.2);

// The game's media in a scratch folder (the engine writes its log into the
// working directory).
fs::path EnterScratchFolder()
{
    char pattern[] = "/tmp/bench-play-frame-XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    const fs::path dir = pattern;
    fs::create_directory_symlink(VOLKIRAN_MEDIA_DIR, dir / "media");
    fs::current_path(dir);
    return dir;
}

}  // namespace

int main(int argc, char** argv)
{
    setenv("TELVA_HOST", "headless", 1);
    benchmark::Initialize(&argc, argv);
    const fs::path old = fs::current_path();
    const fs::path scratch = EnterScratchFolder();

    // Start-up as the game makes it, but in full screen: a window takes the
    // desktop's depth, full screen the 16 bits the game asks for.
    ChangeWindowMode(0);
    if (InitEngine() == -1) std::abort();
    LockEngine();
    const int mode = SetScreenMode(640, 480, 16, 0, -1);
    SetVSyncWait(0);
    UnlockEngine();
    const int bits = static_cast<int>(GetScreenPixelFormat()->dwRGBBitCount);
    if (mode != 0 || bits != 16) {
        std::fprintf(stderr, "no 16-bit screen (mode change %d, %d bits)\n", mode, bits);
        return 1;
    }
    LoadSharedResources(g_game);
    SelectDrawTarget(-2);
    MakeBodyTables();
    StartRound();

    bench::FigureReporter reporter(bench::Figure::RealTime, bench::RunKey::Full);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    TermEngine();
    fs::current_path(old);
    std::error_code ec;
    fs::remove_all(scratch, ec);

    const double copy = reporter.GetByPrefix("BM_FrameCopy");
    const double frame = reporter.GetByPrefix("BM_PlayFrame/");
    const double simDraw = reporter.GetByPrefix("BM_SimulationAndDrawing/");
    const double simAlone = reporter.GetByPrefix("BM_Simulation/");
    if (copy > 0 && frame > 0) {
        std::printf("rounds set up: %d\n", g_roundsSetUp);
        std::printf("frame copy %.2f us; play frame %.2f us = %.1f copies\n", copy, frame, frame / copy);
        if (simAlone > 0 && simDraw > 0) {
            const double drawing = simDraw > simAlone ? simDraw - simAlone : 0.0;
            const double presenting = frame > simDraw ? frame - simDraw : 0.0;
            std::printf("simulation alone %.2f us\n", simAlone);
            std::printf("split: simulation %.2f us (%.0f%%), drawing %.2f us (%.0f%%), presenting %.2f us (%.0f%%)\n",
                        simAlone, 100 * simAlone / frame, drawing, 100 * drawing / frame, presenting,
                        100 * presenting / frame);
        }
        bench::PrintRatio("40-copies/play-frame", 40 * copy / frame, 2.0);
    }
    benchmark::Shutdown();
    return 0;
}
