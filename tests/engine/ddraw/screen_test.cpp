// The screen on the headless host, through engine start-up: the log of
// start-up and end, display-mode changes with their refusals and fallbacks,
// presented frames against what was drawn, pacing on the virtual clock, lost
// surfaces at present, and the mended faults (re-created object checked,
// waits bounded, a failed version-1 query, refused desktop depths).
#include <cstring>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/Telva.h"
#include "engine/ddraw/headless_engine_fixture.h"
#include "engine/ddraw/screen.h"
#include "engine/soft/memimg.h"
#include "engine/frame/base/clock.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/start/system_report.h"
#include "engine/frame/window/window_mode.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/keyboard_state.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/present.h"
#include "platform/host/headless/window_events.h"

namespace {

using Lines = std::vector<std::string>;

Lines LogLines()
{
    std::ifstream in("AppLog.txt", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Lines lines;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find("\r\n", at);
        if (end == std::string::npos) end = all.size();
        std::string line = all.substr(at, end - at);
        std::string text = line.substr(line.find(':') + 1);
        text.erase(0, text.find_first_not_of('\t'));
        lines.push_back(text);
        at = end + 2;
    }
    return lines;
}

// True when every text appears, in this order, each as the start of a line.
bool InOrder(const Lines& lines, const Lines& wanted)
{
    std::size_t at = 0;
    for (const std::string& w : wanted) {
        while (at < lines.size() && lines[at].rfind(w, 0) != 0) ++at;
        if (at == lines.size()) return false;
        ++at;
    }
    return true;
}

bool HasLine(const Lines& lines, const std::string& start)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
}

class Screen : public HeadlessEngineTest {
protected:
    void TearDown() override
    {
        EndEngine();
        EXPECT_EQ(DirectDrawLiveDevices(), 0);
        EXPECT_EQ(DirectDrawLiveSurfaces(), 0);
        ResetAndLeaveFolder();
    }
    static void Start(int windowMode, int disable3D = 0)
    {
        SetDisable3D(disable3D);
        ChangeWindowMode(windowMode);
        ASSERT_EQ(InitEngine(), 0);
        ASSERT_NE(gScreenState.DirectDrawObject, nullptr);
        SelectDrawTarget(-2);  // start-up ends on the front screen
    }
};

TEST_F(Screen, StartsAndEndsWithItsLogLinesInOrder)
{
    Start(1);
    TermEngine();
    EXPECT_TRUE(InOrder(LogLines(), {
                                        "DirectDraw 関連の初期化を行います",
                                        "DirectDraw オブジェクトの取得を行います....  成功",
                                        "引き続き初期化処理... 初期化に成功しました",
                                        "ビデオカードの情報",
                                        "ビデオカードドライバ:telva-display-headless",
                                        "ビデオメモリ総量:16.00MB",
                                        "画面モード変更処理を開始します",
                                        "画面モードの変更処理を開始します 640 x 480  16 bit ",
                                        "ウインドウモードにします",
                                        "画面モードの変更は正常に終了しました",
                                        "カラー情報",
                                        "A:00000000  B:00ff0000  G:0000ff00  B:000000ff",
                                        "出力画面用の DirectDrawSurface を作成します",
                                        "各スクリーンメモリの配置位置",
                                        "PrimaryBuffer : VIDEOMEMORY",
                                        "BaskBuffer : VIDEOMEMORY",
                                        "出力画面用の DirectDrawSurface の作成は正常に終了しました",
                                        "サーフェス間転送には",
                                        "スキャンラインの数:1024",
                                        // A 60 Hz frame measured in whole milliseconds: 16 or 17
                                        // by where the clock stands when the measure begins.
                                        "１フレーム当たりの時間は 1",
                                        "画面モード変更処理は正常に終了しました",
                                        "オーバーレイサーフェスは使用しません",
                                        "DirectDraw 関連の初期化は正常に終了しました",
                                        "DirectDraw 関連の終了処理をおこないます",
                                        "メインサーフェスを破棄をします... 完了しました",
                                        "画面モードを元に戻す処理は正常に終了しました",
                                        "ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します",
                                        "ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました",
                                        "DirectDraw 関連の終了処理は正常に終了しました",
                                    }));
    EXPECT_EQ(gScreenState.DirectDrawObject, nullptr);
    EXPECT_EQ(gScreenState.DirectDrawUp, 0);
}

// Holding Non-convert while the object is made skips the driver's lines and
// fields; the video memory is still reported.
TEST_F(Screen, TheNonConvertKeySkipsTheDriverQuery)
{
    gSystemInfo.DisplayDriverName[0] = '\0';
    HeadlessKeyboardKey(DIK_NOCONVERT, true);
    Start(1);
    const Lines log = LogLines();
    EXPECT_FALSE(HasLine(log, "ビデオカードドライバ:"));
    EXPECT_FALSE(HasLine(log, "ドライバ記述:"));
    EXPECT_TRUE(InOrder(log, {"ビデオカードの情報", "ビデオメモリ総量:16.00MB"}));
    EXPECT_STREQ(gSystemInfo.DisplayDriverName, "");
    HeadlessKeyboardKey(DIK_NOCONVERT, false);
}

// Only the front screen drawn in a window is the primary surface as target.
TEST_F(Screen, TheDrawTargetIsThePrimaryOnlyForTheFrontScreenInAWindow)
{
    for (const int windowMode : {1, 0}) {
        SCOPED_TRACE(windowMode);
        Start(windowMode);
        ASSERT_EQ(SelectDrawTarget(-4), 0);
        EXPECT_EQ(IsDrawTargetPrimary(), windowMode);
        ASSERT_EQ(SelectDrawTarget(-2), 0);
        EXPECT_EQ(IsDrawTargetPrimary(), 0);
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

// A held key is read as it stands, without taking the presses a later full
// read of the keyboard reports.
TEST(KeyState, ReadsTheKeyWithoutTakingItsPress)
{
    HeadlessReset();
    BYTE keys[256];
    GetKeyboardState(keys);
    EXPECT_EQ(GetKeyState(static_cast<int>(VK_NONCONVERT)), 0);
    HeadlessKeyboardKey(DIK_NOCONVERT, true);
    EXPECT_NE(GetKeyState(static_cast<int>(VK_NONCONVERT)) & 0x8000, 0);
    HeadlessKeyboardKey(DIK_NOCONVERT, false);
    EXPECT_EQ(GetKeyState(static_cast<int>(VK_NONCONVERT)), 0);
    GetKeyboardState(keys);
    EXPECT_EQ(keys[VK_NONCONVERT], 0x80);  // pressed since the last read
}

TEST_F(Screen, WindowModeTakesTheDesktopDepthAndFullScreenTheRequestedMode)
{
    struct Case {
        int windowMode;
        int desktopBits;
        bool is555;
        int bits, colourClass;
    };
    const Case cases[] = {
        {1, 32, false, 32, 2},
        {1, 16, false, 16, 0},
        {1, 16, true, 16, 1},
        {0, 32, false, 16, 0},
        {0, 32, true, 16, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.windowMode << " " << c.desktopBits << " " << c.is555);
        HeadlessSetDesktop(1280, 1024, c.desktopBits);
        HeadlessSetDisplay555(c.is555);
        Start(c.windowMode);
        EXPECT_EQ(gScreenState.ScreenBits, c.bits);
        EXPECT_EQ(gScreenState.ScreenColorClass, c.colourClass);
        EXPECT_EQ(gScreenState.DisplayModeChanged, c.windowMode == 0 ? 1 : 0);
        EXPECT_EQ(GetDrawColorBits(), c.bits);
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

// Fills the back screen with a pattern of raw values that depends on x, y
// and seed, and gives what each pixel holds.
struct Pattern {
    static DWORD Value(int x, int y, int seed, int bits)
    {
        const DWORD v = static_cast<DWORD>(x * 7 + y * 131 + seed * 977);
        return bits == 16 ? (v & 0xFFFF) : (v & 0xFFFFFF);
    }
    static void Draw(DirectDrawSurface* s, int seed)
    {
        DDSURFACEDESC2 lock{};
        lock.dwSize = sizeof lock;
        ASSERT_EQ(s->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
        const int bits = static_cast<int>(lock.ddpfPixelFormat.dwRGBBitCount);
        for (DWORD y = 0; y < lock.dwHeight; ++y) {
            BYTE* row = static_cast<BYTE*>(lock.lpSurface) + static_cast<std::ptrdiff_t>(y) * lock.lPitch;
            for (DWORD x = 0; x < lock.dwWidth; ++x) {
                const DWORD v = Value(static_cast<int>(x), static_cast<int>(y), seed, bits);
                for (int b = 0; b < bits / 8; ++b) row[x * (bits / 8) + b] = static_cast<BYTE>(v >> (8 * b));
            }
        }
        s->Unlock(nullptr);
    }
    // Mismatching pixels of the last presented frame against the pattern.
    static long Mismatches(int seed)
    {
        const HeadlessFrame f = HeadlessLastFrame();
        long bad = 0;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) bad += f.At(x, y) != Value(x, y, seed, f.bits);
        return bad;
    }
};

TEST_F(Screen, PresentedFramesShowWhatWasDrawnIntoTheBackSurface)
{
    struct Case {
        int windowMode;
        int desktopBits;
    };
    for (const Case c : {Case{1, 16}, Case{1, 32}, Case{0, 32}}) {
        SCOPED_TRACE(::testing::Message() << c.windowMode << " " << c.desktopBits);
        HeadlessSetDesktop(1280, 1024, c.desktopBits);
        Start(c.windowMode);
        SetVSyncWait(0);
        for (int frame = 1; frame <= 3; ++frame) {
            Pattern::Draw(gScreenState.BackSurface, frame);
            const long before = HeadlessPresentCount();
            ASSERT_EQ(PresentScreenBody(), 0);
            EXPECT_EQ(HeadlessPresentCount(), before + 1);
            const HeadlessFrame f = HeadlessLastFrame();
            EXPECT_EQ(f.width, 640);
            EXPECT_EQ(f.height, 480);
            EXPECT_EQ(f.bits, gScreenState.ScreenBits);
            EXPECT_EQ(Pattern::Mismatches(frame), 0);
            if (c.windowMode == 1) {
                // The primary, whose client part the window shows, holds the frame as well.
                RECT client{};
                GetClientScreenRect(&client);
                DDSURFACEDESC2 lock{};
                lock.dwSize = sizeof lock;
                ASSERT_EQ(gScreenState.PrimarySurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
                const int bpp = static_cast<int>(lock.ddpfPixelFormat.dwRGBBitCount / 8);
                long bad = 0;
                for (int y = 0; y < 480; ++y) {
                    const BYTE* row = static_cast<const BYTE*>(lock.lpSurface) +
                                      static_cast<std::ptrdiff_t>(client.top + y) * lock.lPitch +
                                      static_cast<std::ptrdiff_t>(client.left) * bpp;
                    bad += std::memcmp(row, f.pixels.data() + static_cast<std::size_t>(y) * 640 * bpp,
                                       static_cast<std::size_t>(640 * bpp)) != 0;
                }
                gScreenState.PrimarySurface->Unlock(nullptr);
                EXPECT_EQ(bad, 0) << "rows of the primary unlike the presented frame";
            }
        }
        EXPECT_GE(GetPresentCount(), 3u);
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

TEST_F(Screen, SoftwareScreenPresentsItsImageInBothDepths)
{
    for (int desktopBits : {16, 32}) {
        SCOPED_TRACE(desktopBits);
        HeadlessSetDesktop(1280, 1024, desktopBits);
        Start(1, 1);
        ASSERT_EQ(gScreenState.MemImgScreens, 1);
        SetVSyncWait(0);
        SelectDrawTarget(-2);
        const int red = MakeScreenColor(255, 0, 0);
        ASSERT_EQ(PaintBox(10, 20, 110, 70, red, 1), 0);
        ASSERT_EQ(PresentScreenBody(), 0);
        EXPECT_EQ(gScreenState.FrontMemImgStale, 1);
        const HeadlessFrame f = HeadlessLastFrame();
        ASSERT_EQ(f.width, 640);
        // The software images are 16-bit; on a 32-bit display they are converted.
        EXPECT_EQ(f.At(10, 20), desktopBits == 16 ? 0xF800u : 0xF80000u);
        EXPECT_EQ(f.At(109, 69), desktopBits == 16 ? 0xF800u : 0xF80000u);
        EXPECT_EQ(f.At(110, 69), 0u);
        EXPECT_EQ(f.At(9, 20), 0u);
        // The kept lock of the back surface is valid again after the present.
        ASSERT_EQ(PaintBox(0, 0, 1, 1, red, 1), 0);
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

TEST_F(Screen, WindowScaleStretchesThePresentIntoTheClientArea)
{
    Start(1);
    SetVSyncWait(0);
    gWin.Settings.WindowScale = 1.5;
    ApplyWindowStyle();
    Pattern::Draw(gScreenState.BackSurface, 4);
    ASSERT_EQ(PresentScreenBody(), 0);
    const HeadlessFrame f = HeadlessLastFrame();
    ASSERT_EQ(f.width, 960);
    ASSERT_EQ(f.height, 720);
    // Nearest pixel: destination x maps to source (2x + 1) * 640 / 1920.
    const int bits = gScreenState.ScreenBits;
    for (int x : {0, 1, 2, 3, 500, 959})
        for (int y : {0, 2, 719}) EXPECT_EQ(f.At(x, y), Pattern::Value((2 * x + 1) / 3, (2 * y + 1) / 3, 4, bits));
}

TEST_F(Screen, FullScreenFlipsShowEachFrameInTurn)
{
    for (DWORD memory : {4u << 20, 16u << 20}) {
        SCOPED_TRACE(memory);
        HeadlessSetVideoMemory(memory);
        Start(0);
        EXPECT_EQ(gScreenState.PrimarySurface->chain_.size(), memory < (8u << 20) ? 1u : 2u);
        for (int frame = 1; frame <= 4; ++frame) {
            Pattern::Draw(gScreenState.BackSurface, frame);
            ASSERT_EQ(PresentScreenBody(), 0);
            EXPECT_EQ(Pattern::Mismatches(frame), 0) << frame;
        }
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

// The frame time is the first of the samples T0, T1, T2 that recurs later in
// its batch. The clock moves only with this thread, so where a start-up
// begins in the display's frame decides the samples.
TEST_F(Screen, PacingHoldsPresentsToTheRefreshRate)
{
    struct Case {
        int hz;
        ULONGLONG clockStart;  // microseconds
        Lines samples;         // the last batch's log lines
        int frameTime;
    };
    const Case cases[] = {
        // T0 recurs only in T3 (T1 and T2 match earlier in the batch).
        {60, 0, {"Tri00:17 msec", "Tri01:16 msec", "Tri02:16 msec", "Tri03:17 msec"}, 17},
        // The shorter time first: not the nearest to 1000 / 60 ms.
        {60, 7000, {"Tri00:16 msec", "Tri01:16 msec", "Tri02:17 msec", "Tri03:17 msec"}, 16},
        {75, 0, {"Tri00:13 msec", "Tri01:13 msec", "Tri02:14 msec", "Tri03:13 msec"}, 13},
        // T0 is the odd one out: T1, repeated after it, is the frame time.
        {85, 1000, {"Tri00:11 msec", "Tri01:12 msec", "Tri02:12 msec", "Tri03:12 msec"}, 12},
        {144, 1000, {"Tri00:7 msec", "Tri01:6 msec", "Tri02:6 msec", "Tri03:6 msec"}, 6},
    };
    // Sleeps leave the clock alone here: the message thread sleeps too, and
    // its readings do not move the clock.
    HeadlessClockSetSleepRule(false, 0);
    HeadlessClockOwnThread();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hz << " Hz from " << c.clockStart);
        std::remove("AppLog.txt");
        HeadlessSetRefreshRate(c.hz);
        HeadlessClockSet(c.clockStart);
        Start(1);
        const Lines log = LogLines();
        const auto first = std::find_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("Tri00:", 0) == 0; });
        ASSERT_GE(std::distance(first, log.end()), 4);
        EXPECT_EQ(Lines(first, first + 4), c.samples);
        EXPECT_EQ(gScreenState.FrameTime, c.frameTime);
        EXPECT_EQ(gScreenState.PaceThreshold, (2 * c.frameTime - 4) / 3);
        const ULONGLONG begin = HeadlessClockNow();
        constexpr int kFrames = 120;
        for (int i = 0; i < kFrames; ++i) ASSERT_EQ(PresentScreenBody(), 0);
        const double seconds = static_cast<double>(HeadlessClockNow() - begin) / 1e6;
        EXPECT_NEAR(kFrames / seconds, c.hz, c.hz * 0.05);
        TermEngine();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
}

// The paced wait before a present sleeps out the time left in one go, not a
// millisecond at a time: a frame wakes the program a few times, not once per
// millisecond of the wait.
TEST_F(Screen, PacingSleepsTheTimeLeftAtOnce)
{
    HeadlessSetRefreshRate(60);
    Start(1);
    ASSERT_GT(gScreenState.PaceThreshold, 4);
    HeadlessClockOwnThread();
    HeadlessClockSetSleepRule(true, 0);
    constexpr int kFrames = 30;
    const ULONGLONG sleeps = HeadlessClockSleeps();
    const ULONGLONG begin = HeadlessClockNow();
    for (int i = 0; i < kFrames; ++i) ASSERT_EQ(PresentScreenBody(), 0);
    const double seconds = static_cast<double>(HeadlessClockNow() - begin) / 1e6;
    EXPECT_NEAR(kFrames / seconds, 60, 3);
    EXPECT_LE(HeadlessClockSleeps() - sleeps, 2u * kFrames);
    TermEngine();
    ResetWindowState();
    gScreenState = ScreenState{};
}

TEST_F(Screen, ADeviceWithoutVerticalBlankUsesThePacingDefaultAndEndsEveryWait)
{
    HeadlessFailCall("device with no vertical blank", 1, -1);
    Start(1);
    EXPECT_EQ(gScreenState.FrameTime, -1);
    EXPECT_EQ(gScreenState.PaceThreshold, -1);
    const Lines log = LogLines();
    EXPECT_TRUE(HasLine(log, "垂直同期信号を取得できないため"));
    EXPECT_TRUE(HasLine(log, "１フレームの時間を正常に取得できませんでした"));
    EngineLockHold hold;  // the waits run pump passes, as the message thread does
    for (int i = 0; i < 5; ++i) EXPECT_EQ(PresentScreenBody(), 0);
    EXPECT_EQ(WaitVerticalBlanks(2), 0);
    EXPECT_EQ(WaitVerticalBlanks(0), 0);
}

TEST_F(Screen, ModeChangesFallBackWhenTheDisplayRefuses)
{
    Start(0);
    struct Case {
        int refusals;  // SetDisplayMode calls refused in a row
        int result;
        int width, bits;
    };
    EngineLockHold hold;  // the mode changes run pump passes
    const Case cases[] = {
        {0, 0, 800, 32},   // the mode as asked
        {2, -1, 640, 16},  // with and without refresh rate refused: the previous mode again
        {3, -2, 640, 16},  // the previous mode refused too: 640 x 480 x 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refusals);
        ASSERT_EQ(SetScreenMode(640, 480, 16, 1, -1), 0);
        if (c.refusals > 0) HeadlessFailCall("refuse display mode", 1, c.refusals);
        EXPECT_EQ(SetScreenMode(800, 600, 32, 0, -1), c.result);
        HeadlessClearFaults();
        EXPECT_EQ(gScreenState.ScreenWidth, c.width);
        EXPECT_EQ(gScreenState.ScreenBits, c.bits);
        EXPECT_EQ(gScreenState.DisplayModeChanged, 1);
        EXPECT_NE(gScreenState.PrimarySurface, nullptr);
        EXPECT_EQ(GetPresentCount(), 0u);
    }
    // Nothing to change: nothing happens.
    EXPECT_EQ(SetScreenMode(-1, -1, -1, 0, -1), 0);
}

TEST_F(Screen, ModeChangesStayTwoSecondsApart)
{
    Start(1);
    const int before = gScreenState.LastModeChangeTime;
    HeadlessClockAdvance(500000);
    EngineLockHold hold;
    ASSERT_EQ(SetScreenMode(-1, -1, -1, 1, -1), 0);
    // The change began 2060 ms after the previous one (the clock moves with sleeps).
    EXPECT_GE(gScreenState.LastModeChangeTime - before, 2060);
}

TEST_F(Screen, ALostChainAtPresentIsRestoredLater)
{
    Start(0);
    HeadlessFailCall("lose surfaces", 1);
    EXPECT_EQ(PresentScreenBody(), 0);  // the flip fails quietly
    EXPECT_EQ(gScreenState.PrimarySurface->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(gScreenState.BackSurface->IsLost(), DDERR_SURFACELOST);
    const long shown = HeadlessPresentCount();
    EXPECT_EQ(PresentScreenBody(), 0);
    EXPECT_EQ(HeadlessPresentCount(), shown);
    EXPECT_EQ(RestoreLostScreenSurfaces(), 0);
    EXPECT_EQ(gScreenState.BackSurface->IsLost(), DD_OK);
    Pattern::Draw(gScreenState.BackSurface, 9);
    EXPECT_EQ(PresentScreenBody(), 0);
    EXPECT_EQ(Pattern::Mismatches(9), 0);
}

TEST_F(Screen, AFailedVersion1QueryLeavesNoCapsAndNoOverlay)
{
    HeadlessFailCall("fail version-1 query", 1);
    Start(1);
    DDCAPS caps{};
    caps.dwSize = 1;
    GetDirectDrawCaps(&caps);
    EXPECT_EQ(caps.dwSize, 0u);
    EXPECT_EQ(gScreenState.OverlayFormatIndex, -1);
    EXPECT_EQ(GetOverlayPixelFormat(), nullptr);
}

TEST_F(Screen, AFailedObjectAfterAModeChangeEndsTheProgram)
{
    Start(1);
    HeadlessFailCall("refuse device creation", 1);
    HeadlessThrowOnExit();
    bool exited = false;
    LockEngine();  // the fatal exit takes the lock down with it
    try {
        SetScreenMode(-1, -1, -1, 1, -1);
    } catch (const HeadlessExit&) {
        exited = true;
    }
    EXPECT_TRUE(exited);
    EXPECT_TRUE(HasLine(LogLines(), "DirectDrawオブジェクトの作成に失敗しました"));
}

// A 24-bit desktop is refused in window mode; an 8-bit one runs with the
// screen palette.
TEST_F(Screen, OnlyATwentyFourBitDesktopIsRefused)
{
    for (int bits : {8, 24}) {
        SCOPED_TRACE(bits);
        HeadlessSetDesktop(1280, 1024, bits);
        ResetWindowState();
        gScreenState = ScreenState{};
        ChangeWindowMode(1);
        HeadlessThrowOnExit();
        bool exited = false;
        try {
            InitEngine();
        } catch (const HeadlessExit&) {
            exited = true;
        }
        EXPECT_FALSE(exited);
        if (bits == 8) {
            EXPECT_NE(gScreenState.DirectDrawObject, nullptr);
            EXPECT_EQ(gScreenState.ScreenBits, 8);
            EXPECT_NE(gScreenState.Palette, nullptr);
            TermEngine();
        } else {
            // The engine's own start refuses 24 bits before the screen starts.
            EXPECT_EQ(gScreenState.DirectDrawObject, nullptr);
        }
        HeadlessReset();
        HeadlessClockSetTimerStep(100);
        HeadlessClockSetSleepRule(true, 0);
    }
}

TEST_F(Screen, ScreenColoursFollowTheScreenFormat)
{
    HeadlessSetDesktop(1280, 1024, 16);
    HeadlessSetDisplay555(true);
    Start(1);
    EXPECT_EQ(MakeScreenColorBody(255, 0, 0), 0xFC00);  // the bit of no channel is set
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(SplitScreenColor(0x03E0, &r, &g, &b), 0);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(g, 255);
    EXPECT_EQ(b, 0);
    MEMIMG img;
    ASSERT_EQ(CreateMemImg(&img, 2, 2, -1), 0);
    EXPECT_EQ(img.ColorType, 0);
    FreeMemImg(&img);
}

}  // namespace
