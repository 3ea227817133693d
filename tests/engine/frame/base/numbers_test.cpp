/*
 * Checks the conversions from floating point to integer, the absolute value and square root
 * helpers, and the sine and cosine pair. The conversions must drop the fraction whatever rounding
 * mode the processor is in, and give the smallest integer for values that do not fit.
 */
#include "engine/frame/base/numbers.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Runs body under each rounding mode of the floating-point unit, restoring
// the previous mode afterwards.
template <typename Body>
void UnderEveryRoundingMode(Body body)
{
    // The mode stays in force for the whole thread, so it has to be put back or it would affect
    // later tests.
    const int saved = std::fegetround();
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        body(mode);
    }
    std::fesetround(saved);
}

// Hidden from the optimiser, so the conversion happens at run time under the
// mode just set rather than being folded at compile time.
template <typename T>
T Opaque(T v)
{
    volatile T x = v;
    return x;
}

}  // namespace

TEST(FrameNumbers, ConversionsTruncateInEveryRoundingMode)
{
    // Values near the next integer show a conversion that rounds: -2.9 would become -3 under
    // FE_DOWNWARD or FE_TONEAREST, and 639.999 would become 640 under FE_UPWARD.
    UnderEveryRoundingMode([](int mode) {
        EXPECT_EQ(FloatToInt(Opaque(2.9f)), 2) << mode;
        EXPECT_EQ(FloatToInt(Opaque(-2.9f)), -2) << mode;
        EXPECT_EQ(FloatToInt(Opaque(0.5f)), 0) << mode;
        EXPECT_EQ(DoubleToInt(Opaque(2.9)), 2) << mode;
        EXPECT_EQ(DoubleToInt(Opaque(-2.9)), -2) << mode;
        EXPECT_EQ(DoubleToInt(Opaque(-0.999)), 0) << mode;
        EXPECT_EQ(DoubleToInt64(Opaque(-3.5e12)), INT64_C(-3500000000000)) << mode;
        EXPECT_EQ(DoubleToInt64(Opaque(7.99)), 7) << mode;
        const double in[4] = {1.5, -1.5, 639.999, -0.25};
        int out[4] = {};
        RectDoubleToInt(in, out);
        EXPECT_EQ(out[0], 1);
        EXPECT_EQ(out[1], -1);
        EXPECT_EQ(out[2], 639);
        EXPECT_EQ(out[3], 0);
    });
}

TEST(FrameNumbers, OutOfRangeAndNaNGiveTheSmallestValue)
{
    const float nanF = std::numeric_limits<float>::quiet_NaN();
    const double nanD = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    const struct {
        double value;
        int expected;
    } ints[] = {
        {3e9, INT_MIN},
        {-3e9, INT_MIN},
        {2147483648.0, INT_MIN},
        {2147483647.9, INT_MAX},
        {-2147483648.9, INT_MIN},  // truncates to the smallest int itself
        {-2147483649.0, INT_MIN},
        {inf, INT_MIN},
        {-inf, INT_MIN},
        {nanD, INT_MIN},
    };
    for (const auto& c : ints) {
        EXPECT_EQ(DoubleToInt(Opaque(c.value)), c.expected) << c.value;
    }

    EXPECT_EQ(FloatToInt(Opaque(2147483648.0f)), INT_MIN);
    // Floats just below 2^31 lie 128 apart, so this is 2147483648 - 128.
    EXPECT_EQ(FloatToInt(Opaque(2147483520.0f)), 2147483520);  // largest float below 2^31
    EXPECT_EQ(FloatToInt(Opaque(-2147483648.0f)), INT_MIN);
    EXPECT_EQ(FloatToInt(Opaque(nanF)), INT_MIN);
    EXPECT_EQ(FloatToInt(Opaque(-1e20f)), INT_MIN);

    constexpr std::int64_t min64 = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(DoubleToInt64(Opaque(9223372036854775808.0)), min64);
    // Doubles just below 2^63 lie 1024 apart, which makes this the largest one that fits.
    EXPECT_EQ(DoubleToInt64(Opaque(9223372036854774784.0)), INT64_C(9223372036854774784));
    EXPECT_EQ(DoubleToInt64(Opaque(-9223372036854775808.0)), min64);
    EXPECT_EQ(DoubleToInt64(Opaque(nanD)), min64);
    EXPECT_EQ(DoubleToInt64(Opaque(-inf)), min64);
}

TEST(FrameNumbers, AbsAndSqrt)
{
    EXPECT_EQ(AbsInt(-7), 7);
    EXPECT_EQ(AbsInt(7), 7);
    // The positive counterpart does not fit in an int, so the value comes back unchanged and still
    // negative.
    EXPECT_EQ(AbsInt(INT_MIN), INT_MIN);
    EXPECT_EQ(AbsFloat(-2.5f), 2.5f);
    EXPECT_EQ(AbsFloat(2.5f), 2.5f);
    EXPECT_EQ(SqrtFloat(2.0f), std::sqrt(2.0f));
    EXPECT_EQ(SqrtFloat(16.0f), 4.0f);
}

TEST(FrameNumbers, SineCosineMatchKnownValues)
{
    // Angles in radians as floats; expected values are the exactly rounded sine
    // and cosine of those float angles.
    struct Case {
        // The float nearest to a quarter turn lies slightly above it, so the cosine for 1.5707964
        // is about -4.37e-08 and not 0.
        float angle;
        float sine;
        float cosine;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.0f},
        {0.5f, 0.47942555f, 0.87758255f},
        {0.7853982f, 0.707106769f, 0.707106769f},
        {1.5707964f, 1.0f, -4.37113883e-08f},
        {3.1415927f, -8.74227766e-08f, -1.0f},
        {-2.0f, -0.909297407f, -0.416146845f},
        {100.0f, -0.506365657f, 0.862318873f},
    };
    for (const Case& c : cases) {
        // No sine or cosine can be 2, so a result that was never written fails the comparison.
        float s = 2.0f;
        float co = 2.0f;
        ComputeSineCosine(c.angle, &s, &co);
        // The tolerance is four units in the last place and shrinks with the value, so the results
        // near zero must be accurate too.
        EXPECT_FLOAT_EQ(s, c.sine) << c.angle;
        EXPECT_FLOAT_EQ(co, c.cosine) << c.angle;
    }
}
