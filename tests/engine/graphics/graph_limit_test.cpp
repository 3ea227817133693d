// The graph table's limit seen through the public entries: once it is full,
// every new graph is refused with -1 and the program goes on with the graphs
// it has.
#include <algorithm>
#include <cstdio>
#include <iterator>

#include "engine/frame/base/handles.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/graphics_fixture.h"
#include "engine/graphics/movie.h"
#include "platform/dshow/movie_writer.h"
#include "platform/host/headless/present.h"
#include "support/image_fixtures.h"

namespace {

void WriteLimitTestFile(const char* name, const image_fixtures::Bytes& bytes)
{
    std::FILE* f = std::fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

constexpr const char* kTableFull = "グラフィックの数が許容量を越えました";

class GraphLimit : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // Graphs in texture pieces, as a program has them by default: the
        // graph table fills before the piece and surface tables do.
        Start(0, 16, 1);
        ASSERT_EQ(gRenderState.UseTextureGraphs, 1);
        WriteLimitTestFile("row.png", image_fixtures::MakeRgbaPng(256, 1, [](int, int) { return 0xFF0000FFu; }));
        WriteLimitTestFile("dot.png", image_fixtures::MakeRgbaPng(2, 2, [](int, int) { return 0xFF0000FFu; }));
        WriteLimitTestFile("pair.png", image_fixtures::MakeRgbaPng(4, 2, [](int, int) { return 0x00FF00FFu; }));
        MovieWriterSpec spec;
        spec.width = 16;
        spec.height = 16;
        spec.frames = 2;
        ASSERT_TRUE(WriteMovieFile(
            "clip.avi", spec,
            [](int, uint8_t* p, int pitch) {
                for (int y = 0; y < 16; ++y) std::fill(p + y * pitch, p + y * pitch + 48, uint8_t{200});
            },
            [](int16_t*, int, int64_t) {}));
    }
    // Fills the table with loads: rows of 256 one-pixel cells while they fit,
    // then single pictures. The engine holds some graphs of its own (the
    // fonts' caches among them).
    void Fill()
    {
        int cells[256] = {};
        int sheets = 0;
        while (sheets <= GRAPH_HANDLE_LIMIT / 256) {
            const int before = GraphHandleTable.Count();
            std::fill(std::begin(cells), std::end(cells), 7);
            if (LoadDivGraphFromFile("row.png", 256, 256, 1, 1, 1, cells) != 0) {
                // The row that found too little room left nothing behind.
                ASSERT_EQ(GraphHandleTable.Count(), before);
                ASSERT_EQ(cells[0], 7);
                ASSERT_EQ(CountLines(kTableFull), 1);
                break;
            }
            if (sheets++ == 0) first_ = cells[0];
        }
        ASSERT_GT(sheets, 100);
        ASSERT_LT(GraphHandleTable.Count(), GRAPH_HANDLE_LIMIT);
        int last = 0;
        while (GraphHandleTable.Count() <= GRAPH_HANDLE_LIMIT && (last = LoadGraphFromFile("dot.png")) != -1) {
            held_ = last;
        }
        ASSERT_EQ(last, -1);
        ASSERT_NE(held_, -1);
        ASSERT_EQ(GraphHandleTable.Count(), GRAPH_HANDLE_LIMIT);
        ASSERT_EQ(CountLines(kTableFull), 2);
    }
    int first_ = -1, held_ = -1;
};

TEST_F(GraphLimit, AFullTableRefusesEveryNewGraphAndTheGraphsMadeStillDraw)
{
    ASSERT_NO_FATAL_FAILURE(Fill());
    // Another picture, cells of a picture, a movie: each -1, nothing left
    // open, the caller's array untouched.
    EXPECT_EQ(LoadGraphFromFile("dot.png"), -1);
    int cells[2] = {7, 7};
    EXPECT_EQ(LoadDivGraphFromFile("pair.png", 2, 2, 1, 2, 2, cells), -1);
    EXPECT_EQ(cells[0], 7);
    EXPECT_EQ(cells[1], 7);
    // The movie opens, finds no graph to play into and is closed again.
    EXPECT_EQ(LoadGraphFromFile("clip.avi"), -1);
    EXPECT_EQ(CountLines("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました"), 1);
    EXPECT_EQ(MovieGraphTable.Count, 0);
    EXPECT_EQ(GraphHandleTable.Count(), GRAPH_HANDLE_LIMIT);
    EXPECT_EQ(CountLines(kTableFull), 5);

    // A font made now has no room for a texture cache: it keeps its glyphs
    // in memory and draws.
    const int font = CreateFontToHandle(nullptr, 16, 6, 0, -1, -1, -1, -1);
    ASSERT_NE(font, -1);
    EXPECT_EQ(PutStringWithFont(100, 100, "Ab", MakeScreenColor(255, 255, 255), font, 0, 0), 0);

    // The first graph and the last one loaded still draw.
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ASSERT_EQ(ClearScreen(), 0);
    ASSERT_EQ(BlitGraph(10, 10, first_, 0), 0);
    ASSERT_EQ(BlitGraph(20, 10, held_, 0), 0);
    ASSERT_EQ(PresentScreen(), 0);
    const HeadlessFrame f = HeadlessLastFrame();
    const DWORD rgb = f.redMask | f.greenMask | f.blueMask;
    const DWORD red = static_cast<DWORD>(MakeScreenColor(255, 0, 0)) & rgb;
    EXPECT_EQ(f.At(10, 10) & rgb, red);
    EXPECT_EQ(f.At(11, 10) & rgb, 0u);
    EXPECT_EQ(f.At(21, 11) & rgb, red);

    // A graph that goes makes room for the next load.
    ASSERT_EQ(DeleteGraphHandle(held_, 0), 0);
    EXPECT_NE(LoadGraphFromFile("dot.png"), -1);
    EXPECT_EQ(GraphHandleTable.Count(), GRAPH_HANDLE_LIMIT);
}

}  // namespace

// No memory for a graph's record refuses that graph alone.
TEST_F(GraphicsTest, AGraphWhoseRecordFindsNoMemoryIsRefused)
{
    for (const int soft : {0, 1}) {
        SCOPED_TRACE(soft);
        Start(soft);
        const int count = GraphHandleTable.Count();
        // The record is the first block a new graph asks for.
        HeadlessFailCall("HeapAlloc", 1);
        EXPECT_EQ(MakeBlankGraph(8, 8), -1);
        HeadlessClearFaults();
        EXPECT_EQ(GraphHandleTable.Count(), count);
        EXPECT_EQ(CountLines("メモリの確保に失敗しました"), 1);
        const int graph = MakeBlankGraph(8, 8);
        ASSERT_NE(graph, -1);
        EXPECT_EQ(ColorFillGraph(graph, 255, 0, 0, 255), 0);
        EndEngine();
    }
}
