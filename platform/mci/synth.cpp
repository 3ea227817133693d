// The synthesiser on FluidSynth, without an audio driver of its own: the
// mixer pulls its samples.
#include "platform/mci/synth.h"

#include <fluidsynth.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/dsound/dsound.h"

namespace {

// Keeps one FluidSynth instance for the whole program and feeds it MIDI messages. MidiSynthReady
// must run first: it makes the single attempt to build the synth, and until it succeeds the
// message, reset and render calls do nothing. Messages change the synth's state, and rendering
// turns that state into samples that are added to the caller's mix. Nothing here locks, so callers
// must keep these calls from overlapping.
struct Synth {
    bool tried = false;
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    std::vector<std::int16_t> scratch;
};

Synth& S()
{
    static Synth* s = new Synth;
    return *s;
}

const char* SoundFontPath()
{
    // An environment variable that is set but empty counts as unset and gives the default path.
    const char* chosen = std::getenv("TELVA_SOUNDFONT");
    if (chosen != nullptr && chosen[0] != '\0') {
        return chosen;
    }
    return "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

}  // namespace

bool MidiSynthReady()
{
    Synth& s = S();
    if (s.tried) {
        return s.synth != nullptr;
    }
    // Set before the attempt, so a failure is remembered as well and later calls neither retry nor
    // print the message again.
    s.tried = true;
    // FluidSynth's own messages stay quiet; a missing SoundFont is said once below.
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
        fluid_set_log_function(level, nullptr, nullptr);
    }
    s.settings = new_fluid_settings();
    if (s.settings == nullptr) {
        return false;
    }
    fluid_settings_setnum(s.settings, "synth.sample-rate", static_cast<double>(kMixerOutputRate));
    fluid_settings_setnum(s.settings, "synth.gain", 0.6);
    s.synth = new_fluid_synth(s.settings);
    if (s.synth == nullptr || fluid_synth_sfload(s.synth, SoundFontPath(), 1) == FLUID_FAILED) {
        std::fprintf(stderr, "no General MIDI SoundFont at %s: MIDI music plays silently\n", SoundFontPath());
        if (s.synth != nullptr) {
            delete_fluid_synth(s.synth);
            // The null pointer is what the other functions test, so a synth without a SoundFont
            // must not stay here.
            s.synth = nullptr;
        }
        return false;
    }
    return true;
}

void MidiSynthMessage(BYTE status, BYTE data1, BYTE data2)
{
    fluid_synth_t* synth = S().synth;
    if (synth == nullptr) {
        return;
    }
    const int channel = status & 0x0F;
    switch (status & 0xF0) {
    case 0x80:
        fluid_synth_noteoff(synth, channel, data1);
        break;
    case 0x90:
        // In MIDI a note-on with velocity 0 means note-off.
        if (data2 == 0) {
            fluid_synth_noteoff(synth, channel, data1);
        } else {
            fluid_synth_noteon(synth, channel, data1, data2);
        }
        break;
    case 0xA0:
        fluid_synth_key_pressure(synth, channel, data1, data2);
        break;
    case 0xB0:
        fluid_synth_cc(synth, channel, data1, data2);
        break;
    case 0xC0:
        fluid_synth_program_change(synth, channel, data1);
        break;
    case 0xD0:
        fluid_synth_channel_pressure(synth, channel, data1);
        break;
    case 0xE0:
        // Two 7-bit halves, low one first: data1 0x00 and data2 0x40 give 8192, the centre of the
        // 14-bit range.
        fluid_synth_pitch_bend(synth, channel, data1 | data2 << 7);
        break;
    default:
        break;
    }
}

void MidiSynthReset()
{
    if (S().synth != nullptr) {
        fluid_synth_system_reset(S().synth);
    }
}

void MidiSynthRender(std::int32_t* mix, DWORD frames)
{
    Synth& s = S();
    if (s.synth == nullptr || frames == 0) {
        return;
    }
    s.scratch.resize(static_cast<std::size_t>(frames) * 2);
    // Both channels go into one buffer with stride 2, left from index 0 and right from index 1, so
    // the samples come out interleaved.
    fluid_synth_write_s16(s.synth, static_cast<int>(frames), s.scratch.data(), 0, 2, s.scratch.data(), 1, 2);
    for (std::size_t i = 0; i < s.scratch.size(); ++i) {
        // Adds to what is already in the mix, which must hold frames * 2 values.
        mix[i] += s.scratch[i];
    }
}
