// Ogg Vorbis files, decoded by vorbisfile reading through the decoder's own
// stream (the four callbacks below).
#include <climits>
#include <cstring>

#include "engine/sound/pcm_methods.h"

int OggWordSize = 2;

namespace {

// A hole in the data is skipped; this many in a row end the sound.
constexpr int kOggHoleLimit = 8;

size_t OggReadCallback(void* buffer, size_t size, size_t count, void* source)
{
    if (source == nullptr) return static_cast<size_t>(-1);
    const DataStream* s = static_cast<const DataStream*>(source);
    if (size == 0 || count == 0) return 0;
    const int before = s->ops.Tell(s->handle);
    const std::uint64_t want64 = static_cast<std::uint64_t>(size) * count;
    const unsigned want = want64 > INT_MAX ? INT_MAX : static_cast<unsigned>(want64);
    s->ops.Read(buffer, 1, want, s->handle);
    const int after = s->ops.Tell(s->handle);
    const int got = after - before;
    return got <= 0 ? 0 : static_cast<size_t>(got) / size;
}

int OggSeekCallback(void* source, ogg_int64_t offset, int whence)
{
    if (source == nullptr) return -1;
    if (offset < INT_MIN || offset > INT_MAX) return -1;
    const DataStream* s = static_cast<const DataStream*>(source);
    return s->ops.Seek(s->handle, static_cast<int>(offset), whence) == 0 ? 0 : -1;
}

int OggCloseCallback(void* /*source*/) { return 0; }  // the stream belongs to the decoder's user

long OggTellCallback(void* source)
{
    if (source == nullptr) return -1;
    const DataStream* s = static_cast<const DataStream*>(source);
    return s->ops.Tell(s->handle);
}

}  // namespace

int OpenOggDecoder(PcmDecoder* d)
{
    d->ogg.oggOpen = 0;
    const ov_callbacks callbacks = {OggReadCallback, OggSeekCallback, OggCloseCallback, OggTellCallback};
    if (ov_open_callbacks(&d->stream, &d->ogg.oggFile, nullptr, 0, callbacks) != 0) return -1;
    d->ogg.oggOpen = 1;
    // After opening a chained file vorbisfile may stand in its last link:
    // start at the first.
    if (ov_streams(&d->ogg.oggFile) > 1) ov_pcm_seek(&d->ogg.oggFile, 0);
    const vorbis_info* info = ov_info(&d->ogg.oggFile, -1);
    const int word = OggWordSize == 1 ? 1 : 2;
    if (info == nullptr || info->channels < 1 || info->channels > 255 || info->rate < 1 ||
        static_cast<std::int64_t>(info->rate) * info->channels * word > kPcmMaxBlockBytes) {
        CloseOggDecoder(d);
        return -1;
    }
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = static_cast<WORD>(info->channels);
    f.nSamplesPerSec = static_cast<DWORD>(info->rate);
    f.wBitsPerSample = static_cast<WORD>(8 * word);
    f.nBlockAlign = static_cast<WORD>(info->channels * word);
    f.nAvgBytesPerSec = f.nBlockAlign * f.nSamplesPerSec;
    f.cbSize = 0;
    d->format = f;
    d->ogg.oggWord = word;
    d->ogg.firstChannels = info->channels;
    d->ogg.firstRate = info->rate;
    d->blockSize = 4096;
    d->method = kPcmMethodOgg;
    return 0;
}

int CloseOggDecoder(PcmDecoder* d)
{
    if (d->ogg.oggOpen == 1) {
        ov_clear(&d->ogg.oggFile);
        d->ogg.oggOpen = 0;
    }
    return 0;
}

int DecodeOggBlock(PcmDecoder* d)
{
    if (d->ogg.oggOpen != 1) return -1;
    // Whole sample frames only, so that a block never splits one.
    const int want = d->blockSize / d->format.nBlockAlign * d->format.nBlockAlign;
    for (int holes = 0; holes < kOggHoleLimit;) {
        int link = 0;
        const long got = ov_read(&d->ogg.oggFile, reinterpret_cast<char*>(d->block), want, 0, d->ogg.oggWord,
                                 d->ogg.oggWord == 1 ? 0 : 1, &link);
        if (got == OV_HOLE) {
            ++holes;
            continue;
        }
        if (got <= 0 || got > want) return -1;
        // A later link in another format would be played wrongly: the sound ends.
        const vorbis_info* info = ov_info(&d->ogg.oggFile, link);
        if (info == nullptr || info->channels != d->ogg.firstChannels || info->rate != d->ogg.firstRate) return -1;
        d->blockValid = static_cast<int>(got);
        return 0;
    }
    return -1;
}

int SeekOggDecoder(PcmDecoder* d, std::int64_t sample)
{
    if (d->ogg.oggOpen == 1) ov_pcm_seek(&d->ogg.oggFile, sample);
    d->blockValid = d->blockOffset = 0;
    d->position = sample * d->format.nBlockAlign;
    return 0;
}

std::int64_t GetOggDecoderSize(PcmDecoder* d)
{
    if (d->ogg.oggOpen != 1) return -1;
    const ogg_int64_t samples = ov_pcm_total(&d->ogg.oggFile, -1);
    if (samples < 0) return -1;
    return samples * d->format.nChannels * d->ogg.oggWord;
}
