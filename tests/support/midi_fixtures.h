// Standard MIDI files made in code for the sequencer and music tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace midi_fixture {

using Bytes = std::vector<std::uint8_t>;

Bytes Vlq(std::uint32_t value);
// A chunk: four-letter id, big-endian length, body.
Bytes Chunk(const char* id, const Bytes& body);
// "MThd" with format, track count and division, then the given "MTrk" bodies.
Bytes File(int format, int division, const std::vector<Bytes>& trackBodies);
// A format-0 tune at 480 ticks per quarter: a tempo event, one note per
// quarter (running status after the first), end of track after `quarters`
// quarters. Its length is quarters x tempo microseconds.
Bytes Tune(int quarters, std::uint32_t tempo = 500000);
// Writes the bytes to a new temporary file; gives its Windows path.
std::string WriteTemp(const Bytes& bytes);

}  // namespace midi_fixture
