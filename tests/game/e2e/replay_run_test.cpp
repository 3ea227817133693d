// VOLKIRAN replayed from outside, as someone reproducing a game would: the
// program itself on the headless host, driven by an input timeline named in
// the environment, keeping every 300th picture and a trace, and ending by
// itself when the timeline ends.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Enter through the title and hints pages, then walk in turns with short
// releases, so that the round, the name entry and every key wait move on;
// the pattern runs past the round's end to the ranking and the title again.
std::string WholeGameTimeline(int endFrame)
{
    std::ostringstream t;
    t << "# title, hints, a round, the ranking, the title again\n0 0\n";
    t << "90 0 RETURN\n96 0\n180 0 RETURN\n186 0\n";
    for (int f = 200; f < endFrame - 64; f += 64) {
        t << f << " 0x8\n" << f + 40 << " 0\n" << f + 42 << " 0xC\n" << f + 62 << " 0\n";
    }
    t << endFrame << " end\n";
    return t.str();
}

// Under the sanitizers, where each frame costs many times more: enter, walk
// straight ahead until the enemy catches the walker (about frame 1740), then
// walk the name entry through as above, to the title and a new round.
std::string CaughtGameTimeline()
{
    std::ostringstream t;
    t << "# title, hints, a round lost, the ranking, the title again\n0 0\n";
    t << "90 0 RETURN\n96 0\n180 0 RETURN\n186 0\n200 0x8\n";
    for (int f = 1928; f < 2400 - 64; f += 64) {
        t << f << " 0x8\n" << f + 40 << " 0\n" << f + 42 << " 0xC\n" << f + 62 << " 0\n";
    }
    t << "2400 end\n";
    return t.str();
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

struct Outcome {
    int status = -1;
    std::string trace;
    std::string err;
};

class Replay : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/volkiran-replay-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    // Runs the program in a fresh folder holding the media and the timeline.
    Outcome Play(const std::string& name, const std::string& timeline)
    {
        const fs::path dir = root_ / name;
        fs::create_directories(dir);
        fs::copy(VOLKIRAN_MEDIA_DIR, dir / "media", fs::copy_options::recursive);
        std::ofstream(dir / "timeline.txt") << timeline;
        const std::string cmd = "cd '" + dir.string() +
                                "' && TELVA_HOST=headless TELVA_REPLAY_INPUT=timeline.txt TELVA_REPLAY_FRAMES=frames "
                                "TELVA_REPLAY_FRAME_STEP=300 TELVA_REPLAY_TRACE=trace.txt '" VOLKIRAN_PROGRAM
                                "' >out.txt 2>err.txt";
        const int raw = std::system(cmd.c_str());
        Outcome run;
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.trace = ReadAll(dir / "trace.txt");
        run.err = ReadAll(dir / "err.txt");
        return run;
    }
    fs::path root_;
};

// The game's states in the order the trace shows them, each once per stay.
std::vector<int> States(const std::string& trace)
{
    std::vector<int> states;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(" state ");
        if (line.find(" game frame ") == std::string::npos || at == std::string::npos) continue;
        const int state = std::atoi(line.c_str() + at + 7);
        if (states.empty() || states.back() != state) states.push_back(state);
    }
    return states;
}

TEST_F(Replay, AWholeGameRepeatsExactly)
{
    const int endFrame = kSanitized ? 2400 : 9000;
    const std::string timeline = kSanitized ? CaughtGameTimeline() : WholeGameTimeline(endFrame);
    const Outcome first = Play("first", timeline);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.err, "");

    // Title (1), play (2), the end screen (3 caught, 4 cleared), the ranking
    // (5) and the title again.
    const std::vector<int> states = States(first.trace);
    ASSERT_GE(states.size(), 5u) << first.trace.substr(0, 2000);
    EXPECT_EQ(states[0], 2);  // the title's frame runs the title and hints pages inside it
    EXPECT_EQ(states[1], kSanitized ? 3 : 4);  // caught, or the round survived
    EXPECT_EQ(states[2], 5);
    EXPECT_EQ(states[3], 1);
    EXPECT_NE(first.trace.find("random seed "), std::string::npos);
    EXPECT_NE(first.trace.find(" random 359 "), std::string::npos);  // a creature's heading at the set-up
    EXPECT_NE(first.trace.find(std::to_string(endFrame) + " end of the timeline\n"), std::string::npos);
    // The music and the effects are in the trace: each sound that started and
    // was not stopped played to its end on the run's clock.
    EXPECT_NE(first.trace.find(" music 1 start\n"), std::string::npos);
    int starts = 0, ends = 0;
    std::istringstream sounds(first.trace);
    for (std::string line; std::getline(sounds, line);) {
        if (line.find(" sound ") == std::string::npos) continue;
        starts += line.ends_with(" start");
        ends += line.ends_with(" end");
    }
    EXPECT_GE(starts, 5);
    EXPECT_GE(ends, 3);
    EXPECT_TRUE(fs::exists(root_ / "first" / "score.dat"));

    // Every picture the trace names is a 640 x 480 PNG in the folder.
    int pictures = 0;
    std::istringstream in(first.trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t at = line.find(" picture ");
        if (at == std::string::npos) continue;
        const std::string png = ReadAll(root_ / "first" / "frames" / line.substr(at + 9));
        ASSERT_GE(png.size(), 24u) << line;
        EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
        auto be32 = [&](std::size_t i) {
            return (unsigned char)png[i] << 24 | (unsigned char)png[i + 1] << 16 | (unsigned char)png[i + 2] << 8 |
                   (unsigned char)png[i + 3];
        };
        EXPECT_EQ(be32(16), 640);
        EXPECT_EQ(be32(20), 480);
        ++pictures;
    }
    EXPECT_GE(pictures, 5);
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "first" / "frames"), fs::directory_iterator()), pictures);

    // The same timeline gives the same run, draw for draw and frame for frame.
    const Outcome second = Play("second", timeline);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_TRUE(first.trace == second.trace) << "the two runs' traces differ";
}

TEST_F(Replay, ABadTimelineStopsTheProgramAtOnce)
{
    const Outcome run = Play("bad", "10 0\n5 0 RETURN\n");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "replay: timeline.txt: line 2: frame 5 does not come after the line before\n");
    EXPECT_EQ(run.trace, "");
}

}  // namespace
