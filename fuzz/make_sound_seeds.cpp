// Writes the seed inputs of the sound fuzz targets, made by the fixture
// generator: make_sound_seeds <wave dir> <mp3 dir> <ogg dir>.
#include <cstdio>
#include <fstream>
#include <string>

#include "sound_fixtures.h"

using namespace sound_fixtures;

namespace {

// Builds each seed in memory from short sine tones, silence or constant bytes, then writes it out
// whole. The wave folder gets one file per sample coding, the mp3 folder bare MPEG frames with and
// without tags, and the ogg folder a single and a chained stream. Files with several parts are
// joined by appending, so the order of the inserts is the layout of the file.
void Write(const std::string& dir, const std::string& name, const Bytes& b)
{
    // The stream is a temporary, so the file is closed when this statement ends.
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                            static_cast<std::streamsize>(b.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <wave dir> <mp3 dir> <ogg dir>\n", argv[0]);
        return 2;
    }
    const std::string wave = argv[1], mp3 = argv[2], ogg = argv[3];
    const Samples mono = Sine(600, 1, 8000, 440);
    const Samples stereo = Sine(600, 2, 11025, 300);
    Write(wave, "pcm16", WaveFile(PcmFormatChunk(2, 8000, 16), ToBytes(stereo)));
    // The LIST chunk stands before the samples and has an odd length, which RIFF pads to an even
    // one, so a reader must step over it correctly to find "data".
    Write(wave, "pcm8_list", RiffWave({{"fmt ", PcmFormatChunk(1, 8000, 8, true)}, {"LIST", Bytes(7, 'x')},
                                      {"data", Bytes(300, 0x80)}}));
    Write(wave, "mulaw", G711Wave(mono, 1, 8000, true).file);
    Write(wave, "alaw", G711Wave(stereo, 2, 11025, false).file);
    Write(wave, "ima_mono", ImaAdpcmWave(mono, 1, 8000, 256).file);
    Write(wave, "ima_stereo", ImaAdpcmWave(stereo, 2, 11025, 512).file);
    Write(wave, "msadpcm_mono", MsAdpcmWave(mono, 1, 8000, 256).file);
    Write(wave, "msadpcm_stereo", MsAdpcmWave(stereo, 2, 11025, 512).file);
    Bytes extras;
    Put16(extras, 1);
    Put32(extras, 0);
    // The whole part of 144 * 128000 / 44100, the bytes of an unpadded Layer III frame at 128
    // kbit/s; the 16000 below is the same rate in bytes per second.
    Put16(extras, 417);
    Put16(extras, 1);
    Put16(extras, 700);
    Write(wave, "mp3_in_wave",
          WaveFile(FormatChunk(0x55, 2, 44100, 16000, 1, 0, true, extras), EncodeMp3(Sine(4000, 2, 44100, 440), 2, 44100, 128)));

    // ID3v2 goes in front of the frames and ID3v1 at the very end, where readers look for each.
    Bytes tagged = Id3v2Tag(4, 0x10, 20);
    const Bytes frames = SilentMpegFrames(0xFB, 0x90, 0x00, 417, 3);
    tagged.insert(tagged.end(), frames.begin(), frames.end());
    const Bytes trailer = Id3v1Trailer();
    tagged.insert(tagged.end(), trailer.begin(), trailer.end());
    Write(mp3, "silent_tagged", tagged);
    Write(mp3, "layer2_mpeg2", SilentMpegFrames(0xF5, 0x80, 0x00, 417, 3));
    Write(mp3, "lame_stereo", EncodeMp3(Sine(6000, 2, 44100, 440), 2, 44100, 128));
    Write(mp3, "lame_mono", EncodeMp3(Sine(6000, 1, 22050, 440), 1, 22050, 32));

    Write(ogg, "stereo", EncodeOgg(Sine(4410, 2, 44100, 440), 2, 44100));
    // Two complete Ogg streams end to end make a chained file, so a reader meets new headers
    // halfway through.
    Bytes chained = EncodeOgg(Sine(2205, 1, 22050, 440), 1, 22050, 1);
    const Bytes second = EncodeOgg(Sine(2205, 1, 22050, 660), 1, 22050, 2);
    chained.insert(chained.end(), second.begin(), second.end());
    Write(ogg, "chained", chained);
    return 0;
}
