// The PCM decoder's front end: the open order, block-wise reading, seeking,
// sizes and whole-sound decoding over the method table.
#include "engine/sound/pcm_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "engine/frame/heap.h"
#include "engine/sound/pcm_methods.h"

// Opening tries four openers on a copy of the caller's stream, and the one that accepts the data
// leaves its number in d->method. Block reads, seeks, size and close then go through this table by
// that number, so the rows must stay in the order of the kPcmMethod constants. Reading drains
// d->block and refills it through decodeBlock; blockValid, blockOffset and position are the state
// shared between this front end and the methods. Decoding a whole sound takes the size first,
// rewinds, then fills one tracked block.
const PcmDecoderMethod kPcmDecoderMethods[kPcmMethodCount] = {
    {ClosePcmWave, ReadPcmWaveBlock, SeekPcmWave, GetPcmWaveSize},
    {CloseAcmStream, ConvertAcmBlock, SeekAcmStream, GetAcmOutputSize},
    {CloseOggDecoder, DecodeOggBlock, SeekOggDecoder, GetOggDecoderSize},
};

// The count comes from the stream position before and after, not from what Read returns. With 30
// bytes left at position 100, a request for 50 moves it to 130 and gives 30.
int PcmStreamRead(PcmDecoder* d, void* buffer, int n)
{
    if (n <= 0) return 0;
    const DataStreamOps& ops = d->stream.ops;
    const int before = ops.Tell(d->stream.handle);
    ops.Read(buffer, 1, static_cast<unsigned>(n), d->stream.handle);
    const int after = ops.Tell(d->stream.handle);
    return std::clamp(after - before, 0, n);
}

int PcmStreamSeek(PcmDecoder* d, std::int64_t offset)
{
    // The stream's own seek takes an int, so a larger offset would be cut by the cast and land
    // elsewhere.
    if (offset < 0 || offset > INT_MAX) return -1;
    return d->stream.ops.Seek(d->stream.handle, static_cast<int>(offset), 0) == 0 ? 0 : -1;
}

int PcmStreamTell(PcmDecoder* d) { return d->stream.ops.Tell(d->stream.handle); }

std::int64_t PcmStreamSize(PcmDecoder* d)
{
    if (d->stream.ops.Seek(d->stream.handle, 0, 2) != 0) return -1;
    const int size = d->stream.ops.Tell(d->stream.handle);
    if (d->stream.ops.Seek(d->stream.handle, 0, 0) != 0) return -1;
    return size < 0 ? -1 : size;
}

int OpenPcmDecoder(const DataStream* stream, PcmDecoder* d)
{
    // Pointers of a decoder still open would be wiped here without being freed, so close it before
    // opening again.
    std::memset(static_cast<void*>(d), 0, sizeof(*d));
    if (stream == nullptr) return -1;
    d->stream = *stream;
    int (*const opens[])(PcmDecoder*) = {OpenPcmWave, OpenAcmWave, OpenOggDecoder, OpenMp3};
    bool opened = false;
    for (auto open : opens) {
        // A refused opener may have read some of the stream, so each one starts again from offset
        // 0.
        if (d->stream.ops.Seek(d->stream.handle, 0, 0) != 0) return -1;
        if (open(d) == 0) {
            opened = true;
            break;
        }
    }
    if (!opened) return -1;
    d->isOpen = 0;
    d->atEnd = 0;
    d->block = static_cast<BYTE*>(SOUND_ALLOC(d->blockSize));
    if (d->block == nullptr) {
        // isOpen is still 0 and ClosePcmDecoder would refuse, so what the opener acquired is
        // released through the table.
        kPcmDecoderMethods[d->method].close(d);
        return -1;
    }
    d->blockValid = 0;
    d->blockOffset = 0;
    d->position = 0;
    d->isOpen = 1;
    return 0;
}

int ReadPcmDecoder(PcmDecoder* d, void* dest, int bytes)
{
    if (d == nullptr || d->isOpen != 1) return -1;
    if (d->atEnd) return 0;
    BYTE* to = static_cast<BYTE*>(dest);
    int delivered = 0;
    while (delivered < bytes) {
        if (d->blockValid == 0) {
            d->blockOffset = 0;
            // A decode error and the end of the sound look the same to the caller: a short count,
            // not -1. For 6000 bytes from 4096-byte blocks, the second block gives 1904 and keeps
            // 2192 for the next read.
            if (kPcmDecoderMethods[d->method].decodeBlock(d) != 0 || d->blockValid <= 0) {
                d->blockValid = 0;
                break;
            }
        }
        const int n = std::min(bytes - delivered, d->blockValid);
        std::memcpy(to + delivered, d->block + d->blockOffset, static_cast<std::size_t>(n));
        d->blockOffset += n;
        d->blockValid -= n;
        d->position += n;
        delivered += n;
    }
    if (delivered < bytes) d->atEnd = 1;
    return delivered;
}

int SeekPcmDecoder(PcmDecoder* d, int sample)
{
    if (d == nullptr || d->isOpen != 1) return -1;
    // Widened before the multiplication, as a large sample number times the block size can pass
    // the int range. With 4-byte frames and position 400, sample 103 is 12 bytes away and skipped,
    // while 104 is 16 away and sought.
    const std::int64_t target = std::max(sample, 0) * static_cast<std::int64_t>(d->format.nBlockAlign);
    const std::int64_t distance = target > d->position ? target - d->position : d->position - target;
    // Small moves decode nothing; a rewind to the start always happens, so
    // that a sound shorter than the threshold can be played again.
    if (distance == 0 || (distance < 16 && sample != 0)) return 0;
    const int result = kPcmDecoderMethods[d->method].seek(d, std::max(sample, 0));
    d->atEnd = 0;
    return result;
}

int ClosePcmDecoder(PcmDecoder* d)
{
    if (d == nullptr || d->isOpen != 1) return -1;
    FreeTrackedBlock(d->block);
    d->block = nullptr;
    kPcmDecoderMethods[d->method].close(d);
    d->isOpen = 0;
    return 0;
}

int GetPcmDecoderFormat(const PcmDecoder* d, WAVEFORMATEX* format)
{
    *format = d->format;
    return 0;
}

std::int64_t GetPcmDecoderSize(PcmDecoder* d)
{
    if (d == nullptr || d->isOpen != 1 || d->method < 0 || d->method >= kPcmMethodCount) return -1;
    return kPcmDecoderMethods[d->method].size(d);
}

int DecodeWholeSound(PcmDecoder* d, WAVEFORMATEX* format, void** block, int* size)
{
    const std::int64_t total = GetPcmDecoderSize(d);
    if (total < 0 || total > INT_MAX) return -1;
    const int bytes = static_cast<int>(total);
    // At least one byte is asked for, so an empty sound still hands back a block to free.
    BYTE* out = static_cast<BYTE*>(SOUND_ALLOC(std::max(bytes, 1)));
    if (out == nullptr) return -1;
    SeekPcmDecoder(d, 0);
    int got = 0;
    // Plain PCM needs no conversion and is read from the stream straight into the result. That
    // bypasses ReadPcmDecoder, so position and the block counters are set by hand.
    if (d->method == kPcmMethodWave) {
        if (PcmStreamSeek(d, d->dataStart) == 0) got = PcmStreamRead(d, out, bytes);
        d->position = got;
        d->blockValid = d->blockOffset = 0;
    } else {
        got = std::max(ReadPcmDecoder(d, out, bytes), 0);
    }
    if (got < bytes) std::memset(out + got, 0, static_cast<std::size_t>(bytes - got));
    *format = d->format;
    *block = out;
    *size = bytes;
    return 0;
}

int AlignToFormatBlock(int bytes, const WAVEFORMATEX* format)
{
    if (format->nBlockAlign == 0) return 0;
    // Integer division drops the remainder: 1003 bytes with a block size of 4 give 250 * 4 = 1000.
    return bytes / format->nBlockAlign * format->nBlockAlign;
}
