// The archive-aware set: the archive search, members served as files, the
// cache, the open limit, and damaged archives.
#include "files_fixture.h"

#include <cstring>
#include <functional>

#include "engine/files/paths.h"
#include "engine/frame/base/log.h"

using namespace files_test;

namespace {

class FilesArchive : public FilesFixture {
protected:
    void TearDown() override
    {
        std::error_code ec;
        std::filesystem::remove(hostDir_ + ".TVA", ec);
        FilesFixture::TearDown();
    }

    // Number of files the set tries to open while running fn.
    int CountOpens(const std::function<void()>& fn)
    {
        HeadlessFailCall("CreateFileA", 1000000);
        fn();
        int n = HeadlessFaultCalls("CreateFileA");
        HeadlessClearFaults();
        return n;
    }

    // media.TVA: pic.png (compressed), raw.bin (stored), sub\x.bmp, and a
    // file and a folder both named "data".
    void WriteMediaArchive(int version = 2)
    {
        pic_ = Compressible(3000, 1);  // compressed
        raw_ = Noise(2000, 2);         // stored
        x_ = Noise(700, 3);
        WriteHost("media.TVA",
                  PackArchive(Folder("", {File("pic.png", pic_), File("raw.bin", raw_),
                                          Folder("sub", {File("x.bmp", x_)}), Folder("data", {File("in", {1})}),
                                          File("data", {2}), File("\x83\x5C\x83\x74\x83\x67.bmp", {3})}),
                              version));
    }

    Bytes pic_, raw_, x_;
};

std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

}  // namespace

TEST_F(FilesArchive, WithoutArchivesEveryLeadingFolderIsTriedThenThePlainFile)
{
    WriteHost("media/pic.png", {'p'});
    // The current folder's path has one candidate per component: "C:",
    // then each folder down to the current one, then "media".
    int components = 0;
    for (char c : winDir_) components += c == '\\';
    FileAccessHandle f = 0;
    EXPECT_EQ(CountOpens([&] { f = FileAccessOpen("media\\pic.png", 0, 1); }), components + 2 + 1);
    ASSERT_NE(f, 0u);
    BYTE b = 0;
    EXPECT_EQ(FileAccessRead(&b, 1, 1, f), 1);
    EXPECT_EQ(b, 'p');
    EXPECT_EQ(FileAccessClose(f), 0);
}

TEST_F(FilesArchive, TheShortestArchiveWins)
{
    WriteHost("media.TVA", PackArchive(Folder("", {File("pic.png", {'i', 'n'})})));
    // An archive named after the current folder itself, one level up.
    Bytes outer = PackArchive(Folder("", {Folder("media", {File("pic.png", {'o', 'u', 't'})})}));
    std::ofstream(hostDir_ + ".TVA", std::ios::binary)
        .write(reinterpret_cast<const char*>(outer.data()), static_cast<std::streamsize>(outer.size()));
    EXPECT_EQ(Text(ReadAll("media\\pic.png")), "out");
}

TEST_F(FilesArchive, MembersAreFoundByCaseInsensitiveNamesAndTheArchiveIsRemembered)
{
    WriteMediaArchive();
    EXPECT_EQ(ReadAll("media\\pic.png"), pic_);
    // Later paths under the same folder go to the remembered archive with no search.
    EXPECT_EQ(CountOpens([&] { EXPECT_EQ(ReadAll("MEDIA\\Sub/X.bmp"), x_); }), 0);
    EXPECT_EQ(CountOpens([&] { EXPECT_EQ(ReadAll((winDir_ + "\\media\\raw.bin").c_str()), raw_); }), 0);
    EXPECT_EQ(ReadAll("sub\\..\\media\\.\\raw.bin"), raw_);
    EXPECT_EQ(ReadAll("media\\\x83\x5C\x83\x74\x83\x67.BMP"), Bytes{3});
    // A file and a folder may share a name.
    EXPECT_EQ(ReadAll("media\\data"), Bytes{2});
    EXPECT_EQ(ReadAll("media\\DATA\\in"), Bytes{1});

    // A folder whose name only starts like the archive's is searched as usual.
    WriteHost("mediax/a.png", {'a'});
    EXPECT_GT(CountOpens([&] { EXPECT_EQ(ReadAll("mediax\\a.png"), Bytes{'a'}); }), 0);
}

TEST_F(FilesArchive, PathsTheArchiveDoesNotHoldFailWithoutPlainFallback)
{
    WriteMediaArchive();
    WriteHost("media/other.png", {'o'});
    WriteHost("media/pic.png/x", {'o'});
    for (const char* path : {"media\\other.png", "media\\sub", "media\\sub\\", "media\\pic.png\\x",
                             "media\\nosub\\x.bmp", "media\\sub\\x.bmp\\y"})
        EXPECT_EQ(FileAccessOpen(path, 0, 1), 0u) << path;
    EXPECT_EQ(LiveBlocks(), 3);  // the cached archive: its entry, directory block and file
}

TEST_F(FilesArchive, OlderFormatVersionsAreRead)
{
    for (int version : {0, 1}) {
        WriteMediaArchive(version);
        InitArchiveTable();
        EXPECT_EQ(ReadAll("media\\pic.png"), pic_) << version;
        EXPECT_EQ(ReadAll("media\\sub\\x.bmp"), x_) << version;
        TermArchiveTable();
    }
}

TEST_F(FilesArchive, CompressedMembersReadBytesNotElements)
{
    WriteMediaArchive();
    FileAccessHandle f = FileAccessOpen("media\\pic.png", 0, 1);
    ASSERT_NE(f, 0u);
    BYTE buf[16];
    EXPECT_EQ(FileAccessSeek(f, 0, 2), 0);
    EXPECT_EQ(FileAccessTell(f), 3000);
    EXPECT_EQ(FileAccessRead(buf, 1, 1, f), 0);
    EXPECT_EQ(FileAccessEof(f), -1);
    EXPECT_EQ(FileAccessSeek(f, -5, 1), 0);
    EXPECT_EQ(FileAccessEof(f), 0);
    EXPECT_EQ(FileAccessRead(buf, 4, 3, f), 5);
    EXPECT_EQ(std::memcmp(buf, pic_.data() + 2995, 5), 0);
    EXPECT_EQ(FileAccessSeek(f, -10, 0), 0);
    EXPECT_EQ(FileAccessTell(f), 0);
    EXPECT_EQ(FileAccessSeek(f, 10, 2), 0);
    EXPECT_EQ(FileAccessTell(f), 3000);
    EXPECT_EQ(FileAccessClose(f), 0);
}

TEST_F(FilesArchive, StoredMembersShareTheArchiveFile)
{
    WriteMediaArchive();
    FileAccessHandle a = FileAccessOpen("media\\raw.bin", 0, 1);
    FileAccessHandle b = FileAccessOpen("media\\sub\\x.bmp", 0, 1);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    Bytes gotA, gotB;
    BYTE buf[64];
    for (int i = 0; i < 10; ++i) {
        int n = FileAccessRead(buf, 1, 33, a);
        gotA.insert(gotA.end(), buf, buf + n);
        n = FileAccessRead(buf, 1, 50, b);
        gotB.insert(gotB.end(), buf, buf + n);
    }
    EXPECT_EQ(gotA, Bytes(raw_.begin(), raw_.begin() + 330));
    EXPECT_EQ(gotB, Bytes(x_.begin(), x_.begin() + 500));
    // A failing system read reports nothing read and keeps the position.
    HeadlessFailCall("ReadFile", 1);
    EXPECT_EQ(FileAccessRead(buf, 1, 10, a), 0);
    EXPECT_EQ(FileAccessTell(a), 330);
    EXPECT_EQ(FileAccessRead(buf, 1, 10, a), 10);
    EXPECT_EQ(std::memcmp(buf, raw_.data() + 330, 10), 0);
    EXPECT_EQ(FileAccessClose(a), 0);
    EXPECT_EQ(FileAccessClose(b), 0);
}

TEST_F(FilesArchive, ArchivesStayCachedAfterTheirLastCloseUntilTheEnd)
{
    WriteMediaArchive();
    EXPECT_EQ(ReadAll("media\\pic.png"), pic_);
    EXPECT_EQ(CachedArchiveCount(), 1);
    // Reopening needs no file to be opened: the archive is remembered and cached.
    EXPECT_EQ(CountOpens([&] { EXPECT_EQ(ReadAll("media\\pic.png"), pic_); }), 0);
    TermArchiveTable();
    EXPECT_EQ(CachedArchiveCount(), 0);
    EXPECT_EQ(LiveBlocks(), 0);
    // A remembered archive that was closed in the meantime is loaded again by name.
    EXPECT_EQ(ReadAll("media\\raw.bin"), raw_);

    FileAccessHandle f = FileAccessOpen("media\\pic.png", 0, 1);
    ASSERT_NE(f, 0u);
    TermArchiveTable();  // still referenced: stays
    EXPECT_EQ(CachedArchiveCount(), 1);
    EXPECT_EQ(FileAccessClose(f), 0);
    EXPECT_EQ(CachedArchiveCount(), 1);
    TermArchiveTable();
    EXPECT_EQ(CachedArchiveCount(), 0);
    EXPECT_EQ(LiveBlocks(), 0);
}

TEST_F(FilesArchive, TheOpenLimitIs512Files)
{
    WriteMediaArchive();
    std::vector<FileAccessHandle> open;
    for (int i = 0; i < kMaxOpenFiles; ++i) {
        open.push_back(FileAccessOpen(i % 2 ? "media\\raw.bin" : "media\\sub\\x.bmp", 0, 1));
        ASSERT_NE(open.back(), 0u) << i;
    }
    HeadlessTakeDebugOutput();
    UserWindowFlag = 1;  // the log goes to the debugger output only
    EXPECT_EQ(FileAccessOpen("media\\raw.bin", 0, 1), 0u);
    UserWindowFlag = 0;
    EXPECT_NE(HeadlessTakeDebugOutput().find("同時に開けるファイルの数が限界を超えました"), std::string::npos);
    EXPECT_EQ(FileAccessClose(open[100]), 0);
    open[100] = FileAccessOpen("media\\pic.png", 0, 1);
    EXPECT_EQ(open[100], kArchiveHandleBits + 100);
    for (FileAccessHandle f : open) EXPECT_EQ(FileAccessClose(f), 0);
    // Handles of free or impossible slots.
    EXPECT_EQ(FileAccessClose(open[0]), -1);
    EXPECT_EQ(FileAccessTell(kArchiveHandleBits + kMaxOpenFiles), -1);
    EXPECT_EQ(FileAccessIsReady(kArchiveHandleBits + kMaxOpenFiles), 1);
}

TEST_F(FilesArchive, FailedAllocationsFailTheOpenAndLeakNothing)
{
    WriteMediaArchive();
    EXPECT_EQ(ReadAll("media\\pic.png"), pic_);  // cached from here on
    const int cached = LiveBlocks();
    // With the archive cached, opening a compressed member allocates the slot,
    // the decoded data and the compressed block, in that order.
    for (int nth = 1; nth <= 3; ++nth) {
        HeadlessTakeDebugOutput();
        HeadlessFailCall("HeapAlloc", nth);
        EXPECT_EQ(FileAccessOpen("media\\pic.png", 0, 1), 0u) << nth;
        HeadlessClearFaults();
        EXPECT_EQ(LiveBlocks(), cached) << nth;
    }
    EXPECT_EQ(ReadAll("media\\pic.png"), pic_);
}

namespace {

// A way to damage an archive, applied to its bytes after inversion is undone.
struct Damage {
    const char* what;
    bool archiveIgnored;  // true: the file is not taken for an archive at all
    std::function<void(Bytes&)> apply;
};

// Offsets inside an archive made by WriteMediaArchive's layout (version 2).
struct Layout {
    ArchiveHeader h;
    DWORD root;        // file offset of the root's record
    DWORD firstEntry;  // file offset of the root's first entry (pic.png)
};

Layout LayoutOf(const Bytes& a)
{
    Layout l;
    ParseArchiveHeader(a.data(), &l.h);
    l.root = l.h.dirOffset + l.h.folderTableOffset;
    l.firstEntry = l.h.dirOffset + l.h.fileTableOffset + ReadLe32(a.data() + l.root + 12);
    return l;
}

}  // namespace

TEST_F(FilesArchive, DamagedArchivesAreIgnoredOrTheirMembersFailToOpen)
{
    const Bytes pic = Compressible(3000, 1);
    const Bytes good = PackArchive(Folder("", {File("pic.png", pic)}));
    const Damage damages[] = {
        {"signature", true, [](Bytes& a) { a[1] = 'X'; }},
        {"version 3", true, [](Bytes& a) { a[2] = 3; }},
        {"directory block past the end", true,
         [](Bytes& a) { WriteLe32(a.data() + 12, static_cast<DWORD>(a.size() - 10)); }},
        {"directory size past the end", true, [](Bytes& a) { WriteLe32(a.data() + 4, 0xFFFFFFF0u); }},
        {"data area past the end", true, [](Bytes& a) { WriteLe32(a.data() + 8, static_cast<DWORD>(a.size() + 1)); }},
        {"file table outside the block", true, [](Bytes& a) { WriteLe32(a.data() + 16, 0x10000); }},
        {"folder table outside the block", true, [](Bytes& a) { WriteLe32(a.data() + 20, 0xFFFFFFF8u); }},
        {"file cut short", true, [](Bytes& a) { a.resize(a.size() - 3); }},
        {"header cut short", true, [](Bytes& a) { a.resize(20); }},
        {"root's entry count too large", true,
         [](Bytes& a) { WriteLe32(a.data() + LayoutOf(a).root + 8, 0x10000000u); }},
        {"root's first entry outside the table", true,
         [](Bytes& a) { WriteLe32(a.data() + LayoutOf(a).root + 12, 0xFFFFFFF0u); }},
        {"name key outside the block", false,
         [](Bytes& a) { WriteLe32(a.data() + LayoutOf(a).firstEntry, 0xFFFFFFFCu); }},
        {"data past the end", false,
         [](Bytes& a) { WriteLe32(a.data() + LayoutOf(a).firstEntry + 32, static_cast<DWORD>(a.size())); }},
        {"compressed size past the end", false,
         [](Bytes& a) { WriteLe32(a.data() + LayoutOf(a).firstEntry + 40, static_cast<DWORD>(a.size())); }},
        {"compressed size below a block header", false,
         [](Bytes& a) { WriteLe32(a.data() + LayoutOf(a).firstEntry + 40, 8); }},
        {"decoded size differs from the entry's", false,
         [](Bytes& a) {
             WriteLe32(a.data() + LayoutOf(a).firstEntry + 36, ReadLe32(a.data() + LayoutOf(a).firstEntry + 36) + 1);
         }},
        {"block size above the compressed size", false,
         [](Bytes& a) {
             Layout l = LayoutOf(a);
             DWORD block = l.h.dataOffset + ReadLe32(a.data() + l.firstEntry + 32);
             WriteLe32(a.data() + block + 4, ReadLe32(a.data() + block + 4) + 1);
         }},
        {"a reference reaching before the start", false,
         [](Bytes& a) {
             Layout l = LayoutOf(a);
             DWORD block = l.h.dataOffset + ReadLe32(a.data() + l.firstEntry + 32);
             // First token: escape, code 0 (length 4, one distance byte).
             a[block + 9] = a[block + 8];
             a[block + 10] = a[block + 8] == 0 ? 1 : 0;
         }},
    };
    Bytes inverted = good;
    InvertArchiveBytes(inverted.data(), inverted.size());
    WriteHost("media/pic.png", {'p'});
    for (const Damage& d : damages) {
        Bytes a = inverted;
        d.apply(a);
        InvertArchiveBytes(a.data(), a.size());
        WriteHost("media.TVA", a);
        InitArchiveTable();
        FileAccessHandle f = FileAccessOpen("media\\pic.png", 0, 1);
        if (d.archiveIgnored) {
            ASSERT_NE(f, 0u) << d.what;
            BYTE b = 0;
            EXPECT_EQ(FileAccessRead(&b, 1, 1, f), 1) << d.what;
            EXPECT_EQ(b, 'p') << d.what << ": the plain file is served";
            FileAccessClose(f);
        } else {
            EXPECT_EQ(f, 0u) << d.what;
        }
        TermArchiveTable();
        EXPECT_EQ(LiveBlocks(), 0) << d.what;
    }
    WriteHost("media.TVA", good);
    InitArchiveTable();
    EXPECT_EQ(ReadAll("media\\pic.png"), pic);
}

TEST_F(FilesArchive, AFullCacheDropsOnlyUnreferencedArchives)
{
    const Bytes one = PackArchive(Folder("", {File("a", {7})}));
    for (int i = 0; i <= kMaxCachedArchives; ++i)
        WriteHost(std::string("d").append(std::to_string(i)).append(".TVA"), one);
    FileAccessHandle kept = FileAccessOpen("d0\\a", 0, 1);
    ASSERT_NE(kept, 0u);
    for (int i = 1; i < kMaxCachedArchives; ++i)
        ASSERT_EQ(ReadAll(("d" + std::to_string(i) + "\\a").c_str()), Bytes{7}) << i;
    EXPECT_EQ(CachedArchiveCount(), kMaxCachedArchives);
    // One more archive: the unreferenced ones are closed to make room.
    EXPECT_EQ(ReadAll(("d" + std::to_string(kMaxCachedArchives) + "\\a").c_str()), Bytes{7});
    EXPECT_EQ(CachedArchiveCount(), 2);
    BYTE b = 0;
    EXPECT_EQ(FileAccessRead(&b, 1, 1, kept), 1);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(FileAccessClose(kept), 0);
}
