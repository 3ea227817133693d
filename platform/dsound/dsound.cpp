// The sound device and its buffers over the shared mixer.
#include "platform/dsound/dsound.h"

#include <algorithm>
#include <cstring>

#include "platform/dsound/mixer.h"
#include "platform/host/host.h"
#include "platform/kernel/library.h"
#include "platform/kernel/sync.h"

namespace {

// Implements the sound device and its buffers as thin reference-counted objects in front of the
// mixer. A device must be initialised, which opens the mixer output, before it makes buffers; each
// secondary buffer owns a SoundBufferState that is registered with the mixer and from then on is
// shared with the thread that pulls samples. Secondary playback state is therefore changed under
// MixerLock(), while events and trace lines wait until that lock is released. The primary buffer
// is never registered with the mixer: it holds a format to report and answers the playback calls
// with fixed results.
DSCAPS g_madeUpCaps{};
// Tells a made-up set of capabilities apart from none, so that even an all-zero DSCAPS can be
// reported by GetCaps.
bool g_capsMadeUp = false;

// Accepts a format only when its derived fields agree with the basic ones. SetFormat on the
// primary buffer uses the same test.
bool ValidSecondaryFormat(const WAVEFORMATEX* f)
{
    if (f == nullptr || f->wFormatTag != WAVE_FORMAT_PCM) {
        return false;
    }
    if ((f->wBitsPerSample != 8 && f->wBitsPerSample != 16) || (f->nChannels != 1 && f->nChannels != 2)) {
        return false;
    }
    if (f->nSamplesPerSec < DSBFREQUENCY_MIN || f->nSamplesPerSec > DSBFREQUENCY_MAX) {
        return false;
    }
    // For 16-bit stereo at 22050 Hz, nBlockAlign must be 2 x 16 / 8 = 4 and nAvgBytesPerSec 22050
    // x 4 = 88200. An accepted nBlockAlign is thus 1, 2 or 4, and later divisions by it never meet
    // zero.
    return f->nBlockAlign == f->nChannels * f->wBitsPerSample / 8 && f->nAvgBytesPerSec == f->nSamplesPerSec * f->nBlockAlign;
}

// Call this only after the mixer lock is released: the queued work sets events, which is meant to
// happen outside that lock.
void RunDeferredAfter()
{
    MixerRunDeferred();
}

// Gives the exported name a BOOL result, turning the HRESULT into TRUE for DS_OK and FALSE for a
// failure.
BOOL EnumerateExport(LPDSENUMCALLBACKA callback, void* context)
{
    return DirectSoundEnumerateA(callback, context) == DS_OK ? TRUE : FALSE;
}

// The initialiser runs the registration as a side effect during static initialisation; the stored
// value itself carries no information.
const bool g_registered = [] {
    RegisterLibraryExport("DSOUND.DLL", "DirectSoundEnumerateA", reinterpret_cast<FARPROC>(&EnumerateExport));
    return true;
}();

}  // namespace

// Copies the structure, so the caller need not keep it. Passing null only clears the flag, and the
// old copy stays behind unused.
void DirectSoundSetCaps(const DSCAPS* caps)
{
    g_capsMadeUp = caps != nullptr;
    if (caps != nullptr) {
        g_madeUpCaps = *caps;
    }
}

HRESULT DirectSoundCreateObject(IDirectSound** device)
{
    (void)g_registered;
    if (device == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    *device = nullptr;
    // The out pointer is already null here, so a simulated failure leaves the caller with no stale
    // device.
    if (HostFaultPoint("DirectSoundCreate")) {
        return DSERR_NODRIVER;
    }
    *device = new IDirectSound;
    return DS_OK;
}

HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context)
{
    if (callback == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    if (HostFaultPoint("DirectSoundEnumerateA")) {
        return DSERR_GENERIC;
    }
    callback(nullptr, "Primary Sound Driver", "", context);
    callback(nullptr, "Software mixer, 44100 Hz 16-bit stereo", "telva-mixer", context);
    return DS_OK;
}

// ---------------------------------------------------------------- device

ULONG IDirectSound::AddRef()
{
    return ++refs;
}

ULONG IDirectSound::Release()
{
    ULONG left = --refs;
    if (left == 0) {
        // Balances the MixerOutputOpen made by Initialize; a device that was never initialised has
        // no output to close.
        if (initialized) {
            MixerOutputClose();
        }
        // The primary buffer may outlive its device. Clearing its back pointer keeps its own
        // Release from writing into the deleted device, and makes a later SetFormat fail with
        // DSERR_PRIOLEVELNEEDED.
        if (primaryBuffer != nullptr) {
            primaryBuffer->device = nullptr;
        }
        delete this;
    }
    return left;
}

HRESULT IDirectSound::Initialize(const GUID* /*device*/)
{
    if (initialized) {
        return DSERR_ALREADYINITIALIZED;
    }
    // Tested before the output is opened, so after a simulated failure the device is still
    // uninitialised and Initialize can be tried again.
    if (HostFaultPoint("IDirectSound::Initialize")) {
        return DSERR_NODRIVER;
    }
    MixerOutputOpen();
    initialized = true;
    return DS_OK;
}

HRESULT IDirectSound::SetCooperativeLevel(HWND /*window*/, DWORD newLevel)
{
    if (!initialized) {
        return DSERR_UNINITIALIZED;
    }
    // Levels 1 to 3 are accepted. The stored level matters later, when SetFormat on the primary
    // buffer demands at least DSSCL_PRIORITY.
    if (newLevel < DSSCL_NORMAL || newLevel > 3) {
        return DSERR_INVALIDPARAM;
    }
    if (HostFaultPoint("IDirectSound::SetCooperativeLevel")) {
        return DSERR_ALLOCATED;
    }
    level = newLevel;
    return DS_OK;
}

HRESULT IDirectSound::GetCaps(DSCAPS* caps)
{
    // The caller must fill in dwSize beforehand; a structure of another size is refused before
    // anything is written to it.
    if (caps == nullptr || caps->dwSize != sizeof(DSCAPS)) {
        return DSERR_INVALIDPARAM;
    }
    if (!initialized) {
        return DSERR_UNINITIALIZED;
    }
    if (g_capsMadeUp) {
        *caps = g_madeUpCaps;
    } else {
        *caps = DSCAPS{};
        caps->dwFlags = DSCAPS_PRIMARYMONO | DSCAPS_PRIMARYSTEREO | DSCAPS_PRIMARY8BIT | DSCAPS_PRIMARY16BIT |
                        DSCAPS_SECONDARYMONO | DSCAPS_SECONDARYSTEREO | DSCAPS_SECONDARY8BIT | DSCAPS_SECONDARY16BIT;
        caps->dwMinSecondarySampleRate = DSBFREQUENCY_MIN;
        caps->dwMaxSecondarySampleRate = DSBFREQUENCY_MAX;
        caps->dwPrimaryBuffers = 1;
    }
    // Set again after both branches, because each one overwrote the whole structure and a made-up
    // set may carry a different dwSize.
    caps->dwSize = sizeof(DSCAPS);
    return DS_OK;
}

HRESULT IDirectSound::CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer)
{
    // A non-null outer object is refused, so buffers cannot be aggregated into another COM object.
    if (desc == nullptr || buffer == nullptr || outer != nullptr || desc->dwSize != sizeof(DSBUFFERDESC)) {
        return DSERR_INVALIDPARAM;
    }
    *buffer = nullptr;
    if (!initialized) {
        return DSERR_UNINITIALIZED;
    }
    if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) != 0) {
        // The primary buffer takes no size or format from the description; its format is changed
        // later through SetFormat.
        if (desc->dwBufferBytes != 0 || desc->lpwfxFormat != nullptr) {
            return DSERR_INVALIDPARAM;
        }
        if (HostFaultPoint("IDirectSound::CreateSoundBuffer primary")) {
            return DSERR_ALLOCATED;
        }
        // A device has at most one primary buffer. A second request returns the same object with
        // one more reference, so each successful call needs its own Release.
        if (primaryBuffer != nullptr) {
            primaryBuffer->AddRef();
        } else {
            primaryBuffer = new IDirectSoundBuffer;
            primaryBuffer->device = this;
            primaryBuffer->primary = true;
            primaryBuffer->state = new SoundBufferState;
            // The starting format is 16-bit stereo at 22050 Hz: 4 bytes per frame, 22050 x 4 =
            // 88200 bytes per second. The state gets no sample memory, which is why Lock refuses a
            // primary buffer.
            primaryBuffer->state->format = WAVEFORMATEX{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
        }
        *buffer = primaryBuffer;
        return DS_OK;
    }
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX) {
        return DSERR_INVALIDPARAM;
    }
    if (!ValidSecondaryFormat(desc->lpwfxFormat)) {
        return DSERR_BADFORMAT;
    }
    if (HostFaultPoint("IDirectSound::CreateSoundBuffer")) {
        return DSERR_OUTOFMEMORY;
    }
    auto* state = new SoundBufferState;
    state->number = MixerNextBufferNumber();
    state->memory = std::make_shared<SoundMemory>();
    // Fills the buffer with silence, which is the midpoint 0x80 for unsigned 8-bit samples and 0
    // for signed 16-bit ones.
    state->memory->bytes.assign(desc->dwBufferBytes, desc->lpwfxFormat->wBitsPerSample == 8 ? 0x80 : 0);
    state->format = *desc->lpwfxFormat;
    // Only the fixed part of the format is copied, so the stored size of any extra data must be
    // zero.
    state->format.cbSize = 0;
    state->flags = desc->dwFlags;
    state->size = desc->dwBufferBytes;
    state->frames = desc->dwBufferBytes / state->format.nBlockAlign;
    auto* made = new IDirectSoundBuffer;
    made->state = state;
    made->device = this;
    {
        // The state is completely filled in before it is registered, since the mixer may use it as
        // soon as the lock is released.
        std::lock_guard<std::mutex> guard(MixerLock());
        MixerAddBuffer(state);
    }
    *buffer = made;
    return DS_OK;
}

// Makes a second, independently played state over the same samples. Position, playing and looping
// flags and notification positions are not copied, so the duplicate starts with its own defaults.
HRESULT IDirectSound::DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate)
{
    if (original == nullptr || duplicate == nullptr || original->primary) {
        return DSERR_INVALIDPARAM;
    }
    *duplicate = nullptr;
    if (!initialized) {
        return DSERR_UNINITIALIZED;
    }
    if (HostFaultPoint("IDirectSound::DuplicateSoundBuffer")) {
        return DSERR_OUTOFMEMORY;
    }
    auto* state = new SoundBufferState;
    state->number = MixerNextBufferNumber();
    {
        // One lock covers both reading the original, which may be playing or changing, and adding
        // the copy to the mixer.
        std::lock_guard<std::mutex> guard(MixerLock());
        const SoundBufferState& from = *original->state;
        // Copies the shared pointer, not the bytes. The memory lives until the last buffer using
        // it is gone, so the original may be released first.
        state->memory = from.memory;
        state->format = from.format;
        state->flags = from.flags;
        state->size = from.size;
        state->frames = from.frames;
        state->volume = from.volume;
        state->pan = from.pan;
        state->frequency = from.frequency;
        // The volume and pan were written directly to the new state, so its gains must be worked
        // out from them before it is mixed.
        MixerUpdateGains(state);
        MixerAddBuffer(state);
    }
    auto* made = new IDirectSoundBuffer;
    made->state = state;
    made->device = this;
    *duplicate = made;
    return DS_OK;
}

// ---------------------------------------------------------------- buffers

ULONG IDirectSoundBuffer::AddRef()
{
    return ++refs;
}

ULONG IDirectSoundBuffer::Release()
{
    ULONG left = --refs;
    if (left == 0) {
        if (primary) {
            if (device != nullptr) {
                // The device holds the primary buffer without counting a reference; clearing the
                // pointer lets the next CreateSoundBuffer make a new one instead of returning a
                // deleted object.
                device->primaryBuffer = nullptr;
            }
        } else {
            bool playing = false;
            {
                // The state must leave the mixer under the lock before it is deleted below, or a
                // pull on another thread could still read it. The playing flag is copied out so
                // that the trace can be written after unlocking.
                std::lock_guard<std::mutex> guard(MixerLock());
                MixerRemoveBuffer(state);
                playing = state->playing;
            }
            if (playing) {
                MixerTraceSound("sound", state->number, "stop");
            }
        }
        delete state;
        delete this;
    }
    return left;
}

HRESULT IDirectSoundBuffer::GetStatus(DWORD* status)
{
    if (status == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    if (HostFaultPoint("IDirectSoundBuffer::GetStatus")) {
        return DSERR_GENERIC;
    }
    // The primary buffer always reports playing and looping, whatever Play or Stop was called on
    // it.
    if (primary) {
        *status = DSBSTATUS_PLAYING | DSBSTATUS_LOOPING;
        return DS_OK;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    DWORD s = 0;
    if (state->playing) {
        s |= DSBSTATUS_PLAYING;
        // Looping is reported only together with playing, because Stop leaves the looping flag as
        // it was.
        if (state->looping) {
            s |= DSBSTATUS_LOOPING;
        }
    }
    if (state->lost) {
        s |= DSBSTATUS_BUFFERLOST;
    }
    *status = s;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor)
{
    if (primary) {
        return DSERR_INVALIDCALL;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    const DWORD align = state->format.nBlockAlign;
    // The position is fixed point, with whole frames in the upper 32 bits and the fraction below.
    // At 5.5 frames of 4 bytes the cursor is 5 x 4 = 20, so it always falls on a frame boundary.
    const DWORD play = static_cast<DWORD>(state->position >> 32) * align;
    DWORD write = play;
    if (state->playing) {
        const DWORD rate = state->frequency != 0 ? state->frequency : state->format.nSamplesPerSec;
        // Converts the latency from output frames to frames of this buffer, rounded up. With a
        // latency of 441 and a rate of 22050, 441 x 22050 / 44100 = 220.5 becomes 221 frames, or
        // 884 bytes at 4 bytes a frame. A stopped buffer skips this and reports both cursors
        // equal.
        const std::uint64_t lagFrames =
            (static_cast<std::uint64_t>(MixerLatencyFrames()) * rate + kMixerOutputRate - 1) / kMixerOutputRate;
        write = static_cast<DWORD>((play + lagFrames * align) % state->size);
    }
    if (playCursor != nullptr) {
        *playCursor = play;
    }
    if (writeCursor != nullptr) {
        *writeCursor = write;
    }
    return DS_OK;
}

HRESULT IDirectSoundBuffer::SetCurrentPosition(DWORD offset)
{
    if (primary) {
        return DSERR_INVALIDCALL;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    if (offset >= state->size) {
        return DSERR_INVALIDPARAM;
    }
    // Rounds down to a whole frame and clears the fraction: offset 10 with 4-byte frames gives
    // frame 2, which reads back as byte 8.
    state->position = static_cast<std::uint64_t>(offset / state->format.nBlockAlign) << 32;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written)
{
    if (format == nullptr || size < sizeof(WAVEFORMATEX)) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    *format = state->format;
    if (written != nullptr) {
        *written = sizeof(WAVEFORMATEX);
    }
    return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFormat(const WAVEFORMATEX* format)
{
    if (!primary) {
        return DSERR_INVALIDCALL;
    }
    // A primary buffer whose device is gone is treated like one whose level is too low.
    if (device == nullptr || device->level < DSSCL_PRIORITY) {
        return DSERR_PRIOLEVELNEEDED;
    }
    if (!ValidSecondaryFormat(format)) {
        return DSERR_BADFORMAT;
    }
    if (HostFaultPoint("IDirectSoundBuffer::SetFormat")) {
        return DSERR_BADFORMAT;
    }
    // The output stays at the mixer's rate; the primary format is what the
    // program asked for and what GetFormat reports.
    state->format = *format;
    state->format.cbSize = 0;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Lock(DWORD offset, DWORD bytes, void** region1, DWORD* length1, void** region2,
                                 DWORD* length2, DWORD flags)
{
    if (primary || region1 == nullptr || length1 == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    // This must come before the lock is taken, because GetCurrentPosition takes the same
    // non-recursive mutex. It replaces the caller's offset with the write cursor.
    if (flags & DSBLOCK_FROMWRITECURSOR) {
        DWORD play = 0;
        GetCurrentPosition(&play, &offset);
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    // Tested after the write cursor flag, so when both flags are given the whole buffer is locked
    // from offset 0.
    if (flags & DSBLOCK_ENTIREBUFFER) {
        offset = 0;
        bytes = state->size;
    }
    if (offset >= state->size || bytes == 0 || bytes > state->size) {
        return DSERR_INVALIDPARAM;
    }
    if (state->lost) {
        return DSERR_BUFFERLOST;
    }
    if (HostFaultPoint("IDirectSoundBuffer::Lock")) {
        return DSERR_INVALIDCALL;
    }
    std::uint8_t* base = state->memory->bytes.data();
    // Splits the range at the end of the buffer. With size 1000, offset 900 and 300 bytes, the
    // first region is 100 bytes at 900 and the second is 200 bytes at 0.
    const DWORD first = std::min(bytes, state->size - offset);
    *region1 = base + offset;
    *length1 = first;
    const DWORD rest = bytes - first;
    if (region2 != nullptr) {
        *region2 = rest > 0 ? base : nullptr;
    }
    if (length2 != nullptr) {
        *length2 = rest;
    }
    if (rest > 0 && (region2 == nullptr || length2 == nullptr)) {
        return DSERR_INVALIDPARAM;
    }
    return DS_OK;
}

// Has nothing to copy back, since Lock handed out the buffer's own memory. It only checks that
// both regions lie within that memory.
HRESULT IDirectSoundBuffer::Unlock(void* region1, DWORD length1, void* region2, DWORD length2)
{
    if (primary) {
        return DSERR_INVALIDCALL;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    const std::uint8_t* base = state->memory->bytes.data();
    // A null region passes only with length 0, which fits the empty second region that Lock gives
    // for a range that does not wrap.
    auto inside = [&](void* p, DWORD n) {
        if (p == nullptr) {
            return n == 0;
        }
        const auto* b = static_cast<const std::uint8_t*>(p);
        return b >= base && static_cast<std::size_t>(b - base) + n <= state->size;
    };
    if (!inside(region1, length1) || !inside(region2, length2)) {
        return DSERR_INVALIDPARAM;
    }
    if (HostFaultPoint("IDirectSoundBuffer::Unlock")) {
        return DSERR_INVALIDCALL;
    }
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Play(DWORD /*reserved*/, DWORD /*priority*/, DWORD flags)
{
    if (HostFaultPoint("IDirectSoundBuffer::Play")) {
        return DSERR_GENERIC;
    }
    if (primary) {
        return DS_OK;
    }
    bool started = false;
    {
        std::lock_guard<std::mutex> guard(MixerLock());
        if (state->lost) {
            return DSERR_BUFFERLOST;
        }
        // Remembers whether this call really started the buffer, so that playing it again updates
        // the looping flag without a second "start" in the trace.
        started = !state->playing;
        state->playing = true;
        state->looping = (flags & DSBPLAY_LOOPING) != 0;
    }
    if (started) {
        MixerTraceSound("sound", state->number, "start");
    }
    return DS_OK;
}

HRESULT IDirectSoundBuffer::Stop()
{
    if (primary) {
        return DS_OK;
    }
    bool stopped = false;
    {
        std::lock_guard<std::mutex> guard(MixerLock());
        if (state->playing) {
            stopped = true;
            state->playing = false;
            // Stop events are queued only on a real change from playing to stopped; stopping an
            // idle buffer queues none.
            for (const DSBPOSITIONNOTIFY& n : state->notify) {
                if (n.dwOffset == DSBPN_OFFSETSTOP) {
                    HANDLE event = n.hEventNotify;
                    // The handle is captured by value, so the queued call does not depend on the
                    // notify list or the buffer still existing when it runs.
                    MixerDefer([event] { SetEvent(event); });
                }
            }
        }
    }
    // Runs after the block above has released the mixer lock, so the events are set outside it.
    RunDeferredAfter();
    if (stopped) {
        MixerTraceSound("sound", state->number, "stop");
    }
    return DS_OK;
}

HRESULT IDirectSoundBuffer::SetVolume(LONG volume)
{
    // The control flags are fixed when the buffer is made, so they are read here without the lock.
    if (primary || (state->flags & DSBCAPS_CTRLVOLUME) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    state->volume = volume;
    // The gains combine volume and pan, so they are recomputed under the same lock that covers the
    // new value.
    MixerUpdateGains(state);
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetVolume(LONG* volume)
{
    if (volume == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    if (primary || (state->flags & DSBCAPS_CTRLVOLUME) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    *volume = state->volume;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::SetPan(LONG pan)
{
    if (primary || (state->flags & DSBCAPS_CTRLPAN) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    state->pan = pan;
    MixerUpdateGains(state);
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetPan(LONG* pan)
{
    if (pan == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    if (primary || (state->flags & DSBCAPS_CTRLPAN) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    *pan = state->pan;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::SetFrequency(DWORD frequency)
{
    if (primary || (state->flags & DSBCAPS_CTRLFREQUENCY) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    // DSBFREQUENCY_ORIGINAL is 0 and lies below the allowed minimum, so it needs its own
    // exception. It is stored as 0 and turned into a real rate where it is used.
    if (frequency != DSBFREQUENCY_ORIGINAL && (frequency < DSBFREQUENCY_MIN || frequency > DSBFREQUENCY_MAX)) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    state->frequency = frequency;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::GetFrequency(DWORD* frequency)
{
    if (frequency == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    if (primary || (state->flags & DSBCAPS_CTRLFREQUENCY) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    *frequency = state->frequency != 0 ? state->frequency : state->format.nSamplesPerSec;
    return DS_OK;
}

HRESULT IDirectSoundBuffer::SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions)
{
    if (primary || (state->flags & DSBCAPS_CTRLPOSITIONNOTIFY) == 0) {
        return DSERR_CONTROLUNAVAIL;
    }
    if (count > 0 && positions == nullptr) {
        return DSERR_INVALIDPARAM;
    }
    std::lock_guard<std::mutex> guard(MixerLock());
    if (state->playing) {
        return DSERR_INVALIDCALL;
    }
    // All entries are checked before the list is replaced, so one bad offset leaves the earlier
    // positions in force. DSBPN_OFFSETSTOP is exempt because it is a marker beyond any buffer
    // size.
    for (DWORD i = 0; i < count; ++i) {
        if (positions[i].dwOffset != DSBPN_OFFSETSTOP && positions[i].dwOffset >= state->size) {
            return DSERR_INVALIDPARAM;
        }
    }
    // The entries are copied, so the caller's array may go away. A count of 0 clears the list, and
    // a null pointer is allowed then.
    state->notify.assign(positions, positions + count);
    return DS_OK;
}
