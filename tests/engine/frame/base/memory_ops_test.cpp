/*
 * Checks the byte fill, compare and copy helpers, including zero lengths and overlapping ranges.
 */
#include "engine/frame/base/memory_ops.h"

#include <gtest/gtest.h>

#include <string>

TEST(FrameMemory, FillAndCompare)
{
    char buf[8] = "abcdefg";
    // Only the low byte of the fill value counts, so the 0x100 is lost.
    MemFill(buf + 1, 0x100 | 'x', 3);
    EXPECT_EQ(std::string(buf), "axxxefg");
    MemFill(buf, 'q', 0);
    EXPECT_EQ(buf[0], 'a');

    EXPECT_EQ(MemCompare("abc", "abc", 3), 0);
    EXPECT_EQ(MemCompare("abc", "abd", 3), 1);
    // The result is 1 in either order: it says that the bytes differ, not which is greater.
    EXPECT_EQ(MemCompare("abd", "abc", 3), 1);
    EXPECT_EQ(MemCompare("abc", "xyz", 0), 0);
}

TEST(FrameMemory, CopiesHandleOverlapInBothDirections)
{
    using Copy = void (*)(char*, const char*, int);
    const Copy copies[] = {
        [](char* d, const char* s, int n) { MemCopy(d, s, n); },
        [](char* d, const char* s, int n) { EXPECT_EQ(MemMoveBytes(d, s, n), d); },
    };
    for (Copy copy : copies) {
        char up[] = "0123456789";
        // A plain forward copy would spread the first 0 over the whole range.
        copy(up + 1, up, 8);
        EXPECT_EQ(std::string(up), "0012345679");

        char down[] = "0123456789";
        copy(down, down + 1, 8);
        EXPECT_EQ(std::string(down), "1234567889");

        char same[] = "abc";
        copy(same, same, 3);
        EXPECT_EQ(std::string(same), "abc");

        char apart[8] = "";
        // Four bytes, so the terminator is copied too.
        copy(apart, "xyz", 4);
        EXPECT_EQ(std::string(apart), "xyz");
    }
}
