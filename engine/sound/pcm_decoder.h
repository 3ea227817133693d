// The PCM decoder: turns a sound file read through a DataStream into PCM,
// delivered block by block. Four ways of reading are tried in a fixed order
// on every open: a RIFF WAVE file of PCM, a RIFF WAVE file of any other
// format converted through the audio compression layer, an Ogg Vorbis file,
// and an MPEG audio file converted through the compression layer.
//
// The decoder is a plain record owned by its user; all of its memory comes
// from the tracked heap except the Vorbis library's own state. It never
// closes the stream it reads: the user closes the stream after the decoder.
#pragma once

#include <cstdint>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

#include "engine/files/data_stream.h"
#include "platform/acm/acm.h"
#include "platform/types.h"
#include "platform/wave_format.h"

// Methods, in the order tried at open (MP3 comes last but shares method 1).
constexpr int kPcmMethodWave = 0;
constexpr int kPcmMethodAcm = 1;
constexpr int kPcmMethodOgg = 2;
constexpr int kPcmMethodCount = 3;

// State of method 1 (WAVE of another format, or MPEG audio).
struct PcmAcmArea {
    BYTE* sourceFormat;     // the source format image (18 + cbSize bytes)
    HACMSTREAM acmStream;   // null when a restart failed
    BYTE* sourceBuffer;     // compressed bytes read ahead
    int sourceBufferSize;   // capacity of sourceBuffer (whole source blocks)
    int sourceHeld;         // bytes in sourceBuffer not yet converted
    std::int64_t sampleTotal;  // length in sample frames; -1 when the format does not tell it
};

// State of method 2 (Ogg Vorbis).
struct PcmOggArea {
    int oggOpen;             // 1 while oggFile is open
    OggVorbis_File oggFile;  // the library's state, reading through the decoder's stream
    int oggWord;             // bytes per output sample, from OggWordSize at open
    int firstChannels;       // the first link's format: later links must match it
    long firstRate;
};

struct PcmDecoder {
    int isOpen;          // 1 between a successful open and the close
    int atEnd;           // 1 once a read delivered less than asked; cleared by a seek that moves
    int method;          // kPcmMethodWave, kPcmMethodAcm or kPcmMethodOgg
    DataStream stream;   // a copy of the caller's stream
    int dataStart;       // stream offset of the sound data (WAVE "data" body, or the first MPEG frame)
    int dataSize;        // bytes of sound data from dataStart, never beyond the stream's end
    WAVEFORMATEX format; // the PCM format delivered
    PcmAcmArea acm;
    PcmOggArea ogg;
    BYTE* block;         // the output block
    int blockSize;       // capacity of block
    int blockValid;      // bytes of block not yet delivered
    int blockOffset;     // offset in block of the next byte to deliver
    std::int64_t position;  // PCM bytes delivered since the start of the sound
};

// The operations of one method. A block decode fills `block` from its start,
// sets blockValid (never 0) and gives 0, or gives -1 when nothing more comes.
// A seek puts the method at a sample frame (clamped to the sound) with the
// block emptied or pointing at it, and sets `position`. Size gives the
// sound's PCM bytes, or -1 when it cannot be known.
struct PcmDecoderMethod {
    int (*close)(PcmDecoder* d);
    int (*decodeBlock)(PcmDecoder* d);
    int (*seek)(PcmDecoder* d, std::int64_t sample);
    std::int64_t (*size)(PcmDecoder* d);
};
extern const PcmDecoderMethod kPcmDecoderMethods[kPcmMethodCount];

// Opens `d` over the stream (copied into it): 0, or -1 when no method takes
// the data or memory runs out (nothing is then left allocated). `d` need not
// be cleared first.
int OpenPcmDecoder(const DataStream* stream, PcmDecoder* d);
// Copies up to `bytes` bytes of PCM to `dest`: the count delivered, 0 at the
// end (until a seek), -1 when the decoder is not open.
int ReadPcmDecoder(PcmDecoder* d, void* dest, int bytes);
// Moves to a sample frame; a move of less than 16 bytes is skipped (except a
// rewind to 0, which always happens). 0, or -1 when not open.
int SeekPcmDecoder(PcmDecoder* d, int sample);
int ClosePcmDecoder(PcmDecoder* d);  // 0; -1 when not open
int GetPcmDecoderFormat(const PcmDecoder* d, WAVEFORMATEX* format);  // 0
// The sound's PCM size in bytes, or -1 when unknown (or not open).
std::int64_t GetPcmDecoderSize(PcmDecoder* d);
// Decodes the whole sound into a new tracked block of GetPcmDecoderSize bytes
// (a shorter decode leaves zeros behind what came). 0, or -1 when the size is
// unknown, above 2^31 - 1 bytes, or the block cannot be allocated.
int DecodeWholeSound(PcmDecoder* d, WAVEFORMATEX* format, void** block, int* size);

// The byte count rounded down to whole blocks of the format (0 for a format
// without a block size).
int AlignToFormatBlock(int bytes, const WAVEFORMATEX* format);

// One MPEG audio frame header as the MP3 scan reads it.
struct Mp3FrameHeader {
    int mpeg1;       // 1 MPEG-1, 0 MPEG-2
    int layer;       // 1 to 3
    int bitrate;     // kbit/s
    int rate;        // samples per second
    int padding;     // 0 or 1
    int channels;    // 1 or 2
    int length;      // bytes, header included
    int samples;     // per channel
    int crc;         // 1 when a check word follows the header
};
// 0 for a frame; -2 when the bytes hold no frame sync; -1 for a sync with an
// invalid or unusable header (reserved layer, bit-rate or rate index, or the
// free format, whose length cannot be known).
int ParseMp3FrameHeader(const BYTE* bytes, Mp3FrameHeader* out);

// Bytes per sample of Ogg Vorbis output (2: signed 16-bit; 1: unsigned 8-bit),
// taken by each decoder at its open.
extern int OggWordSize;

// Sound-module file helpers. Blocks come from the tracked heap.
// Reads a whole file through the file-access layer: 0, or -1 (logged).
int LoadSoundFileImage(const char* path, void** block, int* size);
// Reads a whole stream (its size found by seeking to the end): 0, or -1
// (logged when out of memory). The stream stays open.
int ReadWholeDataStream(const DataStream* stream, void** block, int* size);
// Builds a RIFF WAVE image of the format bytes and the PCM: 0, or -1 out of
// memory or for negative lengths.
int BuildWaveFileImage(void** block, int* size, const void* format, int formatLength, const void* pcm,
                       int pcmSize);
