// VOLKIRAN on the real engine and the headless host: the title and hints
// pages, a round, the end screen, the ranking with a name entered, the score
// file written, and Escape. Input is scripted through the engine's table of
// entry bodies; everything else is the engine's own.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "engine/Telva.h"
#include "engine/frame/start/entries.h"
#include "game/game.h"
#include "platform/host/headless/control.h"

namespace fs = std::filesystem;

namespace {

struct Script {
    int scans = 0;        // ScanAnyInput calls: released and pressed in turn
    int keyStrokes = 0;   // completed presses seen by the key waits
    int padReads = 0;
    bool quit = false;
} g_script;

Game* g_game = nullptr;

int ScriptedScan()
{
    const bool pressed = (g_script.scans++ % 2) == 1;
    if (pressed) g_script.keyStrokes++;
    return pressed ? 0x1C : 0;  // the Enter key's code
}

int ScriptedKeyDown(int keyCode)
{
    // Escape once the ranking's key wait is over and the title page is next.
    return keyCode == 1 && g_game && g_game->gameState == kStateTitle && g_script.keyStrokes >= 3 ? 1 : 0;
}

int ScriptedPad(int)
{
    // In the ranking: right, every tenth read, to walk the name through.
    g_script.padReads++;
    if (g_game && g_game->gameState == kStateRanking) return g_script.padReads % 10 == 0 ? 0x4 : 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Under the sanitizers, where each frame costs many times more: straight
    // ahead, so that the enemy ends the round early.
    return 0x8;
#else
    return g_script.padReads % 50 < 25 ? 0x8 : 0x4;  // walk and turn
#endif
}

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        HeadlessClockSetTimerStep(1000);
        HeadlessClockSetCounterStep(100);
        HeadlessClockSetTscStep(100);
        HeadlessClockSetSleepRule(true, 0);
        HeadlessSetRealSleepCap(0);
        char pattern[] = "/tmp/volkiran-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        old_ = fs::current_path();
        g_script = Script{};
        bodies_ = DefaultEngineEntryBodies();
        bodies_.ScanAnyInput = ScriptedScan;
        bodies_.TestKeyDown = ScriptedKeyDown;
        bodies_.ReadPadInputBits = ScriptedPad;
        SetEngineEntryBodies(&bodies_);
    }
    void TearDown() override
    {
        SetEngineEntryBodies(nullptr);
        g_game = nullptr;
        fs::current_path(old_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    void Play()
    {
        fs::current_path(dir_);
        static Game game;
        game = Game{};
        g_game = &game;
        ASSERT_EQ(RunGame(game), 0);
        EXPECT_GE(g_script.keyStrokes, 3);
        EXPECT_EQ(game.musicIndex, 1);  // one round was played to its end
        EXPECT_GT(game.frameCounter, 600);
        ASSERT_TRUE(fs::exists("score.dat"));
        std::array<RankingEntry, kRankingSize> read{};
        ASSERT_TRUE(ReadScoreFile("score.dat", read));
        EXPECT_EQ(read, game.ranking);
        const std::string log = ReadAll("AppLog.txt");
        EXPECT_FALSE(log.empty());
        for (const char* bad : {"invalid", "Invalid", "INVALID"}) EXPECT_EQ(log.find(bad), std::string::npos) << log;
    }
    EngineEntryBodies bodies_{};
    fs::path dir_;
    fs::path old_;
};

}  // namespace

TEST_F(EndToEnd, MediaAsAFolder)
{
    fs::copy(VOLKIRAN_MEDIA_DIR, dir_ / "media", fs::copy_options::recursive);
    Play();
}

TEST_F(EndToEnd, MediaPackedIntoAnArchive)
{
    fs::copy(VOLKIRAN_MEDIA_DIR, dir_ / "media", fs::copy_options::recursive);
    const std::string cmd = std::string(TVA_PACK_PROGRAM) + " -q " + (dir_ / "media").string() + " " +
                            (dir_ / "media.TVA").string() + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    fs::remove_all(dir_ / "media");
    ASSERT_TRUE(fs::exists(dir_ / "media.TVA"));
    Play();
}
