// Sound effects: synthesised in code, then written as MPEG layer III (through
// libmp3lame), as PCM WAVE, or as IMA ADPCM WAVE.
#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <lame/lame.h>

#include "tools/media/media.h"

namespace media {

namespace {

// Builds short effects as mono float samples and turns them into finished sound files in memory.
// MakeEffect looks up a recipe by name, mixes tones and noise bursts into one Synth buffer and
// returns the levelled result. The three encoders are independent of each other and take that
// sample vector, going through ToPcm16 before they write bytes. Samples carry no rate of their
// own, so a caller has to hand the encoder the same rate it gave MakeEffect, or pitch and length
// change.
constexpr double kTwoPi = 6.283185307179586;

struct Synth {
    int Rate;
    std::vector<float> Out;
    // The length is cut to whole samples and starts silent, because Tone and NoiseBurst add to
    // what is there; 0.5 s at 44100 gives 22050 zeros.
    Synth(int rate, double seconds) : Rate(rate), Out(std::size_t(rate * seconds), 0.0f) {}
    std::size_t Count() const { return Out.size(); }
    double Time(std::size_t i) const { return double(i) / Rate; }

    // A tone whose frequency slides from f0 to f1 over [start, start+length),
    // with a short attack and an exponential decay; shape 0 sine, 1 square-ish, 2 triangle.
    void Tone(double start, double length, double f0, double f1, double gain, double decay, int shape = 0)
    {
        std::size_t first = std::size_t(start * Rate);
        // A part that runs past the buffer is cut here, and then loses its fade-out, which is
        // timed from length and not from the buffer's end.
        std::size_t last = std::min(Count(), std::size_t((start + length) * Rate));
        double phase = 0;
        for (std::size_t i = first; i < last; ++i) {
            double t = double(i - first) / Rate;
            double f = f0 + (f1 - f0) * (t / length);
            // Phase is summed step by step because the frequency moves. Using f * t instead would
            // slide twice as far: 420 to 980 would end at 1540.
            phase += f / Rate;
            double p = phase - std::floor(phase);
            // With p in [0, 1), the triangle runs from -1 at p = 0 to 1 at p = 0.5 and back; tanh
            // flattens the sine's peaks to about 0.7.
            double v = shape == 0   ? std::sin(kTwoPi * p)
                       : shape == 1 ? std::tanh(4 * std::sin(kTwoPi * p)) * 0.7
                                    : 1 - 4 * std::fabs(p - 0.5);
            double env = std::min(1.0, t / 0.004) * std::exp(-t * decay);
            // The last 10 ms fade linearly to zero, since the exponential decay alone leaves a
            // remainder that would end in a click.
            double tail = std::min(1.0, (length - t) / 0.01);
            Out[i] += float(v * env * tail * gain);
        }
    }

    // Adds filtered noise under the same kind of envelope as Tone, with a 2 ms attack. The seed
    // selects the noise, so overlapping bursts are given different ones.
    void NoiseBurst(double start, double length, double gain, double decay, double smooth, std::uint32_t seed)
    {
        Noise n(seed);
        std::size_t first = std::size_t(start * Rate);
        std::size_t last = std::min(Count(), std::size_t((start + length) * Rate));
        double low = 0;
        for (std::size_t i = first; i < last; ++i) {
            double t = double(i - first) / Rate;
            // One-pole low-pass: low moves by the fraction smooth towards each new value, so small
            // fractions sound duller and 1 would pass the noise unfiltered. It works per sample,
            // so the tone colour shifts with Rate.
            low += (n.Unit() - low) * smooth;
            double env = std::min(1.0, t / 0.002) * std::exp(-t * decay);
            double tail = std::min(1.0, (length - t) / 0.01);
            Out[i] += float(low * env * tail * gain);
        }
    }

    // Scales the whole mix by one factor when its peak exceeds 0.9, which keeps the balance
    // between parts where clipping would distort it. A peak of 1.2 gives a factor of 0.75; quieter
    // mixes and silence stay as they are.
    std::vector<float> Done()
    {
        float peak = 0;
        for (float v : Out) peak = std::max(peak, std::fabs(v));
        if (peak > 0.9f)
            for (float& v : Out) v *= 0.9f / peak;
        return Out;
    }
};

// Equal temperament around note 69 at 440 Hz; 12 notes up doubles the frequency, so 81 gives 880.
double Note(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

}  // namespace

// Names are matched exactly and an unknown one throws. Recipe times are in seconds, so the rate
// changes the sample count but not the timing.
std::vector<float> MakeEffect(const std::string& name, int rate)
{
    if (name == "se-024") {  // a creature comes back: a rising blip
        Synth s(rate, 0.3);
        s.Tone(0, 0.28, 420, 980, 0.5, 9, 2);
        s.Tone(0.06, 0.2, 840, 1960, 0.2, 12);
        return s.Done();
    }
    if (name == "se-065") {  // eaten: a falling chomp
        Synth s(rate, 0.45);
        s.Tone(0, 0.42, 320, 70, 0.6, 6, 1);
        s.NoiseBurst(0, 0.12, 0.5, 30, 0.3, 65);
        s.NoiseBurst(0.16, 0.1, 0.35, 35, 0.3, 66);
        return s.Done();
    }
    if (name == "se-013") {  // saved: a short bright ping
        Synth s(rate, 0.18);
        s.Tone(0, 0.18, Note(88), Note(88), 0.5, 22);
        s.Tone(0, 0.18, Note(95), Note(95), 0.25, 30);
        return s.Done();
    }
    if (name == "bigshot1") {  // caught: a blast with a low boom
        Synth s(rate, 1.8);
        // The long burst is heavily smoothed for the body, the short one lightly for the crack.
        // Their gains add up to more than 1 with the tone, which Done may have to scale back.
        s.NoiseBurst(0, 1.8, 0.9, 2.6, 0.12, 1);
        s.NoiseBurst(0, 0.3, 0.5, 12, 0.7, 2);
        s.Tone(0, 1.6, 110, 35, 0.7, 2.2);
        return s.Done();
    }
    if (name == "decide2") {  // start and notices: a two-note chime
        Synth s(rate, 0.5);
        s.Tone(0, 0.2, Note(81), Note(81), 0.45, 10);
        s.Tone(0.1, 0.4, Note(88), Note(88), 0.45, 8);
        s.Tone(0.1, 0.4, Note(100), Note(100), 0.1, 14);
        return s.Done();
    }
    if (name == "soft-m02") {  // time is up: a gentle falling phrase
        Synth s(rate, 3.4);
        const int notes[] = {79, 76, 72, 74, 71, 67, 72};
        for (int i = 0; i < 7; ++i) {
            double at = i * 0.36;
            // Notes of 0.5 s start 0.36 s apart, so neighbours overlap by 0.14 s.
            double len = i == 6 ? 1.2 : 0.5;
            s.Tone(at, len, Note(notes[i]), Note(notes[i]), 0.35, 3.5, 2);
            s.Tone(at, len, Note(notes[i] - 12), Note(notes[i] - 12), 0.15, 3);
        }
        // 2.16 is the start of the seventh note, 6 * 0.36, so the bass must move if the spacing
        // changes. Both end at 3.36, inside the 3.4 s buffer.
        s.Tone(2.16, 1.2, Note(48), Note(48), 0.25, 2);
        s.Tone(2.16, 1.2, Note(55), Note(55), 0.15, 2);
        return s.Done();
    }
    if (name == "clear2") {  // new record: a rising fanfare
        Synth s(rate, 3.4);
        const int notes[] = {60, 64, 67, 72, 67, 72, 76, 79};
        for (int i = 0; i < 8; ++i) {
            double at = i * 0.18;
            double len = i == 7 ? 1.8 : 0.3;
            s.Tone(at, len, Note(notes[i]), Note(notes[i]), 0.3, i == 7 ? 1.6 : 5, 1);
            s.Tone(at, len, Note(notes[i] + 12), Note(notes[i] + 12), 0.1, 6);
        }
        // Enters with the eighth note at 7 * 0.18 = 1.26 and ends at 3.26, before the buffer does.
        s.Tone(1.26, 2.0, Note(48), Note(48), 0.25, 1.4, 2);
        s.Tone(1.26, 2.0, Note(64), Note(64), 0.15, 1.4, 2);
        return s.Done();
    }
    if (name == "loop3") {  // ranking: a calm arpeggio that loops on itself
        // 8 beats of 0.75 s; every note ends inside the loop.
        Synth s(rate, 6.0);
        const int chords[4][3] = {{57, 60, 64}, {53, 57, 60}, {55, 59, 62}, {52, 55, 59}};
        for (int bar = 0; bar < 4; ++bar) {
            for (int k = 0; k < 6; ++k) {
                // The chord is played twice, the second time an octave up: bar 0 gives 57, 60, 64,
                // 69, 72, 76.
                int n = chords[bar][k % 3] + (k >= 3 ? 12 : 0);
                // Six steps of 0.25 s fill a 1.5 s bar. The last note starts at 5.75 and ends at
                // 5.99, so nothing is cut at the loop point.
                double at = bar * 1.5 + k * 0.25;
                s.Tone(at, 0.24, Note(n), Note(n), 0.3, 6, 2);
            }
            s.Tone(bar * 1.5, 1.45, Note(chords[bar][0] - 12), Note(chords[bar][0] - 12), 0.25, 1.5);
        }
        return s.Done();
    }
    if (name == "se-001") {  // the exit ripple: a shimmering rise
        Synth s(rate, 1.0);
        s.Tone(0, 1.0, 300, 1400, 0.35, 2.5);
        s.Tone(0, 1.0, 450, 2100, 0.2, 3, 2);
        s.Tone(0.05, 0.95, 600, 2800, 0.12, 3.5);
        return s.Done();
    }
    if (name == "sinpi") {  // the entrance count-down: a mysterious bell chord
        Synth s(rate, 1.3);
        const int notes[] = {74, 78, 81, 85};
        for (int i = 0; i < 4; ++i) {
            // Each note starts 70 ms later but is shortened by as much, so all of them end
            // together at 1.2 s.
            s.Tone(i * 0.07, 1.2 - i * 0.07, Note(notes[i]), Note(notes[i]) * 1.003, 0.22, 2.5);
            // 2.76 is not a whole multiple of the base note, which gives the metallic, bell-like
            // overtone.
            s.Tone(i * 0.07, 1.2 - i * 0.07, Note(notes[i]) * 2.76, Note(notes[i]) * 2.76, 0.06, 5);
        }
        return s.Done();
    }
    throw std::runtime_error("no such effect: " + name);
}

namespace {

// Low byte first, as RIFF files require, whatever the byte order of the host.
void Put16(Bytes& out, unsigned v)
{
    out.push_back(std::uint8_t(v));
    out.push_back(std::uint8_t(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(v >> (8 * i)));
}

// Copies exactly four characters without a terminator, so shorter tags need padding, as in "fmt ".
void PutTag(Bytes& out, const char* tag)
{
    for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t(tag[i]));
}

// Clamps before narrowing, because converting an out-of-range double to an integer is undefined.
// 0.5 becomes 16384, and anything above 1 becomes 32767.
std::int16_t ToPcm16(float v)
{
    double s = std::round(double(v) * 32767.0);
    return std::int16_t(std::clamp(s, -32768.0, 32767.0));
}

}  // namespace

// Encodes mono at a constant 96 kbit/s. The settings have to be made before lame_init_params,
// which must succeed before any samples go in.
Bytes EncodeMp3(const std::vector<float>& samples, int sampleRate)
{
    lame_global_flags* gf = lame_init();
    if (!gf) throw std::runtime_error("lame_init failed");
    lame_set_num_channels(gf, 1);
    lame_set_in_samplerate(gf, sampleRate);
    lame_set_out_samplerate(gf, sampleRate);
    lame_set_mode(gf, MONO);
    lame_set_brate(gf, 96);
    lame_set_VBR(gf, vbr_off);
    lame_set_quality(gf, 2);
    // Without the info frame and the ID3 tag the result holds just audio frames, and nothing has
    // to be patched in afterwards.
    lame_set_bWriteVbrTag(gf, 0);
    lame_set_write_id3tag_automatic(gf, 0);
    if (lame_init_params(gf) < 0) {
        lame_close(gf);
        throw std::runtime_error("lame_init_params failed");
    }
    std::vector<short> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = ToPcm16(samples[i]);
    // Room for the worst case of the encode call plus 7200 bytes for the flush: 44100 samples
    // reserve 55125 + 14400 = 69525 bytes.
    Bytes out(samples.size() * 5 / 4 + 7200 + 7200);
    int n = lame_encode_buffer(gf, pcm.data(), pcm.data(), int(pcm.size()), out.data(), int(out.size()));
    if (n < 0) {
        lame_close(gf);
        throw std::runtime_error("lame_encode_buffer failed");
    }
    // The encoder still holds samples back at this point; without the flush the end of the sound
    // would be missing. Its output goes right behind the first n bytes.
    int m = lame_encode_flush(gf, out.data() + n, int(out.size()) - n);
    lame_close(gf);
    if (m < 0) throw std::runtime_error("lame_encode_flush failed");
    out.resize(std::size_t(n + m));
    return out;
}

Bytes EncodeWavePcm(const std::vector<float>& samples, int sampleRate)
{
    const std::uint32_t dataSize = std::uint32_t(samples.size() * 2);
    Bytes out;
    PutTag(out, "RIFF");
    // Counts everything after this field: 36 header bytes plus the samples. 11025 samples make
    // 22050 data bytes and a value of 22086.
    Put32(out, 4 + 8 + 16 + 8 + dataSize);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);
    Put32(out, std::uint32_t(sampleRate));
    Put32(out, std::uint32_t(sampleRate) * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, dataSize);
    for (float v : samples) Put16(out, std::uint16_t(ToPcm16(v)));
    return out;
}

namespace {

// Quantiser steps shared with every IMA decoder, so the values are fixed by the format. Index
// picks one and has to stay within 0 to 88.
constexpr int kImaSteps[89] = {7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
                               25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
                               88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
                               307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
                               1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
                               3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
                               12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
// Small codes (0 to 3) shrink the step by one entry, large ones grow it by up to eight. Both
// halves are equal because the sign bit has no influence.
constexpr int kImaIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// Tracks what a decoder will have rebuilt so far, so encoder and decoder stay in step.
struct ImaState {
    int Predictor = 0;
    int Index = 0;

    // Bit 3 is the sign; the other bits test the difference against step, step/2 and step/4. From
    // the initial state, sample 10 meets step 7 and gives code 6: Predictor becomes 7 + 3 = 10 and
    // Index 6.
    int Encode(int sample)
    {
        int step = kImaSteps[Index];
        int diff = sample - Predictor;
        int code = 0;
        if (diff < 0) {
            code = 8;
            diff = -diff;
        }
        // The decoder adds this eighth for every code, so even code 0 moves the prediction: by 2
        // at step 16.
        int delta = step >> 3;
        if (diff >= step) {
            code |= 4;
            diff -= step;
            delta += step;
        }
        step >>= 1;
        if (diff >= step) {
            code |= 2;
            diff -= step;
            delta += step;
        }
        step >>= 1;
        if (diff >= step) {
            code |= 1;
            delta += step;
        }
        // Moves by the quantised delta and not to the real sample, so rounding errors are
        // corrected by later codes and do not pile up.
        Predictor += (code & 8) ? -delta : delta;
        Predictor = std::clamp(Predictor, -32768, 32767);
        Index = std::clamp(Index + kImaIndex[code], 0, 88);
        return code;
    }
};

}  // namespace

// Mono IMA ADPCM: blocks of 512 bytes, each a 4-byte header (first sample,
// step index) and 1016 samples as 4-bit codes, low nibble first.
Bytes EncodeWaveImaAdpcm(const std::vector<float>& samples, int sampleRate)
{
    constexpr int kBlockAlign = 512;
    // 508 code bytes hold 1016 samples, and the header holds one more: 1017.
    constexpr int kSamplesPerBlock = (kBlockAlign - 4) * 2 + 1;
    std::vector<int> pcm(samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) pcm[i] = ToPcm16(samples[i]);
    // Rounds up, and the lambda below supplies zeros beyond the end: 2000 samples take 2 blocks
    // with 34 zeros. Empty input gives no blocks.
    const std::size_t blocks = (pcm.size() + kSamplesPerBlock - 1) / kSamplesPerBlock;
    Bytes data;
    ImaState state;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::size_t base = b * kSamplesPerBlock;
        auto at = [&](std::size_t i) { return i < pcm.size() ? pcm[i] : 0; };
        // Each block restarts from an exact sample, while Index carries over from the block
        // before. Both go into the header, so a block can be decoded by itself.
        state.Predictor = at(base);
        Put16(data, std::uint16_t(std::int16_t(state.Predictor)));
        data.push_back(std::uint8_t(state.Index));
        data.push_back(0);
        for (int k = 0; k < kSamplesPerBlock - 1; k += 2) {
            // The earlier sample must be encoded first, since each call changes the state the next
            // one depends on.
            int lo = state.Encode(at(base + 1 + k));
            int hi = state.Encode(at(base + 2 + k));
            data.push_back(std::uint8_t(lo | (hi << 4)));
        }
    }
    Bytes out;
    PutTag(out, "RIFF");
    Put32(out, std::uint32_t(4 + 8 + 20 + 8 + 4 + 8 + data.size()));
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 20);
    Put16(out, 0x11);  // IMA ADPCM
    Put16(out, 1);
    Put32(out, std::uint32_t(sampleRate));
    // Average bytes per second, rounded down: 22050 * 512 / 1017 gives 11100.
    Put32(out, std::uint32_t(std::uint64_t(sampleRate) * kBlockAlign / kSamplesPerBlock));
    Put16(out, kBlockAlign);
    Put16(out, 4);
    // Size of the format extension that follows, which is the two-byte sample count per block.
    Put16(out, 2);
    Put16(out, kSamplesPerBlock);
    PutTag(out, "fact");
    Put32(out, 4);
    // The real sample count, without the zeros that fill the last block, so a player can tell
    // where the sound ends.
    Put32(out, std::uint32_t(pcm.size()));
    PutTag(out, "data");
    Put32(out, std::uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

}  // namespace media
