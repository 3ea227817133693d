// The wave format record: how PCM and compressed sound data are described
// between the sound decoder, the codec layer and the sound buffers. In files
// it is an 18-byte little-endian image (plus cbSize bytes of codec extras);
// in memory it is this plain record, read and written field by field.
#pragma once

#include "platform/types.h"

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes of codec extras behind the 18-byte image
};

constexpr WORD WAVE_FORMAT_PCM = 0x0001;

constexpr WORD WAVE_FORMAT_ADPCM = 0x0002;      // MS ADPCM
constexpr WORD WAVE_FORMAT_ALAW = 0x0006;
constexpr WORD WAVE_FORMAT_MULAW = 0x0007;
constexpr WORD WAVE_FORMAT_IMA_ADPCM = 0x0011;
constexpr WORD WAVE_FORMAT_MPEG = 0x0050;       // MPEG audio layers I and II
constexpr WORD WAVE_FORMAT_MPEGLAYER3 = 0x0055;

constexpr int kWaveFormatImageBytes = 18;

// The MPEG layer III extras (cbSize 12) behind the 18-byte image.
constexpr WORD MPEGLAYER3_ID_MPEG = 1;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_ISO = 0;
constexpr DWORD MPEGLAYER3_FLAG_PADDING_ON = 1;
constexpr int kMpegLayer3FormatBytes = 30;

inline WORD WaveRead16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD WaveRead32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}
inline void WaveWrite16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void WaveWrite32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Reads the record from an 18-byte image.
inline WAVEFORMATEX ReadWaveFormat(const BYTE* image)
{
    WAVEFORMATEX f{};
    f.wFormatTag = WaveRead16(image);
    f.nChannels = WaveRead16(image + 2);
    f.nSamplesPerSec = WaveRead32(image + 4);
    f.nAvgBytesPerSec = WaveRead32(image + 8);
    f.nBlockAlign = WaveRead16(image + 12);
    f.wBitsPerSample = WaveRead16(image + 14);
    f.cbSize = WaveRead16(image + 16);
    return f;
}

// Whether two records describe the same format. Field by field: the record
// has padding bytes behind cbSize that copies need not carry, so comparing
// its bytes can tell two equal formats apart.
inline bool SameWaveFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b)
{
    return a.wFormatTag == b.wFormatTag && a.nChannels == b.nChannels && a.nSamplesPerSec == b.nSamplesPerSec &&
           a.nAvgBytesPerSec == b.nAvgBytesPerSec && a.nBlockAlign == b.nBlockAlign &&
           a.wBitsPerSample == b.wBitsPerSample && a.cbSize == b.cbSize;
}

// Writes the record as an 18-byte image.
inline void WriteWaveFormat(const WAVEFORMATEX& f, BYTE* image)
{
    WaveWrite16(image, f.wFormatTag);
    WaveWrite16(image + 2, f.nChannels);
    WaveWrite32(image + 4, f.nSamplesPerSec);
    WaveWrite32(image + 8, f.nAvgBytesPerSec);
    WaveWrite16(image + 12, f.nBlockAlign);
    WaveWrite16(image + 14, f.wBitsPerSample);
    WaveWrite16(image + 16, f.cbSize);
}
