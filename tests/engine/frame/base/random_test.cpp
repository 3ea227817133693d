/*
 * Checks the engine's global random generator against fixed numbers, and the scaling of a draw
 * onto a range. The generator tests work on the shared gRandom state, so each one seeds it, or
 * clears its seeded flag, before drawing and does not depend on test order. Draws come out of
 * blocks of 624 words, which is why several checks sit on either side of a block boundary. The
 * last two tests require that the MMX path changes no number.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/frame/base/random.h"
#include "platform/host/headless/control.h"

namespace {

// Expected values computed with a separate transcription of the published 1998
// reference generator (per-draw generation, tempering at each draw).
std::vector<DWORD> Draws(int count)
{
    std::vector<DWORD> out;
    for (int i = 0; i < count; ++i) {
        out.push_back(NextRandom());
    }
    return out;
}

} // namespace

TEST(RandomMt, SeededDrawsMatchTheReferenceGenerator)
{
    SeedRandom(4357);
    // 1248 is two blocks of 624, so indexes 623 and 624 straddle a regeneration and 1247 ends the
    // second block.
    std::vector<DWORD> d = Draws(1248);
    EXPECT_EQ(d[0], 2867219139u);
    EXPECT_EQ(d[1], 1585203162u);
    EXPECT_EQ(d[2], 3113124129u);
    EXPECT_EQ(d[3], 2953900839u);
    EXPECT_EQ(d[4], 2463794868u);
    EXPECT_EQ(d[623], 589403970u);  // last of the first block
    EXPECT_EQ(d[624], 1044672925u); // first after the regeneration
    EXPECT_EQ(d[1247], 330565676u);

    SeedRandom(1);
    EXPECT_EQ(Draws(3), (std::vector<DWORD>{3556162021u, 4012392791u, 221657543u}));

    SeedRandom(0xDEADBEEFu);
    d = Draws(700);
    EXPECT_EQ(d[0], 1446745592u);
    EXPECT_EQ(d[699], 249468508u);
}

TEST(RandomMt, RegeneratesOnceBetweenDraw624And625)
{
    SeedRandom(99);
    Draws(623);
    EXPECT_EQ(gRandom.Index, 623);
    NextRandom();
    // Index 624 means the block is used up but not yet replaced; the next draw regenerates and
    // takes word 0, leaving 1.
    EXPECT_EQ(gRandom.Index, 624);
    NextRandom();
    EXPECT_EQ(gRandom.Index, 1);
}

TEST(RandomMt, UnseededGeneratorStartsAtSecondBlockOfDefaultSeed)
{
    gRandom.Seeded = 0;
    gRandom.Index = kRandomWords;
    // The same value as d[624] for seed 4357 above: the first block of that seed is skipped.
    EXPECT_EQ(NextRandom(), 1044672925u);
    EXPECT_EQ(NextRandom(), 1965277612u);
    EXPECT_EQ(gRandom.Seeded, 1);
}

TEST(RandomMt, SameSeedSameSequence)
{
    SeedRandom(123456);
    std::vector<DWORD> a = Draws(1000);
    SeedRandom(123456);
    EXPECT_EQ(Draws(1000), a);
}

TEST(RandomPick, ScalesOneDrawOntoTheRange)
{
    struct Case {
        DWORD draw;
        int max;
        int expected;
    };
    // The results fit floor(draw * (max + 1) / 2^32): 0x80000000 with max 9 gives 10 / 2 = 5. For
    // max -10 the factor is -9, and rounding down turns draw 1 into -1, not 0.
    const Case cases[] = {
        {0u, 9, 0},
        {0xFFFFFFFFu, 9, 9},
        {0x80000000u, 9, 5},
        {0xFFFFFFFFu, 0, 0},
        {0xFFFFFFFFu, -1, 0},
        {0u, INT_MAX, 0},
        {0xFFFFFFFFu, INT_MAX, INT_MAX},
        {0x80000000u, INT_MAX, 0x40000000},
        {0u, -10, 0},          // negative max: 0 only for a draw of 0
        {1u, -10, -1},
        {0xFFFFFFFFu, -10, -9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScaleRandomDraw(c.draw, c.max), c.expected) << "draw " << c.draw << " max " << c.max;
    }
}

TEST(RandomPick, StaysInRangeForLargeMax)
{
    SeedRandom(7);
    for (int i = 0; i < 5000; ++i) {
        int v = PickRandomNumberBody(INT_MAX);
        ASSERT_GE(v, 0);
    }
    SeedRandom(4357);
    // The first draw is 2867219139, and 2867219139 * 10 / 2^32 is about 6.68, hence 6.
    EXPECT_EQ(PickRandomNumberBody(9), 6);
}

TEST(RandomMt, MmxFlagFollowsTheProcessorAndChangesNoNumber)
{
    struct Case {
        bool cpuid;
        DWORD edx;
        int mmx;
    };
    // Bit 23 of EDX is the MMX feature bit; the first case sets it without CPUID, so it must be
    // ignored.
    const Case cases[] = {{false, 1u << 23, 0}, {true, 0, 0}, {true, 1u << 23, 1}};
    for (const Case& c : cases) {
        HeadlessCpu cpu = {};
        cpu.hasCpuid = c.cpuid;
        std::memcpy(cpu.vendor, "GenuineTelva", 13);
        cpu.leaf1Edx = c.edx;
        HeadlessSetCpu(&cpu);
        EXPECT_EQ(HasMmx(), c.mmx);
        SeedRandom(4357);
        EXPECT_EQ(gRandom.MmxPath, c.mmx);
        EXPECT_EQ(NextRandom(), 2867219139u);
    }
    HeadlessReset();
}

// The paired routine makes the same state words and outputs as the plain one,
// block after block.
TEST(RandomMt, PairedRegenerationMatchesThePlainOne)
{
    for (unsigned seed : {4357u, 0u, 0xFFFFFFFFu}) {
        SeedRandom(seed);
        gRandom.MmxPath = 0;
        for (int block = 0; block < 3; ++block) {
            // Both routines work on gRandom, so the state before the block is copied and swapped
            // in for the second one. After the swap back, gRandom holds the plain result, from
            // which the next block continues.
            RandomState paired = gRandom;
            RegenerateRandom();
            std::swap(paired, gRandom);
            RegenerateRandomMmx();
            std::swap(paired, gRandom);
            EXPECT_EQ(std::memcmp(paired.Words, gRandom.Words, sizeof(DWORD) * kRandomWords), 0) << seed;
            EXPECT_EQ(std::memcmp(paired.Outputs, gRandom.Outputs, sizeof paired.Outputs), 0) << seed;
        }
    }
}
