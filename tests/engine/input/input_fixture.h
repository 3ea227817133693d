// A fixture for input on the headless host: the main window made and
// active, the clock standing still unless a test moves it, input opened
// with whatever pads the test plugged in before calling Open().
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/input/input.h"
#include "platform/dinput/keyboard_state.h"
#include "platform/host/headless/control.h"
#include "tests/engine/frame/window/engine_window_fixture.h"

namespace input_test {

class InputTest : public engine_window_test::EngineWindowTest {
protected:
    void SetUp() override
    {
        EngineWindowTest::SetUp();
        window_ = Started();
        HeadlessClockSetTimerStep(0);
        HeadlessClockSetSleepRule(false, 0);
    }

    // A new main window, after the process's end was caught.
    void Restart()
    {
        if (gWin.Run.MainWindow != nullptr) DestroyMainWindow();
        ResetWindowState();
        gWin.Settings.WindowMode = 1;
        HeadlessClockSetTimerStep(1000);
        HeadlessClockSetSleepRule(true, 0);
        HeadlessFailCall("CreateThread", 1, -1);  // still no message thread
        window_ = Started();
        HeadlessClockSetTimerStep(0);
        HeadlessClockSetSleepRule(false, 0);
    }

    void TearDown() override
    {
        if (mainProc_ != nullptr) {
            SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(mainProc_));
            mainProc_ = nullptr;
        }
        CloseInputDevices();
        EXPECT_EQ(DirectInputLiveObjects(), 0);
        EngineWindowTest::TearDown();
    }

    void Open()
    {
        ASSERT_EQ(OpenInputDevices(), 0);
        Tick();
    }

    // Moves the clock on by one millisecond, so that the next read is not
    // held back by the once-a-millisecond rule.
    static void Tick(int milliseconds = 1) { HeadlessClockAdvance(static_cast<ULONGLONG>(milliseconds) * 1000u); }

    static std::string Log() { return frame_services_test::ReadHostFile("AppLog.txt"); }

    // Makes the next pump pass close input, as a graphics restore does.
    void CloseInputInNextPump()
    {
        if (mainProc_ == nullptr) {
            mainProc_ = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ClosingProc)));
        }
        PostMessageA(window_, kCloseInputMessage, 0, 0);
    }

    HWND window_ = nullptr;

private:
    static constexpr UINT kCloseInputMessage = 0x8000 + 19;
    static inline WNDPROC mainProc_ = nullptr;

    static LRESULT ClosingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == kCloseInputMessage) {
            CloseInputDevices();
            return 0;
        }
        return CallWindowProcA(mainProc_, window, message, wParam, lParam);
    }
};

}  // namespace input_test
