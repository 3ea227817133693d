// The software mixer under every sound device: the state of each secondary
// buffer, and the mix of all playing buffers and synthesisers into the
// host's output (audio_backend.h), 16-bit stereo at kMixerOutputRate.
//
// Laws, applied to every buffer:
// - Volume: attenuation v in hundredths of a decibel, gain = 10^(v / 2000);
//   v = -10000 is silence.
// - Pan: p < 0 attenuates the right channel by -p hundredths of a decibel,
//   p > 0 the left channel by p; the other channel keeps the volume's gain.
//   p = -10000 or 10000 silences one side.
// - The two channel gains are fixed-point with 16 fraction bits (65536 = 1.0),
//   rounded to nearest; a sample is multiplied by its gain and shifted right
//   by 16 (rounding towards minus infinity).
// - Rate: the buffer advances frequency / 44100 frames per output frame, in
//   32.32 fixed point; between two frames the sample is interpolated
//   linearly with a 16-bit fraction. At the buffer's own rate no
//   interpolation happens: output frame n is buffer frame n exactly. A looping
//   buffer interpolates across its seam from its last frame to its first.
// - Formats: 8-bit samples are centred at 128 and scaled by 256; a mono
//   buffer feeds both channels.
// - All buffers and synthesisers are summed in 32 bits and clipped to
//   -32768..32767 once per output sample.
//
// One lock guards every buffer's state; the audio thread holds it only while
// it mixes one pull, and the sound device's calls hold it only briefly.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/dsound.h"

struct SoundMemory {
    std::vector<std::uint8_t> bytes;
};

struct SoundBufferState {
    std::shared_ptr<SoundMemory> memory;
    WAVEFORMATEX format{};
    DWORD flags = 0;
    DWORD size = 0;    // bytes
    DWORD frames = 0;  // size / nBlockAlign
    bool playing = false;
    bool looping = false;
    bool lost = false;
    std::uint64_t position = 0;  // frames, 32.32 fixed point
    LONG volume = 0;
    LONG pan = 0;
    DWORD frequency = 0;  // 0: the format's rate
    unsigned number = 0;  // 1, 2, ... in the order buffers were made (the trace's name of it)
    std::int32_t gainLeft = 65536;
    std::int32_t gainRight = 65536;
    std::vector<DSBPOSITIONNOTIFY> notify;
};

// A synthesiser that adds into the mix (the MIDI sequencer). Render runs on
// the pulling thread outside the buffers' lock: it adds `frames` stereo frames
// into `mix` when `audible`, and otherwise only advances its own time.
// AfterPull runs once a pull has released every lock (notifications go out there).
struct MixerSynth {
    void (*Render)(void* context, std::int32_t* mix, DWORD frames, bool audible);
    void (*AfterPull)(void* context);
    void* context;
};

std::mutex& MixerLock();

// Under MixerLock: buffers that take part in the mix.
void MixerAddBuffer(SoundBufferState* buffer);
void MixerRemoveBuffer(SoundBufferState* buffer);
// Under MixerLock: runs `action` after the lock is released (by the pull that
// is running, or at once by MixerRunDeferred for the device's own calls).
void MixerDefer(std::function<void()> action);
// Runs the deferred actions (never under MixerLock).
void MixerRunDeferred();

void MixerAddSynth(const MixerSynth& synth);
void MixerRemoveSynth(void* context);

// The next buffer number (1 for the first buffer the program makes).
unsigned MixerNextBufferNumber();
// One line of the run's trace for a sound starting or ending, for example
// "sound 3 start", "sound 3 end" (played to its end), "sound 3 stop" (stopped
// or released while playing), "music 1 end". Never under MixerLock.
void MixerTraceSound(const char* kind, unsigned number, const char* event);

// Gains from volume and pan (the laws above).
void MixerUpdateGains(SoundBufferState* buffer);

// The host's output, opened by the first initialised device and closed with
// the last. Open: true when the host pulls (a device or the headless clock).
bool MixerOutputOpen();
void MixerOutputClose();
// Frames between a pull and its sound.
DWORD MixerLatencyFrames();
// True when the output is a real device (synthesisers render sound).
bool MixerOutputAudible();
