// The engine started on the headless host, in a temporary working folder of
// its own: every headless, window and screen state is reset before a test and
// again after it, and an engine a test left running is ended. Fixtures derive
// from it and add their own checks between EndEngine and ResetAndLeaveFolder.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdlib.h>

#include "engine/Telva.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/base/log.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/start/engine_lock.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/window_mode.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"

class HeadlessEngineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStates();
        HeadlessClockSetTimerStep(100);
        HeadlessClockSetSleepRule(true, 0);
        gEngineRun = EngineRunState{};
        char pattern[] = "/tmp/telva_engine_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
    }
    void TearDown() override
    {
        EndEngine();
        ResetAndLeaveFolder();
    }
    static void EndEngine()
    {
        if (gEngineRun.ComStarted != 0) TermEngine();
    }
    void ResetAndLeaveFolder()
    {
        ResetStates();
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
        std::filesystem::remove_all(dir_, ec);
        StartDirectory[0] = '\0';
    }
    std::filesystem::path dir_, saved_;

private:
    static void ResetStates()
    {
        HeadlessReset();
        HeadlessWindowReset();
        ResetWindowState();
        gScreenState = ScreenState{};
    }
};

// The main window activated or deactivated, under the engine lock: the window
// procedure's answer writes what the message thread's passes read.
inline void ActivateUnderLock(HWND window, bool active)
{
    EngineLockHold hold;
    HeadlessActivate(window, active);
}

// On the software front screen of a 16-bit window: compares each pixel of the
// window's client area with the front image, gives look(y, image pixel) every
// pixel and returns how many differ (the first five are reported).
template <class Look>
int CountWindowPixelsMissingFromFront(Look look)
{
    RECT client{};
    GetClientScreenRect(&client);
    DDSURFACEDESC2 lock{};
    lock.dwSize = sizeof lock;
    if (gScreenState.PrimarySurface->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr) != DD_OK) {
        ADD_FAILURE() << "the window's surface does not lock";
        return -1;
    }
    const MEMIMG& front = gScreenState.FrontMemImg;
    int missing = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) {
            WORD window, image;
            std::memcpy(&window, static_cast<BYTE*>(lock.lpSurface) + (client.top + y) * lock.lPitch + (client.left + x) * 2, 2);
            std::memcpy(&image, front.Pixels + y * front.Pitch + x * 2, 2);
            look(y, image);
            if (window != image && ++missing <= 5) ADD_FAILURE() << "(" << x << ", " << y << ") not in the window";
        }
    gScreenState.PrimarySurface->Unlock(nullptr);
    return missing;
}
