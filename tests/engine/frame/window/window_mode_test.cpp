// Window mode, style and placement.
#include "engine/ddraw/screen.h"
#include "engine/graphics/render_state.h"
#include <cmath>
#include <string>

#include "engine/frame/window/window_shape.h"
#include "platform/window/window_readout.h"
#include "tests/engine/frame/window/engine_window_fixture.h"

using namespace engine_window_test;

namespace {

using WindowMode = EngineWindowTest;

TEST_F(WindowMode, BeforeStartUpAChangeOnlyStoresTheMode)
{
    // SetUp chose window mode, so the test starts from full screen to make the first call a real
    // change.
    gWin.Settings.WindowMode = 0;
    EXPECT_EQ(ChangeWindowModeBody(1), 0);
    EXPECT_EQ(HeadlessTakeDebugOutput(), "ChangeWindowMode実行 \r\nウインドウモードフラグが立てられました\r\n");
    EXPECT_EQ(IsWindowMode(), 1);
    EXPECT_EQ(GetMainWindowHwnd(), nullptr);
    EXPECT_EQ(ChangeWindowModeBody(1), 0);
    // Asking for the mode already set logs the call and stops there.
    EXPECT_EQ(HeadlessTakeDebugOutput(), "ChangeWindowMode実行 \r\n");
    EXPECT_EQ(ChangeWindowModeBody(0), 0);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"ウインドウモードフラグが倒されました\r\n"}));
}

TEST_F(WindowMode, SwitchingAfterStartUpWaitsForTheDisplayChange)
{
    HWND w = Started();
    // A fresh screen state and a running DirectDraw give the switch a display mode to change;
    // without them it ends as in the next test.
    gScreenState = ScreenState{};
    SetScreenMainWindow(w);
    ASSERT_EQ(InitDirectDraw(), 0);
    // Cleared first, so that the 1 below can only come from this switch.
    gWin.Run.DisplayChanged = 0;
    EXPECT_EQ(ChangeWindowModeBody(0), 0);
    EXPECT_EQ(gWin.Run.DisplayChanged, 1);  // the full-screen display mode was announced
    EXPECT_EQ(gScreenState.DisplayModeChanged, 1);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE) & ~static_cast<LONG_PTR>(WS_VISIBLE), 0x80000000);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_EXSTYLE), 0x8);
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 640);
    EXPECT_EQ(gWin.Run.ModeChangeInProgress, 0);
    EXPECT_EQ(GetCursorShowSetting(), 0);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"ChangeWindowMode実行 \r\n", "ウインドウモードフラグが倒されました\r\n",
                                                    "ウインドウスタイルをフルスクリーンモード用に変更します... 完了\r\n"}));
    TermDirectDraw();
    // The screen state is global, so it is put back for the tests that follow.
    gScreenState = ScreenState{};
}

TEST_F(WindowMode, ASwitchThatChangesNoDisplayModeEndsAtTheBound)
{
    Started();
    const ULONGLONG before = HeadlessClockNow();
    EXPECT_EQ(ChangeWindowModeBody(0), 0);
    const ULONGLONG waited = HeadlessClockNow() - before;
    // The clock is in microseconds, hence milliseconds times 1000. The upper bound is loose
    // because each timer reading and each sleep of the waiting loop moves the clock by itself.
    EXPECT_GE(waited, static_cast<ULONGLONG>(kDisplayChangeWaitMs) * 1000u);
    EXPECT_LT(waited, static_cast<ULONGLONG>(kDisplayChangeWaitMs) * 4000u);
    // The flag must be cleared on this way out too, not only after a display change that arrived.
    EXPECT_EQ(gWin.Run.ModeChangeInProgress, 0);
}

TEST_F(WindowMode, BackToWindowModeCentresAndShowsTheCursor)
{
    gWin.Settings.WindowMode = 0;
    HWND w = Started();
    ChangeWindowModeBody(1);
    EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE), 0x90CA0000);
    RECT r{};
    GetWindowRect(w, &r);
    // The same 315 as for a window created in window mode, so both ways lead to one placement.
    EXPECT_EQ(r.left, (1280 - 650) / 2);
    EXPECT_EQ(gWin.Run.ClientScreenRect.left, r.left + 5);
    EXPECT_EQ(GetCursorShowSetting(), 1);
}

TEST_F(WindowMode, AWindowLargerThanTheDesktopStartsAtTheScreenOrigin)
{
    HeadlessSetDesktop(800, 600, 32);
    // With its frame the window is 1290 x 989 on an 800 x 600 desktop, so centring alone would
    // give a left of -245 and a top of -194.
    gWin.Settings.WindowScale = 2.0;  // 1280 x 960 client
    HWND w = Started();
    // Both coordinates of the client area are moved to 0, the window with it.
    EXPECT_EQ(gWin.Run.ClientScreenRect.left, 0);
    EXPECT_EQ(gWin.Run.ClientScreenRect.top, 0);
    RECT r{};
    GetWindowRect(w, &r);
    // With the client area at 0, the frame of 5 and the caption of 19 lie outside the screen.
    EXPECT_EQ(r.left, -5);
    EXPECT_EQ(r.top, -24);
}

TEST_F(WindowMode, ScaleBelowOrAtZeroOrNotANumberReadsAsOne)
{
    // NaN needs its own handling, because every ordered comparison with it is false and a plain
    // test for zero or less would let it through.
    for (double bad : {0.0, -1.0, std::nan("")}) {
        gWin.Settings.WindowScale = bad;
        EXPECT_EQ(GetWindowScale(), 1.0);
        // The getter also writes the corrected value back into the settings.
        EXPECT_EQ(gWin.Settings.WindowScale, 1.0);
    }
    gWin.Settings.WindowScale = 1.5;
    EXPECT_EQ(GetWindowScale(), 1.5);
}

TEST_F(WindowMode, StyleCompositionAddsTheSettingsBits)
{
    struct Case {
        int index, allow, visible, sizable, hidden;
        DWORD style, exStyle;
    };
    // Each setting adds its own bit to the base style: allow 0x10000 (maximize box), visible
    // 0x10000000, sizable 0x40000 (thick frame). Hidden adds 0x20 to the extended style only. Row
    // six combines them: 0x80CA0000 becomes 0x90CF0000, and 0x80 becomes 0xA0.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0x80CA0000, 0x300}, {0, 1, 0, 0, 0, 0x80CB0000, 0x300},
        {0, 0, 1, 0, 0, 0x90CA0000, 0x300}, {0, 0, 0, 1, 0, 0x80CE0000, 0x300},
        {0, 0, 0, 0, 1, 0x80CA0000, 0x320}, {3, 1, 1, 1, 1, 0x90CF0000, 0xA0},
        {5, 0, 0, 0, 0, 0x80C80000, 0x0},
    };
    for (const Case& c : cases) {
        gWin.Settings.WindowStyleIndex = c.index;
        gWin.Settings.AllowModeChange = c.allow;
        gWin.Run.VisibleStyleFlag = c.visible;
        gWin.Settings.SizableWindow = c.sizable;
        gWin.Settings.HiddenWindow = c.hidden;
        // Both are computed from the settings and the run state alone; no window exists in this
        // test.
        EXPECT_EQ(WindowModeStyle(), c.style) << &c - cases;
        EXPECT_EQ(WindowModeExStyle(), c.exStyle) << &c - cases;
    }
}

TEST_F(WindowMode, MovingTheWindowFollowsItsClientArea)
{
    HWND w = Started();
    gRenderState.DrawScreenHandle = -2;
    gRenderState.FrontDrawOffsetRect = RECT{};
    // The position is that of the client area, not of the frame, so right is -5 + 640 and bottom
    // is 30 + 480.
    HeadlessUserMove(w, -5, 30);
    EXPECT_EQ(gWin.Run.ClientScreenRect.left, -5);
    EXPECT_EQ(gWin.Run.ClientScreenRect.top, 30);
    EXPECT_EQ(gWin.Run.ClientScreenRect.right, 635);
    EXPECT_EQ(gWin.Run.ClientScreenRect.bottom, 510);
    // The last draw area asked for is applied again.
    EXPECT_EQ(gRenderState.FrontDrawOffsetRect.right, 0);
    gRenderState.DrawScreenHandle = -2;
    gRenderState.DrawArea = RECT{};
    // DrawArea is cleared while the request is kept, so the values found after the move must come
    // from the request.
    gWin.Run.LastDrawAreaRequest = RECT{10, 20, 300, 200};
    HeadlessUserMove(w, -4, 30);
    EXPECT_EQ(gRenderState.DrawArea.left, 10);
    EXPECT_EQ(gRenderState.DrawArea.bottom, 200);
    EXPECT_EQ(gRenderState.FrontDrawOffsetRect.right, 0);
    // With the front screen as the draw target its offset follows.
    gRenderState.DrawScreenHandle = -4;
    HeadlessUserMove(w, 10, 20);
    // The offset is the client area on the screen: 10 + 640 and 20 + 480.
    EXPECT_EQ((std::vector<LONG>{gRenderState.FrontDrawOffsetRect.left, gRenderState.FrontDrawOffsetRect.top,
                                 gRenderState.FrontDrawOffsetRect.right, gRenderState.FrontDrawOffsetRect.bottom}),
              (std::vector<LONG>{10, 20, 650, 500}));
    gRenderState = RenderState{};
}

TEST_F(WindowMode, ASizeChangeSnapsBackToScreenSizeTimesScale)
{
    HWND w = Started();
    RECT r{};
    GetWindowRect(w, &r);
    // Asks for 300 x 300 as the outer size. The window answers the size change by restoring its
    // client area to 640 x 480 at scale 1.
    MoveWindow(w, r.left, r.top, 300, 300, TRUE);
    RECT client{};
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 640);
    EXPECT_EQ(client.bottom, 480);
    // Minimizing also changes the size, and restoring must bring the full client area back.
    HeadlessMinimize(w, true);
    HeadlessMinimize(w, false);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 640);
}

TEST_F(WindowMode, CaptionAndIconGoToTheWindowAndTheClass)
{
    const std::string longText(400, 'x');
    EXPECT_EQ(SetMainWindowCaptionBody(longText.c_str()), 0);
    // A longer caption is cut without an error: 263 characters are kept, followed by the
    // terminator.
    EXPECT_EQ(std::string(gWin.Settings.Caption), std::string(263, 'x'));
    // Before start-up, caption and icon are only stored, and creation applies them. The calls
    // further down act on the live window and its class.
    SetMainWindowIconBody(101);
    HWND w = Started();
    char caption[300];
    EXPECT_EQ(GetWindowTextA(w, caption, sizeof caption), 263);
    EXPECT_EQ(IconResourceId(WindowClassIcon("Telva")), 101);

    SetMainWindowCaptionBody(" VOLKIRAN");
    GetWindowTextA(w, caption, sizeof caption);
    EXPECT_STREQ(caption, " VOLKIRAN");
    SetMainWindowIconBody(0);
    // Icon 0 means no icon of the program's own, so the class falls back to the system's default.
    EXPECT_EQ(IconResourceId(WindowClassIcon("Telva")), IDI_APPLICATION);
}

}  // namespace
