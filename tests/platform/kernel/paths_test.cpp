// Windows paths on the host: the mapping table, and the current directory.
#include <cstring>
#include <string>

#include "platform/kernel/kernel.h"
#include "platform/kernel/paths.h"
#include "scratch_dir.h"

namespace {

// Checks how Windows paths are turned into host paths and back, and how the current directory is
// reported and changed in Windows form. The fixture adds a small tree of mixed-case and Shift-JIS
// names to the scratch folder. The tests then spell those names differently and expect the
// spelling on disk in return.
class KernelPaths : public KernelScratchDir {
protected:
    void SetUp() override
    {
        // Must come first: it creates root_, below which MakeFile writes.
        KernelScratchDir::SetUp();
        MakeFile("Game/Media/Title3.jpg", "jpg");
        // Both characters end in byte 5C in Shift-JIS, so a split on raw backslash bytes would cut
        // the folder name apart.
        MakeFile(Utf8(u8"ソ表/file.txt"), "sjis");
        MakeFile("lower.txt");
    }
};

// One row of the table. A row without a host path checks the error alone; the other rows also
// compare the path and parentMissing.
struct MappingCase {
    const char* windows;    // Shift-JIS, as the engine passes it
    const char8_t* host;    // expected, relative to the root; null: an error
    DWORD error;
    // True when a folder above the last name is missing. A missing last name alone leaves it
    // false, as with New File.txt.
    bool parentMissing;
};

TEST_F(KernelPaths, MapsWindowsPathsToHostPaths)
{
    // Parts that exist take the spelling on disk and missing parts keep the given one:
    // GAME\Missing\x.txt becomes Game/Missing/x.txt, with error 0 and parentMissing true.
    const MappingCase cases[] = {
        {"Game\\Media\\Title3.jpg", u8"Game/Media/Title3.jpg", 0, false},
        {"GAME\\MEDIA\\TITLE3.JPG", u8"Game/Media/Title3.jpg", 0, false},
        {"game/media/title3.jpg", u8"Game/Media/Title3.jpg", 0, false},
        {"Game/Media\\\\Title3.jpg", u8"Game/Media/Title3.jpg", 0, false},
        {".\\Game\\.\\Media\\..\\Media\\Title3.jpg", u8"Game/Media/Title3.jpg", 0, false},
        {"ソ表\\file.txt", u8"ソ表/file.txt", 0, false},
        {"ソ表\\..\\LOWER.TXT", u8"lower.txt", 0, false},
        {"Game\\Media\\New File.txt", u8"Game/Media/New File.txt", 0, false},
        {"GAME\\Missing\\x.txt", u8"Game/Missing/x.txt", 0, true},
        {"", nullptr, ERROR_PATH_NOT_FOUND, false},
        {"D:\\Game", nullptr, ERROR_PATH_NOT_FOUND, false},
        {"\\\\server\\share\\x", nullptr, ERROR_BAD_NETPATH, false},
        {"Game\\a|b", nullptr, ERROR_INVALID_NAME, false},
        {"Game\\a:b", nullptr, ERROR_INVALID_NAME, false},
        {"Game\\\x83", nullptr, ERROR_INVALID_NAME, false},
    };
    for (const MappingCase& c : cases) {
        SCOPED_TRACE(c.windows);
        std::string host;
        bool parentMissing = false;
        DWORD error = WinPathToHostPath(c.windows, &host, &parentMissing);
        EXPECT_EQ(error, c.error);
        if (c.host != nullptr) {
            EXPECT_EQ(host, root_ + "/" + Utf8(c.host));
            EXPECT_EQ(parentMissing, c.parentMissing);
        }
    }
}

TEST_F(KernelPaths, AbsolutePathsTakeTheDriveAsTheHostRoot)
{
    std::string windowsRoot;
    ASSERT_TRUE(HostPathToWinPath(root_, &windowsRoot));
    EXPECT_EQ(windowsRoot.rfind("C:\\tmp\\telva-kernel-", 0), 0u) << windowsRoot;

    std::string host;
    EXPECT_EQ(WinPathToHostPath((windowsRoot + "\\GAME\\MEDIA\\TITLE3.JPG").c_str(), &host), 0u);
    EXPECT_EQ(host, root_ + "/Game/Media/Title3.jpg");
    std::string lowerDrive = windowsRoot;
    lowerDrive[0] = 'c';
    EXPECT_EQ(WinPathToHostPath((lowerDrive + "/Game").c_str(), &host), 0u);
    EXPECT_EQ(host, root_ + "/Game");
    // Without a drive, a leading separator also starts at the root; ".." stops there.
    EXPECT_EQ(WinPathToHostPath((windowsRoot.substr(2) + "\\lower.txt").c_str(), &host), 0u);
    EXPECT_EQ(host, root_ + "/lower.txt");
    EXPECT_EQ(WinPathToHostPath("C:\\..\\..\\tmp", &host), 0u);
    EXPECT_EQ(host, "/tmp");
    EXPECT_EQ(WinPathToHostPath("C:\\", &host), 0u);
    EXPECT_EQ(host, "/");
}

TEST_F(KernelPaths, CurrentDirectoryIsGivenAndTakenInWindowsForm)
{
    std::string windowsRoot;
    ASSERT_TRUE(HostPathToWinPath(root_, &windowsRoot));
    char buffer[MAX_PATH];
    // On success the returned length excludes the terminator.
    ASSERT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), windowsRoot.size());
    EXPECT_STREQ(buffer, windowsRoot.c_str());

    ASSERT_TRUE(SetCurrentDirectoryA("ソ表"));
    std::string expected = windowsRoot + "\\ソ表";
    ASSERT_EQ(GetCurrentDirectoryA(sizeof buffer, buffer), expected.size());
    EXPECT_STREQ(buffer, expected.c_str());
    // Too small a buffer: the size needed, terminator included, and the buffer untouched.
    std::memset(buffer, 'x', sizeof buffer);
    // The size passed equals the text length, one byte short because of the terminator.
    EXPECT_EQ(GetCurrentDirectoryA(static_cast<DWORD>(expected.size()), buffer), expected.size() + 1);
    EXPECT_EQ(buffer[0], 'x');

    // Goes up from ソ表 to the scratch root and down into Game/Media. The bare file name below
    // resolves only if that move took effect.
    ASSERT_TRUE(SetCurrentDirectoryA("..\\GAME\\media"));
    HANDLE file = CreateFileA("Title3.jpg", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);

    EXPECT_FALSE(SetCurrentDirectoryA("no such folder"));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    // The file exists, but a file cannot become the current directory.
    EXPECT_FALSE(SetCurrentDirectoryA("Title3.jpg"));
}

}  // namespace
