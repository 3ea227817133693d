// The headless host's replay of a run from outside: the input timeline
// scripted on the virtual clock, the presented pictures written as PNG and
// the trace file.
#include "platform/host/headless/replay.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/ddraw/ddraw.h"
#include "platform/dinput/dinput.h"
#include "platform/dinput/input_backend.h"
#include "platform/host/headless/control.h"
#include "platform/host/headless/window_events.h"

namespace {

// Drives a whole run from environment variables. HeadlessReplayStart parses the timeline into
// steps and queues them as input events at fixed clock times, so no code has to feed input while
// the program runs. Each presented picture then comes through HeadlessReplayPresented, which may
// save it and then calls HeadlessReplayTick, which compares the clock with the end time and closes
// the run. They share one Replay record under its mutex; that mutex is not recursive, so calls
// into the host's input and window code are made after it is released. Pictures and the trace also
// work without a timeline, but then nothing here ends the run.
constexpr ULONGLONG kFrameRate = 60;
constexpr ULONGLONG kStopAfterEndUs = 60ull * 1000000;  // a minute past the end
// An exclusive limit: 0xFFFFFFF is the largest accepted set. Bit 27 is button 23, the last one
// ScriptTimeline looks at.
constexpr unsigned kPadBitLimit = 1u << 28;            // four directions and 24 buttons

// The state of the one replay. The mutex guards every other field, as presenting, input reads and
// trace lines may come from different threads.
struct Replay {
    std::mutex mutex;
    bool started = false;
    bool active = false;  // a timeline drives the run
    ULONGLONG endUs = 0;
    // Set once Escape and the close request are due, so that later ticks only watch for the
    // overrun.
    bool ended = false;
    HWND lastWindow = nullptr;
    std::string framesDir;
    unsigned long frameStep = 1;
    // Counts every presented picture, kept or not; frameStep is applied to this count.
    unsigned long presented = 0;
    // Starts at -1 so that a picture in frame 0 is not taken for a repeat.
    long long lastPictureFrame = -1;
    FILE* trace = nullptr;
};

Replay& R()
{
    // Never destroyed: the engine may be ended from a static destructor or an
    // atexit handler, after exit has destroyed ordinary statics.
    static Replay* const replay = new Replay();
    return *replay;
}

// Multiplies before dividing, so the rounding error stays under a microsecond and does not grow
// with the frame: frame 1 gives 16666, frame 3 gives 50000, frame 600 gives 10000000.
ULONGLONG FrameStartUs(unsigned long frame)
{
    return ULONGLONG(frame) * 1000000 / kFrameRate;
}

unsigned long long FrameNow()
{
    return HeadlessClockNow() * kFrameRate / 1000000;
}

// Gives the DirectInput code for a name in either case, or -1. Letter codes follow the keyboard
// rows, not the alphabet: E is third in the row starting at 0x10, so it gives 0x12. A single digit
// is no name here, so the parser goes on to read it as a key code.
int KeyByName(std::string name)
{
    for (char& c : name) c = char(std::toupper(static_cast<unsigned char>(c)));
    static const struct {
        const char* name;
        int code;
    } kNamed[] = {{"ESCAPE", DIK_ESCAPE}, {"RETURN", DIK_RETURN}, {"SPACE", DIK_SPACE}, {"UP", DIK_UP},
                  {"DOWN", DIK_DOWN},     {"LEFT", DIK_LEFT},     {"RIGHT", DIK_RIGHT}};
    for (const auto& k : kNamed)
        if (name == k.name) return k.code;
    if (name.size() == 1) {
        static const struct {
            const char* row;
            int first;
        } kRows[] = {{"QWERTYUIOP", 0x10}, {"ASDFGHJKL", 0x1E}, {"ZXCVBNM", 0x2C}};
        // strchr also matches the terminator of the row, hence the check that the character is not
        // NUL.
        for (const auto& r : kRows)
            if (const char* at = std::strchr(r.row, name[0]); at != nullptr && name[0] != '\0')
                return r.first + int(at - r.row);
    }
    return -1;
}

// Accepts a whole word as a number below `limit` (exclusive) and leaves `out` untouched on
// failure.
bool ParseNumber(const std::string& word, unsigned long long limit, unsigned long long* out)
{
    // strtoull would take a minus sign and wrap the value round to a huge one, so signs are
    // refused first.
    if (word.empty() || word[0] == '-' || word[0] == '+') return false;
    // strtoull reports overflow only through errno, which it does not clear on success.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(word.c_str(), &end, 0);
    if (errno != 0 || *end != '\0' || v >= limit) return false;
    *out = v;
    return true;
}

// Writes the picture as 8-bit RGB; false when the file cannot be written.
bool WritePng(const std::string& path, const PresentImage& image)
{
    if (image.width <= 0 || image.height <= 0 ||
        (image.bits != 8 && image.bits != 16 && image.bits != 24 && image.bits != 32))
        return false;
    if (image.bits == 8 && image.palette == nullptr) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    // Built before setjmp, so that a jump out of libpng skips no destructor.
    std::vector<png_byte> row(std::size_t(image.width) * 3);
    bool ok = png != nullptr && info != nullptr;
    // libpng reports an error by jumping back here with a nonzero value. The drawing block is then
    // skipped and control falls through to the clean-up below.
    if (ok && setjmp(png_jmpbuf(png)) != 0) ok = false;
    if (ok) {
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        const DWORD masks[3] = {image.redMask, image.greenMask, image.blueMask};
        int shifts[3] = {0, 0, 0};
        // Finds each channel's lowest bit; a zero mask is left at shift 0 so that the loop ends.
        for (int c = 0; c < 3; ++c)
            while (masks[c] != 0 && ((masks[c] >> shifts[c]) & 1) == 0) ++shifts[c];
        const int bpp = image.bits / 8;
        for (int y = 0; y < image.height; ++y) {
            const BYTE* p = image.pixels + std::ptrdiff_t(y) * image.pitch;
            for (int x = 0; x < image.width; ++x, p += bpp) {
                png_byte* out = &row[std::size_t(x) * 3];
                if (bpp == 1) {
                    const PALETTEENTRY& e = image.palette[*p];
                    out[0] = e.peRed;
                    out[1] = e.peGreen;
                    out[2] = e.peBlue;
                    continue;
                }
                DWORD v = 0;
                // Pixels are stored lowest byte first, so they are put together from the last byte
                // down.
                for (int i = bpp - 1; i >= 0; --i) v = v << 8 | p[i];
                for (int c = 0; c < 3; ++c) {
                    const DWORD top = masks[c] >> shifts[c];
                    // Scales a channel of any width to 0-255. In 5:6:5, red has mask 0xF800, shift
                    // 11 and top 31, so a red of 16 becomes 16 * 255 / 31 = 131. A missing mask
                    // gives 0 instead of a division by zero.
                    out[c] = top == 0 ? 0 : png_byte(((v & masks[c]) >> shifts[c]) * 255 / top);
                }
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
    }
    png_destroy_write_struct(&png, &info);
    // fclose stands first so that the file is closed after an error too; its own failure counts,
    // since buffered data may only reach the disk here.
    return std::fclose(f) == 0 && ok;
}

// Ends the process with no static destructors or atexit handlers, so it can be called with the
// replay's mutex held. _Exit need not flush streams, hence the explicit flush.
[[noreturn]] void Refuse(const std::string& message)
{
    std::fprintf(stderr, "replay: %s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(2);
}

// Scripts the timeline's changes on the clock, pad 1 as a plugged pad.
void ScriptTimeline(const std::vector<ReplayStep>& steps)
{
    // The returned number names the pad in each event below.
    const int pad = HeadlessPadPlug("Replay pad", "Replay pad", false);
    std::vector<int> down;
    unsigned bits = 0;
    for (const ReplayStep& step : steps) {
        const ULONGLONG at = FrameStartUs(step.frame);
        if (step.end) break;
        // Only differences are queued. Going from keys A B to B C releases A, then presses C at
        // the same time, and B stays down without a second press.
        for (int key : down)
            if (std::find(step.keys.begin(), step.keys.end(), key) == step.keys.end())
                HeadlessInputAt(at, {HeadlessInputEvent::Key, key, 0, 0, 0});
        for (int key : step.keys)
            if (std::find(down.begin(), down.end(), key) == down.end())
                HeadlessInputAt(at, {HeadlessInputEvent::Key, key, 1, 0, 0});
        down = step.keys;
        const unsigned b = step.padBits;
        // The first step reports both axes and all 24 buttons even when they are zero, so the pad
        // starts from a known state.
        if (b != bits || &step == &steps.front()) {
            // When opposite directions are both set, left wins over right and up over down.
            const LONG x = (b & 0x2) ? -32768 : (b & 0x4) ? 32767 : 0;
            const LONG y = (b & 0x8) ? -32768 : (b & 0x1) ? 32767 : 0;
            HeadlessInputAt(at, {HeadlessInputEvent::PadAxis, pad, 0, x, 0});
            HeadlessInputAt(at, {HeadlessInputEvent::PadAxis, pad, 1, y, 0});
            for (int n = 0; n < 24; ++n)
                if (((b ^ bits) >> (4 + n) & 1) != 0 || &step == &steps.front())
                    HeadlessInputAt(at, {HeadlessInputEvent::PadButton, pad, n, LONG(b >> (4 + n) & 1), 0});
            bits = b;
        }
    }
}

// Call with the replay's mutex held. The clock is read only when a trace is kept.
void TraceLocked(Replay& r, const char* text)
{
    if (r.trace != nullptr) std::fprintf(r.trace, "%llu %s\n", FrameNow(), text);
}

}  // namespace

// Stops at the first bad line; `steps` then still holds the lines before it, so use it only when
// the result is true.
bool ParseReplayTimeline(const std::string& text, std::vector<ReplayStep>* steps, std::string* error)
{
    steps->clear();
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream words(line);
        std::vector<std::string> w;
        // Splitting on white space also drops the carriage return of a CRLF file, which matters
        // because the file is read in binary.
        for (std::string word; words >> word;) w.push_back(word);
        if (w.empty()) continue;
        const std::string at = "line " + std::to_string(number) + ": ";
        // Checked only for lines with words, so blank lines and comments may follow the end.
        if (!steps->empty() && steps->back().end) {
            *error = at + "a line after the end";
            return false;
        }
        ReplayStep step{};
        unsigned long long v = 0;
        if (!ParseNumber(w[0], 1ull << 31, &v)) {
            *error = at + "'" + w[0] + "' is not a frame number";
            return false;
        }
        step.frame = static_cast<unsigned long>(v);
        if (!steps->empty() && step.frame <= steps->back().frame) {
            *error = at + "frame " + w[0] + " does not come after the line before";
            return false;
        }
        if (w.size() < 2) {
            *error = at + "pad bits or 'end' missing";
            return false;
        }
        if (w[1] == "end") {
            if (w.size() > 2) {
                *error = at + "words after 'end'";
                return false;
            }
            step.end = true;
        } else {
            if (!ParseNumber(w[1], kPadBitLimit, &v)) {
                *error = at + "'" + w[1] + "' is not a set of pad bits";
                return false;
            }
            step.padBits = unsigned(v);
            for (std::size_t i = 2; i < w.size(); ++i) {
                int key = KeyByName(w[i]);
                // Names are tried first, then codes 1 to 255; 0 is refused.
                if (key < 0 && ParseNumber(w[i], 256, &v) && v > 0) key = int(v);
                if (key < 0) {
                    *error = at + "'" + w[i] + "' is not a key";
                    return false;
                }
                // Two spellings can mean one key, such as A and 0x1E; keeping it once avoids
                // queuing two presses.
                if (std::find(step.keys.begin(), step.keys.end(), key) == step.keys.end()) step.keys.push_back(key);
            }
        }
        steps->push_back(step);
    }
    if (steps->empty()) {
        *error = "the timeline is empty";
        return false;
    }
    return true;
}

void HeadlessReplayStart()
{
    Replay& r = R();
    std::unique_lock<std::mutex> lock(r.mutex);
    if (r.started) return;
    r.started = true;
    const char* input = std::getenv("TELVA_REPLAY_INPUT");
    const char* frames = std::getenv("TELVA_REPLAY_FRAMES");
    const char* step = std::getenv("TELVA_REPLAY_FRAME_STEP");
    const char* trace = std::getenv("TELVA_REPLAY_TRACE");
    if (frames != nullptr && frames[0] != '\0') {
        r.framesDir = frames;
        // Only the last part of the path is made; a folder left by an earlier run is used again.
        if (::mkdir(frames, 0777) != 0 && errno != EEXIST) Refuse(std::string("cannot make the folder ") + frames);
    }
    if (step != nullptr && step[0] != '\0') {
        unsigned long long n = 0;
        // Zero is refused because the step is used as a divisor for each picture.
        if (!ParseNumber(step, 1ull << 31, &n) || n == 0)
            Refuse(std::string("TELVA_REPLAY_FRAME_STEP '") + step + "' is not a positive number");
        r.frameStep = static_cast<unsigned long>(n);
    }
    if (trace != nullptr && trace[0] != '\0') {
        r.trace = std::fopen(trace, "w");
        if (r.trace == nullptr) Refuse(std::string("cannot write the trace file ") + trace);
        // Line buffering hands over each line as it is written, so the trace survives an abrupt
        // end.
        std::setvbuf(r.trace, nullptr, _IOLBF, 1 << 16);
    }
    if (input == nullptr || input[0] == '\0') return;
    std::ifstream file(input, std::ios::binary);
    if (!file) Refuse(std::string("cannot read the timeline ") + input);
    std::ostringstream text;
    text << file.rdbuf();
    std::vector<ReplayStep> steps;
    std::string error;
    if (!ParseReplayTimeline(text.str(), &steps, &error)) Refuse(std::string(input) + ": " + error);
    r.active = true;
    // The last step sets the end whether or not it is an `end` line.
    r.endUs = FrameStartUs(steps.back().frame);
    lock.unlock();
    // The virtual clock from 0: sleeping moves it by the time asked, every
    // reading of a clock by a microsecond (so that a loop waiting on one
    // ends), waiting for the display's vertical blank to the next refresh.
    // The program's own thread keeps the time: the engine's message thread
    // sleeps for real, so that it cannot change what the program sees.
    HeadlessReset();
    HeadlessClockUseReplayRules();
    ScriptTimeline(steps);
}

void HeadlessReplayPresented(HWND window, const PresentImage& image)
{
    Replay& r = R();
    {
        // This lock has its own block because HeadlessReplayTick takes the same mutex.
        std::lock_guard<std::mutex> lock(r.mutex);
        if (window != nullptr) r.lastWindow = window;
        const unsigned long index = r.presented++;
        // With a step of 3, pictures 0, 3, 6 and so on are candidates.
        if (!r.framesDir.empty() && index % r.frameStep == 0) {
            const long long frame = static_cast<long long>(FrameNow());
            if (frame != r.lastPictureFrame) {
                // Set before writing, so a failed write is not tried again in the same frame.
                r.lastPictureFrame = frame;
                char name[32];
                // Frame 42 becomes frame-000042.png; even 19 digits need just 30 bytes with the
                // terminator.
                std::snprintf(name, sizeof name, "frame-%06lld.png", frame);
                const std::string path = r.framesDir + "/" + name;
                if (!WritePng(path, image)) {
                    std::fprintf(stderr, "replay: cannot write %s\n", path.c_str());
                } else {
                    const std::string line = std::string("picture ") + name;
                    TraceLocked(r, line.c_str());
                }
            }
        }
    }
    HeadlessReplayTick();
}

// Acts in two stages: the first call at or after the end time asks the program to end, and calls a
// minute of clock time later stop the process with status 3.
void HeadlessReplayTick()
{
    Replay& r = R();
    HWND window = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!r.active) return;
        const ULONGLONG now = HeadlessClockNow();
        if (now < r.endUs) return;
        if (r.ended) {
            if (now - r.endUs < kStopAfterEndUs) return;
            TraceLocked(r, "stopped: the program did not end");
            // Closed by hand because _Exit need not flush it.
            if (r.trace != nullptr) std::fclose(r.trace);
            std::fprintf(stderr, "replay: the program did not end a minute after the timeline\n");
            std::fflush(stderr);
            std::_Exit(3);
        }
        r.ended = true;
        TraceLocked(r, "end of the timeline");
        // Copied out so that the close request can be made after the lock is released.
        window = r.lastWindow;
    }
    InputEventKey(DIK_ESCAPE, true);
    if (window != nullptr) HeadlessCloseRequest(window);
}

bool HeadlessTraceWanted()
{
    Replay& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.trace != nullptr;
}

void HeadlessTraceLine(const char* text)
{
    Replay& r = R();
    std::lock_guard<std::mutex> lock(r.mutex);
    TraceLocked(r, text);
}
