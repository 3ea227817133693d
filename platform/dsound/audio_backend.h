// What the sound device needs of a host: an audio output that pulls mixed
// samples, 16-bit signed stereo, interleaved left then right.
//
// A host with a real device opens it and calls AudioMixerPull from its own
// audio thread whenever the device wants samples. The headless host pulls as
// its virtual clock moves (the samples due for the time passed) and keeps what
// it pulled for tests. A host whose device cannot be opened says so once on
// the error output and refuses the open; the mixer then pulls a silent output
// itself in real time, so that play cursors still move and nothing fails.
#pragma once

#include <cstdint>

#include "platform/types.h"

struct AudioHostOps {
    // Opens the output at `rate` frames per second. True: the host pulls from
    // now on, *latencyFrames tells how far the sound lags behind a pull, and
    // *audible whether it reaches a real device (synthesisers then render).
    bool (*Open)(DWORD rate, DWORD* latencyFrames, bool* audible);
    // Stops pulling; no AudioMixerPull runs after it returns.
    void (*Close)();
};

// The audio part of the host in use (a silent output when it offers none).
const AudioHostOps& AudioHost();

// Called by the host: mixes the next `frames` frames of every playing buffer
// and every synthesiser into `out` (2 x frames samples). Takes only the
// mixer's own lock; notifications that the pull produced (events, window
// messages) are delivered after that lock is released, before it returns.
void AudioMixerPull(std::int16_t* out, DWORD frames);
