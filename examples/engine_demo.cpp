// Starts the engine in a window through its public entries, keeps the message
// pump running until the window is closed or Escape is pressed (on the
// headless host: for 60 passes), reports what the engine answers, and ends it
// again.
// S plays an effect and a MIDI tune loops meanwhile (see demo_sound below).
// The engine writes its log to AppLog.txt in the working directory.
#include "engine/Telva.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>


// Sound: an effect on the S key and a MIDI tune looping from the start, both
// taken from the game's media folder (made by tools/media beside the game
// program: build/<config>/game/media). Set TELVA_DEMO_MEDIA to use another.
namespace demo_sound {

constexpr int kPlayBack = 1;  // play and return at once
constexpr int kPlayLoop = 3;  // play again from the start at the end
constexpr int kKeyS = 0x1F;

int effect = -1;
bool keyWasDown = false;

std::string MediaFolder()
{
    if (const char* chosen = std::getenv("TELVA_DEMO_MEDIA")) return chosen;
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./engine_demo");
    dir.erase(dir.find_last_of('/') + 1);
    return dir + "../game/media";
}

void Start()
{
    const std::string media = MediaFolder();
    effect = LoadSoundHandle((media + "/decide2.wav").c_str(), 3);
    const int tune = PlayMusicFile((media + "/lum-n11.mid").c_str(), kPlayLoop);
    std::printf("Sound: effect %s (press S), tune %s, from %s.\n", effect != -1 ? "loaded" : "NOT loaded",
                tune == 0 ? "looping" : "NOT playing", media.c_str());
    std::fflush(stdout);
}

// One pass: the effect plays on each press of S (three copies may overlap).
void Pass()
{
    const bool down = TestKeyDown(kKeyS) != 0;
    if (down && !keyWasDown && effect != -1) {
        PlaySoundHandle(effect, kPlayBack, 1);
    }
    keyWasDown = down;
}

void End()
{
    StopMusicFile();
    if (effect != -1) StopSoundHandle(effect);
}

}  // namespace demo_sound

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
    demo_sound::Start();
    while ((!headless || passes < 60) && ProcessMessage() == 0 && TestKeyDown(kEscapeKey) == 0) {
        ++passes;
        // Pad 1 with the keyboard: arrows, Z, X, Space and the pad's stick and buttons.
        if (int bits = ReadPadInputBits(0x1001); bits != padBits) {
            std::printf("pad bits 0x%x, any input %d\n", bits, ScanAnyInput());
            std::fflush(stdout);
            padBits = bits;
        }
        demo_sound::Pass();
        // Nothing is drawn yet: about one pass a frame.
        const timespec frame = {0, 16000000};
        nanosleep(&frame, nullptr);
    }
    int elapsed = GetMillisecondCount(0) - start;
    std::printf("Engine started: screen %d x %d, %d pump passes in %d ms, random 0-99: %d.\n", width, height,
                passes, elapsed, PickRandomNumber(99));
    std::printf("Drawing is not built yet: ClearScreen gives %d, PresentScreen %d.\n", ClearScreen(),
                PresentScreen());
    demo_sound::End();
    TermEngine();
    std::printf("Engine ended; the log is in AppLog.txt.\n");
    return 0;
}
