// Movies in graphs on the headless host: movies written by the test with
// FFmpeg's encoders, played on the virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/d3d/texture_split.h"
#include "engine/ddraw/surface2d.h"
#include "engine/files/file_access.h"
#include "engine/graphics/graph_from_image.h"
#include "engine/graphics/graphics_restore.h"
#include "engine/graphics/movie.h"
#include "engine/graphics/surface_list.h"
#include "graphics_fixture.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/movie_writer.h"
#include "platform/kernel/files.h"
#include "platform/kernel/sync.h"
#include "support/movie_pictures.h"

namespace {

namespace fs = std::filesystem;

// Frame i (up to 11) is one colour: red 10 + 20 i, green 128, blue 250 - 20 i.
int FrameRed(int i) { return 10 + 20 * i; }

bool WriteTestMovie(const std::string& path, int frames, int framesPerSecond, int soundRate = 0, int codec = 0)
{
    MovieWriterSpec spec;
    spec.width = 32;
    spec.height = 24;
    spec.frames = frames;
    spec.framesPerSecond = framesPerSecond;
    spec.soundRate = soundRate;
    spec.codec = codec;
    return WriteMovieFile(
        path, spec,
        [](int i, uint8_t* p, int pitch) {
            for (int y = 0; y < 24; ++y)
                for (int x = 0; x < 32; ++x) {
                    uint8_t* px = p + y * pitch + x * 3;
                    px[0] = static_cast<uint8_t>(250 - 20 * i);
                    px[1] = 128;
                    px[2] = static_cast<uint8_t>(FrameRed(i));
                }
        },
        [](int16_t* s, int count, int64_t first) {
            for (int k = 0; k < count; ++k) s[2 * k] = s[2 * k + 1] = static_cast<int16_t>(((first + k) % 100) * 300 - 15000);
        });
}

// Rewrites the sample rate the WAVE format of an AVI file's sound stream
// declares (the data stays as written).
bool DeclareSoundRate(const std::string& path, uint32_t rate)
{
    std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t stream = bytes.find("strh");
    const size_t sound = bytes.find("auds", stream);
    const size_t format = bytes.find("strf", sound);
    if (stream == std::string::npos || sound == std::string::npos || format == std::string::npos) return false;
    // Chunk id and size, then wFormatTag and nChannels.
    const char field[4] = {static_cast<char>(rate), static_cast<char>(rate >> 8), static_cast<char>(rate >> 16),
                           static_cast<char>(rate >> 24)};
    f.clear();
    f.seekp(static_cast<std::streamoff>(format + 8 + 4));
    f.write(field, 4);
    return static_cast<bool>(f);
}

// The graph's pixel at (x, y) as 0x00RRGGBB (channels at the top of their
// bytes); *bits (may be null) gets the fewest bits a channel has there. A
// texture graph's pixel is read from the piece that holds it.
uint32_t GraphPixel(int graph, int x, int y, int* bits = nullptr)
{
    const GraphHandleData* g = GetGraphRecord(graph);
    if (g == nullptr || g->PartCount < 1) return 0xFFFFFFFF;
    int store = -1;
    if (g->Flags.Texture != 0) {
        for (int i = 0; i < g->PartCount && store == -1; ++i) {
            const Surface3DData* piece = GetSurface3DData(g->PartHandles[i]);
            if (piece == nullptr || x < piece->X || y < piece->Y || x >= piece->X + piece->Width ||
                y >= piece->Y + piece->Height)
                continue;
            store = piece->Texture;
            x += piece->TexX - piece->X;
            y += piece->TexY - piece->Y;
        }
    } else if (const Surface2D* part = GetSurface2D(g->PartHandles[0]); part != nullptr) {
        store = part->SurfaceDataHandle;
        x += part->ImageX;
        y += part->ImageY;
    }
    int pitch = 0;
    void* pixels = nullptr;
    const ColorFormat* cf = nullptr;
    if (store == -1 || LockSurfaceData(store, &pitch, &pixels, 0, nullptr, &cf) != 0) return 0xFFFFFFFF;
    const BYTE* p = static_cast<const BYTE*>(pixels) + static_cast<std::ptrdiff_t>(y) * pitch + x * cf->PixelByte;
    uint32_t v = 0;
    std::memcpy(&v, p, cf->PixelByte);
    const auto channel = [](uint32_t value, DWORD mask, int shift, int bits) {
        return bits == 0 ? 0u : ((value & mask) >> shift) << (8 - bits);
    };
    const uint32_t out = channel(v, cf->RM, cf->RL, cf->RW) << 16 | channel(v, cf->GM, cf->GL, cf->GW) << 8 |
                         channel(v, cf->BM, cf->BL, cf->BW);
    if (bits != nullptr) *bits = std::min({cf->RW, cf->GW, cf->BW});
    UnlockSurfaceData(store, nullptr);
    return out;
}

uint32_t CentrePixel(int graph)
{
    const GraphHandleData* g = GetGraphRecord(graph);
    return g == nullptr ? 0xFFFFFFFF : GraphPixel(graph, g->Width / 2, g->Height / 2);
}

// Which frame of the test movie the graph shows (-1: none of them).
int ShownFrame(int graph)
{
    const uint32_t px = CentrePixel(graph);
    const int red = static_cast<int>(px >> 16 & 0xFF), green = static_cast<int>(px >> 8 & 0xFF);
    if (px == 0xFFFFFFFF || std::abs(green - 128) > 16) return -1;
    const int i = (red - 10 + 10) / 20;
    return std::abs(red - FrameRed(i)) <= 12 ? i : -1;
}

// An archive stand-in: one file of `bytes` held in memory under the name
// "packed\clip.avi", readable only through the file-access calls; every
// read's size is kept, and reads can be cut short.
struct MemoryArchive {
    static inline std::vector<uint8_t> bytes;
    static inline size_t at = 0;
    static inline std::vector<unsigned> reads;
    static inline int shortReadAt = -1;  // this read (0-based) gives one byte less

    static FileAccessHandle Open(const char* path, int, int)
    {
        if (std::strcmp(path, "packed\\clip.avi") != 0) return 0;
        at = 0;
        return 1;
    }
    static int Close(FileAccessHandle) { return 0; }
    static int Tell(FileAccessHandle) { return static_cast<int>(at); }
    static int Seek(FileAccessHandle, int offset, int origin)
    {
        const long base = origin == 0 ? 0 : origin == 1 ? static_cast<long>(at) : static_cast<long>(bytes.size());
        at = static_cast<size_t>(std::max(0L, base + offset));
        return 0;
    }
    static int Read(void* buffer, unsigned size, unsigned count, FileAccessHandle)
    {
        unsigned want = size * count;
        if (static_cast<int>(reads.size()) == shortReadAt && want > 0) --want;
        reads.push_back(size * count);
        const size_t n = std::min<size_t>(want, bytes.size() - std::min(at, bytes.size()));
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return size == 0 ? 0 : static_cast<int>(n / size);
    }
    static int Eof(FileAccessHandle) { return at >= bytes.size() ? -1 : 0; }
    static int IsReady(FileAccessHandle) { return 1; }
    static int SetDir(const char*) { return 0; }
    static int GetDir(char* buffer)
    {
        buffer[0] = 0;
        return 0;
    }
    static void Install(const std::string& moviePath, size_t paddedTo)
    {
        std::ifstream in(moviePath, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Bytes after the container's end are ignored by its reader.
        if (bytes.size() < paddedTo) bytes.resize(paddedTo, 0);
        reads.clear();
        shortReadAt = -1;
        static const FileAccessTable table{Open, Close, Tell, Seek, Read, Eof, IsReady, SetDir, GetDir};
        SetFileAccessTable(&table);
    }
};

class MovieTest : public GraphicsTest {
protected:
    void SetUp() override
    {
        GraphicsTest::SetUp();
        // Movie time follows the clock: only this thread may move it.
        HeadlessClockOwnThread();
        temp_ = dir_ / "tmp";
        fs::create_directory(temp_);
        setenv("TMPDIR", temp_.c_str(), 1);
        ASSERT_TRUE(WriteTestMovie((dir_ / "clip.avi").string(), 12, 50));
    }
    void TearDown() override
    {
        SetFileAccessTable(nullptr);
        GraphicsTest::TearDown();
        EXPECT_EQ(DirectShowLiveObjects(), 0);
        unsetenv("TMPDIR");
    }
    int TempFiles() const
    {
        int n = 0;
        for (const auto& e : fs::directory_iterator(temp_)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }
    static MovieGraphData* MovieOf(int graph)
    {
        const GraphHandleData* g = GetGraphRecord(graph);
        return g == nullptr ? nullptr : GetMovieRecord(g->Movie);
    }
    static void Draw(int graph) { EXPECT_EQ(BlitGraph(0, 0, graph, 0), 0); }
    // Starts the movie and plays it for half a second, drawn every 50 ms;
    // returns the bytes written to the sound device meanwhile.
    static long long PlayHalfASecond(int graph)
    {
        const long long before = DirectShowAudioBytesWritten();
        PlayMovieGraph(graph);
        for (int i = 0; i < 10; ++i) {
            Draw(graph);
            HeadlessClockAdvance(50000);
        }
        return DirectShowAudioBytesWritten() - before;
    }
    fs::path temp_;
};

TEST_F(MovieTest, PlaysIntoItsGraphOneFramePerPresentOrEighteenMilliseconds)
{
    Start();
    // A frame every 10 ms, faster than a frame is taken; the millisecond
    // clock moves only when told.
    ASSERT_TRUE(WriteTestMovie((dir_ / "fast.avi").string(), 12, 100));
    HeadlessClockSetTimerStep(0);
    const int graph = LoadGraphFromFile("fast.avi");
    ASSERT_NE(graph, -1);
    int w = 0, h = 0;
    GetGraphDimensions(graph, &w, &h);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 24);
    MovieGraphData* m = MovieOf(graph);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->Playing, 0);

    // Stopped: drawing takes no frame.
    Draw(graph);
    EXPECT_EQ(m->LastFrameTime, -1);

    const ULONGLONG start = HeadlessClockNow();
    ASSERT_EQ(PlayMovieGraph(graph), 0);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), 0);
    const int first = m->LastFrameTime;
    ASSERT_NE(first, -1);
    // Within the same presented frame and 17 ms, the next frame is due but
    // not taken.
    HeadlessClockAdvance(12000);
    Draw(graph);
    HeadlessClockAdvance(5000);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), 0);
    EXPECT_EQ(m->LastFrameTime, first);

    // 18 ms on, without a present in between: the frame due now.
    HeadlessClockAdvance(1000);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), 1);
    EXPECT_EQ(m->LastFrameTime, first + 18);

    // After a present (its wait for the display lets less than 17 ms pass)
    // the frame due is taken at once.
    const ULONGLONG taken = HeadlessClockNow();
    PresentScreen();
    ASSERT_LE(HeadlessClockNow() - taken, 17000u);
    Draw(graph);
    const int afterPresent = static_cast<int>((HeadlessClockNow() - start) / 10000);
    ASSERT_GE(afterPresent, 2);
    EXPECT_EQ(ShownFrame(graph), afterPresent);

    // Paused, the movie's time stands still.
    ASSERT_EQ(PauseMovieGraph(graph), 0);
    STREAM_TIME paused = 0;
    m->MultiMediaStreamObject->GetTime(&paused);
    HeadlessClockAdvance(300000);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), afterPresent);
    STREAM_TIME later = 0;
    m->MultiMediaStreamObject->GetTime(&later);
    EXPECT_EQ(later, paused);

    // Playing again goes on from there; past the end the last frame stays.
    ASSERT_EQ(PlayMovieGraph(graph), 0);
    HeadlessClockAdvance(40000);
    Draw(graph);
    const int shown = ShownFrame(graph);
    EXPECT_GE(shown, afterPresent + 3);
    EXPECT_LE(shown, afterPresent + 4);
    HeadlessClockAdvance(2000000);
    Draw(graph);
    PresentScreen();
    Draw(graph);
    EXPECT_EQ(m->Playing, 0);
    EXPECT_EQ(ShownFrame(graph), 11);
}

// While graphs are textures a movie's graph is one too, and its frames
// fill the texture pieces, also those a derived graph shares; loading it
// leaves the texture setting as it was.
TEST_F(MovieTest, OnTheDeviceTheFramesFillTheGraphsTextures)
{
    Start(0, 16, 1);
    const int graph = LoadGraphFromFile("clip.avi");
    ASSERT_NE(graph, -1);
    EXPECT_EQ(GetGraphRecord(graph)->Flags.Texture, 1);
    EXPECT_EQ(gRenderState.UseTextureGraphs, 1);
    const int cell = DeriveGraph(8, 6, 16, 12, graph);
    ASSERT_NE(cell, -1);
    ASSERT_EQ(PlayMovieGraph(graph), 0);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), 0);
    HeadlessClockAdvance(20000);
    Draw(cell);
    EXPECT_EQ(ShownFrame(graph), 1);
    EXPECT_EQ(ShownFrame(cell), 1);
    // The frame reaches the screen through the device.
    ASSERT_EQ(SelectDrawTarget(-2), 0);
    ClearScreen();
    Draw(graph);
    PresentScreen();
    const DWORD shown = HeadlessLastFrame().At(16, 12);
    EXPECT_NE(shown, 0u);
    // A restore makes the textures again empty; a paused movie's graph gets
    // back the frame it showed, and the movie is on the new display object.
    ASSERT_EQ(PauseMovieGraph(graph), 0);
    {
        EngineLockHold hold;
        RestoreGraphicsSystem();
    }
    EXPECT_EQ(DirectDrawLiveDevices(), 1);
    EXPECT_EQ(ShownFrame(graph), 1);
    EXPECT_EQ(ShownFrame(cell), 1);
    ASSERT_EQ(PlayMovieGraph(graph), 0);
    HeadlessClockAdvance(20000);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), 2);
}

// Every pixel of each frame reaches the movie's graph, whether the graph is
// a DirectDraw surface at 16 or 32 bits, a memory image of the software
// screen or the device's textures: a movie of an odd size whose pixels all
// differ from their neighbours across and down.
TEST_F(MovieTest, EveryPixelOfEachFrameReachesTheGraph)
{
    struct Setup {
        int software, desktopBits, textures;
    };
    constexpr int kWidth = 30, kHeight = 18;
    // The textures first: the fixture turns them off for the others, and the
    // setting outlives the engine.
    for (const Setup setup : {Setup{0, 16, 1}, Setup{0, 16, 0}, Setup{0, 32, 0}, Setup{1, 16, 0}}) {
        SCOPED_TRACE(testing::Message() << "software " << setup.software << ", " << setup.desktopBits
                                        << "-bit desktop, textures " << setup.textures);
        Start(setup.software, setup.desktopBits, setup.textures);
        MovieWriterSpec spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.frames = 2;
        spec.framesPerSecond = 50;
        spec.quality = 2;
        ASSERT_TRUE(WriteMovieFile((dir_ / "picture.avi").string(), spec,
                                   [](int frame, uint8_t* p, int pitch) {
                                       movie_pictures::Draw(frame, kWidth, kHeight, p, pitch);
                                   },
                                   nullptr));
        const int graph = LoadGraphFromFile("picture.avi");
        ASSERT_NE(graph, -1);
        EXPECT_EQ(GetGraphRecord(graph)->Flags.Texture, setup.textures);
        ASSERT_EQ(PlayMovieGraph(graph), 0);
        for (int frame = 0; frame < 2; ++frame) {
            Draw(graph);
            int wrong = 0;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    int bits = 0;
                    const uint32_t got = GraphPixel(graph, x, y, &bits);
                    const movie_pictures::Rgb want = movie_pictures::At(frame, x, y);
                    const int off = std::max({std::abs(static_cast<int>(got >> 16 & 0xFF) - want.r),
                                              std::abs(static_cast<int>(got >> 8 & 0xFF) - want.g),
                                              std::abs(static_cast<int>(got & 0xFF) - want.b)});
                    if ((got == 0xFFFFFFFF || off > movie_pictures::Tolerance(bits)) && ++wrong <= 3)
                        ADD_FAILURE() << "frame " << frame << " (" << x << ", " << y << "): " << std::hex << got
                                      << std::dec << " for " << want.r << ", " << want.g << ", " << want.b;
                }
            EXPECT_EQ(wrong, 0) << "frame " << frame;
            HeadlessClockAdvance(20000);
        }
        EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
        EndEngine();
    }
}

TEST_F(MovieTest, HandlesAndGraphsWithoutMovies)
{
    Start();
    const int blank = MakeBlankGraph(8, 8);
    EXPECT_EQ(PlayMovieGraph(blank), 0);
    EXPECT_EQ(PauseMovieGraph(blank), 0);
    EXPECT_EQ(UpdateMovieFrame(blank), 0);
    EXPECT_EQ(CloseGraphMovie(blank), 0);
    EXPECT_EQ(PlayMovieGraph(blank + 1), -1);
    GetGraphRecord(blank)->Movie = 0x18000005;  // a movie handle of a free slot
    EXPECT_EQ(PlayMovieGraph(blank), -1);
    EXPECT_EQ(UpdateMovieFrame(blank), -1);
    EXPECT_EQ(CloseGraphMovie(blank), -1);
    GetGraphRecord(blank)->Movie = -1;
    EXPECT_EQ(GetMovieRecord(-1), nullptr);
}

TEST_F(MovieTest, DeletingTheGraphClosesTheMovieAndADerivedGraphKeepsItOpen)
{
    Start();
    const int graph = LoadGraphFromFile("clip.avi");
    ASSERT_NE(graph, -1);
    const int cell = DeriveGraph(0, 0, 16, 12, graph);
    ASSERT_NE(cell, -1);
    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
    EXPECT_EQ(MovieGraphTable.Count, 1);
    EXPECT_EQ(DeleteGraphHandle(cell, 0), 0);
    EXPECT_EQ(MovieGraphTable.Count, 0);
    EXPECT_EQ(DirectShowLiveObjects(), 0);
}

TEST_F(MovieTest, ARefusedSampleSurfaceFallsBackToTheStreamsOwn)
{
    Start();
    HeadlessFailCall("IDirectDrawMediaStream::CreateSample", 1);
    const int graph = LoadGraphFromFile("clip.avi");
    ASSERT_NE(graph, -1);
    MovieGraphData* m = MovieOf(graph);
    EXPECT_EQ(m->Mode, 0);
    EXPECT_EQ(m->Format.ColorBitDepth, 32);
    PlayMovieGraph(graph);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), 0);
}

TEST_F(MovieTest, ASoftwareScreenAndATwentyFourBitRequestGetTheirFormats)
{
    Start(1);
    int w = 0, h = 0;
    const int movie = OpenMovieToGraph("clip.avi", &w, &h, 2);
    ASSERT_NE(movie, -1);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(GetMovieRecord(movie)->Mode, 2);
    EXPECT_EQ(GetMovieRecord(movie)->Format.ColorBitDepth, 24);
    // No overlay format on this display: an overlay request is served as mode 2.
    const int overlay = OpenMovieToGraph("clip.avi", nullptr, nullptr, 1);
    ASSERT_NE(overlay, -1);
    EXPECT_EQ(GetMovieRecord(overlay)->Mode, 2);
    EXPECT_EQ(CloseMovie(movie), 0);
    EXPECT_EQ(CloseMovie(overlay), 0);

    const int graph = LoadGraphFromFile("clip.avi");
    ASSERT_NE(graph, -1);
    PlayMovieGraph(graph);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), 0);
}

TEST_F(MovieTest, EveryOpenFailureLogsReleasesAndFreesItsSlot)
{
    Start();
    const int surfaces = DirectDrawLiveSurfaces();
    struct Case {
        const char* point;
        int nth;
        const char* log;
    } cases[] = {
        {"CoCreateInstance", 1, "CLSID_FilterGraph の作成に失敗しました"},
        {"CoCreateInstance", 2, "IAMMultimediaインターフェイスを取得できませんでした！"},
        {"IAMMultiMediaStream::Initialize", 1, "ストリームを読み取り用にセットアップできませんでした！"},
        {"IAMMultiMediaStream::AddMediaStream video", 1, "プライマリビデオストリームを追加できませんでした！"},
        {"IAMMultiMediaStream::AddMediaStream audio", 1, "デフォルトサウンドレンダラを追加できませんでした！"},
        {"IDirectDrawMediaStream::GetFormat", 1, "動画ファイルではない可能性があります！"},
        {"IDirectDrawStreamSample::GetSurface", 1,
         "ストリームサンプルからIDirectDrawSurfaceインターフェイスを取得できませんでした！"},
        {"CreateEventA", 1, "ムービーのイベントを作成できませんでした"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.point) + " #" + std::to_string(c.nth));
        HeadlessClearFaults();
        HeadlessFailCall(c.point, c.nth);
        const long before = CountLines(c.log);
        const long opens = CountLines("ムービーファイルオープン処理時にエラーが発生しました");
        EXPECT_EQ(OpenMovieToGraph("clip.avi", nullptr, nullptr, 0), -1);
        EXPECT_EQ(CountLines(c.log), before + 1);
        EXPECT_EQ(CountLines("ムービーファイルオープン処理時にエラーが発生しました"), opens + 1);
        EXPECT_EQ(MovieGraphTable.Count, 0);
        EXPECT_EQ(MovieGraphTable.Records[0], nullptr);
        EXPECT_EQ(DirectShowLiveObjects(), 0);
        EXPECT_EQ(DirectDrawLiveSurfaces(), surfaces);
    }
    HeadlessClearFaults();
    // Not a movie: the picture loaders and the movie open both refuse it.
    std::ofstream("notes.txt") << "plain text, neither a picture nor a movie";
    EXPECT_EQ(LoadGraphFromFile("notes.txt"), -1);
    EXPECT_EQ(CountLines("右記のグラフィックファイルのロードに失敗しました：notes.txt"), 1);
    EXPECT_EQ(TempFiles(), 0);
}

// A movie that opens but whose graph cannot be made (no texture can be had)
// is closed again, and the new-graph settings it changed are put back.
TEST_F(MovieTest, AMovieWhoseGraphCannotBeMadeIsClosed)
{
    Start(0, 16, 1);
    SetNewGraphBitDepth(32);
    SetNewGraphAlphaChannel(1);
    SetNewGraphMemImg(0);
    const int graphs = GraphHandleTable.Count();
    HeadlessFailCall("refuse texture surface", 1, -1);
    EXPECT_EQ(LoadGraphFromFile("clip.avi"), -1);
    HeadlessClearFaults();
    EXPECT_EQ(CountLines("右記のグラフィックファイルの格納用グラフィック領域の作成に失敗しました：clip.avi"), 1);
    EXPECT_EQ(GetNewGraphBitDepth(), 32);
    EXPECT_EQ(GetNewGraphAlphaChannel(), 1);
    EXPECT_EQ(GetNewGraphMemImg(), 0);
    EXPECT_EQ(gRenderState.UseTextureGraphs, 1);
    EXPECT_EQ(GraphHandleTable.Count(), graphs);
    EXPECT_EQ(MovieGraphTable.Count, 0);
    EXPECT_EQ(MovieGraphTable.Records[0], nullptr);
    EXPECT_EQ(DirectShowLiveObjects(), 0);
}

TEST_F(MovieTest, NamesMustFitTheRecord)
{
    Start();
    const std::string longest(259, 'a');
    const std::string tooLong(260, 'a');
    EXPECT_EQ(OpenMovieToGraph(tooLong.c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(CountLines("ムービーファイル名が長すぎます"), 1);
    // 259 bytes fit (the file is missing, which is told as such).
    EXPECT_EQ(OpenMovieToGraph(longest.c_str(), nullptr, nullptr, 0), -1);
    EXPECT_EQ(CountLines("ムービーファイル名が長すぎます"), 1);
    EXPECT_EQ(CountLines("ファイル:" + longest + " が開けませんでした"), 1);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(MovieTest, AnArchivedMovieIsCopiedWholeToATemporaryFileDeletedAfterTheClose)
{
    Start();
    MemoryArchive::Install((dir_ / "clip.avi").string(), 2500000);
    const int graph = LoadGraphFromFile("packed\\clip.avi");
    ASSERT_NE(graph, -1);
    // The copy's pieces (the picture loaders' reads come first).
    const std::vector<unsigned> tail(MemoryArchive::reads.end() - 3, MemoryArchive::reads.end());
    EXPECT_EQ(tail, (std::vector<unsigned>{1048576, 1048576, 402848}));
    MovieGraphData* m = MovieOf(graph);
    EXPECT_EQ(m->TemporaryFile, 1);
    ASSERT_EQ(TempFiles(), 1);
    const fs::path copy = fs::directory_iterator(temp_)->path();
    EXPECT_EQ(fs::file_size(copy), 2500000u);
    EXPECT_EQ(copy.filename().string().rfind("tmp", 0), 0u);
    // The stream holds the copy open: it cannot go before the stream does.
    EXPECT_FALSE(DeleteFileA(m->FileName));
    PlayMovieGraph(graph);
    Draw(graph);
    EXPECT_EQ(ShownFrame(graph), 0);
    EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(MovieTest, AFailedOpenOfAnArchivedMovieLeavesNoTemporaryFile)
{
    Start();
    struct Case {
        const char* name;
        int shortRead;
        const char* fault;
        int nth;
    } cases[] = {
        {"a short read", 1, nullptr, 0},
        {"a short write", -1, "WriteFile", 2},
        {"a later step", -1, "IDirectDrawMediaStream::GetFormat", 1},
        {"a refused copy", -1, "IAMMultiMediaStream::OpenFile", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryArchive::Install((dir_ / "clip.avi").string(), 2500000);
        MemoryArchive::shortReadAt = c.shortRead;
        HeadlessClearFaults();
        if (c.fault != nullptr) HeadlessFailCall(c.fault, c.nth);
        EXPECT_EQ(OpenMovieToGraph("packed\\clip.avi", nullptr, nullptr, 0), -1);
        EXPECT_EQ(TempFiles(), 0);
        EXPECT_EQ(MovieGraphTable.Count, 0);
    }
    HeadlessClearFaults();
    EXPECT_EQ(CountLines("ファイル:packed\\clip.avi が開けませんでした"), 3);
    // Neither the streaming layer nor the file access finds it.
    EXPECT_EQ(OpenMovieToGraph("nothing.avi", nullptr, nullptr, 0), -1);
    EXPECT_EQ(CountLines("ファイル:nothing.avi が開けませんでした"), 1);
}

TEST_F(MovieTest, ReleasedMoviesComeBackAtTheirPlacesEvenWhenOneCannot)
{
    Start();
    int graphs[4];
    for (int& g : graphs) {
        g = LoadGraphFromFile("clip.avi");
        ASSERT_NE(g, -1);
    }
    // Three play from different times; the third is left stopped.
    for (int i = 0; i < 4; ++i) {
        if (i != 2) PlayMovieGraph(graphs[i]);
        Draw(graphs[i]);
        HeadlessClockAdvance(40000);
    }
    STREAM_TIME before[4];
    HANDLE events[4];
    for (int i = 0; i < 4; ++i) {
        MovieOf(graphs[i])->MultiMediaStreamObject->GetTime(&before[i]);
        events[i] = MovieOf(graphs[i])->FrameEvent;
    }
    EXPECT_EQ(ReleaseAllMovieStreams(), 0);
    EXPECT_EQ(DirectShowLiveObjects(), 0);
    for (int i = 0; i < 4; ++i) {
        const MovieGraphData* m = MovieOf(graphs[i]);
        EXPECT_EQ(m->FrameSurface, nullptr);
        EXPECT_EQ(m->FrameEvent, nullptr);
        EXPECT_EQ(m->SavedPosition, before[i]);
        EXPECT_EQ(WaitForSingleObject(events[i], 0), WAIT_FAILED);
        // A released movie draws its last frame without asking for more.
        EXPECT_EQ(UpdateMovieFrame(graphs[i]), 0);
    }
    HeadlessClockAdvance(500000);

    // The first cannot be opened again; the others are.
    // (Its file and the copy the refusal leads to.)
    HeadlessFailCall("IAMMultiMediaStream::OpenFile", 1, 2);
    const ULONGLONG reopenStart = HeadlessClockNow();
    EXPECT_EQ(ReopenAllMovies(), -1);
    // A playing movie runs on from its place from the moment it is re-opened.
    const double reopenTime = static_cast<double>(HeadlessClockNow() - reopenStart) * 10;
    EXPECT_EQ(MovieOf(graphs[0])->FrameSurface, nullptr);
    for (int i = 1; i < 4; ++i) {
        MovieGraphData* m = MovieOf(graphs[i]);
        ASSERT_NE(m->FrameSurface, nullptr);
        STREAM_TIME now = 0;
        m->MultiMediaStreamObject->GetTime(&now);
        if (i == 2)
            EXPECT_EQ(now, before[i]);
        else
            EXPECT_NEAR(static_cast<double>(now), static_cast<double>(before[i]), reopenTime + 20000.0);
        STREAM_STATE state;
        m->MultiMediaStreamObject->GetState(&state);
        EXPECT_EQ(state, i == 2 ? STREAMSTATE_STOP : STREAMSTATE_RUN);
    }
    // A later restore brings the first back as well.
    EXPECT_EQ(ReopenAllMovies(), 0);
    ASSERT_NE(MovieOf(graphs[0])->FrameSurface, nullptr);
    HeadlessClockAdvance(40000);
    Draw(graphs[0]);
    EXPECT_NEAR(ShownFrame(graphs[0]), static_cast<int>((before[0] / 10000 + 40) / 20), 1);
    EXPECT_EQ(TempFiles(), 0);
}

TEST_F(MovieTest, ActivationPausesAndResumesTheMovies)
{
    Start();
    const int graph = LoadGraphFromFile("clip.avi");
    PlayMovieGraph(graph);
    ActivateUnderLock(GetMainWindowHwnd(), false);
    EXPECT_EQ(MovieOf(graph)->Playing, 0);
    ActivateUnderLock(GetMainWindowHwnd(), true);
    EXPECT_EQ(MovieOf(graph)->Playing, 1);
}

TEST_F(MovieTest, SoundPlaysThroughTheSoundDevice)
{
    Start();
    ASSERT_TRUE(WriteTestMovie((dir_ / "talk.avi").string(), 20, 10, 22050, 1));
    const int graph = LoadGraphFromFile("talk.avi");
    ASSERT_NE(graph, -1);
    const long long written = PlayHalfASecond(graph);
    // At least the lead of a quarter second at 44100 Hz, 16-bit stereo.
    EXPECT_GE(written, 44100 * 4 / 4);
    EXPECT_GE(ShownFrame(graph), 3);
}

// A sound stream declaring a rate outside 1 kHz .. 384 kHz (a damaged header:
// the resampler's set-up at hundreds of megahertz takes minutes) is left
// out: the pictures play, without sound, and one line says so.
TEST_F(MovieTest, SoundAtAnUnusableRateIsLeftOutAndThePicturesPlay)
{
    Start();
    const struct Case {
        uint32_t rate;
        bool sound;
    } cases[] = {{384001, false}, {999, false}, {1000, true}, {384000, true}, {570436369, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        const std::string name = "rate" + std::to_string(c.rate) + ".avi";
        ASSERT_TRUE(WriteTestMovie((dir_ / name).string(), 20, 10, 11025, 1));
        ASSERT_TRUE(DeclareSoundRate((dir_ / name).string(), c.rate));
        testing::internal::CaptureStderr();
        const int graph = LoadGraphFromFile(name.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_NE(graph, -1);
        const long long written = PlayHalfASecond(graph);
        ASSERT_EQ(written > 0, c.sound);
        EXPECT_GE(ShownFrame(graph), 3);
        EXPECT_EQ(said, c.sound ? ""
                                : "movie " + name + ": its sound declares " + std::to_string(c.rate) +
                                      " samples a second (1000 to 384000 are played); it plays without sound\n");
        EXPECT_EQ(DeleteGraphHandle(graph, 0), 0);
    }
}

TEST(MovieOverlayPlacement, ClipsTrimsAndAligns)
{
    const RECT client{100, 50, 740, 530};
    struct Case {
        int x, y, k;
        DWORD caps, boundarySrc, sizeSrc, boundaryDest, sizeDest;
        bool shown;
        RECT src, dst;
    } cases[] = {
        {10, 20, 1, 0, 0, 0, 0, 0, true, {0, 0, 64, 48}, {110, 70, 174, 118}},
        {10, 20, 2, 0, 0, 0, 0, 0, true, {0, 0, 64, 48}, {110, 70, 238, 166}},
        // Cut at the left and bottom edges; the source by the cut / k.
        {-20, 460, 2, 0, 0, 0, 0, 0, true, {10, 0, 64, 10}, {100, 510, 208, 530}},
        {700, 0, 1, 0, 0, 0, 0, 0, false, {}, {}},
        // Alignment of both rectangles.
        {-21, 0, 1, DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZESRC | DDCAPS_ALIGNBOUNDARYDEST | DDCAPS_ALIGNSIZEDEST,
         4, 8, 8, 16, true, {20, 0, 60, 48}, {96, 50, 128, 98}},
        // A unit of 0 demands nothing (and divides nothing).
        {-21, 0, 1, DDCAPS_ALIGNBOUNDARYSRC | DDCAPS_ALIGNSIZESRC | DDCAPS_ALIGNBOUNDARYDEST | DDCAPS_ALIGNSIZEDEST,
         0, 0, 0, 0, true, {21, 0, 64, 48}, {100, 50, 143, 98}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " k " << c.k << " caps " << c.caps);
        DDCAPS caps{};
        caps.dwCaps = c.caps;
        caps.dwAlignBoundarySrc = c.boundarySrc;
        caps.dwAlignSizeSrc = c.sizeSrc;
        caps.dwAlignBoundaryDest = c.boundaryDest;
        caps.dwAlignSizeDest = c.sizeDest;
        RECT src{}, dst{};
        ASSERT_EQ(PlaceMovieOverlay(c.x, c.y, c.k, 64, 48, client, caps, &src, &dst), c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(std::vector<LONG>({src.left, src.top, src.right, src.bottom}),
                  std::vector<LONG>({c.src.left, c.src.top, c.src.right, c.src.bottom}));
        EXPECT_EQ(std::vector<LONG>({dst.left, dst.top, dst.right, dst.bottom}),
                  std::vector<LONG>({c.dst.left, c.dst.top, c.dst.right, c.dst.bottom}));
    }
}

}  // namespace
