/*
 * Checks the text log: line-end conversion, time stamps, indents, file names, and where a text
 * goes when the log is switched off, not yet ready or unable to open its file. LogAdd sends each
 * text to a file in the start directory and to the debugger, and the tests compare both. Whether a
 * line is still open and how deep the indent is live in gLog between calls, so the order of calls
 * shapes the output. Time comes from the headless clock, which moves only as far as a test
 * advances it.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/files/file_access.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/base/frame_services_fixture.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/files.h"

namespace {

using frame_services_test::ServicesTest;
using LogTest = ServicesTest;

// Converts in a buffer of exactly the size LogConvertedSize asks for. The returned length leaves
// out the terminator, hence the 1 added in the comparison.
std::string Converted(const std::string& text)
{
    std::string out(LogConvertedSize(text.c_str()), '\0');
    int n = ConvertLogLineEnds(text.c_str(), out.data());
    EXPECT_LE(static_cast<std::size_t>(n) + 1, out.size()) << "the converted text must fit its buffer";
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// `count` copies of `c`, then `tail`.
std::string Repeated(std::size_t count, char c, const char* tail = "")
{
    std::string out(count, c);
    out += tail;
    return out;
}

} // namespace

// A bare LF becomes CR LF only up to the first CR LF already in the text; the rest is copied as it
// stands. In the first case the LF after a gains a CR, but the one after c does not.
TEST(LogLineEnds, ConvertsUpToTheFirstExistingCrLf)
{
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"a\nb\r\nc\nd", "a\r\nb\r\nc\nd"},
        {"\nx", "\r\nx"},
        {"x\r\ny\nz", "x\r\ny\nz"},
        {"\n\n", "\r\n\r\n"},
        {"plain", "plain"},
        {"", ""},
        // Two-byte characters with 0x5C and 0x0A-like neighbours stay whole.
        {"ソ表\\\n", "\x83\x5C\x95\x5C\\\r\n"},
    };
    // The two-byte case spells its result in code page 932 bytes, so the literals have to be
    // compiled to that encoding to match.
    for (const Case& c : cases) {
        EXPECT_EQ(Converted(c.in), c.out);
    }
}

TEST_F(LogTest, StampsTabsAndLineEndsOnTheVirtualClock)
{
    HeadlessClockAdvance(3000);  // 3 ms after the log started
    LogAdd("abc");
    HeadlessClockAdvance(4000);
    // The line opened by abc is not finished, so def joins it without a stamp although the clock
    // now reads 7 ms.
    LogAdd("def\n");
    HeadlessClockAdvance(5000);
    // The indent is written once where a line begins, so the two texts that make up the next line
    // share one pair of TABs.
    LogIndent();
    LogIndent();
    LogAdd("ソフトの２重起動検査... ");
    LogAdd("表\\x\n");
    LogUnindent();
    LogUnindent();
    // One more than the number of indents; the level stops at 0 instead of going negative.
    LogUnindent();
    EXPECT_EQ(gLog.LogIndentLevel, 0);
    HeadlessClockAdvance(1000);
    // LogFmtAdd ends the line itself, which is why the file has a CR LF that the format lacks.
    LogFmtAdd("n=%d", 42);

    EXPECT_EQ(LogFile(), "3:abcdef\r\n12:\t\tソフトの２重起動検査... 表\\x\r\n13:n=42\r\n");
    // The debugger receives the TABs and texts but never the stamp.
    EXPECT_EQ(HeadlessTakeDebugOutput(), "abcdef\r\n\t\tソフトの２重起動検査... 表\\x\r\nn=42\r\n");
}

TEST_F(LogTest, StartLogFileEmptiesTheFileAndNamesItByDateWhenAsked)
{
    LogAdd("old run\n");
    HeadlessClockAdvance(7000);
    StartLogFile();
    EXPECT_EQ(LogFile(), "");
    LogAdd("x\n");
    // Starting the log again also restarts the stamps, so the 7 ms from before do not count.
    EXPECT_EQ(LogFile(), "0:x\r\n");

    SYSTEMTIME t = {};
    t.wYear = 2011;
    t.wMonth = 3;
    t.wDay = 3;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 30;
    HeadlessSetLocalTime(&t);
    // Has to be set before StartLogFile, which builds the name. Month, day and time are written
    // without leading zeros.
    gLog.LogDatedFileName = 1;
    StartLogFile();
    EXPECT_STREQ(gLog.LogFileName, "AppLog2011_3_3_9_5_30.txt");
    EXPECT_TRUE(std::filesystem::exists(dir_ / "AppLog2011_3_3_9_5_30.txt"));
    LogAdd("dated\n");
    EXPECT_EQ(LogFile("AppLog2011_3_3_9_5_30.txt"), "0:dated\r\n");
}

TEST_F(LogTest, LongTextsAndManyLineFeedsAreWrittenWhole)
{
    gLog.LogNoTimeStamp = 1;
    // Converting a long text borrows a block from the tracked heap; the count at the end shows
    // that it was given back.
    int blocks = gHeap.MemBlockCount;
    // Text made of LFs alone grows the most: 255 become 510 bytes and 300 become 600.
    const std::string lf255(255, '\n');
    const std::string lf300(300, '\n');
    const std::string plain300(300, 'q');
    std::string expected;
    for (const std::string& text : {lf255, lf300, plain300}) {
        LogAdd(text.c_str());
        expected += Converted(text);
    }
    // The 300 letters left their line open, and this LF closes it.
    LogAdd("\n");
    expected += "\r\n";
    EXPECT_EQ(LogFile(), expected);
    EXPECT_EQ(gHeap.MemBlockCount, blocks);
}

TEST_F(LogTest, LongTextIsWrittenUnconvertedWhenItsBufferCannotBeAllocated)
{
    gLog.LogNoTimeStamp = 1;
    // With no other blocks the final count of 0 is exact, and shows that the failed buffer was not
    // counted.
    UseEmptyHeap();
    // 302 characters, long enough to need a buffer from the heap.
    const std::string text = Repeated(150, 'a', "\n") + Repeated(150, 'b', "\n");
    HeadlessFailCall("HeapAlloc", 1);
    LogAdd(text.c_str());
    std::string log = LogFile();
    // The failed allocation's report comes first, then the text as it was given.
    EXPECT_EQ(log.find("\r\nAlloc memory dump\r\n"), 0u) << log;
    // The search is for bare LFs, so it would fail had the text been converted.
    EXPECT_NE(log.find(text), std::string::npos);
    EXPECT_EQ(gHeap.MemBlockCount, 0);
}

TEST_F(LogTest, FormattedTextIsCutToItsBufferAndStillEndsTheLine)
{
    gLog.LogNoTimeStamp = 1;
    std::string big(2000, 'w');
    LogFmtAdd("%s", big.c_str());
    LogFmtAdd("next");
    // 2000 letters are cut to 1022, which with a line feed and a terminator makes 1024. The second
    // text starts a line of its own, so the cut does not cost the first its line end.
    EXPECT_EQ(LogFile(), Repeated(1022, 'w', "\r\nnext\r\n"));
}

// The depth is not capped: 300 levels give 300 TABs in the file and in the debugger alike.
TEST_F(LogTest, DeepIndentIsWrittenInFull)
{
    gLog.LogNoTimeStamp = 1;
    for (int i = 0; i < 300; ++i) {
        LogIndent();
    }
    LogAdd("deep\n");
    EXPECT_EQ(LogFile(), Repeated(300, '\t', "deep\r\n"));
    EXPECT_EQ(HeadlessTakeDebugOutput(), Repeated(300, '\t', "deep\r\n"));
}

TEST_F(LogTest, SettingsAndMissingStartDirectoryDecideWhereTextsGo)
{
    gLog.LogDisabled = 1;
    LogAdd("hidden\n");
    EXPECT_EQ(LogFile(), "");
    EXPECT_EQ(HeadlessTakeDebugOutput(), "");
    gLog.LogDisabled = 0;

    // An empty start directory means that start-up has not set it yet, and texts are then dropped
    // for the debugger as well.
    StartDirectory[0] = '\0';
    LogAdd("too early\n");
    EXPECT_EQ(HeadlessTakeDebugOutput(), "");
    EXPECT_EQ(LogFile(), "");

    // A window the program made itself: the debugger only, no stamp, no file.
    std::filesystem::remove(dir_ / "AppLog.txt");
    UserWindowFlag = 1;
    StartLogFile();
    // The indent has no effect in this mode; the debugger gets the text without a TAB.
    LogIndent();
    LogAdd("user\n");
    EXPECT_EQ(HeadlessTakeDebugOutput(), "user\r\n");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "AppLog.txt"));
}

TEST_F(LogTest, UnopenableFileStillFeedsTheDebuggerAndTheLineState)
{
    // Makes the next attempt to open the file fail, so the first text is missing from the file
    // only.
    HeadlessFailCall("CreateFileA", 1);
    LogAdd("lost ");
    EXPECT_EQ(HeadlessTakeDebugOutput(), "lost ");
    EXPECT_EQ(gLog.LogLineOpen, 1);
    LogAdd("kept\n");
    EXPECT_EQ(LogFile(), "kept\r\n");  // continues the line: no stamp
}

TEST_F(LogTest, EmptyTextChangesNothingAndDirectoryIsRestored)
{
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    LogAdd("");
    EXPECT_EQ(LogFile(), "");
    EXPECT_EQ(gLog.LogLineOpen, 0);
    LogAdd("a\n");
    char after[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, after);
    EXPECT_STREQ(before, after);
    // Both calls answer -1 even when the text was written, so the result is no sign of failure.
    EXPECT_EQ(LogAdd("b"), -1);
    EXPECT_EQ(LogFmtAdd("c"), -1);
}

// A program that changes directory after start-up keeps its directory: the log
// writes in the start directory and goes back, whichever file set is installed.
TEST_F(LogTest, TextsGoToTheStartDirectoryAndTheCallersDirectoryStays)
{
    const std::filesystem::path elsewhere = dir_ / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    const FileAccessTable* sets[] = {&GetArchiveFileAccessTable(), &GetPlainFileAccessTable()};
    for (const FileAccessTable* set : sets) {
        SetFileAccessTable(set);
        std::filesystem::current_path(elsewhere);
        LogAdd("line\n");
        EXPECT_EQ(std::filesystem::current_path(), elsewhere);
        EXPECT_FALSE(std::filesystem::exists(elsewhere / "AppLog.txt"));
    }
    // Drops the table installed by the loop, which would otherwise stay in force after this test.
    SetFileAccessTable(nullptr);
    // Both texts carry stamp 0 because the clock was never advanced, and both went to the same
    // file.
    EXPECT_EQ(LogFile(), "0:line\r\n0:line\r\n");
}
