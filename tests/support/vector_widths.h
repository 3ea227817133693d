// Vector widths as the parameter of tests that run a vector form at each
// width: the name each case bears and the reason it gives when the
// processor cannot run it, so that a width it lacks shows as skipped in the
// test output rather than passing unseen.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/soft/paint_plain.h"

namespace vector_widths {

// The instruction set of a width in bytes: 0 (one pixel at a time), 16
// (SSE2), 32 (AVX2) or 64 (AVX-512).
inline std::string Name(int bytes)
{
    switch (bytes) {
    case 0: return "OnePixel";
    case 16: return "Sse2Bytes16";
    case 32: return "Avx2Bytes32";
    default: return "Avx512Bytes64";
    }
}

// Why a width was not run.
inline std::string NotRun(int bytes)
{
    return "vectors of " + std::to_string(bytes) + " bytes (" + (bytes == 32 ? "AVX2" : "AVX-512") +
           ") not run: this processor does not have " + (bytes == 32 ? "AVX2" : "AVX-512");
}

// Names the cases of INSTANTIATE_TEST_SUITE_P over widths.
struct CaseName {
    std::string operator()(const ::testing::TestParamInfo<int>& info) const { return Name(info.param); }
};

// A test at each of the software painters' vector widths: the painters are
// set to the case's width (skipped where the processor lacks it) and back to
// the widest after.
class PainterWidthTest : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        SetPainterVectorBytes(GetParam());
        if (PainterVectorBytes() != GetParam()) GTEST_SKIP() << NotRun(GetParam());
    }
    void TearDown() override { SetPainterVectorBytes(64); }
};

}  // namespace vector_widths
