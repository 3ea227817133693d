// The wave format record shared by the sound device, the conversion layer and
// the decoders. In memory only: files carry it as bytes, read and written field
// by field, little-endian (16 bytes, then cbSize when the chunk is longer).
#pragma once

#include "platform/types.h"

constexpr WORD WAVE_FORMAT_PCM = 1;

struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;  // bytes of extra format data that follow the record in its block
};
