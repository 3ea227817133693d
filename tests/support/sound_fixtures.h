// Sound files made by code for the decoder's tests, benchmarks and fuzz
// seeds: WAVE images of any layout, small encoders for G.711 and the two
// ADPCM kinds (each giving the PCM a decoder must reproduce exactly), MPEG
// frames of silence, and MP3 and Ogg Vorbis encoded by libmp3lame and
// libvorbisenc.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace sound_fixtures {

using Bytes = std::vector<std::uint8_t>;
using Samples = std::vector<std::int16_t>;

void Put16(Bytes& b, unsigned v);
void Put32(Bytes& b, std::uint32_t v);
void PutTag(Bytes& b, const char* four);

// A format chunk body: the 16 fields, then (when `withCbSize`) cbSize and
// the extras.
Bytes FormatChunk(unsigned tag, unsigned channels, std::uint32_t rate, std::uint32_t byteRate, unsigned blockAlign,
                  unsigned bits, bool withCbSize = false, const Bytes& extras = {});
Bytes PcmFormatChunk(unsigned channels, std::uint32_t rate, unsigned bits, bool withCbSize = false);

// A RIFF WAVE file of the chunks given, in order (each padded to even).
struct Chunk {
    std::string id;
    Bytes body;
    std::int64_t declaredSize = -1;  // the size written, when not the body's
};
Bytes RiffWave(const std::vector<Chunk>& chunks);
Bytes WaveFile(const Bytes& fmt, const Bytes& data);

Bytes ToBytes(const Samples& s);
// A sine of `frames` sample frames; each channel gets its own frequency.
Samples Sine(int frames, int channels, int rate, double frequency, double amplitude = 12000);

// G.711: byte per sample.
std::uint8_t MulawEncode(std::int16_t v);
std::uint8_t AlawEncode(std::int16_t v);
std::int16_t MulawDecode(std::uint8_t v);
std::int16_t AlawDecode(std::uint8_t v);

// An encoded WAVE file and the PCM it must decode to.
struct Encoded {
    Bytes file;
    Samples expected;
};
Encoded G711Wave(const Samples& pcm, int channels, int rate, bool mulaw);
// IMA ADPCM with blocks of `blockAlign` bytes; the last block is padded.
Encoded ImaAdpcmWave(const Samples& pcm, int channels, int rate, int blockAlign);
// MS ADPCM with the seven standard predictors.
Encoded MsAdpcmWave(const Samples& pcm, int channels, int rate, int blockAlign);

// MPEG frames: four header bytes and a zero body (silence).
Bytes SilentMpegFrames(std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, int frameLength, int count);
// An ID3v2 tag of `bodySize` bytes (major version, flags as given).
Bytes Id3v2Tag(int major, int flags, int bodySize);
Bytes Id3v1Trailer();

// MP3 encoded by libmp3lame (constant bit rate, with its information frame).
Bytes EncodeMp3(const Samples& pcm, int channels, int rate, int kbps);
// Ogg Vorbis encoded by libvorbisenc at quality 0.4.
Bytes EncodeOgg(const Samples& pcm, int channels, int rate, int serial = 1);

// Reference decodes straight through the libraries.
Samples DecodeMp3Directly(const Bytes& file, int* channels = nullptr, long* rate = nullptr);
Samples DecodeOggDirectly(const Bytes& file, int* channels = nullptr, long* rate = nullptr);

}  // namespace sound_fixtures
