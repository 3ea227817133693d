/*
 * Plays a movie into DirectDraw surfaces and a DirectSound buffer. MultiMediaStream opens the
 * file, keeps the clock and owns the MoviePlayback; FilterGraph passes run, pause, time and volume
 * on to it. Callers go through Initialize, AddMediaStream, OpenFile, GetMediaStream and
 * CreateSample, then set the stream running. StreamSample::Update moves the decoder to the clock's
 * time and writes the frame, or leaves the sample pending until Poll finds one due. A stream holds
 * a reference on its graph and each sample one on its stream, while the graph points back at the
 * stream without one.
 */
#include "platform/dshow/dshow.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/com_create.h"
#include "platform/dshow/movie_decoder.h"
#include "platform/dsound/dsound.h"
#include "platform/host/host.h"
#include "platform/kernel/clocks.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/sync.h"

// These identifiers differ in their first field alone, so a new one needs a value of its own
// there.
const CLSID CLSID_FilterGraph = {0x7e1a0001, 0x4d21, 0x11d0, {0x91, 0x2b, 0x00, 0xa0, 0xc9, 0x0a, 0x51, 0x01}};
const CLSID CLSID_AMMultiMediaStream = {0x7e1a0002, 0x4d21, 0x11d0, {0x91, 0x2b, 0x00, 0xa0, 0xc9, 0x0a, 0x51, 0x01}};
const IID IID_IGraphBuilder = {0x7e1a0003, 0x4d21, 0x11d0, {0x91, 0x2b, 0x00, 0xa0, 0xc9, 0x0a, 0x51, 0x01}};
const IID IID_IAMMultiMediaStream = {0x7e1a0004, 0x4d21, 0x11d0, {0x91, 0x2b, 0x00, 0xa0, 0xc9, 0x0a, 0x51, 0x01}};
const GUID MSPID_PrimaryVideo = {0x7e1a0005, 0x4d21, 0x11d0, {0x91, 0x2b, 0x00, 0xa0, 0xc9, 0x0a, 0x51, 0x01}};
const GUID MSPID_PrimaryAudio = {0x7e1a0006, 0x4d21, 0x11d0, {0x91, 0x2b, 0x00, 0xa0, 0xc9, 0x0a, 0x51, 0x01}};

namespace {

// Counts graphs, streams and samples, each from constructor to destructor. A MediaStream is part
// of its MultiMediaStream and is not counted apart.
std::atomic<int> g_live{0};
std::atomic<long long> g_audioBytes{0};

// The sound of a running movie: a looping buffer kept this far ahead of
// its play cursor.
constexpr DWORD kAudioRate = 44100;
constexpr DWORD kAudioFrameBytes = 4;  // 16-bit stereo
constexpr DWORD kAudioBufferBytes = kAudioRate * kAudioFrameBytes;  // one second
// A quarter of the buffer, 44100 bytes or 0.25 seconds. A longer lead bears longer gaps between
// calls of Fill; it has to stay below the buffer size, or writing would overtake the play cursor.
constexpr DWORD kAudioLeadBytes = kAudioBufferBytes / 4;

}  // namespace

// The open file with its decoder and, once the stream first runs with sound,
// the sound device and buffer.
struct MoviePlayback {
    MovieDecoder* decoder = nullptr;
    IDirectSound* sound = nullptr;
    IDirectSoundBuffer* buffer = nullptr;
    bool soundFailed = false;
    DWORD writeAt = 0;       // next byte the movie writes
    DWORD lastPlay = 0;      // play cursor at the last fill
    long long written = 0;   // bytes written since the last resynchronisation
    long long played = 0;    // bytes played since then

    ~MoviePlayback()
    {
        // The buffer goes before the device that made it, and the decoder last, as Fill reads from
        // it for the buffer.
        if (buffer != nullptr) {
            buffer->Stop();
            buffer->Release();
        }
        if (sound != nullptr) sound->Release();
        MovieDecoderClose(decoder);
    }

    // Makes the device and buffer on the first call and gives true at once on later ones. False
    // means the movie runs on without sound.
    bool OpenSound()
    {
        if (buffer != nullptr) return true;
        if (soundFailed) return false;
        // Set ahead of the attempt and cleared at its end, so each early return below leaves it
        // set and later runs do not try again. A device already made stays in sound until the
        // destructor releases it.
        soundFailed = true;
        if (FAILED(DirectSoundCreateObject(&sound))) return false;
        if (FAILED(sound->Initialize(nullptr)) || FAILED(sound->SetCooperativeLevel(nullptr, DSSCL_NORMAL))) return false;
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = 2;
        format.nSamplesPerSec = kAudioRate;
        format.wBitsPerSample = 16;
        format.nBlockAlign = kAudioFrameBytes;
        format.nAvgBytesPerSec = kAudioRate * kAudioFrameBytes;
        DSBUFFERDESC desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS;
        desc.dwBufferBytes = kAudioBufferBytes;
        desc.lpwfxFormat = &format;
        if (FAILED(sound->CreateSoundBuffer(&desc, &buffer, nullptr))) {
            buffer = nullptr;
            return false;
        }
        soundFailed = false;
        Resync();
        return true;
    }

    // Starts writing afresh at the play cursor (after a seek or a pause).
    void Resync()
    {
        if (buffer == nullptr) return;
        void* a = nullptr;
        void* b = nullptr;
        DWORD na = 0, nb = 0;
        // The whole buffer is silenced, since it loops and would otherwise play old sound again
        // wherever Fill has not yet written.
        if (SUCCEEDED(buffer->Lock(0, kAudioBufferBytes, &a, &na, &b, &nb, DSBLOCK_ENTIREBUFFER))) {
            std::memset(a, 0, na);
            buffer->Unlock(a, na, b, nb);
        }
        DWORD play = 0, write = 0;
        buffer->GetCurrentPosition(&play, &write);
        writeAt = write;
        lastPlay = play;
        // Writing starts at the write cursor, so the gap from the play cursor counts as already
        // written. With play at 176000 and write at 1000 in the 176400-byte buffer, the gap is
        // (1000 + 176400 - 176000) % 176400 = 1400 bytes.
        written = (write + kAudioBufferBytes - play) % kAudioBufferBytes;
        played = 0;
    }

    // Tops the sound up to kAudioLeadBytes ahead of the play cursor. It works from running totals
    // of bytes played and written, because the two positions alone cannot tell a full buffer from
    // an empty one.
    void Fill()
    {
        if (buffer == nullptr) return;
        DWORD play = 0;
        if (FAILED(buffer->GetCurrentPosition(&play, nullptr))) return;
        // The remainder handles a cursor that has wrapped past the end. It yields less than one
        // lap, so the total holds as long as calls come less than a second apart.
        played += (play + kAudioBufferBytes - lastPlay) % kAudioBufferBytes;
        lastPlay = play;
        if (played > written) {
            // The sound ran dry (the program stalled): go on from here.
            writeAt = play;
            written = played;
        }
        // With 60000 bytes written and 30000 played, 30000 are still ahead and want is 44100 -
        // 30000 = 14100. At or above the full lead it is zero or negative and the loop is skipped.
        long long want = kAudioLeadBytes - (written - played);
        std::vector<int16_t> samples;
        while (want >= static_cast<long long>(kAudioFrameBytes)) {
            // A piece ends at the end of the buffer, so the lock covers one unbroken region and
            // the second pointer is not needed. With writeAt at 170000 and 14100 wanted, the first
            // pass writes 6400 bytes and the second 7700 from offset 0.
            const DWORD room = kAudioBufferBytes - writeAt;
            DWORD bytes = static_cast<DWORD>(std::min<long long>(want, room));
            bytes -= bytes % kAudioFrameBytes;
            // Zeroed first, so when the decoder gives fewer frames than asked the rest of the
            // piece is silence.
            samples.assign(bytes / 2, 0);
            const int got = MovieDecoderReadAudio(decoder, samples.data(), static_cast<int>(bytes / kAudioFrameBytes),
                                                  kAudioRate);
            void* a = nullptr;
            void* b = nullptr;
            DWORD na = 0, nb = 0;
            if (FAILED(buffer->Lock(writeAt, bytes, &a, &na, &b, &nb, 0))) return;
            std::memcpy(a, samples.data(), na);  // silence past the end of the sound
            buffer->Unlock(a, na, b, nb);
            // Counts decoded sound alone, without the silence that fills a short piece, while
            // written below counts both because both take up play time.
            g_audioBytes += static_cast<long long>(got) * kAudioFrameBytes;
            writeAt = (writeAt + bytes) % kAudioBufferBytes;
            written += bytes;
            want -= bytes;
        }
    }
};

int DirectShowLiveObjects() { return g_live.load(); }
long long DirectShowAudioBytesWritten() { return g_audioBytes.load(); }

// ---- Filter graph --------------------------------------------------------

FilterGraph::FilterGraph() { ++g_live; }
FilterGraph::~FilterGraph() { --g_live; }

ULONG FilterGraph::AddRef() { return ++refs_; }

ULONG FilterGraph::Release()
{
    const ULONG left = --refs_;
    if (left == 0) {
        // The stream's pointer back is cleared before the graph goes, so its later SetState and
        // destructor do not touch a deleted object.
        if (stream_ != nullptr) stream_->graph_ = nullptr;
        delete this;
    }
    return left;
}

// One object stands for all of its interfaces: the query hands out the same pointer with another
// reference, which the caller has to release. The other two queries do the same.
HRESULT FilterGraph::QueryMediaControl(FilterGraph** out)
{
    if (out == nullptr) return E_POINTER;
    AddRef();
    *out = this;
    return S_OK;
}
HRESULT FilterGraph::QueryMediaSeeking(FilterGraph** out) { return QueryMediaControl(out); }
HRESULT FilterGraph::QueryBasicAudio(FilterGraph** out) { return QueryMediaControl(out); }

HRESULT FilterGraph::Run()
{
    if (stream_ == nullptr) return MS_E_NOTINIT;
    return stream_->SetState(STREAMSTATE_RUN);
}

HRESULT FilterGraph::Pause()
{
    if (stream_ == nullptr) return MS_E_NOTINIT;
    // Pausing and stopping both end in MultiMediaStream::Pause, which keeps the position, so Stop
    // does not rewind. Without an open file they differ: this gives S_OK, Stop gives
    // MS_E_NOSTREAM.
    stream_->Pause();
    return S_OK;
}

HRESULT FilterGraph::Stop()
{
    if (stream_ == nullptr) return MS_E_NOTINIT;
    return stream_->SetState(STREAMSTATE_STOP);
}

HRESULT FilterGraph::GetDuration(LONGLONG* duration)
{
    if (duration == nullptr) return E_POINTER;
    if (stream_ == nullptr) return MS_E_NOTINIT;
    return stream_->GetDuration(duration);
}

HRESULT FilterGraph::GetCurrentPosition(LONGLONG* position)
{
    if (position == nullptr) return E_POINTER;
    if (stream_ == nullptr) return MS_E_NOTINIT;
    return stream_->GetTime(position);
}

HRESULT FilterGraph::put_Volume(long volume)
{
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return E_INVALIDARG;
    // Kept even when there is no sound buffer yet; SetState applies it once the buffer exists.
    volume_ = volume;
    if (stream_ != nullptr && stream_->playback_ != nullptr && stream_->playback_->buffer != nullptr)
        stream_->playback_->buffer->SetVolume(volume);
    return S_OK;
}

HRESULT FilterGraph::get_Volume(long* volume)
{
    if (volume == nullptr) return E_POINTER;
    *volume = volume_;
    return S_OK;
}

// ---- Video stream --------------------------------------------------------

ULONG MediaStream::AddRef() { return owner_->AddRef(); }
ULONG MediaStream::Release() { return owner_->Release(); }

HRESULT MediaStream::QueryAMMediaStream(MediaStream** out)
{
    if (out == nullptr) return E_POINTER;
    AddRef();
    *out = this;
    return S_OK;
}
HRESULT MediaStream::QueryDirectDrawMediaStream(MediaStream** out) { return QueryAMMediaStream(out); }

HRESULT MediaStream::GetFormat(DDSURFACEDESC* current, void** palette, DDSURFACEDESC* desired, DWORD* flags)
{
    // The current format and the palette are not supplied, so asking for either is refused.
    if (current != nullptr || palette != nullptr || desired == nullptr) return E_INVALIDARG;
    if (owner_->playback_ == nullptr) return MS_E_NOSTREAM;
    if (HostFaultPoint("IDirectDrawMediaStream::GetFormat")) return E_FAIL;
    desired->dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    desired->dwWidth = static_cast<DWORD>(MovieDecoderWidth(owner_->playback_->decoder));
    desired->dwHeight = static_cast<DWORD>(MovieDecoderHeight(owner_->playback_->decoder));
    if (flags != nullptr) *flags = 0;
    return S_OK;
}

HRESULT MediaStream::CreateSample(DirectDrawSurface* surface, const RECT* rect, DWORD /*flags*/, StreamSample** sample)
{
    if (sample == nullptr) return E_POINTER;
    *sample = nullptr;
    if (rect != nullptr) return E_INVALIDARG;
    if (owner_->playback_ == nullptr) return MS_E_NOSTREAM;
    if (HostFaultPoint("IDirectDrawMediaStream::CreateSample")) return E_FAIL;
    const int width = MovieDecoderWidth(owner_->playback_->decoder);
    const int height = MovieDecoderHeight(owner_->playback_->decoder);
    if (surface != nullptr) {
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(surface->GetSurfaceDesc(&desc))) return E_INVALIDARG;
        if (!MovieDecoderCanWrite(desc.ddpfPixelFormat)) return DDERR_INVALIDPIXELFORMAT;
        // A larger surface is accepted; the frame is written at the movie's own size.
        if (static_cast<int>(desc.dwWidth) < width || static_cast<int>(desc.dwHeight) < height) return E_INVALIDARG;
        // Either branch leaves the sample one reference of its own to the surface, taken here or
        // got from CreateSurface, and the destructor releases it.
        surface->AddRef();
    } else {
        // Without a caller's surface one is made in system memory, 32 bits a pixel with red in the
        // high colour byte, which needs the DirectDraw object given to AddMediaStream.
        if (owner_->directDraw_ == nullptr) return E_FAIL;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
        desc.dwWidth = static_cast<DWORD>(width);
        desc.dwHeight = static_cast<DWORD>(height);
        desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
        desc.ddpfPixelFormat.dwRGBBitCount = 32;
        desc.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        desc.ddpfPixelFormat.dwGBitMask = 0xFF00;
        desc.ddpfPixelFormat.dwBBitMask = 0xFF;
        if (FAILED(owner_->directDraw_->CreateSurface(&desc, &surface))) return E_OUTOFMEMORY;
    }
    *sample = new StreamSample(owner_, surface);
    return S_OK;
}

// ---- Sample --------------------------------------------------------------

StreamSample::StreamSample(MultiMediaStream* owner, DirectDrawSurface* surface) : owner_(owner), surface_(surface)
{
    // Keeps the stream, and with it the playback and decoder, alive for as long as the sample
    // exists, even if the program releases the stream first.
    owner_->AddRef();
    ++g_live;
}

StreamSample::~StreamSample()
{
    // Comes before the references are dropped: Poll must not find a deleted sample, and releasing
    // the owner may delete the stream itself.
    if (owner_->pending_ == this) owner_->pending_ = nullptr;
    surface_->Release();
    owner_->Release();
    --g_live;
}

ULONG StreamSample::AddRef() { return ++refs_; }

ULONG StreamSample::Release()
{
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT StreamSample::GetSurface(DirectDrawSurface** surface, RECT* rect)
{
    if (surface == nullptr) return E_POINTER;
    *surface = nullptr;
    if (HostFaultPoint("IDirectDrawStreamSample::GetSurface")) return E_FAIL;
    // The caller gets a reference of its own and has to release it.
    surface_->AddRef();
    *surface = surface_;
    if (rect != nullptr) {
        *rect = RECT{0, 0, MovieDecoderWidth(owner_->playback_->decoder), MovieDecoderHeight(owner_->playback_->decoder)};
    }
    return S_OK;
}

// Copies the decoder's current frame into the surface. It does not advance the decoder, so
// MovieDecoderAdvanceTo has to have reached the wanted frame first.
HRESULT StreamSample::WriteCurrentFrame()
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    const HRESULT locked = surface_->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (FAILED(locked)) return locked;
    MovieDecoder* d = owner_->playback_->decoder;
    const bool ok = MovieDecoderWriteFrame(d, static_cast<uint8_t*>(desc.lpSurface), desc.lPitch, MovieDecoderWidth(d),
                                           MovieDecoderHeight(d), desc.ddpfPixelFormat);
    surface_->Unlock(nullptr);
    return ok ? S_OK : E_FAIL;
}

// Brings the sample to its next frame. Without an event the frame is written before the return;
// with one, a frame not yet due gives MS_S_PENDING, and the event is set when Poll has dealt with
// it.
HRESULT StreamSample::Update(DWORD /*flags*/, HANDLE event, void* /*apc*/, SIZE_T /*apcData*/)
{
    if (owner_->playback_ == nullptr) return MS_E_NOSTREAM;
    if (!owner_->running_) return MS_E_NOTRUNNING;
    // May finish this very sample if its frame has come due; the code below then goes on to the
    // frame after it.
    owner_->Poll();
    if (owner_->pending_ == this) return MS_S_PENDING;
    MovieDecoder* d = owner_->playback_->decoder;
    STREAM_TIME due = owner_->Now();
    if (event == nullptr) {
        // The caller waits for the next frame: it is taken at once.
        const int64_t next = MovieDecoderPeekNextTime(d);
        // At time 400000 with the next frame at 667000, due becomes 667000 and that frame is
        // written ahead of the clock. With an event, due stays 400000 and the sample waits.
        if (next > due) due = next;
    }
    // A negative result means the end of the movie, 0 that no new frame is due yet, and a positive
    // one that a new frame is ready to write.
    const int r = MovieDecoderAdvanceTo(d, due);
    if (r < 0) return MS_S_ENDOFSTREAM;
    if (r == 0) {
        pendingEvent_ = event;
        owner_->pending_ = this;
        return MS_S_PENDING;
    }
    return WriteCurrentFrame();
}

// ---- Multimedia stream ---------------------------------------------------

MultiMediaStream::MultiMediaStream()
{
    video_.owner_ = this;
    ++g_live;
}

MultiMediaStream::~MultiMediaStream()
{
    // The playback goes first, which stops the sound. The graph's pointer back is then cleared
    // before its release, so that FilterGraph::Release does not write into this half-destroyed
    // stream.
    delete playback_;
    if (graph_ != nullptr) {
        graph_->stream_ = nullptr;
        graph_->Release();
    }
    if (directDraw_ != nullptr) directDraw_->Release();
    --g_live;
}

ULONG MultiMediaStream::AddRef() { return ++refs_; }

ULONG MultiMediaStream::Release()
{
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT MultiMediaStream::Initialize(STREAM_TYPE type, DWORD /*flags*/, FilterGraph* graph)
{
    if (type != STREAMTYPE_READ || graph == nullptr) return E_INVALIDARG;
    // A stream takes one graph, once, and a graph serves one stream at a time.
    if (initialized_ || graph->stream_ != nullptr) return E_FAIL;
    if (HostFaultPoint("IAMMultiMediaStream::Initialize")) return E_FAIL;
    graph->AddRef();
    // Stored without a reference: with one on each side, neither object would ever be deleted.
    graph->stream_ = this;
    graph_ = graph;
    initialized_ = true;
    return S_OK;
}

HRESULT MultiMediaStream::AddMediaStream(DirectDraw* streamObject, const GUID& purpose, DWORD flags, void* result)
{
    if (!initialized_) return MS_E_NOTINIT;
    if (result != nullptr) return E_INVALIDARG;
    if (purpose == MSPID_PrimaryVideo) {
        if (hasVideo_) return E_FAIL;
        if (HostFaultPoint("IAMMultiMediaStream::AddMediaStream video")) return E_FAIL;
        // The DirectDraw object is optional. Without it CreateSample works only with a surface
        // from the caller.
        if (streamObject != nullptr) {
            streamObject->AddRef();
            directDraw_ = streamObject;
        }
        hasVideo_ = true;
        return S_OK;
    }
    if (purpose == MSPID_PrimaryAudio) {
        if (streamObject != nullptr || (flags & AMMSF_ADDDEFAULTRENDERER) == 0) return E_INVALIDARG;
        if (HostFaultPoint("IAMMultiMediaStream::AddMediaStream audio")) return E_FAIL;
        // Only notes the wish. The device is opened by SetState, once the file is known to have
        // sound.
        wantAudio_ = true;
        return S_OK;
    }
    return E_INVALIDARG;
}

HRESULT MultiMediaStream::OpenFile(const WCHAR* name, DWORD /*flags*/)
{
    if (!initialized_) return MS_E_NOTINIT;
    if (name == nullptr) return E_POINTER;
    // A stream opens one file in its life; the playback stays until the destructor.
    if (playback_ != nullptr) return E_FAIL;
    if (HostFaultPoint("IAMMultiMediaStream::OpenFile")) return E_FAIL;
    char path[MAX_PATH * 2];
    // A result of 0 also covers a name too long for the buffer, which is then reported as not
    // found.
    if (WideCharToMultiByte(CP_ACP, 0, name, -1, path, sizeof path, nullptr, nullptr) <= 0) return VFW_E_NOT_FOUND;
    std::string why;
    MovieDecoder* decoder = MovieDecoderOpen(path, &why);
    if (decoder == nullptr) return why == "no file" ? VFW_E_NOT_FOUND : VFW_E_UNKNOWN_FILE_TYPE;
    // Sound at an unplayable rate does not fail the call. The file opens, a message goes to
    // stderr, and the path is shown as it is if it cannot be turned into UTF-8.
    if (int rate = 0; MovieDecoderSoundLeftOut(decoder, &rate)) {
        std::string shown;
        if (!SjisToUtf8(path, std::strlen(path), &shown)) shown = path;
        std::fprintf(stderr,
                     "movie %s: its sound declares %d samples a second (1000 to 384000 are played); "
                     "it plays without sound\n",
                     shown.c_str(), rate);
    }
    playback_ = new MoviePlayback;
    playback_->decoder = decoder;
    position_ = 0;
    running_ = false;
    return S_OK;
}

HRESULT MultiMediaStream::GetMediaStream(const GUID& purpose, MediaStream** stream)
{
    if (stream == nullptr) return E_POINTER;
    *stream = nullptr;
    // Only the video stream can be fetched, and only once a file is open.
    if (!(purpose == MSPID_PrimaryVideo) || !hasVideo_ || playback_ == nullptr) return MS_E_NOSTREAM;
    video_.AddRef();
    *stream = &video_;
    return S_OK;
}

// The movie time in units of 100 nanoseconds: position_ while stopped, otherwise position_ plus
// the time since runStartCounter_. It is not held to the movie's duration, so it runs on past the
// end.
STREAM_TIME MultiMediaStream::Now() const
{
    if (!running_) return position_;
    LARGE_INTEGER now{}, frequency{};
    QueryPerformanceCounter(&now);
    QueryPerformanceFrequency(&frequency);
    if (frequency.QuadPart <= 0) return position_;
    const LONGLONG elapsed = now.QuadPart - runStartCounter_;
    // At 3000000 counts a second, 1500000 elapsed counts give 5000000 units, half a second.
    // Floating point keeps the product with 10000000 from overflowing 64 bits.
    return position_ + static_cast<STREAM_TIME>(static_cast<long double>(elapsed) * 10000000.0L /
                                                 static_cast<long double>(frequency.QuadPart));
}

// Does the work that falls due with time: tops up the sound and finishes the pending sample.
// Update and GetState call it, so a program that waits on a sample's event has to keep calling one
// of them.
void MultiMediaStream::Poll()
{
    if (playback_ == nullptr || !running_) return;
    if (wantAudio_ && MovieDecoderHasAudio(playback_->decoder)) playback_->Fill();
    if (pending_ == nullptr) return;
    StreamSample* sample = pending_;
    const int r = MovieDecoderAdvanceTo(playback_->decoder, Now());
    // No frame is due yet, so the sample stays pending for a later call.
    if (r == 0) return;
    pending_ = nullptr;
    // At the end the event is set as well: the next Update tells the end.
    if (r > 0) sample->WriteCurrentFrame();
    SetEvent(sample->pendingEvent_);
    sample->pendingEvent_ = nullptr;
}

HRESULT MultiMediaStream::GetState(STREAM_STATE* state)
{
    if (state == nullptr) return E_POINTER;
    Poll();
    *state = running_ ? STREAMSTATE_RUN : STREAMSTATE_STOP;
    return S_OK;
}

void MultiMediaStream::Pause()
{
    if (!running_) return;
    // Has to come before running_ is cleared, as Now would then give the old position_ without the
    // time just played.
    position_ = Now();
    running_ = false;
    if (playback_ != nullptr && playback_->buffer != nullptr) playback_->buffer->Stop();
}

HRESULT MultiMediaStream::SetState(STREAM_STATE state)
{
    if (playback_ == nullptr) return MS_E_NOSTREAM;
    if (state == STREAMSTATE_STOP) {
        Pause();
        return S_OK;
    }
    if (state != STREAMSTATE_RUN) return E_INVALIDARG;
    // Running again while already running must not restart the clock, or the time since the last
    // start would be lost.
    if (running_) return S_OK;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    runStartCounter_ = now.QuadPart;
    running_ = true;
    // If the sound cannot be opened the movie still runs, as the clock follows the performance
    // counter and not the sound.
    if (wantAudio_ && MovieDecoderHasAudio(playback_->decoder) && playback_->OpenSound()) {
        // The buffer is silenced and filled before Play, so that neither old sound nor a gap is
        // heard at the start.
        playback_->Resync();
        playback_->Fill();
        if (graph_ != nullptr) playback_->buffer->SetVolume(graph_->volume_);
        playback_->buffer->Play(0, 0, DSBPLAY_LOOPING);
    }
    return S_OK;
}

HRESULT MultiMediaStream::GetTime(STREAM_TIME* time)
{
    if (time == nullptr) return E_POINTER;
    if (playback_ == nullptr) return MS_E_NOSTREAM;
    *time = Now();
    return S_OK;
}

HRESULT MultiMediaStream::GetDuration(STREAM_TIME* duration)
{
    if (duration == nullptr) return E_POINTER;
    if (playback_ == nullptr) return MS_E_NOSTREAM;
    *duration = MovieDecoderDuration(playback_->decoder);
    return S_OK;
}

HRESULT MultiMediaStream::Seek(STREAM_TIME time)
{
    if (playback_ == nullptr) return MS_E_NOSTREAM;
    if (time < 0) time = 0;
    // The clock is changed only after the decoder has moved, so a failed seek leaves the time as
    // it was.
    if (!MovieDecoderSeek(playback_->decoder, time)) return E_FAIL;
    position_ = time;
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    // Restarted so that a running clock counts from the new position and not from the earlier
    // start.
    runStartCounter_ = now.QuadPart;
    if (playback_->buffer != nullptr) {
        playback_->Resync();
        // A stopped movie is not filled here; SetState does that when it runs again.
        if (running_) playback_->Fill();
    }
    return S_OK;
}

// ---- Class objects -------------------------------------------------------

HRESULT FilterGraphCreateObject(REFIID interfaceId, void** object)
{
    *object = nullptr;
    // The result is cleared before this check, so a caller asking for another interface gets a
    // null object along with the error.
    if (!(interfaceId == IID_IGraphBuilder)) return E_NOINTERFACE;
    *object = new FilterGraph;
    return S_OK;
}

HRESULT MultiMediaStreamCreateObject(REFIID interfaceId, void** object)
{
    *object = nullptr;
    if (!(interfaceId == IID_IAMMultiMediaStream)) return E_NOINTERFACE;
    *object = new MultiMediaStream;
    return S_OK;
}
