/*
 * Builds sound files in memory along with the samples a decoder should produce from them.
 * Little-endian helpers fill chunk bodies and RiffWave joins the chunks into a file. The G.711 and
 * ADPCM builders encode PCM and run the matching decoder arithmetic in the same pass, so the
 * expected samples already include the coding loss. MP3 and Ogg streams come from LAME and
 * libvorbis, and two further functions decode such files straight through mpg123 and vorbisfile
 * for comparison. Samples passed in and out are interleaved by channel.
 */
#include "sound_fixtures.h"

#include <lame/lame.h>
#include <mpg123.h>
#include <vorbis/vorbisenc.h>
#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace sound_fixtures {

void Put16(Bytes& b, unsigned v)
{
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(Bytes& b, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void PutTag(Bytes& b, const char* four)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(four[i]));
}

// Returns the chunk body alone; RiffWave adds the id and size. The body is 16 bytes, or 18 with an
// empty size field. Non-empty extras force that field in, since a reader could not find their
// length otherwise.
Bytes FormatChunk(unsigned tag, unsigned channels, std::uint32_t rate, std::uint32_t byteRate, unsigned blockAlign,
                  unsigned bits, bool withCbSize, const Bytes& extras)
{
    Bytes b;
    Put16(b, tag);
    Put16(b, channels);
    Put32(b, rate);
    Put32(b, byteRate);
    Put16(b, blockAlign);
    Put16(b, bits);
    if (withCbSize || !extras.empty()) {
        Put16(b, static_cast<unsigned>(extras.size()));
        b.insert(b.end(), extras.begin(), extras.end());
    }
    return b;
}

Bytes PcmFormatChunk(unsigned channels, std::uint32_t rate, unsigned bits, bool withCbSize)
{
    // Bytes per frame: 2 channels of 16 bits give 4, so 44100 Hz needs 176400 bytes per second.
    const unsigned align = channels * bits / 8;
    return FormatChunk(1, channels, rate, rate * align, align, bits, withCbSize);
}

Bytes RiffWave(const std::vector<Chunk>& chunks)
{
    Bytes b;
    PutTag(b, "RIFF");
    // Placeholder, patched below once the total length is known.
    Put32(b, 0);
    PutTag(b, "WAVE");
    for (const Chunk& c : chunks) {
        PutTag(b, c.id.c_str());
        // A non-negative declaredSize goes into the header as it stands, so a test can make it
        // disagree with the body, which is still written whole.
        Put32(b, c.declaredSize >= 0 ? static_cast<std::uint32_t>(c.declaredSize)
                                     : static_cast<std::uint32_t>(c.body.size()));
        b.insert(b.end(), c.body.begin(), c.body.end());
        // RIFF aligns chunks to even offsets, and the pad byte is not counted in the chunk's own
        // size. An odd format chunk is left unpadded.
        if (c.body.size() % 2 == 1 && c.id != "fmt ") b.push_back(0);
    }
    // The RIFF size leaves out the tag and the size field itself, hence 8 less, but does include
    // pad bytes.
    const std::uint32_t riff = static_cast<std::uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(riff >> (8 * i));
    return b;
}

Bytes WaveFile(const Bytes& fmt, const Bytes& data) { return RiffWave({{"fmt ", fmt}, {"data", data}}); }

Bytes ToBytes(const Samples& s)
{
    Bytes b;
    b.reserve(s.size() * 2);
    for (std::int16_t v : s) Put16(b, static_cast<std::uint16_t>(v));
    return b;
}

Samples Sine(int frames, int channels, int rate, double frequency, double amplitude)
{
    Samples s(static_cast<std::size_t>(frames) * channels);
    // Channel c carries (c + 1) times the base frequency, for example 440 and 880 Hz, so swapped
    // channels give different data. The amplitude has to fit in 16 bits.
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            s[static_cast<std::size_t>(i) * channels + c] = static_cast<std::int16_t>(
                std::lround(amplitude * std::sin(2 * M_PI * frequency * (c + 1) * i / rate)));
    return s;
}

// ---- G.711 ----

std::uint8_t MulawEncode(std::int16_t sample)
{
    // Widened to int so that negating -32768 does not overflow.
    int v = sample;
    const int sign = v < 0 ? 0x80 : 0;
    if (v < 0) v = -v;
    // The bias of 0x84 guarantees a set bit at position 7 or above for the exponent search, and
    // the clip at 32635 keeps the sum within 15 bits.
    v = std::min(v, 32635) + 0x84;
    int exponent = 7;
    for (int mask = 0x4000; (v & mask) == 0 && exponent > 0; mask >>= 1) --exponent;
    const int mantissa = (v >> (exponent + 3)) & 0x0F;
    // Mu-law stores the complement. Sample 1000 becomes 1132 with the bias, giving exponent 3,
    // mantissa 1 and the byte 0xCE, which MulawDecode turns back into 988.
    return static_cast<std::uint8_t>(~(sign | exponent << 4 | mantissa));
}

std::int16_t MulawDecode(std::uint8_t code)
{
    code = static_cast<std::uint8_t>(~code);
    // Rebuilds the biased magnitude at the middle of its quantisation step; the bias is taken off
    // again in the return.
    const int t = (((code & 0x0F) << 3) + 0x84) << ((code >> 4) & 7);
    return static_cast<std::int16_t>((code & 0x80) ? 0x84 - t : t - 0x84);
}

// Works on a 13-bit value, finds the segment whose end is not below it, and keeps four bits from
// inside that segment. Sample 1000 becomes 125, falls in segment 2 with low bits 15, and is stored
// as 0xFA; AlawDecode gives 1008.
std::uint8_t AlawEncode(std::int16_t sample)
{
    int v = sample >> 3;
    int mask = 0xD5;
    if (v < 0) {
        mask = 0x55;
        // Maps -1 to 0, so the negative range mirrors the positive one and -4096 still fits the
        // last segment as 4095.
        v = -v - 1;
    }
    static const int ends[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int seg = 0;
    while (seg < 8 && v > ends[seg]) ++seg;
    if (seg >= 8) return static_cast<std::uint8_t>(0x7F ^ mask);
    int a = seg << 4;
    // Segments 0 and 1 have the same step size, so both shift by one.
    a |= seg < 2 ? (v >> 1) & 0x0F : (v >> seg) & 0x0F;
    return static_cast<std::uint8_t>(a ^ mask);
}

std::int16_t AlawDecode(std::uint8_t code)
{
    code ^= 0x55;
    int t = (code & 0x0F) << 4;
    const int seg = (code >> 4) & 7;
    // Adding 8 lands in the middle of the step. Later segments also restore the implied leading
    // bit, which is the 0x100 in 0x108.
    if (seg == 0) t += 8;
    else t = (t + 0x108) << (seg - 1);
    // In A-law a set top bit means a positive sample, the reverse of the complemented mu-law code.
    return static_cast<std::int16_t>((code & 0x80) ? t : -t);
}

Encoded G711Wave(const Samples& pcm, int channels, int rate, bool mulaw)
{
    Encoded e;
    Bytes data;
    for (std::int16_t v : pcm) {
        const std::uint8_t c = mulaw ? MulawEncode(v) : AlawEncode(v);
        data.push_back(c);
        // Expected samples are the decoded codes, not the input, because G.711 is lossy.
        e.expected.push_back(mulaw ? MulawDecode(c) : AlawDecode(c));
    }
    const Bytes fmt = FormatChunk(mulaw ? 7 : 6, channels, rate, rate * channels, channels, 8, true);
    e.file = WaveFile(fmt, data);
    return e;
}

// ---- IMA ADPCM ----

namespace {

const int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Step index change for the three magnitude bits: small differences shrink the step slowly, large
// ones grow it fast.
const int kImaIndex[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// One channel's running state: the last reconstructed sample and the position in the step table.
struct ImaState {
    int predictor = 0;
    int index = 0;
};

// Picks the magnitude bits by comparing the difference with the step, its half and its quarter in
// turn. With step 7, predictor 0 and x 10, the bits for 7 and 3 are taken, so the nibble is 6, the
// predictor becomes 10 and the index rises to 6.
int ImaEncodeSample(ImaState& s, int x)
{
    const int step = kImaSteps[s.index];
    int diff = x - s.predictor;
    int nibble = 0;
    if (diff < 0) {
        nibble = 8;
        diff = -diff;
    }
    int part = step;
    for (int mask = 4; mask > 0; mask >>= 1, part >>= 1) {
        if (diff >= part) {
            nibble |= mask;
            diff -= part;
        }
    }
    // Reconstruct as a decoder does.
    int d = step >> 3;
    if (nibble & 1) d += step >> 2;
    if (nibble & 2) d += step >> 1;
    if (nibble & 4) d += step;
    // The state follows the reconstructed value rather than x, so the encoder sees the same error
    // as the decoder and it does not build up. Both clamps must match the decoder's, and the
    // second keeps the index inside the table.
    s.predictor = std::clamp((nibble & 8) ? s.predictor - d : s.predictor + d, -32768, 32767);
    s.index = std::clamp(s.index + kImaIndex[nibble & 7], 0, 88);
    return nibble;
}

void Append(Bytes& to, const Bytes& from) { to.insert(to.end(), from.begin(), from.end()); }

}  // namespace

Encoded ImaAdpcmWave(const Samples& pcm, int channels, int rate, int blockAlign)
{
    // Each channel spends 4 bytes on a header that holds one full sample; every other byte holds
    // two. A mono block of 256 bytes gives 252 * 2 + 1 = 505 samples. The data part must be whole
    // groups of 4 bytes per channel, or the decoded rows fall short of this count.
    const int spb = (blockAlign - 4 * channels) * 2 / channels + 1;
    const std::size_t frames = pcm.size() / channels;
    // Rounds up, so a final partial block is filled with silence and the expected output can be
    // longer than the input.
    const std::size_t blocks = (frames + spb - 1) / spb;
    ImaState state[8];
    Encoded e;
    Bytes data;
    for (std::size_t b = 0; b < blocks; ++b) {
        auto at = [&](int i, int c) -> int {
            const std::size_t f = b * spb + i;
            return f < frames ? pcm[f * channels + c] : 0;
        };
        Bytes block;
        std::vector<Samples> decoded(channels);
        for (int c = 0; c < channels; ++c) {
            // Each block restarts from an exact sample, while the step index carries over from the
            // previous block and is written to the header.
            state[c].predictor = at(0, c);
            Put16(block, static_cast<std::uint16_t>(state[c].predictor));
            block.push_back(static_cast<std::uint8_t>(state[c].index));
            block.push_back(0);
            decoded[c].push_back(static_cast<std::int16_t>(state[c].predictor));
        }
        // Channels alternate in groups of 8 samples, or 4 bytes, not sample by sample.
        for (int g = 0; g < (spb - 1) / 8; ++g) {
            for (int c = 0; c < channels; ++c) {
                std::uint8_t bytes[4] = {};
                for (int k = 0; k < 8; ++k) {
                    const int nibble = ImaEncodeSample(state[c], at(1 + g * 8 + k, c));
                    // The earlier sample of a pair goes into the low nibble.
                    bytes[k >> 1] |= static_cast<std::uint8_t>(nibble << ((k & 1) * 4));
                    decoded[c].push_back(static_cast<std::int16_t>(state[c].predictor));
                }
                block.insert(block.end(), bytes, bytes + 4);
            }
        }
        block.resize(blockAlign, 0);
        Append(data, block);
        // Turns the per-channel rows back into interleaved frames.
        for (int i = 0; i < spb; ++i)
            for (int c = 0; c < channels; ++c) e.expected.push_back(decoded[c][i]);
    }
    Bytes extras;
    // Readers need the samples per block to size their output, so it follows the format fields as
    // an extra.
    Put16(extras, static_cast<unsigned>(spb));
    const Bytes fmt = FormatChunk(0x11, channels, rate, static_cast<std::uint32_t>(rate) * blockAlign / spb,
                                  blockAlign, 4, true, extras);
    e.file = WaveFile(fmt, data);
    return e;
}

// ---- MS ADPCM ----

namespace {

// Weights for the last two samples, in 1/256 units. The pair 512, -256 continues a straight line:
// twice the newest sample less the one before.
const int kMsCoef[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// Step multiplier in 1/256 units, indexed by the raw 4-bit code, so entries 8 to 15 belong to the
// nibbles -8 to -1.
const int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

// One channel's coefficients, step and history; s1 is the newest sample and s2 the one before it.
struct MsState {
    int c1, c2, delta, s1, s2;
};

// Codes the prediction error in units of delta and advances the state as a decoder would. With
// coefficients 256 and 0, s1 100, delta 16 and x 150, the nibble is 3, the sample 148, and the
// next delta 14 is raised to 16.
int MsEncodeSample(MsState& s, int x)
{
    const int predicted = (s.s1 * s.c1 + s.s2 * s.c2) / 256;
    int nibble = static_cast<int>(std::lround(static_cast<double>(x - predicted) / s.delta));
    nibble = std::clamp(nibble, -8, 7);
    const int sample = std::clamp(predicted + nibble * s.delta, -32768, 32767);
    const int code = nibble & 0x0F;
    s.s2 = s.s1;
    s.s1 = sample;
    // The floor of 16 also keeps the division above away from zero.
    s.delta = std::max(16, kMsAdapt[code] * s.delta / 256);
    return code;
}

}  // namespace

Encoded MsAdpcmWave(const Samples& pcm, int channels, int rate, int blockAlign)
{
    // The 7 header bytes per channel are predictor, step and two samples, and those two samples
    // are added back at the end. A mono block of 256 bytes gives 249 * 2 + 2 = 500.
    const int spb = (blockAlign - 7 * channels) * 2 / channels + 2;
    const std::size_t frames = pcm.size() / channels;
    const std::size_t blocks = (frames + spb - 1) / spb;
    Encoded e;
    Bytes data;
    int delta[2] = {16, 16};  // each block starts from the step the last one ended with
    for (std::size_t b = 0; b < blocks; ++b) {
        auto at = [&](int i, int c) -> int {
            const std::size_t f = b * spb + i;
            return f < frames ? pcm[f * channels + c] : 0;
        };
        // Each channel takes the predictor with the least error over the block.
        MsState chosen[2];
        int predictor[2] = {0, 0};
        for (int c = 0; c < channels; ++c) {
            double best = -1;
            for (int p = 0; p < 7; ++p) {
                // Each trial starts from the state the real encoding will have, so its error is
                // the one the block would actually get.
                MsState s{kMsCoef[p][0], kMsCoef[p][1], delta[c], at(1, c), at(0, c)};
                double err = 0;
                for (int i = 2; i < spb; ++i) {
                    MsEncodeSample(s, at(i, c));
                    err += std::pow(s.s1 - at(i, c), 2);
                }
                // A negative best means nothing has been tried yet; on a tie the lower predictor
                // number stays.
                if (best < 0 || err < best) {
                    best = err;
                    predictor[c] = p;
                }
            }
            // Built afresh because the trials have run their own state to the end of the block.
            chosen[c] = MsState{kMsCoef[predictor[c]][0], kMsCoef[predictor[c]][1], delta[c], at(1, c), at(0, c)};
        }
        Bytes block;
        for (int c = 0; c < channels; ++c) block.push_back(static_cast<std::uint8_t>(predictor[c]));
        for (int c = 0; c < channels; ++c) Put16(block, static_cast<unsigned>(delta[c]));
        // The header stores the newer sample first, but playback order is the older one first, so
        // the expected list below is filled the other way round.
        for (int c = 0; c < channels; ++c) Put16(block, static_cast<std::uint16_t>(at(1, c)));
        for (int c = 0; c < channels; ++c) Put16(block, static_cast<std::uint16_t>(at(0, c)));
        for (int c = 0; c < channels; ++c) e.expected.push_back(static_cast<std::int16_t>(at(0, c)));
        for (int c = 0; c < channels; ++c) e.expected.push_back(static_cast<std::int16_t>(at(1, c)));
        std::vector<int> nibbles;
        for (int i = 2; i < spb; ++i)
            for (int c = 0; c < channels; ++c) {
                // Nibbles alternate between channels frame by frame, and s1 is now the value a
                // decoder would output.
                nibbles.push_back(MsEncodeSample(chosen[c], at(i, c)));
                e.expected.push_back(static_cast<std::int16_t>(chosen[c].s1));
            }
        for (int c = 0; c < channels; ++c) delta[c] = chosen[c].delta;
        // The earlier nibble takes the high half, unlike IMA.
        for (std::size_t i = 0; i < nibbles.size(); i += 2)
            block.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | (i + 1 < nibbles.size() ? nibbles[i + 1] : 0)));
        block.resize(blockAlign, 0);
        Append(data, block);
    }
    Bytes extras;
    Put16(extras, static_cast<unsigned>(spb));
    Put16(extras, 7);
    // The coefficient table travels in the format chunk, and the count of 7 before it must match
    // its rows.
    for (const auto& pair : kMsCoef) {
        Put16(extras, static_cast<std::uint16_t>(pair[0]));
        Put16(extras, static_cast<std::uint16_t>(pair[1]));
    }
    const Bytes fmt = FormatChunk(2, channels, rate, static_cast<std::uint32_t>(rate) * blockAlign / spb,
                                  blockAlign, 4, true, extras);
    e.file = WaveFile(fmt, data);
    return e;
}

// ---- MPEG frames and tags ----

Bytes SilentMpegFrames(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, int frameLength, int count)
{
    Bytes b;
    for (int i = 0; i < count; ++i) {
        const std::size_t at = b.size();
        // Everything after the four header bytes stays zero, which decodes as silence. frameLength
        // must agree with the bitrate, sample rate and padding coded in the header bytes, or the
        // next sync will not be where a reader looks.
        b.resize(at + frameLength, 0);
        b[at] = 0xFF;
        b[at + 1] = b1;
        b[at + 2] = b2;
        b[at + 3] = b3;
    }
    return b;
}

Bytes Id3v2Tag(int major, int flags, int bodySize)
{
    Bytes b = {'I', 'D', '3', static_cast<std::uint8_t>(major), 0, static_cast<std::uint8_t>(flags)};
    // ID3v2 sizes use 7 bits per byte so that no size byte can look like an MPEG sync. A body of
    // 300 bytes is written as 0, 0, 2, 44. Header and footer are not counted.
    b.push_back(static_cast<std::uint8_t>((bodySize >> 21) & 0x7F));
    b.push_back(static_cast<std::uint8_t>((bodySize >> 14) & 0x7F));
    b.push_back(static_cast<std::uint8_t>((bodySize >> 7) & 0x7F));
    b.push_back(static_cast<std::uint8_t>(bodySize & 0x7F));
    b.resize(b.size() + bodySize, 0x11);
    // Only version 4 defines a footer; it repeats the header with the id reversed and makes the
    // tag another 10 bytes longer.
    if (major == 4 && (flags & 0x10)) {
        const Bytes footer = {'3', 'D', 'I', 4, 0, static_cast<std::uint8_t>(flags), b[6], b[7], b[8], b[9]};
        b.insert(b.end(), footer.begin(), footer.end());
    }
    return b;
}

Bytes Id3v1Trailer()
{
    // An ID3v1 tag is a fixed 128 bytes, found by its position at the end of the file.
    Bytes b(128, ' ');
    b[0] = 'T';
    b[1] = 'A';
    b[2] = 'G';
    return b;
}

// ---- Encoders from the libraries ----

Bytes EncodeMp3(const Samples& pcm, int channels, int rate, int kbps)
{
    lame_global_flags* lame = lame_init();
    lame_set_num_channels(lame, channels);
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_brate(lame, kbps);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_quality(lame, 7);
    // Makes LAME reserve the first frame for its info tag. With automatic ID3 tags off, that frame
    // sits at offset 0, where the finished tag is copied in below.
    lame_set_bWriteVbrTag(lame, 1);
    lame_set_write_id3tag_automatic(lame, 0);
    lame_init_params(lame);
    const int frames = static_cast<int>(pcm.size() / channels);
    // LAME's stated worst case of 1.25 bytes per sample plus 7200, with extra room for the flush.
    Bytes out(static_cast<std::size_t>(frames) * 5 / 4 + 7200 + 16384);
    int n;
    if (channels == 2) {
        n = lame_encode_buffer_interleaved(lame, const_cast<short*>(pcm.data()), frames, out.data(),
                                           static_cast<int>(out.size()));
    } else {
        n = lame_encode_buffer(lame, pcm.data(), nullptr, frames, out.data(), static_cast<int>(out.size()));
    }
    // Negative results are error codes, so they count as no output.
    n = std::max(n, 0);
    n += std::max(lame_encode_flush(lame, out.data() + n, static_cast<int>(out.size()) - n), 0);
    out.resize(n);
    unsigned char tag[4096];
    // The tag holds totals known only after the flush, so it replaces the reserved frame at the
    // end.
    const size_t tagBytes = lame_get_lametag_frame(lame, tag, sizeof(tag));
    if (tagBytes > 0 && tagBytes <= out.size()) std::memcpy(out.data(), tag, tagBytes);
    lame_close(lame);
    return out;
}

Bytes EncodeOgg(const Samples& pcm, int channels, int rate, int serial)
{
    vorbis_info vi;
    vorbis_info_init(&vi);
    vorbis_encode_init_vbr(&vi, channels, rate, 0.4f);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, serial);
    Bytes out;
    auto writePage = [&](const ogg_page& page) {
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    };
    ogg_packet header, comments, code;
    // The three header packets are flushed to pages of their own, because Vorbis audio has to
    // begin on a fresh page.
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &code);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &code);
    ogg_page page;
    while (ogg_stream_flush(&os, &page) != 0) writePage(page);
    const int frames = static_cast<int>(pcm.size() / channels);
    int done = 0;
    bool eos = false;
    while (!eos) {
        const int chunk = std::min(1024, frames - done);
        if (chunk > 0) {
            float** buffer = vorbis_analysis_buffer(&vd, chunk);
            for (int i = 0; i < chunk; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = pcm[static_cast<std::size_t>(done + i) * channels + c] / 32768.0f;
            vorbis_analysis_wrote(&vd, chunk);
            done += chunk;
        } else {
            // Zero samples signals the end of input, which lets the encoder mark its last packet
            // as end of stream.
            vorbis_analysis_wrote(&vd, 0);
        }
        // Each analysed block passes through the bitrate manager and comes out as packets, which
        // are gathered into pages; one submitted chunk may yield none or several.
        while (vorbis_analysis_blockout(&vd, &vb) == 1) {
            vorbis_analysis(&vb, nullptr);
            vorbis_bitrate_addblock(&vb);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&vd, &packet)) {
                ogg_stream_packetin(&os, &packet);
                while (ogg_stream_pageout(&os, &page) != 0) {
                    writePage(page);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // After the input has ended, a partly filled page is forced out so that the end-of-stream
        // page appears and the loop can finish.
        if (chunk <= 0 && !eos) {
            while (ogg_stream_flush(&os, &page) != 0) {
                writePage(page);
                if (ogg_page_eos(&page)) eos = true;
            }
        }
    }
    // The block and the analysis state refer to the info structure, so that one is cleared last.
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
    return out;
}

Samples DecodeMp3Directly(const Bytes& file, int* channels, long* rate)
{
    mpg123_init();
    mpg123_handle* mh = mpg123_new(nullptr, nullptr);
    // Forced byte order without the big-endian flag means little-endian samples.
    mpg123_param(mh, MPG123_FLAGS, MPG123_QUIET | MPG123_FORCE_ENDIAN, 0.0);
    mpg123_open_feed(mh);
    // The whole file is fed at once, so a later request for more data means the end.
    mpg123_feed(mh, file.data(), file.size());
    Samples out;
    for (;;) {
        off_t number;
        unsigned char* audio;
        size_t bytes;
        const int r = mpg123_decode_frame(mh, &number, &audio, &bytes);
        // A format report brings no audio; it is read for channels and rate, and decoding goes on.
        if (r == MPG123_NEW_FORMAT) {
            long rt;
            int ch, enc;
            mpg123_getformat(mh, &rt, &ch, &enc);
            if (channels) *channels = ch;
            if (rate) *rate = rt;
            continue;
        }
        // End of data and errors both stop here, and whatever was decoded so far is returned.
        if (r != MPG123_OK) break;
        const std::size_t at = out.size();
        out.resize(at + bytes / 2);
        std::memcpy(out.data() + at, audio, bytes / 2 * 2);
    }
    mpg123_delete(mh);
    return out;
}

namespace {

// Borrowed bytes and a read position that never passes their end; MemRead's subtraction depends on
// that.
struct MemoryFile {
    const Bytes* data;
    std::size_t at;
};

size_t MemRead(void* to, size_t size, size_t count, void* source)
{
    auto* m = static_cast<MemoryFile*>(source);
    // Cuts the read to what is left, so at the end it returns 0 as fread does.
    const std::size_t n = std::min(size * count, m->data->size() - m->at);
    std::memcpy(to, m->data->data() + m->at, n);
    m->at += n;
    return n / size;
}

int MemSeek(void* source, ogg_int64_t offset, int whence)
{
    auto* m = static_cast<MemoryFile*>(source);
    ogg_int64_t to = offset + (whence == SEEK_CUR ? m->at : whence == SEEK_END ? m->data->size() : 0);
    // A target outside the data is refused and the position kept; the end itself is allowed, as
    // vorbisfile seeks there to learn the length.
    if (to < 0 || to > static_cast<ogg_int64_t>(m->data->size())) return -1;
    m->at = static_cast<std::size_t>(to);
    return 0;
}

long MemTell(void* source) { return static_cast<long>(static_cast<MemoryFile*>(source)->at); }

}  // namespace

Samples DecodeOggDirectly(const Bytes& file, int* channels, long* rate)
{
    MemoryFile m{&file, 0};
    OggVorbis_File vf;
    // No close callback, since the bytes belong to the caller.
    const ov_callbacks cb = {MemRead, MemSeek, nullptr, MemTell};
    Samples out;
    // On failure the result is empty, and channels and rate are left untouched.
    if (ov_open_callbacks(&m, &vf, nullptr, 0, cb) != 0) return out;
    const vorbis_info* info = ov_info(&vf, -1);
    if (channels) *channels = info->channels;
    if (rate) *rate = info->rate;
    char buffer[4096];
    for (;;) {
        int link;
        // Asks for little-endian, 2-byte, signed samples.
        const long n = ov_read(&vf, buffer, sizeof(buffer), 0, 2, 1, &link);
        // A hole is a gap in the data that decoding can continue past; zero is the end, and other
        // negative values stop the loop.
        if (n == OV_HOLE) continue;
        if (n <= 0) break;
        const std::size_t at = out.size();
        out.resize(at + n / 2);
        std::memcpy(out.data() + at, buffer, n / 2 * 2);
    }
    ov_clear(&vf);
    return out;
}

}  // namespace sound_fixtures
