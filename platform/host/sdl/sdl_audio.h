// The SDL host's audio output (platform/dsound/audio_backend.h).
#pragma once

#include "platform/dsound/audio_backend.h"

const AudioHostOps& SdlAudioHostOps();
