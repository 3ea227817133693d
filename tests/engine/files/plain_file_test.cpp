// The plain set's read, end and seek rules, and the table's installation.
#include "files_fixture.h"

#include <string>

#include "engine/files/files_settings.h"

using namespace files_test;

namespace {

// Each byte of nine.bin is its offset plus one, so a byte read tells where it came from. The base
// SetUp has to run first, because it makes the current directory and takes the block count that
// LiveBlocks compares with.
class FilesPlain : public FilesFixture {
protected:
    void SetUp() override
    {
        FilesFixture::SetUp();
        WriteHost("nine.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9});
        file_ = PlainFileOpen("nine.bin", 0, 1);
        ASSERT_NE(file_, 0u);
    }
    void TearDown() override
    {
        // The record has to be closed before the blocks are counted, or it would show up as a
        // leak. A test that closes the file itself sets file_ to 0.
        if (file_) PlainFileClose(file_);
        EXPECT_EQ(LiveBlocks(), 0);
        FilesFixture::TearDown();
    }
    FileAccessHandle file_ = 0;
};

}  // namespace

TEST_F(FilesPlain, ReadsWholeElementsAndReportsTheEndOnTheNextRead)
{
    // The position moves by whole elements only: 4 x 10 on nine bytes gives 2 and stops at 8. This
    // differs from MemStreamRead, which delivers the tail and counts it. In the last case
    // 0x80000000 x 2 would wrap to 0 in 32 bits and pass for an empty request, leaving eof clear.
    struct Step {
        unsigned size, count;
        int result, position, eof;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"4 x 10 gives two elements; the ninth byte is never delivered", {{4, 10, 2, 8, 0}, {4, 10, 0, 8, -1}}},
        {"the last whole element leaves eof clear", {{3, 2, 2, 6, 0}, {3, 1, 1, 9, 0}, {3, 1, 0, 9, -1}}},
        {"element size 0 reads nothing and leaves eof", {{0, 5, 0, 0, 0}}},
        {"a wrapping size times count is clamped, not wrapped",
         {{0x80000000u, 2, 0, 0, -1}, {1, 0x80000001u, 9, 9, -1}}},
    };
    for (const Case& c : cases) {
        // Seeking to the start also clears eof, so no case inherits the state of the one before.
        ASSERT_EQ(PlainFileSeek(file_, 0, 0), 0);
        BYTE buf[64] = {};
        for (const Step& s : c.steps) {
            EXPECT_EQ(PlainFileRead(buf, s.size, s.count, file_), s.result) << c.what;
            EXPECT_EQ(PlainFileTell(file_), s.position) << c.what;
            EXPECT_EQ(PlainFileEof(file_), s.eof) << c.what;
        }
    }
}

TEST_F(FilesPlain, SeeksWithoutClampingAndRefusesNegativeTargets)
{
    BYTE buf[4];
    EXPECT_EQ(PlainFileSeek(file_, 0, 2), 0);
    EXPECT_EQ(PlainFileRead(buf, 1, 1, file_), 0);
    EXPECT_EQ(PlainFileEof(file_), -1);

    EXPECT_EQ(PlainFileSeek(file_, 100, 2), 0);  // past the end is accepted, and clears eof
    // Nine bytes plus 100; a memory stream would have stopped at its end.
    EXPECT_EQ(PlainFileTell(file_), 109);
    EXPECT_EQ(PlainFileEof(file_), 0);
    EXPECT_EQ(PlainFileRead(buf, 1, 1, file_), 0);
    EXPECT_EQ(PlainFileEof(file_), -1);

    EXPECT_EQ(PlainFileSeek(file_, 2, 0), 0);
    // 2 - 3 gives -1, which is refused, not clamped to 0, and the position stays at 2.
    EXPECT_EQ(PlainFileSeek(file_, -3, 1), -1);  // before the start
    EXPECT_EQ(PlainFileTell(file_), 2);
    EXPECT_EQ(PlainFileSeek(file_, 3, 7), 0);  // an unknown origin counts from the start
    EXPECT_EQ(PlainFileRead(buf, 2, 1, file_), 1);
    EXPECT_EQ(buf[0], 4);
    // The read of two bytes from offset 3 ended at 5, so one step back gives offset 4, which holds
    // the value 5.
    EXPECT_EQ(PlainFileSeek(file_, -1, 1), 0);
    EXPECT_EQ(PlainFileRead(buf, 1, 1, file_), 1);
    EXPECT_EQ(buf[0], 5);
}

TEST_F(FilesPlain, FailedSystemCallsAreReportedAndKeepThePosition)
{
    BYTE buf[4];
    HeadlessFailCall("ReadFile", 1);
    EXPECT_EQ(PlainFileRead(buf, 2, 2, file_), 0);
    EXPECT_EQ(PlainFileTell(file_), 0);  // nothing was read, so the position stays
    // The failure applied to one call only. This read starts at 0 again and leaves the position at
    // 4, which the failed seek below has to keep.
    EXPECT_EQ(PlainFileRead(buf, 2, 2, file_), 2);
    EXPECT_EQ(buf[0], 1);

    HeadlessFailCall("SetFilePointer", 1);
    EXPECT_EQ(PlainFileSeek(file_, 1, 0), -1);
    EXPECT_EQ(PlainFileTell(file_), 4);

    EXPECT_EQ(PlainFileOpen("missing.bin", 0, 1), 0u);
    HeadlessFailCall("HeapAlloc", 1);
    // The file exists, so the open fails for want of memory alone. The block count in TearDown
    // then covers this path too.
    EXPECT_EQ(PlainFileOpen("nine.bin", 0, 1), 0u);
}

TEST_F(FilesPlain, CloseFreesTheRecordEvenWhenTheSystemCloseFails)
{
    // The record is looked up while it is still alive, to close its system handle behind the back
    // of PlainFileClose.
    PlainFile* record = ToPlainFile(file_);
    EXPECT_EQ(CloseHandle(record->handle), TRUE);  // the next close of it fails
    EXPECT_EQ(PlainFileClose(file_), -1);
    // The record is gone although the close reported -1, so TearDown must not close it again. Its
    // block count proves that the memory was given back.
    file_ = 0;
}

namespace {

// Log shared by the recorders below. Each of them also returns a number of its own, so a
// dispatcher that calls the wrong slot or drops the result is noticed.
std::vector<std::string> Calls;
FileAccessHandle RecOpen(const char* p, int a, int b)
{
    // The two flags are joined without a space, so 0 and 1 are logged as "01".
    Calls.push_back("open " + std::string(p) + " " + std::to_string(a) + std::to_string(b));
    return 77;
}
int RecClose(FileAccessHandle h)
{
    Calls.push_back("close " + std::to_string(h));
    return 1;
}
int RecTell(FileAccessHandle h)
{
    Calls.push_back("tell " + std::to_string(h));
    return 2;
}
int RecSeek(FileAccessHandle h, int o, int w)
{
    Calls.push_back("seek " + std::to_string(h) + " " + std::to_string(o) + " " + std::to_string(w));
    return 3;
}
int RecRead(void*, unsigned s, unsigned c, FileAccessHandle h)
{
    Calls.push_back("read " + std::to_string(s) + " " + std::to_string(c) + " " + std::to_string(h));
    return 4;
}
int RecEof(FileAccessHandle)
{
    Calls.push_back("eof");
    return 5;
}
int RecReady(FileAccessHandle)
{
    Calls.push_back("ready");
    return 6;
}
int RecSetDir(const char* p)
{
    Calls.push_back(std::string("setdir ") + p);
    return 7;
}
int RecGetDir(char*)
{
    Calls.push_back("getdir");
    return 8;
}

}  // namespace

TEST_F(FilesPlain, DispatchersCallTheInstalledSlotsInOrder)
{
    // The slots are filled by position, so this order has to match the members of FileAccessTable.
    // The fixture's own file is closed through PlainFileClose and does not pass through this
    // table.
    const FileAccessTable table = {RecOpen, RecClose, RecTell,   RecSeek,  RecRead,
                                   RecEof,  RecReady, RecSetDir, RecGetDir};
    Calls.clear();
    SetFileAccessTable(&table);
    char buf[8];
    EXPECT_EQ(FileAccessOpen("x", 0, 1), 77u);
    EXPECT_EQ(FileAccessClose(9), 1);
    EXPECT_EQ(FileAccessTell(9), 2);
    EXPECT_EQ(FileAccessSeek(9, -4, 2), 3);
    EXPECT_EQ(FileAccessRead(buf, 2, 3, 9), 4);
    EXPECT_EQ(FileAccessEof(9), 5);
    EXPECT_EQ(FileAccessIsReady(9), 6);
    EXPECT_EQ(FileAccessSetDir("d"), 7);
    EXPECT_EQ(FileAccessGetDir(buf), 8);
    EXPECT_EQ(Calls, (std::vector<std::string>{"open x 01", "close 9", "tell 9", "seek 9 -4 2", "read 2 3 9", "eof",
                                               "ready", "setdir d", "getdir"}));
    // The stream set over files calls the same dispatchers.
    Calls.clear();
    const DataStreamOps* ops = GetFileStreamOps();
    ops->Tell(5);
    ops->Close(5);
    EXPECT_EQ(Calls, (std::vector<std::string>{"tell 5", "close 5"}));
}

TEST_F(FilesPlain, DefaultTableFollowsTheNoArchiveSetting)
{
    // The same path exists in the archive and in the folder with different contents, so the byte
    // read tells which one answered: 'm' for the archive, 'p' for the plain file.
    WriteHost("media.TVA", PackArchive(Folder("", {File("a.bin", {'m'})})));
    WriteHost("media/a.bin", {'p'});
    for (int setting : {0, 1}) {
        SetNoArchiveSetting(setting);
        InitArchiveTable();
        // A null table asks for the default one, which depends on the setting, so the setting has
        // to be made first.
        SetFileAccessTable(nullptr);
        EXPECT_EQ(ReadAll("media\\a.bin"), Bytes{static_cast<BYTE>(setting ? 'p' : 'm')}) << setting;
        TermArchiveTable();
    }
    // The setting is global and would otherwise carry over into later tests.
    SetNoArchiveSetting(0);
}
