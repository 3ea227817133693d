// A recording window procedure and a fixture that starts each test on a clean
// headless window system.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"
#include "platform/kernel/sync.h"
#include "platform/window/window.h"

namespace window_test {

struct Seen {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Every message the recording procedure got, and an optional reaction that
// runs before the default handling (return true to answer with `result`).
inline std::vector<Seen>& Log()
{
    static std::vector<Seen> log;
    return log;
}

inline std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>& Reaction()
{
    static std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)> r;
    return r;
}

inline LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Log().push_back({window, message, wParam, lParam});
    LRESULT result = 0;
    if (Reaction() && Reaction()(window, message, wParam, lParam, &result)) {
        return result;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// The messages of the given kinds, in order.
inline std::vector<UINT> Messages(std::initializer_list<UINT> kinds)
{
    std::vector<UINT> out;
    for (const Seen& s : Log()) {
        for (UINT k : kinds) {
            if (s.message == k) {
                out.push_back(s.message);
            }
        }
    }
    return out;
}

inline int Count(UINT message)
{
    int n = 0;
    for (const Seen& s : Log()) {
        n += s.message == message ? 1 : 0;
    }
    return n;
}

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        HeadlessWindowReset();
        Log().clear();
        Reaction() = nullptr;
        WNDCLASSEXA wc{};
        wc.cbSize = WNDCLASSEX_SIZE32;
        wc.style = CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = RecordingProc;
        wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(IDC_ARROW));
        wc.lpszClassName = "Probe";
        ASSERT_NE(RegisterClassExA(&wc), 0);
    }
    void TearDown() override
    {
        Reaction() = nullptr;
        HeadlessWindowReset();
        HeadlessReset();
    }

    static HWND Make(DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU, DWORD exStyle = 0, int x = 100,
                     int y = 50, int w = 300, int h = 200)
    {
        return CreateWindowExA(exStyle, "Probe", "probe", style, x, y, w, h, nullptr, nullptr, nullptr, nullptr);
    }

    // Dispatches everything waiting for the calling thread; gives the count.
    static int Drain()
    {
        int n = 0;
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
            ++n;
        }
        return n;
    }
};

}  // namespace window_test
