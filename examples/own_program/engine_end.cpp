// A program of one's own that keeps the engine in a global object, as C++
// programs do with what they start, and ends it where it is told:
//   own_program_end destructor   TermEngine from the object's destructor
//   own_program_end atexit       TermEngine from an atexit handler
//   own_program_end return       main returns with the engine still up
//   own_program_end thread       a second thread calls TermEngine while main
//                                draws (it gives -1: the engine is ended by
//                                the thread that started it), then main ends it
//   own_program_end worker-exit  a worker thread calls exit() while main
//                                draws, so the object's destructor calls
//                                TermEngine on the worker (which gives -1 and
//                                leaves the engine to the process's end)
//   own_program_end signal       a SIGTERM whose handler calls exit() comes
//                                while main waits for the engine lock (a
//                                second thread holds it, playing a sound to
//                                its end), so the object's destructor calls
//                                TermEngine inside main's wait. A program
//                                should not do this (it should set a flag in
//                                the handler and leave its frame loop); the
//                                engine still ends.
// In each case the engine is busy when main returns: a sound loops, music
// streams from a file, a connection to itself is open, pictures, a font and
// text are in use, and the message thread waits for the engine lock. The
// program writes the files it loads into its current folder. It gives 0 and
// prints one line saying how the engine ended; a start-up or an entry that
// failed prints what failed and gives 1.
#include "engine/Telva.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

namespace {

struct Engine {
    bool endInDestructor = false;
    const char* where = "";
    ~Engine()
    {
        if (endInDestructor) {
            const int result = TermEngine();
            std::printf("own_program_end: TermEngine from a static destructor%s gave %d\n", where, result);
        } else {
            // The program's own clean-up takes a while, as saving does; the
            // engine left up goes on meanwhile.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
};

Engine theEngine;

void EndAtExit()
{
    const int result = TermEngine();
    std::printf("own_program_end: TermEngine from an atexit handler gave %d\n", result);
}

void ExitOnSignal(int) { std::exit(0); }

void PutLE(std::vector<unsigned char>& out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

bool WriteFile(const char* path, const std::vector<unsigned char>& bytes)
{
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// A tone of the given length and pitch, 16-bit mono at 22050 Hz.
bool WriteTone(const char* path, double seconds, double hertz)
{
    const int rate = 22050, samples = static_cast<int>(rate * seconds);
    std::vector<unsigned char> w;
    for (char c : std::string_view("RIFF")) w.push_back(static_cast<unsigned char>(c));
    PutLE(w, 36 + samples * 2, 4);
    for (char c : std::string_view("WAVEfmt ")) w.push_back(static_cast<unsigned char>(c));
    PutLE(w, 16, 4);
    PutLE(w, 1, 2);  // PCM
    PutLE(w, 1, 2);  // mono
    PutLE(w, rate, 4);
    PutLE(w, rate * 2, 4);
    PutLE(w, 2, 2);
    PutLE(w, 16, 2);
    for (char c : std::string_view("data")) w.push_back(static_cast<unsigned char>(c));
    PutLE(w, samples * 2, 4);
    for (int i = 0; i < samples; ++i) {
        const double v = 8000.0 * std::sin(2.0 * 3.14159265358979 * hertz * i / rate);
        PutLE(w, static_cast<std::uint32_t>(static_cast<std::int16_t>(v)) & 0xFFFF, 2);
    }
    return WriteFile(path, w);
}

// A 32x32 24-bit picture of colour bands.
bool WritePicture(const char* path)
{
    const int size = 32, row = size * 3;
    std::vector<unsigned char> b;
    b.push_back('B');
    b.push_back('M');
    PutLE(b, 54 + row * size, 4);
    PutLE(b, 0, 4);
    PutLE(b, 54, 4);
    PutLE(b, 40, 4);
    PutLE(b, size, 4);
    PutLE(b, size, 4);
    PutLE(b, 1, 2);
    PutLE(b, 24, 2);
    PutLE(b, 0, 4);
    PutLE(b, row * size, 4);
    PutLE(b, 2835, 4);
    PutLE(b, 2835, 4);
    PutLE(b, 0, 4);
    PutLE(b, 0, 4);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            b.push_back(static_cast<unsigned char>(x * 8));
            b.push_back(static_cast<unsigned char>(y * 8));
            b.push_back(static_cast<unsigned char>(255 - x * 4));
        }
    return WriteFile(path, b);
}

int Fail(const char* what)
{
    std::printf("own_program_end: %s failed\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* mode = argc > 1 ? argv[1] : "";
    const bool destructor = std::strcmp(mode, "destructor") == 0;
    const bool atExit = std::strcmp(mode, "atexit") == 0;
    const bool secondThread = std::strcmp(mode, "thread") == 0;
    const bool workerExit = std::strcmp(mode, "worker-exit") == 0;
    const bool signalExit = std::strcmp(mode, "signal") == 0;
    if (!destructor && !atExit && !secondThread && !workerExit && !signalExit && std::strcmp(mode, "return") != 0) {
        std::fprintf(stderr, "usage: own_program_end destructor|atexit|return|thread|worker-exit|signal\n");
        return 2;
    }
    if (atExit && std::atexit(EndAtExit) != 0) return Fail("atexit");
    if (!WriteTone("tone.wav", 0.5, 440.0) || !WriteTone("music.wav", 3.0, 330.0) || !WritePicture("bands.bmp") ||
        (signalExit && !WriteTone("long.wav", 2.0, 550.0))) {
        return Fail("writing the files");
    }

    ChangeWindowMode(1);
    if (InitEngine() != 0) return Fail("InitEngine");
    theEngine.endInDestructor = destructor || workerExit || signalExit;
    if (workerExit) theEngine.where = " on a worker thread";
    if (signalExit) theEngine.where = " in a signal handler's exit()";
    if (SelectDrawTarget(-2) != 0) return Fail("SelectDrawTarget");
    const int picture = LoadGraphFromFile("bands.bmp");
    const int font = CreateFontToHandle(nullptr, 16, -1, 1, -1, 2, -1, -1);
    const int sound = LoadSoundHandle("tone.wav", 2);
    const int last = LoadSoundHandle("tone.wav", 1);
    const int longer = signalExit ? LoadSoundHandle("long.wav", 1) : 0;
    if (picture == -1 || font == -1 || sound == -1 || last == -1 || longer == -1) return Fail("loading");
    if (PlaySoundHandle(sound, 3, 1) != 0) return Fail("PlaySoundHandle");
    // A wave file as music streams from the file, refilled by the message pump.
    if (PlayMusicFile("music.wav", 3) != 0) return Fail("PlayMusicFile");
    const BYTE loopback[4] = {127, 0, 0, 1};
    if (ListenNetWork(loopback, 0) != 0) return Fail("ListenNetWork");
    if (ConnectNetWork(loopback, GetListenNetWorkPort()) == -1) return Fail("ConnectNetWork");
    for (int frame = 0; frame < 10; ++frame) {
        if (ProcessMessage() != 0) return Fail("ProcessMessage");
        ClearScreen();
        BlitGraph(PickRandomNumber(600), PickRandomNumber(440), picture, 1);
        BlitGraphRotated(320, 240, 2.0, frame * 0.3, picture, 0, frame & 1);
        PaintCircle(100, 100, 20 + frame, MakeScreenColor(0, 255, 0), 1);
        PutFormatStringWithFont(10, 10, MakeScreenColor(255, 255, 255), font, "frame %d", frame);
        if (PresentScreen() != 0) return Fail("PresentScreen");
    }
    if (secondThread || workerExit) {
        // The main thread draws on while another thread ends the engine, or
        // ends the process (then main draws until the process is gone).
        std::atomic<int> ended{0};
        std::thread other([&] {
            if (workerExit) std::exit(0);
            const int result = TermEngine();
            std::printf("own_program_end: TermEngine on a second thread gave %d\n", result);
            ended = 1;
        });
        const char* failed = nullptr;
        for (int frame = 0; failed == nullptr && (workerExit || ended == 0); ++frame) {
            if (ProcessMessage() != 0) failed = "ProcessMessage while another thread ends the engine";
            ClearScreen();
            BlitGraph(frame % 600, 100, picture, 1);
            if (PresentScreen() != 0) failed = "PresentScreen while another thread ends the engine";
        }
        other.join();
        if (failed != nullptr) return Fail(failed);
        const int result = TermEngine();
        std::printf("own_program_end: TermEngine on the main thread after that gave %d\n", result);
        return 0;
    }
    if (signalExit) {
        // A second thread holds the engine lock while it plays a sound to
        // its end; main waits for the lock meanwhile, and a third thread
        // sends main the signal a while into that wait.
        struct sigaction action {};
        action.sa_handler = ExitOnSignal;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGTERM, &action, nullptr) != 0) return Fail("sigaction");
        std::atomic<int> step{0};
        std::thread([&step, longer] {
            step = 1;
            PlaySoundHandle(longer, 0, 1);
        }).detach();
        while (step == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const pthread_t self = pthread_self();
        std::thread([self] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pthread_kill(self, SIGTERM);
        }).detach();
        GetMillisecondCount(0);
        // Not reached: the signal ends the process during the wait above.
        return Fail("the signal");
    }
    // The last entry holds the engine lock for a while (it plays a sound to
    // its end, pumping meanwhile): the message thread waits for the lock,
    // and takes it as main returns.
    if (PlaySoundHandle(last, 0, 1) != 0) return Fail("PlaySoundHandle to the end");
    std::printf("own_program_end: returning from main with the engine up (%s)\n", mode);
    return 0;
}
