// The software synthesiser behind the sequencer: General MIDI from a
// SoundFont, rendering 16-bit stereo at the mixer's rate. Used by mci.cpp
// only, always under the sequencer's lock.
#pragma once

#include <cstdint>

#include "platform/types.h"

// Loads the SoundFont on first use; false when there is none (or it fails to
// load), and then the sequencer plays silently.
bool MidiSynthReady();
void MidiSynthMessage(BYTE status, BYTE data1, BYTE data2);
// All notes off and controllers back to their defaults on every channel.
void MidiSynthReset();
// Adds `frames` rendered stereo frames into `mix`.
void MidiSynthRender(std::int32_t* mix, DWORD frames);
