// Music: three tunes of our own, composed by rule from a chord progression,
// a bass pattern, a drum pattern and a melody built of repeated phrases.
// Each is one standard MIDI file (format 0) whose last bar ends exactly where
// the piece starts again, so a looped play runs on without a seam.
#include <algorithm>
#include <stdexcept>

#include "tools/media/media.h"

namespace media {

namespace {

constexpr int kTicksPerBeat = 480;

struct Event {
    std::uint32_t Tick;
    int Order;  // at one tick: note-offs (0) before settings (1) before note-ons (2)
    std::vector<std::uint8_t> Data;
};

struct TuneSpec {
    int Bpm;
    int Bars;
    int Root;                // MIDI note of the key's tonic (melody octave)
    const int* Scale;        // 7 steps in semitones
    const int (*Chords)[3];  // chord tones, semitones over the root
    int ChordCount;          // chords per cycle, one a bar
    int LeadProgram, PadProgram, BassProgram;
    std::uint32_t Seed;
};

constexpr int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
constexpr int kDorian[7] = {0, 2, 3, 5, 7, 9, 10};
constexpr int kMixolydian[7] = {0, 2, 4, 5, 7, 9, 10};

constexpr int kChordsA[4][3] = {{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}};  // i VI III VII
constexpr int kChordsB[4][3] = {{0, 3, 7}, {5, 9, 12}, {0, 3, 7}, {-2, 2, 5}};   // i IV i VII
constexpr int kChordsC[4][3] = {{0, 4, 7}, {-2, 2, 5}, {5, 9, 12}, {0, 4, 7}};   // I bVII IV I

struct Writer {
    std::vector<Event> Events;

    void Add(std::uint32_t tick, int order, std::vector<std::uint8_t> data)
    {
        Events.push_back({tick, order, std::move(data)});
    }
    void NoteOn(std::uint32_t tick, std::uint32_t length, int channel, int note, int velocity)
    {
        Add(tick, 2, {std::uint8_t(0x90 | channel), std::uint8_t(note), std::uint8_t(velocity)});
        Add(tick + length, 0, {std::uint8_t(0x80 | channel), std::uint8_t(note), 0});
    }
};

void PutVarLen(Bytes& out, std::uint32_t value)
{
    std::uint8_t buf[5];
    int n = 0;
    buf[n++] = std::uint8_t(value & 0x7F);
    while ((value >>= 7) != 0) buf[n++] = std::uint8_t(0x80 | (value & 0x7F));
    while (n > 0) out.push_back(buf[--n]);
}

void PutBE32(Bytes& out, std::uint32_t v)
{
    for (int i = 3; i >= 0; --i) out.push_back(std::uint8_t(v >> (8 * i)));
}

Bytes Compose(const TuneSpec& spec)
{
    Writer w;
    Noise rng(spec.Seed);
    const std::uint32_t bar = kTicksPerBeat * 4;
    const std::uint32_t end = bar * std::uint32_t(spec.Bars);
    const std::uint32_t usPerBeat = 60000000u / std::uint32_t(spec.Bpm);
    w.Add(0, 1,
          {0xFF, 0x51, 0x03, std::uint8_t(usPerBeat >> 16), std::uint8_t(usPerBeat >> 8), std::uint8_t(usPerBeat)});
    w.Add(0, 1, {0xFF, 0x58, 0x04, 4, 2, 24, 8});
    w.Add(0, 1, {0xC0, std::uint8_t(spec.LeadProgram)});
    w.Add(0, 1, {0xC1, std::uint8_t(spec.PadProgram)});
    w.Add(0, 1, {0xC2, std::uint8_t(spec.BassProgram)});
    w.Add(0, 1, {0xB0, 7, 100});
    w.Add(0, 1, {0xB1, 7, 70});
    w.Add(0, 1, {0xB2, 7, 105});
    w.Add(0, 1, {0xB9, 7, 90});

    // Two four-bar phrases of melody, as scale degrees per eighth note
    // (-1 a rest, -2 hold the previous note); the form is A A B A.
    auto makePhrase = [&](int start) {
        std::vector<int> phrase(32);
        int degree = start;
        for (int i = 0; i < 32; ++i) {
            std::uint32_t r = rng.Next() % 100;
            if (i % 8 == 7 && r < 55) {
                phrase[i] = -1;
                continue;
            }
            if (i % 2 == 1 && r < 35) {
                phrase[i] = -2;
                continue;
            }
            int move = int(rng.Next() % 5) - 2;
            if (move == 0) move = (rng.Next() & 1) ? 1 : -1;
            degree = std::clamp(degree + move, 0, 11);
            phrase[i] = degree;
        }
        phrase[31] = -2;
        return phrase;
    };
    std::vector<int> a = makePhrase(4);
    std::vector<int> b = makePhrase(7);
    for (int barIndex = 0; barIndex < spec.Bars; ++barIndex) {
        const std::uint32_t t0 = bar * std::uint32_t(barIndex);
        const int* chord = spec.Chords[barIndex % spec.ChordCount];
        // pad: the chord held for the bar
        for (int k = 0; k < 3; ++k) w.NoteOn(t0, bar - 10, 1, spec.Root - 12 + chord[k], 58);
        // bass: root on the beats, the fifth on the off-beats of beats 2 and 4
        for (int beat = 0; beat < 4; ++beat) {
            int note = spec.Root - 24 + chord[0];
            w.NoteOn(t0 + beat * kTicksPerBeat, kTicksPerBeat / 2 - 20, 2, note, 96);
            if (beat % 2 == 1)
                w.NoteOn(t0 + beat * kTicksPerBeat + kTicksPerBeat / 2, kTicksPerBeat / 2 - 20, 2, note + 7, 80);
        }
        // drums: kick, snare, hats; a fill in the last bar of every eight
        for (int eighth = 0; eighth < 8; ++eighth) {
            std::uint32_t t = t0 + eighth * (kTicksPerBeat / 2);
            w.NoteOn(t, 60, 9, 42, eighth % 2 == 0 ? 70 : 50);
            if (eighth == 0 || eighth == 4 || (eighth == 5 && barIndex % 2 == 1)) w.NoteOn(t, 60, 9, 36, 100);
            if (eighth == 2 || eighth == 6) w.NoteOn(t, 60, 9, 38, 90);
            if (barIndex % 8 == 7 && eighth >= 6) w.NoteOn(t, 60, 9, 45 + eighth, 85);
        }
        // melody, silent in the first two bars of the piece
        if (barIndex < 2) continue;
        const int section = ((barIndex - 2) / 4) % 4;
        const std::vector<int>& phrase = section == 2 ? b : a;
        const int part = (barIndex - 2) % 4;
        for (int i = 0; i < 8; ++i) {
            int d = phrase[part * 8 + i];
            if (d < 0) continue;
            int length = 1;
            while (i + length < 8 && phrase[part * 8 + i + length] == -2) ++length;
            int note = spec.Root + (d / 7) * 12 + spec.Scale[d % 7];
            if (section == 3 && part == 3 && i >= 4) note = spec.Root + 12;  // close on the tonic
            w.NoteOn(t0 + i * (kTicksPerBeat / 2), std::uint32_t(length) * (kTicksPerBeat / 2) - 30, 0, note,
                     section == 1 ? 88 : 100);
        }
    }
    std::stable_sort(w.Events.begin(), w.Events.end(), [](const Event& x, const Event& y) {
        return x.Tick != y.Tick ? x.Tick < y.Tick : x.Order < y.Order;
    });
    Bytes track;
    std::uint32_t now = 0;
    for (const Event& e : w.Events) {
        if (e.Tick > end) throw std::runtime_error("note past the end of the tune");
        PutVarLen(track, e.Tick - now);
        now = e.Tick;
        track.insert(track.end(), e.Data.begin(), e.Data.end());
    }
    PutVarLen(track, end - now);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    Bytes out = {'M',
                 'T',
                 'h',
                 'd',
                 0,
                 0,
                 0,
                 6,
                 0,
                 0,
                 0,
                 1,
                 std::uint8_t(kTicksPerBeat >> 8),
                 std::uint8_t(kTicksPerBeat & 0xFF)};
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    PutBE32(out, std::uint32_t(track.size()));
    out.insert(out.end(), track.begin(), track.end());
    return out;
}

}  // namespace

Bytes MakeTune(const std::string& name)
{
    // 18 bars at 128 bpm: 33.75 s; 20 bars at 112: 42.9 s; 34 bars at 150: 54.4 s.
    if (name == "lum-n11") return Compose({128, 18, 69, kMinor, kChordsA, 4, 80, 89, 38, 11});
    if (name == "lum-n13") return Compose({112, 22, 62, kDorian, kChordsB, 4, 73, 48, 33, 13});
    if (name == "lum-n03") return Compose({150, 34, 67, kMixolydian, kChordsC, 4, 81, 5, 34, 3});
    throw std::runtime_error("no such tune: " + name);
}

}  // namespace media
