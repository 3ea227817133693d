// The engine's demonstration: starts the engine in a window through its
// public entries and draws a scene every frame into the back screen, presented
// once per frame and paced to the display's refresh rate.
//
// Keys: Escape ends, Alt+Enter switches between window and full screen, the
// number keys 1-9 choose a scene (1 the test pattern, 2 pictures and text,
// 3 a movie), S plays a sound effect while a MIDI tune loops (see demo_sound
// below). While the window is in the background it shows the game's title
// picture. On the headless host it runs 120 frames and ends by itself. Options:
// --full starts in full screen, --frames N ends after N frames, --scene N
// starts with scene N. The engine writes its log to AppLog.txt in the working
// directory.
//
// Each scene is one function of the frame number; to show something new, add
// a function and a line in kScenes.
#include "engine/Telva.h"

#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// DirectInput key codes.
constexpr int kKeyEscape = 0x01;
constexpr int kKey1 = 0x02;
constexpr int kKeyReturn = 0x1C;
constexpr int kKeyLeftAlt = 0x38;
constexpr int kKeyRightAlt = 0xB8;

constexpr double kPi = 3.14159265358979323846;

struct DemoFrame {
    int number;   // frames drawn before this one
    int width;    // screen size
    int height;
};

int Rgb(int r, int g, int b)
{
    return MakeScreenColor(r, g, b);
}

// Colour bars, grey and colour ramps fine enough to show the 16-bit steps, a
// box bouncing off the edges, a circle on an orbit, a scrolling checker row,
// the frame number in binary as a row of lamps and a one-pixel frame on the
// screen's edge: every part of it moves or shows a pixel-exact edge.
void DrawTestPattern(const DemoFrame& f)
{
    const int w = f.width;
    const int h = f.height;
    static const int kBars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                    {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    const int barsBottom = h / 3;
    for (int i = 0; i < 8; ++i) {
        PaintBox(w * i / 8, 0, w * (i + 1) / 8, barsBottom, Rgb(kBars[i][0], kBars[i][1], kBars[i][2]), 1);
    }
    // Ramps: 64 steps each, grey, red, green, blue.
    const int rampTop = barsBottom;
    const int rampHeight = h / 16;
    for (int band = 0; band < 4; ++band) {
        for (int i = 0; i < 64; ++i) {
            const int v = i * 255 / 63;
            const int r = band == 0 || band == 1 ? v : 0;
            const int g = band == 0 || band == 2 ? v : 0;
            const int b = band == 0 || band == 3 ? v : 0;
            PaintBox(w * i / 64, rampTop + band * rampHeight, w * (i + 1) / 64, rampTop + (band + 1) * rampHeight,
                     Rgb(r, g, b), 1);
        }
    }
    // A checker row scrolling left by two pixels a frame.
    const int checkerTop = rampTop + 4 * rampHeight;
    const int cell = 16;
    const int shift = (f.number * 2) % (2 * cell);
    for (int x = -shift, i = 0; x < w; x += cell, ++i) {
        PaintBox(x, checkerTop, x + cell, checkerTop + cell, (i & 1) != 0 ? Rgb(255, 255, 255) : Rgb(0, 0, 0), 1);
    }
    // The playfield below: dark blue, a bouncing box and an orbiting circle.
    const int fieldTop = checkerTop + cell;
    PaintBox(0, fieldTop, w, h, Rgb(0, 0, 64), 1);
    const int box = 48;
    const int spanX = w - box;
    const int spanY = h - fieldTop - box;
    const int px = (f.number * 5) % (2 * spanX);
    const int py = (f.number * 3) % (2 * spanY);
    const int bx = px < spanX ? px : 2 * spanX - px;
    const int by = fieldTop + (py < spanY ? py : 2 * spanY - py);
    PaintBox(bx, by, bx + box, by + box, Rgb(255, 160, 0), 1);
    PaintBox(bx, by, bx + box, by + box, Rgb(255, 255, 255), 0);
    const double angle = f.number * 2.0 * kPi / 180.0;
    const int cx = w / 2 + static_cast<int>(std::lround(std::cos(angle) * w / 4));
    const int cy = (fieldTop + h) / 2 + static_cast<int>(std::lround(std::sin(angle) * (h - fieldTop) / 3));
    PaintCircle(cx, cy, 24, Rgb(0, 255, 128), 1);
    PaintCircle(cx, cy, 32, Rgb(255, 255, 255), 0);
    // The frame number in binary, lowest bit on the right.
    for (int bit = 0; bit < 16; ++bit) {
        const int x = w - 20 - bit * 18;
        const bool on = ((f.number >> bit) & 1) != 0;
        PaintBox(x, h - 24, x + 14, h - 10, on ? Rgb(255, 64, 64) : Rgb(48, 16, 16), 1);
    }
    PaintBox(0, 0, w, h, Rgb(255, 0, 0), 0);
}

// Pictures and text: the game's title picture, a sprite sheet divided into
// its three cells drawn plainly, mirrored and turning, with black as the
// transparent colour; the title picture again stretched into a thumbnail, a
// window panning across a part of it, and the first cell on a swaying
// four-cornered shape; boxes and circles; Japanese and Latin text in several
// sizes, plain, edged and antialiased.
// The pictures come from the game's media folder (see MediaFolder).
// The game's media folder, made by tools/media beside the game program
// (build/<config>/game/media); TELVA_DEMO_MEDIA names another.
std::string MediaFolder()
{
    if (const char* chosen = std::getenv("TELVA_DEMO_MEDIA")) return chosen;
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./engine_demo");
    dir.erase(dir.find_last_of('/') + 1);
    return dir + "../game/media";
}

struct GraphScene {
    bool loaded = false;
    int title = -1;
    int cells[3] = {-1, -1, -1};
    int fonts[4] = {-1, -1, -1, -1};
};
GraphScene g_graphScene;

void LoadGraphScene()
{
    GraphScene& s = g_graphScene;
    s.loaded = true;
    const std::string media = MediaFolder();
    s.title = LoadGraphFromFile((media + "/title3.jpg").c_str());
    LoadDivGraphFromFile((media + "/friend2.bmp").c_str(), 3, 3, 1, 32, 32, s.cells);
    // Plain, edged and antialiased fonts (type bit 0: edged, bit 1:
    // antialiased) of the default face.
    s.fonts[0] = CreateFontToHandle(nullptr, 12, 6, 0, -1, -1, -1, -1);
    s.fonts[1] = CreateFontToHandle(nullptr, 24, 6, 1, -1, -1, -1, -1);
    s.fonts[2] = CreateFontToHandle(nullptr, 40, 8, 3, -1, 2, -1, -1);
    s.fonts[3] = CreateFontToHandle(nullptr, 64, 9, 2, -1, -1, -1, -1);
    std::printf("Pictures: title %s, sprite cells %s; fonts %s.\n", s.title != -1 ? "loaded" : "NOT loaded",
                s.cells[0] != -1 ? "loaded" : "NOT loaded", s.fonts[3] != -1 ? "made" : "NOT made");
}

void DrawGraphsAndText(const DemoFrame& f)
{
    if (!g_graphScene.loaded) LoadGraphScene();
    const GraphScene& s = g_graphScene;
    if (s.title != -1) BlitGraph(0, 0, s.title, 0);
    PaintBox(20, 150, f.width - 20, f.height - 20, Rgb(0, 0, 0), 1);
    PaintBox(20, 150, f.width - 20, f.height - 20, Rgb(255, 255, 255), 0);
    for (int i = 0; i < 3; ++i) {
        if (s.cells[i] == -1) continue;
        BlitGraph(32 + i * 40, 170, s.cells[i], 1);
        const double angle = (f.number * (i + 1)) * kPi / 90.0;
        BlitGraphRotated(292 + i * 68, 186, 1.0 + i * 0.4, angle, s.cells[i], 1, 0);
    }
    if (s.cells[1] != -1) BlitGraphMirrored(152, 170, s.cells[1], 1);
    PaintCircle(560, 190, 24 + (f.number % 30) / 3, Rgb(255, 200, 0), 0);
    PaintCircle(560, 190, 10, Rgb(255, 80, 40), 1);
    const int white = Rgb(255, 255, 255);
    // Right column: the title stretched to a quarter, a 64 x 48 window
    // panning across it, and a cell on four swaying corners.
    PaintBox(439, 229, 601, 351, white, 0);
    if (s.title != -1) {
        BlitGraphStretched(440, 230, 600, 350, s.title, 0);
        const int pan = (f.number * 2) % (2 * (640 - 64));
        const int sx = pan < 640 - 64 ? pan : 2 * (640 - 64) - pan;
        PaintBox(191, 169, 257, 219, Rgb(0, 160, 255), 0);
        BlitGraphRect(192, 170, sx, 392, 64, 48, s.title, 0, 0);
    }
    PaintBox(440, 362, 600, 450, Rgb(32, 32, 96), 1);
    PaintBox(440, 362, 600, 450, Rgb(120, 120, 255), 0);
    if (s.cells[0] != -1) {
        const double sway = std::sin(f.number * kPi / 60.0);
        const float lean = static_cast<float>(40.0 * sway);
        const float squeeze = static_cast<float>(12.0 * std::cos(f.number * kPi / 45.0));
        BlitGraphQuad(470.0f + lean, 370.0f + squeeze, 570.0f + lean, 370.0f - squeeze, 590.0f, 442.0f, 450.0f, 442.0f,
                      s.cells[0], 1);
    }
    const int edge = Rgb(0, 64, 160);
    // "Telva の表示テスト" and "文字の大きさ" in Shift-JIS.
    PutStringWithFont(40, 240, "Telva \x82\xcc\x95\x5c\x8e\xa6\x83\x65\x83\x58\x83\x67 12 px", white, s.fonts[0], 0,
                      0);
    PutStringWithFont(40, 262, "24 px edged: \x95\xb6\x8e\x9a\x82\xcc\x91\xe5\x82\xab\x82\xb3", white,
                      s.fonts[1], edge, 0);
    PutFormatStringWithFont(40, 300, Rgb(255, 255, 0), s.fonts[2], "Frame %d", f.number);
    PutStringWithFont(40, 360, "\x83\x65\x83\x4c\x83\x58\x83\x67 Aa", Rgb(120, 255, 160), s.fonts[3], 0, 0);
}

// A movie in a graph: the demonstration's movie (media/demo.avi beside this
// program, made by tools/demo_movie; TELVA_DEMO_MOVIE names another), drawn
// plainly and twice as large while it plays with its sound. It starts when
// the scene is first shown and stops at its last frame, which stays.
struct MovieScene {
    bool loaded = false;
    int graph = -1;
    int started = 0;
};
MovieScene g_movieScene;

std::string DemoMoviePath()
{
    if (const char* chosen = std::getenv("TELVA_DEMO_MOVIE")) return chosen;
    char self[PATH_MAX] = {};
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string("./engine_demo");
    dir.erase(dir.find_last_of('/') + 1);
    return dir + "media/demo.avi";
}

void DrawMovie(const DemoFrame& f)
{
    MovieScene& s = g_movieScene;
    if (!s.loaded) {
        s.loaded = true;
        const std::string path = DemoMoviePath();
        s.graph = LoadGraphFromFile(path.c_str());
        s.started = f.number;
        if (s.graph != -1) PlayMovieGraph(s.graph);
        std::printf("Movie %s: %s.\n", path.c_str(), s.graph != -1 ? "playing" : "NOT loaded");
    }
    if (!g_graphScene.loaded) LoadGraphScene();
    const int white = Rgb(255, 255, 255);
    PaintBox(0, 0, f.width, f.height, Rgb(16, 24, 48), 1);
    if (s.graph != -1) {
        BlitGraph(40, 60, s.graph, 0);
        BlitGraphRotated(400, 200, 2.0, 0.0, s.graph, 0, 0);
        PaintBox(39, 59, 201, 181, white, 0);
        PaintBox(239, 79, 561, 321, white, 0);
    }
    PutStringWithFont(40, 20, "Movie in a graph: plain and twice as large", white, g_graphScene.fonts[1], Rgb(0, 64, 160),
                      0);
    PutFormatStringWithFont(40, 360, Rgb(255, 255, 0), g_graphScene.fonts[1], "%d frames since the start",
                            f.number - s.started);
}

struct Scene {
    const char* name;
    void (*draw)(const DemoFrame&);
};

const Scene kScenes[] = {
    {"test pattern", DrawTestPattern},
    {"pictures and text", DrawGraphsAndText},
    {"movie", DrawMovie},
};
constexpr int kSceneCount = static_cast<int>(sizeof kScenes / sizeof kScenes[0]);

bool AltDown()
{
    return TestKeyDown(kKeyLeftAlt) != 0 || TestKeyDown(kKeyRightAlt) != 0;
}

}  // namespace

// Sound: an effect on the S key and a MIDI tune looping from the start, both
// taken from the game's media folder (made by tools/media beside the game
// program: build/<config>/game/media). Set TELVA_DEMO_MEDIA to use another.
namespace demo_sound {

constexpr int kPlayBack = 1;  // play and return at once
constexpr int kPlayLoop = 3;  // play again from the start at the end
constexpr int kKeyS = 0x1F;

int effect = -1;
bool keyWasDown = false;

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

int main(int argc, char** argv)
{
    const char* host = std::getenv("TELVA_HOST");
    const bool headless = host != nullptr && std::strcmp(host, "headless") == 0;
    bool full = false;
    int frameLimit = headless ? 120 : -1;
    int firstScene = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--full") == 0) {
            full = true;
        } else if (std::strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frameLimit = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--scene") == 0 && i + 1 < argc) {
            firstScene = std::atoi(argv[++i]) - 1;
        } else {
            std::fprintf(stderr, "usage: %s [--full] [--frames N] [--scene N]\n", argv[0]);
            return 2;
        }
    }
    ChangeWindowMode(full ? 0 : 1);
    SetMainWindowCaption("Telva engine demonstration");
    SetMainWindowIcon(101);
    if (InitEngine() == -1) {
        std::printf("The engine could not start; AppLog.txt says why.\n");
        return 1;
    }
    // The game's title picture stands in the window while it is in the background.
    if (SetInactivePicture((MediaFolder() + "/title3.jpg").c_str(), 0, 0) != 0) {
        std::printf("No inactive picture: %s/title3.jpg cannot be read.\n", MediaFolder().c_str());
    }
    demo_sound::Start();
    int scene = firstScene >= 0 && firstScene < kSceneCount ? firstScene : 0;
    int frames = 0;
    bool switchHeld = false;
    int padBits = 0;
    int start = GetMillisecondCount(0);
    int secondStart = start;
    int secondFrames = 0;
    while ((frameLimit < 0 || frames < frameLimit) && ProcessMessage() == 0 && TestKeyDown(kKeyEscape) == 0) {
        for (int i = 0; i < 9 && i < kSceneCount; ++i) {
            if (TestKeyDown(kKey1 + i) != 0 && scene != i) {
                scene = i;
                std::printf("scene %d: %s\n", i + 1, kScenes[i].name);
            }
        }
        const bool switchDown = AltDown() && TestKeyDown(kKeyReturn) != 0;
        if (switchDown && !switchHeld) {
            full = !full;
            const int r = ChangeWindowMode(full ? 0 : 1);
            std::printf("switched to %s (%d)\n", full ? "full screen" : "a window", r);
            // The switch starts the screen again, and every graph and font
            // handle made before it is gone: the scenes make theirs again
            // when they are next drawn (the movie from its start).
            g_graphScene = GraphScene{};
            g_movieScene = MovieScene{};
        }
        switchHeld = switchDown;
        // Pad 1 with the keyboard: arrows, Z, X, Space and the pad's stick and buttons.
        if (int bits = ReadPadInputBits(0x1001); bits != padBits) {
            std::printf("pad bits 0x%x, any input %d\n", bits, ScanAnyInput());
            padBits = bits;
        }
        demo_sound::Pass();
        DemoFrame frame{frames, 0, 0};
        GetScreenSize(&frame.width, &frame.height);
        SelectDrawTarget(-2);
        ClearScreen();
        kScenes[scene].draw(frame);
        PresentScreen();
        ++frames;
        ++secondFrames;
        const int now = GetMillisecondCount(0);
        if (now - secondStart >= 5000) {
            std::printf("%.1f frames per second\n", secondFrames * 1000.0 / (now - secondStart));
            secondStart = now;
            secondFrames = 0;
        }
        std::fflush(stdout);
    }
    const int elapsed = GetMillisecondCount(0) - start;
    int width = 0;
    int height = 0;
    GetScreenSize(&width, &height);
    std::printf("%d frames in %d ms (%.1f per second), screen %d x %d\n", frames, elapsed,
                elapsed > 0 ? frames * 1000.0 / elapsed : 0.0, width, height);
    demo_sound::End();
    TermEngine();
    std::printf("Engine ended; the log is in AppLog.txt.\n");
    return 0;
}
