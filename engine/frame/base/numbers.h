// Number helpers of the engine. Every conversion from floating point to an
// integer truncates toward zero, whatever rounding mode the program has set;
// a value outside the target type's range, and a NaN, gives the type's
// smallest value (0x80000000 for int).
#pragma once

#include <cstdint>
#include <limits>

int FloatToInt(float value);
int DoubleToInt(double value);
std::int64_t DoubleToInt64(double value);
// Each of four doubles (a rectangle's left, top, right, bottom) into out.
void RectDoubleToInt(const double in[4], int out[4]);

// Sine and cosine of angle (radians), computed in extended precision and
// stored as floats.
void ComputeSineCosine(float angle, float* sinOut, float* cosOut);

// Absolute value; the smallest int stays as it is.
int AbsInt(int value);
// value when it is >= 0.0, otherwise its negation.
float AbsFloat(float value);
// Square root, rounded to float.
float SqrtFloat(float value);

// A 64-bit value held to the int range, and a + b held to it: positions and
// far edges near the ends of the coordinate range formed without overflow.
constexpr int ClampToInt(std::int64_t value)
{
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}
constexpr int AddClamped(int a, int b)
{
    return ClampToInt(static_cast<std::int64_t>(a) + b);
}
