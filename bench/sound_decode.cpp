// Sound decoding through the engine's PCM decoder against the libraries it
// stands on, decoding the same bytes in the same run: a 30 s 128 kbit/s
// stereo MP3 (libmp3lame) against libmpg123, a 30 s Ogg Vorbis file
// (libvorbisenc) against vorbisfile, and the rate of IMA ADPCM decoding.
// Ends with the ratio of the PCM output rates of each pair.
#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "bench/support/figure_reporter.h"
#include "engine/files/data_stream.h"
#include "engine/sound/pcm_decoder.h"
#include "sound_fixtures.h"

namespace {

using namespace sound_fixtures;

// The three files hold the same 30 s of stereo music, so each engine run and its peer decode
// identical bytes. The members are filled once by the constructor and only read afterwards.
struct Inputs {
    Bytes mp3, ogg, ima;
    Inputs()
    {
        const Samples music = Sine(44100 * 30, 2, 44100, 220, 9000);
        mp3 = EncodeMp3(music, 2, 44100, 128);
        ogg = EncodeOgg(music, 2, 44100);
        ima = ImaAdpcmWave(music, 2, 44100, 2048).file;
    }
};

const Inputs& In()
{
    // Built on the first call and kept for the whole run. Encoding is slow, so a first call from
    // inside a timed loop would count it as decoding.
    static const Inputs inputs;
    return inputs;
}

// The whole file through the engine's decoder, 4096 bytes a read.
std::int64_t DecodeWithEngine(const Bytes& file)
{
    // The memory stream is opened and closed here, whether or not the decoder opens. It has to
    // outlive the decoder, which reads through it, so it is closed last.
    MemStream* mem = MemStreamOpen(file.data(), static_cast<int>(file.size()));
    DataStream stream{*GetMemStreamOps(), FromMemStream(mem)};
    PcmDecoder d;
    std::int64_t total = 0;
    // A file the decoder refuses gives a total of 0. The rate is then 0 too, and no ratio is
    // printed for it.
    if (OpenPcmDecoder(&stream, &d) == 0) {
        static BYTE buffer[4096];
        // A read may return fewer bytes than the buffer holds, so n is added and not the buffer's
        // size. Zero or a negative result ends the loop.
        for (int n; (n = ReadPcmDecoder(&d, buffer, sizeof(buffer))) > 0;) total += n;
        ClosePcmDecoder(&d);
    }
    MemStreamClose(mem);
    return total;
}

void BM_EngineMp3(benchmark::State& state)
{
    std::int64_t bytes = 0;
    // Counts the PCM bytes that come out, not the compressed bytes that go in, as the peer's loop
    // does. The two rates can therefore be divided.
    for (auto _ : state) bytes += DecodeWithEngine(In().mp3);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_EngineMp3)->Unit(benchmark::kMillisecond);

void BM_Mpg123Direct(benchmark::State& state)
{
    mpg123_init();
    std::int64_t bytes = 0;
    static BYTE out[4096 * 4];
    for (auto _ : state) {
        // A new handle for each iteration, since the engine's side also opens and closes its
        // decoder each time.
        mpg123_handle* mh = mpg123_new(nullptr, nullptr);
        mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_ENDIAN, 0.0);
        mpg123_open_feed(mh);
        // The whole file is fed at once, so a later request for more data means the end of the
        // input and leaves the loop below.
        mpg123_feed(mh, In().mp3.data(), In().mp3.size());
        for (;;) {
            off_t number;
            unsigned char* audio;
            size_t n;
            const int r = mpg123_decode_frame(mh, &number, &audio, &n);
            // Reported once the stream's format is known, with no samples to count. The next call
            // goes on with the audio.
            if (r == MPG123_NEW_FORMAT) continue;
            if (r != MPG123_OK) break;
            // mpg123 hands out a pointer into its own buffer. The copy puts the samples into a
            // caller's buffer, as a read through the engine does. A stereo 16-bit frame of 1152
            // samples is 4608 bytes, well within the 16384 of out.
            std::memcpy(out, audio, std::min(n, sizeof(out)));
            bytes += static_cast<std::int64_t>(n);
        }
        mpg123_delete(mh);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_Mpg123Direct)->Unit(benchmark::kMillisecond);

void BM_EngineOgg(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto _ : state) bytes += DecodeWithEngine(In().ogg);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_EngineOgg)->Unit(benchmark::kMillisecond);

// The data source of the vorbisfile callbacks. It borrows the bytes, and `at` stays between 0 and
// their size: MemRead stops at the end and MemSeek refuses anything outside.
struct MemoryFile {
    const Bytes* data;
    std::size_t at;
};
size_t MemRead(void* to, size_t size, size_t count, void* source)
{
    auto* m = static_cast<MemoryFile*>(source);
    // Cannot wrap below zero, because `at` never passes the size. At the end n is 0, which
    // vorbisfile takes as end of file.
    const std::size_t n = std::min(size * count, m->data->size() - m->at);
    std::memcpy(to, m->data->data() + m->at, n);
    m->at += n;
    return n / size;
}
int MemSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<MemoryFile*>(source);
    // The offset counts from the current place, from the end, or from the start for any other
    // whence. SEEK_END with offset 0 gives the size itself, which is accepted; one byte further is
    // refused and leaves `at` as it was.
    const ogg_int64_t to = offset + (whence == SEEK_CUR ? static_cast<ogg_int64_t>(m->at)
                                     : whence == SEEK_END ? static_cast<ogg_int64_t>(m->data->size())
                                                          : 0);
    if (to < 0 || to > static_cast<ogg_int64_t>(m->data->size())) return -1;
    m->at = static_cast<std::size_t>(to);
    return 0;
}
long MemTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

void BM_VorbisfileDirect(benchmark::State& state)
{
    std::int64_t bytes = 0;
    static char out[4096];
    for (auto _ : state) {
        MemoryFile m{&In().ogg, 0};
        OggVorbis_File vf;
        // No close callback: m is a local that owns nothing, so ov_clear has only vorbisfile's own
        // state to free.
        const ov_callbacks cb = {MemRead, MemSeek, nullptr, MemTell};
        if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) break;
        int link;
        // Zero is the end of the stream. A negative value reports a gap or damaged data, so it is
        // left out of the sum and reading goes on.
        for (long n; (n = ov_read(&vf, out, sizeof(out), 0, 2, 1, &link)) != 0;)
            if (n > 0) bytes += n;
        ov_clear(&vf);
    }
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_VorbisfileDirect)->Unit(benchmark::kMillisecond);

void BM_EngineImaAdpcm(benchmark::State& state)
{
    std::int64_t bytes = 0;
    for (auto _ : state) bytes += DecodeWithEngine(In().ima);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_EngineImaAdpcm)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    In();  // encode the inputs before any timing
    // The Get calls below look figures up by bare function name, so the strings there must match
    // the benchmark functions exactly.
    bench::FigureReporter reporter(bench::Figure::BytesPerSecond, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double adpcm = reporter.Get("BM_EngineImaAdpcm");
    // The figure is 0 when a filter left the benchmark out, and the line is then skipped. One
    // second of the music is 44100 x 2 channels x 2 bytes = 176400 bytes, so 176.4 MB/s reads as
    // 1000 x real time.
    if (adpcm > 0)
        std::printf("IMA ADPCM decoding: %.1f MB/s of PCM (%.0f x real time)\n", adpcm / 1e6, adpcm / 176400.0);
    bench::PrintRatioOf("mp3/libmpg123", reporter.Get("BM_EngineMp3"), reporter.Get("BM_Mpg123Direct"), 0.9);
    bench::PrintRatioOf("ogg/vorbisfile", reporter.Get("BM_EngineOgg"), reporter.Get("BM_VorbisfileDirect"), 0.9);
    benchmark::Shutdown();
    return 0;
}
