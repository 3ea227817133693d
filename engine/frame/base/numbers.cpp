#include "engine/frame/base/numbers.h"

#include <cmath>
#include <limits>

// A cast from floating point truncates toward zero on its own (it does not
// follow the rounding mode), but it is only defined for values whose
// truncation fits the target; everything else is caught first. The
// comparisons are false for a NaN, which therefore takes the fallback too.

int FloatToInt(float value)
{
    if (value >= -2147483648.0f && value < 2147483648.0f) {
        return static_cast<int>(value);
    }
    return std::numeric_limits<int>::min();
}

int DoubleToInt(double value)
{
    if (value > -2147483649.0 && value < 2147483648.0) {
        return static_cast<int>(value);
    }
    return std::numeric_limits<int>::min();
}

std::int64_t DoubleToInt64(double value)
{
    if (value >= -9223372036854775808.0 && value < 9223372036854775808.0) {
        return static_cast<std::int64_t>(value);
    }
    return std::numeric_limits<std::int64_t>::min();
}

void RectDoubleToInt(const double in[4], int out[4])
{
    for (int i = 0; i < 4; ++i) {
        out[i] = DoubleToInt(in[i]);
    }
}

void ComputeSineCosine(float angle, float* sinOut, float* cosOut)
{
    const long double a = angle;
    *sinOut = static_cast<float>(std::sin(a));
    *cosOut = static_cast<float>(std::cos(a));
}

int AbsInt(int value)
{
    // Negate as unsigned: the smallest int maps onto itself without overflow.
    return value < 0 ? static_cast<int>(0u - static_cast<unsigned>(value)) : value;
}

float AbsFloat(float value)
{
    return value >= 0.0f ? value : -value;
}

float SqrtFloat(float value)
{
    return std::sqrt(value);
}
