// Shared set-up of the game's unit tests: a fresh recording stand-in of the
// engine, a fresh Game record with its resources "loaded", and a temporary
// working directory for the score file.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "game/game.h"
#include "tests/game/fake/fake_telva.h"

class GameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeReset();
        char pattern[] = "/tmp/volkiran-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_);
        LoadSharedResources(g);
        Fake().ClearCalls();
    }
    void TearDown() override
    {
        std::filesystem::current_path(old_);
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    int Plays(int sound, int playType = 1) const
    {
        int n = 0;
        for (const FakeCall& c : Fake().calls)
            if (c.kind == "play" && c.a == sound && c.b == playType && c.c == 1) ++n;
        return n;
    }

    Game g;
    std::filesystem::path dir_;
    std::filesystem::path old_;
};
