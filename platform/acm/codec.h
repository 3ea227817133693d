// The codecs behind the conversion streams: one object per open stream.
#pragma once

#include <memory>

#include "platform/types.h"
#include "platform/wave_format.h"

namespace acm {

// What a source format image says, checked.
struct SourceFormat {
    WAVEFORMATEX wave;
    const BYTE* extras;  // cbSize bytes behind the image
};

class Codec {
public:
    virtual ~Codec() = default;
    // Converts whole source blocks while their output fits; reports what was
    // used of both sides.
    virtual void Convert(const BYTE* src, DWORD srcLength, BYTE* dst, DWORD dstLength, DWORD* srcUsed,
                         DWORD* dstUsed) = 0;
    virtual DWORD OutputForSource(DWORD srcBytes) const = 0;
    virtual DWORD SourceForOutput(DWORD dstBytes) const = 0;
};

// Each maker checks the source format and gives null when it cannot take it.
// `pcm` is the PCM format of the output (as acmFormatSuggest chose it).
std::unique_ptr<Codec> MakeG711Codec(const SourceFormat& source);
std::unique_ptr<Codec> MakeImaAdpcmCodec(const SourceFormat& source);
std::unique_ptr<Codec> MakeMsAdpcmCodec(const SourceFormat& source);
std::unique_ptr<Codec> MakeMpegCodec(const SourceFormat& source);

// MPEG audio frame header as the codec reads it (MPEG-1, 2 and 2.5, layers I
// to III, no free format). False when the four bytes are no frame header.
struct MpegFrame {
    int version;     // 1, 2, or 25 for MPEG-2.5
    int layer;       // 1 to 3
    int bitrate;     // kbit/s
    int rate;        // samples per second
    int channels;    // 1 or 2
    int length;      // bytes, header included
    int samples;     // per channel
    int sideInfo;    // bytes of layer III side information
    int crc;         // 1 when a 16-bit check word follows the header
};
bool ParseMpegFrame(const BYTE* header, MpegFrame* frame);
// True when the frame is an encoder information frame (no audio).
bool IsMpegInfoFrame(const BYTE* frame, const MpegFrame& header);

}  // namespace acm
