// Creating and destroying the main window.
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "engine/frame/start/engine_lock.h"
#include "engine/frame/window/window_shape.h"
#include "platform/window/window_readout.h"
#include "tests/engine/frame/window/engine_window_fixture.h"

using namespace engine_window_test;

namespace {

using MainWindowCreate = EngineWindowTest;

// Creates the window from the fixture's defaults alone: window mode, scale left as it is, no icon
// and no caption set. Each later check therefore pins a value that CreateMainWindow chose by
// itself.
TEST_F(MainWindowCreate, WindowModeGivesA640x480ClientCentredOnTheDesktop)
{
    ASSERT_EQ(CreateMainWindow(), 0);
    HWND w = gWin.Run.MainWindow;
    ASSERT_NE(w, nullptr);
    const std::string log = HeadlessTakeDebugOutput();
    // InOrder lets other log text stand between these lines but not a changed order. The memory
    // line follows from SetUp: 256 * 1048576 + 524288 bytes is 256.50 MB. The last line appears
    // because SetUp makes CreateThread fail, and creation must still return 0.
    EXPECT_TRUE(InOrder(log, {
                                 "ソフトの２重起動検査... ２重起動はされていませんでした\r\n",
                                 "メモリ総量:512.00MB  空きメモリ領域:256.50MB \r\n",
                                 "ソフトの実行優先レベルを上げました\r\n",
                                 "ウインドウクラスを登録します... 登録に成功しました\r\n",
                                 "ウインドウモード起動用のウインドウを作成します\r\n",
                                 "ＩＭＥを無効にしました\r\n",
                                 "ウインドウスタイルをウインドウモード用に変更します... 完了\r\n",
                                 "ProcessMessage をひたすら呼びつづけるスレッドの立ち上げに失敗しました\r\n",
                             }));
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // Frame model: 3 + 2 on each side, 19 of caption: 650 x 509, centred.
    RECT window{};
    GetWindowRect(w, &window);
    // That gives 315 for left and 257 for top: 1024 - 509 is 515, and the integer division drops
    // the half pixel.
    EXPECT_EQ(window.left, (1280 - 650) / 2);
    EXPECT_EQ(window.top, (1024 - 509) / 2);
    EXPECT_EQ(window.right - window.left, 650);
    // ClientScreenRect is the client area in screen coordinates, so it sits inside the frame: 5 in
    // from the left, and 5 + 19 = 24 down because of the caption.
    EXPECT_EQ(gWin.Run.ClientScreenRect.left, window.left + 5);
    EXPECT_EQ(gWin.Run.ClientScreenRect.top, window.top + 24);
    EXPECT_EQ(gWin.Run.ClientScreenRect.right - gWin.Run.ClientScreenRect.left, 640);
    // The bits are WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_SYSMENU and WS_MINIMIZEBOX; the extended
    // style below is WS_EX_WINDOWEDGE with WS_EX_CLIENTEDGE.
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE), 0x90CA0000);  // visible after the first fit
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_EXSTYLE), 0x300);
    EXPECT_EQ(gWin.Run.VisibleStyleFlag, 1);

    EXPECT_FALSE(WindowImeEnabled(w));
    // Starts as TRUE so that the FALSE expected below can only come from the query.
    BOOL saver = TRUE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0);
    EXPECT_FALSE(saver);
    EXPECT_EQ(gWin.Run.Active, 1);
    EXPECT_EQ(gWin.Run.CreatingWindow, 0);
    EXPECT_EQ(gWin.Run.CharMode, 1);
    EXPECT_EQ(gWin.Run.DesktopWidth, 1280);
    EXPECT_EQ(gWin.Run.DesktopBits, 32);
    EXPECT_EQ(gWin.Run.MainThreadId, GetCurrentThreadId());
    EXPECT_EQ(GetCursorShowSetting(), 1);
    // Win32 keeps a display counter for the cursor and draws it while the counter is zero or more,
    // so the setting and the counter are checked separately.
    EXPECT_GE(CursorDisplayCount(), 0);
    char caption[32];
    GetWindowTextA(w, caption, sizeof caption);
    EXPECT_STREQ(caption, "Telva");  // an empty caption becomes the class name
    EXPECT_EQ(IconResourceId(WindowClassIcon("Telva")), IDI_APPLICATION);
}

TEST_F(MainWindowCreate, FullScreenCoversTheScreenWithThePopupStyle)
{
    // The mode must be set before creation, which reads it to pick the style, the position and the
    // cursor state.
    gWin.Settings.WindowMode = 0;
    gWin.Settings.IconId = 101;
    std::strcpy(gWin.Settings.Caption, " VOLKIRAN");
    ASSERT_EQ(CreateMainWindow(), 0);
    HWND w = gWin.Run.MainWindow;
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"フルスクリーンモード用のウインドウを作成します\r\n",
                                                    "カーソルを不可視にしました\r\n",
                                                    "ＩＭＥを無効にしました\r\n"}));
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    // The window takes the 640 x 480 of the game screen, not the 1280 x 1024 of the desktop.
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(r.bottom, 480);
    // WS_VISIBLE is masked out, so this check holds whether or not the window is shown yet; what
    // remains is WS_POPUP alone, without caption or border.
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE), 0x80000000);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_EXSTYLE), 0x8);
    EXPECT_EQ(GetCursorShowSetting(), 0);
    EXPECT_LT(CursorDisplayCount(), 0);
    char caption[32];
    GetWindowTextA(w, caption, sizeof caption);
    EXPECT_STREQ(caption, " VOLKIRAN");
    EXPECT_EQ(IconResourceId(WindowClassIcon("Telva")), 101);
}

TEST_F(MainWindowCreate, SettingsSurviveAndTheRestStartsOver)
{
    gWin.Settings.WindowScale = 1.5;
    gWin.Settings.RunInBackground = 1;
    // Leftovers of an earlier run. CreateMainWindow has to clear the whole set, since a Quit still
    // at 1 would end the first pass of the pump.
    gWin.Run.Quit = 1;
    gWin.Run.PendingModeSwitch = 1;
    gWin.Run.BlockSystemKeys = 1;
    ASSERT_EQ(CreateMainWindow(), 0);
    EXPECT_EQ(gWin.Settings.RunInBackground, 1);
    EXPECT_EQ(gWin.Run.Quit, 0);
    EXPECT_EQ(gWin.Run.PendingModeSwitch, 0);
    EXPECT_EQ(gWin.Run.BlockSystemKeys, 0);
    RECT client{};
    GetClientRect(gWin.Run.MainWindow, &client);
    // 640 * 1.5 and 480 * 1.5, which shows that the scale set before creation was kept and used.
    EXPECT_EQ(client.right, 960);
    EXPECT_EQ(client.bottom, 720);
}

TEST_F(MainWindowCreate, DoubleStartIsRefusedUnlessAllowed)
{
    // The check for a second start looks for a window of the engine's class name, so a foreign one
    // with that name is enough to trigger it.
    HeadlessAddForeignWindow("Telva");
    EXPECT_EQ(CreateMainWindow(), -1);
    // Compared as a whole: the refusal comes before the memory report, the class registration and
    // anything else that logs.
    EXPECT_EQ(HeadlessTakeDebugOutput(), "ソフトの２重起動検査... ２重起動されています、ソフトを終了します\r\n");
    EXPECT_EQ(gWin.Run.MainWindow, nullptr);
    EXPECT_EQ(DestroyMainWindow(), 0);  // nothing to take down, and no wait

    // The foreign window is still there, so this second start meets the same finding and goes on
    // only because of the setting.
    gWin.Settings.AllowDoubleStart = 1;
    EXPECT_EQ(CreateMainWindow(), 0);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"２重起動されていますが続行します\r\n"}));
}

TEST_F(MainWindowCreate, FailuresLeaveNoClassBehindSoALaterStartSucceeds)
{
    // Breaks creation at two successive steps. The second round logs a successful registration, so
    // the first fault no longer acts by then.
    HeadlessFailCall("RegisterClassExA", 1);
    EXPECT_EQ(CreateMainWindow(), -1);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"ウインドウクラスの登録に失敗しました\r\n"}));

    HeadlessFailCall("CreateWindowExA", 1);
    EXPECT_EQ(CreateMainWindow(), -1);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"登録に成功しました\r\n", "ウインドウの作成に失敗しました\r\n"}));
    // The class was registered before the window failed and must be taken back, because Win32
    // refuses to register a class name that already exists in the process.
    EXPECT_FALSE(WindowClassRegistered("Telva"));
    EXPECT_EQ(gWin.Run.MainWindow, nullptr);

    EXPECT_EQ(CreateMainWindow(), 0);
}

TEST_F(MainWindowCreate, CreationPumpsForTwoHundredMillisecondsOfTheClock)
{
    // Stops the clock's own movement on timer readings and sleeps, so that the pass action below
    // is what drives it.
    HeadlessClockSetTimerStep(0);
    HeadlessClockSetSleepRule(false, 0);
    HeadlessSetCounterFrequency(0);  // no timer race
    // Time moves only when the pump serves its windows: 10 ms a pass. The
    // window joins the pump as soon as the main window exists.
    g_passes = 0;
    // The clock counts microseconds: 10000 is 10 ms.
    g_passAction = [] { HeadlessClockAdvance(10000); };
    // Static, so that the hook below can use it without a capture.
    static HWND passWindow;
    passWindow = MakePassWindow();
    gWin.Settings.MessageHook = [](HWND, UINT message, WPARAM, LPARAM) {
        // WM_CREATE arrives inside CreateMainWindow, after the run state was cleared and before
        // the pumping starts. Joining before the call would be lost with the old run state.
        if (message == WM_CREATE) JoinPassWindow(passWindow);
    };
    ASSERT_EQ(CreateMainWindow(), 0);
    gWin.Settings.MessageHook = nullptr;
    // 200 ms at 10 ms a pass.
    EXPECT_EQ(g_passes.load(), 20);
}

TEST_F(MainWindowCreate, DestroyingUndoesCreation)
{
    HWND w = Started();
    DestroyMainWindow();
    EXPECT_FALSE(IsWindow(w));
    EXPECT_EQ(gWin.Run.MainWindow, nullptr);
    EXPECT_EQ(gWin.Run.Quit, 1);
    EXPECT_FALSE(WindowClassRegistered("Telva"));
    // Starts as FALSE, so the TRUE below proves that the screen saver was switched on again.
    BOOL saver = FALSE;
    SystemParametersInfoA(SPI_GETSCREENSAVEACTIVE, 0, &saver, 0);
    EXPECT_TRUE(saver);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"ウインドウを閉じようとしています\r\n",
                                                    "ウインドウが破棄されようとしています\r\n",
                                                    "ソフトを終了する準備が整いました\r\n"}));
    EXPECT_EQ(GetCursorShowSetting(), 1);
}

TEST_F(MainWindowCreate, ShutdownClosesAWindowWhoseCloseWasRefusedBefore)
{
    gWin.Settings.CloseAsks = 1;
    HWND w = Started();
    // The request only waits in the queue; the pass on the next line handles it and leaves the
    // window standing.
    HeadlessCloseRequest(w);
    EXPECT_EQ(ProcessMessageBody(), 0);  // close asks: the running engine keeps it
    EXPECT_TRUE(IsWindow(w));
    EXPECT_EQ(gWin.Run.EndState, 4);
    // Sets the shutdown state by hand. CloseAsks is still 1, so DestroyMainWindow must get past
    // the refusal that held a moment ago.
    gWin.Run.Closing = 1;
    gWin.Run.EndState = 1;  // shutdown has begun
    DestroyMainWindow();
    EXPECT_FALSE(IsWindow(w));
}

// The message thread: a pass under the lock about every 17 ms, ending on quit.

TEST_F(MainWindowCreate, MessageThreadRunsPassesUntilQuit)
{
    // Removes the CreateThread fault that SetUp installed, without which no message thread would
    // start.
    HeadlessClearFaults();
    HeadlessSetRealSleepCap(17);
    // The thread's passes need this lock, so holding it keeps them from running until the handle
    // and the id have been read.
    LockEngine();
    ASSERT_EQ(CreateMainWindow(), 0);
    ASSERT_NE(gWin.Run.MessageThread, nullptr);
    // The thread's passes empty its queue: one message is kept waiting and
    // each one taken is a pass seen.
    const DWORD thread = gWin.Run.MessageThreadId;
    ASSERT_NE(thread, 0u);
    int passes = 0;
    UnlockEngine();
    timespec begin{}, now{};
    clock_gettime(CLOCK_MONOTONIC, &begin);
    for (;;) {  // 340 ms of real time
        clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - begin.tv_sec) * 1000 + (now.tv_nsec - begin.tv_nsec) / 1000000 >= 340) break;
        // An empty queue means the last posted message was taken. The first count comes before
        // anything was posted, so the total can be one higher than the passes really seen.
        if (ThreadQueueLength(thread) == 0) {
            ++passes;
            PostThreadMessageA(thread, WM_USER + 211, 0, 0);
        }
        usleep(1000);
    }
    LockEngine();
    // About 20 passes; wide bounds for a loaded machine.
    EXPECT_GE(passes, 4);
    // Twice the 340 / 17 = 20 passes expected; a thread that spins without sleeping would exceed
    // it.
    EXPECT_LE(passes, 40);
    DestroyMainWindow();  // waits for the thread's end
    EXPECT_EQ(gWin.Run.MessageThreadEnded, 1);
    EXPECT_EQ(gWin.Run.MessageThread, nullptr);
    UnlockEngine();
}

}  // namespace
