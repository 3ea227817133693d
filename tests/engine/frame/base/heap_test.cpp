/*
 * Drives the tracked heap, which puts a header with size, source file, line and number before each
 * block and links the blocks from newest to oldest. The tests allocate and free blocks, then
 * compare the counters in gHeap and the exact text that dumps, traces and corruption reports leave
 * in the log. They choose what is traced or checked by writing the settings in gHeap directly.
 * Blocks are freed before tear-down, because that puts back the saved heap state, which knows
 * nothing of them.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "engine/frame/base/frame_services_fixture.h"

namespace {

using frame_services_test::ServicesTest;

// The log fixture with an empty heap on top, set up so that the log holds only what a test
// provokes.
class HeapTest : public ServicesTest {
protected:
    void SetUp() override
    {
        // Must come first: it saves gHeap and gLog for tear-down and then clears gLog, which would
        // wipe the setting made below.
        ServicesTest::SetUp();
        UseEmptyHeap();
        // Without stamps the expected log text does not depend on the clock.
        gLog.LogNoTimeStamp = 1;
        gHeap.MemTraceSize = 999999;  // no tracing unless a test asks for it
    }
};

// The block line the dump writes for one block, as it reaches the file.
std::string BlockLine(int size, const char* kb, const char* file, int line, int id, const std::string& data)
{
    // The kilobytes come ready-made as text, the size divided by 1024 to three decimals: 20 / 1024
    // = 0.0195 gives 0.020.
    return "\tsize:" + std::to_string(size) + "(" + kb + "kb)  file:" + file + "  line:" + std::to_string(line) +
           "  ID:" + std::to_string(id) + "  data:" + data + "\r\n";
}

} // namespace

// Three blocks are made and the middle one is freed, so the list has to be joined across the gap
// before the dump walks it.
TEST_F(HeapTest, DumpListsLiveBlocksNewestFirstWithTotals)
{
    auto* a = static_cast<char*>(AllocTrackedBlock(5, "src\\TvWin.cpp", 12));
    std::memcpy(a, "ABC\n", 5);  // ABC, LF, 0
    void* b = AllocTrackedBlock(100, "b.cpp", 20);
    // A null file is kept as an empty name, and line -1 becomes 65535 because the header stores
    // the line in 16 bits.
    auto* c = static_cast<unsigned char*>(AllocTrackedBlock(20, nullptr, -1));
    for (int i = 0; i < 20; ++i) {
        c[i] = static_cast<unsigned char>(0x41 + i);
    }
    // Not a printable character, so the dump shows a dot in the text part but still 80 in the hex
    // part.
    c[1] = 0x80;
    EXPECT_EQ(FreeTrackedBlock(b), 1);
    EXPECT_EQ(gHeap.MemBlockCount, 2);
    EXPECT_EQ(gHeap.MemTotalSize, 25);

    EXPECT_EQ(MemDump(), -1);
    std::string expected = "\r\nAlloc memory dump\r\n";
    // The dump shows the first 16 of the 20 bytes. The number is 2 because the freed block b had
    // 1, and numbers are not handed back.
    expected += BlockLine(20, "0.020", "", 65535, 2,
                          "<A.CDEFGHIJKLMNOP> [41 80 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50]");
    expected += BlockLine(5, "0.005", "src\\TvWin.cpp", 12, 0, "<ABC..> [41 42 43 0a 00]");
    expected += "\tTotal size:25(0.024kb)  Alloc num:2\r\n\r\n";
    EXPECT_EQ(LogFile(), expected);

    // Releasing the newest makes its older neighbour the newest.
    EXPECT_EQ(FreeTrackedBlock(c), 1);
    EXPECT_EQ(gHeap.MemNewest, MemHeaderOf(a));
    EXPECT_EQ(FreeTrackedBlock(a), 1);
    // A list that has been emptied points at its end marker, whereas a heap that never held a
    // block still has null here.
    EXPECT_EQ(gHeap.MemNewest, &gHeap.MemListEnd);
    EXPECT_EQ(gHeap.MemBlockCount, 0);
    EXPECT_EQ(gHeap.MemTotalSize, 0);
}

// The name is cut by length and not at a backslash. TvWinWindow.cpp has exactly 15 characters, so
// its directories vanish, while a short path such as src\TvWin.cpp keeps its own.
TEST_F(HeapTest, KeepsTheLastFifteenCharactersOfTheSourcePath)
{
    struct Case {
        const char* path;
        const char* kept;
    };
    const Case cases[] = {
        {"C:\\work\\telva\\engine\\frame\\TvWinWindow.cpp", "TvWinWindow.cpp"},
        {"TvWin.cpp", "TvWin.cpp"},
        {"abcdefghijklmno", "abcdefghijklmno"},
        {"", ""},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        void* block = AllocTrackedBlock(1, c.path, 1);
        EXPECT_STREQ(MemHeaderOf(block)->FileName, c.kept) << (c.path ? c.path : "(null)");
        FreeTrackedBlock(block);
    }
}

TEST_F(HeapTest, TracesZeroSizedBlocksByDefault)
{
    // Replaces the value from SetUp. The setting names one block size to trace, so 0 picks the
    // empty blocks.
    gHeap.MemTraceSize = 0;
    void* block = AllocTrackedBlock(0, "z.cpp", 7);
    FreeTrackedBlock(block);
    // An empty block has no bytes to list, and its data part is then a closing bracket with no
    // opening one.
    EXPECT_EQ(LogFile(), "mem alloc  " + BlockLine(0, "0.000", "z.cpp", 7, 0, "<> ]") + "mem free  " +
                             BlockLine(0, "0.000", "z.cpp", 7, 0, "<> ]"));
}

// A block is traced if MemTraceAll is set, if MemTraceSize is -1 or if MemTraceSize equals its
// size: for 8 bytes, 8 matches while 0 and 9 do not. Totals have a switch of their own and appear
// even when the block is not traced.
TEST_F(HeapTest, TraceSettingsChooseWhatIsLogged)
{
    struct Case {
        int traceAll;
        int traceSize;
        int totalsEach;
        int allocSize;
        bool traced;
        bool totals;
    };
    const Case cases[] = {
        {0, 0, 0, 8, false, false}, {1, 0, 0, 8, true, false}, {0, -1, 0, 8, true, false},
        {0, 8, 0, 8, true, false},  {0, 9, 0, 8, false, false}, {0, 9, 1, 8, false, true},
    };
    for (const Case& c : cases) {
        // Each case starts without a file so that it sees its own text only. A case that logs
        // nothing leaves none, which LogFile reads as an empty string.
        std::filesystem::remove(dir_ / "AppLog.txt");
        gHeap.MemTraceAll = c.traceAll;
        gHeap.MemTraceSize = c.traceSize;
        gHeap.MemPrintTotalsEach = c.totalsEach;
        void* block = AllocTrackedBlock(c.allocSize, "t.cpp", 1);
        FreeTrackedBlock(block);
        std::string log = LogFile();
        EXPECT_EQ(log.find("mem alloc  \tsize:8") != std::string::npos, c.traced) << log;
        EXPECT_EQ(log.find("mem free  \tsize:8") != std::string::npos, c.traced) << log;
        // One totals line follows the allocation and one the release; they are adjacent because
        // this case traces nothing in between.
        EXPECT_EQ(log.find("\tTotal size:8(0.008kb)  Alloc num:1\r\n\tTotal size:0(0.000kb)  Alloc num:0\r\n") !=
                      std::string::npos,
                  c.totals)
            << log;
    }
}

// The header keeps both the block number and the line in 16 bits, so larger values lose their
// upper part.
TEST_F(HeapTest, AllocationNumbersWrapAfter65535)
{
    void* first = AllocTrackedBlock(1, "n.cpp", 1);
    void* second = AllocTrackedBlock(1, "n.cpp", 1);
    EXPECT_EQ(MemHeaderOf(first)->Id, 0);
    EXPECT_EQ(MemHeaderOf(second)->Id, 1);
    // Moves the counter to its last value directly, which saves tens of thousands of allocations.
    gHeap.MemNextId = 65535;
    void* last = AllocTrackedBlock(1, "n.cpp", 70000);
    void* wrapped = AllocTrackedBlock(1, "n.cpp", 1);
    EXPECT_EQ(MemHeaderOf(last)->Id, 65535);
    EXPECT_EQ(MemHeaderOf(last)->Line, 70000 - 65536);
    // The first block is still live and has number 0 as well, so a number alone does not identify
    // a block.
    EXPECT_EQ(MemHeaderOf(wrapped)->Id, 0);
    for (void* b : {first, second, last, wrapped}) {
        FreeTrackedBlock(b);
    }
}

TEST_F(HeapTest, CheckFindsACorruptedHeader)
{
    // A fixed seed gives the same sequence of operations on each run, so a failing step can be
    // repeated.
    std::mt19937 pick(5);
    std::vector<void*> live;
    for (int step = 0; step < 200; ++step) {
        // About one step in three frees a block picked at random, which takes blocks out of the
        // middle of the list as well as its ends.
        if (!live.empty() && pick() % 3 == 0) {
            std::size_t i = pick() % live.size();
            FreeTrackedBlock(live[i]);
            live.erase(live.begin() + static_cast<long>(i));
        } else {
            live.push_back(AllocTrackedBlock(static_cast<int>(pick() % 64), "c.cpp", step));
        }
        ASSERT_EQ(MemCheckAll(), 0) << "step " << step;
    }
    ASSERT_GE(live.size(), 3u);
    MemBlockHeader* victim = MemHeaderOf(live[1]);
    int line = victim->Line;
    // The list links stay intact and only the line changes by one, so the check has to cover the
    // header's contents, not just the chain.
    victim->Line = static_cast<WORD>(line + 1);
    EXPECT_EQ(MemCheckAll(), -1);
    std::string log = LogFile();
    EXPECT_NE(log.find("以下のメモリ確保情報が破損しました\tsize:" + std::to_string(victim->Size)), std::string::npos);
    EXPECT_NE(log.find("line:" + std::to_string(line + 1) + "  ID:" + std::to_string(victim->Id)), std::string::npos);
    // With the old value back the heap passes again: the check judges the headers as they are and
    // remembers no earlier failure.
    victim->Line = static_cast<WORD>(line);
    EXPECT_EQ(MemCheckAll(), 0);
    for (void* b : live) {
        FreeTrackedBlock(b);
    }
}

// With MemCheckEach set, allocating or freeing a block first looks over the headers of the others.
TEST_F(HeapTest, CheckEachRunsOnEveryOperation)
{
    gHeap.MemCheckEach = 1;
    void* a = AllocTrackedBlock(4, "e.cpp", 1);
    void* b = AllocTrackedBlock(4, "e.cpp", 2);
    MemHeaderOf(a)->FileName[0] = 'X';  // corrupt: the next operation reports it
    void* c = AllocTrackedBlock(4, "e.cpp", 3);
    // The report prints the damaged header as it stands, so the file name appears with the X.
    EXPECT_NE(LogFile().find("以下のメモリ確保情報が破損しました\tsize:4(0.004kb)  file:X.cpp  line:1"),
              std::string::npos);
    // Repaired before the frees, since these run the check too. The last expectation shows that
    // the repaired header is not reported.
    MemHeaderOf(a)->FileName[0] = 'e';
    for (void* block : {c, b, a}) {
        FreeTrackedBlock(block);
    }
    EXPECT_EQ(LogFile().find("file:e.cpp  line:1"), std::string::npos);
}

TEST_F(HeapTest, FailedAllocationDumpsAndGivesNull)
{
    void* keep = AllocTrackedBlock(3, "k.cpp", 9);
    // Armed after the first block exists, so the failure hits the second allocation and the dump
    // has one live block to list.
    HeadlessFailCall("HeapAlloc", 1);
    EXPECT_EQ(AllocTrackedBlock(10, "f.cpp", 1), nullptr);
    EXPECT_EQ(gHeap.MemBlockCount, 1);
    std::string log = LogFile();
    EXPECT_NE(log.find("\r\nAlloc memory dump\r\n\tsize:3(0.003kb)  file:k.cpp  line:9  ID:0"), std::string::npos)
        << log;
    EXPECT_NE(log.find("\tTotal size:3(0.003kb)  Alloc num:1\r\n\r\n"), std::string::npos) << log;
    FreeTrackedBlock(keep);
}

TEST_F(HeapTest, RefusesNegativeAndOverflowingSizes)
{
    // Header and data together must fit in an int. The last value is the smallest that does not:
    // adding kMemHeaderSize gives INT_MAX + 1.
    for (int size : {-1, INT_MIN, INT_MAX, INT_MAX - kMemHeaderSize + 1}) {
        EXPECT_EQ(AllocTrackedBlock(size, "s.cpp", 3), nullptr) << size;
        EXPECT_EQ(AllocTrackedBlockZero(size, "s.cpp", 3), nullptr) << size;
    }
    EXPECT_EQ(gHeap.MemBlockCount, 0);
    EXPECT_EQ(gHeap.MemNewest, nullptr);
    // A refused size is still logged with the caller's file and line, so the bad call can be
    // found.
    EXPECT_NE(LogFile().find("size:-1  file:s.cpp  line:3"), std::string::npos);
}

TEST_F(HeapTest, NullReleaseAndZeroFillAndAlignment)
{
    // Releasing null is allowed and answers 0, where a real release answers 1.
    EXPECT_EQ(FreeTrackedBlock(nullptr), 0);
    EXPECT_EQ(gHeap.MemBlockCount, 0);
    EXPECT_EQ(gHeap.MemNewest, nullptr);

    auto* dirty = static_cast<unsigned char*>(AllocTrackedBlock(64, "d.cpp", 1));
    // Leaves a pattern behind in freed memory, so a later block that reuses it without being
    // cleared would show 0xAA.
    std::memset(dirty, 0xAA, 64);
    FreeTrackedBlock(dirty);
    for (int size : {1, 15, 64, 1000}) {
        auto* block = static_cast<unsigned char*>(AllocTrackedBlockZero(size, "d.cpp", 2));
        ASSERT_NE(block, nullptr);
        // The caller's data starts after the header, so the header's size must keep this 16-byte
        // alignment for odd block sizes too.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
        for (int i = 0; i < size; ++i) {
            ASSERT_EQ(block[i], 0) << "size " << size << " byte " << i;
        }
        FreeTrackedBlock(block);
    }
}
