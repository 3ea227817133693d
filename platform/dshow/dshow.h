// Movie streaming: a filter graph and a multimedia stream that opens a movie
// file, runs and pauses on its own clock, hands video frames into a DirectDraw
// surface through a stream sample and plays the sound through the sound
// device layer (platform/dsound). Decoding is FFmpeg's (movie_decoder.h).
//
// Model:
// - The filter graph is one object with the control (Run, Pause, Stop),
//   seeking (position, duration) and audio (volume) calls; each Query* gives
//   the same object with one more reference. The multimedia stream joins a
//   graph in Initialize; the graph's control then runs the stream.
// - The stream's clock counts 100-ns units of movie time from the kernel's
//   performance counter while the stream runs, and stands while it is paused
//   or stopped. On the headless host that counter is the virtual clock, so
//   frames advance exactly as a test moves the clock.
// - OpenFile takes a path in Windows form; only a real file opens (an archive
//   member does not). The file stays open, shared for reading only, until
//   the stream is released: it cannot be deleted meanwhile. The primary video stream's frames go into samples; the
//   primary audio stream, when added with the default renderer, plays through
//   a streaming sound buffer of its own device as long as the stream runs.
// - A sample's Update with an event makes the newest frame due at the clock
//   current and gives S_OK when there was one; when the next frame is not due
//   yet it gives MS_S_PENDING, and the frame is written and the event set by
//   the first poll of the stream (GetState, Update of another sample) once it
//   is due. Without an event, Update writes the next frame whether due or
//   not. After the last frame Update gives MS_S_ENDOFSTREAM and the surface
//   keeps the last frame. All work runs on the caller's thread.
// - Samples fill surfaces of these formats: 16-bit 565 or 555, 24-bit
//   FF0000/FF00/FF, 32-bit X8R8G8B8 or A8R8G8B8, at least the frame's size.
//   CreateSample without a surface makes a 32-bit X8R8G8B8 system-memory one.
//
// Fault points (headless host): "IAMMultiMediaStream::Initialize",
// "IAMMultiMediaStream::AddMediaStream video",
// "IAMMultiMediaStream::AddMediaStream audio", "IAMMultiMediaStream::OpenFile",
// "IDirectDrawMediaStream::GetFormat", "IDirectDrawMediaStream::CreateSample",
// "IDirectDrawStreamSample::GetSurface"; CoCreateInstance's own point makes
// the graph or the stream fail to be made.
#pragma once

#include "platform/com/guid.h"
#include "platform/ddraw/ddraw.h"
#include "platform/types.h"

constexpr HRESULT MS_S_PENDING = 0x00040001;
constexpr HRESULT MS_S_ENDOFSTREAM = 0x00040003;
constexpr HRESULT MS_E_NOSTREAM = static_cast<HRESULT>(0x8004000Cu);
constexpr HRESULT MS_E_NOTRUNNING = static_cast<HRESULT>(0x80040016u);
constexpr HRESULT MS_E_NOTINIT = static_cast<HRESULT>(0x80040012u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_UNKNOWN_FILE_TYPE = static_cast<HRESULT>(0x80040240u);
constexpr HRESULT VFW_E_INVALID_FILE_FORMAT = static_cast<HRESULT>(0x80040241u);

constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);

enum STREAM_TYPE { STREAMTYPE_READ = 0 };
enum STREAM_STATE { STREAMSTATE_STOP = 0, STREAMSTATE_RUN = 1 };
using STREAM_TIME = LONGLONG;  // 100-ns units

constexpr DWORD AMMSF_ADDDEFAULTRENDERER = 0x1;
constexpr DWORD AMMSF_NOGRAPHTHIS = 0x200;
constexpr DWORD DDSFF_PROGRESSIVERENDER = 0x1;

extern const CLSID CLSID_FilterGraph;
extern const CLSID CLSID_AMMultiMediaStream;
extern const IID IID_IGraphBuilder;
extern const IID IID_IAMMultiMediaStream;
extern const GUID MSPID_PrimaryVideo;
extern const GUID MSPID_PrimaryAudio;

class MultiMediaStream;
class MediaStream;
class StreamSample;

class FilterGraph {
public:
    ULONG AddRef();
    ULONG Release();
    // Each gives this object with one more reference.
    HRESULT QueryMediaControl(FilterGraph** out);
    HRESULT QueryMediaSeeking(FilterGraph** out);
    HRESULT QueryBasicAudio(FilterGraph** out);
    // Control: the stream joined to the graph runs, pauses or stops.
    HRESULT Run();
    HRESULT Pause();
    HRESULT Stop();
    // Seeking, in 100-ns units.
    HRESULT GetDuration(LONGLONG* duration);
    HRESULT GetCurrentPosition(LONGLONG* position);
    // Audio: attenuation in hundredths of a decibel (-10000 .. 0).
    HRESULT put_Volume(long volume);
    HRESULT get_Volume(long* volume);

    // Inside the layer.
    FilterGraph();
    ~FilterGraph();
    ULONG refs_ = 1;
    MultiMediaStream* stream_ = nullptr;  // joined by Initialize, not counted
    long volume_ = 0;
};

// The primary video stream of a multimedia stream (its references are the
// multimedia stream's).
class MediaStream {
public:
    ULONG AddRef();
    ULONG Release();
    // The other interfaces of the same stream: this object, one more reference.
    HRESULT QueryAMMediaStream(MediaStream** out);
    HRESULT QueryDirectDrawMediaStream(MediaStream** out);
    // The frame size in *desired (DDSD_WIDTH | DDSD_HEIGHT); current and
    // palette are not offered and must be null; *flags (may be null) gets 0.
    HRESULT GetFormat(DDSURFACEDESC* current, void** palette, DDSURFACEDESC* desired, DWORD* flags);
    // A sample writing into surface (null: a surface of its own). rect must
    // be null (the frame lies at the surface's top-left).
    HRESULT CreateSample(DirectDrawSurface* surface, const RECT* rect, DWORD flags, StreamSample** sample);

    MultiMediaStream* owner_ = nullptr;
};

class StreamSample {
public:
    ULONG AddRef();
    ULONG Release();
    // The surface (one more reference) and where the frame lies on it.
    HRESULT GetSurface(DirectDrawSurface** surface, RECT* rect);
    HRESULT Update(DWORD flags, HANDLE event, void* apc, SIZE_T apcData);

    // Inside the layer.
    StreamSample(MultiMediaStream* owner, DirectDrawSurface* surface);
    ~StreamSample();
    HRESULT WriteCurrentFrame();
    ULONG refs_ = 1;
    MultiMediaStream* owner_;
    DirectDrawSurface* surface_;
    HANDLE pendingEvent_ = nullptr;
};

struct MoviePlayback;

class MultiMediaStream {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT Initialize(STREAM_TYPE type, DWORD flags, FilterGraph* graph);
    // Video: the DirectDraw object samples make their own surfaces on (may
    // be null). Audio: no stream object, AMMSF_ADDDEFAULTRENDERER. result
    // must be null.
    HRESULT AddMediaStream(DirectDraw* streamObject, const GUID& purpose, DWORD flags, void* result);
    HRESULT OpenFile(const WCHAR* name, DWORD flags);
    HRESULT GetMediaStream(const GUID& purpose, MediaStream** stream);
    HRESULT GetState(STREAM_STATE* state);
    HRESULT SetState(STREAM_STATE state);
    HRESULT GetTime(STREAM_TIME* time);
    HRESULT GetDuration(STREAM_TIME* duration);
    HRESULT Seek(STREAM_TIME time);

    // Inside the layer.
    MultiMediaStream();
    ~MultiMediaStream();
    STREAM_TIME Now() const;
    void Pause();
    void Poll();
    ULONG refs_ = 1;
    bool initialized_ = false;
    FilterGraph* graph_ = nullptr;
    DirectDraw* directDraw_ = nullptr;
    bool hasVideo_ = false, wantAudio_ = false;
    MediaStream video_;
    MoviePlayback* playback_ = nullptr;  // the open file, null before OpenFile
    StreamSample* pending_ = nullptr;    // waiting for its frame (not counted)
    bool running_ = false;
    STREAM_TIME position_ = 0;       // while not running
    LONGLONG runStartCounter_ = 0;   // counter reading when position_ was last taken
};

HRESULT FilterGraphCreateObject(REFIID interfaceId, void** object);
HRESULT MultiMediaStreamCreateObject(REFIID interfaceId, void** object);

// Live graphs, streams and samples, for leak checks.
int DirectShowLiveObjects();
// Bytes of movie sound written to sound buffers so far (for tests).
long long DirectShowAudioBytesWritten();
