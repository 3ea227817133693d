// The mix: every playing buffer, then every synthesiser, summed in 32 bits
// and clipped once; and the output that pulls it.
#include "platform/dsound/mixer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/dsound/audio_backend.h"
#include "platform/host/host.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/trace.h"

namespace {

// The pull's sums live on the stack: 1024 stereo frames of 32-bit sums take 8 KiB. A longer pull
// is cut into chunks, and the buffers' lock is free between them.
constexpr DWORD kChunkFrames = 1024;

struct Mixer {
    std::mutex lock;
    // Borrowed pointers, guarded by lock. A buffer must be taken out before its state is freed.
    std::vector<SoundBufferState*> buffers;
    std::vector<std::function<void()>> deferred;
    // Separate from lock, so rendering a synthesiser does not block calls on buffers. The pull
    // takes the two one after the other, never nested.
    std::mutex synthLock;
    std::vector<MixerSynth> synths;
    std::mutex outputLock;  // opening and closing the output
    int opens = 0;
    std::atomic<DWORD> latency{0};
    std::atomic<bool> audible{false};
    // The silent output that stands in for a host output that could not open.
    std::thread silentThread;
    // Both the loop's stop flag and the mark by which MixerOutputClose knows which output is open.
    std::atomic<bool> silentRunning{false};
};

// Never destroyed: an audio thread may still pull while the program exits.
Mixer& M()
{
    static Mixer* mixer = new Mixer;
    return *mixer;
}

// Sample `channel` of frame `frame`, as a signed 16-bit value.
template <int Bits, int Channels>
inline std::int32_t Sample(const std::uint8_t* bytes, DWORD frame, int channel)
{
    if constexpr (Bits == 16) {
        const std::uint8_t* p = bytes + (static_cast<std::size_t>(frame) * Channels + channel) * 2;
        // The bytes are joined as unsigned and then reinterpreted, which needs no alignment: 0x00,
        // 0x80 gives 0x8000, which is -32768.
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | (p[1] << 8)));
    } else {
        // Byte 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
        return (static_cast<std::int32_t>(bytes[static_cast<std::size_t>(frame) * Channels + channel]) - 128) * 256;
    }
}

inline std::int32_t Scale(std::int32_t sample, std::int32_t gain)
{
    // The shift rounds down, also for negative samples: -3 at gain 32768 (one half) gives -98304
    // >> 16 = -2.
    return static_cast<std::int32_t>((static_cast<std::int64_t>(sample) * gain) >> 16);
}

// Mixes `count` output frames of `b` from its position, none of which reaches
// past the buffer's end (the caller splits at the end).
template <int Bits, int Channels>
void MixRun(SoundBufferState& b, std::int32_t* mix, DWORD count, std::uint64_t step)
{
    const std::uint8_t* bytes = b.memory->bytes.data();
    const std::int32_t gl = b.gainLeft;
    const std::int32_t gr = b.gainRight;
    std::uint64_t pos = b.position;
    // With a step of exactly 1.0 and no fraction, every position in the run falls on a frame, so
    // no neighbour is read. A buffer at the output rate whose position still carries a fraction
    // takes the interpolating loop below.
    if (step == (std::uint64_t{1} << 32) && (pos & 0xFFFFFFFFu) == 0) {
        DWORD frame = static_cast<DWORD>(pos >> 32);
        if constexpr (Bits == 16 && Channels == 2) {
            const std::uint8_t* p = bytes + static_cast<std::size_t>(frame) * 4;
            for (DWORD i = 0; i < count; ++i) {
                std::int32_t l = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[4 * i] | (p[4 * i + 1] << 8)));
                std::int32_t r = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[4 * i + 2] | (p[4 * i + 3] << 8)));
                mix[2 * i] += Scale(l, gl);
                mix[2 * i + 1] += Scale(r, gr);
            }
        } else {
            for (DWORD i = 0; i < count; ++i) {
                std::int32_t l = Sample<Bits, Channels>(bytes, frame + i, 0);
                std::int32_t r = Channels == 2 ? Sample<Bits, Channels>(bytes, frame + i, 1) : l;
                mix[2 * i] += Scale(l, gl);
                mix[2 * i + 1] += Scale(r, gr);
            }
        }
        // The position may now stand at or past the end; MixBuffer wraps or stops the buffer
        // afterwards.
        b.position = pos + step * count;
        return;
    }
    // Needs at least one frame, or the unsigned subtraction would wrap; MixBuffer turns empty
    // buffers away first.
    const DWORD last = b.frames - 1;
    for (DWORD i = 0; i < count; ++i) {
        DWORD frame = static_cast<DWORD>(pos >> 32);
        // The upper half of the 32-bit fraction: position 2.5 gives frame 2 and fraction 32768.
        std::int32_t fraction = static_cast<std::int32_t>((pos >> 16) & 0xFFFF);
        // The last frame has no successor in memory. A buffer that does not loop uses the last
        // frame twice, so nothing past the end is read.
        DWORD next = frame < last ? frame + 1 : (b.looping ? 0 : frame);
        std::int32_t l0 = Sample<Bits, Channels>(bytes, frame, 0);
        std::int32_t l1 = Sample<Bits, Channels>(bytes, next, 0);
        std::int32_t l = l0 + (((l1 - l0) * fraction) >> 16);
        std::int32_t r = l;
        if constexpr (Channels == 2) {
            std::int32_t r0 = Sample<Bits, Channels>(bytes, frame, 1);
            std::int32_t r1 = Sample<Bits, Channels>(bytes, next, 1);
            r = r0 + (((r1 - r0) * fraction) >> 16);
        }
        mix[2 * i] += Scale(l, gl);
        mix[2 * i + 1] += Scale(r, gr);
        pos += step;
    }
    b.position = pos;
}

// Turns the format into template arguments once per run, so the sample loops carry no format test.
// Any depth but 16 is read as 8 bits, any channel count but 2 as mono.
void MixRunAny(SoundBufferState& b, std::int32_t* mix, DWORD count, std::uint64_t step)
{
    const bool sixteen = b.format.wBitsPerSample == 16;
    const bool stereo = b.format.nChannels == 2;
    if (sixteen && stereo) {
        MixRun<16, 2>(b, mix, count, step);
    } else if (sixteen) {
        MixRun<16, 1>(b, mix, count, step);
    } else if (stereo) {
        MixRun<8, 2>(b, mix, count, step);
    } else {
        MixRun<8, 1>(b, mix, count, step);
    }
}

void NotifyPassed(SoundBufferState& b, DWORD fromFrame, DWORD toFrame, std::vector<std::function<void()>>& out)
{
    for (const DSBPOSITIONNOTIFY& n : b.notify) {
        if (n.dwOffset == DSBPN_OFFSETSTOP) {
            continue;
        }
        DWORD frame = n.dwOffset / b.format.nBlockAlign;
        if (frame >= fromFrame && frame < toFrame) {
            // The action keeps the handle by value, since it runs after the lock is released, when
            // the notify list may have changed.
            HANDLE event = n.hEventNotify;
            out.emplace_back([event] { SetEvent(event); });
        }
    }
}

// Mixes `frames` output frames of one playing buffer (under the lock).
void MixBuffer(SoundBufferState& b, std::int32_t* mix, DWORD frames, std::vector<std::function<void()>>& deferred)
{
    // Without frames the end would be 0, and wrapping a looping position would divide by it.
    if (b.frames == 0) {
        b.playing = false;
        return;
    }
    const DWORD rate = b.frequency != 0 ? b.frequency : b.format.nSamplesPerSec;
    // Frames to advance per output frame in 32.32: 22050 Hz gives 0x80000000, half a frame, and
    // 44100 Hz gives exactly 1 << 32, which MixRun tests for.
    const std::uint64_t step = (static_cast<std::uint64_t>(rate) << 32) / kMixerOutputRate;
    const std::uint64_t end = static_cast<std::uint64_t>(b.frames) << 32;
    DWORD done = 0;
    // A short looping buffer may wrap many times in one call: 100 frames at step 1.0, starting at
    // 0, take 11 runs to fill 1024 output frames.
    while (done < frames && b.playing) {
        const std::uint64_t remain = end - b.position;
        // Rounded up to count the output frames that start before the end: 2.5 frames left at step
        // 1.0 give 3, read at offsets 0, 1 and 2. This keeps the promise MixRun relies on.
        const std::uint64_t toEnd = (remain + step - 1) / step;
        const DWORD count = static_cast<DWORD>(std::min<std::uint64_t>(frames - done, toEnd));
        const DWORD fromFrame = static_cast<DWORD>(b.position >> 32);
        MixRunAny(b, mix + 2 * done, count, step);
        done += count;
        if (!b.notify.empty()) {
            // At the end the range reaches one frame further, so a notification whose frame equals
            // the buffer's frame count fires too.
            NotifyPassed(b, fromFrame, static_cast<DWORD>(std::min(b.position, end) >> 32) + (b.position >= end ? 1 : 0),
                         deferred);
        }
        if (b.position >= end) {
            if (b.looping) {
                // The remainder keeps the overshoot, so the loop's length stays exact at
                // fractional steps. It also holds when one step is longer than the whole buffer.
                b.position %= end;
            } else {
                b.playing = false;
                b.position = 0;
                if (TraceWanted()) {
                    const unsigned number = b.number;
                    // Deferred because the lock is held here and the trace must be written without
                    // it. Only the number is captured, so the buffer may be gone by then.
                    deferred.emplace_back([number] { MixerTraceSound("sound", number, "end"); });
                }
                for (const DSBPOSITIONNOTIFY& n : b.notify) {
                    if (n.dwOffset == DSBPN_OFFSETSTOP) {
                        HANDLE event = n.hEventNotify;
                        deferred.emplace_back([event] { SetEvent(event); });
                    }
                }
            }
        }
    }
}

// Counts the frames due from the time since the start, not from each sleep, so late wake-ups do
// not add up to drift. After 10 ms, 441 frames are due.
void SilentOutputLoop()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    std::uint64_t pulled = 0;
    std::vector<std::int16_t> scratch;
    while (M().silentRunning.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
        std::uint64_t due = static_cast<std::uint64_t>(elapsed) * kMixerOutputRate / 1000000u;
        if (due <= pulled) {
            continue;
        }
        // At most one second is mixed per turn. After a longer stall the rest is skipped, since
        // pulled then jumps to due.
        DWORD frames = static_cast<DWORD>(std::min<std::uint64_t>(due - pulled, kMixerOutputRate));
        scratch.resize(static_cast<std::size_t>(frames) * 2);
        // The samples are thrown away; the pull is made for what it moves: positions,
        // notifications and the synthesisers' time.
        AudioMixerPull(scratch.data(), frames);
        pulled = due;
    }
}

// Stands for a host without audio, so callers test the function pointers and never a null host
// table.
const AudioHostOps kNoOutput = {nullptr, nullptr};

}  // namespace

const AudioHostOps& AudioHost()
{
    const AudioHostOps* audio = HostGet().audio;
    return audio != nullptr ? *audio : kNoOutput;
}

std::mutex& MixerLock()
{
    return M().lock;
}

void MixerAddBuffer(SoundBufferState* buffer)
{
    // Duplicates are not looked for: a buffer added twice would be mixed and advanced twice per
    // chunk.
    M().buffers.push_back(buffer);
}

void MixerRemoveBuffer(SoundBufferState* buffer)
{
    auto& list = M().buffers;
    // The pull walks this list under the same lock, so once the caller releases it no pull touches
    // the buffer.
    list.erase(std::remove(list.begin(), list.end(), buffer), list.end());
}

void MixerDefer(std::function<void()> action)
{
    M().deferred.push_back(std::move(action));
}

void MixerRunDeferred()
{
    // The list is swapped out under the lock and run without it, so an action may itself take the
    // lock or defer another, which then waits for the next run.
    std::vector<std::function<void()>> actions;
    {
        std::lock_guard<std::mutex> guard(M().lock);
        actions.swap(M().deferred);
    }
    for (auto& action : actions) {
        action();
    }
}

void MixerAddSynth(const MixerSynth& synth)
{
    std::lock_guard<std::mutex> guard(M().synthLock);
    M().synths.push_back(synth);
}

void MixerRemoveSynth(void* context)
{
    std::lock_guard<std::mutex> guard(M().synthLock);
    auto& list = M().synths;
    list.erase(std::remove_if(list.begin(), list.end(), [context](const MixerSynth& s) { return s.context == context; }),
               list.end());
}

unsigned MixerNextBufferNumber()
{
    static std::atomic<unsigned> next{1};
    return next++;
}

void MixerTraceSound(const char* kind, unsigned number, const char* event)
{
    if (!TraceWanted()) {
        return;
    }
    char line[64];
    std::snprintf(line, sizeof line, "%s %u %s", kind, number, event);
    TraceWrite(line);
}

// MixRun reads only the stored gains, so a change of volume or pan is heard only after this has
// run.
void MixerUpdateGains(SoundBufferState* b)
{
    auto gain = [](LONG attenuation) -> std::int32_t {
        // The formula alone would not reach silence: at -10000 it gives 0.66, which rounds to 1.
        if (attenuation <= DSBVOLUME_MIN) {
            return 0;
        }
        if (attenuation >= 0) {
            return 65536;
        }
        // For example -600 gives 65536 * 0.50119, rounded to 32846.
        return static_cast<std::int32_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
    };
    // Pan is added to the attenuation: volume -1000 with pan 500 gives left -1500 and right -1000.
    LONG left = b->volume + (b->pan > 0 ? -b->pan : 0);
    LONG right = b->volume + (b->pan < 0 ? b->pan : 0);
    b->gainLeft = b->pan >= DSBPAN_RIGHT ? 0 : gain(left);
    b->gainRight = b->pan <= DSBPAN_LEFT ? 0 : gain(right);
}

bool MixerOutputOpen()
{
    Mixer& m = M();
    std::lock_guard<std::mutex> guard(m.outputLock);
    // Only the first open reaches the host; later ones just raise the count, and each needs its
    // own close.
    if (m.opens++ > 0) {
        return true;
    }
    const AudioHostOps& host = AudioHost();
    DWORD latency = 0;
    bool audible = false;
    if (host.Open != nullptr && host.Open(kMixerOutputRate, &latency, &audible)) {
        m.latency = latency;
        m.audible = audible;
        return true;
    }
    // No output from the host: a silent one keeps the cursors moving in real time.
    m.latency = 0;
    m.audible = false;
    // Set before the thread starts, because the loop tests it first and would otherwise leave at
    // once.
    m.silentRunning = true;
    m.silentThread = std::thread(SilentOutputLoop);
    return true;
}

void MixerOutputClose()
{
    Mixer& m = M();
    std::lock_guard<std::mutex> guard(m.outputLock);
    // A close without an open is ignored, and the count never drops below 0.
    if (m.opens == 0 || --m.opens > 0) {
        return;
    }
    if (m.silentRunning) {
        m.silentRunning = false;
        // The wait lasts at most about one sleep and one pull. The thread must be joined before
        // the next open, as assigning over a joinable std::thread ends the program.
        m.silentThread.join();
    } else if (AudioHost().Close != nullptr) {
        AudioHost().Close();
    }
    m.audible = false;
}

DWORD MixerLatencyFrames()
{
    return M().latency;
}

bool MixerOutputAudible()
{
    return M().audible;
}

void AudioMixerPull(std::int16_t* out, DWORD frames)
{
    Mixer& m = M();
    std::int32_t mix[kChunkFrames * 2];
    std::vector<std::function<void()>> deferred;
    // Read once, so every chunk of a pull treats the synthesisers alike.
    const bool audible = m.audible;
    while (frames > 0) {
        const DWORD n = std::min(frames, kChunkFrames);
        std::fill(mix, mix + n * 2, 0);
        {
            std::lock_guard<std::mutex> guard(m.lock);
            for (SoundBufferState* b : m.buffers) {
                if (b->playing) {
                    MixBuffer(*b, mix, n, deferred);
                }
            }
            // Actions deferred by other calls go out with this pull, after those its buffers have
            // raised so far.
            if (!m.deferred.empty()) {
                for (auto& action : m.deferred) {
                    deferred.push_back(std::move(action));
                }
                m.deferred.clear();
            }
        }
        {
            std::lock_guard<std::mutex> guard(m.synthLock);
            for (const MixerSynth& synth : m.synths) {
                // Runs under synthLock, which is not recursive, so Render must not add or remove
                // synthesisers.
                synth.Render(synth.context, mix, n, audible);
            }
        }
        for (DWORD i = 0; i < n * 2; ++i) {
            // Clipping waits until all is summed, so loud parts of opposite sign can cancel first:
            // 30000 + 30000 - 40000 gives 20000.
            out[i] = static_cast<std::int16_t>(std::clamp(mix[i], -32768, 32767));
        }
        out += n * 2;
        frames -= n;
    }
    // Both locks are free here, so an action may call back into the mixer.
    for (auto& action : deferred) {
        action();
    }
    std::vector<MixerSynth> synths;
    {
        std::lock_guard<std::mutex> guard(m.synthLock);
        // A copy lets AfterPull add or remove synthesisers without waiting on a lock its own
        // thread holds.
        synths = m.synths;
    }
    for (const MixerSynth& synth : synths) {
        if (synth.AfterPull != nullptr) {
            synth.AfterPull(synth.context);
        }
    }
}
