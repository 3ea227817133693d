// Shared set-up of the text-input and window-service tests: the headless
// host, a cleared input state, the log captured through the
// debugger output, and a real window of the platform standing as the main
// window, run by the engine's own main window procedure.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/frame/text/char_input.h"
#include "engine/frame/window/debug_console.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/menu.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/window_proc.h"
#include "engine/frame/window/window_shape.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"
#include "platform/window/pointer.h"
#include "platform/window/window_readout.h"

namespace input_text_test {

// Delivers every message waiting for the thread.
inline void Pump()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&msg);
    }
}

class InputTextFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        HeadlessWindowReset();
        ResetWindowState();
        UserWindowFlag = 1;  // the log goes to the debugger output only
        gMenu = MenuState{};
        gWindowShape = WindowShapeState{};
        gDebugConsole = DebugConsoleState{};
        InitCharCodeBuffer();
        HeadlessTakeDebugOutput();
        blocksBefore_ = gHeap.MemBlockCount;
    }

    void TearDown() override
    {
        RemoveAllKeyInputHandles();
        ClearDroppedFiles();
        SetImeEnable(0);
        EnableWindowMenu(0);
        SetWindowRegionImage(nullptr);
        EXPECT_EQ(gHeap.MemBlockCount, blocksBefore_) << "tracked blocks left behind";
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
        ResetWindowState();
        UserWindowFlag = 0;
        HeadlessWindowReset();
        HeadlessReset();
    }

    // A window of the platform as the main window.
    HWND MakeMainWindow()
    {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = MainWindowProc;
        wc.lpszClassName = "InputTextTest";
        RegisterClassExA(&wc);
        window_ = CreateWindowExA(0, "InputTextTest", "test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                  nullptr, nullptr, nullptr);
        gWin.Run.MainWindow = window_;
        return window_;
    }

    // Puts the bytes of a string into the ring.
    static void Type(const char* bytes)
    {
        for (const char* p = bytes; *p != '\0'; ++p) {
            PutCharCode(static_cast<BYTE>(*p));
        }
    }

    // Takes every complete character from the ring, as bytes.
    static std::string Drain()
    {
        std::string out;
        BYTE c[2];
        for (int n; (n = GetCharCode(c, 1)) != 0;) {
            out.append(reinterpret_cast<const char*>(c), static_cast<std::size_t>(n));
        }
        return out;
    }

    HWND window_ = nullptr;
    int blocksBefore_ = 0;
};

}  // namespace input_text_test
