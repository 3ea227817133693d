// One pass of the message pump: dispatch counts, quit, the inactive stall,
// the upkeep, re-entry, and passes run away from the game's thread.
#include <unistd.h>
#include <thread>

#include "tests/engine/frame/window/engine_window_fixture.h"

using namespace engine_window_test;

namespace {

using MessagePump = EngineWindowTest;

int g_userMessages = 0;

// Installed as the message hook. It counts WM_USER alone, so messages that the system sends to the
// window do not disturb the figures.
void CountUserMessages(HWND, UINT message, WPARAM, LPARAM)
{
    if (message == WM_USER) {
        ++g_userMessages;
    }
}

TEST_F(MessagePump, DispatchesAtMostSixMessagesAPass)
{
    struct Case {
        int waiting;
        int firstPass;
        int secondPass;
    };
    // Six is the limit of a pass: with 10 waiting, the first pass takes 6 and the second the other
    // 4. No row goes above 12, so two passes empty the queue for the next row.
    const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {5, 5, 0}, {6, 6, 0}, {10, 6, 4}};
    HWND w = Started();
    gWin.Settings.MessageHook = CountUserMessages;
    for (const Case& c : cases) {
        for (int i = 0; i < c.waiting; ++i) {
            PostMessageA(w, WM_USER, 0, 0);
        }
        g_userMessages = 0;
        EXPECT_EQ(ProcessMessageBody(), 0);
        EXPECT_EQ(g_userMessages, c.firstPass) << c.waiting << " waiting";
        g_userMessages = 0;
        ProcessMessageBody();
        EXPECT_EQ(g_userMessages, c.secondPass) << c.waiting << " waiting";
    }
}

TEST_F(MessagePump, QuitEndsThisAndEveryLaterPass)
{
    Started();
    PostQuitMessage(0);
    EXPECT_EQ(ProcessMessageBody(), -1);
    // WM_QUIT was taken by the first pass, so this -1 can only come from the quit flag it left
    // behind.
    EXPECT_EQ(ProcessMessageBody(), -1);
    EXPECT_EQ(GetQuitFlag(), 1);
}

TEST_F(MessagePump, WithoutAWindowAPassOnlyReportsTheQuitState)
{
    // No window was created here, so there is nothing to dispatch and no stall.
    EXPECT_EQ(ProcessMessageBody(), 0);
    gWin.Run.Quit = 1;
    EXPECT_EQ(ProcessMessageBody(), -1);
}

TEST_F(MessagePump, AnInactiveApplicationStallsUntilReactivated)
{
    HWND w = Started();
    HeadlessActivate(w, false);
    EXPECT_EQ(gWin.Run.Active, 0);
    // Another thread reactivates the application while the pass stalls.
    std::thread activator([w] {
        // 20 ms of real time lets the main thread enter the stall first. The activation is posted,
        // so the stalled pass has to keep taking messages to notice it.
        usleep(20000);
        HeadlessPostActivateApp(w, true);
    });
    EXPECT_EQ(ProcessMessageBody(), 0);
    activator.join();
    EXPECT_EQ(gWin.Run.Active, 1);
}

TEST_F(MessagePump, PostedActivationAndClosingEndTheStall)
{
    HWND w = Started();
    gWin.Run.Active = 0;
    // Posted before the pass starts, so one thread is enough: the stall finds its way out already
    // in the queue.
    HeadlessPostActivateApp(w, true);
    EXPECT_EQ(ProcessMessageBody(), 0);
    EXPECT_EQ(gWin.Run.Active, 1);

    gWin.Run.Active = 0;
    HeadlessCloseRequest(w);  // the window goes, which sets the quit state
    EXPECT_EQ(ProcessMessageBody(), -1);
}

TEST_F(MessagePump, RunInBackgroundDoesNotStall)
{
    Started();
    gWin.Run.Active = 0;
    gWin.Settings.RunInBackground = 1;
    // Nothing would reactivate the application here; a pass that stalled would never return.
    EXPECT_EQ(ProcessMessageBody(), 0);
}

TEST_F(MessagePump, APassAwayFromTheGameThreadSeesNoMessagesAndNeverStalls)
{
    HWND w = Started();
    gWin.Settings.MessageHook = CountUserMessages;
    // The message lies in the queue of the thread that created the window, and Win32 lets a thread
    // read only its own queue.
    PostMessageA(w, WM_USER, 0, 0);
    gWin.Run.Active = 0;
    gWin.Settings.AllowModeChange = 1;
    gWin.Run.PendingModeSwitch = 1;
    g_userMessages = 0;
    // Starts at a value other than 0 and -1, so the 0 below must have come from the pass.
    int result = 1;
    std::thread other([&] { result = ProcessMessageBody(); });
    other.join();
    EXPECT_EQ(result, 0);
    EXPECT_EQ(g_userMessages, 0);
    // The switch waits for the game's thread.
    EXPECT_EQ(gWin.Run.PendingModeSwitch, 1);
    EXPECT_EQ(HeadlessTakeDebugOutput().find("ChangeWindowMode"), std::string::npos);

    // Active again, so that this pass on the game's thread does not stall. It now delivers the
    // waiting message and carries out the switch, from window mode 1 to 0.
    gWin.Run.Active = 1;
    ProcessMessageBody();
    EXPECT_EQ(g_userMessages, 1);
    EXPECT_EQ(gWin.Run.PendingModeSwitch, 0);
    EXPECT_EQ(gWin.Settings.WindowMode, 0);
    EXPECT_TRUE(InOrder(HeadlessTakeDebugOutput(), {"ChangeWindowMode実行 \r\n"}));
}

TEST_F(MessagePump, WaitWhileInactiveDecidesByModeAndBackgroundSetting)
{
    struct Case {
        int active;
        int runInBackground;
        int windowMode;
        int noFlip;  // full screen always flips (GetNoFlipFlag is 0)
        bool waits;
    };
    // Background running spares the wait only in window mode: the last row has the setting on but
    // is full screen, and still waits.
    const Case cases[] = {
        {1, 0, 1, 0, false}, {0, 0, 1, 0, true},  {0, 1, 1, 0, false},
        {0, 1, 0, 0, true},
    };
    HWND w = Started();
    for (const Case& c : cases) {
        gWin.Run.Active = c.active;
        gWin.Settings.RunInBackground = c.runInBackground;
        gWin.Settings.WindowMode = c.windowMode;
        if (c.waits) {
            // Must be queued before the call, since WaitWhileInactive would otherwise not return.
            HeadlessPostActivateApp(w, true);  // what ends the wait
        }
        WaitWhileInactive();
        // A row that does not wait keeps its old value; a row that waits ends at 1 through the
        // posted activation.
        EXPECT_EQ(gWin.Run.Active, c.waits ? 1 : c.active) << &c - cases;
    }
}

}  // namespace
