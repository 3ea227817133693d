// Ogg Vorbis files from libvorbisenc through the decoder, against vorbisfile
// called directly: format, blocks, sizes, seeks, chained and damaged files.
#include "sound_test_util.h"

namespace {

using namespace sound_test;
using namespace sound_fixtures;

// Puts the bytes of b straight after those of a, with no padding between them, which is how an Ogg
// file is chained.
Bytes Join(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(OggVorbis, DecodesAsVorbisfileDoesInBlocksOf4096)
{
    const Bytes file = EncodeOgg(Sine(8820, 2, 44100, 440), 2, 44100);  // 0.2 s
    const Samples direct = DecodeOggDirectly(file);
    MemDecoder m(file);
    ASSERT_EQ(m.result(), 0);
    const PcmDecoder& d = m.d();
    EXPECT_EQ(d.method, kPcmMethodOgg);
    EXPECT_EQ(d.blockSize, 4096);
    EXPECT_EQ(d.format.wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(d.format.wBitsPerSample, 16);
    EXPECT_EQ(d.format.nBlockAlign, 4);
    EXPECT_EQ(d.format.nAvgBytesPerSec, 176400u);
    EXPECT_EQ(GetPcmDecoderSize(&m.d()), 8820 * 4);
    const Samples got = ToSamples(m.ReadAll(1000));
    ASSERT_EQ(got.size(), direct.size());
    EXPECT_EQ(got.size(), 8820u * 2);
    EXPECT_LE(MaxDifference(got, direct), 0);

    // The sound has been read to its end, so each seek goes backwards. Frame 5000 of a stereo
    // sound begins at sample 10000, and 400 bytes are 200 samples, or 100 frames.
    for (int frame : {5000, 123, 0}) {
        SCOPED_TRACE(frame);
        SeekPcmDecoder(&m.d(), frame);
        Samples part(200);
        ASSERT_EQ(ReadPcmDecoder(&m.d(), part.data(), 400), 400);
        EXPECT_EQ(part, Samples(direct.begin() + frame * 2, direct.begin() + frame * 2 + 200));
    }
}

TEST(OggVorbis, ChainedFilesKeepTheFirstFormat)
{
    const Bytes first = EncodeOgg(Sine(4410, 2, 44100, 440), 2, 44100, 1);
    const Bytes second = EncodeOgg(Sine(2205, 2, 44100, 660), 2, 44100, 2);
    {
        MemDecoder m(Join(first, second));
        ASSERT_EQ(m.result(), 0);
        EXPECT_EQ(m.d().format.nChannels, 2);
        EXPECT_EQ(GetPcmDecoderSize(&m.d()), (4410 + 2205) * 4);
        EXPECT_EQ(m.ReadAll().size(), static_cast<std::size_t>((4410 + 2205) * 4));
    }
    // A later link in another format ends the sound at the change.
    MemDecoder m(Join(first, EncodeOgg(Sine(2205, 1, 22050, 660), 1, 22050, 3)));
    ASSERT_EQ(m.result(), 0);
    // 17640 bytes are the first link alone; nothing of the mono link is converted or appended.
    EXPECT_EQ(m.ReadAll().size(), 4410u * 4);
}

TEST(OggVorbis, WordSizeOneGivesUnsignedBytes)
{
    const Bytes file = EncodeOgg(Sine(4410, 1, 22050, 440), 1, 22050);
    // OggWordSize is a global that counts when the decoder is opened: it is back at 2 before
    // ReadAll, yet the bytes still come out 8-bit. It is restored ahead of the first ASSERT, so a
    // failure cannot leave 1 behind for other tests.
    OggWordSize = 1;
    MemDecoder m(file);
    OggWordSize = 2;
    ASSERT_EQ(m.result(), 0);
    EXPECT_EQ(m.d().format.wBitsPerSample, 8);
    EXPECT_EQ(m.d().format.nBlockAlign, 1);
    const Bytes got = m.ReadAll();
    ASSERT_EQ(got.size(), 4410u);
    // Unsigned: silence at the start sits at 128.
    EXPECT_NEAR(got[0], 128, 2);
}

TEST(OggVorbis, DamagedAudioPagesEndOrSkipWithoutHarm)
{
    const Bytes good = EncodeOgg(Sine(88200, 2, 44100, 440), 2, 44100);  // 2 s: headers are a small part
    const Leaks before;
    // The last offset leaves 30 bytes, so std::min stops the 64-byte damage at the end of the
    // file.
    for (std::size_t offset : {good.size() / 2, good.size() * 3 / 4, good.size() - 30}) {
        SCOPED_TRACE(offset);
        Bytes bad = good;
        for (std::size_t i = offset; i < std::min(bad.size(), offset + 64); ++i) bad[i] ^= 0x5A;
        MemDecoder m(bad);
        ASSERT_EQ(m.result(), 0);
        // The whole sound is 352800 bytes. Damage may shorten it, but may not stretch it by more
        // than one 4096-byte block.
        EXPECT_LE(m.ReadAll(4096).size(), 88200u * 4 + 4096);
    }
    // Cut inside the headers: no method takes it (and MP3 finds no frame).
    {
        Bytes cut = good;
        cut.resize(200);
        MemDecoder m(cut);
        EXPECT_EQ(m.result(), -1);
    }
    // The decoders above have left their scopes by now, so whatever they failed to release still
    // shows.
    before.ExpectNone();
}

}  // namespace
