// Compressed WAVE files through the conversion layer: G.711 and both ADPCM
// kinds decode to exactly the PCM their encoders reconstructed, in any read
// pieces, and seeks land where a decode from the start would.
#include "sound_test_util.h"

namespace {

using namespace sound_test;
using namespace sound_fixtures;

struct CodecCase {
    const char* name;
    Encoded encoded;
    int channels;
    Samples original;
};

std::vector<CodecCase> CodecCases()
{
    const Samples mono = Sine(3000, 1, 8000, 440);
    const Samples stereo = Sine(2500, 2, 11025, 300);
    return {
        {"mu-law mono", G711Wave(mono, 1, 8000, true), 1, mono},
        {"A-law stereo", G711Wave(stereo, 2, 11025, false), 2, stereo},
        {"IMA ADPCM mono", ImaAdpcmWave(mono, 1, 8000, 256), 1, mono},
        {"IMA ADPCM stereo", ImaAdpcmWave(stereo, 2, 11025, 512), 2, stereo},
        {"MS ADPCM mono", MsAdpcmWave(mono, 1, 8000, 256), 1, mono},
        {"MS ADPCM stereo", MsAdpcmWave(stereo, 2, 11025, 512), 2, stereo},
        // One block holds more than an eighth of a second and more output
        // than a second's block: the buffers still take a whole block.
        {"IMA ADPCM, large blocks at a low rate", ImaAdpcmWave(Sine(9000, 1, 2000, 50), 1, 2000, 2048), 1,
         Sine(9000, 1, 2000, 50)},
    };
}

TEST(AcmWave, CodecsDecodeExactlyInAnyPieces)
{
    const Leaks before;
    for (const CodecCase& c : CodecCases()) {
        SCOPED_TRACE(c.name);
        MemDecoder m(c.encoded.file);
        ASSERT_EQ(m.result(), 0);
        EXPECT_EQ(m.d().method, kPcmMethodAcm);
        EXPECT_EQ(m.d().format.wBitsPerSample, 16);
        EXPECT_EQ(m.d().format.nChannels, c.channels);
        EXPECT_EQ(GetPcmDecoderSize(&m.d()), static_cast<std::int64_t>(c.encoded.expected.size() * 2));
        const Bytes whole = m.ReadAll();
        EXPECT_EQ(ToSamples(whole), c.encoded.expected);
        // The encoders and the codecs share their reading of the formats; the
        // sound must still come out as the sine that went in (once the
        // step size has adapted from its start value).
        const std::size_t settle = 64 * c.channels;
        EXPECT_LT(MaxDifference(Samples(c.encoded.expected.begin() + settle, c.encoded.expected.end()),
                                Samples(c.original.begin() + settle, c.original.end())),
                  1500);
        SeekPcmDecoder(&m.d(), 0);
        EXPECT_EQ(m.ReadAll(777), whole);
    }
    before.ExpectNone();
}

TEST(AcmWave, SeeksMatchTheDecodeFromTheStartAndRestartBackwards)
{
    const CodecCase c = CodecCases()[3];  // IMA stereo: state carries across blocks
    MemDecoder m(c.encoded.file);
    ASSERT_EQ(m.result(), 0);
    const Bytes whole = m.ReadAll();
    const int align = m.d().format.nBlockAlign;
    for (int frame : {1800, 600, 601, 0, 2400}) {
        SCOPED_TRACE(frame);
        const int opened = AcmStreamOpenTotal();
        const bool backwards = static_cast<std::int64_t>(frame) * align < m.d().position;
        EXPECT_EQ(SeekPcmDecoder(&m.d(), frame), 0);
        EXPECT_EQ(AcmStreamOpenTotal() - opened, backwards ? 1 : 0);
        BYTE buf[400];
        const int n = ReadPcmDecoder(&m.d(), buf, 400);
        const std::size_t at = static_cast<std::size_t>(frame) * align;
        const std::size_t expect = std::min<std::size_t>(400, whole.size() - at);
        ASSERT_EQ(n, static_cast<int>(expect));
        EXPECT_EQ(Bytes(buf, buf + n), Bytes(whole.begin() + at, whole.begin() + at + n));
    }
}

TEST(AcmWave, TruncatedLastBlockEndsTheSound)
{
    Encoded e = ImaAdpcmWave(Sine(1000, 1, 8000, 440), 1, 8000, 256);
    e.file.resize(e.file.size() - 100);  // the data chunk now claims more than is there
    MemDecoder m(e.file);
    ASSERT_EQ(m.result(), 0);
    const Samples got = ToSamples(m.ReadAll());
    const std::size_t whole = (e.expected.size() / 505 - 1) * 505;
    EXPECT_EQ(got, Samples(e.expected.begin(), e.expected.begin() + whole));
}

TEST(AcmWave, UnusableCodecFormatsAreRefused)
{
    struct Case {
        const char* name;
        Bytes fmt;
    };
    Bytes imaOddSamples;
    Put16(imaOddSamples, 100);  // not 1 + a multiple of 8
    Bytes msNoCoefficients;
    Put16(msNoCoefficients, 500);
    Put16(msNoCoefficients, 0);
    const std::vector<Case> cases = {
        {"IMA ADPCM of 3 bits", FormatChunk(0x11, 1, 8000, 4000, 256, 3, true)},
        {"IMA ADPCM block smaller than its header", FormatChunk(0x11, 2, 8000, 4000, 8, 4, true)},
        {"IMA ADPCM samples per block", FormatChunk(0x11, 1, 8000, 4000, 256, 4, true, imaOddSamples)},
        {"MS ADPCM without coefficients", FormatChunk(2, 1, 8000, 4000, 256, 4, true, msNoCoefficients)},
        {"mu-law of 16 bits", FormatChunk(7, 1, 8000, 16000, 2, 16, true)},
    };
    const Leaks before;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemDecoder m(WaveFile(c.fmt, Bytes(512, 0x11)));
        EXPECT_EQ(m.result(), -1);
    }
    before.ExpectNone();
}

}  // namespace

namespace {

// A damaged MS ADPCM stream whose every nibble asks for the largest step
// growth: the step runs far past what an int holds, and the samples stay
// pinned at the bottom of the range instead of overflowing.
TEST(AcmWave, MsAdpcmStepsThatGrowWithoutBoundSaturate)
{
    Encoded e = MsAdpcmWave(sound_fixtures::Sine(4000, 1, 8000, 440), 1, 8000, 256);
    Bytes& f = e.file;
    std::size_t data = 0;
    for (std::size_t i = 12; i + 8 <= f.size(); ++i)
        if (f[i] == 'd' && f[i + 1] == 'a' && f[i + 2] == 't' && f[i + 3] == 'a') { data = i + 8; break; }
    ASSERT_NE(data, 0u);
    // Each 256-byte block: predictor 0, then delta, two samples, then nibbles.
    for (std::size_t block = data; block + 256 <= f.size(); block += 256) {
        f[block] = 0;
        for (std::size_t i = block + 7; i < block + 256; ++i) f[i] = 0x88;
    }
    MemDecoder m(f);
    ASSERT_EQ(m.result(), 0);
    const Samples out = ToSamples(m.ReadAll());
    ASSERT_GT(out.size(), 400u);
    for (std::size_t i = 200; i < 240; ++i) EXPECT_EQ(out[i], -32768) << i;
}

}  // namespace
