// The SDL host: the real machine's clocks and debugger output, and a real
// window system through SDL (sdl_window.cpp).
#include "platform/host/host.h"
#include "platform/host/sdl/sdl_audio.h"
#include "platform/host/sdl/sdl_input.h"
#include "platform/host/sdl/sdl_present.h"
#include "platform/host/sdl/sdl_window.h"

const HostOps& SdlHost()
{
    static const HostOps host = {
        .name = "sdl",
        .TimerMilliseconds = HostRealTimerMilliseconds,
        .PerfCounter = HostRealPerfCounter,
        .PerfFrequency = HostRealPerfFrequency,
        .TimeStampCounter = HostRealTimeStampCounter,
        .TimerMinPeriod = HostRealTimerMinPeriod,
        .Sleep = HostRealSleep,
        .LocalTime = HostRealLocalTime,
        .DebugOutput = HostRealDebugOutput,
        .window = &SdlWindowHostOps(),
        .input = &SdlInputHostOps(),
        .present = &SdlPresentHostOps(),
        .audio = &SdlAudioHostOps(),
    };
    return host;
}
