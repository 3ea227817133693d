// MPEG audio layers I to III through libmpg123. Frames are found here and
// handed to the library one at a time, so that a conversion never leaves
// source bytes inside the library: every frame taken is decoded at once into
// exactly samples x channels 16-bit values (short output from the library,
// as after a restart inside the bit reservoir, is filled with silence).
// Encoder information frames carry no audio and give no output.
#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/acm/codec.h"

namespace acm {

namespace {

// kbit/s by [MPEG-1 ? 0 : 1][layer - 1][index].
constexpr int kBitrates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
// The MPEG-1 rates. ParseMpegFrame halves them for MPEG-2 and quarters them for 2.5, so 44100 also
// stands for 22050 and 11025.
constexpr int kRates[3] = {44100, 48000, 32000};

}  // namespace

bool ParseMpegFrame(const BYTE* h, MpegFrame* f)
{
    // Reads four bytes, which the caller must have. The first eleven bits set mark a possible
    // frame; the reserved values refused below weed out many chance matches.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (h[1] >> 3) & 3;
    if (versionBits == 1) return false;
    const int layerBits = (h[1] >> 1) & 3;
    if (layerBits == 0) return false;
    const int bitrateIndex = h[2] >> 4;
    const int rateIndex = (h[2] >> 2) & 3;
    // Index 0 is free format, whose length cannot be computed from the header, and 15 would run
    // past the 15 entries of a table row.
    if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
    f->version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    f->layer = 4 - layerBits;
    const bool mpeg1 = f->version == 1;
    f->bitrate = kBitrates[mpeg1 ? 0 : 1][f->layer - 1][bitrateIndex];
    f->rate = kRates[rateIndex] >> (f->version == 1 ? 0 : f->version == 2 ? 1 : 2);
    f->channels = (h[3] >> 6) == 3 ? 1 : 2;
    f->crc = (h[1] & 1) == 0 ? 1 : 0;
    const int pad = (h[2] >> 1) & 1;
    if (f->layer == 1) {
        f->length = (12000 * f->bitrate / f->rate + pad) * 4;
        f->samples = 384;
    } else if (f->layer == 2 || mpeg1) {
        // 128 kbit/s at 44100 gives 417 bytes, or 418 with padding.
        f->length = 144000 * f->bitrate / f->rate + pad;
        f->samples = 1152;
    } else {
        // Layer III of MPEG-2 and 2.5 carries half the samples, hence half the factor: 64 kbit/s
        // at 22050 gives 208 bytes.
        f->length = 72000 * f->bitrate / f->rate + pad;
        f->samples = 576;
    }
    f->sideInfo = f->layer != 3 ? 0 : mpeg1 ? (f->channels == 1 ? 17 : 32) : (f->channels == 1 ? 9 : 17);
    return f->length >= 4;
}

bool IsMpegInfoFrame(const BYTE* frame, const MpegFrame& f)
{
    if (f.layer != 3) return false;
    // The tag sits where the audio data would start: header, optional check word, side
    // information. For MPEG-1 stereo without a check word that is 4 + 0 + 32 = 36.
    const int at = 4 + 2 * f.crc + f.sideInfo;
    if (at + 4 <= f.length) {
        if (std::memcmp(frame + at, "Xing", 4) == 0 || std::memcmp(frame + at, "Info", 4) == 0) return true;
    }
    // The VBRI tag has a fixed place, whatever the channel count or check word. The comparisons
    // are bounded by the frame length alone, so the caller must hold the whole frame, as Convert
    // makes sure first.
    return 36 + 4 <= f.length && std::memcmp(frame + 36, "VBRI", 4) == 0;
}

namespace {

class MpegCodec final : public Codec {
public:
    // Takes over the handle, which the destructor deletes.
    MpegCodec(mpg123_handle* handle, int channels, int rate, DWORD byteRate)
        : handle_(handle), channels_(channels), rate_(rate), byteRate_(byteRate)
    {
    }
    ~MpegCodec() override { mpg123_delete(handle_); }

    void Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, DWORD* srcUsed,
                 DWORD* dstUsed) override
    {
        DWORD used = 0, made = 0;
        MpegFrame f;
        while (srcLength - used >= 4) {
            const BYTE* at = src + used;
            if (!ParseMpegFrame(at, &f)) {
                // Skipped bytes count as used, so a call can report source used without any
                // output.
                ++used;  // not a frame: skipped, as a player resynchronises
                continue;
            }
            if (static_cast<DWORD>(f.length) > srcLength - used) break;  // the rest of the frame comes later
            // The library is set to the one output rate of the stream, so frames of another rate
            // are dropped whole. A differing channel count is no reason to skip, as the handle's
            // flags convert it.
            if (f.rate != rate_ || IsMpegInfoFrame(at, f)) {
                used += f.length;
                continue;
            }
            // Uses the stream's channel count, not the frame's: 1152 samples in stereo take 4608
            // bytes.
            const DWORD out = static_cast<DWORD>(f.samples * channels_ * 2);
            // Decided before the frame is fed. A frame that does not fit stays unused and can be
            // offered again, without the library having seen it.
            if (dstLength - made < out) break;
            DecodeFrame(at, f.length, dst + made, out);
            used += f.length;
            made += out;
        }
        *srcUsed = used;
        *dstUsed = made;
    }

    DWORD OutputForSource(DWORD srcBytes) const override
    {
        // An estimate from the average byte rate: at 16000 bytes per second and 44100 Hz, 16000
        // source bytes give 44100 samples, or 176400 bytes in stereo.
        const std::uint64_t samples = static_cast<std::uint64_t>(srcBytes) * rate_ / byteRate_;
        return static_cast<DWORD>(std::min<std::uint64_t>(samples * channels_ * 2, 0xFFFFFFFFu));
    }
    DWORD SourceForOutput(DWORD dstBytes) const override
    {
        // The inverse estimate. Both directions round down, so going there and back can come out a
        // little lower.
        const std::uint64_t samples = dstBytes / (channels_ * 2);
        return static_cast<DWORD>(std::min<std::uint64_t>(samples * byteRate_ / rate_, 0xFFFFFFFFu));
    }

private:
    void DecodeFrame(const BYTE* frame, int length, BYTE* out, DWORD outBytes)
    {
        DWORD got = 0;
        if (mpg123_feed(handle_, frame, static_cast<size_t>(length)) == MPG123_OK) {
            // Runs until the library asks for more data or reports an error, so all output of this
            // frame is fetched before the next is fed. The audio buffer belongs to the library and
            // is copied out before the next call.
            for (;;) {
                off_t number = 0;
                unsigned char* audio = nullptr;
                size_t bytes = 0;
                const int r = mpg123_decode_frame(handle_, &number, &audio, &bytes);
                // Announces the output format and is not an end: the audio follows on a later
                // call.
                if (r == MPG123_NEW_FORMAT) continue;
                if (r != MPG123_OK) break;
                // Never more than the room left for this frame, since Convert has reserved exactly
                // outBytes.
                const DWORD take = std::min<DWORD>(static_cast<DWORD>(bytes), outBytes - got);
                if (take != 0) std::memcpy(out + got, audio, take);
                got += take;
            }
        }
        // Convert counts outBytes whatever the decoder gave, so the remainder must be written: a
        // frame without any output becomes a full frame of silence and later audio keeps its place
        // in time.
        if (got < outBytes) std::memset(out + got, 0, outBytes - got);
    }

    mpg123_handle* handle_;
    int channels_;
    int rate_;
    DWORD byteRate_;
};

bool LibraryReady()
{
    static std::once_flag once;
    static bool ready = false;
    // Library start-up runs once per process, even when streams are opened from several threads. A
    // failure is remembered and not tried again.
    std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
    return ready;
}

}  // namespace

std::unique_ptr<Codec> MakeMpegCodec(const SourceFormat& source)
{
    const WAVEFORMATEX& f = source.wave;
    // The average byte rate is the divisor in OutputForSource, so zero has to be refused here.
    if (f.nChannels < 1 || f.nChannels > 2 || f.nAvgBytesPerSec == 0) return nullptr;
    const long rate = static_cast<long>(f.nSamplesPerSec);
    bool known = false;
    // Accepts the nine rates ParseMpegFrame can report; with another rate, Convert would skip
    // every frame.
    for (int r : kRates)
        known = known || rate == r || rate == r / 2 || rate == r / 4;
    if (!known || !LibraryReady()) return nullptr;
    int error = 0;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (handle == nullptr) return nullptr;
    // The mix and stereo flags hold the output to the stream's channel count whatever a frame
    // carries. MPG123_FORCE_ENDIAN without the big-endian flag asks for little-endian samples, as
    // WAVE PCM has them.
    const long flags = MPG123_QUIET | MPG123_NO_READAHEAD | MPG123_SKIP_ID3V2 | MPG123_IGNORE_STREAMLENGTH |
                       MPG123_NO_PEEK_END | MPG123_FORCE_ENDIAN | (f.nChannels == 1 ? MPG123_MONO_MIX : MPG123_FORCE_STEREO);
    // Clearing all formats before allowing a single one keeps the library from choosing another
    // rate or encoding. The chain stops at the first failure, and the feed is opened only once the
    // settings are in place.
    bool ok = mpg123_param(handle, MPG123_FLAGS, flags, 0.0) == MPG123_OK &&
              mpg123_format_none(handle) == MPG123_OK &&
              mpg123_format(handle, rate, f.nChannels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16) ==
                  MPG123_OK &&
              mpg123_open_feed(handle) == MPG123_OK;
    if (!ok) {
        // No MpegCodec owns the handle yet, so it has to be deleted by hand.
        mpg123_delete(handle);
        return nullptr;
    }
    return std::make_unique<MpegCodec>(handle, f.nChannels, static_cast<int>(rate), f.nAvgBytesPerSec);
}

}  // namespace acm
