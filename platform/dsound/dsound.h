// The sound device: a device object, its primary buffer and secondary sound
// buffers that the program fills through Lock/Unlock and plays, once or
// looping. Every playing buffer of every device is mixed by one software mixer
// (mixer.h) into the host's audio output: 16-bit stereo at 44100 Hz.
//
// - Secondary formats accepted: PCM, 8-bit unsigned or 16-bit signed
//   little-endian, 1 or 2 channels, 100 to 100000 samples per second, with
//   nBlockAlign = channels x bits / 8 and nAvgBytesPerSec = rate x nBlockAlign.
//   Anything else is refused with DSERR_BADFORMAT.
// - Lock(offset, bytes) gives the buffer's own memory: the first region runs
//   from offset towards the end, the second from 0 for the rest (null and 0
//   when the range does not wrap). Writes are seen by the mixer at once.
// - Duplicates share the first buffer's memory and have their own position,
//   state, volume, pan and frequency; a new duplicate is stopped at 0.
// - Play starts from the current position; on a playing buffer only the
//   looping flag changes. Stop keeps the position. A buffer playing once stops
//   at its end with its position back at 0; a looping buffer wraps.
// - Volume is attenuation in hundredths of a decibel (-10000 silent .. 0 full),
//   pan is -10000 (left only) .. 0 (centre) .. 10000 (right only); the laws are
//   in mixer.h. Frequency is the playback rate in samples per second, 0 for
//   the format's own rate.
// - The play cursor is the next byte the mixer reads; the write cursor lies
//   the output's latency ahead of it.
// - Notification positions set an event when play passes a byte offset, or
//   (DSBPN_OFFSETSTOP) when the buffer stops.
//
// Fault points (headless host): "DirectSoundCreate", "IDirectSound::Initialize",
// "IDirectSound::SetCooperativeLevel", "IDirectSound::CreateSoundBuffer primary",
// "IDirectSound::CreateSoundBuffer", "IDirectSound::DuplicateSoundBuffer",
// "IDirectSoundBuffer::SetFormat", "IDirectSoundBuffer::Lock",
// "IDirectSoundBuffer::Unlock", "IDirectSoundBuffer::Play",
// "IDirectSoundBuffer::GetStatus", "DirectSoundEnumerateA".
#pragma once

#include "platform/wave_format.h"
#include "platform/types.h"
#include "platform/window/window.h"

struct GUID;

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_ALLOCATED = static_cast<HRESULT>(0x8878000Au);
constexpr HRESULT DSERR_CONTROLUNAVAIL = static_cast<HRESULT>(0x8878001Eu);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_ALREADYINITIALIZED = static_cast<HRESULT>(0x88780082u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_PRIOLEVELNEEDED = static_cast<HRESULT>(0x887800A0u);
constexpr HRESULT DSERR_UNINITIALIZED = static_cast<HRESULT>(0x887800AAu);

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

constexpr DWORD DSBCAPS_PRIMARYBUFFER = 0x1;
constexpr DWORD DSBCAPS_STATIC = 0x2;
constexpr DWORD DSBCAPS_CTRLFREQUENCY = 0x20;
constexpr DWORD DSBCAPS_CTRLPAN = 0x40;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_CTRLPOSITIONNOTIFY = 0x100;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

constexpr DWORD DSCAPS_PRIMARYMONO = 0x1;
constexpr DWORD DSCAPS_PRIMARYSTEREO = 0x2;
constexpr DWORD DSCAPS_PRIMARY8BIT = 0x4;
constexpr DWORD DSCAPS_PRIMARY16BIT = 0x8;
constexpr DWORD DSCAPS_SECONDARYMONO = 0x100;
constexpr DWORD DSCAPS_SECONDARYSTEREO = 0x200;
constexpr DWORD DSCAPS_SECONDARY8BIT = 0x400;
constexpr DWORD DSCAPS_SECONDARY16BIT = 0x800;

constexpr DWORD DSBSTATUS_PLAYING = 0x1;
constexpr DWORD DSBSTATUS_BUFFERLOST = 0x2;
constexpr DWORD DSBSTATUS_LOOPING = 0x4;

constexpr DWORD DSBPLAY_LOOPING = 0x1;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 0x1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 0x2;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;
constexpr LONG DSBPAN_LEFT = -10000;
constexpr LONG DSBPAN_CENTER = 0;
constexpr LONG DSBPAN_RIGHT = 10000;
constexpr DWORD DSBFREQUENCY_ORIGINAL = 0;
constexpr DWORD DSBFREQUENCY_MIN = 100;
constexpr DWORD DSBFREQUENCY_MAX = 100000;
constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;
constexpr DWORD DSBPN_OFFSETSTOP = 0xFFFFFFFFu;

// The output every buffer is mixed into.
constexpr DWORD kMixerOutputRate = 44100;

struct DSBUFFERDESC {
    DWORD dwSize;  // sizeof(DSBUFFERDESC)
    DWORD dwFlags;
    DWORD dwBufferBytes;  // 0 for the primary buffer
    DWORD dwReserved;
    WAVEFORMATEX* lpwfxFormat;  // null for the primary buffer
};

struct DSCAPS {
    DWORD dwSize;  // sizeof(DSCAPS)
    DWORD dwFlags;
    DWORD dwMinSecondarySampleRate;
    DWORD dwMaxSecondarySampleRate;
    DWORD dwPrimaryBuffers;
    DWORD dwTotalHwMemBytes;  // 0: every buffer lives in the program's memory
    DWORD dwFreeHwMemBytes;
};

struct DSBPOSITIONNOTIFY {
    DWORD dwOffset;  // byte offset, or DSBPN_OFFSETSTOP
    HANDLE hEventNotify;
};

struct SoundBufferState;
class IDirectSound;

class IDirectSoundBuffer {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT GetStatus(DWORD* status);
    HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor);
    HRESULT SetCurrentPosition(DWORD offset);
    HRESULT GetFormat(WAVEFORMATEX* format, DWORD size, DWORD* written);
    HRESULT SetFormat(const WAVEFORMATEX* format);  // primary buffer only
    HRESULT Lock(DWORD offset, DWORD bytes, void** region1, DWORD* length1, void** region2, DWORD* length2,
                 DWORD flags);
    HRESULT Unlock(void* region1, DWORD length1, void* region2, DWORD length2);
    HRESULT Play(DWORD reserved, DWORD priority, DWORD flags);
    HRESULT Stop();
    HRESULT SetVolume(LONG volume);
    HRESULT GetVolume(LONG* volume);
    HRESULT SetPan(LONG pan);
    HRESULT GetPan(LONG* pan);
    HRESULT SetFrequency(DWORD frequency);
    HRESULT GetFrequency(DWORD* frequency);
    // Needs DSBCAPS_CTRLPOSITIONNOTIFY; replaces earlier positions; refused while playing.
    HRESULT SetNotificationPositions(DWORD count, const DSBPOSITIONNOTIFY* positions);

    // Inside the layer.
    SoundBufferState* state = nullptr;
    IDirectSound* device = nullptr;
    bool primary = false;
    ULONG refs = 1;
};

class IDirectSound {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT Initialize(const GUID* device);  // null: the default device
    HRESULT SetCooperativeLevel(HWND window, DWORD level);
    HRESULT GetCaps(DSCAPS* caps);
    HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer);
    HRESULT DuplicateSoundBuffer(IDirectSoundBuffer* original, IDirectSoundBuffer** duplicate);

    // Inside the layer.
    bool initialized = false;
    DWORD level = 0;
    IDirectSoundBuffer* primaryBuffer = nullptr;  // not counted: lives as long as the program holds it
    ULONG refs = 1;
};

// The device object (where the system makes it through COM): an uninitialised
// device with one reference.
HRESULT DirectSoundCreateObject(IDirectSound** device);

// Each output device in turn: its GUID (null for the default), a description
// and a module name; the callback returns TRUE to go on. The layer has one
// device: the host's audio output.
using LPDSENUMCALLBACKA = BOOL (*)(GUID* guid, const char* description, const char* module, void* context);
HRESULT DirectSoundEnumerateA(LPDSENUMCALLBACKA callback, void* context);

// For tests: the capabilities GetCaps reports (null: the layer's own, which
// take every format above).
void DirectSoundSetCaps(const DSCAPS* caps);
