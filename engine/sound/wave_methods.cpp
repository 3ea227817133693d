// RIFF WAVE files: the chunk walk shared by both WAVE methods, PCM read
// straight from the stream (method 0), and other formats converted through
// the audio compression layer (method 1, shared with MPEG audio).
#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/sound/pcm_methods.h"

namespace {

// A format chunk larger than this is no format chunk.
constexpr std::uint32_t kMaxFormatChunk = 65536;

bool ReadExact(PcmDecoder* d, void* buffer, int n) { return PcmStreamRead(d, buffer, n) == n; }

// Reads the RIFF header, the format chunk (which must come first) and walks
// to the "data" chunk. On success the format image is a new zeroed block of
// at least 18 bytes holding the chunk (with cbSize 0 and the bits worked out
// for a 16-byte PCM chunk), dataStart and dataSize are set (the size cut to
// what the stream holds) and the stream stands at the data.
bool ParseRiffWave(PcmDecoder* d, BYTE** formatImage, int* formatBytes)
{
    *formatImage = nullptr;
    const std::int64_t streamSize = PcmStreamSize(d);
    if (streamSize < 20) return false;
    BYTE head[12];
    if (!ReadExact(d, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return false;
    BYTE chunk[8];
    if (!ReadExact(d, chunk, 8) || std::memcmp(chunk, "fmt ", 4) != 0) return false;
    const std::uint32_t fmtSize = WaveRead32(chunk + 4);
    if (fmtSize < 16 || fmtSize > kMaxFormatChunk) return false;
    const int imageBytes = static_cast<int>(std::max<std::uint32_t>(fmtSize, kWaveFormatImageBytes));
    BYTE* image = static_cast<BYTE*>(SOUND_ALLOC_ZERO(imageBytes));
    if (image == nullptr) return false;
    if (!ReadExact(d, image, static_cast<int>(fmtSize))) {
        FreeTrackedBlock(image);
        return false;
    }
    WAVEFORMATEX f = ReadWaveFormat(image);
    if (fmtSize < 18) f.cbSize = 0;
    const bool extrasFit = f.cbSize <= static_cast<int>(fmtSize) - kWaveFormatImageBytes || f.cbSize == 0;
    if (!extrasFit || f.nChannels == 0 || f.nBlockAlign == 0 || f.nAvgBytesPerSec == 0 || f.nSamplesPerSec == 0) {
        FreeTrackedBlock(image);
        return false;
    }
    if (fmtSize == 16 && f.wFormatTag == WAVE_FORMAT_PCM) f.wBitsPerSample = static_cast<WORD>(f.nBlockAlign / f.nChannels * 8);
    WriteWaveFormat(f, image);

    // Chunks up to "data", each skipped by its size rounded up to even; only
    // forward, and never past the stream's end.
    std::int64_t at = 20 + static_cast<std::int64_t>(fmtSize);
    for (;;) {
        if (at + 8 > streamSize || PcmStreamSeek(d, at) != 0 || !ReadExact(d, chunk, 8)) {
            FreeTrackedBlock(image);
            return false;
        }
        const std::int64_t size = WaveRead32(chunk + 4);
        if (std::memcmp(chunk, "data", 4) == 0) {
            d->dataStart = static_cast<int>(at + 8);
            d->dataSize = static_cast<int>(std::min(size, streamSize - (at + 8)));
            break;
        }
        at += 8 + size + (size & 1);
    }
    *formatImage = image;
    *formatBytes = imageBytes;
    return true;
}

}  // namespace

int OpenPcmWave(PcmDecoder* d)
{
    BYTE* image;
    int imageBytes;
    if (!ParseRiffWave(d, &image, &imageBytes)) return -1;
    WAVEFORMATEX f = ReadWaveFormat(image);
    FreeTrackedBlock(image);
    if (f.wFormatTag != WAVE_FORMAT_PCM) return -1;
    // The byte rate follows from the rate and the block: a header that says
    // otherwise is not trusted.
    const std::int64_t byteRate = static_cast<std::int64_t>(f.nSamplesPerSec) * f.nBlockAlign;
    if (byteRate > kPcmMaxBlockBytes) return -1;
    f.nAvgBytesPerSec = static_cast<DWORD>(byteRate);
    // Data that end inside a sample frame (a cut file, an odd chunk size)
    // end at the last whole frame: every read and every round of a loop
    // then starts on a frame.
    d->dataSize = AlignToFormatBlock(d->dataSize, &f);
    d->format = f;
    d->blockSize = static_cast<int>(byteRate);
    d->method = kPcmMethodWave;
    return 0;
}

int ClosePcmWave(PcmDecoder* /*decoder*/) { return 0; }

int ReadPcmWaveBlock(PcmDecoder* d)
{
    const std::int64_t done = static_cast<std::int64_t>(PcmStreamTell(d)) - d->dataStart;
    if (done < 0 || done >= d->dataSize) return -1;
    const int want = static_cast<int>(std::min<std::int64_t>(d->blockSize, d->dataSize - done));
    const int got = PcmStreamRead(d, d->block, want);
    if (got <= 0) return -1;
    d->blockValid = got;
    return 0;
}

int SeekPcmWave(PcmDecoder* d, std::int64_t sample)
{
    const std::int64_t target = std::min<std::int64_t>(sample * d->format.nBlockAlign, d->dataSize);
    PcmStreamSeek(d, d->dataStart + target);
    d->blockValid = d->blockOffset = 0;
    d->position = target;
    return 0;
}

std::int64_t GetPcmWaveSize(PcmDecoder* d) { return d->dataSize; }

// ---- Method 1: conversion through the audio compression layer ----

namespace {

// Conversions in a row that may take source and give nothing.
constexpr int kMaxEmptyConversions = 16;

void ReleaseAcm(PcmDecoder* d)
{
    if (d->acm.acmStream != nullptr) acmStreamClose(d->acm.acmStream, 0);
    if (d->acm.sourceBuffer != nullptr) FreeTrackedBlock(d->acm.sourceBuffer);
    if (d->acm.sourceFormat != nullptr) FreeTrackedBlock(d->acm.sourceFormat);
    d->acm = PcmAcmArea{};
}

}  // namespace

int StartAcmConversion(PcmDecoder* d, int sourceEighths)
{
    const WAVEFORMATEX source = ReadWaveFormat(d->acm.sourceFormat);
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    if (acmFormatSuggest(nullptr, d->acm.sourceFormat, &pcm, kWaveFormatImageBytes, ACM_FORMATSUGGESTF_WFORMATTAG) !=
            MMSYSERR_NOERROR ||
        pcm.nBlockAlign == 0 || pcm.nAvgBytesPerSec == 0 || pcm.nAvgBytesPerSec > kPcmMaxBlockBytes) {
        ReleaseAcm(d);
        return -1;
    }
    d->format = pcm;
    // Whole source blocks, and at least one of them.
    const std::int64_t wanted = static_cast<std::int64_t>(source.nAvgBytesPerSec) * sourceEighths / 8;
    const std::int64_t aligned = wanted / source.nBlockAlign * source.nBlockAlign;
    const std::int64_t bufferSize = std::max<std::int64_t>(aligned, source.nBlockAlign);
    if (bufferSize > kPcmMaxBlockBytes) {
        ReleaseAcm(d);
        return -1;
    }
    d->acm.sourceBufferSize = static_cast<int>(bufferSize);
    d->acm.sourceBuffer = static_cast<BYTE*>(SOUND_ALLOC(bufferSize));
    d->acm.sourceHeld = 0;
    if (d->acm.sourceBuffer == nullptr ||
        acmStreamOpen(&d->acm.acmStream, nullptr, d->acm.sourceFormat, &d->format, nullptr, 0, 0,
                      ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR) {
        ReleaseAcm(d);
        return -1;
    }
    // One second of output, and never less than one source block gives.
    DWORD oneBlock = 0;
    acmStreamSize(d->acm.acmStream, source.nBlockAlign, &oneBlock, ACM_STREAMSIZEF_SOURCE);
    const std::int64_t blockSize = std::max<std::int64_t>(d->format.nAvgBytesPerSec, oneBlock);
    if (blockSize > kPcmMaxBlockBytes) {
        ReleaseAcm(d);
        return -1;
    }
    d->blockSize = static_cast<int>(blockSize);
    d->method = kPcmMethodAcm;
    return 0;
}

int OpenAcmWave(PcmDecoder* d)
{
    BYTE* image;
    int imageBytes;
    if (!ParseRiffWave(d, &image, &imageBytes)) return -1;
    d->acm = PcmAcmArea{};
    d->acm.sourceFormat = image;
    d->acm.sampleTotal = -1;
    if (StartAcmConversion(d, 1) != 0) return -1;
    return PcmStreamSeek(d, d->dataStart) == 0 ? 0 : (CloseAcmStream(d), -1);
}

int CloseAcmStream(PcmDecoder* d)
{
    ReleaseAcm(d);
    return 0;
}

int ConvertAcmBlock(PcmDecoder* d)
{
    PcmAcmArea& a = d->acm;
    if (a.acmStream == nullptr) return -1;
    int empty = 0;
    for (;;) {
        if (a.sourceHeld < a.sourceBufferSize) {
            const std::int64_t left = static_cast<std::int64_t>(d->dataStart) + d->dataSize - PcmStreamTell(d);
            if (left <= 0 && a.sourceHeld == 0) return -1;
            if (left > 0) {
                const int want = static_cast<int>(std::min<std::int64_t>(left, a.sourceBufferSize - a.sourceHeld));
                a.sourceHeld += PcmStreamRead(d, a.sourceBuffer + a.sourceHeld, want);
            }
        }
        ACMSTREAMHEADER h{};
        h.cbStruct = sizeof(h);
        h.pbSrc = a.sourceBuffer;
        h.cbSrcLength = static_cast<DWORD>(a.sourceHeld);
        h.pbDst = d->block;
        h.cbDstLength = static_cast<DWORD>(d->blockSize);
        if (acmStreamPrepareHeader(a.acmStream, &h, 0) != MMSYSERR_NOERROR) return -1;
        acmStreamConvert(a.acmStream, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
        acmStreamUnprepareHeader(a.acmStream, &h, 0);
        const int used = static_cast<int>(std::min<DWORD>(h.cbSrcLengthUsed, static_cast<DWORD>(a.sourceHeld)));
        d->blockValid = static_cast<int>(std::min<DWORD>(h.cbDstLengthUsed, static_cast<DWORD>(d->blockSize)));
        a.sourceHeld -= used;
        if (used > 0 && a.sourceHeld > 0) std::memmove(a.sourceBuffer, a.sourceBuffer + used, a.sourceHeld);
        if (d->blockValid != 0) return 0;
        // Bytes that gave nothing (skipped between frames, or frames the
        // output format cannot take) are gone; try on while the source still
        // moves, but a long run of them ends the sound instead of one call
        // reading through the rest of the source.
        if (used == 0 || ++empty == kMaxEmptyConversions) break;
    }
    d->blockValid = 0;
    a.sourceHeld = 0;
    return -1;
}

int SeekAcmStream(PcmDecoder* d, std::int64_t sample)
{
    const std::int64_t target = sample * d->format.nBlockAlign;
    if (target >= d->position && target <= d->position + d->blockValid) {
        const int step = static_cast<int>(target - d->position);
        d->blockOffset += step;
        d->blockValid -= step;
        d->position = target;
        return 0;
    }
    if (target < d->position) {
        // The codec keeps state from what it converted: start again from the data.
        if (d->acm.acmStream != nullptr) acmStreamClose(d->acm.acmStream, 0);
        d->acm.acmStream = nullptr;
        if (acmStreamOpen(&d->acm.acmStream, nullptr, d->acm.sourceFormat, &d->format, nullptr, 0, 0,
                          ACM_STREAMOPENF_NONREALTIME) != MMSYSERR_NOERROR)
            d->acm.acmStream = nullptr;
        PcmStreamSeek(d, d->dataStart);
        d->blockValid = d->blockOffset = 0;
        d->position = 0;
        d->acm.sourceHeld = 0;
    }
    while (d->position + d->blockValid < target) {
        d->position += d->blockValid;
        d->blockOffset = 0;
        d->blockValid = 0;
        if (ConvertAcmBlock(d) != 0) {
            d->atEnd = 1;
            d->blockValid = 0;
            return 0;
        }
    }
    const int step = static_cast<int>(target - d->position);
    d->blockOffset += step;
    d->blockValid -= step;
    d->position = target;
    return 0;
}

std::int64_t GetAcmOutputSize(PcmDecoder* d)
{
    if (d->acm.sampleTotal >= 0) return d->acm.sampleTotal * d->format.nBlockAlign;
    DWORD out = 0;
    if (d->acm.acmStream == nullptr ||
        acmStreamSize(d->acm.acmStream, static_cast<DWORD>(d->dataSize), &out, ACM_STREAMSIZEF_SOURCE) !=
            MMSYSERR_NOERROR)
        return -1;
    return out;
}
