#include "engine/frame/base/strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace {

// 0x83 0x5C is one two-byte character whose trail byte is a backslash.
const char kSo[] = "\x83\x5C";

std::string Bytes(const char* s)
{
    return std::string(s);
}

}  // namespace

TEST(FrameStrings, ChrSjisStepsOverTrailBytes)
{
    const std::string path = std::string("a") + kSo + "\\b" + kSo + "\\c" + kSo;
    const char* s = path.c_str();
    EXPECT_EQ(StrChrSjis(s, '\\'), s + 3);
    EXPECT_EQ(StrRChrSjis(s, '\\'), s + 7);
    // Only the low 8 bits of the character count.
    EXPECT_EQ(StrChrSjis(s, 0x100 | 'b'), s + 4);
    EXPECT_EQ(StrChrSjis(s, 'z'), nullptr);
    EXPECT_EQ(StrRChrSjis(s, 'z'), nullptr);
    EXPECT_EQ(StrChrSjis(s, 0), nullptr);
    EXPECT_EQ(StrRChrSjis(s, 0), nullptr);
    // A two-byte character whose trail byte is a letter hides it too.
    const char* trailA = "\x82\x61" "a";
    EXPECT_EQ(StrChrSjis(trailA, 'a'), trailA + 2);
}

TEST(FrameStrings, LeadByteBeforeTerminatorEndsEveryScan)
{
    // The buffer continues after the terminator; no scan may look there.
    const char buf[] = {'a', '\x83', '\0', '\\', 'a', '\0'};
    EXPECT_EQ(StrChrSjis(buf, '\\'), nullptr);
    EXPECT_EQ(StrRChrSjis(buf, 'a'), buf);
    char upper[sizeof buf];
    std::memcpy(upper, buf, sizeof buf);
    StrUpperSjis(upper);
    EXPECT_EQ(upper[0], 'A');
    EXPECT_EQ(upper[4], 'a');
}

TEST(FrameStrings, UpperSjisLeavesTwoByteCharactersAlone)
{
    // 0x82 0x61 and 0x81 0x7A carry trail bytes in a-z.
    char s[] = "ab\x82\x61" "c\x81\x7A" "z";
    StrUpperSjis(s);
    EXPECT_EQ(Bytes(s), Bytes("AB\x82\x61" "C\x81\x7A" "Z"));
}

TEST(FrameStrings, FindIsBytewise)
{
    const char* abc = "abc";
    EXPECT_EQ(StrFind(abc, ""), abc);
    EXPECT_EQ(StrFind(abc, "bc"), abc + 1);
    EXPECT_EQ(StrFind(abc, "bcd"), nullptr);
    EXPECT_EQ(StrFind(abc, "x"), nullptr);
    EXPECT_EQ(StrFind("", ""), nullptr);
    const char* aab = "aab";
    EXPECT_EQ(StrFind(aab, "ab"), aab + 1);
    // No Shift-JIS rule: the 0x5C inside a pair is found.
    const char* so = kSo;
    EXPECT_EQ(StrFind(so, "\\"), so + 1);
}

TEST(FrameStrings, DiffersGivesZeroOrOne)
{
    EXPECT_EQ(StrDiffers("abc", "abc"), 0);
    EXPECT_EQ(StrDiffers("abc", "ABC"), 1);
    EXPECT_EQ(StrDiffers("abc", "ab"), 1);
    EXPECT_EQ(StrDiffers("ab", "abc"), 1);
    EXPECT_EQ(StrDiffers("b", "a"), 1);
    EXPECT_EQ(StrDiffers("a", "b"), 1);

    EXPECT_EQ(StrDiffersN("abc", "abd", 2), 0);
    EXPECT_EQ(StrDiffersN("abc", "abd", 3), 1);
    EXPECT_EQ(StrDiffersN("x", "y", 0), 0);
    // Terminators do not end the comparison.
    const char a[] = {'a', '\0', 'x'};
    const char b[] = {'a', '\0', 'y'};
    EXPECT_EQ(StrDiffersN(a, b, 2), 0);
    EXPECT_EQ(StrDiffersN(a, b, 3), 1);
}

TEST(FrameStrings, ScanDecimal)
{
    const struct {
        const char* text;
        int value;
    } cases[] = {
        {"size 1234 bytes", 1234},
        {"x-56y", -56},
        {"-", 0},
        {"Content-Length: 99", 0},  // the "-" inside the word comes first
        {"no number here", -1},
        {"", -1},
        {"007", 7},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"4294967297", 1},  // wraps in 32 bits
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScanDecimal(c.text), c.value) << c.text;
    }
}

TEST(FrameStrings, ScanDecimalTakesAnyLengthOfDigits)
{
    // Far longer than any fixed digit buffer; the value is what 32-bit
    // wrapping arithmetic gives for the whole run.
    std::string text = "len ";
    unsigned expected = 0;
    for (int i = 0; i < 4000; ++i) {
        const int d = (i * 7 + 3) % 10;
        text += static_cast<char>('0' + d);
        expected = expected * 10u + static_cast<unsigned>(d);
    }
    text += " tail";
    EXPECT_EQ(ScanDecimal(text.c_str()), static_cast<int>(expected));
    std::string negative = text.substr(4);
    negative.insert(negative.begin(), '-');
    EXPECT_EQ(ScanDecimal(negative.c_str()), static_cast<int>(0u - expected));
}

TEST(FrameStrings, IntToStrRadix)
{
    const struct {
        int value;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {-255, 10, "-255"},
        {255, 16, "ff"},
        {35, 36, "z"},
        {5, 2, "101"},
        {INT_MAX, 10, "2147483647"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MIN, 16, "-80000000"},
        {INT_MIN, 2, "-10000000000000000000000000000000"},
    };
    for (const auto& c : cases) {
        char out[INT_TO_STR_RADIX_MAX];
        EXPECT_EQ(IntToStrRadix(c.value, out, c.radix), out);
        EXPECT_EQ(Bytes(out), Bytes(c.text)) << c.value << " radix " << c.radix;
    }
}

TEST(FrameStrings, IntToStrRadixRefusesBadRadix)
{
    for (int radix : {-10, 0, 1, 37}) {
        char out[INT_TO_STR_RADIX_MAX] = "old";
        EXPECT_EQ(IntToStrRadix(12, out, radix), nullptr) << radix;
        EXPECT_EQ(out[0], '\0');
    }
}

TEST(FrameStrings, CopyAndAppend)
{
    char buf[32];
    StrCopyInto(buf, "media\\");
    StrAppendInto(buf, "title3.jpg");
    EXPECT_EQ(Bytes(buf), "media\\title3.jpg");
    StrCopyInto(buf, "");
    EXPECT_EQ(Bytes(buf), "");
}

TEST(FrameStrings, BoundedCopyAndAppendStopAtTheBuffer)
{
    // Guard bytes after the declared size show any write past it.
    struct {
        char buf[8];
        char guard[8];
    } area;
    std::memset(&area, '#', sizeof area);

    EXPECT_EQ(StrCopyInto(area.buf, 8, "abc"), 3);
    EXPECT_EQ(StrAppendInto(area.buf, 8, "defg"), 7);
    EXPECT_EQ(Bytes(area.buf), "abcdefg");
    EXPECT_EQ(StrAppendInto(area.buf, 8, "h"), -1);
    EXPECT_EQ(Bytes(area.buf), "abcdefg");

    EXPECT_EQ(StrCopyInto(area.buf, 8, "0123456789"), -1);
    EXPECT_EQ(Bytes(area.buf), "0123456");
    EXPECT_EQ(StrCopyInto(area.buf, 1, "x"), -1);
    EXPECT_EQ(area.buf[0], '\0');
    EXPECT_EQ(StrCopyInto(area.buf, 0, "x"), -1);

    // A destination without a terminator inside its size takes nothing.
    std::memset(area.buf, 'z', sizeof area.buf);
    EXPECT_EQ(StrAppendInto(area.buf, 8, "x"), -1);
    EXPECT_EQ(std::string(area.buf, 8), "zzzzzzzz");

    EXPECT_EQ(std::string(area.guard, 8), "########");
}

TEST(FrameStrings, BoundedFormsNeverSplitATwoByteCharacter)
{
    // "ab" then three two-byte characters; the last trail byte is 0x5C.
    const char* text = "ab\x83\x7C\x81\x94\x95\x5C";
    const struct {
        int size;
        const char* kept;
    } cases[] = {
        {3, "ab"},
        {4, "ab"},  // room for the lead byte only
        {5, "ab\x83\x7C"},
        {6, "ab\x83\x7C"},  // 0x81 0x94: its trail byte lies in the lead range
        {7, "ab\x83\x7C\x81\x94"},
        {8, "ab\x83\x7C\x81\x94"},
    };
    for (const auto& c : cases) {
        char buf[16];
        EXPECT_EQ(StrCopyInto(buf, c.size, text), -1) << c.size;
        EXPECT_EQ(Bytes(buf), Bytes(c.kept)) << "copy " << c.size;

        std::strcpy(buf, "a");
        EXPECT_EQ(StrAppendInto(buf, c.size, text + 1), -1);
        EXPECT_EQ(Bytes(buf), Bytes(c.kept)) << "append " << c.size;

        EXPECT_EQ(FormatString(buf, c.size, "%s", text), -1);
        EXPECT_EQ(Bytes(buf), Bytes(c.kept)) << "format " << c.size;
    }
    char buf[16];
    EXPECT_EQ(StrCopyInto(buf, 9, text), 8);
    EXPECT_EQ(FormatString(buf, 9, "%s", text), 8);
    EXPECT_EQ(Bytes(buf), Bytes(text));
}

TEST(FrameStrings, FormatConversionsTheEngineUses)
{
    char buf[128];
    EXPECT_EQ(FormatString(buf, "%s %d %u %x %08x %.2f %.3f %lf %.0lf", "ok", -5, 7u, 255u, 0xABCu, 1.005f, 2.5, 0.25,
                           2.5),
              0);
    EXPECT_EQ(Bytes(buf), "ok -5 7 ff 00000abc 1.00 2.500 0.250000 2");
    EXPECT_EQ(FormatString(buf, sizeof buf, "%d:%s", 12, "x"), 4);
    EXPECT_EQ(Bytes(buf), "12:x");
}
