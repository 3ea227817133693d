// The wave format record: how PCM and compressed sound data are described
// between the sound decoder, the codec layer and the sound buffers. In files
// it is an 18-byte little-endian image (plus cbSize bytes of codec extras);
// in memory it is this plain record, read and written field by field.
#pragma once

#include <cstring>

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

inline WORD ReadLe16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline DWORD ReadLe32(const BYTE* p)
{
    return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
           static_cast<DWORD>(p[3]) << 24;
}
inline void WriteLe16(BYTE* p, WORD v)
{
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
inline void WriteLe32(BYTE* p, DWORD v)
{
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Reads the record from an 18-byte image.
inline WAVEFORMATEX ReadWaveFormat(const BYTE* image)
{
    WAVEFORMATEX f;
    f.wFormatTag = ReadLe16(image);
    f.nChannels = ReadLe16(image + 2);
    f.nSamplesPerSec = ReadLe32(image + 4);
    f.nAvgBytesPerSec = ReadLe32(image + 8);
    f.nBlockAlign = ReadLe16(image + 12);
    f.wBitsPerSample = ReadLe16(image + 14);
    f.cbSize = ReadLe16(image + 16);
    return f;
}

// Writes the record as an 18-byte image.
inline void WriteWaveFormat(const WAVEFORMATEX& f, BYTE* image)
{
    WriteLe16(image, f.wFormatTag);
    WriteLe16(image + 2, f.nChannels);
    WriteLe32(image + 4, f.nSamplesPerSec);
    WriteLe32(image + 8, f.nAvgBytesPerSec);
    WriteLe16(image + 12, f.nBlockAlign);
    WriteLe16(image + 14, f.wBitsPerSample);
    WriteLe16(image + 16, f.cbSize);
}
