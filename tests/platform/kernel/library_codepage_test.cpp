// Libraries registered by platform modules, and wide-text conversion.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/host/headless/control.h"
#include "platform/kernel/kernel.h"

namespace {

// Covers two separate services of the kernel layer. The first test registers Answer as an export
// of a made-up library, then loads, looks up, calls and frees it by the Windows calls; the counter
// shows that the pointer handed back really reaches Answer. The second converts Shift-JIS text to
// wide text, back again and to UTF-8, with the failures in between.
int answerCalls = 0;
void Answer()
{
    ++answerCalls;
}

TEST(KernelLibrary, LoadsRegisteredLibrariesOnly)
{
    HeadlessReset();
    RegisterLibraryExport("TESTLIB.DLL", "Answer", Answer);
    EXPECT_NE(GetModuleHandleA(nullptr), nullptr);
    EXPECT_EQ(LoadLibraryA("NoSuchLibrary.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    // Only the file name decides the match: the folder and the letter case are ignored. The lookup
    // below also does without the extension.
    HMODULE library = LoadLibraryA("C:\\somewhere\\testlib.dll");
    ASSERT_NE(library, nullptr);
    EXPECT_EQ(GetModuleHandleA("TestLib"), library);
    FARPROC answer = GetProcAddress(library, "Answer");
    ASSERT_NE(answer, nullptr);
    answer();
    EXPECT_EQ(answerCalls, 1);
    EXPECT_EQ(GetProcAddress(library, "answer"), nullptr) << "export names are exact";
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    // One load allows one free. GetModuleHandleA added no load of its own, or the second free
    // would succeed.
    EXPECT_TRUE(FreeLibrary(library));
    EXPECT_FALSE(FreeLibrary(library)) << "every load is freed once";
    EXPECT_EQ(GetProcAddress(library, "Answer"), nullptr);

    // The fault wins although the library is registered. The reset afterwards keeps test settings
    // from reaching the next test.
    HeadlessFailCall("LoadLibraryA", 1);
    EXPECT_EQ(LoadLibraryA("TESTLIB.DLL"), nullptr);
    HeadlessReset();
}

TEST(KernelCodePage, ConvertsShiftJisToWideAndBack)
{
    const char* text = "表ソa";  // Shift-JIS: 95 5C 83 5C 61
    WCHAR wide[8] = {};
    // Without a buffer the call returns the size needed. Length -1 includes the terminator, so
    // three characters give 4.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 4);
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 8), 4);
    EXPECT_EQ(wide[0], u'表');
    EXPECT_EQ(wide[1], u'ソ');
    EXPECT_EQ(wide[2], u'a');
    EXPECT_EQ(wide[3], 0);
    // An explicit length of 5 bytes covers three characters and no terminator, one more than the 2
    // units offered.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 5, wide, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "\x83", 1, wide, 8), 0) << "a lone lead byte";

    char back[8] = {};
    // Two double-byte characters, one single byte and the terminator make 6. The refused calls
    // above were given the same wide buffer, so they must have left its text intact.
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide, -1, back, sizeof back, nullptr, nullptr), 6);
    EXPECT_STREQ(back, text);

    std::string utf8;
    ASSERT_TRUE(SjisToUtf8(text, std::strlen(text), &utf8));
    EXPECT_EQ(utf8, reinterpret_cast<const char*>(u8"表ソa"));
    std::string sjis;
    EXPECT_FALSE(Utf8ToSjis("\xF0\x9F\x98\x80", 4, &sjis)) << "no Shift-JIS form";
}

}  // namespace
