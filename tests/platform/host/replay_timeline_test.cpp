// The replay's input timeline: what a good one gives, and that every kind of
// mistake is refused with the line it is on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/host/headless/replay.h"

namespace {

// Feeds text to the timeline parser and checks either the steps it gives or the exact message with
// which it refuses. A line holds a frame number, then pad bits and any keys, or the word "end".
TEST(ReplayTimeline, StepsFromAGoodTimeline)
{
    const std::string text =
        "# comment only\n"
        "0 0\n"
        "\n"
        "  30 0x14 RETURN z 0x2C   # Z twice: once\n"
        "31 12 left 200\n"
        "90 end\n";
    std::vector<ReplayStep> steps;
    std::string error;
    ASSERT_TRUE(ParseReplayTimeline(text, &steps, &error)) << error;
    // Six lines give four steps: the comment and the blank line make none.
    ASSERT_EQ(steps.size(), 4u);
    EXPECT_EQ(steps[0].frame, 0u);
    EXPECT_EQ(steps[0].padBits, 0u);
    EXPECT_TRUE(steps[0].keys.empty());
    EXPECT_EQ(steps[1].frame, 30u);
    EXPECT_EQ(steps[1].padBits, 0x14u);
    // "z" and 0x2C are the same key, so it is kept once, in order of first mention.
    EXPECT_EQ(steps[1].keys, (std::vector<int>{0x1C, 0x2C}));
    EXPECT_EQ(steps[2].padBits, 12u);
    // Key names work in either case, and plain numbers such as 200 are read as decimal.
    EXPECT_EQ(steps[2].keys, (std::vector<int>{0xCB, 200}));
    EXPECT_TRUE(steps[3].end);
    EXPECT_EQ(steps[3].frame, 90u);
}

TEST(ReplayTimeline, MistakesNameTheirLine)
{
    const struct {
        const char* text;
        const char* error;
    } kCases[] = {
        {"", "the timeline is empty"},
        {"# nothing\n\n", "the timeline is empty"},
        {"0 0\nten 0\n", "line 2: 'ten' is not a frame number"},
        {"-1 0\n", "line 1: '-1' is not a frame number"},
        {"3000000000 0\n", "line 1: '3000000000' is not a frame number"},
        {"5 0\n5 4\n", "line 2: frame 5 does not come after the line before"},
        {"5 0\n\n2 4\n", "line 3: frame 2 does not come after the line before"},
        {"7\n", "line 1: pad bits or 'end' missing"},
        {"1 0x10000000\n", "line 1: '0x10000000' is not a set of pad bits"},
        {"1 up\n", "line 1: 'up' is not a set of pad bits"},
        {"1 0 SHIFT\n", "line 1: 'SHIFT' is not a key"},
        {"1 0 256\n", "line 1: '256' is not a key"},
        {"1 0 0\n", "line 1: '0' is not a key"},
        {"1 end now\n", "line 1: words after 'end'"},
        {"1 end\n2 0\n", "line 2: a line after the end"},
    };
    for (const auto& c : kCases) {
        std::vector<ReplayStep> steps;
        std::string error;
        EXPECT_FALSE(ParseReplayTimeline(c.text, &steps, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

}  // namespace
