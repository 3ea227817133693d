// The SDL host: the real machine's clocks and debugger output, and a real
// window system through SDL (sdl_window.cpp).
#include "platform/host/host.h"
#include "platform/host/sdl/sdl_audio.h"
#include "platform/host/sdl/sdl_window.h"

extern "C" const HostOps* TelvaSdlHost()
{
    static const HostOps host = {
    "sdl",
    HostRealTimerMilliseconds,
    HostRealPerfCounter,
    HostRealPerfFrequency,
    HostRealTimeStampCounter,
    HostRealTimerMinPeriod,
    HostRealSleep,
    HostRealLocalTime,
    HostRealDebugOutput,
    &SdlWindowHostOps(),
    &SdlAudioHostOps(),
    };
    return &host;
}
