// Writes the MIDI file fuzz target's seeds into the folder given: tunes of
// one and of two tracks, a SMPTE division, tempo changes, system exclusive
// messages, running status and a RIFF "RMID" wrapping.
#include <cstdio>
#include <fstream>
#include <string>

#include "support/midi_fixtures.h"

using namespace midi_fixture;

namespace {

void Write(const std::string& dir, const std::string& name, const Bytes& b)
{
    std::ofstream(dir + "/" + name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                            static_cast<std::streamsize>(b.size()));
}

void Append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_midi_seeds <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    Write(dir, "tune", Tune(8));
    Write(dir, "tune_fast", Tune(3, 250000));

    // Format 1: a tempo map track (two tempo changes) and a note track with
    // controller, pitch bend, channel pressure and a system exclusive message.
    Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    Append(tempo, Vlq(960));
    Append(tempo, {0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90, 0x00, 0xFF, 0x2F, 0x00});
    Bytes notes = {0x00, 0xB1, 0x07, 0x64, 0x00, 0xF0, 0x03, 0x7E, 0x09, 0xF7, 0x00, 0x91, 0x40, 0x50};
    Append(notes, Vlq(1500));
    Append(notes, {0x40, 0x00, 0x10, 0xE1, 0x00, 0x40, 0x05, 0xD1, 0x20, 0x00, 0xFF, 0x2F, 0x00});
    const Bytes two = File(1, 480, {tempo, notes});
    Write(dir, "two_tracks", two);

    // 25 frames per second, 40 ticks per frame.
    Write(dir, "smpte", File(0, 0xE728, {notes}));

    Bytes riff = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'};
    Append(riff, Chunk("data", two));
    const std::uint32_t n = static_cast<std::uint32_t>(riff.size() - 8);
    for (int i = 0; i < 4; ++i) riff[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
    Write(dir, "rmid", riff);
    return 0;
}
