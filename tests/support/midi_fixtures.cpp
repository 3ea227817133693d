/*
 * Builds MIDI files from the inside out: Tune writes a track's events with Vlq for the long
 * delays, File wraps the bodies through Chunk, and WriteTemp puts finished bytes on disk.
 */
#include "support/midi_fixtures.h"

#include "platform/kernel/files.h"

namespace midi_fixture {

// Seven bits a byte, highest group first, with the top bit set on all but the last: 480 = 3 * 128
// + 96 gives 83 60. Zero still gives one byte.
Bytes Vlq(std::uint32_t value)
{
    Bytes out;
    out.push_back(static_cast<std::uint8_t>(value & 0x7F));
    while (value >>= 7) {
        out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    }
    return out;
}

Bytes Chunk(const char* id, const Bytes& body)
{
    Bytes out(id, id + 4);
    const std::uint32_t n = static_cast<std::uint32_t>(body.size());
    for (int shift : {24, 16, 8, 0}) out.push_back(static_cast<std::uint8_t>(n >> shift));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes File(int format, int division, const std::vector<Bytes>& trackBodies)
{
    const int count = static_cast<int>(trackBodies.size());
    Bytes header = {0, static_cast<std::uint8_t>(format), static_cast<std::uint8_t>(count >> 8),
                    static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(division >> 8),
                    static_cast<std::uint8_t>(division)};
    Bytes out = Chunk("MThd", header);
    for (const Bytes& t : trackBodies) {
        Bytes c = Chunk("MTrk", t);
        out.insert(out.end(), c.begin(), c.end());
    }
    return out;
}

Bytes Tune(int quarters, std::uint32_t tempo)
{
    // The tempo has three bytes, so bits above 24 are dropped.
    Bytes t = {0x00, 0xFF, 0x51, 0x03, static_cast<std::uint8_t>(tempo >> 16), static_cast<std::uint8_t>(tempo >> 8),
               static_cast<std::uint8_t>(tempo)};
    t.insert(t.end(), {0x00, 0xC0, 0x00});  // piano
    for (int q = 0; q < quarters; ++q) {
        Bytes on = {0x00};
        // The status byte is sent once; later events, the note-offs included, rely on it, so no
        // other event may come between.
        if (q == 0) on.push_back(0x90);
        on.insert(on.end(), {static_cast<std::uint8_t>(60 + q % 12), 100});
        t.insert(t.end(), on.begin(), on.end());
        Bytes d = Vlq(480);
        t.insert(t.end(), d.begin(), d.end());
        t.insert(t.end(), {static_cast<std::uint8_t>(60 + q % 12), 0});  // running status, velocity 0
    }
    // No delay here, since the last note-off already stands at quarters * 480 ticks.
    t.insert(t.end(), {0x00, 0xFF, 0x2F, 0x00});
    return File(0, 480, {t});
}

std::string WriteTemp(const Bytes& bytes)
{
    char folder[260];
    char path[260];
    GetTempPathA(sizeof folder, folder);
    GetTempFileNameA(folder, "mid", 0, path);
    // GetTempFileNameA has already created the empty file, so this must accept an existing one.
    // The caller has to delete it.
    HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(f);
    return path;
}

}  // namespace midi_fixture
