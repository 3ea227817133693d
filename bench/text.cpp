// Text drawing: a 40-character Japanese string drawn from a font's glyph
// cache into a 32-bit image, against FreeType rendering the same glyphs
// afresh on every draw. Then the cache fill of the game's texts: every
// string literal of the game's sources, drawn once into fresh fonts of the
// game's sizes. Ends with the ratio of the two character rates.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/figure_reporter.h"
#include "engine/ddraw/screen.h"
#include "engine/soft/memimg.h"
#include "engine/graphics/font.h"
#include "engine/soft/render_state.h"
#include "platform/gdi/font_reference.h"
#include "platform/kernel/codepage.h"
#include "support/graph_registration.h"

namespace {

// 40 characters: kana, kanji and full-width punctuation (Shift-JIS, as the
// sources are compiled).
const char* const kText = "東の空に白い月が昇る頃、静かな森の奥で小さな灯りがゆれ、旅人は古い地図を広げて道を探した。";
// Shared by the cached font and the direct renderer: both have to draw at the same size for their
// rates to be comparable.
constexpr int kSize = 24;

// The drawing target, the font and the text in two encodings: sjis for the engine's text drawing,
// wide for the renderer that takes one character at a time. The constructor also sets the global
// screen and paint state the drawing relies on.
struct Scene {
    MEMIMG image{};
    int font = -1;
    std::string sjis;
    std::u16string wide;
    Scene()
    {
        CreateMemImg(&image, 1200, 64, MEMIMG_X8R8G8B8);
        graph_registration::Reset();
        graph_registration::UseSoftwareScreen(&image);
        // The screen is described with the same depth and colour format as the image that stands
        // in for it.
        gScreenState.MemImgBits = 32;
        gScreenState.ScreenColorFormat = *GetMemImgColorFormat(MEMIMG_X8R8G8B8, 0, 0);
        CurrentPaintState.DrawArea = RECT{0, 0, 1200, 64};
        CurrentPaintState.DrawBright = 0xFFFFFF;
        font = CreateFontToHandleBody(nullptr, kSize, 4, 0, -1, -1, -1, -1);
        sjis = kText;
        // The first call only measures, the second converts into a buffer of exactly that size.
        // The length is passed without the terminator, so none is counted: a two-byte Shift-JIS
        // character becomes one unit of wide, whose size is the character count of both rates.
        const int n = MultiByteToWideChar(932, 0, sjis.c_str(), static_cast<int>(sjis.size()), nullptr, 0);
        std::vector<WCHAR> w(n);
        MultiByteToWideChar(932, 0, sjis.c_str(), static_cast<int>(sjis.size()), w.data(), n);
        wide.assign(w.begin(), w.end());
    }
};

Scene& S()
{
    // Made on first use and never deleted, so the image and the font stay valid until the process
    // ends.
    static Scene* const s = new Scene();
    return *s;
}

void BM_CachedText(benchmark::State& state)
{
    Scene& s = S();
    const RECT clip{0, 0, 1200, 64};
    for (auto _ : state) {
        // The font belongs to the shared scene, so glyphs cached by one draw serve the later ones,
        // even across repeated calls of this function by the library.
        DrawTextCore(1, 0, 8, s.sjis.c_str(), 0xFFFFFF, &s.image, &clip, 1, s.font, 0, -1, 0, nullptr);
        benchmark::DoNotOptimize(s.image.Pixels);
    }
    // Items are characters, not draws, the same unit as in the FreeType run.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.wide.size()));
}
BENCHMARK(BM_CachedText);

void BM_FreeTypeEachTime(benchmark::State& state)
{
    Scene& s = S();
    FontHandleData* f = GetFontRecord(s.font);
    FaceTables t{};
    ReadFaceTables(FontFilePath(f->Font), &t);
    // kSize is the height of ascent plus descent, while the renderer takes the em size in 64ths of
    // a pixel. With 2048 units per em and ascent plus descent of 2560, 24 * 64 * 2048 / 2560 =
    // 1228.8, rounded to 1229, an em of about 19.2 pixels.
    DirectGlyphRenderer direct(FontFilePath(f->Font),
                               static_cast<long>(kSize * 64.0 * t.unitsPerEm / (t.winAscent + t.winDescent) + 0.5));
    std::vector<std::uint8_t> canvas(1200 * 64);
    for (auto _ : state) {
        int pen = 0;
        // Draw returns how far the pen moves, so the glyphs follow one another. The pen starts
        // again at 0 for each draw of the string.
        for (char16_t c : s.wide) pen += direct.Draw(c, pen, 30, canvas.data(), 1200, 64);
        benchmark::DoNotOptimize(canvas.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(s.wide.size()));
}
BENCHMARK(BM_FreeTypeEachTime);

// Every string literal of the game's sources, in Shift-JIS.
std::set<std::string> GameTexts()
{
    std::string root = __FILE__;
    // Cuts the path before its last "/bench/": "/src/telva/bench/text.cpp" gives "/src/telva". The
    // game's sources must still be there when the benchmark runs.
    root = root.substr(0, root.rfind("/bench/"));
    // A set, so a text that occurs several times is drawn once per font.
    std::set<std::string> texts;
    for (const char* file : {"shell.cpp", "texts.cpp", "ranking.cpp", "round.cpp", "main.cpp"}) {
        // A file that cannot be opened reads as empty and adds no texts.
        std::ifstream in(root + "/game/" + file);
        std::stringstream src;
        src << in.rdbuf();
        const std::string s = src.str();
        // A backslash is matched together with the character after it, so an escaped quote does
        // not end the literal. The captured text keeps its escapes as written. Newlines are
        // excluded, so an unpaired quote cannot run on into the next line.
        const std::regex literal("\"((?:[^\"\\\\\\n]|\\\\.)*)\"");
        for (auto it = std::sregex_iterator(s.begin(), s.end(), literal); it != std::sregex_iterator(); ++it) {
            std::string sjis;
            // Texts that are empty or have no Shift-JIS form are left out.
            if (Utf8ToSjis((*it)[1].str(), &sjis) && !sjis.empty()) texts.insert(sjis);
        }
    }
    return texts;
}

double NowMs()
{
    // The monotonic clock is not moved by changes of the system time. Only differences between two
    // readings mean anything.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void PrintGameTextFill()
{
    Scene& s = S();
    const std::set<std::string> texts = GameTexts();
    const RECT clip{0, 0, 1200, 64};
    for (int size : {12, 24, 32, 100}) {
        // A new font for each size starts with no glyphs cached, so the time below includes making
        // every glyph the texts need. Creating the font is outside the timing.
        const int font = CreateFontToHandleBody(nullptr, size, 9, 1, -1, -1, -1, -1);
        const double start = NowMs();
        for (const std::string& t : texts) {
            DrawTextCore(1, 0, 0, t.c_str(), 0xFFFFFF, &s.image, &clip, 1, font, 0, -1, 0, nullptr);
        }
        const double ms = NowMs() - start;
        const FontHandleData* f = GetFontRecord(font);
        int cells = 0;
        // Counted after the last text, while the font still exists: f points to its record, so the
        // handle is deleted only after the figures are printed.
        for (int i = 0; i < f->Capacity; ++i) cells += f->Glyphs[i].Used;
        std::printf("cache fill of the game's %zu texts, size %d edged: %d cells of %d (side %d), %.2f ms\n",
                    texts.size(), size, cells, f->Capacity, f->CellSide, ms);
        DeleteFontHandle(font);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    bench::FigureReporter reporter(bench::Figure::ItemsPerSecond, bench::RunKey::Function);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs even when a filter left out both benchmarks, since S() builds the scene on demand.
    PrintGameTextFill();
    // The goal is ten times FreeType's character rate. Nothing is printed when either benchmark
    // did not run.
    bench::PrintRatioOf("cached_text/freetype_each_time", reporter.Get("BM_CachedText"),
                        reporter.Get("BM_FreeTypeEachTime"), 10.0);
    benchmark::Shutdown();
    return 0;
}
