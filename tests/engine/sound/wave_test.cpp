// PCM WAVE files through the decoder: accepted layouts, the malformed files
// it must refuse (quickly, with nothing left allocated), read and seek
// semantics, and the WAVE image builder.
#include <climits>
#include <cstring>
#include <iterator>

#include "sound_test_util.h"

namespace {

using namespace sound_test;
using namespace sound_fixtures;

// Since 7 and 256 share no factor, a value comes back only after 256 bytes, so data read from a
// slightly wrong offset compares unequal. A shorter ramp equals the start of a longer one.
Bytes Ramp(int n)
{
    Bytes b(n);
    for (int i = 0; i < n; ++i) b[i] = static_cast<BYTE>(i * 7 + 3);
    return b;
}

TEST(PcmWave, AcceptedLayoutsDeliverTheDataAndTheFormat)
{
    struct Case {
        const char* name;
        Bytes file;
        Bytes data;
        WORD channels, bits, align;
    };
    const Bytes pcm = Ramp(400);
    // A 16-byte chunk whose bits field lies: the bits follow from the block.
    Bytes lying = PcmFormatChunk(2, 22050, 16);
    // Offset 14 is the low byte of the bits field, so the file now claims 5 bits. The case still
    // expects 16: a block of 4 bytes over 2 channels gives 2 bytes, or 16 bits, a sample.
    lying[14] = 5;
    std::vector<Case> cases = {
        {"16-bit stereo, 16-byte chunk", WaveFile(lying, pcm), pcm, 2, 16, 4},
        {"8-bit mono, 18-byte chunk", WaveFile(PcmFormatChunk(1, 8000, 8, true), pcm), pcm, 1, 8, 1},
        {"odd LIST chunk before data",
         RiffWave({{"fmt ", PcmFormatChunk(1, 8000, 16)}, {"LIST", Bytes(7, 'x')}, {"data", pcm}}), pcm, 1, 16, 2},
        {"empty data", WaveFile(PcmFormatChunk(1, 8000, 16), {}), {}, 1, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemDecoder m(c.file);
        ASSERT_EQ(m.result(), 0);
        EXPECT_EQ(m.d().method, kPcmMethodWave);
        WAVEFORMATEX f;
        GetPcmDecoderFormat(&m.d(), &f);
        EXPECT_EQ(f.nChannels, c.channels);
        EXPECT_EQ(f.wBitsPerSample, c.bits);
        EXPECT_EQ(f.nBlockAlign, c.align);
        // A 16-byte format chunk ends before cbSize and f starts uninitialised, so this zero has
        // to be filled in by the call.
        EXPECT_EQ(f.cbSize, 0);
        EXPECT_EQ(GetPcmDecoderSize(&m.d()), static_cast<std::int64_t>(c.data.size()));
        // Pieces of 33 bytes fit neither 2-byte nor 4-byte blocks. The joined pieces must still
        // equal the data, and the empty case must end on its first read.
        EXPECT_EQ(m.ReadAll(33), c.data);
    }
}

TEST(PcmWave, MalformedFilesAreRefusedWithNothingLeft)
{
    const Bytes pcm(40, 0);
    const Bytes fmt = PcmFormatChunk(2, 8000, 16);
    // Overwrites one 16-bit little-endian field in a copy of the good chunk, so each case spoils a
    // single thing. Offset 2 is the channel count, 8 the lower half of the byte rate and 12 the
    // block align.
    auto withField = [&](int offset, WORD value) {
        Bytes f = fmt;
        f[offset] = static_cast<BYTE>(value);
        f[offset + 1] = static_cast<BYTE>(value >> 8);
        return f;
    };
    // An IMA ADPCM chunk whose cbSize claims more extras than it holds.
    auto withExtras = [](WORD cbSize) {
        // The chunk carries 2 extra bytes, and offset 16 is the low byte of cbSize. Passing 40
        // therefore promises 38 bytes that are not in the chunk.
        Bytes f = FormatChunk(0x11, 1, 8000, 4000, 256, 4, true, Bytes(2, 0));
        f[16] = static_cast<BYTE>(cbSize);
        return f;
    };
    Bytes truncated = WaveFile(fmt, pcm);
    // Keeps the RIFF header (12), the format chunk's header (8) and body (16), then 5 of the 8
    // bytes of the data chunk's header.
    truncated.resize(12 + 8 + 16 + 5);
    struct Case {
        const char* name;
        Bytes file;
    };
    // A third value in a chunk entry replaces the size written in its header. The huge sizes aim
    // at 32-bit arithmetic: 0xFFFFFFF8 plus the 8 header bytes wraps to 0, which would leave a
    // chunk walk standing still, and 0x80000000 is negative as a signed int. The byte rate is 32
    // bits wide, so its case also clears bytes 10 and 11.
    std::vector<Case> cases = {
        {"no RIFF", Bytes(60, 0)},
        {"format chunk not first", RiffWave({{"LIST", Bytes(4, 'x')}, {"fmt ", fmt}, {"data", pcm}})},
        {"no data chunk", RiffWave({{"fmt ", fmt}, {"LIST", Bytes(8, 'x')}})},
        {"format chunk of 2 bytes", RiffWave({{"fmt ", Bytes(2, 1)}, {"data", pcm}})},
        {"format chunk of 0x7FFFFFFF", RiffWave({{"fmt ", fmt, 0x7FFFFFFF}, {"data", pcm}})},
        {"format chunk of 0xFFFFFFFF", RiffWave({{"fmt ", fmt, 0xFFFFFFFFll}, {"data", pcm}})},
        {"no channels", WaveFile(withField(2, 0), pcm)},
        {"no block align", WaveFile(withField(12, 0), pcm)},
        {"no byte rate", RiffWave({{"fmt ", [&] { Bytes f = withField(8, 0); f[10] = f[11] = 0; return f; }()},
                                   {"data", pcm}})},
        {"extras beyond the chunk", WaveFile(withExtras(40), pcm)},
        {"chunk size 0xFFFFFFF8", RiffWave({{"fmt ", fmt}, {"JUNK", Bytes(4, 0), 0xFFFFFFF8ll}, {"data", pcm}})},
        {"chunk size 0x80000000", RiffWave({{"fmt ", fmt}, {"JUNK", Bytes(4, 0), 0x80000000ll}, {"data", pcm}})},
        {"truncated inside a header", truncated},
        {"unknown format tag", WaveFile(FormatChunk(0x1234, 1, 8000, 8000, 1, 8, true), pcm)},
    };
    // The counts are taken when this object is constructed, so it has to exist before the first
    // decoder is opened.
    const Leaks before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemDecoder m(c.file);
        EXPECT_EQ(m.result(), -1);
        // The destructor of MemDecoder closes only an open decoder. Whatever a refused open had
        // allocated must already be released by the open itself, or the count after the loop shows
        // it.
        EXPECT_EQ(m.d().isOpen, 0);
    }
    before.ExpectNone();
}

TEST(PcmWave, DataChunkLongerThanTheFileDeliversWhatIsThere)
{
    // The data chunk claims 1 MiB but holds 56 bytes. The file is 12 + 8 + 16 + 8 + 56 = 100
    // bytes, so the size must be cut to what follows the data header.
    Bytes file = RiffWave({{"fmt ", PcmFormatChunk(1, 8000, 8)}, {"data", Ramp(56), 1 << 20}});
    ASSERT_EQ(file.size(), 100u);
    MemDecoder m(file);
    ASSERT_EQ(m.result(), 0);
    EXPECT_EQ(m.d().dataSize, 56);
    EXPECT_EQ(GetPcmDecoderSize(&m.d()), 56);
    EXPECT_EQ(m.ReadAll(), Ramp(56));
    // A seek beyond the data lands at its end.
    EXPECT_EQ(SeekPcmDecoder(&m.d(), 5000), 0);
    BYTE b[4];
    EXPECT_EQ(ReadPcmDecoder(&m.d(), b, 4), 0);
}

TEST(PcmWave, ReadsAndSeeksFollowTheEndAndTheSmallMoveRule)
{
    const Bytes pcm = Ramp(200);  // 100 mono 16-bit frames
    MemDecoder m(WaveFile(PcmFormatChunk(1, 8000, 16), pcm));
    ASSERT_EQ(m.result(), 0);
    PcmDecoder& d = m.d();
    EXPECT_EQ(SeekPcmDecoder(&d, 0), 0);  // right after the open: nothing happens
    BYTE buf[300];
    EXPECT_EQ(ReadPcmDecoder(&d, buf, 150), 150);
    // Only 50 of the 200 bytes remain after the first read. A short count is a success here, and
    // it marks the end.
    EXPECT_EQ(ReadPcmDecoder(&d, buf, 100), 50);  // the rest
    EXPECT_EQ(std::vector<BYTE>(buf, buf + 50), std::vector<BYTE>(pcm.begin() + 150, pcm.end()));
    EXPECT_EQ(d.atEnd, 1);
    EXPECT_EQ(ReadPcmDecoder(&d, buf, 10), 0);
    EXPECT_EQ(ReadPcmDecoder(&d, buf, 10), 0);
    // A move of under 16 bytes is skipped and keeps the end.
    EXPECT_EQ(SeekPcmDecoder(&d, 95), 0);
    EXPECT_EQ(d.atEnd, 1);
    // Frame 40 is byte 80, a move of 120 bytes, so the seek is carried out and the end mark is
    // cleared.
    EXPECT_EQ(SeekPcmDecoder(&d, 40), 0);
    EXPECT_EQ(d.atEnd, 0);
    EXPECT_EQ(ReadPcmDecoder(&d, buf, 4), 4);
    EXPECT_EQ(std::vector<BYTE>(buf, buf + 4), std::vector<BYTE>(pcm.begin() + 80, pcm.begin() + 84));
    // A missing decoder gives -1, which keeps an error apart from the 0 that means the end.
    EXPECT_EQ(ReadPcmDecoder(nullptr, buf, 4), -1);
}

// Going back from byte 10 to 0 is a move of under 16 bytes, yet it must not be skipped. If it
// were, atEnd would stay set and the second round would read nothing.
TEST(PcmWave, SoundShorterThanTheSmallMoveCanBeRewound)
{
    const Bytes pcm = Ramp(10);
    MemDecoder m(WaveFile(PcmFormatChunk(1, 8000, 16), pcm));
    ASSERT_EQ(m.result(), 0);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(m.ReadAll(64), pcm);
        EXPECT_EQ(m.d().atEnd, 1);
        EXPECT_EQ(SeekPcmDecoder(&m.d(), 0), 0);
        EXPECT_EQ(m.d().atEnd, 0);
    }
}

TEST(PcmWave, WholeSoundAndClose)
{
    const Bytes pcm = Ramp(1000);
    // The inner block destroys the decoder before the counts are compared, so its own allocations
    // do not count as left over.
    const Leaks before;
    {
        MemDecoder m(WaveFile(PcmFormatChunk(2, 8000, 16), pcm));
        ASSERT_EQ(m.result(), 0);
        BYTE skip[10];
        // Moves the position to byte 10, less than 16 bytes from the start. The whole decode must
        // nevertheless return all 1000 bytes from the beginning.
        ReadPcmDecoder(&m.d(), skip, 10);
        WAVEFORMATEX f;
        void* block = nullptr;
        int size = 0;
        ASSERT_EQ(DecodeWholeSound(&m.d(), &f, &block, &size), 0);
        EXPECT_EQ(size, 1000);
        EXPECT_EQ(Bytes(static_cast<BYTE*>(block), static_cast<BYTE*>(block) + size), pcm);
        EXPECT_EQ(f.nBlockAlign, 4);
        // The decoded block belongs to the caller and is not released by closing the decoder, so
        // it is freed here for the final count to match.
        FreeTrackedBlock(block);
        EXPECT_EQ(ClosePcmDecoder(&m.d()), 0);
        EXPECT_EQ(ClosePcmDecoder(&m.d()), -1);
        EXPECT_EQ(ReadPcmDecoder(&m.d(), skip, 4), -1);
    }
    before.ExpectNone();
}

TEST(WaveImage, BuildsTheLayoutAndDecodesBack)
{
    const Bytes fmt = PcmFormatChunk(1, 11025, 8, true);  // 18 bytes
    const Bytes pcm = Ramp(33);
    void* block = nullptr;
    int size = 0;
    ASSERT_EQ(BuildWaveFileImage(&block, &size, fmt.data(), static_cast<int>(fmt.size()), pcm.data(), 33), 0);
    // The image is copied out so that the tracked block can be freed before any ASSERT below could
    // leave the test early.
    const Bytes image(static_cast<BYTE*>(block), static_cast<BYTE*>(block) + size);
    FreeTrackedBlock(block);
    // The 28 bytes are the 12-byte RIFF/WAVE header and two 8-byte chunk headers, 79 in all. The
    // odd data length gets no pad byte. The RIFF size leaves out its own first 8 bytes and is
    // therefore 71.
    ASSERT_EQ(size, 33 + 18 + 28);
    EXPECT_EQ(Bytes(image.begin(), image.begin() + 4), Bytes({'R', 'I', 'F', 'F'}));
    EXPECT_EQ(WaveRead32(image.data() + 4), static_cast<DWORD>(size - 8));
    EXPECT_EQ(Bytes(image.begin() + 8, image.begin() + 16), Bytes({'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}));
    EXPECT_EQ(WaveRead32(image.data() + 16), 18u);
    EXPECT_EQ(Bytes(image.begin() + 20, image.begin() + 38), fmt);
    EXPECT_EQ(Bytes(image.begin() + 38, image.begin() + 42), Bytes({'d', 'a', 't', 'a'}));
    EXPECT_EQ(WaveRead32(image.data() + 42), 33u);
    MemDecoder m(image);
    ASSERT_EQ(m.result(), 0);
    EXPECT_EQ(m.d().format.nSamplesPerSec, 11025u);
    EXPECT_EQ(m.ReadAll(), pcm);
    // A negative format length is refused.
    EXPECT_EQ(BuildWaveFileImage(&block, &size, fmt.data(), -1, pcm.data(), 33), -1);
}

// Two sources of one format must match even when their records were copied
// from different stack slots: the padding behind cbSize is no part of it.
TEST(WaveFormatRecord, SameFormatIsJudgedByTheFieldsNotThePadding)
{
    WAVEFORMATEX zeroed;
    WAVEFORMATEX filled;
    std::memset(&zeroed, 0x00, sizeof zeroed);
    std::memset(&filled, 0xff, sizeof filled);
    for (WAVEFORMATEX* f : {&zeroed, &filled}) {
        *f = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    }
    // The seven fields fill 18 bytes, and the assignments above may have changed what lies behind
    // them. The filling is therefore repeated here, after the assignment; if the structure is
    // packed to 18 bytes, the count is 0.
    std::memset(reinterpret_cast<BYTE*>(&filled) + 18, 0xff, sizeof filled - 18);
    EXPECT_TRUE(SameWaveFormat(zeroed, filled));
    // One change for each field, so a comparison that forgets a field fails with that field's
    // index.
    void (*const changes[])(WAVEFORMATEX&) = {
        [](WAVEFORMATEX& f) { f.wFormatTag = WAVE_FORMAT_ADPCM; },
        [](WAVEFORMATEX& f) { f.nChannels = 1; },
        [](WAVEFORMATEX& f) { f.nSamplesPerSec = 22050; },
        [](WAVEFORMATEX& f) { f.nAvgBytesPerSec = 88200; },
        [](WAVEFORMATEX& f) { f.nBlockAlign = 2; },
        [](WAVEFORMATEX& f) { f.wBitsPerSample = 8; },
        [](WAVEFORMATEX& f) { f.cbSize = 2; },
    };
    for (std::size_t i = 0; i < std::size(changes); ++i) {
        // Starting again from the unchanged record keeps the difference to one field at a time.
        WAVEFORMATEX other = zeroed;
        changes[i](other);
        EXPECT_FALSE(SameWaveFormat(zeroed, other)) << "field " << i;
    }
}

}  // namespace
