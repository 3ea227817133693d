// The two 4-bit ADPCM codecs of WAVE files, decoded block by block to 16-bit
// PCM: IMA ADPCM (step-index adaptation, per-channel 4-byte block headers,
// data in 4-byte groups per channel, low nibble first) and MS ADPCM (a
// second-order predictor chosen per block from the format's coefficient
// table, per-channel 7-byte headers, high nibble first).
#include <algorithm>
#include <vector>

#include "platform/acm/codec.h"

namespace acm {
namespace {

std::int16_t Clamp16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

// Writes the low byte first, one byte at a time, so the output needs no alignment and does not
// depend on the host's byte order: -2 becomes FE FF.
void Put16(BYTE* p, int v)
{
    const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
    p[0] = static_cast<BYTE>(u);
    p[1] = static_cast<BYTE>(u >> 8);
}

// Shared block loop: whole blocks while their output fits.
class BlockCodec : public Codec {
public:
    // Both block sizes must be above zero: the loop in Convert advances by them and the size
    // queries divide by them. The makers see to that. For 1017 samples in stereo, outBlock_ is
    // 1017 * 2 * 2 = 4068 bytes.
    BlockCodec(DWORD blockAlign, DWORD samplesPerBlock, int channels)
        : blockAlign_(blockAlign), outBlock_(samplesPerBlock * channels * 2), samplesPerBlock_(samplesPerBlock),
          channels_(channels)
    {
    }

    void Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, DWORD* srcUsed,
                 DWORD* dstUsed) override
    {
        DWORD used = 0, made = 0;
        // Neither count can pass its length, so the unsigned subtractions do not wrap. With
        // 1024-byte blocks and enough room, 2500 source bytes yield two blocks; the last 452 are
        // reported unused and the caller must offer them again.
        while (srcLength - used >= blockAlign_ && dstLength - made >= outBlock_) {
            DecodeBlock(src + used, dst + made);
            used += blockAlign_;
            made += outBlock_;
        }
        *srcUsed = used;
        *dstUsed = made;
    }

    DWORD OutputForSource(DWORD srcBytes) const override
    {
        // Multiplied in 64 bits because the output is larger than the source and can pass 32 bits;
        // the result then stops at the largest DWORD.
        const std::uint64_t n = static_cast<std::uint64_t>(srcBytes / blockAlign_) * outBlock_;
        return static_cast<DWORD>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
    }
    DWORD SourceForOutput(DWORD dstBytes) const override
    {
        // Rounds down like Convert, which writes no partial block: room for less than one block
        // asks for 0 source bytes.
        const std::uint64_t n = static_cast<std::uint64_t>(dstBytes / outBlock_) * blockAlign_;
        return static_cast<DWORD>(std::min<std::uint64_t>(n, 0xFFFFFFFFu));
    }

protected:
    // Must fill all outBlock_ bytes, since Convert counts them as made, and must take its starting
    // state from the block's own header, so that decoding can begin at any block.
    virtual void DecodeBlock(const BYTE* block, BYTE* out) = 0;
    DWORD blockAlign_;
    DWORD outBlock_;
    DWORD samplesPerBlock_;
    int channels_;
};

constexpr int kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,    28,
    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,   118,
    130,   143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,   494,
    544,   598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,
    2272,  2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,
    9493,  10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Indexed by the low three bits of the nibble: small differences lower the step index by one,
// large ones raise it by up to eight.
constexpr int kImaIndexStep[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

class ImaAdpcmCodec final : public BlockCodec {
public:
    using BlockCodec::BlockCodec;

private:
    void DecodeBlock(const BYTE* block, BYTE* out) override
    {
        const int ch = channels_;
        const DWORD stride = static_cast<DWORD>(ch) * 2;
        for (int c = 0; c < ch; ++c) {
            const BYTE* h = block + 4 * c;
            predictor_[c] = static_cast<std::int16_t>(h[0] | h[1] << 8);
            // The header byte can hold up to 255, but the step table ends at index 88.
            index_[c] = std::min<int>(h[2], 88);
            // The header's predictor is itself the block's first sample, which is why the sample
            // counts below carry a one.
            Put16(out + 2 * c, predictor_[c]);
        }
        // After the headers: groups of 4 bytes (8 samples) per channel in turn.
        const BYTE* data = block + 4 * ch;
        // The first sample came from the header, so 1017 samples make 127 groups of eight. Source
        // bytes beyond the declared sample count are not read.
        const DWORD groups = (samplesPerBlock_ - 1) / 8;
        for (DWORD g = 0; g < groups; ++g) {
            for (int c = 0; c < ch; ++c) {
                const BYTE* bytes = data + (g * ch + c) * 4;
                // Output is interleaved although the source is grouped by channel. In stereo,
                // group 1 of channel 1 is read from data + 12 and written from out + 38, which is
                // sample 9 of that channel.
                BYTE* o = out + (1 + g * 8) * stride + 2 * c;
                for (int k = 0; k < 8; ++k) {
                    const int nibble = (bytes[k >> 1] >> ((k & 1) * 4)) & 0x0F;
                    Put16(o + k * stride, Step(c, nibble));
                }
            }
        }
    }

    int Step(int c, int nibble)
    {
        // The step must be read before the index moves. The shifted parts are added one by one
        // because each drops its own fraction: from predictor 0 and index 0 (step 7), nibble 7
        // gives 0 + 1 + 3 + 7 = 11, while a single 7 * 15 / 8 would give 13. The index then goes
        // to 8, where the step is 16.
        const int step = kImaSteps[index_[c]];
        int diff = step >> 3;
        if (nibble & 1) diff += step >> 2;
        if (nibble & 2) diff += step >> 1;
        if (nibble & 4) diff += step;
        predictor_[c] = Clamp16((nibble & 8) ? predictor_[c] - diff : predictor_[c] + diff);
        index_[c] = std::clamp(index_[c] + kImaIndexStep[nibble & 7], 0, 88);
        return predictor_[c];
    }

    // Eight slots, the most channels MakeImaAdpcmCodec lets through. DecodeBlock reloads the slots
    // in use from each block header.
    int predictor_[8] = {};
    int index_[8] = {};
};

// Step factors in 1/256, indexed by the raw nibble: 230 shrinks the step to about 0.9 of itself,
// and 768, for nibble 8 (that is -8), triples it.
constexpr int kMsAdapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};

class MsAdpcmCodec final : public BlockCodec {
public:
    MsAdpcmCodec(DWORD blockAlign, DWORD samplesPerBlock, int channels, std::vector<int> coefs)
        : BlockCodec(blockAlign, samplesPerBlock, channels), coefs_(std::move(coefs))
    {
    }

private:
    // Decoding state of one channel: the two coefficients in 1/256, the current step, then the
    // newest sample and the one before it.
    struct Channel {
        int c1, c2, delta, s1, s2;
    };

    void DecodeBlock(const BYTE* block, BYTE* out) override
    {
        const int ch = channels_;
        const int pairs = static_cast<int>(coefs_.size() / 2);
        Channel st[8];
        for (int c = 0; c < ch; ++c) {
            // A predictor number beyond the table falls back to the last pair. The maker requires
            // at least one pair, so the index is not negative.
            const int predictor = std::min<int>(block[c], pairs - 1);
            st[c].c1 = coefs_[2 * predictor];
            st[c].c2 = coefs_[2 * predictor + 1];
            // Header fields are interleaved by channel behind the predictor bytes: in stereo,
            // field 1 of channel 1 sits at 2 + (1 * 2 + 1) * 2 = 8.
            auto s16 = [&](int field) {
                const BYTE* p = block + ch + (field * ch + c) * 2;
                return static_cast<int>(static_cast<std::int16_t>(p[0] | p[1] << 8));
            };
            st[c].delta = s16(0);
            st[c].s1 = s16(1);
            st[c].s2 = s16(2);
            // The header holds the newer sample first, but the older one is played first.
            Put16(out + 2 * c, st[c].s2);
            Put16(out + 2 * ch + 2 * c, st[c].s1);
        }
        // Nibbles after the headers, high first, channels interleaved.
        const BYTE* data = block + 7 * ch;
        // Two samples per channel came from the header. A stereo block of 1024 bytes with 1012
        // samples has 1010 * 2 = 2020 nibbles, which fill the 1010 bytes after its headers.
        const DWORD count = (samplesPerBlock_ - 2) * ch;
        BYTE* o = out + 4 * ch;
        for (DWORD i = 0; i < count; ++i) {
            const int nibble = (i & 1) ? data[i >> 1] & 0x0F : data[i >> 1] >> 4;
            Channel& s = st[i % ch];
            const int signedNibble = nibble >= 8 ? nibble - 16 : nibble;
            // Worked in 64 bits: a damaged stream can drive the step past
            // what an int holds, and the sample saturates all the same.
            const long long predicted = (static_cast<long long>(s.s1) * s.c1 + static_cast<long long>(s.s2) * s.c2) / 256;
            // With coefficients 256 and 0, a last sample of 100 and a step of 16, nibble 15 means
            // -1 and gives 100 - 16 = 84. The step then becomes 16 * 230 / 256 = 14 and is raised
            // to the floor of 16.
            const int sample = static_cast<int>(std::clamp(predicted + static_cast<long long>(signedNibble) * s.delta, -32768LL, 32767LL));
            s.s2 = s.s1;
            s.s1 = sample;
            // The floor keeps the step from shrinking to nothing, where later nibbles would no
            // longer have an effect; the ceiling keeps it within an int.
            s.delta = static_cast<int>(std::clamp((kMsAdapt[nibble] * static_cast<long long>(s.delta)) / 256, 16LL, 0x7FFFFFFFLL / 1024));
            Put16(o + 2 * i, sample);
        }
    }

    std::vector<int> coefs_;
};

}  // namespace

std::unique_ptr<Codec> MakeImaAdpcmCodec(const SourceFormat& source)
{
    const WAVEFORMATEX& f = source.wave;
    const int ch = f.nChannels;
    if (f.wBitsPerSample != 4 || ch < 1 || ch > 8) return nullptr;
    // Behind the headers there must be at least one 4-byte group per channel, and only whole
    // rounds of groups, as DecodeBlock walks them.
    if (f.nBlockAlign <= 4 * ch || (f.nBlockAlign - 4 * ch) % (4 * ch) != 0) return nullptr;
    // Two samples per data byte, shared among the channels, plus the header sample: 1024 bytes in
    // stereo give 1016 * 2 / 2 + 1 = 1017.
    const DWORD most = static_cast<DWORD>(f.nBlockAlign - 4 * ch) * 2 / ch + 1;
    DWORD samples = most;
    if (f.cbSize >= 2) samples = WaveRead16(source.extras);
    // A count above the block's capacity would read past the block, and one that is not 1 plus a
    // multiple of 8 would leave output bytes unwritten.
    if (samples < 1 || samples > most || (samples - 1) % 8 != 0) return nullptr;
    return std::make_unique<ImaAdpcmCodec>(f.nBlockAlign, samples, ch);
}

std::unique_ptr<Codec> MakeMsAdpcmCodec(const SourceFormat& source)
{
    const WAVEFORMATEX& f = source.wave;
    const int ch = f.nChannels;
    // The first four extra bytes hold the sample count and the number of coefficient pairs, so
    // cbSize is checked before they are read.
    if (f.wBitsPerSample != 4 || ch < 1 || ch > 2 || f.cbSize < 4) return nullptr;
    if (f.nBlockAlign < 7 * ch) return nullptr;
    const DWORD samples = WaveRead16(source.extras);
    const int pairs = WaveRead16(source.extras + 2);
    const DWORD most = static_cast<DWORD>(f.nBlockAlign - 7 * ch) * 2 / ch + 2;
    // Each pair takes four bytes: seven pairs need a cbSize of at least 32. Two samples is the
    // minimum because the header alone yields two.
    if (samples < 2 || samples > most || pairs < 1 || f.cbSize < 4 + 4 * pairs) return nullptr;
    std::vector<int> coefs(2 * pairs);
    for (int i = 0; i < 2 * pairs; ++i)
        coefs[i] = static_cast<std::int16_t>(WaveRead16(source.extras + 4 + 2 * i));
    return std::make_unique<MsAdpcmCodec>(f.nBlockAlign, samples, ch, std::move(coefs));
}

}  // namespace acm
