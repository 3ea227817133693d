// The present-path conversions of the converting blitter on a 640×480 frame,
// beside pixman's SRC composite between the same formats in the same run.
// After the table, each pair is summarised as pixman's time over ours
// (above 1: the blitter is faster), by the median of five repetitions.
#include "bench/support/figure_reporter.h"
#include "engine/soft/convert_blt.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#if __has_include(<pixman.h>)
#include <pixman.h>
#define HAVE_PIXMAN 1
#endif

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

ColorFormat Layout(int depth, unsigned r, unsigned g, unsigned b)
{
    ColorFormat cf{};
    MakeColorFormatBody(&cf, depth, r, g, b, 0);
    return cf;
}

const ColorFormat k565 = Layout(16, 0xF800, 0x07E0, 0x001F);
const ColorFormat kX888 = Layout(32, 0xFF0000, 0xFF00, 0xFF);

struct Frame {
    int pitch;
    std::vector<uint32_t> words;  // 32-bit words keep pixman's alignment rule

    explicit Frame(int bytesPerPixel) : pitch(kWidth * bytesPerPixel), words(static_cast<std::size_t>(pitch / 4) * kHeight)
    {
        std::mt19937 rng(1);
        for (uint32_t& w : words) {
            w = rng();
        }
    }
    void* Data() { return words.data(); }
};

void Ours(benchmark::State& state, const ColorFormat* dstFormat, const ColorFormat* srcFormat, int dither)
{
    Frame src(srcFormat->PixelByte);
    Frame dst(dstFormat->PixelByte);
    const RECT rect = {0, 0, kWidth, kHeight};
    for (auto _ : state) {
        ConvertPixelsBlt(dst.Data(), dst.pitch, dstFormat, src.Data(), src.pitch, srcFormat, nullptr, 0, nullptr, 0, 0,
                         &rect, 0, 0, 0, dither, 0, 0, 0);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

#if HAVE_PIXMAN
void Pixman(benchmark::State& state, pixman_format_code_t dstCode, int dstBytes, pixman_format_code_t srcCode,
            int srcBytes)
{
    Frame src(srcBytes);
    Frame dst(dstBytes);
    pixman_image_t* s = pixman_image_create_bits(srcCode, kWidth, kHeight, src.words.data(), src.pitch);
    pixman_image_t* d = pixman_image_create_bits(dstCode, kWidth, kHeight, dst.words.data(), dst.pitch);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(s);
    pixman_image_unref(d);
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
#endif

void Register()
{
    const auto add = [](const char* name, auto&&... args) {
        // Repetitions, compared by their median CPU time, keep the figures steady on a shared machine.
        benchmark::RegisterBenchmark(name, args...)->Repetitions(5)->ReportAggregatesOnly(true);
    };
    add("copy_565/ours", Ours, &k565, &k565, 0);
    add("copy_x888/ours", Ours, &kX888, &kX888, 0);
    add("565_to_x888/ours", Ours, &kX888, &k565, 0);
    add("x888_to_565/ours", Ours, &k565, &kX888, 0);
    add("x888_to_565_ordered_dither/ours", Ours, &k565, &kX888, 1);
    add("x888_to_565_carried_dither/ours", Ours, &k565, &kX888, 2);
#if HAVE_PIXMAN
    add("copy_565/pixman", Pixman, PIXMAN_r5g6b5, 2, PIXMAN_r5g6b5, 2);
    add("copy_x888/pixman", Pixman, PIXMAN_x8r8g8b8, 4, PIXMAN_x8r8g8b8, 4);
    add("565_to_x888/pixman", Pixman, PIXMAN_x8r8g8b8, 4, PIXMAN_r5g6b5, 2);
    add("x888_to_565/pixman", Pixman, PIXMAN_r5g6b5, 2, PIXMAN_x8r8g8b8, 4);
#endif
}

}  // namespace

// Runs without a peer first, then one ratio line per pair: pixman's median
// CPU time over the blitter's (above 1, the blitter is faster).
void PrintRatios(const std::map<std::string, double>& times)
{
    std::printf("\n");
    for (bool withPeer : {false, true}) {
        for (const auto& [name, ours] : times) {
            const std::string::size_type slash = name.find("/ours");
            if (slash == std::string::npos) {
                continue;
            }
            const std::string pair = name.substr(0, slash);
            const auto peer = times.find(pair + "/pixman");
            const bool hasPeer = peer != times.end() && ours > 0;
            if (hasPeer != withPeer) {
                continue;
            }
            if (hasPeer) {
                bench::PrintRatio(pair + "/pixman", peer->second / ours, 1.0);
            } else {
                std::printf("%s (no peer): %.3f ms per frame\n", pair.c_str(), ours / 1e6);
            }
        }
    }
}

int main(int argc, char** argv)
{
    Register();
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::MedianCpuTime, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatios(reporter.Figures());
    benchmark::Shutdown();
    return 0;
}
