// Starts the engine in a window through its public entries, keeps the message
// pump running until the window is closed or Escape is pressed (on the
// headless host: for 60 passes), reports what the engine answers, and ends it
// again.
// The engine writes its log to AppLog.txt in the working directory.
#include "engine/Telva.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

int main()
{
    const char* host = std::getenv("TELVA_HOST");
    const bool headless = host != nullptr && std::strcmp(host, "headless") == 0;
    ChangeWindowMode(1);
    SetMainWindowCaption("Telva engine demonstration");
    SetMainWindowIcon(101);
    if (InitEngine() == -1) {
        std::printf("The engine could not start; AppLog.txt says why.\n");
        return 1;
    }
    int width = 0;
    int height = 0;
    GetScreenSize(&width, &height);
    int passes = 0;
    int start = GetMillisecondCount(0);
    constexpr int kEscapeKey = 0x01;
    int padBits = 0;
    while ((!headless || passes < 60) && ProcessMessage() == 0 && TestKeyDown(kEscapeKey) == 0) {
        ++passes;
        // Pad 1 with the keyboard: arrows, Z, X, Space and the pad's stick and buttons.
        if (int bits = ReadPadInputBits(0x1001); bits != padBits) {
            std::printf("pad bits 0x%x, any input %d\n", bits, ScanAnyInput());
            std::fflush(stdout);
            padBits = bits;
        }
        // Nothing is drawn yet: about one pass a frame.
        const timespec frame = {0, 16000000};
        nanosleep(&frame, nullptr);
    }
    int elapsed = GetMillisecondCount(0) - start;
    std::printf("Engine started: screen %d x %d, %d pump passes in %d ms, random 0-99: %d.\n", width, height,
                passes, elapsed, PickRandomNumber(99));
    std::printf("Drawing and sound are not built yet: ClearScreen gives %d, PresentScreen %d, "
                "LoadSoundHandle %d.\n",
                ClearScreen(), PresentScreen(), LoadSoundHandle("media\\se.wav", 3));
    TermEngine();
    std::printf("Engine ended; the log is in AppLog.txt.\n");
    return 0;
}
