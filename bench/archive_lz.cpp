// Decoding speed of the archive's LZ blocks beside zlib's inflate on the same
// game-like data (sprite sheets and sound), each compressed by its own encoder
// at its default level, and beside memcpy of the decoded bytes. After the runs
// the ratios of the output rates are printed.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "engine/files/archive_format.h"
#include "tools/tva/tva_writer.h"

namespace {

using Bytes = std::vector<BYTE>;

// 32-bit sprite sheet: cells of flat colour with outlines, shaded balls and a
// little noise, on a transparent key colour.
void AppendSpriteSheet(Bytes* out, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    const int cell = 32;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            int cx = x % cell - cell / 2, cy = y % cell - cell / 2;
            int id = (y / cell) * (w / cell) + x / cell;
            BYTE b = 0xFF, g = 0x00, r = 0xFF, a = 0x00;  // key colour
            int d2 = cx * cx + cy * cy;
            if (d2 < 13 * 13) {
                int shade = 255 - d2 * 255 / (13 * 13);
                r = static_cast<BYTE>((id * 37 + shade) & 0xFF);
                g = static_cast<BYTE>((id * 91 + shade / 2) & 0xFF);
                b = static_cast<BYTE>(shade);
                a = 0xFF;
                if (rng() % 16 == 0) r ^= static_cast<BYTE>(rng() & 7);
            } else if (d2 < 14 * 14) {
                r = g = b = 0x10;
                a = 0xFF;
            }
            out->insert(out->end(), {b, g, r, a});
        }
    }
}

// 24-bit picture: smooth gradients with fine noise, like a photo background.
void AppendPicture(Bytes* out, int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int n = static_cast<int>(rng() % 3);
            out->push_back(static_cast<BYTE>(x * 255 / w + n));
            out->push_back(static_cast<BYTE>(y * 255 / h));
            out->push_back(static_cast<BYTE>(((x + y) / 4) & 0xFF));
        }
}

// 16-bit stereo PCM: a few notes with decay, some silence between them.
void AppendSound(Bytes* out, int samples, unsigned seed) {
    std::mt19937 rng(seed);
    double freq = 220.0;
    for (int i = 0; i < samples; ++i) {
        int inNote = i % 22050;
        if (inNote == 0) freq = 220.0 * std::pow(2.0, static_cast<int>(rng() % 24) / 12.0);
        double env = inNote < 16000 ? std::exp(-inNote / 4000.0) : 0.0;
        int v = static_cast<int>(env * 12000.0 * std::sin(2.0 * 3.14159265358979 * freq * i / 22050.0));
        for (int ch = 0; ch < 2; ++ch) {
            out->push_back(static_cast<BYTE>(v & 0xFF));
            out->push_back(static_cast<BYTE>((v >> 8) & 0xFF));
        }
    }
}

struct Corpus {
    Bytes raw, lz, deflated;
    Corpus() {
        AppendSpriteSheet(&raw, 512, 512, 1);   // 1 MiB
        AppendSpriteSheet(&raw, 256, 512, 2);   // 0.5 MiB
        AppendPicture(&raw, 640, 480, 3);       // 0.9 MiB
        AppendSound(&raw, 22050 * 12, 4);       // 1 MiB
        lz = tva::EncodeArchiveLz(raw.data(), raw.size());
        uLongf size = compressBound(static_cast<uLong>(raw.size()));
        deflated.resize(size);
        compress2(deflated.data(), &size, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION);
        deflated.resize(size);
    }
};

const Corpus& GetCorpus() {
    static const Corpus corpus;
    return corpus;
}

void BM_DecodeArchiveLz(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    Bytes out(c.raw.size());
    for (auto _ : state) {
        LONGLONG n = DecodeArchiveLz(c.lz.data(), c.lz.size(), out.data(), out.size());
        if (n != static_cast<LONGLONG>(c.raw.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    if (out != c.raw) state.SkipWithError("decoded bytes differ");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.raw.size()));
    state.counters["compressed_pct"] = 100.0 * c.lz.size() / c.raw.size();
}
BENCHMARK(BM_DecodeArchiveLz)->Unit(benchmark::kMillisecond);

void BM_ZlibInflate(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    Bytes out(c.raw.size());
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        if (uncompress(out.data(), &size, c.deflated.data(), static_cast<uLong>(c.deflated.size())) != Z_OK)
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.raw.size()));
    state.counters["compressed_pct"] = 100.0 * c.deflated.size() / c.raw.size();
}
BENCHMARK(BM_ZlibInflate)->Unit(benchmark::kMillisecond);

// memcpy of the decoded bytes into a buffer of their size: the rate a decoder
// of this data cannot pass. Both it and the decoder write into a buffer made
// (and so touched) before the timed loop and reused by every pass, and read
// input that every pass reads again: the two run on the same footing, from
// whatever level of the cache the bytes fit in.
void BM_Memcpy(benchmark::State& state) {
    const Corpus& c = GetCorpus();
    Bytes out(c.raw.size());
    for (auto _ : state) {
        std::memcpy(out.data(), c.raw.data(), c.raw.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.raw.size()));
}
BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::BytesPerSecond, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bench::PrintRatioOf("archive_lz/zlib_inflate", reporter.Get("BM_DecodeArchiveLz"), reporter.Get("BM_ZlibInflate"),
                        1.0);
    bench::PrintRatioOf("archive_lz/memcpy", reporter.Get("BM_DecodeArchiveLz"), reporter.Get("BM_Memcpy"), 0.3);
    benchmark::Shutdown();
    return 0;
}
