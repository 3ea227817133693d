// MPEG audio files: the frame header, the scan that finds the frames between
// an ID3v2 tag and a 128-byte "TAG" trailer, and the conversion set-up.
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/frame/heap.h"
#include "engine/sound/pcm_methods.h"

namespace {

// kbit/s for bit-rate indexes 1 to 14, by [MPEG-2][layer - 1], then the three
// sampling rates of MPEG-1 and of MPEG-2.
constexpr int Mp3BitrateTable[2][3][14] = {
    {{32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
constexpr int Mp3RateTable[2][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}};

// Reads the stream through a window of bytes, so that the scan's byte steps
// cost no stream call each.
class ScanReader {
public:
    explicit ScanReader(PcmDecoder* d) : d_(d) {}
    // The byte at `at`, or -1 past the end.
    int At(std::int64_t at)
    {
        if (at < start_ || at >= start_ + length_) {
            if (PcmStreamSeek(d_, at) != 0) return -1;
            start_ = at;
            length_ = PcmStreamRead(d_, window_, sizeof(window_));
            if (length_ <= 0) return -1;
        }
        return window_[at - start_];
    }
    bool Bytes(std::int64_t at, BYTE* out, int n)
    {
        for (int i = 0; i < n; ++i) {
            const int b = At(at + i);
            if (b < 0) return false;
            out[i] = static_cast<BYTE>(b);
        }
        return true;
    }

private:
    PcmDecoder* d_;
    std::int64_t start_ = 0;
    int length_ = 0;
    BYTE window_[4096];
};

// Bytes of layer III side information behind the header (and check word).
int SideInfoBytes(const Mp3FrameHeader& h)
{
    if (h.layer != 3) return 0;
    if (h.mpeg1) return h.channels == 1 ? 17 : 32;
    return h.channels == 1 ? 9 : 17;
}

// An encoder's information frame at the start of the file: no audio.
bool IsInfoFrame(ScanReader& in, std::int64_t at, const Mp3FrameHeader& h)
{
    if (h.layer != 3) return false;
    BYTE tag[4];
    const std::int64_t xing = at + 4 + 2 * h.crc + SideInfoBytes(h);
    if (xing + 4 <= at + h.length && in.Bytes(xing, tag, 4) &&
        (std::memcmp(tag, "Xing", 4) == 0 || std::memcmp(tag, "Info", 4) == 0))
        return true;
    return 40 <= h.length && in.Bytes(at + 36, tag, 4) && std::memcmp(tag, "VBRI", 4) == 0;
}

}  // namespace

int ParseMp3FrameHeader(const BYTE* b, Mp3FrameHeader* out)
{
    if (b[0] != 0xFF || (b[1] & 0xF0) != 0xF0) return -2;
    Mp3FrameHeader h{};
    h.mpeg1 = (b[1] >> 3) & 1;
    const int layerBits = (b[1] >> 1) & 3;
    if (layerBits == 0) return -1;
    h.layer = 4 - layerBits;
    const int bitrateIndex = b[2] >> 4;
    // Index 0 is the free format: no length can be worked out, so no frame.
    if (bitrateIndex == 15 || bitrateIndex == 0) return -1;
    const int rateIndex = (b[2] >> 2) & 3;
    if (rateIndex == 3) return -1;
    h.bitrate = Mp3BitrateTable[h.mpeg1 ? 0 : 1][h.layer - 1][bitrateIndex - 1];
    h.rate = Mp3RateTable[h.mpeg1 ? 0 : 1][rateIndex];
    h.padding = (b[2] >> 1) & 1;
    h.channels = (b[3] >> 6) == 3 ? 1 : 2;
    h.crc = (b[1] & 1) == 0 ? 1 : 0;
    if (h.layer == 1) {
        h.length = (12000 * h.bitrate / h.rate + h.padding) * 4;
        h.samples = 384;
    } else if (h.layer == 2 || h.mpeg1) {
        // Layer II has 1152 samples a frame in both versions.
        h.length = 144000 * h.bitrate / h.rate + h.padding;
        h.samples = 1152;
    } else {
        h.length = 72000 * h.bitrate / h.rate + h.padding;
        h.samples = 576;
    }
    *out = h;
    return 0;
}

int OpenMp3(PcmDecoder* d)
{
    d->acm = PcmAcmArea{};
    const std::int64_t size = PcmStreamSize(d);
    if (size < 4) return -1;
    ScanReader in(d);

    std::int64_t tagEnd = 0;
    BYTE id3[10];
    if (in.Bytes(0, id3, 10) && std::memcmp(id3, "ID3", 3) == 0) {
        tagEnd = (static_cast<std::int64_t>(id3[6]) << 21) + (id3[7] << 14) + (id3[8] << 7) + id3[9] + 10;
        if (id3[3] == 4 && (id3[5] & 0x10) != 0) tagEnd += 10;
    }
    std::int64_t trailer = 0;
    BYTE tag[3];
    if (size > 128 && in.Bytes(size - 128, tag, 3) && std::memcmp(tag, "TAG", 3) == 0) trailer = 128;
    const std::int64_t audioEnd = size - trailer;

    std::int64_t first = -1, end = 0, samples = 0;
    Mp3FrameHeader h{};
    std::int64_t at = tagEnd;
    for (;;) {
        const int b0 = in.At(at);
        if (b0 < 0) break;
        ++at;
        if (b0 != 0xFF) continue;
        const int b1 = in.At(at);
        if (b1 < 0) break;
        ++at;
        if ((b1 & 0xF0) != 0xF0) continue;
        BYTE header[4] = {0xFF, static_cast<BYTE>(b1), 0, 0};
        if (!in.Bytes(at, header + 2, 2)) break;
        const std::int64_t headerAt = at - 2;
        if (ParseMp3FrameHeader(header, &h) != 0) return -1;
        if (first < 0) {
            first = headerAt;
            if (!IsInfoFrame(in, headerAt, h)) samples += h.samples;
        } else {
            samples += h.samples;
        }
        end = headerAt + h.length;  // at least 4 bytes on: the scan always moves
        if (end >= audioEnd) break;
        at = end;
    }
    if (first < 0 || first > INT_MAX) return -1;
    // The first frame's header again: it describes the source.
    BYTE header[4];
    if (!in.Bytes(first, header, 4) || ParseMp3FrameHeader(header, &h) != 0) return -1;

    BYTE* image = static_cast<BYTE*>(SOUND_ALLOC_ZERO(32));
    if (image == nullptr) return -1;
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
    f.nChannels = static_cast<WORD>(h.channels);
    f.nSamplesPerSec = static_cast<DWORD>(h.rate);
    f.nAvgBytesPerSec = static_cast<DWORD>(h.bitrate * 1000 / 8);
    f.nBlockAlign = 1;
    f.wBitsPerSample = 0;
    f.cbSize = 12;
    WriteWaveFormat(f, image);
    WriteLe16(image + 18, MPEGLAYER3_ID_MPEG);
    WriteLe32(image + 20, h.padding ? MPEGLAYER3_FLAG_PADDING_ON : MPEGLAYER3_FLAG_PADDING_ISO);
    WriteLe16(image + 24, static_cast<WORD>(h.length));
    WriteLe16(image + 26, 1);
    WriteLe16(image + 28, 700);
    d->acm.sourceFormat = image;
    d->acm.sampleTotal = samples;
    d->dataStart = static_cast<int>(first);
    // A last frame cut short by the end of the file counts only what is there.
    d->dataSize = static_cast<int>(std::min(end, audioEnd) - first);
    if (StartAcmConversion(d, 64) != 0) return -1;
    if (PcmStreamSeek(d, d->dataStart) != 0) {
        CloseAcmStream(d);
        return -1;
    }
    return 0;
}
