// Mixing 32 playing buffers (44.1 kHz 16-bit stereo, each with its own volume
// and pan) into one second of output through the sound device's mixer,
// against the same buffers mixed one after another with SDL's
// SDL_MixAudioFormat (each at its own volume) in the same run. Ends with the
// ratio of the two rates (seconds of output mixed per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "platform/dsound/audio_backend.h"
#include "platform/dsound/dsound.h"

// SDL's mixing call, declared here so that only the platform layer includes
// SDL's headers; the benchmark links the library.
extern "C" void SDL_MixAudioFormat(std::uint8_t* dst, const std::uint8_t* src, std::uint16_t format,
                                   std::uint32_t len, int volume);

namespace {

constexpr int kBuffers = 32;
constexpr DWORD kFrames = 44100;
constexpr std::uint16_t kAudioS16Lsb = 0x8010;

std::vector<std::vector<std::int16_t>>& Sources()
{
    static std::vector<std::vector<std::int16_t>> sources = [] {
        std::vector<std::vector<std::int16_t>> s(kBuffers);
        std::uint32_t seed = 12345;
        for (auto& buffer : s) {
            buffer.resize(kFrames * 2);
            for (auto& v : buffer) {
                seed = seed * 1664525u + 1013904223u;
                v = static_cast<std::int16_t>(static_cast<int>(seed >> 16) - 32768) / 4;
            }
        }
        return s;
    }();
    return sources;
}

void BM_MixerPull(benchmark::State& state)
{
    IDirectSound* ds = nullptr;
    DirectSoundCreateObject(&ds);
    ds->Initialize(nullptr);
    ds->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
    std::vector<IDirectSoundBuffer*> buffers;
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    for (int i = 0; i < kBuffers; ++i) {
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN, kFrames * 4, 0, &f};
        IDirectSoundBuffer* b = nullptr;
        ds->CreateSoundBuffer(&desc, &b, nullptr);
        void* p1;
        void* p2;
        DWORD n1, n2;
        b->Lock(0, kFrames * 4, &p1, &n1, &p2, &n2, 0);
        std::memcpy(p1, Sources()[i].data(), n1);
        b->Unlock(p1, n1, p2, n2);
        b->SetVolume(-100 * (i % 20));
        b->SetPan(-3000 + 200 * i);
        b->Play(0, 0, DSBPLAY_LOOPING);
        buffers.push_back(b);
    }
    std::vector<std::int16_t> out(kFrames * 2);
    for (auto _ : state) {
        AudioMixerPull(out.data(), kFrames);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    for (IDirectSoundBuffer* b : buffers) b->Release();
    ds->Release();
}
BENCHMARK(BM_MixerPull)->Unit(benchmark::kMillisecond);

void BM_SdlMixAudioFormat(benchmark::State& state)
{
    std::vector<std::int16_t> out(kFrames * 2);
    for (auto _ : state) {
        std::memset(out.data(), 0, out.size() * 2);
        for (int i = 0; i < kBuffers; ++i) {
            SDL_MixAudioFormat(reinterpret_cast<std::uint8_t*>(out.data()),
                               reinterpret_cast<const std::uint8_t*>(Sources()[i].data()), kAudioS16Lsb, kFrames * 4,
                               128 - 3 * (i % 20));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SdlMixAudioFormat)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // On the headless host no output of the host's own pulls from the mixer
    // while it is measured (a machine without an audio device would run a
    // silent real-time output beside the benchmark).
    setenv("TELVA_HOST", "headless", 0);
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::ItemsPerSecond, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRatioOf("mixer/SDL_MixAudioFormat", reporter.Get("BM_MixerPull"), reporter.Get("BM_SdlMixAudioFormat"),
                        1.0);
    benchmark::Shutdown();
    return 0;
}
