// Inside the headless host: its audio output, pulled as the virtual clock moves.
#pragma once

#include "platform/dsound/audio_backend.h"
#include "platform/types.h"

extern const AudioHostOps kHeadlessAudioOps;

// The virtual clock stands at `now` microseconds: pulls the frames due since
// the last pull (never under the host's own lock).
void HeadlessAudioClockMoved(ULONGLONG now);
// Forgets what was kept and counts time from 0 again.
void HeadlessAudioReset();
