// The audio compression layer: converts compressed sound data to PCM through
// conversion streams. Formats are given as wave-format images (18 bytes plus
// cbSize bytes of codec extras, which the caller guarantees are readable);
// PCM destinations as records.
//
// Codecs: mu-law and A-law, IMA ADPCM, MS ADPCM (written here), and MPEG audio
// layers I to III (libmpg123), each to 16-bit PCM of the source's channels and
// rate.
//
// Conversion contract: with ACM_STREAMCONVERTF_BLOCKALIGN a conversion takes
// whole source blocks only (whole frames for MPEG audio), only as many as
// their output fits the destination, and keeps no source bytes back: every
// source byte it reports used has been turned into the output it reports. No
// output bytes means nothing more can be made of the source given. After a
// backward seek the caller closes and reopens the stream, which restarts the
// codec from a clean state.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "platform/wave_format.h"

using MMRESULT = UINT;
constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = 512;
constexpr MMRESULT ACMERR_UNPREPARED = 514;

struct HACMDRIVER__;
using HACMDRIVER = HACMDRIVER__*;
struct HACMSTREAM__;
using HACMSTREAM = HACMSTREAM__*;

constexpr DWORD ACM_FORMATSUGGESTF_WFORMATTAG = 0x00010000;
constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;
constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;
constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;

constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;

struct ACMSTREAMHEADER {
    DWORD cbStruct;  // sizeof(ACMSTREAMHEADER)
    DWORD fdwStatus;
    std::uintptr_t dwUser;
    BYTE* pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    std::uintptr_t dwSrcUser;
    BYTE* pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    std::uintptr_t dwDstUser;
    DWORD dwReservedDriver[10];
};

// Fills `dest` (destBytes >= 16) with the PCM format the source converts to;
// with ACM_FORMATSUGGESTF_WFORMATTAG the tag preset in `dest` must be PCM.
// ACMERR_NOTPOSSIBLE when no codec takes the source.
MMRESULT acmFormatSuggest(HACMDRIVER driver, const BYTE* source, WAVEFORMATEX* dest, DWORD destBytes, DWORD flags);

// Opens a conversion from `source` to `dest` (the suggested PCM format).
// Filter, callback and instance must be null or 0.
MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const BYTE* source, const WAVEFORMATEX* dest,
                       const void* filter, std::uintptr_t callback, std::uintptr_t instance, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);

// With ACM_STREAMSIZEF_SOURCE: the PCM bytes `input` source bytes give (whole
// blocks; for MPEG audio an estimate from the byte rate). With _DESTINATION:
// the source bytes needed for `input` PCM bytes.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags);

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags);

// Streams opened and not yet closed (for leak checks in tests).
int AcmOpenStreamCount();
// Streams opened since start (tests count restarts with it).
int AcmStreamOpenTotal();
