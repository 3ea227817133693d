// Full paths, splitting and temporary files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/files/paths.h"
#include "platform/host/headless/control.h"
#include "platform/kernel/kernel.h"

namespace {

struct PathCase {
    const char* path;
    const char* expect;  // null: -1
};

// Runs each case against one base. When a path is refused only the result is checked, since the
// contents of out are then not part of the contract.
void CheckCombine(const char* base, const PathCase* cases, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        char out[kFullPathBytes];
        const int r = CombineFullPath(cases[i].path, out, base);
        if (!cases[i].expect) {
            EXPECT_EQ(r, -1) << base << " + " << cases[i].path;
            continue;
        }
        EXPECT_EQ(r, 0) << base << " + " << cases[i].path;
        EXPECT_STREQ(out, cases[i].expect) << base << " + " << cases[i].path;
    }
}

}  // namespace

TEST(FilesPaths, CombineFullPathResolvesAgainstTheBase)
{
    // Forward slashes between names are taken and come out as backslashes, but one at the start or
    // right after the drive is refused, as is an empty name between two separators. Extra ".."
    // steps stop at the root, and "D:x" is taken from the root of D because the base lies on
    // another drive.
    const PathCase cases[] = {
        {"a\\b.txt", "C:\\GAME\\a\\b.txt"},
        {"a/b", "C:\\GAME\\a\\b"},
        {".\\x", "C:\\GAME\\x"},
        {"..\\x", "C:\\x"},
        {"..\\..\\x", "C:\\x"},
        {"\\x", "C:\\x"},
        {"D:x", "D:\\x"},
        {"D:\\x", "D:\\x"},
        {"d:\\x", "d:\\x"},
        {"a\\..", "C:\\GAME\\a\\.."},  // a final ".." is kept as a name
        {"a\\.", "C:\\GAME\\a\\."},
        {"a\\", "C:\\GAME\\a"},
        {"a\\\\b", nullptr},
        {"/a", nullptr},
        {"C:/a", nullptr},
        {"\x83\x5C\\x", "C:\\GAME\\\x83\x5C\\x"},  // the trail byte 0x5C is no separator
        {"\x83\x5C\x83\x5C\\..\\y", "C:\\GAME\\y"},
    };
    CheckCombine("C:\\GAME", cases, std::size(cases));
    // A base with a closing backslash has to give the same results, with no doubled separator.
    CheckCombine("C:\\GAME\\", cases, std::size(cases));
    const PathCase atRoot[] = {{"..\\x", "C:\\x"}, {"x", "C:\\x"}};
    CheckCombine("C:\\", atRoot, std::size(atRoot));
    // A base ending in a two-byte character whose trail byte is 0x5C keeps it.
    const PathCase sjisBase[] = {{"x", "C:\\\x83\x5C\\x"}};
    // If the last byte were taken for a separator, no backslash would be added and the name would
    // run into the character.
    CheckCombine("C:\\\x83\x5C", sjisBase, std::size(sjisBase));

    char out[kFullPathBytes];
    // A null path asks for the base itself.
    EXPECT_EQ(CombineFullPath(nullptr, out, "C:\\BASE"), 0);
    EXPECT_STREQ(out, "C:\\BASE");
}

TEST(FilesPaths, PathsThatDoNotFitAreRefused)
{
    char out[kFullPathBytes];
    const std::string longName(kFullPathBytes, 'n');
    EXPECT_EQ(CombineFullPath(longName.c_str(), out, "C:\\G"), -1);
    // The limit counts the terminating zero: 250 letters after the five bytes of "C:\G\" make 255,
    // and the zero fills the buffer. One more letter is refused below.
    const std::string fits = std::string(kFullPathBytes - 1 - 5, 'n');  // "C:\G\" + name = 255
    EXPECT_EQ(CombineFullPath(fits.c_str(), out, "C:\\G"), 0);
    EXPECT_EQ(std::strlen(out), static_cast<std::size_t>(kFullPathBytes - 1));
    EXPECT_EQ(CombineFullPath((fits + "n").c_str(), out, "C:\\G"), -1);
    std::string deep;
    // A hundred short folders make 300 bytes, so the limit has to hold for the whole path and not
    // just for a single name.
    for (int i = 0; i < 100; ++i) deep += "ab\\";
    EXPECT_EQ(CombineFullPath((deep + "x").c_str(), out, "C:\\G"), -1);
    // Here the path is short and the base alone is too long.
    EXPECT_EQ(CombineFullPath("x", out, std::string(300, 'b').c_str()), -1);
}

TEST(FilesPaths, UpperCaseFullPathUsesTheCurrentDirectory)
{
    HeadlessReset();
    char cwd[MAX_PATH];
    ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, cwd), 0u);
    // The expected text is built from the real current directory, which differs from machine to
    // machine.
    std::string upper = cwd;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
    // A root directory ends in a backslash, which would be doubled when "\SUB" is appended.
    if (upper.back() == '\\') upper.pop_back();
    const std::string sjis = upper + "\\SUB\\\x82\x61.PNG";  // the trail byte 0x61 stays lower case
    // Upper-casing has to step over two-byte characters: turning the trail byte 0x61 into 0x41
    // would make another character. The strings are held by pointer, so sjis has to live as long
    // as this table.
    const PathCase cases[] = {
        {"c:\\game\\BIN\\..\\data\\a.bmp", "C:\\GAME\\DATA\\A.BMP"},
        {"c:..\\x", "C:\\X"},
        {"sub/\x82\x61.png", sjis.c_str()},
        {"a\\\\b", nullptr},
    };
    for (const PathCase& c : cases) {
        char out[kFullPathBytes];
        const int r = MakeUpperCaseFullPath(c.path, out);
        if (!c.expect) {
            EXPECT_EQ(r, -1) << c.path;
            continue;
        }
        EXPECT_EQ(r, 0) << c.path;
        EXPECT_STREQ(out, c.expect) << c.path;
    }
}

TEST(FilesPaths, SplitFilePathAtTheLastSeparator)
{
    // A drive colon also separates and is dropped like a backslash, so "C:B.TXT" gives the folder
    // "C". Only the last separator counts, which leaves the slash in "a/b" untouched.
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
    } cases[] = {
        {"C:\\A\\B.TXT", "C:\\A", "B.TXT"},
        {"C:B.TXT", "C", "B.TXT"},
        {"B.TXT", "", "B.TXT"},
        {"a/b\\c", "a/b", "c"},
        {"dir\\\x83\x5C", "dir", "\x83\x5C"},
        {"\x83\x5C", "", "\x83\x5C"},
        {"x\\", "x", ""},
    };
    for (const Case& c : cases) {
        // The question marks show that an empty folder or name is really written, not just left as
        // it was.
        char name[64] = "?", folder[64] = "?";
        EXPECT_EQ(SplitFilePath(c.path, name, folder), 0);
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
    }
    char name[16];
    // The folder output is optional.
    EXPECT_EQ(SplitFilePath("a\\b", name, nullptr), 0);
    EXPECT_STREQ(name, "b");
}

TEST(FilesPaths, CreateTempFileMakesANewWriteOnlyFile)
{
    HeadlessReset();
    char path[kFullPathBytes];
    HANDLE h = CreateTempFile(path);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    char folder[kFullPathBytes];
    DWORD n = GetTempPathA(kFullPathBytes, folder);
    ASSERT_GT(n, 0u);
    // GetTempPathA gives the length without the terminating zero and ends the folder with a
    // backslash, so path + n is the bare file name.
    EXPECT_EQ(std::strncmp(path, folder, n), 0) << path;
    EXPECT_EQ(std::strncmp(path + n, "tmp", 3), 0) << path;
    EXPECT_EQ(std::strchr(path + n, '\\'), nullptr);

    BYTE b = 0;
    DWORD got = 0;
    EXPECT_FALSE(ReadFile(h, &b, 1, &got, nullptr));  // open for writing only
    EXPECT_TRUE(WriteFile(h, "abc", 3, &got, nullptr));
    EXPECT_TRUE(CloseHandle(h));
    HANDLE r = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(r, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(r, nullptr), 3u);
    CloseHandle(r);

    // A second one is another file.
    char second[kFullPathBytes];
    // The first file still exists at this point, so its name is taken.
    HANDLE h2 = CreateTempFile(second);
    ASSERT_NE(h2, nullptr);
    EXPECT_STRNE(path, second);
    CloseHandle(h2);
    // Deleting is left to the caller; closing the handle does not remove the file.
    EXPECT_TRUE(DeleteFileA(path));
    EXPECT_TRUE(DeleteFileA(second));
}

TEST(FilesPaths, CreateTempFileFailsWhenAStepFails)
{
    for (const char* point : {"GetTempPathA", "GetTempFileNameA", "CreateFileA"}) {
        HeadlessReset();
        HeadlessFailCall(point, 1);
        char path[kFullPathBytes] = "unchanged";
        // Failure is a null handle at each of the three steps, also for CreateFileA, whose own
        // failure value is INVALID_HANDLE_VALUE. The caller's buffer is filled only once all of
        // them have succeeded.
        EXPECT_EQ(CreateTempFile(path), nullptr) << point;
        EXPECT_STREQ(path, "unchanged") << point;
    }
    HeadlessReset();
}
