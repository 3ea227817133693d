// Standard MIDI file parsing; every read is bounded by its chunk.
#include "platform/mci/midi_file.h"

#include <algorithm>
#include <cstring>

namespace {

// A cursor over bytes it does not own. Take is the one place that moves it, so its bound covers
// Byte and Vlq too. A copy moves independently of the original.
struct Reader {
    const std::uint8_t* p;
    std::size_t left;

    bool Take(std::size_t n, const std::uint8_t** out)
    {
        // Compares lengths rather than pointers, so a huge length from the file cannot wrap
        // around. On failure the cursor stays where it was.
        if (n > left) {
            return false;
        }
        *out = p;
        p += n;
        left -= n;
        return true;
    }
    bool Byte(std::uint8_t* out)
    {
        const std::uint8_t* b;
        if (!Take(1, &b)) {
            return false;
        }
        *out = *b;
        return true;
    }
    // A variable-length quantity: at most four bytes.
    bool Vlq(std::uint32_t* out)
    {
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            std::uint8_t b;
            if (!Byte(&b)) {
                return false;
            }
            // Seven bits per byte, highest first, with the top bit meaning that more follow: 0x81
            // 0x48 gives 1 x 128 + 72 = 200. A fourth byte that still has the top bit set makes
            // the quantity invalid.
            value = (value << 7) | (b & 0x7F);
            if ((b & 0x80) == 0) {
                *out = value;
                return true;
            }
        }
        return false;
    }
};

// The casts come before the shifts because a byte promotes to signed int, where a value of 0x80 or
// more shifted by 24 would reach the sign bit.
std::uint32_t Be32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

// RIFF lengths are little-endian, unlike those of the MIDI chunks inside.
std::uint32_t Le32(const std::uint8_t* p)
{
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// An event before its time is known. With neither `tempo` nor `meta` set, `event` holds a channel
// message.
struct TickEvent {
    std::uint64_t tick;
    int track;
    std::size_t order;
    bool tempo;          // a tempo change (value in `tempoValue`)
    bool meta;           // a meta event that only marks time
    std::uint32_t tempoValue;
    MidiEvent event;
};

// Appends one track's events to the list shared by all tracks. The reader is a copy, so the
// caller's position does not move; a false result makes the whole file invalid.
bool ParseTrack(Reader track, int index, std::vector<TickEvent>* out)
{
    std::uint64_t tick = 0;
    // 0 stands for no running status; a real status byte has its top bit set, so the two cannot be
    // confused.
    std::uint8_t running = 0;
    while (track.left > 0) {
        std::uint32_t delta;
        if (!track.Vlq(&delta)) {
            return false;
        }
        // File times are relative to the previous event of the same track; the sum is the absolute
        // tick that lets tracks be merged.
        tick += delta;
        std::uint8_t b;
        if (!track.Byte(&b)) {
            return false;
        }
        TickEvent e{tick, index, out->size(), false, false, 0, {}};
        if (b == 0xFF) {
            // Running status carries on across meta events (text, markers),
            // as sequencers write it; only system-exclusive ends it.
            std::uint8_t type;
            std::uint32_t length;
            const std::uint8_t* body;
            if (!track.Byte(&type) || !track.Vlq(&length) || !track.Take(length, &body)) {
                return false;
            }
            if (type == 0x51) {
                if (length != 3) {
                    return false;
                }
                e.tempo = true;
                // Microseconds per quarter note, highest byte first: 07 A1 20 is 500000.
                e.tempoValue = static_cast<std::uint32_t>(body[0]) << 16 | body[1] << 8 | body[2];
                if (e.tempoValue == 0) {
                    return false;
                }
            } else {
                // Kept although it makes no sound, because its tick counts towards the length: an
                // end-of-track event after the last note prolongs the piece.
                e.meta = true;
            }
            out->push_back(e);
            if (type == 0x2F) {
                return true;  // end of track: anything after it is not played
            }
            continue;
        }
        if (b == 0xF0 || b == 0xF7) {
            // The contents are skipped and only the time is kept. A following event must bring its
            // own status byte.
            running = 0;
            std::uint32_t length;
            const std::uint8_t* body;
            if (!track.Vlq(&length) || !track.Take(length, &body)) {
                return false;
            }
            e.meta = true;
            out->push_back(e);
            continue;
        }
        if (b >= 0xF0) {
            return false;  // system common and real-time messages have no place in a file
        }
        std::uint8_t first;
        // With the top bit set this is a new status; otherwise it is already the first data byte
        // and the previous status applies. After 90 3C 40, an event of just 3E 40 is read as 90 3E
        // 40.
        if (b & 0x80) {
            running = b;
            if (!track.Byte(&first)) {
                return false;
            }
        } else {
            if (running == 0) {
                return false;
            }
            first = b;
        }
        std::uint8_t second = 0;
        const std::uint8_t kind = running & 0xF0;
        // Program change (0xC0) and channel pressure (0xD0) have one data byte; for them `second`
        // stays 0.
        if (kind != 0xC0 && kind != 0xD0 && !track.Byte(&second)) {
            return false;
        }
        if ((first | second) & 0x80) {
            return false;
        }
        // The time stays 0 here: a tempo change in another track may affect it, so ParseMidiFile
        // sets it after merging.
        e.event = MidiEvent{0, running, first, second};
        out->push_back(e);
    }
    return true;  // a track without an end-of-track event ends with its chunk
}

}  // namespace

// Collects the events of all tracks by tick, sorts them into one line and converts ticks to
// microseconds in a single pass. `out` is written only on success.
bool ParseMidiFile(const std::uint8_t* data, std::size_t size, MidiSequence* out)
{
    if (data == nullptr || out == nullptr) {
        return false;
    }
    Reader file{data, size};
    // A RIFF "RMID" file carries the standard MIDI file in its "data" chunk.
    if (size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "RMID", 4) == 0) {
        Reader riff{data + 12, size - 12};
        bool found = false;
        while (riff.left >= 8) {
            const std::uint8_t* header;
            // Cannot fail, as the loop condition guarantees eight bytes.
            riff.Take(8, &header);
            std::uint32_t length = Le32(header + 4);
            const std::uint8_t* body;
            if (!riff.Take(length, &body)) {
                return false;
            }
            if (std::memcmp(header, "data", 4) == 0) {
                file = Reader{body, length};
                found = true;
                break;
            }
            // RIFF chunks are padded to an even length: one of 5 bytes occupies 6. If the pad byte
            // is absent at the end, the loop simply stops.
            if (length & 1) {
                const std::uint8_t* pad;
                riff.Take(1, &pad);
            }
        }
        if (!found) {
            return false;
        }
    }
    const std::uint8_t* header;
    if (!file.Take(8, &header) || std::memcmp(header, "MThd", 4) != 0) {
        return false;
    }
    const std::uint32_t headerLength = Be32(header + 4);
    const std::uint8_t* fields;
    // A header longer than six bytes is accepted and its extra bytes are passed over.
    if (headerLength < 6 || !file.Take(headerLength, &fields)) {
        return false;
    }
    const int format = fields[0] << 8 | fields[1];
    const int tracks = fields[2] << 8 | fields[3];
    const int division = fields[4] << 8 | fields[5];
    if (format > 1 || tracks == 0 || (format == 0 && tracks != 1) || division == 0) {
        return false;
    }
    // Ticks to microseconds: ticks x tempo / quarter (tempo-based), or
    // ticks x 1000000 / (frames per second x ticks per frame) (SMPTE).
    const bool smpte = (division & 0x8000) != 0;
    std::uint64_t smpteTicksPerSecond = 0;
    if (smpte) {
        // The high byte is the frame rate as a negative number: 0xE728 holds -25 and 40, so 25
        // frames of 40 ticks give 1000 ticks per second.
        const int fps = -static_cast<std::int8_t>(division >> 8);
        const int perFrame = division & 0xFF;
        if (fps <= 0 || perFrame == 0) {
            return false;
        }
        smpteTicksPerSecond = static_cast<std::uint64_t>(fps == 29 ? 30 : fps) * perFrame;
    }

    std::vector<TickEvent> all;
    int found = 0;
    while (found < tracks) {
        const std::uint8_t* chunk;
        if (!file.Take(8, &chunk)) {
            return false;  // fewer tracks than the header counts
        }
        const std::uint32_t length = Be32(chunk + 4);
        const std::uint8_t* body;
        if (!file.Take(length, &body)) {
            return false;  // a truncated chunk
        }
        if (std::memcmp(chunk, "MTrk", 4) != 0) {
            // `found` is not raised, so such a chunk does not count as a track.
            continue;  // chunks of other kinds are skipped
        }
        if (!ParseTrack(Reader{body, length}, found, &all)) {
            return false;
        }
        ++found;
    }
    // Stability keeps events of one track and tick in file order, so a program change written
    // before a note still precedes it. At equal ticks the lower track comes first.
    std::stable_sort(all.begin(), all.end(), [](const TickEvent& a, const TickEvent& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        return a.track < b.track;
    });

    MidiSequence seq;
    seq.format = format;
    seq.tracks = tracks;
    // Time in microseconds x quarter-note ticks, so that no rounding adds up.
    unsigned __int128 scaled = 0;
    std::uint64_t lastTick = 0;
    // The tempo in force until the first tempo event: 120 quarter notes per minute.
    std::uint32_t tempo = 500000;
    ULONGLONG last = 0;
    for (const TickEvent& e : all) {
        ULONGLONG us;
        if (smpte) {
            us = static_cast<ULONGLONG>(static_cast<unsigned __int128>(e.tick) * 1000000u / smpteTicksPerSecond);
        } else {
            // The stretch since the previous event ran at the old tempo, so it is added before the
            // tempo is updated below. With division 480, 960 ticks at 500000 give 1000000
            // microseconds; 480 more at 250000 bring it to 1250000.
            scaled += static_cast<unsigned __int128>(e.tick - lastTick) * tempo;
            lastTick = e.tick;
            us = static_cast<ULONGLONG>(scaled / static_cast<unsigned>(division));
        }
        if (e.tempo) {
            tempo = e.tempoValue;
        } else if (!e.meta) {
            MidiEvent m = e.event;
            m.microseconds = us;
            seq.events.push_back(m);
        }
        // Includes tempo and meta events, so the length reaches the last end-of-track event rather
        // than the last note.
        last = std::max(last, us);
    }
    seq.lengthMicroseconds = last;
    *out = std::move(seq);
    return true;
}
