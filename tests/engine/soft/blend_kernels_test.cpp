// Blend tables and word kernels: the worked values, and the kernels against
// the channel-wise reference model over random and boundary operands.
#include <gtest/gtest.h>

#include <random>

#include "engine/soft/blend_kernels.h"
#include "engine/soft/blend_tables.h"
#include "support/paint_oracle.h"

namespace {

using namespace paint_oracle;

// Packs four bytes into one 32-bit word with no masking, so a component above 255 would spill into
// the channel above it. The kernels' results are compared as whole words, so the top byte counts
// in the expected values too.
std::uint32_t Px(std::uint32_t top, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (top << 24) | (r << 16) | (g << 8) | b;
}

// Fills the global blend tables once before the first test of the suite. Tests that read
// BlendDiffRow, BlendMulTable or BlendLerp6Table belong here, since those hold their values only
// after BuildBlendTables.
class BlendTablesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { BuildBlendTables(); }
};

TEST_F(BlendTablesTest, ArithmeticTablesHoldTheirDefiningValues)
{
    // A row holds weight * difference / 255 and is indexed by a signed difference, so negative
    // indices are valid. For weight 200 and difference 100 that is 20000 / 255 = 78. BlendMulTable
    // instead divides by 256: 255 * 255 / 256 gives 254, so multiplying by full white still loses
    // one.
    EXPECT_EQ(BlendDiffRow(255)[-255], -255);
    EXPECT_EQ(BlendDiffRow(1)[254], 0);
    EXPECT_EQ(BlendDiffRow(128)[-3], -1);  // truncated toward zero, not floored
    EXPECT_EQ(BlendDiffRow(128)[3], 1);
    EXPECT_EQ(BlendDiffRow(200)[100], 78);
    EXPECT_EQ(BlendMulTable[255][255], 254);
    EXPECT_EQ(BlendMulTable[128][255], 127);
    EXPECT_EQ(BlendMulTable[0][200], 0);
    // The first index is a weight out of 63 for the second index, and the third index takes the
    // remainder. Weight 63 must therefore return the second index and weight 0 the third. Using v
    // and 63 - v as the two values exposes swapped indices.
    for (int v = 0; v < 64; ++v) {
        EXPECT_EQ(BlendLerp6Table[63][v][63 - v], v);
        EXPECT_EQ(BlendLerp6Table[0][63 - v][v], v);
    }
    EXPECT_EQ(BlendLerp6Table[32][63][0], 32);  // 32 * 63 / 63
    EXPECT_EQ(BlendLerp6Table[10][1][0], 0);    // 10 / 63 rounds down
    // Truncation toward zero makes a row odd-symmetric. A table built with a flooring shift would
    // pass for positive differences and fail here. The step of 17 lands on both weight 0 and
    // weight 255.
    for (int i = 0; i < 256; i += 17) {
        for (int j = 1; j <= 255; j += 11) {
            EXPECT_EQ(BlendDiffRow(i)[-j], -BlendDiffRow(i)[j]);
        }
    }
}

TEST_F(BlendTablesTest, BorderTableFollowsParameterAndRange)
{
    struct Case {
        int param, range;
        std::vector<std::pair<int, int>> entries;  // (index, weight)
    };
    // With parameter 128 and range 15 the weight climbs 16 per index around 128: index 124 gives
    // 128 - 4 * 16 = 64, 132 gives 192, and 136 would give 256 but is held at 255. Range 0 makes
    // the climb so steep that 127 is already 0 and 129 already 255.
    const Case cases[] = {
        {0, 255, {{0, 255}, {100, 255}, {255, 255}}},
        {0, 0, {{0, 255}, {255, 255}}},
        {128, 255, {{0, 0}, {1, 1}, {77, 77}, {254, 254}, {255, 255}}},
        {255, 255, {{0, 0}, {200, 0}, {254, 0}, {255, 1}}},
        {128, 0, {{0, 0}, {127, 0}, {128, 128}, {129, 255}, {255, 255}}},
        {128, 15, {{0, 0}, {120, 0}, {124, 64}, {128, 128}, {132, 192}, {136, 255}, {255, 255}}},
        // Out-of-range arguments are clamped to 0..255.
        {-40, 999, {{0, 255}, {255, 255}}},
        {300, 255, {{254, 0}, {255, 1}}},
    };
    for (const Case& c : cases) {
        // Each call overwrites the one global BlendBorderTable, so a case has to be checked before
        // the next one is built.
        EXPECT_EQ(MakeBlendBorderTable(nullptr, c.param, c.range), 0);
        for (auto [index, weight] : c.entries) {
            EXPECT_EQ(BlendBorderTable[index], weight) << c.param << "," << c.range << " at " << index;
        }
        // The listed entries pin down a few weights by hand; the reference model then covers all
        // 256 indices, including the ramps between them.
        const std::vector<std::uint8_t> ref = BorderWeights(c.param, c.range);
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(BlendBorderTable[v], ref[v]) << c.param << "," << c.range << " at " << v;
        }
    }
}

// Each worked value is checked on the engine kernel and on the reference
// model, so that both stand on the documented results.
TEST(BlendKernelsTest, WorkedValues32)
{
    struct Case {
        const char* what;
        std::uint32_t s, d, expected, engine, ref;
    };
    const std::uint32_t one = Px(0, 1, 1, 1);
    const std::uint32_t white = Px(0, 255, 255, 255);
    const std::uint32_t mid = Px(0, 128, 128, 128);
    const std::uint32_t two = Px(0, 2, 2, 2);
    // Plain kernels work on the whole word and lose or alter low bits that the saturating ones
    // keep. Adding 1 to 1 in each channel gives 2 in blue but 0 in red and green, and 128 - 2
    // gives 127, 127, 126. Subtraction takes the first operand away from the second. Halving
    // shifts each operand before adding, so 3 and 5 give 1 + 2 = 3, not 4, and the top byte is
    // cleared.
    const Case cases[] = {
        {"add 255 plain", one, one, Px(0, 0, 0, 2), Add32<false>(one, one), Add32Ref(one, one, false)},
        {"add 255 saturating", one, one, Px(0, 2, 2, 2), AddSat32(one, one), AddSat32Ref(one, one)},
        {"add 255 plain, overflow", white, white, Px(1, 255, 255, 255), Add32<false>(white, white),
         Add32Ref(white, white, false)},
        {"add 255 saturating, overflow", white, white, white, AddSat32(white, white), AddSat32Ref(white, white)},
        {"sub plain", one, 0, Px(0, 1, 0, 0), Sub32(one, 0u), Sub32Ref(one, 0)},
        {"sub plain 2", two, mid, Px(0, 127, 127, 126), Sub32(two, mid), Sub32Ref(two, mid)},
        {"sub saturating", one, 0, 0, SubSat32(one, 0u), SubSat32Ref(one, 0)},
        {"sub saturating 2", two, mid, Px(0, 126, 126, 126), SubSat32(two, mid), SubSat32Ref(two, mid)},
        // Scaling by 255 outside the shortcut turns a channel of 1 into 0.
        {"add scaled by 255", one, one, one, Add32(Scale32(one, 255, 8), one),
         Add32Ref(Scale32(one, 255, 8), one, true)},
        {"halve", Px(9, 255, 1, 3), Px(7, 255, 1, 5), Px(0, 254, 0, 3), Halve32(Px(9, 255, 1, 3), Px(7, 255, 1, 5)),
         Halve32Ref(Px(9, 255, 1, 3), Px(7, 255, 1, 5))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.engine, c.expected) << c.what;
        EXPECT_EQ(c.ref, c.expected) << c.what;
    }
}

TEST(BlendKernelsTest, WorkedValues16)
{
    struct Case {
        const char* what;
        std::uint32_t expected, engine, ref;
    };
    // 0x0821 has the lowest bit of each channel set. Added to itself, blue becomes 2 while red and
    // green lose their low bits; the default form ORs them back, giving 0x0822, and the <false>
    // form leaves 0x0002. In 0x07C0 twice, green stays at 62 and its overflow shows up as the
    // lowest red bit, 0x0800. Subtracting 0 is not an identity either: 0xFFFF comes back as
    // 0xFFDF, without the lowest green bit.
    const Case cases[] = {
        {"sub 0 from FFFF", 0xFFDF, Sub16(0u, 0xFFFFu), Sub16Ref(0, 0xFFFF)},
        {"add 07C0 twice", 0x0FC0, Add16(0x07C0u, 0x07C0u), Add16Ref(0x07C0, 0x07C0, true)},
        {"add 07C0 twice, no OR", 0x0FC0, Add16<false>(0x07C0u, 0x07C0u), Add16Ref(0x07C0, 0x07C0, false)},
        {"add 0821 twice", 0x0822, Add16(0x0821u, 0x0821u), Add16Ref(0x0821, 0x0821, true)},
        {"add 0821 twice, no OR", 0x0002, Add16<false>(0x0821u, 0x0821u), Add16Ref(0x0821, 0x0821, false)},
        {"right pixel alone", 0x0002, Add16<false>(1u, 1u), Add16Ref(1, 1, false)},
        {"sub right pixel alone", 0x0801, Sub16(0u, 1u), Sub16Ref(0, 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.engine, c.expected) << c.what;
        EXPECT_EQ(c.ref, c.expected) << c.what;
    }

    // Pairs: left pixel in the low half.
    EXPECT_EQ(AddPair16(0x0001F800u, 0x0001F800u), 0x0001F800u);
    // A pair is not two single calls. The right pixel here is 1 + 1, which alone gives 2 but in
    // the pair gives 1. For this reason the pair models take both pixels at once and return both
    // halves.
    std::uint32_t l = 0, r = 0;
    AddPair16Ref(0xF800, 0x0001, 0xF800, 0x0001, &l, &r);
    EXPECT_EQ(l, 0xF800u);
    EXPECT_EQ(r, 0x0001u);
    // The same holds for subtraction: a right pixel of 1 minus 0 gives 0x0801 alone, but 0x0800
    // beside a left pixel of 0 minus 0xF800.
    EXPECT_EQ(SubPair16(0x0000F800u, 0x00010000u), 0x08000000u);
    SubPair16Ref(0xF800, 0x0000, 0x0000, 0x0001, &l, &r);
    EXPECT_EQ(l, 0x0000u);
    EXPECT_EQ(r, 0x0800u);
}

// Operands mixing random words with the boundary values of every channel.
std::uint32_t Operand(std::mt19937& rng)
{
    // These patterns fill or empty whole channels, in both the 8-bit and the 5-6-5 layout, or set
    // just the lowest or highest bit of each, which is where carries and lost bits appear.
    static const std::uint32_t edges[] = {0, 0xFFFFFFFF, 0x00FFFFFF, 0x01010101, 0xFEFEFEFE, 0x80808080,
                                          0x7F7F7F7F, 0x0000FFFF, 0xFFFF0000, 0xF800F800, 0x07E007E0, 0x001F001F,
                                          0x08210821, 0xF7DEF7DF};
    // The two low bits of v choose the kind of operand, the bits from 8 up choose the edge value,
    // and bits 16 to 20 choose the bit to flip. The default case draws a fresh word, because v
    // itself would have bit 1 set there every time.
    const std::uint32_t v = rng();
    switch (v % 4) {
    case 0:
        return edges[(v >> 8) % std::size(edges)];
    case 1:
        return edges[(v >> 8) % std::size(edges)] ^ (1u << ((v >> 16) % 32));
    default:
        return rng();
    }
}

TEST(BlendKernelsTest, WordKernelsMatchChannelModel)
{
    // The fixed seed makes a failing pair of operands come back on the next run.
    std::mt19937 rng(1234);
    for (int n = 0; n < 400000; ++n) {
        const std::uint32_t s = Operand(rng);
        const std::uint32_t d = Operand(rng);
        // The default form of Add32 is compared only with a clear top byte in the source, while
        // the destination keeps its own. The <false> form takes the full word on both sides.
        const std::uint32_t s24 = s & 0xFFFFFF;
        ASSERT_EQ(Add32(s24, d), Add32Ref(s24, d, true)) << std::hex << s << " " << d;
        ASSERT_EQ(Add32<false>(s, d), Add32Ref(s, d, false)) << std::hex << s << " " << d;
        ASSERT_EQ(Sub32(s, d), Sub32Ref(s, d)) << std::hex << s << " " << d;
        ASSERT_EQ(AddSat32(s, d), AddSat32Ref(s, d));
        ASSERT_EQ(SubSat32(s, d), SubSat32Ref(s, d));
        ASSERT_EQ(Halve32(s, d), Halve32Ref(s, d));

        const std::uint32_t s0 = s & 0xFFFF, s1 = s >> 16, d0 = d & 0xFFFF, d1 = d >> 16;
        ASSERT_EQ(Add16(s0, d0), Add16Ref(s0, d0, true)) << std::hex << s0 << " " << d0;
        ASSERT_EQ(Add16<false>(s0, d0), Add16Ref(s0, d0, false)) << std::hex << s0 << " " << d0;
        ASSERT_EQ(Sub16(s0, d0), Sub16Ref(s0, d0)) << std::hex << s0 << " " << d0;
        ASSERT_EQ(Halve16(s0, d0), Halve16Ref(s0, d0));
        // The mask 0x7BEF7BEF lets one call halve two pixels: after the shift by one it clears the
        // bits that slid into the channel or pixel below. Unlike the pair add and subtract, the
        // halves do not affect each other, so two single-pixel references suffice.
        ASSERT_EQ(Halve16<0x7BEF7BEFu>(s, d), Halve16Ref(s0, d0) | (Halve16Ref(s1, d1) << 16));
        std::uint32_t l = 0, r = 0;
        AddPair16Ref(s0, s1, d0, d1, &l, &r);
        ASSERT_EQ(AddPair16(s, d), l | (r << 16)) << std::hex << s << " " << d;
        SubPair16Ref(s0, s1, d0, d1, &l, &r);
        ASSERT_EQ(SubPair16(s, d), l | (r << 16)) << std::hex << s << " " << d;
    }
}

// The vector forms of the word kernels give the scalar bits lane by lane.
TEST(BlendKernelsTest, VectorLanesMatchScalarKernels)
{
    // The scalar kernels are checked against the model in WordKernelsMatchChannelModel, so
    // equality with them is enough here. Each lane gets its own operands, so a carry or shift
    // leaking between lanes would show.
    std::mt19937 rng(99);
    for (int n = 0; n < 20000; ++n) {
        Lanes4 s, d;
        for (int i = 0; i < 4; ++i) {
            s[i] = Operand(rng);
            d[i] = Operand(rng);
        }
        const Lanes4 add = Add32<false>(s, d), sub = Sub32(s, d), half = Halve32(s, d);
        const Lanes4 apair = AddPair16(s, d), spair = SubPair16(s, d), a16 = Add16<false>(s, d);
        for (int i = 0; i < 4; ++i) {
            ASSERT_EQ(add[i], Add32<false>(s[i], d[i]));
            ASSERT_EQ(sub[i], Sub32(s[i], d[i]));
            ASSERT_EQ(half[i], Halve32(s[i], d[i]));
            ASSERT_EQ(apair[i], AddPair16(s[i], d[i]));
            ASSERT_EQ(spair[i], SubPair16(s[i], d[i]));
            ASSERT_EQ(a16[i], Add16<false>(s[i], d[i]));
        }
    }
}

TEST_F(BlendTablesTest, LerpAndDifferenceFormsMatchTheirDefinitions)
{
    // LerpDiff16 and LerpTable16 differ in low bits by design; each matches
    // its own definition on every channel value pair.
    for (int p : {1, 100, 127, 128, 129, 254}) {
        for (std::uint32_t t = 0; t < 64; t += 3) {
            for (std::uint32_t d = 0; d < 64; d += 5) {
                // Green is the widest channel, with six bits, so t and d can run over 0 to 63. Red
                // and blue stay zero, and a stray bit in them fails the comparison.
                const std::uint32_t tg = t << 5, dg = d << 5;  // green channel
                // The two forms round differently. With p = 100, t = 0 and d = 5, the difference
                // form gives 5 + (-500 / 255) = 4, while the table form uses weight 100 >> 2 = 25
                // and gives 38 * 5 / 63 = 3.
                const int diff = static_cast<int>(d) + p * (static_cast<int>(t) - static_cast<int>(d)) / 255;
                ASSERT_EQ(LerpDiff16(tg, dg, BlendDiffRow(p)), static_cast<std::uint32_t>(diff) << 5);
                const int six = ((p >> 2) * static_cast<int>(t) + (63 - (p >> 2)) * static_cast<int>(d)) / 63;
                ASSERT_EQ(LerpTable16(tg, dg, BlendLerp6Table[p >> 2]), static_cast<std::uint32_t>(six) << 5);
            }
        }
    }
    // Lerp by one weight stays in range and is exact at the ends.
    EXPECT_EQ(Lerp32(Px(5, 200, 100, 50), Px(9, 0, 0, 0), 0, 8), Px(9, 0, 0, 0));
    // White over black at weight 255 reaches 255 * 255 >> 8 = 254. The top byte, 9, is the
    // destination's in both Lerp32 checks, and Mul32 below keeps the destination's 3 likewise.
    EXPECT_EQ(Lerp32(Px(5, 255, 255, 255), Px(9, 0, 0, 0), 255, 8), Px(9, 254, 254, 254));
    EXPECT_EQ(Mul32(Px(0, 255, 128, 0), Px(3, 255, 255, 255), 1, 0), Px(3, 254, 127, 0));
}

}  // namespace

namespace {

// The model's solid-colour pixel agrees with the word kernels it is meant to
// stand for, for every mode and depth.
TEST_F(BlendTablesTest, SolidPixelModelMatchesKernels)
{
    std::mt19937 rng(3);
    for (int n = 0; n < 20000; ++n) {
        const std::uint32_t c = rng(), d = rng();
        OracleState st;
        st.mode = static_cast<int>(rng() % 5);
        // The parameter stays within 1 to 254. At 0 the blend paints nothing, which is checked
        // after the loop, and 255 is left out because the scaled kernels turn a channel of 1 into
        // 0 there.
        st.param = 1 + static_cast<int>(rng() % 254);
        bool painted = false;
        const std::uint32_t got32 = SolidPixel(1, c, d, st, &painted);
        ASSERT_TRUE(painted);
        const std::uint32_t p = static_cast<std::uint32_t>(st.param);
        // Indexed by st.mode, so the order must follow the mode numbers: copy, lerp, add,
        // subtract, multiply. All five are computed in each round and one is compared.
        const std::uint32_t want32[] = {c, Lerp32(c, d, p, 8), Add32(Scale32(c, p, 8), d), Sub32(Scale32(c, p, 8), d),
                                        Mul32(c, d, 1, 0)};
        ASSERT_EQ(got32, want32[st.mode]) << "mode " << st.mode;
        const std::uint32_t c16 = c & 0xFFFF, d16 = d & 0xFFFF;
        const std::uint32_t want16[] = {c16, LerpDiff16(c16, d16, BlendDiffRow(st.param)),
                                        Add16(Scale16(c16, p, 8), d16), Sub16(Scale16(c16, p, 8), d16),
                                        Mul16(c16, d16, 1, 0)};
        ASSERT_EQ(SolidPixel(0, c16, d16, st, &painted), want16[st.mode]) << "mode " << st.mode;
    }
    OracleState st;
    st.mode = 1;
    st.param = 0;
    // Starts as true so that the check proves SolidPixel cleared it.
    bool painted = true;
    SolidPixel(1, 5, 7, st, &painted);
    EXPECT_FALSE(painted);
}

}  // namespace
