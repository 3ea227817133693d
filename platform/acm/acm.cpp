// Conversion streams: format suggestion, stream records and the header
// bookkeeping; the codecs do the converting.
#include "platform/acm/acm.h"

#include <new>

#include "platform/acm/codec.h"

// The record behind the opaque handle. It is the only owner of its codec, so the delete in
// acmStreamClose destroys the codec and all its decoding state as well.
struct HACMSTREAM__ {
    std::unique_ptr<acm::Codec> codec;
    WAVEFORMATEX pcm;
};

namespace {

// gOpenStreams rises on a successful open and falls on a successful close, while gOpenedTotal only
// rises: closing and reopening a stream leaves the first as it was and adds one to the second.
int gOpenStreams = 0;
int gOpenedTotal = 0;

// PCM out of a codec: 16-bit, the source's channels and rate.
bool SuggestPcm(const WAVEFORMATEX& source, WAVEFORMATEX* pcm)
{
    // This list and the switch in MakeCodec must name the same tags. A tag accepted only here
    // would be suggested and then refused at open.
    switch (source.wFormatTag) {
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
    case WAVE_FORMAT_IMA_ADPCM:
    case WAVE_FORMAT_ADPCM:
    case WAVE_FORMAT_MPEG:
    case WAVE_FORMAT_MPEGLAYER3:
        break;
    default:
        return false;
    }
    // The widest limit over the codecs: eight matches the per-channel arrays of the IMA decoder,
    // and the makers narrow it further, to two channels for MS ADPCM and MPEG audio.
    if (source.nChannels < 1 || source.nChannels > 8) return false;
    if (source.nSamplesPerSec < 1 || source.nSamplesPerSec > 384000) return false;
    pcm->wFormatTag = WAVE_FORMAT_PCM;
    pcm->nChannels = source.nChannels;
    pcm->nSamplesPerSec = source.nSamplesPerSec;
    pcm->wBitsPerSample = 16;
    pcm->nBlockAlign = static_cast<WORD>(source.nChannels * 2);
    // Reads the nBlockAlign set just above, so the order matters. Stereo at 44100 gives a block of
    // 4 bytes and 176400 bytes per second.
    pcm->nAvgBytesPerSec = source.nSamplesPerSec * pcm->nBlockAlign;
    pcm->cbSize = 0;
    return true;
}

// Null means either an unknown tag or a maker that refused the details of the format;
// acmStreamOpen answers both with ACMERR_NOTPOSSIBLE.
std::unique_ptr<acm::Codec> MakeCodec(const acm::SourceFormat& source)
{
    switch (source.wave.wFormatTag) {
    case WAVE_FORMAT_ALAW:
    case WAVE_FORMAT_MULAW:
        return acm::MakeG711Codec(source);
    case WAVE_FORMAT_IMA_ADPCM:
        return acm::MakeImaAdpcmCodec(source);
    case WAVE_FORMAT_ADPCM:
        return acm::MakeMsAdpcmCodec(source);
    case WAVE_FORMAT_MPEG:
    case WAVE_FORMAT_MPEGLAYER3:
        return acm::MakeMpegCodec(source);
    default:
        return nullptr;
    }
}

}  // namespace

MMRESULT acmFormatSuggest(HACMDRIVER driver, const BYTE* source, WAVEFORMATEX* dest, DWORD destBytes, DWORD flags)
{
    if (driver != nullptr || source == nullptr || dest == nullptr || destBytes < 16) return MMSYSERR_INVALPARAM;
    if ((flags & ~ACM_FORMATSUGGESTF_WFORMATTAG) != 0) return MMSYSERR_INVALFLAG;
    if ((flags & ACM_FORMATSUGGESTF_WFORMATTAG) != 0 && dest->wFormatTag != WAVE_FORMAT_PCM) return ACMERR_NOTPOSSIBLE;
    WAVEFORMATEX pcm;
    // Only the tag, channel count and rate are judged here. Block size and codec extras are first
    // checked by the makers, so a format that gets a suggestion can still be refused at open.
    if (!SuggestPcm(ReadWaveFormat(source), &pcm)) return ACMERR_NOTPOSSIBLE;
    // Taken before the assignment below overwrites the record: with a destBytes of 16 or 17 the
    // caller's own cbSize value is put back, from 18 on it becomes 0.
    const WORD keep = destBytes >= 18 ? pcm.cbSize : dest->cbSize;
    *dest = pcm;
    dest->cbSize = keep;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const BYTE* source, const WAVEFORMATEX* dest,
                       const void* filter, std::uintptr_t callback, std::uintptr_t instance, DWORD flags)
{
    if (stream == nullptr) return MMSYSERR_INVALPARAM;
    *stream = nullptr;
    if (driver != nullptr || source == nullptr || dest == nullptr || filter != nullptr || callback != 0 ||
        instance != 0)
        return MMSYSERR_INVALPARAM;
    if ((flags & ~ACM_STREAMOPENF_NONREALTIME) != 0) return MMSYSERR_INVALFLAG;
    // The extras pointer leads into the caller's image. The makers copy what they need from it, so
    // the image has to last only for this call.
    acm::SourceFormat format{ReadWaveFormat(source), source + kWaveFormatImageBytes};
    WAVEFORMATEX pcm;
    if (!SuggestPcm(format.wave, &pcm)) return ACMERR_NOTPOSSIBLE;
    // Only the suggested PCM format is made: no resampling or mixing here.
    if (dest->wFormatTag != WAVE_FORMAT_PCM || dest->nChannels != pcm.nChannels ||
        dest->nSamplesPerSec != pcm.nSamplesPerSec || dest->wBitsPerSample != 16 ||
        dest->nBlockAlign != pcm.nBlockAlign)
        return ACMERR_NOTPOSSIBLE;
    std::unique_ptr<acm::Codec> codec = MakeCodec(format);
    if (!codec) return ACMERR_NOTPOSSIBLE;
    // If the allocation gives null, the record is not initialised and the local pointer still owns
    // the codec, which is then freed on return.
    HACMSTREAM made = new (std::nothrow) HACMSTREAM__{std::move(codec), pcm};
    if (made == nullptr) return MMSYSERR_NOMEM;
    ++gOpenStreams;
    ++gOpenedTotal;
    *stream = made;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    // Checked before the delete, so a close refused for its flags leaves the stream open and
    // counted.
    if (flags != 0) return MMSYSERR_INVALFLAG;
    delete stream;
    --gOpenStreams;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (output == nullptr) return MMSYSERR_INVALPARAM;
    // The codec rounds down to whole blocks: for stereo mu-law, 1001 source bytes count as 1000
    // and give 2000 PCM bytes. With other flags the output value is left untouched.
    if (flags == ACM_STREAMSIZEF_SOURCE) *output = stream->codec->OutputForSource(input);
    else if (flags == ACM_STREAMSIZEF_DESTINATION) *output = stream->codec->SourceForOutput(input);
    else return MMSYSERR_INVALFLAG;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    // A null buffer is accepted when its length is 0.
    if ((header->pbSrc == nullptr && header->cbSrcLength != 0) ||
        (header->pbDst == nullptr && header->cbDstLength != 0))
        return MMSYSERR_INVALPARAM;
    // Assigned, not or-ed, so a DONE bit left from an earlier use is cleared.
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct < sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if ((flags & ~ACM_STREAMCONVERTF_BLOCKALIGN) != 0) return MMSYSERR_INVALFLAG;
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
    // Every conversion is block-aligned: partial blocks are never taken.
    DWORD srcUsed = 0, dstUsed = 0;
    // Convert has no failure result. When no whole block fits, both counts stay 0 and the call
    // still succeeds, so callers must look at the counts to see progress.
    stream->codec->Convert(header->pbSrc, header->cbSrcLength, header->pbDst, header->cbDstLength, &srcUsed,
                           &dstUsed);
    header->cbSrcLengthUsed = srcUsed;
    header->cbDstLengthUsed = dstUsed;
    // PREPARED stays set, so the same header can be converted again with new lengths without being
    // prepared anew.
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD flags)
{
    if (stream == nullptr) return MMSYSERR_INVALHANDLE;
    if (header == nullptr) return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    // A second unprepare in a row ends here, since the first one cleared the bit.
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
    header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

int AcmOpenStreamCount() { return gOpenStreams; }
int AcmStreamOpenTotal() { return gOpenedTotal; }
