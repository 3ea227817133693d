// The sequencer devices: a parsed piece, a position counted in output frames,
// and the notification armed by the last play.
#include "platform/mci/mci.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <strings.h>
#include <vector>

#include "platform/dsound/mixer.h"
#include "platform/host/host.h"
#include "platform/kernel/files.h"
#include "platform/mci/midi_file.h"
#include "platform/mci/synth.h"

namespace {

// 64 MiB, the largest buffer ReadWholeFile allocates.
constexpr DWORD kMaxMidiFileBytes = 64u << 20;

// One opened piece. eventFrames runs parallel to seq.events, so one index serves both, and it is
// in ascending order, which the binary search in Seek needs. The position never passes endFrame.
struct Device {
    MidiSequence seq;
    std::vector<ULONGLONG> eventFrames;
    ULONGLONG endFrame = 0;
    ULONGLONG frame = 0;  // the play position
    // Index of the first event Render has not yet dealt with; it must move together with `frame`.
    std::size_t next = 0;
    bool playing = false;
    // A notification is owed; `notify` has meaning only while this is set.
    bool armed = false;
    HWND notify = nullptr;
};

struct Notice {
    HWND window;
    WPARAM status;
    MCIDEVICEID device;
};

// State shared by the command callers and the mixer's pull; `lock` guards it all. Render fills
// `pending` and `ended`, and AfterPull empties them once the pull is over.
struct Sequencer {
    std::mutex lock;
    std::map<MCIDEVICEID, Device> devices;
    // Id 0 is never handed out, because `rendering` uses 0 for no device.
    MCIDEVICEID nextId = 1;
    MCIDEVICEID rendering = 0;  // the device whose notes the synthesiser plays
    bool synthReady = false;
    std::vector<Notice> pending;
    std::vector<MCIDEVICEID> ended;  // devices that played to their end in this pull
    bool registered = false;
};

// Allocated once and never deleted, so the mixer callbacks can still reach it while static objects
// are being destroyed at exit.
Sequencer& Q()
{
    static Sequencer* q = new Sequencer;
    return *q;
}

// The product is formed in 128 bits so that long times cannot overflow it, and the division rounds
// down. At a rate of 44100, for instance, 1500000 microseconds would be frame 66150.
ULONGLONG FrameOf(ULONGLONG microseconds)
{
    return static_cast<ULONGLONG>(static_cast<unsigned __int128>(microseconds) * kMixerOutputRate / 1000000u);
}

// Both callers release the sequencer's lock before this, so no message is posted while it is held.
void Post(const std::vector<Notice>& notices)
{
    for (const Notice& n : notices) {
        PostMessageA(n.window, MM_MCINOTIFY, n.status, static_cast<LPARAM>(n.device));
    }
}

// Under the lock: ends a pending notification with `status`.
void EndNotify(Device& d, MCIDEVICEID id, WPARAM status, std::vector<Notice>* out)
{
    if (d.armed) {
        out->push_back({d.notify, status, id});
        d.armed = false;
    }
}

// Under the lock: moves the position to `frame`; the rendering device's
// synthesiser gets every controller and program change before it.
void Seek(Device& d, MCIDEVICEID id, ULONGLONG frame)
{
    Sequencer& q = Q();
    d.frame = std::min(frame, d.endFrame);
    // Finds the first event at or after the position; an event exactly there is left for Render to
    // send. With event frames 0, 100, 100, 200 and a position of 100, `next` becomes 1.
    d.next = static_cast<std::size_t>(std::lower_bound(d.eventFrames.begin(), d.eventFrames.end(), d.frame) -
                                      d.eventFrames.begin());
    if (q.rendering == id && q.synthReady) {
        // The reset discards the channel settings, so controllers (0xB0), programs (0xC0) and
        // pitch bends (0xE0) are replayed from the start. Notes are left out, or all earlier ones
        // would sound at once.
        MidiSynthReset();
        for (std::size_t i = 0; i < d.next; ++i) {
            const MidiEvent& e = d.seq.events[i];
            const BYTE kind = e.status & 0xF0;
            if (kind == 0xB0 || kind == 0xC0 || kind == 0xE0) {
                MidiSynthMessage(e.status, e.data1, e.data2);
            }
        }
    }
}

// Called for each mixer pull. Every playing device advances by up to `frames`, heard or not, which
// keeps the timing the same without a synthesiser. The pull is cut into slices at the events, so
// that each message takes effect on its own frame.
void Render(void* /*context*/, std::int32_t* mix, DWORD frames, bool audible)
{
    Sequencer& q = Q();
    std::lock_guard<std::mutex> guard(q.lock);
    for (auto& [id, d] : q.devices) {
        if (!d.playing) {
            continue;
        }
        // Only one device owns the synthesiser; others keep time silently. The value is fixed
        // before the loop, so it still holds after the piece ends inside this pull.
        const bool sounding = audible && q.synthReady && q.rendering == id;
        DWORD done = 0;
        while (done < frames && d.playing) {
            // Several events can share a frame, so all that are due go out before any sound is
            // made. A device without the synthesiser still steps past its events to keep `next` in
            // line with `frame`.
            while (d.next < d.eventFrames.size() && d.eventFrames[d.next] <= d.frame) {
                if (q.rendering == id && q.synthReady) {
                    const MidiEvent& e = d.seq.events[d.next];
                    MidiSynthMessage(e.status, e.data1, e.data2);
                }
                ++d.next;
            }
            // Tested after the due events, so that those on the last frame, such as closing
            // note-offs, are still sent. A piece that ends exactly with a pull is noticed at the
            // next one.
            if (d.frame >= d.endFrame) {
                d.playing = false;
                q.ended.push_back(id);
                EndNotify(d, id, MCI_NOTIFY_SUCCESSFUL, &q.pending);
                break;
            }
            // The slice ends at the pull's end, the piece's end or the next event, whichever is
            // first. At frame 1000 with 512 frames wanted and an event at 1200, it renders 200
            // frames, sends the event, then renders 312. Due events are already gone, so a slice
            // has at least one frame.
            ULONGLONG stop = std::min<ULONGLONG>(d.frame + (frames - done), d.endFrame);
            if (d.next < d.eventFrames.size()) {
                stop = std::min(stop, d.eventFrames[d.next]);
            }
            const DWORD n = static_cast<DWORD>(stop - d.frame);
            if (sounding) {
                // The mix holds two samples per frame, hence the doubled offset.
                MidiSynthRender(mix + 2 * done, n);
            }
            d.frame = stop;
            done += n;
        }
        if (sounding && done < frames) {
            MidiSynthRender(mix + 2 * done, frames - done);  // the last notes' release
        }
    }
}

void AfterPull(void* /*context*/)
{
    std::vector<Notice> notices;
    std::vector<MCIDEVICEID> ended;
    {
        // The lists are swapped out under the lock, and tracing and posting happen after its
        // release.
        std::lock_guard<std::mutex> guard(Q().lock);
        notices.swap(Q().pending);
        ended.swap(Q().ended);
    }
    for (MCIDEVICEID id : ended) {
        MixerTraceSound("music", id, "end");
    }
    Post(notices);
}

bool ReadWholeFile(const char* path, std::vector<std::uint8_t>* out)
{
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD high = 0;
    DWORD size = GetFileSize(file, &high);
    // A nonzero high half means 4 GiB or more, which the low half alone would hide.
    bool ok = size != INVALID_FILE_SIZE && high == 0 && size <= kMaxMidiFileBytes;
    if (ok) {
        out->resize(size);
        DWORD got = 0;
        // An empty file counts as read and is then refused by ParseMidiFile, so it is reported as
        // invalid rather than not found. A short read is a failure.
        ok = size == 0 || (ReadFile(file, out->data(), size, &got, nullptr) && got == size);
    }
    CloseHandle(file);
    return ok;
}

MCIERROR Open(DWORD flags, MCI_OPEN_PARMSA* p)
{
    if (p == nullptr || (flags & (MCI_OPEN_TYPE | MCI_OPEN_ELEMENT)) != (MCI_OPEN_TYPE | MCI_OPEN_ELEMENT) ||
        p->lpstrDeviceType == nullptr || p->lpstrElementName == nullptr) {
        return MCIERR_MISSING_PARAMETER;
    }
    if (strcasecmp(p->lpstrDeviceType, "sequencer") != 0) {
        return MCIERR_INVALID_DEVICE_NAME;
    }
    if (HostFaultPoint("MCI_OPEN")) {
        return MCIERR_HARDWARE;
    }
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(p->lpstrElementName, &bytes)) {
        return MCIERR_FILE_NOT_FOUND;
    }
    Device d;
    if (!ParseMidiFile(bytes.data(), bytes.size(), &d.seq)) {
        return MCIERR_INVALID_FILE;
    }
    for (const MidiEvent& e : d.seq.events) {
        d.eventFrames.push_back(FrameOf(e.microseconds));
    }
    d.endFrame = FrameOf(d.seq.lengthMicroseconds);
    // Reached only once the file is read and parsed, so a failed open leaves no output open.
    // MCI_CLOSE makes the matching MixerOutputClose call.
    MixerOutputOpen();
    const bool wantSynth = MixerOutputAudible() && MidiSynthReady();
    Sequencer& q = Q();
    bool registerNow = false;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        q.synthReady = wantSynth;
        MCIDEVICEID id = q.nextId++;
        if (q.nextId == 0) {
            q.nextId = 1;
        }
        q.devices.emplace(id, std::move(d));
        p->wDeviceID = id;
        // Decided under the lock so that simultaneous opens register the callbacks just once; the
        // call itself waits until the lock is free, because Render takes the same lock.
        registerNow = !q.registered;
        q.registered = true;
    }
    if (registerNow) {
        MixerAddSynth(MixerSynth{Render, AfterPull, nullptr});
    }
    return 0;
}

}  // namespace

MCIERROR mciSendCommandA(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR params)
{
    const DWORD f = static_cast<DWORD>(flags);
    if (message == MCI_OPEN) {
        return Open(f, reinterpret_cast<MCI_OPEN_PARMSA*>(params));
    }
    if (message != MCI_CLOSE && message != MCI_PLAY && message != MCI_STOP && message != MCI_STATUS) {
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
    Sequencer& q = Q();
    // Notices, the trace word and the output close are only noted under the lock and carried out
    // after it is released.
    std::vector<Notice> notices;
    MCIERROR result = 0;
    bool closed = false;
    const char* traced = nullptr;  // "start" or "stop", for the run's trace
    {
        std::lock_guard<std::mutex> guard(q.lock);
        auto it = q.devices.find(id);
        if (it == q.devices.end()) {
            return MCIERR_INVALID_DEVICE_ID;
        }
        Device& d = it->second;
        switch (message) {
        case MCI_CLOSE:
            if (d.playing) {
                traced = "stop";
            }
            EndNotify(d, id, MCI_NOTIFY_ABORTED, &notices);
            if (q.rendering == id && q.synthReady) {
                MidiSynthReset();
            }
            if (q.rendering == id) {
                q.rendering = 0;
            }
            // `d` refers into this map entry and is invalid from here on, so its notification had
            // to be ended first.
            q.devices.erase(it);
            closed = true;
            break;
        case MCI_STOP:
            if (d.playing) {
                traced = "stop";
            }
            // The position is kept, so a later play without MCI_FROM goes on from here.
            d.playing = false;
            EndNotify(d, id, MCI_NOTIFY_ABORTED, &notices);
            if (q.rendering == id && q.synthReady) {
                MidiSynthReset();
            }
            break;
        case MCI_PLAY: {
            auto* p = reinterpret_cast<MCI_PLAY_PARMS*>(params);
            if ((f & (MCI_NOTIFY | MCI_FROM | MCI_TO)) != 0 && p == nullptr) {
                result = MCIERR_MISSING_PARAMETER;
                break;
            }
            if (HostFaultPoint("MCI_PLAY")) {
                result = MCIERR_HARDWARE;
                break;
            }
            if (q.rendering != id && q.synthReady) {
                // Must be set before Seek, which replays the channel settings only for the
                // rendering device. The device that loses the synthesiser plays on silently.
                q.rendering = id;
                Seek(d, id, d.frame);
            }
            q.rendering = id;
            if (f & MCI_FROM) {
                // Widened before multiplying: in 32 bits, anything above 4294967 milliseconds
                // would overflow. A start beyond the end is held to the end by Seek.
                Seek(d, id, FrameOf(static_cast<ULONGLONG>(p->dwFrom) * 1000u));
            }
            // Must come before arming: EndNotify clears `armed`, so afterwards it would cancel the
            // new notification instead of the old one.
            EndNotify(d, id, MCI_NOTIFY_SUPERSEDED, &notices);
            if (f & MCI_NOTIFY) {
                d.armed = true;
                d.notify = reinterpret_cast<HWND>(p->dwCallback);
            }
            // Restarting a piece that is already playing writes no second start line.
            if (!d.playing) {
                traced = "start";
            }
            d.playing = true;
            break;
        }
        case MCI_STATUS: {
            auto* p = reinterpret_cast<MCI_STATUS_PARMS*>(params);
            if (p == nullptr || (f & MCI_STATUS_ITEM) == 0) {
                result = MCIERR_MISSING_PARAMETER;
                break;
            }
            if (HostFaultPoint("MCI_STATUS")) {
                result = MCIERR_HARDWARE;
                break;
            }
            switch (p->dwItem) {
            case MCI_SEQ_STATUS_PORT:
                p->dwReturn = HostFaultPoint("MCI sequencer port") ? 0 : MCI_SEQ_MAPPER;
                break;
            case MCI_STATUS_LENGTH:
                p->dwReturn = static_cast<DWORD_PTR>(d.seq.lengthMicroseconds / 1000u);
                break;
            case MCI_STATUS_POSITION:
                // The inverse of FrameOf, in milliseconds: at a rate of 44100, frame 66150 would
                // read as 1500.
                p->dwReturn = static_cast<DWORD_PTR>(d.frame * 1000u / kMixerOutputRate);
                break;
            case MCI_STATUS_MODE:
                p->dwReturn = d.playing ? MCI_MODE_PLAY : MCI_MODE_STOP;
                break;
            default:
                result = MCIERR_BAD_CONSTANT;
                break;
            }
            break;
        }
        default:
            break;
        }
    }
    if (closed) {
        MixerOutputClose();
    }
    if (traced != nullptr) {
        MixerTraceSound("music", id, traced);
    }
    Post(notices);
    return result;
}

int MciOpenDeviceCount()
{
    std::lock_guard<std::mutex> guard(Q().lock);
    return static_cast<int>(Q().devices.size());
}
