// The methods behind the PCM decoder, and the stream helpers they share.
#pragma once

#include "engine/sound/pcm_decoder.h"

#define SOUND_ALLOC(bytes) AllocTrackedBlock(static_cast<int>(bytes), __FILE__, __LINE__)
#define SOUND_ALLOC_ZERO(bytes) AllocTrackedBlockZero(static_cast<int>(bytes), __FILE__, __LINE__)

// Largest output or source block a method sets up: a guard against formats
// whose rates ask for absurd buffers.
constexpr int kPcmMaxBlockBytes = 1 << 24;

// Reads up to n bytes at the stream position; the bytes actually read.
int PcmStreamRead(PcmDecoder* d, void* buffer, int n);
int PcmStreamSeek(PcmDecoder* d, std::int64_t offset);  // from the start; 0 or -1
int PcmStreamTell(PcmDecoder* d);
// The stream's size, the position left at 0; -1 when it cannot be measured.
std::int64_t PcmStreamSize(PcmDecoder* d);

int OpenPcmWave(PcmDecoder* d);
int ClosePcmWave(PcmDecoder* d);
int ReadPcmWaveBlock(PcmDecoder* d);
int SeekPcmWave(PcmDecoder* d, std::int64_t sample);
std::int64_t GetPcmWaveSize(PcmDecoder* d);

int OpenAcmWave(PcmDecoder* d);
int OpenMp3(PcmDecoder* d);
int CloseAcmStream(PcmDecoder* d);
int ConvertAcmBlock(PcmDecoder* d);
int SeekAcmStream(PcmDecoder* d, std::int64_t sample);
std::int64_t GetAcmOutputSize(PcmDecoder* d);
// Shared tail of the two ACM opens: suggestion, buffers, stream. The source
// format is in d->acm.sourceFormat; `sourceSeconds8` is the source buffer in
// eighths of a second. 0, or -1 with everything of method 1 released.
int StartAcmConversion(PcmDecoder* d, int sourceEighths);

int OpenOggDecoder(PcmDecoder* d);
int CloseOggDecoder(PcmDecoder* d);
int DecodeOggBlock(PcmDecoder* d);
int SeekOggDecoder(PcmDecoder* d, std::int64_t sample);
std::int64_t GetOggDecoderSize(PcmDecoder* d);
