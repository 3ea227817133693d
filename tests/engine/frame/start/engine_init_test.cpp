// Engine start-up and shutdown through the public entries: the order of the
// steps, failures at each failing step, the 24-bit refusal, COM, and the fatal-error exit.
#include "engine/Telva.h"

#include "engine/ddraw/screen.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/input/input.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "platform/com/com.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"
#include "platform/window/window_readout.h"
#include "support/image_fixtures.h"
#include "support/watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using Trace = std::vector<std::string>;

// The log file's lines without their stamps ("12:").
Trace LogLines()
{
    std::ifstream in("AppLog.txt", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Trace lines;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        lines.push_back(line.substr(line.find(':') + 1));
        at = end + 2;
    }
    return lines;
}

// Position of the first line from `from` on that is `text`, or the count.
std::size_t LineAt(const Trace& lines, const std::string& text, std::size_t from = 0)
{
    auto found = std::find(lines.begin() + std::min(from, lines.size()), lines.end(), text);
    return static_cast<std::size_t>(found - lines.begin());
}

// A 4 x 2 grey 24-bit BMP file.
void WriteSheet(const char* path)
{
    image_fixtures::BmpSpec spec;
    spec.width = 4;
    spec.height = 2;
    spec.rows.assign(static_cast<std::size_t>(image_fixtures::BmpPitch(4, 24) * 2), 0x80);
    const image_fixtures::Bytes bmp = image_fixtures::MakeBmp(spec);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), bmp.size());
}

class EngineInitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        HeadlessWindowReset();
        HeadlessClockSetTimerStep(100);  // the clock calibration's busy waits move on
        ResetWindowState();
        gScreenState = ScreenState{};
        gEngineRun = EngineRunState{};
        char pattern[] = "/tmp/telva_init_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        savedCwd_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        EXPECT_EQ(gEngineRun.ComStarted, 0);
        EXPECT_EQ(CoInitializeCount(), 0);
        EXPECT_EQ(ViewEngineLock().Created, 0);
        HeadlessReset();
        HeadlessWindowReset();
        ResetWindowState();
        std::error_code ec;
        std::filesystem::current_path(savedCwd_, ec);
        std::filesystem::remove_all(dir_, ec);
        StartDirectory[0] = '\0';
    }
    std::filesystem::path dir_;
    std::filesystem::path savedCwd_;
    static void StartAndEnd(int windowMode)
    {
        ChangeWindowMode(windowMode);
        SetMainWindowCaption("Telva test");
        const int checkBefore = GraphHandleTable.CheckCounter();
        ASSERT_EQ(InitEngine(), 0);
        EXPECT_EQ(EngineUpFlag, 1);
        // With a screen, the 256 x 256 work graph was made and deleted
        // again, and the front screen is the draw screen. The graphs left
        // are the glyph caches of the fonts (default and debug text), which
        // register their deletion flags.
        const int screen = GetNoScreenSetting() == 0 ? 1 : 0;
        int fontGraphs = 0;
        for (int slot = 0; slot < GraphHandleTable.AreaEnd(); ++slot) {
            const GraphHandleData* g = GetGraphRecord(GraphHandleTable.HandleOfSlot(slot));
            if (g != nullptr) {
                EXPECT_NE(g->DeletionFlag, nullptr) << slot;
                ++fontGraphs;
            }
        }
        EXPECT_EQ(GraphHandleTable.CheckCounter(), (checkBefore + screen + fontGraphs) % 2048);
        EXPECT_EQ(GraphHandleTable.Count(), fontGraphs);
        EXPECT_EQ(gGraphics.Up, screen);
        if (screen) {
            EXPECT_EQ(GetDrawTarget(), -4);
        }
        EXPECT_EQ(gEngineRun.ComStarted, 1);
        EXPECT_EQ(TermEngine(), 0);
        EXPECT_EQ(EngineUpFlag, 0);
        EXPECT_EQ(gGraphics.Up, 0);
    }
};

TEST_F(EngineInitTest, WindowModeStartsAndEndsInOrder)
{
    StartAndEnd(1);
    const Trace log = LogLines();
    std::size_t started = LineAt(log, "ＣＯＭの初期化... 成功しました");
    std::size_t ended = LineAt(log, "ＣＯＭを終了... 完了", started);
    EXPECT_LT(started, ended);
    // The character-code buffer is set up after the screen layer.
    EXPECT_LT(LineAt(log, "文字コードバッファの初期化を行います... 完了しました", started), ended);
    // The graphics manager starts with the screen and ends before COM does.
    const auto lineWith = [&log](const std::string& text) {
        return static_cast<std::size_t>(std::find_if(log.begin(), log.end(), [&](const std::string& line) {
                                            return line.find(text) != std::string::npos;
                                        }) - log.begin());
    };
    const std::size_t graphicsUp = lineWith("グラフィック管理系の初期化は正常に終了しました");
    EXPECT_LT(started, graphicsUp);
    EXPECT_LT(graphicsUp, lineWith("グラフィック管理系の終了処理は正常に終了しました"));
    EXPECT_LT(lineWith("グラフィック管理系の終了処理は正常に終了しました"), ended);
    EXPECT_LT(ended, LineAt(log, "Alloc memory dump", ended));
    EXPECT_EQ(LineAt(log, "ＣＯＭを終了... 完了", ended + 1), log.size());
}

TEST_F(EngineInitTest, ShutdownReturnsToTheStartDirectory)
{
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    std::filesystem::create_directory(dir_ / "elsewhere");
    std::filesystem::current_path(dir_ / "elsewhere");
    EXPECT_EQ(TermEngine(), 0);
    EXPECT_EQ(std::filesystem::current_path(), dir_);
}

// A close request is refused while the engine runs with "close asks" on, but
// the shutdown's own close goes through: TermEngine ends.
TEST_F(EngineInitTest, ShutdownEndsWhenCloseAsks)
{
    ChangeWindowMode(1);
    gWin.Settings.CloseAsks = 1;
    ASSERT_EQ(InitEngine(), 0);
    HWND window = gWin.Run.MainWindow;
    HeadlessCloseRequest(window);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_TRUE(IsWindow(window));
    EXPECT_EQ(TermEngine(), 0);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(gWin.Run.EndState, 1);
    EXPECT_EQ(EngineUpFlag, 0);
    gWin.Settings.CloseAsks = 0;
}

TEST_F(EngineInitTest, FullScreenStartsAndEndsInOrder)
{
    StartAndEnd(0);
}

HWND MakeWindow(const char* className)
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = className;
    RegisterClassExA(&wc);
    return CreateWindowExA(0, className, className, WS_POPUP, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
}

// The window of another thread is in front; ours comes to the front past the
// foreground lock, whose time-out is put back, and the two threads' input is
// detached again.
TEST_F(EngineInitTest, ForceForegroundBringsTheWindowInFrontOfAnotherThreads)
{
    std::atomic<HWND> other{nullptr};
    std::atomic<bool> done{false};
    std::thread otherThread([&] {
        HWND made = MakeWindow("TelvaTestOther");
        SetForegroundWindow(made);
        other = made;
        // Activation is sent to the window's own thread: keep its queue served.
        while (!done) {
            MSG msg;
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        DestroyWindow(made);
    });
    while (!other) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    HWND ours = MakeWindow("TelvaTestOurs");
    SetForegroundWindow(other);
    ASSERT_EQ(GetForegroundWindow(), other.load());
    SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(std::uintptr_t{12345}), 0);

    ForceForeground(ours, 0);
    EXPECT_EQ(GetForegroundWindow(), ours);
    DWORD timeout = 0;
    SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    EXPECT_EQ(timeout, 12345u);
    EXPECT_EQ(AttachedThreadInputs(), 0);

    DestroyWindow(ours);
    done = true;
    otherThread.join();
}

TEST_F(EngineInitTest, NoScreenSettingSkipsTheScreenButSelectsBothScreens)
{
    SetNoScreenSetting(1);
    StartAndEnd(1);
}

TEST_F(EngineInitTest, Disable3DChoosesTheSoftwareScreenFirst)
{
    SetDisable3D(1);
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    EXPECT_EQ(gScreenState.SoftwareMode, 1);
    EXPECT_EQ(gScreenState.MemImgScreens, 1);
    TermEngine();
}

TEST_F(EngineInitTest, SoundFailureDoesNotStopStartUp)
{
    ChangeWindowMode(1);
    HeadlessFailCall("DirectSoundCreate", 1);
    EXPECT_EQ(InitEngine(), 0);
    EXPECT_EQ(TermEngine(), 0);
}

// A failure at each failing step gives -1 after the whole shutdown, which
// must end even when no main window was ever made (one pump pass, no more).
TEST_F(EngineInitTest, FailureAtEachFailingStepRunsTheWholeShutdown)
{
    struct Failure {
        const char* step;
        const char* fault;
    };
    const Failure failures[] = {
        {"COM", "CoInitialize"},
        {"main window", "CreateWindowExA"},
        {"input", "CoCreateInstance"},
    };
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.step);
        ResetWindowState();
        ChangeWindowMode(1);
        HeadlessFailCall(failure.fault, 1);
        EXPECT_EQ(InitEngine(), -1);
        const Trace log = LogLines();
        const bool windowTried = LineAt(log, "ソフトの２重起動検査... ２重起動はされていませんでした") < log.size();
        EXPECT_EQ(windowTried, failure.step[0] != 'C');
        EXPECT_EQ(GetMainWindowHwnd(), nullptr);
        EXPECT_EQ(gEngineRun.ComStarted, 0);
        EXPECT_EQ(EngineUpFlag, 0);
        if (failure.step[0] == 'C') {
            EXPECT_LT(LineAt(log, "ＣＯＭの初期化... ＣＯＭの初期化に失敗しました"), log.size());
        }
        HeadlessClearFaults();
        DestroyEngineLock();
    }
}

// Without a main window nothing can make the application active and no
// input can come: the entries that wait while it is inactive, and the wait
// for a key stroke, return at once, before start-up, after a start-up that
// failed before the window was made and after shutdown, and fail or do
// nothing. Without a screen the draws fail, clearing the screen too.
TEST_F(EngineInitTest, EntriesThatWaitForActivationReturnWithoutAMainWindow)
{
    WriteSheet("sheet.bmp");
    for (const char* fault : {"", "CoInitialize", "CreateWindowExA", "after shutdown"}) {
        SCOPED_TRACE(fault[0] == '\0' ? "before start-up" : fault);
        ResetWindowState();
        ChangeWindowMode(1);
        if (std::strcmp(fault, "after shutdown") == 0) {
            ASSERT_EQ(InitEngine(), 0);
            ASSERT_EQ(TermEngine(), 0);
        } else if (fault[0] != '\0') {
            HeadlessFailCall(fault, 1);
            ASSERT_EQ(InitEngine(), -1);
            HeadlessClearFaults();
        }
        ASSERT_EQ(gWin.Run.Active, 0);
        int cells[2] = {7, 7};
        int graph = 0, divided = 0, picture = 0, key = 1, any = 1, pad = 1, stroke = 1;
        std::vector<int> draws;
        const int blocks = gHeap.MemBlockCount;
        EXPECT_TRUE(EndsWithinASecond([&] {
            graph = LoadGraphFromFile("sheet.bmp");
            divided = LoadDivGraphFromFile("sheet.bmp", 2, 2, 1, 2, 2, cells);
            draws = {ClearScreen(), BlitGraph(0, 0, 0, 0), BlitGraphRotated(10, 10, 1.0, 0.5, 0, 0, 0),
                     PaintBox(0, 0, 8, 8, 1, 1), PaintBox(0, 0, 8, 8, 1, 0), PaintCircle(5, 5, 3, 1, 1),
                     PutStringWithFont(0, 0, "a", 1, 0, 0, 0)};
            key = TestKeyDown(0x01);
            any = ScanAnyInput();
            pad = ReadPadInputBits(0x1001);
            picture = SetInactivePicture("sheet.bmp", 0, 0);
            stroke = WaitAnyKeyStroke();
        }));
        EXPECT_EQ(draws, std::vector<int>(7, -1));
        EXPECT_EQ(stroke, 0);
        EXPECT_EQ(graph, -1);
        EXPECT_EQ(divided, -1);
        EXPECT_EQ(picture, -1);
        EXPECT_EQ(key, 0);
        EXPECT_EQ(any, 0);
        EXPECT_EQ(pad, 0);
        EXPECT_EQ(g_input.directInput, nullptr) << "input opened without a window";
        EXPECT_EQ(GetMainWindowHwnd(), nullptr);
        EXPECT_EQ(gEngineRun.ComStarted, 0);
        EXPECT_EQ(gHeap.MemBlockCount, blocks) << "nothing kept";
        DestroyEngineLock();
    }
}

// Shutdown goes on while the application is inactive (and not run in the
// background): it never waits for the window to be activated again.
TEST_F(EngineInitTest, ShutdownOfAnInactiveApplicationEnds)
{
    HeadlessClockSetSleepRule(true, 0);
    for (int windowMode : {1, 0}) {
        SCOPED_TRACE(windowMode);
        ResetWindowState();
        ChangeWindowMode(windowMode);
        ASSERT_EQ(InitEngine(), 0);
        ASSERT_EQ(CreateMaskScreen(), 0);  // its end draws (and would wait)
        {
            EngineLockHold hold;  // the message thread reads the active flag
            HeadlessActivate(GetMainWindowHwnd(), false);
            ASSERT_EQ(gWin.Run.Active, 0);
        }
        int result = -1;
        EXPECT_TRUE(EndsWithinASecond([&] { result = TermEngine(); }));
        EXPECT_EQ(result, 0);
        EXPECT_EQ(GetMainWindowHwnd(), nullptr);
        EXPECT_EQ(gGraphics.Up, 0);
    }
}

TEST_F(EngineInitTest, TwentyFourBitColourIsRefusedWithoutShutdown)
{
    struct Case {
        int desktopBits;
        int windowMode;
        int drawBits;
        int result;
    };
    const Case cases[] = {
        {24, 1, 16, -1},
        {24, 0, 16, 0},
        {16, 1, 24, -1},
        {32, 0, 24, -1},
        {32, 1, 32, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.desktopBits << " " << c.windowMode << " " << c.drawBits);
        ResetWindowState();
        ChangeWindowMode(c.windowMode);
        HeadlessSetDesktop(1280, 1024, c.desktopBits);
        gScreenState = ScreenState{};
        gScreenState.MemImgBits = c.drawBits;
        EXPECT_EQ(InitEngine(), c.result);
        const Trace log = LogLines();
        bool windowMade = LineAt(log, "ソフトの２重起動検査... ２重起動はされていませんでした") < log.size();
        EXPECT_EQ(windowMade, c.result == 0);
        if (c.result == -1) {
            // The log was started empty: the refusal is its only line.
            EXPECT_EQ(LogLines(), (Trace{"Telvaは２４ビットカラーモードに対応していません"}));
        }
        TermEngine();
    }
}

// A second start-up while the engine runs is refused at once: the running
// engine keeps its window, its screen, its graphs and its log, which gains
// one line.
TEST_F(EngineInitTest, SecondStartWhileRunningIsRefusedTouchingNothing)
{
    WriteSheet("sheet.bmp");
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    const int graph = LoadGraphFromFile("sheet.bmp");
    ASSERT_GE(graph, 0);
    HWND window = GetMainWindowHwnd();
    Trace expected = LogLines();
    EXPECT_EQ(InitEngine(), -1);
    expected.push_back("Telvaは既に初期化されています");
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(EngineUpFlag, 1);
    EXPECT_EQ(gGraphics.Up, 1);
    EXPECT_EQ(GetMainWindowHwnd(), window);
    EXPECT_EQ(BlitGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_GE(LoadGraphFromFile("sheet.bmp"), 0);
    EXPECT_EQ(TermEngine(), 0);
}

// TermEngine on a thread other than the main window's, again and again while
// the main thread goes on drawing: -1 at once with one log line each time,
// and the engine, and its lock, are left running for the main thread, which
// then ends it.
TEST_F(EngineInitTest, EndOnAnotherThreadIsRefusedAndTheEngineGoesOn)
{
    WriteSheet("sheet.bmp");
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    const int graph = LoadGraphFromFile("sheet.bmp");
    ASSERT_GE(graph, 0);
    constexpr int kEnds = 20;
    std::atomic<int> refused{0};
    std::atomic<bool> returned{false};
    // A TermEngine that waited for the window's close would never return,
    // and the main thread would then wait for the lock for good.
    std::mutex m;
    std::condition_variable done;
    bool finished = false;
    std::thread watchdog([&] {
        std::unique_lock hold(m);
        if (!done.wait_for(hold, std::chrono::seconds(20), [&] { return finished; })) {
            std::fprintf(stderr, "TermEngine on another thread did not return, or the engine stopped\n");
            std::fflush(stderr);
            std::_Exit(1);
        }
    });
    // A lock torn down by a refused end would be built again by the main
    // thread's next entry: the count of builds shows it. (Such a teardown
    // happens only when neither the main thread nor the message thread holds
    // or waits for the lock at that moment, hence the many ends.)
    const unsigned builds = ViewEngineLock().Builds;
    std::thread other([&] {
        for (int i = 0; i < kEnds; ++i) {
            refused += TermEngine() == -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        returned = true;
    });
    // The main thread draws meanwhile.
    for (int frame = 0; frame < 5 || !returned; ++frame) {
        EXPECT_EQ(BlitGraph(frame % 600, 0, graph, 0), 0);
        EXPECT_EQ(ProcessMessage(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    other.join();
    EXPECT_EQ(refused.load(), kEnds);
    const Trace log = LogLines();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         "TermEngine がメインウインドウを作成したスレッド以外から呼ばれました、終了処理は行いません"),
              kEnds);
    EXPECT_EQ(EngineUpFlag, 1);
    EXPECT_EQ(gGraphics.Up, 1);
    EXPECT_EQ(BlitGraph(0, 0, graph, 0), 0);
    EXPECT_EQ(PresentScreen(), 0);
    EXPECT_EQ(ProcessMessage(), 0);
    EXPECT_EQ(ViewEngineLock().Created, 1);
    EXPECT_EQ(ViewEngineLock().Builds, builds);
    EXPECT_EQ(TermEngine(), 0);
    EXPECT_EQ(EngineUpFlag, 0);
    {
        std::lock_guard hold(m);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
}

// A run of a program on the headless host's replay clock (the program's
// thread keeps the time: each of its sleeps moves the clock by the time
// asked, each reading by a microsecond) that starts the engine, ends it and
// starts it again: the numbers each start-up draws. `times` receives the
// clock and the count of the program's sleeps after each step.
std::vector<int> DrawsOfARunWithARestart(std::string* times)
{
    HeadlessReset();
    HeadlessWindowReset();
    ResetWindowState();
    gScreenState = ScreenState{};
    HeadlessClockUseReplayRules();
    std::vector<int> draws;
    const auto note = [times](const char* step) {
        *times += std::string(step) + " " + std::to_string(HeadlessClockNow()) + " us (" +
                  std::to_string(HeadlessClockSleeps()) + " sleeps); ";
    };
    for (int start = 0; start < 2; ++start) {
        ChangeWindowMode(1);
        EXPECT_EQ(InitEngine(), 0);
        note("started");
        for (int i = 0; i < 4; ++i) draws.push_back(PickRandomNumber(0x3FFFFFFF));
        // The message thread is mostly asleep between its passes, for real
        // time, when the program ends the engine.
        EXPECT_EQ(TermEngine(), 0);
        note("ended");
    }
    return draws;
}

// The same program on the same timeline gives the same run, a restart of the
// engine included: ending the engine moves the clock the same way whenever
// the message thread happens to end, so the second start-up is seeded alike.
TEST_F(EngineInitTest, RestartDrawsTheSameNumbersInEveryRunOnTheReplayClock)
{
    std::string firstTimes;
    const std::vector<int> first = DrawsOfARunWithARestart(&firstTimes);
    for (int run = 0; run < 3; ++run) {
        std::string times;
        EXPECT_EQ(DrawsOfARunWithARestart(&times), first) << "run " << run + 2 << ": " << times << "\nrun 1: " << firstTimes;
    }
}

// The fatal-error exit as a test sees it: the exit hook throws the code.
UINT RunFatal(void (*fatal)())
{
    HeadlessThrowOnExit();
    try {
        fatal();
    } catch (const HeadlessExit& exit) {
        return exit.code;
    }
    return 0;
}

TEST_F(EngineInitTest, FatalErrorLogsShutsDownAndExitsWithMinusOne)
{
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    LockEngine();
    EXPECT_EQ(RunFatal([] { FatalErrorExitFmt("%s %d", "fatal", 7); }), 0xFFFFFFFFu);
    const Trace log = LogLines();
    std::size_t message = LineAt(log, "fatal 7");
    std::size_t comEnded = LineAt(log, "ＣＯＭを終了... 完了", message);
    EXPECT_LT(message, comEnded);
    EXPECT_LT(comEnded, log.size());
    EXPECT_EQ(gGraphics.Up, 0);
    // The lock went with the process, although its holder never released it.
    EXPECT_EQ(ViewEngineLock().Created, 0);
}

// On a thread other than the main window's (the message thread), the main
// window and COM are left to the process's end: waiting for them would wait
// for the thread that is failing.
TEST_F(EngineInitTest, FatalErrorAwayFromTheMainThreadStillExits)
{
    // The thread below plays the message thread, so the real one is not started.
    HeadlessFailCall("CreateThread", 1, -1);
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    UINT code = 0;
    std::thread messageThread([&code] {
        LockEngine();
        code = RunFatal([] { FatalErrorExit("x"); });
    });
    messageThread.join();
    EXPECT_EQ(code, 0xFFFFFFFFu);
    EXPECT_EQ(gGraphics.Up, 0);
    EXPECT_EQ(gEngineRun.ComStarted, 1);
    EXPECT_EQ(TermEngine(), 0);
}

// A fatal error inside the fatal exit's own shutdown ends the process at once.
// The second error is raised from the shutdown's pump pass, through a window
// of the test's own that the pump serves.
std::atomic<int> g_failInShutdown{0};

LRESULT FailingPassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x8007u && g_failInShutdown.exchange(0) != 0) FatalErrorExit("again");
    return DefWindowProcA(window, message, wParam, lParam);
}

TEST_F(EngineInitTest, FatalErrorDuringItsShutdownExitsAtOnce)
{
    ChangeWindowMode(1);
    ASSERT_EQ(InitEngine(), 0);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FailingPassProc;
    wc.lpszClassName = "FailingPass";
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, "FailingPass", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    // Held from here on, as the message thread's passes read the extra
    // windows; the fatal exit takes the lock down with it.
    LockEngine();
    gWin.Run.ExtraWindows[0] = w;
    gWin.Run.ExtraWindowCount = 1;
    EXPECT_EQ(RunFatal([] {
                  g_failInShutdown = 1;
                  PostMessageA(gWin.Run.ExtraWindows[0], 0x8007u, 0, 0);
                  FatalErrorExit("first");
              }),
              0xFFFFFFFFu);
    EXPECT_EQ(g_failInShutdown.load(), 0);
    const Trace log = LogLines();
    EXPECT_EQ(LineAt(log, "again"), log.size());
    EXPECT_LT(LineAt(log, "first"), log.size());
    gWin.Run.ExtraWindowCount = 0;
    DestroyWindow(w);
    EXPECT_EQ(TermEngine(), 0);
}

}  // namespace
