// The engine started on the headless host, in a temporary working folder of
// its own: every headless, window and screen state is reset before a test and
// again after it, and an engine a test left running is ended. Fixtures derive
// from it and add their own checks between EndEngine and ResetAndLeaveFolder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>

#include "engine/Telva.h"
#include "engine/ddraw/screen.h"
#include "engine/frame/base/log.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/main_window.h"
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
