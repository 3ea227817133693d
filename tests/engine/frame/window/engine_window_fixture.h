// A fixture for the main window on the headless host: a fresh log in its own
// start directory, a clean window system with a 1280 x 1024 desktop, clocks
// that move on (1 ms per timer reading
// and per sleep), and no message thread unless a test asks for one.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/window/window_mode.h"
#include "engine/frame/window/window_proc.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system.h"
#include "tests/engine/frame/base/frame_services_fixture.h"

namespace engine_window_test {

// True when the texts occur in `output` in this order.
inline ::testing::AssertionResult InOrder(const std::string& output, const std::vector<std::string>& texts)
{
    std::size_t at = 0;
    for (const std::string& t : texts) {
        const std::size_t found = output.find(t, at);
        if (found == std::string::npos) {
            return ::testing::AssertionFailure() << "missing after byte " << at << ": " << t;
        }
        at = found + t.size();
    }
    return ::testing::AssertionSuccess();
}

// Takes every message waiting for the calling thread, without handling them;
// gives how many were `message`.
inline int TakeWaiting(UINT message)
{
    int n = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        n += m.message == message ? 1 : 0;
    }
    return n;
}

// A window of the test's own among the pump's extra windows: it takes one
// message each time the pump serves the extra windows (once a pass when the
// main window has nothing waiting), counts it, runs the pass action and posts
// itself the next one. A test's way to act on every pass of the pump.
constexpr UINT kPassMessage = WM_USER + 210;
inline std::atomic<int> g_passes{0};
inline void (*g_passAction)() = nullptr;

inline LRESULT PassWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != kPassMessage) return DefWindowProcA(window, message, wParam, lParam);
    g_passes++;
    if (g_passAction != nullptr) g_passAction();
    PostMessageA(window, kPassMessage, 0, 0);
    return 0;
}

inline HWND MakePassWindow()
{
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = PassWindowProc;
    wc.lpszClassName = "PassCounter";
    RegisterClassExA(&wc);
    HWND w = CreateWindowExA(0, "PassCounter", "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    PostMessageA(w, kPassMessage, 0, 0);
    return w;
}

// Lets the pump serve `window` (the main window's run state holds the list,
// so this follows the main window's creation).
inline void JoinPassWindow(HWND window)
{
    gWin.Run.ExtraWindows[0] = window;
    gWin.Run.ExtraWindowCount = 1;
}

class EngineWindowTest : public frame_services_test::ServicesTest {
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        HeadlessWindowReset();
        ResetWindowState();
        HeadlessClockSetTimerStep(1000);
        HeadlessClockSetSleepRule(true, 0);
        MEMORYSTATUS memory{};
        memory.dwLength = sizeof memory;
        memory.dwTotalPhys = 512u * 1048576u;
        memory.dwAvailPhys = 256u * 1048576u + 524288u;
        HeadlessSetMemoryStatus(&memory);
        HeadlessFailCall("CreateThread", 1, -1);  // no message thread
        gWin.Settings.WindowMode = 1;
        HeadlessTakeDebugOutput();
    }

    void TearDown() override
    {
        if (gWin.Run.MainWindow != nullptr) {
            DestroyMainWindow();
        }
        ResetWindowState();
        g_passAction = nullptr;
        HeadlessWindowReset();
        ServicesTest::TearDown();
    }

    // Creates the main window and forgets what creation logged and traced.
    HWND Started()
    {
        EXPECT_EQ(CreateMainWindow(), 0);
        HeadlessTakeDebugOutput();
        return gWin.Run.MainWindow;
    }
};

}  // namespace engine_window_test
