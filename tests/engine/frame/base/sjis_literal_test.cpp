// The engine and the game are compiled so that narrow literals are Shift-JIS bytes.
#include <gtest/gtest.h>

#include <cstring>

TEST(ShiftJisLiterals, JapaneseLiteralIsCodePage932)
{
    const char* text = "ポコ表";  // 表 has 0x5C as its second byte
    const unsigned char expected[] = {0x83, 0x7C, 0x83, 0x52, 0x95, 0x5C};
    ASSERT_EQ(std::strlen(text), sizeof expected);
    EXPECT_EQ(std::memcmp(text, expected, sizeof expected), 0);
}
