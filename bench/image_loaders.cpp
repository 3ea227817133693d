// Loading a 640x480 PNG and a 640x480 JPEG from memory through the engine's
// loader chain, beside the same library decoding the same bytes straight into
// the same pixel layout (blue, green, red rows). After the runs one ratio line
// per pair gives the engine's rate over the library's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "engine/graphics/image_loader.h"
#include "support/image_fixtures.h"

#include <png.h>
#include <jpeglib.h>

namespace {

using image_fixtures::Bytes;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Encoded once, on the first call, and kept for the whole run. Callers fetch it before their timed
// loop starts, so encoding never counts, and both sides of the PNG pair decode identical bytes.
const Bytes& PngFile()
{
    static const Bytes file = [] {
        image_fixtures::PngSpec s;
        s.width = kWidth;
        s.height = kHeight;
        s.samples = image_fixtures::TestPictureRgb(kWidth, kHeight, 3);
        return image_fixtures::MakePng(s);
    }();
    return file;
}

const Bytes& JpegFile()
{
    static const Bytes file = image_fixtures::MakeJpeg(kWidth, kHeight, 3, image_fixtures::TestPictureRgb(kWidth, kHeight, 3), 90);
    return file;
}

void LoadThroughChain(benchmark::State& state, const Bytes& file)
{
    for (auto _ : state) {
        GraphImage image;
        // A nonzero result means nothing was decoded. The benchmark must leave the loop after
        // SkipWithError, hence the return.
        if (ReadGraphImage(nullptr, file.data(), static_cast<int>(file.size()), 1, &image) != 0) {
            state.SkipWithError("the loader chain refused the picture");
            return;
        }
        benchmark::DoNotOptimize(image.Pixels);
        // Freed inside the timed loop, just as the direct runs allocate and release their pixel
        // block in every iteration.
        FreeGraphImage(&image);
    }
    // One item is one decoded picture, so the rate reads as pictures per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_ChainPng(benchmark::State& state) { LoadThroughChain(state, PngFile()); }
void BM_ChainJpeg(benchmark::State& state) { LoadThroughChain(state, JpegFile()); }

// A cursor over borrowed bytes: `at` is the offset of the next unread byte and never passes the
// file's size.
struct MemoryReader {
    const Bytes* file;
    std::size_t at;
};

// The libpng read callback, which has to deliver exactly n bytes. png_error does not return, so
// the copy runs only when enough bytes remain: with 100 bytes and `at` 96, a request for 8 fails,
// since 104 > 100.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t n)
{
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (r->at + n > r->file->size()) {
        png_error(png, "short");
    }
    std::copy(r->file->begin() + static_cast<std::ptrdiff_t>(r->at),
              r->file->begin() + static_cast<std::ptrdiff_t>(r->at + n), out);
    r->at += n;
}

void BM_LibpngDirect(benchmark::State& state)
{
    const Bytes& file = PngFile();
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // A new reader per iteration, so each decode starts at byte 0. It has to outlive the
        // libpng reads, which hold its address.
        MemoryReader reader{&file, 0};
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        png_set_bgr(png);
        // Applies the BGR request to `info`. The row size must be asked for after this, as
        // transformations can change it.
        png_read_update_info(png, info);
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        std::vector<png_byte> pixels(rowBytes * height);
        std::vector<png_bytep> rows(height);
        // libpng wants one pointer per row; these all point into a single contiguous block.
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        benchmark::DoNotOptimize(pixels.data());
        png_destroy_read_struct(&png, &info, nullptr);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_LibjpegDirect(benchmark::State& state)
{
    const Bytes& file = JpegFile();
    for (auto _ : state) {
        jpeg_decompress_struct cinfo;
        jpeg_error_mgr err;
        // The error manager goes in before jpeg_create_decompress, which may already report errors
        // through it.
        cinfo.err = jpeg_std_error(&err);
        jpeg_create_decompress(&cinfo);
        jpeg_mem_src(&cinfo, file.data(), static_cast<unsigned long>(file.size()));
        jpeg_read_header(&cinfo, TRUE);
        // Set between the two calls around it: reading the header resets the output colour space
        // to a default, and starting the decompression fixes it.
        cinfo.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&cinfo);
        // output_width is valid only once decompression has started. Here a row is 640 * 3 = 1920
        // bytes and the picture 921600.
        const std::size_t rowBytes = static_cast<std::size_t>(cinfo.output_width) * 3;
        std::vector<JSAMPLE> pixels(rowBytes * cinfo.output_height);
        // jpeg_read_scanlines advances output_scanline itself, so the row pointer follows it:
        // scanline 2 lands at byte 3840.
        while (cinfo.output_scanline < cinfo.output_height) {
            JSAMPROW row = pixels.data() + cinfo.output_scanline * rowBytes;
            jpeg_read_scanlines(&cinfo, &row, 1);
        }
        jpeg_finish_decompress(&cinfo);
        jpeg_destroy_decompress(&cinfo);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ChainPng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngDirect)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChainJpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibjpegDirect)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::ItemsPerSecond, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The names must match the benchmark functions registered above, because the reporter's
    // figures are looked up by them.
    const struct {
        const char* pair;
        const char* ours;
        const char* peer;
    } pairs[] = {{"png_640x480_chain/libpng", "BM_ChainPng", "BM_LibpngDirect"},
                 {"jpeg_640x480_chain/libjpeg", "BM_ChainJpeg", "BM_LibjpegDirect"}};
    for (const auto& p : pairs) bench::PrintRatioOf(p.pair, reporter.Get(p.ours), reporter.Get(p.peer), 0.9);
    benchmark::Shutdown();
    return 0;
}
