// Standard MIDI files: the header chunk ("MThd", format 0 or 1, track count,
// division in ticks per quarter note or SMPTE frames), the track chunks
// ("MTrk") with running status, meta events (tempo FF 51, end of track
// FF 2F) and system exclusive events; optionally wrapped in a RIFF "RMID"
// file. Every length is checked against its chunk and the file: a chunk or an
// event that runs past its end, a track count the file does not hold, a data
// byte without a running status, or a system message that has no place in a
// file refuses the whole file.
//
// The parse gives the channel messages of all tracks merged in time order,
// each with its time in microseconds after the tempo changes before it
// (500000 microseconds per quarter note until the first), and the piece's
// length: the time of its last event, meta events included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/types.h"

struct MidiEvent {
    ULONGLONG microseconds;
    BYTE status;  // 0x80-0xEF
    BYTE data1;
    BYTE data2;  // 0 for the one-byte messages (program change, channel pressure)
};

struct MidiSequence {
    int format = 0;
    int tracks = 0;
    std::vector<MidiEvent> events;
    ULONGLONG lengthMicroseconds = 0;
};

// False when the bytes are not a standard MIDI file that can be played.
bool ParseMidiFile(const std::uint8_t* data, std::size_t size, MidiSequence* out);
