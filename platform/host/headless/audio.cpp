// The headless host's audio output: the frames due for the virtual time that
// passed, pulled when the clock moves and kept for tests.
#include "platform/host/headless/audio.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/host/headless/control.h"

namespace {

// A move of the clock pulls every frame due, a second at a time, up to an
// hour of them; a larger jump drops the rest, as an output that fell behind
// would (a test that sets the clock days ahead does not mix days of sound).
constexpr ULONGLONG kPieceFrames = 44100u;
constexpr ULONGLONG kMaxPullFrames = 3600u * 44100u;
constexpr std::size_t kDefaultKeepFrames = 120u * 44100u;

struct Output {
    std::mutex lock;
    std::atomic<bool> open{false};
    DWORD rate = 44100;
    ULONGLONG baseMicroseconds = 0;
    ULONGLONG pulled = 0;  // frames since the base
    ULONGLONG total = 0;   // frames pulled since the open
    std::vector<std::int16_t> kept;
    std::size_t keepFrames = kDefaultKeepFrames;
};

Output& O()
{
    static Output* output = new Output;
    return *output;
}

bool OpenOutput(DWORD rate, DWORD* latencyFrames, bool* audible)
{
    ULONGLONG now = HeadlessClockNow();
    {
        std::lock_guard<std::mutex> guard(O().lock);
        O().rate = rate;
        O().baseMicroseconds = now;
        O().pulled = 0;
        O().total = 0;
    }
    O().open = true;
    *latencyFrames = 0;
    *audible = false;
    return true;
}

void CloseOutput()
{
    O().open = false;
}

}  // namespace

const AudioHostOps kHeadlessAudioOps = {OpenOutput, CloseOutput};

void HeadlessAudioClockMoved(ULONGLONG now)
{
    Output& o = O();
    if (!o.open.load()) {
        return;
    }
    ULONGLONG frames = 0;
    {
        std::lock_guard<std::mutex> guard(o.lock);
        if (now < o.baseMicroseconds) {
            o.baseMicroseconds = now;
            o.pulled = 0;
            return;
        }
        const ULONGLONG due = static_cast<ULONGLONG>(
            static_cast<unsigned __int128>(now - o.baseMicroseconds) * o.rate / 1000000u);
        if (due <= o.pulled) {
            return;
        }
        frames = std::min(due - o.pulled, kMaxPullFrames);
        o.pulled = due;
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(std::min(frames, kPieceFrames)) * 2);
    while (frames > 0) {
        const ULONGLONG piece = std::min(frames, kPieceFrames);
        const std::size_t count = static_cast<std::size_t>(piece) * 2;
        AudioMixerPull(samples.data(), static_cast<DWORD>(piece));
        frames -= piece;
        std::lock_guard<std::mutex> guard(o.lock);
        o.total += piece;
        const std::size_t room = o.keepFrames * 2 - std::min(o.kept.size(), o.keepFrames * 2);
        o.kept.insert(o.kept.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(std::min(room, count)));
    }
}

void HeadlessAudioReset()
{
    std::lock_guard<std::mutex> guard(O().lock);
    O().baseMicroseconds = 0;
    O().pulled = 0;
    O().total = 0;
    O().kept.clear();
    O().kept.shrink_to_fit();
    O().keepFrames = kDefaultKeepFrames;
}

std::vector<std::int16_t> HeadlessTakeAudio()
{
    std::lock_guard<std::mutex> guard(O().lock);
    std::vector<std::int16_t> out;
    out.swap(O().kept);
    return out;
}

bool HeadlessAudioIsOpen()
{
    return O().open.load();
}

ULONGLONG HeadlessAudioFramesPulled()
{
    std::lock_guard<std::mutex> guard(O().lock);
    return O().total;
}

void HeadlessAudioSetKeepLimit(std::size_t frames)
{
    std::lock_guard<std::mutex> guard(O().lock);
    O().keepFrames = frames;
}
