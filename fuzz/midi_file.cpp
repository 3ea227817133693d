// Fuzz target of the standard MIDI file reader (the sequencer's parser): any
// input is refused or gives channel messages in time order, each a channel
// status with data bytes below 0x80, and a length no shorter than the time of
// the last message.
#include <cstdint>
#include <cstdlib>

#include "platform/mci/midi_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    MidiSequence seq;
    if (!ParseMidiFile(data, size, &seq)) return 0;
    ULONGLONG last = 0;
    for (const MidiEvent& e : seq.events) {
        if (e.microseconds < last || e.status < 0x80 || e.status > 0xEF || e.data1 > 0x7F || e.data2 > 0x7F) {
            std::abort();
        }
        last = e.microseconds;
    }
    if (seq.lengthMicroseconds < last || seq.format < 0 || seq.format > 1 || seq.tracks < 1) std::abort();
    return 0;
}
