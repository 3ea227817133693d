// Files: create, read, write, seek, size, sharing, delete, temporary files.
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/paths.h"
#include "scratch_dir.h"

namespace {

// Runs the kernel layer's file calls on Windows-style names inside a scratch folder that the base
// fixture has made the current directory, so relative names resolve there. Open fixes the
// security, attribute and template arguments and leaves each test to vary access, sharing and
// disposition. GetLastError is read straight after the call under test, before another call can
// replace it. A handle has to be closed before its file is deleted or opened again in a way its
// sharing forbids.
class KernelFiles : public KernelScratchDir {
protected:
    // Host folder names are UTF-8, so the Shift-JIS name is converted first. The result is false
    // if the conversion fails, and also if the folder already exists, because create_directory
    // then creates nothing.
    bool CreateDirectoryForTest(const char* sjisName)
    {
        std::string utf8;
        return SjisToUtf8(sjisName, std::strlen(sjisName), &utf8) && std::filesystem::create_directory(root_ + "/" + utf8);
    }

    static HANDLE Open(const char* path, DWORD access, DWORD share, DWORD disposition)
    {
        return CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
};

TEST_F(KernelFiles, WritesReadsSeeksAndSizes)
{
    HANDLE file = Open("data.bin", GENERIC_WRITE, 0, CREATE_NEW);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    ASSERT_TRUE(WriteFile(file, "abcdefghi", 9, &done, nullptr));
    EXPECT_EQ(done, 9u);
    // With a null buffer and zero length, the handle's missing read access is left as the reason
    // to refuse.
    EXPECT_FALSE(ReadFile(file, nullptr, 0, &done, nullptr)) << "read on a write-only handle";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    ASSERT_TRUE(CloseHandle(file));
    // The variable still holds the old value, which must no longer name an open handle.
    EXPECT_FALSE(CloseHandle(file));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The file was created as data.bin, so this open depends on lookup ignoring case.
    file = Open("DATA.BIN", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Starts non-zero so that the check shows the call really writes the high half, even when it
    // is 0.
    DWORD high = 7;
    EXPECT_EQ(GetFileSize(file, &high), 9u);
    EXPECT_EQ(high, 0u);
    EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
    char buffer[16] = {};
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    // From offset 4 of 9 bytes only 5 remain, although 16 were asked for. The buffer began zeroed,
    // so those 5 bytes also read as a terminated string.
    EXPECT_EQ(done, 5u);
    EXPECT_STREQ(buffer, "efghi");
    ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &done, nullptr));
    EXPECT_EQ(done, 0u) << "at the end a read succeeds with nothing";

    // The moves chain: 9 - 3 = 6, then 6 - 1 = 5, and then 5 - 6 = -1, which is refused.
    EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 6u);
    EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_CURRENT), 5u);
    EXPECT_EQ(SetFilePointer(file, -6, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 5u) << "a failed seek keeps the position";
    EXPECT_EQ(SetFilePointer(file, 100, nullptr, FILE_END), 109u) << "past the end is allowed";
    ASSERT_TRUE(ReadFile(file, buffer, 4, &done, nullptr));
    EXPECT_EQ(done, 0u);
    CloseHandle(file);
}

TEST_F(KernelFiles, DispositionsCreateTruncateAndRefuse)
{
    MakeFile("old.txt", "12345");
    EXPECT_EQ(Open("old.txt", GENERIC_WRITE, 0, CREATE_NEW), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(Open("none.txt", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // The error tells a missing folder apart from a missing file in a folder that exists, as in
    // the case above.
    EXPECT_EQ(Open("nodir\\none.txt", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(Open(".", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE) << "a folder is not a file";
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

    // This open succeeds and still sets the last error, which is how a caller learns that the file
    // was already there.
    HANDLE file = Open("OLD.TXT", GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(file, nullptr), 5u) << "open-always keeps the contents";
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 5u);
    CloseHandle(file);

    // Reports the existing file in the same way as OPEN_ALWAYS but empties it, so the size falls
    // from 5 to 0.
    file = Open("old.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(GetFileSize(file, nullptr), 0u);
    CloseHandle(file);

    file = Open("fresh.txt", GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // A file that is really new must set the last error to success, not leave ERROR_ALREADY_EXISTS
    // from the opens above.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(file);
}

TEST_F(KernelFiles, SharingIsEnforcedBetweenHandles)
{
    MakeFile("log.txt", "x");
    // Share mode 0 refuses other opens while this handle lives, even one that itself shares both
    // reading and writing. Deleting the file is refused too.
    HANDLE exclusive = Open("log.txt", GENERIC_WRITE, 0, OPEN_ALWAYS);
    ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Open("LOG.TXT", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileA("log.txt"));
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    // A refused CREATE_ALWAYS must not have emptied the file.
    EXPECT_EQ(Open("log.txt", GENERIC_WRITE, FILE_SHARE_WRITE, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(exclusive, nullptr), 1u);
    CloseHandle(exclusive);

    HANDLE reader = Open("log.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    HANDLE second = Open("log.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(second, INVALID_HANDLE_VALUE) << "two readers that share reading";
    // The open readers share reading only, so write access conflicts with them whatever the new
    // handle offers to share.
    EXPECT_EQ(Open("log.txt", GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING), INVALID_HANDLE_VALUE);
    CloseHandle(second);
    CloseHandle(reader);

    // Deletion works once both readers are closed, and it ignores case like the opens do.
    EXPECT_TRUE(DeleteFileA("LOG.txt"));
    EXPECT_FALSE(DeleteFileA("log.txt"));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(KernelFiles, FaultPointFailsTheNthOpenOnly)
{
    MakeFile("a.txt");
    // The count runs from this call: opens 1 and 3 succeed and open 2 fails. The refused open is
    // counted as well, hence 3 calls in total. MakeFile writes through a host stream, so it does
    // not use up a count.
    HeadlessFailCall("CreateFileA", 2);
    HANDLE first = Open("a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE second = Open("a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    HANDLE third = Open("a.txt", GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    EXPECT_NE(first, INVALID_HANDLE_VALUE);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_NE(third, INVALID_HANDLE_VALUE);
    EXPECT_EQ(HeadlessFaultCalls("CreateFileA"), 3);
    CloseHandle(first);
    CloseHandle(third);
}

TEST_F(KernelFiles, TemporaryFilesAreNewAndEmptyInTheTemporaryFolder)
{
    // Copied into a string at once, because setenv may invalidate the pointer that getenv
    // returned. Unset and empty both give an empty string here, and the end of the test then
    // unsets the variable.
    std::string previous = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    setenv("TMPDIR", (root_ + "/").c_str(), 1);
    char folder[MAX_PATH];
    DWORD length = GetTempPathA(sizeof folder, folder);
    std::string windowsRoot;
    ASSERT_TRUE(HostPathToWinPath(root_, &windowsRoot));
    // The returned length leaves out the terminator, so it can size the string directly.
    EXPECT_EQ(std::string(folder, length), windowsRoot + "\\");

    char first[MAX_PATH];
    char second[MAX_PATH];
    // Number 0 asks the call to choose a number and create the file, so two calls in the same
    // folder must give different names.
    UINT number = GetTempFileNameA(folder, "tmpfile", 0, first);
    ASSERT_NE(number, 0u);
    ASSERT_NE(GetTempFileNameA(folder, "tmp", 0, second), 0u);
    EXPECT_STRNE(first, second);
    std::string name = first;
    ASSERT_EQ(name.rfind(windowsRoot + "\\tmp", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
    std::string host;
    // stat needs a host path, so the Windows name is mapped back before the file is checked.
    ASSERT_EQ(WinPathToHostPath(first, &host), 0u);
    struct stat info{};
    ASSERT_EQ(stat(host.c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);

    // A given number only builds the name; the folder may lack its final separator.
    char built[MAX_PATH];
    // The number appears in the name as hexadecimal digits: 0x1A2B gives 1A2B after the prefix ab,
    // and it is also the return value.
    EXPECT_EQ(GetTempFileNameA(windowsRoot.c_str(), "ab", 0x1A2B, built), 0x1A2Bu);
    EXPECT_EQ(std::string(built), windowsRoot + "\\ab1A2B.TMP");
    ASSERT_EQ(WinPathToHostPath(built, &host), 0u);
    EXPECT_NE(stat(host.c_str(), &info), 0);

    // A folder whose last byte is the second byte of a character gets its
    // separator; a two-byte character is never cut from the prefix.
    ASSERT_TRUE(CreateDirectoryForTest("ソ"));
    // The last byte of ソ is 5C, the same as a backslash, so a test of the last byte alone would
    // leave the separator out. The prefix holds three bytes: a takes one and ソ two, so b is
    // dropped.
    EXPECT_EQ(GetTempFileNameA((windowsRoot + "\\ソ").c_str(), "aソb", 0x10, built), 0x10u);
    EXPECT_EQ(std::string(built), windowsRoot + "\\ソ\\aソ10.TMP");
    // Here a and b leave one byte of room, which cannot hold ソ, so the whole character goes and ab
    // remains.
    EXPECT_EQ(GetTempFileNameA((windowsRoot + "\\ソ").c_str(), "abソ", 0x10, built), 0x10u);
    EXPECT_EQ(std::string(built), windowsRoot + "\\ソ\\ab10.TMP");

    HeadlessFailCall("GetTempPathA", 1);
    EXPECT_EQ(GetTempPathA(sizeof folder, folder), 0u);
    if (previous.empty()) {
        unsetenv("TMPDIR");
    } else {
        setenv("TMPDIR", previous.c_str(), 1);
    }
}

}  // namespace

// A handle still open when the process ends is closed by the handle table's
// own teardown, after every other static of the kernel may be gone: the
// process still ends cleanly (memory checkers see no use after free).
TEST_F(KernelFiles, HandleLeftOpenAtExitEndsCleanly)
{
    // The statement runs in a child process. std::exit runs static destructors there, which is the
    // teardown under test. Code 2, given through _Exit without that teardown, marks a failed open,
    // so it cannot pass for a clean end.
    EXPECT_EXIT(
        {
            HANDLE kept = Open("kept.bin", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
            if (kept == INVALID_HANDLE_VALUE) std::_Exit(2);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
