// Memory streams, and the same reader over every kind of input.
#include "files_fixture.h"

#include <cstring>

using namespace files_test;

namespace {

// The stream works directly on block_, not on a copy, so writes show up in the array and the block
// has to outlive s_. Its ten bytes run from 'a' to 'j', which lets a position be read off from the
// letter.
class FilesMemStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        HeadlessReset();
        for (int i = 0; i < 10; ++i) block_[i] = static_cast<BYTE>('a' + i);
        s_ = MemStreamOpen(block_, 10);
        ASSERT_NE(s_, nullptr);
    }
    void TearDown() override { EXPECT_EQ(MemStreamClose(s_), 0); }
    BYTE block_[10];
    MemStream* s_ = nullptr;
};

}  // namespace

TEST_F(FilesMemStream, ReadCopiesWholeElementsThenTheTail)
{
    BYTE buf[12];
    std::memset(buf, 0, sizeof buf);
    EXPECT_EQ(MemStreamRead(buf, 4, 3, s_), 2);
    EXPECT_EQ(std::memcmp(buf, "abcdefgh", 8), 0);
    std::memset(buf, '.', sizeof buf);
    EXPECT_EQ(MemStreamRead(buf, 4, 3, s_), 1);  // two bytes left, counted as one element
    // The two dots left after "ij" show that only the bytes of the tail were copied, although the
    // read counted a whole element.
    EXPECT_EQ(std::memcmp(buf, "ij..", 4), 0);
    EXPECT_EQ(MemStreamEof(s_), 0);
    EXPECT_EQ(MemStreamRead(buf, 4, 3, s_), 0);
    EXPECT_EQ(MemStreamEof(s_), 1);

    // Reading exactly to the end leaves eof clear until the next read.
    MemStreamSeek(s_, 0, 0);
    EXPECT_EQ(MemStreamRead(buf, 5, 2, s_), 2);
    EXPECT_EQ(MemStreamEof(s_), 0);

    // Asking for nothing copies nothing, even with a tail left.
    MemStreamSeek(s_, 9, 0);
    std::memset(buf, '.', sizeof buf);
    EXPECT_EQ(MemStreamRead(buf, 4, 0, s_), 0);
    EXPECT_EQ(MemStreamRead(buf, 0, 4, s_), 0);
    EXPECT_EQ(buf[0], '.');
    EXPECT_EQ(MemStreamTell(s_), 9);
}

TEST_F(FilesMemStream, SeekClampsToTheBlockAndClearsEof)
{
    // The offset is added to 0, the position or the length by origin, and an unknown origin such
    // as 9 counts from the start. The last case adds 0x7FFFFFFF to position 3, which does not fit
    // an int, and still has to end at 10.
    struct Case {
        int offset, origin, position;
    } cases[] = {{-5, 0, 0}, {20, 0, 10}, {-3, 2, 7}, {4, 1, 7}, {-100, 1, 0}, {6, 9, 6}, {0x7FFFFFFF, 1, 10}};
    BYTE buf[1];
    for (const Case& c : cases) {
        MemStreamSeek(s_, 10, 0);
        MemStreamRead(buf, 1, 1, s_);  // at the end: sets eof
        if (c.origin == 1) MemStreamSeek(s_, 3, 0);
        EXPECT_EQ(MemStreamSeek(s_, c.offset, c.origin), 0);
        EXPECT_EQ(MemStreamTell(s_), c.position) << c.offset << " " << c.origin;
        EXPECT_EQ(MemStreamEof(s_), 0);
    }
}

TEST_F(FilesMemStream, WriteFillsWholeElementsAndNeverGrowsTheBlock)
{
    const BYTE src[12] = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A', 'B'};
    MemStreamSeek(s_, 4, 0);
    // Six bytes are left from position 4, so one element of four fits. Unlike a read, a write
    // leaves the tail alone: "ij" stays.
    EXPECT_EQ(MemStreamWrite(src, 4, 3, s_), 1);
    EXPECT_EQ(std::memcmp(block_, "abcd0123ij", 10), 0);
    EXPECT_EQ(MemStreamWrite(src, 4, 1, s_), 0);  // two bytes left: nothing written
    EXPECT_EQ(std::memcmp(block_ + 8, "ij", 2), 0);
    EXPECT_EQ(MemStreamEof(s_), 0);
    MemStreamSeek(s_, 0, 2);
    EXPECT_EQ(MemStreamWrite(src, 1, 1, s_), 0);
    // A write sets eof only when it starts at the very end; the one refused above with two bytes
    // left did not.
    EXPECT_EQ(MemStreamEof(s_), 1);
}

TEST(FilesMemStreamOpen, RefusesNegativeSizesAndFailedAllocations)
{
    HeadlessReset();
    BYTE b[1];
    EXPECT_EQ(MemStreamOpen(b, -1), nullptr);
    HeadlessFailCall("HeapAlloc", 1);
    EXPECT_EQ(MemStreamOpen(b, 1), nullptr);
    HeadlessReset();
}

namespace {

// A reader in the manner of the decoders: measures the input with seek and
// tell, reads in odd chunks, and takes the position to know what arrived.
Bytes ReadLikeADecoder(const DataStream& s)
{
    s.ops.Seek(s.handle, 0, 2);
    const int size = s.ops.Tell(s.handle);
    s.ops.Seek(s.handle, 0, 0);
    Bytes out;
    BYTE buf[37];
    // Compared with 0 because the sets differ in the value they give at the end: MemStreamEof
    // gives 1, PlainFileEof gives -1.
    while (s.ops.Eof(s.handle) == 0) {
        const int before = s.ops.Tell(s.handle);
        if (s.ops.Read(buf, 1, sizeof buf, s.handle) == 0) break;
        // The byte count comes from the positions, not from the result of Read. For 5000 bytes
        // that makes 135 full chunks of 37 and a last one of 5.
        out.insert(out.end(), buf, buf + (s.ops.Tell(s.handle) - before));
    }
    // And a re-read of a middle range.
    s.ops.Seek(s.handle, size / 3, 0);
    // With 5000 bytes this lands on 1666 + 5 = 1671, through both an absolute and a relative seek.
    // The first of them also clears the eof left by the loop.
    s.ops.Seek(s.handle, 5, 1);
    if (s.ops.Read(buf, 1, 10, s.handle) != 0) out.insert(out.end(), buf, buf + 10);
    EXPECT_EQ(s.ops.IsReady(s.handle), 1);
    return out;
}

class FilesStreamEquivalence : public FilesFixture {};

}  // namespace

TEST_F(FilesStreamEquivalence, EveryInputGivesTheSameBytes)
{
    const Bytes content = Compressible(5000, 3);
    tva::PackStats stats;
    WriteHost("plain/pic.bmp", content);
    WriteHost("stored.TVA", PackArchive(Folder("", {File("pic.bmp", content)}), 2, false));
    WriteHost("packed.TVA", PackArchive(Folder("", {File("pic.bmp", content)}), 2, true, &stats));
    // Had the packer stored the file instead, the packed case would only repeat the stored one.
    ASSERT_EQ(stats.compressed, 1u);

    Bytes expect = content;
    expect.insert(expect.end(), content.begin() + 5000 / 3 + 5, content.begin() + 5000 / 3 + 15);

    // No folders named stored or packed exist, so those two paths can only be answered from the
    // archives.
    for (const char* path : {"plain\\pic.bmp", "stored\\pic.bmp", "packed\\pic.bmp"}) {
        DataStream s{*GetFileStreamOps(), FileAccessOpen(path, 0, 1)};
        ASSERT_NE(s.handle, 0u) << path;
        EXPECT_EQ(ReadLikeADecoder(s), expect) << path;
        EXPECT_EQ(s.ops.Close(s.handle), 0);
    }
    MemStream* m = MemStreamOpen(content.data(), static_cast<int>(content.size()));
    DataStream s{*GetMemStreamOps(), FromMemStream(m)};
    EXPECT_EQ(ReadLikeADecoder(s), expect);
    EXPECT_EQ(s.ops.Close(s.handle), 0);
}
