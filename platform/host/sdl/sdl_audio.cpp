// The SDL host's audio output: a real device whose callback pulls the mix.
// The callback takes only the mixer's own lock (AudioMixerPull), never the
// engine's.
#include "platform/host/sdl/sdl_audio.h"

#include <SDL.h>

#include <cstdio>

namespace {

// Plays the mixer's output through one SDL device, kept here from Open to Close. Open starts the
// device, after which SDL calls Callback on its own thread whenever it needs more sound, and
// Callback fills the buffer from the mixer. 0 means that no device is open.
SDL_AudioDeviceID g_device = 0;

void Callback(void* /*userData*/, Uint8* stream, int length)
{
    // A frame is two 16-bit samples, 4 bytes: a 4096-byte buffer asks for 1024 frames.
    AudioMixerPull(reinterpret_cast<std::int16_t*>(stream), static_cast<DWORD>(length / 4));
}

bool Open(DWORD rate, DWORD* latencyFrames, bool* audible)
{
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "no audio device (%s): sound is mixed on a silent output\n", SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(rate);
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = Callback;
    SDL_AudioSpec have{};
    // The final 0 allows no format changes, so SDL converts where the hardware differs and
    // Callback can rely on 16-bit stereo.
    g_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (g_device == 0) {
        std::fprintf(stderr, "no audio device (%s): sound is mixed on a silent output\n", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    *latencyFrames = have.samples;
    *audible = true;
    // SDL opens devices paused.
    SDL_PauseAudioDevice(g_device, 0);
    return true;
}

void Close()
{
    if (g_device != 0) {
        SDL_CloseAudioDevice(g_device);
        g_device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
}

const AudioHostOps kOps = {Open, Close};

}  // namespace

const AudioHostOps& SdlAudioHostOps()
{
    return kOps;
}
