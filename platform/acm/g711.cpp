// mu-law and A-law: one byte per sample, expanded to 16-bit linear PCM by the
// companding rules of ITU-T G.711.
#include <algorithm>

#include "platform/acm/codec.h"

namespace acm {
namespace {

std::int16_t MulawToLinear(BYTE code)
{
    // Codes are stored with all bits inverted. Code 0x00 becomes 0xFF: exponent 7, mantissa 15, so
    // (120 + 132) * 128 - 132 = 32124, and the set sign bit makes it -32124.
    code = static_cast<BYTE>(~code);
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 0x0F;
    int magnitude = ((mantissa << 3) + 0x84) << exponent;
    magnitude -= 0x84;
    return static_cast<std::int16_t>((code & 0x80) ? -magnitude : magnitude);
}

std::int16_t AlawToLinear(BYTE code)
{
    // Undoes the inversion of every other bit. Code 0xD5 becomes 0x80 and gives +8: unlike in
    // mu-law, a set sign bit means positive.
    code ^= 0x55;
    const int exponent = (code >> 4) & 7;
    const int mantissa = code & 0x0F;
    // Segment 0 is linear and has no implied leading bit, so it is neither biased nor shifted.
    int magnitude = exponent == 0 ? (mantissa << 4) + 8 : ((mantissa << 4) + 0x108) << (exponent - 1);
    return static_cast<std::int16_t>((code & 0x80) ? magnitude : -magnitude);
}

class G711Codec final : public Codec {
public:
    G711Codec(bool mulaw, int channels) : blockAlign_(channels)
    {
        for (int i = 0; i < 256; ++i)
            table_[i] = mulaw ? MulawToLinear(static_cast<BYTE>(i)) : AlawToLinear(static_cast<BYTE>(i));
    }

    void Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, DWORD* srcUsed,
                 DWORD* dstUsed) override
    {
        // Limited by both sides, then cut to whole sample frames so that channels stay paired: in
        // stereo, 101 source bytes with room for 150 give 75, cut to 74, and 148 bytes out.
        DWORD n = std::min<DWORD>(srcLength, dstLength / 2);
        n -= n % blockAlign_;
        for (DWORD i = 0; i < n; ++i) {
            const auto v = static_cast<std::uint16_t>(table_[src[i]]);
            dst[2 * i] = static_cast<BYTE>(v);
            dst[2 * i + 1] = static_cast<BYTE>(v >> 8);
        }
        *srcUsed = n;
        *dstUsed = 2 * n;
    }

    DWORD OutputForSource(DWORD srcBytes) const override
    {
        // Held in 64 bits so that the doubling below cannot wrap before it is limited.
        const std::uint64_t n = srcBytes - srcBytes % blockAlign_;
        return static_cast<DWORD>(std::min<std::uint64_t>(2 * n, 0xFFFFFFFFu));
    }
    DWORD SourceForOutput(DWORD dstBytes) const override
    {
        const DWORD n = dstBytes / 2;
        return n - n % blockAlign_;
    }

private:
    DWORD blockAlign_;
    std::int16_t table_[256];
};

}  // namespace

std::unique_ptr<Codec> MakeG711Codec(const SourceFormat& source)
{
    const WAVEFORMATEX& f = source.wave;
    // With one byte per sample, a block is one byte for each channel. The channel count was
    // checked as nonzero before the maker is called, which the remainders by blockAlign_ rely on.
    if (f.wBitsPerSample != 8 || f.nBlockAlign != f.nChannels) return nullptr;
    return std::make_unique<G711Codec>(f.wFormatTag == WAVE_FORMAT_MULAW, f.nChannels);
}

}  // namespace acm
