// MPEG audio files: the frame header rules, the scan between tags (frames
// of silence made here), and real MP3 from libmp3lame decoded as libmpg123
// decodes it when called directly.
#include "sound_test_util.h"

namespace {

using namespace sound_test;
using namespace sound_fixtures;

TEST(Mp3Header, FrameLengthsAndRefusals)
{
    struct Case {
        BYTE b1, b2, b3;
        int result, length, samples, channels, rate;
    };
    const Case cases[] = {
        {0xFB, 0x90, 0x00, 0, 417, 1152, 2, 44100},   // MPEG-1 III 128k 44.1k
        {0xFB, 0x92, 0xC0, 0, 418, 1152, 1, 44100},   // padded, mono
        {0xFF, 0x40, 0x00, 0, 136, 384, 2, 44100},    // MPEG-1 I 128k: (12000*128/44100)*4
        {0xF3, 0x80, 0x00, 0, 208, 576, 2, 22050},    // MPEG-2 III 64k 22.05k
        {0xF5, 0x80, 0x00, 0, 417, 1152, 2, 22050},   // MPEG-2 II 64k: framed as layer II
        {0xF9, 0x90, 0x00, -1, 0, 0, 0, 0},           // reserved layer
        {0xFB, 0xF0, 0x00, -1, 0, 0, 0, 0},           // bit-rate index 15
        {0xFB, 0x9C, 0x00, -1, 0, 0, 0, 0},           // reserved rate
        {0xFB, 0x00, 0x00, -1, 0, 0, 0, 0},           // free format
        {0xE3, 0x90, 0x00, -2, 0, 0, 0, 0},           // MPEG-2.5: no frame here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.b1) << " " << int(c.b2));
        const BYTE h[4] = {0xFF, c.b1, c.b2, c.b3};
        Mp3FrameHeader f{};
        ASSERT_EQ(ParseMp3FrameHeader(h, &f), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(f.length, c.length);
        EXPECT_EQ(f.samples, c.samples);
        EXPECT_EQ(f.channels, c.channels);
        EXPECT_EQ(f.rate, c.rate);
    }
}

TEST(Mp3Scan, FramesBetweenTagsAndJunk)
{
    const Bytes frames = SilentMpegFrames(0xFB, 0x90, 0x00, 417, 10);
    auto join = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes truncated = frames;
    truncated.resize(truncated.size() - 200);
    struct Case {
        const char* name;
        Bytes file;
        int dataStart, dataSize, frames;
    };
    const std::vector<Case> cases = {
        {"plain frames", frames, 0, 4170, 10},
        {"ID3v2.3 tag", join({Id3v2Tag(3, 0, 300), frames}), 310, 4170, 10},
        // The footer flag of version 4 moves the scan 10 bytes further.
        {"ID3v2.4 tag with footer", join({Id3v2Tag(4, 0x10, 300), frames}), 320, 4170, 10},
        {"trailer", join({frames, Id3v1Trailer()}), 0, 4170, 10},
        {"junk before the first frame", join({Bytes(50, 0x12), frames}), 50, 4170, 10},
        {"last frame cut short", truncated, 0, 4170 - 200, 10},
        {"mono", SilentMpegFrames(0xFB, 0x90, 0xC0, 417, 4), 0, 1668, 4},
    };
    const Leaks before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemDecoder m(c.file);
        ASSERT_EQ(m.result(), 0);
        EXPECT_EQ(m.d().method, kPcmMethodAcm);
        EXPECT_EQ(m.d().dataStart, c.dataStart);
        EXPECT_EQ(m.d().dataSize, c.dataSize);
        EXPECT_EQ(m.d().acm.sampleTotal, 1152 * c.frames);
        const int align = m.d().format.nBlockAlign;
        EXPECT_EQ(GetPcmDecoderSize(&m.d()), 1152 * c.frames * align);
        WAVEFORMATEX f;
        void* block;
        int size;
        ASSERT_EQ(DecodeWholeSound(&m.d(), &f, &block, &size), 0);
        EXPECT_EQ(size, 1152 * c.frames * align);
        const BYTE* p = static_cast<BYTE*>(block);
        EXPECT_EQ(std::count(p, p + size, 0), size);  // silence, and a zeroed tail where a frame was cut
        FreeTrackedBlock(block);
    }
    before.ExpectNone();
}

// Bytes that look like a frame sync but hold an invalid header (bit-rate
// index 15) refuse the file when the scan reaches them, so each case shows
// whether the scan stepped over the region that held them.
TEST(Mp3Scan, TagRegionsAreNeverScannedAsFrames)
{
    const Bytes frames = SilentMpegFrames(0xFB, 0x90, 0x00, 417, 10);
    const Bytes falseSync = {0xFF, 0xFB, 0xF0, 0x00};
    auto join = [](std::vector<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    Bytes trailer = Id3v1Trailer();
    std::copy(falseSync.begin(), falseSync.end(), trailer.begin() + 3);
    Bytes footerTag = Id3v2Tag(4, 0x10, 300);  // 310 bytes of header and body, then the footer
    std::copy(falseSync.begin(), falseSync.end(), footerTag.begin() + 312);
    // Version 3 has no footer: the flag bit changes nothing, and the frames
    // right after the declared size are all found.
    const Bytes v3Flagged = Id3v2Tag(3, 0x10, 300);
    struct Case {
        const char* name;
        Bytes file;
        int dataStart, frames;
    };
    const std::vector<Case> cases = {
        {"trailer holding a false sync", join({frames, trailer}), 0, 10},
        {"ID3v2.4 footer holding a false sync", join({footerTag, frames}), 320, 10},
        {"ID3v2.3 with the footer bit", join({v3Flagged, frames}), 310, 10},
        {"a false sync in the last 128 bytes without TAG", join({frames, Bytes(3, ' '), falseSync, Bytes(121, ' ')}),
         -1, 0},
    };
    const Leaks before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemDecoder m(c.file);
        if (c.dataStart < 0) {
            EXPECT_EQ(m.result(), -1);
            continue;
        }
        ASSERT_EQ(m.result(), 0);
        EXPECT_EQ(m.d().dataStart, c.dataStart);
        EXPECT_EQ(m.d().dataSize, 417 * c.frames);
        EXPECT_EQ(m.d().acm.sampleTotal, 1152 * c.frames);
    }
    before.ExpectNone();
}

TEST(Mp3Scan, InvalidFramesRefuseTheFile)
{
    Bytes reservedRate = SilentMpegFrames(0xFB, 0x90, 0x00, 417, 3);
    const Bytes bad = SilentMpegFrames(0xFB, 0x9C, 0x00, 417, 1);
    reservedRate.insert(reservedRate.end(), bad.begin(), bad.end());
    struct Case {
        const char* name;
        Bytes file;
    };
    const std::vector<Case> cases = {
        {"reserved rate after a valid frame", reservedRate},
        {"free format", SilentMpegFrames(0xFB, 0x00, 0x00, 417, 20)},
        {"MPEG-2.5 only", SilentMpegFrames(0xE3, 0x90, 0x00, 208, 5)},
        {"no frames", Bytes(3000, 0x20)},
        {"ID3 tag longer than the file", Id3v2Tag(3, 0, 100000).size() ? [] {
             Bytes t = Id3v2Tag(3, 0, 10);
             t[6] = 0x7F;
             return t;
         }() : Bytes{}},
    };
    const Leaks before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemDecoder m(c.file);
        EXPECT_EQ(m.result(), -1);
    }
    before.ExpectNone();
}

class Mp3Encoded : public testing::TestWithParam<int> {};

TEST_P(Mp3Encoded, DecodesAsTheLibraryDoesAndSeeks)
{
    const int channels = GetParam();
    const Samples pcm = Sine(22050, channels, 44100, 440);
    const Bytes file = EncodeMp3(pcm, channels, 44100, 128);
    int directChannels = 0;
    long directRate = 0;
    const Samples direct = DecodeMp3Directly(file, &directChannels, &directRate);
    ASSERT_FALSE(direct.empty());

    MemDecoder m(file);
    ASSERT_EQ(m.result(), 0);
    EXPECT_EQ(m.d().format.nChannels, directChannels);
    EXPECT_EQ(static_cast<long>(m.d().format.nSamplesPerSec), directRate);
    // The information frame is not audio: the size counts only audio frames.
    const Bytes whole = m.ReadAll();
    EXPECT_EQ(GetPcmDecoderSize(&m.d()), static_cast<std::int64_t>(whole.size()));
    const Samples got = ToSamples(whole);
    ASSERT_EQ(got.size(), direct.size());
    // Same library, same frames: at most a rounding step apart.
    EXPECT_LE(MaxDifference(got, direct), 1);

    // Streamed in odd pieces after a rewind, and a seek forward then back.
    SeekPcmDecoder(&m.d(), 0);
    EXPECT_EQ(m.ReadAll(1001), whole);
    const int align = m.d().format.nBlockAlign;
    for (int frame : {15000, 3000}) {
        SCOPED_TRACE(frame);
        SeekPcmDecoder(&m.d(), frame);
        BYTE buf[512];
        ASSERT_EQ(ReadPcmDecoder(&m.d(), buf, 512), 512);
        const std::size_t at = static_cast<std::size_t>(frame) * align;
        EXPECT_EQ(Bytes(buf, buf + 512), Bytes(whole.begin() + at, whole.begin() + at + 512));
    }
}

INSTANTIATE_TEST_SUITE_P(Channels, Mp3Encoded, testing::Values(1, 2));

TEST(Mp3Scan, MpegAudioInsideWaveGoesThroughTheCodec)
{
    const Bytes frames = SilentMpegFrames(0xFB, 0x90, 0x00, 417, 6);
    Bytes extras;
    Put16(extras, 1);
    Put32(extras, 0);
    Put16(extras, 417);
    Put16(extras, 1);
    Put16(extras, 700);
    MemDecoder m(WaveFile(FormatChunk(0x55, 2, 44100, 16000, 1, 0, true, extras), frames));
    ASSERT_EQ(m.result(), 0);
    EXPECT_EQ(m.d().acm.sampleTotal, -1);
    const Bytes pcm = m.ReadAll();
    EXPECT_EQ(pcm.size(), 6u * 1152 * 4);
}

}  // namespace
