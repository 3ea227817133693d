// The sound device and the table of sound handles; static sounds.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/frame/start/engine_init.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/message_pump.h"
#include "engine/sound/sound_system.h"
#include "platform/kernel/library.h"

// Holds the DirectSound device with its long-lived buffers, and a table from handles to tracked
// sound records. A non-null directSound marks the system as open, so the device is released last
// at close. A static sound goes from a file image through a memory stream and the PCM decoder into
// one PCM block, which is copied into its DirectSound buffers; playing then takes those buffers in
// turn. Stream sounds share the same records and handles, but playing, stopping and status are
// passed on to the stream functions.
SoundSystem g_soundSystem{};
// Nonzero makes LoadSoundFromFile create stream sounds and is handed on as their kind. Opening the
// sound system sets it back to 0.
int StreamLoadKind = 0;

namespace {

// The table holds pointers only: AddSoundData allocates each record and DeleteSoundHandle frees
// it.
SoundTable g_soundTable;

// The static buffer flags, and the reduced set tried when those are refused.
constexpr DWORD kStaticFlags =
    DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_CTRLFREQUENCY | DSBCAPS_STATIC;
// Global focus and frequency control are given up; volume and pan remain.
constexpr DWORD kStaticFlagsReduced = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPAN | DSBCAPS_STATIC;
// The extra flag asks DirectSound for a more accurate play position.
constexpr DWORD kStreamFlags = kStaticFlags | DSBCAPS_GETCURRENTPOSITION2;

// Takes the pointer by reference and clears it, so a second call on the same buffer does nothing.
void Release(IDirectSoundBuffer*& buffer)
{
    if (buffer != nullptr) {
        buffer->Release();
        buffer = nullptr;
    }
}

void ReleaseDevice()
{
    if (g_soundSystem.directSound != nullptr) {
        g_soundSystem.directSound->Release();
        g_soundSystem.directSound = nullptr;
    }
}

// Whether the device's buffers can take the format. A file decides the
// format, so a format the device would refuse makes its loader fail instead
// of ending the program.
// A static buffer holds between DSBSIZE_MIN and DSBSIZE_MAX bytes of PCM;
// a sound outside that cannot be held, and its load fails.
bool StaticSizeFits(std::int64_t bytes)
{
    // The size arrives in 64 bits, so a decoded length beyond the int range is refused here before
    // anything narrows it.
    if (bytes >= DSBSIZE_MIN && bytes <= DSBSIZE_MAX) {
        return true;
    }
    LogFmtAdd("音声データの長さが扱える範囲を外れています (%lld バイト)", static_cast<long long>(bytes));
    return false;
}

// Reads the device's capabilities, so the device must be open; CreateSoundBuffers checks that
// first.
bool FormatPlayable(const WAVEFORMATEX* f)
{
    if (f->wFormatTag != WAVE_FORMAT_PCM || (f->wBitsPerSample != 8 && f->wBitsPerSample != 16) ||
        (f->nChannels != 1 && f->nChannels != 2)) {
        return false;
    }
    // The derived fields must agree with the basic ones. For 16-bit stereo at 44100 Hz the block
    // size has to be 2 * 16 / 8 = 4 and the byte rate 44100 * 4 = 176400.
    if (f->nBlockAlign != f->nChannels * f->wBitsPerSample / 8 ||
        f->nAvgBytesPerSec != f->nSamplesPerSec * f->nBlockAlign) {
        return false;
    }
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    if (g_soundSystem.directSound->GetCaps(&caps) < 0) {
        return true;  // the device will judge
    }
    return f->nSamplesPerSec >= caps.dwMinSecondarySampleRate && f->nSamplesPerSec <= caps.dwMaxSecondarySampleRate;
}

const char* OkNo(DWORD flags, DWORD bit)
{
    return (flags & bit) != 0 ? "OK" : "NO";
}

void ReportDevice()
{
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    g_soundSystem.directSound->GetCaps(&caps);
    // Two indents are opened before the library is loaded, so each early return has to undo both.
    // The normal path drops one after the device list and the other at the end.
    LogIndent();
    LogAdd("DirectSound デバイスを列挙します\n");
    LogIndent();
    HMODULE library = LoadLibraryA("DSOUND.DLL");
    if (library == nullptr) {
        LogAdd("DSOUND.DLL のロードに失敗しました\n");
        LogUnindent();
        LogUnindent();
        return;
    }
    using Enumerate = BOOL (*)(LPDSENUMCALLBACKA callback, void* context);
    auto enumerate = reinterpret_cast<Enumerate>(GetProcAddress(library, "DirectSoundEnumerateA"));
    if (enumerate == nullptr) {
        FreeLibrary(library);
        LogAdd("DirectSound デバイスの列挙用関数のポインタ取得に失敗しました\n");
        LogUnindent();
        LogUnindent();
        return;
    }
    // The callback runs for the devices before this call returns, so the library can be freed
    // afterwards.
    enumerate(OnEnumSoundDriver, nullptr);
    LogUnindent();
    const DWORD f = caps.dwFlags;
    LogFmtAdd("最大サンプリングレート:%.2fKHz 最小サンプリングレート:%.2fKHz ", caps.dwMaxSecondarySampleRate / 1000.0,
              caps.dwMinSecondarySampleRate / 1000.0);
    LogFmtAdd("総サウンドメモリ領域:%.2fKB 空きサウンドメモリ領域:%.2fKB ", caps.dwTotalHwMemBytes / 1024.0,
              caps.dwFreeHwMemBytes / 1024.0);
    LogFmtAdd("利用可能サンプリング精度");
    LogFmtAdd(" プライマリ １６bit = %s  ８bit = %s ", OkNo(f, DSCAPS_PRIMARY16BIT), OkNo(f, DSCAPS_PRIMARY8BIT));
    LogFmtAdd(" セカンダリ １６bit = %s  ８bit = %s ", OkNo(f, DSCAPS_SECONDARY16BIT), OkNo(f, DSCAPS_SECONDARY8BIT));
    LogFmtAdd("利用可能チャンネル");
    LogFmtAdd(" プライマリ MONO = %s  STEREO = %s ", OkNo(f, DSCAPS_PRIMARYMONO), OkNo(f, DSCAPS_PRIMARYSTEREO));
    LogFmtAdd(" セカンダリ MONO = %s  STEREO = %s ", OkNo(f, DSCAPS_SECONDARYMONO), OkNo(f, DSCAPS_SECONDARYSTEREO));
    LogUnindent();
    FreeLibrary(library);
}

// The buffer holds 400 bytes, which is 100 stereo 16-bit frames or about 2.3 ms, and loops until
// the sound system closes. A failure is only logged and leaves the pointer null, which the close
// accepts.
void MakeSilentBuffer()
{
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), DSBCAPS_GLOBALFOCUS | DSBCAPS_STATIC, 400, 0, &format};
    if (g_soundSystem.directSound->CreateSoundBuffer(&desc, &g_soundSystem.silentBuffer, nullptr) < 0) {
        LogAdd("無音バッファの作成に失敗しました");
        g_soundSystem.silentBuffer = nullptr;
        return;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // A lock may return its range in two parts, with the second pointer null when one part is
    // enough.
    if (g_soundSystem.silentBuffer->Lock(0, 400, &p1, &n1, &p2, &n2, 0) < 0) {
        LogAdd("無音バッファのロックに失敗しました");
        Release(g_soundSystem.silentBuffer);
        return;
    }
    std::memset(p1, 0, n1);
    if (p2 != nullptr) {
        std::memset(p2, 0, n2);
    }
    g_soundSystem.silentBuffer->Unlock(p1, n1, p2, n2);
    g_soundSystem.silentBuffer->Play(0, 0, DSBPLAY_LOOPING);
}

}  // namespace

SoundTable& SoundDataTable()
{
    return g_soundTable;
}

bool IsSoundSystemOpen()
{
    return g_soundSystem.directSound != nullptr;
}

SoundData* GetSoundData(int handle)
{
    return g_soundTable.Find(handle);
}

BOOL OnEnumSoundDriver(GUID* /*guid*/, const char* description, const char* module, void* /*context*/)
{
    LogFmtAdd("モジュール名:%15s  ドライバ記述:%s ", module != nullptr ? module : "", description != nullptr ? description : "");
    // TRUE asks DirectSound to go on to the next device.
    return TRUE;
}

// The steps build on one another: interface, initialization, cooperative level, primary buffer. A
// failure in any of these releases the device again, so directSound is null and a later open can
// start afresh. Failures after that point do not stop the open.
int OpenSoundSystem()
{
    if (g_soundSystem.directSound != nullptr) {
        return -1;
    }
    LogAdd("DirectSound の初期化を行います\n");
    LogAdd("DirectSound インターフェースの取得を行います....  ");
    if (DirectSoundCreateObject(&g_soundSystem.directSound) < 0) {
        g_soundSystem.directSound = nullptr;
        LogAdd("DirectSoundインターフェースの作成に失敗しました\n");
        return -1;
    }
    LogAdd("成功\n");
    LogAdd("引き続きインターフェースの初期化処理...  ");
    if (g_soundSystem.directSound->Initialize(nullptr) < 0) {
        LogAdd("初期化に失敗しました\n");
        ReleaseDevice();
        return -1;
    }
    LogAdd("成功\n");
    // DirectSound needs at least the priority level before it lets a program set the primary
    // buffer's format.
    if (g_soundSystem.directSound->SetCooperativeLevel(nullptr /* the desktop */, DSSCL_PRIORITY) < 0) {
        LogAdd("DirectSoundの協調レベルの設定に失敗しました\n");
        ReleaseDevice();
        return -1;
    }
    // A primary buffer must be described with size 0 and no format; its format is set separately
    // below.
    DSBUFFERDESC primary{sizeof(DSBUFFERDESC), DSBCAPS_PRIMARYBUFFER, 0, 0, nullptr};
    if (g_soundSystem.directSound->CreateSoundBuffer(&primary, &g_soundSystem.primaryBuffer, nullptr) < 0) {
        LogAdd("DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
        g_soundSystem.primaryBuffer = nullptr;
        ReleaseDevice();
        return -1;
    }
    DSCAPS caps{};
    caps.dwSize = sizeof caps;
    g_soundSystem.directSound->GetCaps(&caps);
    // Built from what the device reports, with the rate capped at 44100. A 16-bit stereo device
    // with a maximum of 48000 gets 44100 Hz, 4-byte frames and 176400 bytes per second.
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = (caps.dwFlags & DSCAPS_PRIMARYSTEREO) ? 2 : 1;
    format.wBitsPerSample = (caps.dwFlags & DSCAPS_PRIMARY16BIT) ? 16 : 8;
    format.nSamplesPerSec = caps.dwMaxSecondarySampleRate < 44100 ? caps.dwMaxSecondarySampleRate : 44100;
    format.nBlockAlign = static_cast<WORD>(format.wBitsPerSample / 8 * format.nChannels);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    // A refusal is only logged, and the open goes on with the format the primary buffer already
    // has.
    if (g_soundSystem.primaryBuffer->SetFormat(&format) < 0) {
        LogAdd("DirectSoundのプライマリサウンドバッファのフォーマット設定に失敗しました\n");
    }
    CreateBeepBuffer(8000);
    MakeSilentBuffer();
    StreamLoadKind = 0;
    OggWordSize = 2;
    InitListHead(&g_soundSystem.streamHead, &g_soundSystem.streamTail);
    ReportDevice();
    LogAdd("DirectSound の初期化は正常に終了しました\n");
    // DeleteAllSounds refuses to run without a device, so it has to come after the creation above.
    DeleteAllSounds();
    return 0;
}

int CloseSoundSystem()
{
    if (g_soundSystem.directSound == nullptr) {
        return -1;
    }
    // Sounds and music go while the device still exists: DeleteAllSounds returns at once when
    // directSound is null, and the sounds' buffers belong to the device.
    DeleteAllSounds();
    DeleteAllMusic();
    DeleteMusicTempFile();
    if (g_soundSystem.primaryBuffer != nullptr) {
        g_soundSystem.primaryBuffer->Stop();
        Release(g_soundSystem.primaryBuffer);
    }
    if (g_soundSystem.silentBuffer != nullptr) {
        g_soundSystem.silentBuffer->Stop();
        Release(g_soundSystem.silentBuffer);
    }
    Release(g_soundSystem.beepBuffer);
    ReleaseDevice();
    LogAdd("DirectSound の終了処理は正常に終了しました\n");
    return 0;
}

// Fills one second of 16-bit mono sound, 44100 samples in 88200 bytes, with a sine wave. The
// device must be open.
int CreateBeepBuffer(int frequency)
{
    WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
    DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kStaticFlags, 88200, 0, &format};
    if (g_soundSystem.directSound->CreateSoundBuffer(&desc, &g_soundSystem.beepBuffer, nullptr) < 0) {
        g_soundSystem.beepBuffer = nullptr;
        LogAdd("ビープ用DirectSoundのプライマリサウンドバッファの作成に失敗しました\n");
        return -1;
    }
    void* region[2] = {nullptr, nullptr};
    DWORD length[2] = {0, 0};
    if (g_soundSystem.beepBuffer->Lock(0, 88200, &region[0], &length[0], &region[1], &length[1], 0) < 0) {
        return -1;
    }
    const float period = 44100.0f / static_cast<float>(frequency);
    const int cycle = static_cast<int>(period);
    // The sample counter runs on across both locked regions, so the wave continues unbroken where
    // the lock is split.
    int k = 0;
    for (int r = 0; r < 2; ++r) {
        auto* out = static_cast<std::uint8_t*>(region[r]);
        for (DWORD i = 0; i + 1 < length[r] + 1 && out != nullptr && i < length[r]; i += 2, ++k) {
            // Above 44100 Hz the cycle is 0; the test avoids a modulo by zero and the phase stays
            // 0, which gives silence.
            const int phase = cycle > 0 ? k % cycle : 0;
            // The factor 32764 keeps the peaks inside the signed 16-bit range.
            const auto sample = static_cast<std::int16_t>(std::sin(2.0 * 3.14159265358979323846 * phase / period) * 32764.0);
            // 16-bit PCM stores the low byte first.
            out[i] = static_cast<std::uint8_t>(sample & 0xFF);
            out[i + 1] = static_cast<std::uint8_t>((sample >> 8) & 0xFF);
        }
    }
    g_soundSystem.beepBuffer->Unlock(region[0], length[0], region[1], length[1]);
    return 0;
}

int AddSoundData()
{
    if (g_soundTable.IsFull()) {
        LogAdd("サウンドの数が許容量を越えました\n");
        return -1;
    }
    // The zeroed record has no buffers, no PCM and isStream 0, so DeleteSoundHandle can take it at
    // once if loading fails early.
    auto* record = static_cast<SoundData*>(AllocTrackedBlockZero(sizeof(SoundData), __FILE__, __LINE__));
    if (record == nullptr) {
        LogAdd("メモリ領域の確保に失敗しました in AddSoundData");
        return -1;
    }
    const int handle = g_soundTable.Add(record);
    if (handle < 0) {
        // The table did not take the record, so it is still owned here and must be freed.
        FreeTrackedBlock(record);
        return -1;
    }
    return handle;
}

// Also works on a partly built sound, since each resource is released only if the record shows it.
// A deleted handle gives -1.
int DeleteSoundHandle(int handle)
{
    SoundData* sd = g_soundTable.Find(handle);
    if (sd == nullptr) {
        return -1;
    }
    // Without a first buffer nothing was ever played, and the stop is skipped.
    if (sd->buffers[0] != nullptr) {
        StopSoundHandleBody(handle);
    }
    if (!sd->isStream) {
        for (int i = 0; i < sd->bufferCount; ++i) {
            Release(sd->buffers[i]);
        }
        if (sd->pcmData != nullptr) {
            FreeTrackedBlock(sd->pcmData);
            sd->pcmData = nullptr;
        }
    } else {
        // The node lies inside the record, so it must leave the stream list before the record is
        // freed, or the list would point into freed memory.
        ListRemove(&sd->listNode);
        ReleaseStreamSources(sd);
        Release(sd->buffers[0]);
    }
    // Removed from the table first, so that no lookup can return a freed record.
    g_soundTable.Remove(handle);
    FreeTrackedBlock(sd);
    return 0;
}

int DeleteAllSounds()
{
    if (g_soundSystem.directSound == nullptr) {
        return -1;
    }
    // Walks slots rather than handles, so deleting one sound does not disturb the loop. A slot
    // that gives -1 is empty.
    for (int slot = 0; slot < SoundTable::LIMIT; ++slot) {
        const int handle = g_soundTable.HandleOfSlot(slot);
        if (handle != -1) {
            DeleteSoundHandle(handle);
        }
    }
    return 0;
}

// An unsuitable format or static size gives -1, but a buffer that DirectSound refuses to create
// ends the program. For streams, size and count are not used. The format is not stored in the
// record here.
int CreateSoundBuffers(const WAVEFORMATEX* format, int size, int stream, int count, int handle)
{
    SoundData* sd = g_soundTable.Find(handle);
    if (sd == nullptr || g_soundSystem.directSound == nullptr) {
        return -1;
    }
    if (!FormatPlayable(format)) {
        LogFmtAdd("再生できない音声フォーマットです (形式 %d, %d チャンネル, %u Hz, %d bit)", format->wFormatTag,
                  format->nChannels, format->nSamplesPerSec, format->wBitsPerSample);
        return -1;
    }
    WAVEFORMATEX f = *format;
    IDirectSound* ds = g_soundSystem.directSound;
    if (!stream) {
        if (!StaticSizeFits(size)) {
            return -1;
        }
        count = std::clamp(count, 1, kSoundBuffersMax);
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kStaticFlags, static_cast<DWORD>(size), 0, &f};
        if (ds->CreateSoundBuffer(&desc, &sd->buffers[0], nullptr) < 0) {
            desc.dwFlags = kStaticFlagsReduced;
            if (ds->CreateSoundBuffer(&desc, &sd->buffers[0], nullptr) < 0) {
                FatalErrorExit("DirectSoundBuffer の作成に失敗しました");
            }
        }
        int made = 1;
        // Duplicates play independently while sharing the first buffer's sample memory. The loop
        // stops at the first refusal and bufferCount keeps what was made: asking for 4 and being
        // refused on the third leaves 2.
        while (made < count && ds->DuplicateSoundBuffer(sd->buffers[0], &sd->buffers[made]) >= 0) {
            ++made;
        }
        sd->bufferCount = made;
    } else {
        // A stream buffer holds six seconds of sound: at 176400 bytes per second that is 1058400
        // bytes.
        DSBUFFERDESC desc{sizeof(DSBUFFERDESC), kStreamFlags, f.nAvgBytesPerSec * 6, 0, &f};
        if (ds->CreateSoundBuffer(&desc, &sd->buffers[0], nullptr) < 0) {
            FatalErrorExit("ストリーム風サウンドバッファの作成に失敗しました");
        }
        sd->bufferCount = 1;
    }
    sd->bytesPerSecond = static_cast<int>(f.nAvgBytesPerSec);
    // Set only once the buffer exists; it decides which branch play, stop and delete take. A
    // stream must also be in the list by then, because the delete unlinks it.
    sd->isStream = stream;
    if (stream) {
        ListAddTail(&g_soundSystem.streamHead, &sd->listNode, handle, sd);
    }
    return 0;
}

int LoadSoundHandleBody(const char* path, int bufferCount)
{
    return LoadSoundFromFile(path, bufferCount);
}

int LoadSoundFromFile(const char* path, int bufferCount)
{
    if (g_soundSystem.directSound == nullptr) {
        return -1;
    }
    if (StreamLoadKind != 0) {
        const int handle = AddSoundData();
        if (handle == -1) {
            return -1;
        }
        if (AddStreamSoundFile(path, 0, handle, StreamLoadKind) == -1) {
            DeleteSoundHandle(handle);
            return -1;
        }
        PrepareStreamSound(handle);
        return handle;
    }
    void* block = nullptr;
    int size = 0;
    if (LoadSoundFileImage(path, &block, &size) == -1) {
        LogFmtAdd("右記の音声ファイルのロードに失敗しました_1：%s", path);
        return -1;
    }
    // Capped here because LoadSoundFromImage refuses a larger count instead of reducing it.
    const int handle = LoadSoundFromImage(block, size, std::min(bufferCount, kSoundBuffersMax));
    if (handle == -1) {
        LogFmtAdd("右記の音声ファイルのロードに失敗しました_2：%s", path);
    }
    // The image is freed on success too, as the sound keeps its own decoded PCM.
    FreeTrackedBlock(block);
    return handle;
}

// The image is only read and stays the caller's. Several resources are held during the load, and
// the local variables record which of them still belong to this function, so one cleanup can serve
// the failures.
int LoadSoundFromImage(const void* data, int size, int bufferCount)
{
    if (g_soundSystem.directSound == nullptr || bufferCount > kSoundBuffersMax) {
        return -1;
    }
    // A static sound needs at least one buffer to be played.
    bufferCount = std::max(bufferCount, 1);
    const int handle = AddSoundData();
    if (handle == -1) {
        return -1;
    }
    MemStream* memory = MemStreamOpen(data, size);
    PcmDecoder decoder{};
    bool decoderOpen = false;
    void* pcm = nullptr;
    int pcmSize = 0;
    WAVEFORMATEX format{};
    // Undoes whatever has been made so far. The decoder closes before the memory stream it reads
    // through, and the handle goes last. A resource released or handed over must have its variable
    // cleared, or it would be freed twice.
    auto fail = [&]() {
        if (pcm != nullptr) {
            FreeTrackedBlock(pcm);
        }
        if (decoderOpen) {
            ClosePcmDecoder(&decoder);
        }
        if (memory != nullptr) {
            MemStreamClose(memory);
        }
        DeleteSoundHandle(handle);
        return -1;
    };
    if (memory == nullptr) {
        return fail();
    }
    DataStream stream{*GetMemStreamOps(), FromMemStream(memory)};
    if (OpenPcmDecoder(&stream, &decoder) == -1) {
        LogFmtAdd("音声ファイルのＰＣＭへの変換に失敗しました");
        return fail();
    }
    decoderOpen = true;
    // Known before decoding: a sound too long for a buffer is not decoded.
    const std::int64_t decodedSize = GetPcmDecoderSize(&decoder);
    // An unknown size is -1 and passes this test; DecodeWholeSound then refuses it.
    if (decodedSize >= 0 && !StaticSizeFits(decodedSize)) {
        return fail();
    }
    if (DecodeWholeSound(&decoder, &format, &pcm, &pcmSize) == -1) {
        pcm = nullptr;
        LogFmtAdd("音声ファイルを格納するメモリ領域の確保に失敗しました");
        return fail();
    }
    ClosePcmDecoder(&decoder);
    decoderOpen = false;
    MemStreamClose(memory);
    memory = nullptr;
    if (CreateSoundBuffers(&format, pcmSize, 0, bufferCount, handle) == -1) {
        return fail();
    }
    SoundData* sd = g_soundTable.Find(handle);
    sd->format = format;
    sd->pcmData = pcm;
    // The record owns the PCM from here. If a lock fails below, DeleteSoundHandle frees it through
    // pcmData, so the local pointer must be null.
    pcm = nullptr;
    for (int i = 0; i < sd->bufferCount; ++i) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        DWORD n1 = 0, n2 = 0;
        if (sd->buffers[i]->Lock(0, static_cast<DWORD>(pcmSize), &p1, &n1, &p2, &n2, 0) < 0) {
            LogAdd("サウンドデータの転送に失敗しました_1");
            return fail();
        }
        std::memcpy(p1, sd->pcmData, n1);
        if (p2 != nullptr) {
            // The second region continues the sound, so its bytes start n1 into the PCM.
            std::memcpy(p2, static_cast<const std::uint8_t*>(sd->pcmData) + n1, n2);
        }
        if (sd->buffers[i]->Unlock(p1, n1, p2, n2) < 0) {
            LogAdd("サウンドデータの転送に失敗しました_2");
            return fail();
        }
    }
    return handle;
}

int PlaySoundHandleBody(int handle, int playKind, int restart)
{
    SoundData* sd = g_soundTable.Find(handle);
    if (sd == nullptr) {
        return -1;
    }
    if (sd->isStream) {
        return PlayStreamSound(handle, playKind, restart);
    }
    const int c = sd->nextBuffer;
    // The index moves on with each call, so repeated plays can overlap: with three buffers the
    // order is 0, 1, 2, 0. It advances even if the play below is skipped or fails.
    sd->nextBuffer = c + 1 == sd->bufferCount ? 0 : c + 1;
    IDirectSoundBuffer* buffer = sd->buffers[c];
    DWORD status = 0;
    if (buffer->GetStatus(&status) < 0) {
        return -1;
    }
    if (status & DSBSTATUS_PLAYING) {
        // With restart 0 a buffer that is already playing is left alone and the call counts as a
        // success.
        if (restart == 0) {
            return 0;
        }
        buffer->Stop();
    }
    // Only 1 rewinds. Otherwise the buffer goes on from its current position, since stopping a
    // DirectSound buffer does not move it to the start.
    if (restart == 1) {
        buffer->SetCurrentPosition(0);
    }
    if (buffer->Play(0, 0, playKind == PLAY_LOOP ? DSBPLAY_LOOPING : 0) < 0) {
        return -1;
    }
    if (playKind == PLAY_WAIT) {
        // Messages are pumped during the wait. It ends when ProcessMessageBody gives nonzero, when
        // no buffer of the sound is playing, or when the handle was deleted meanwhile and the
        // query gives -1. Another buffer of the same sound still playing prolongs it.
        while (ProcessMessageBody() == 0 && IsSoundHandlePlaying(handle) == 1) {
        }
    }
    return 0;
}

// Stops the playing buffers of the sound, not just the latest. Their positions stay, so a later
// play without restart resumes there.
int StopSoundHandleBody(int handle)
{
    SoundData* sd = g_soundTable.Find(handle);
    if (sd == nullptr) {
        return -1;
    }
    if (sd->isStream) {
        return StopStreamSound(handle);
    }
    for (int i = 0; i < sd->bufferCount; ++i) {
        DWORD status = 0;
        if (sd->buffers[i]->GetStatus(&status) < 0) {
            return -1;
        }
        if (status & DSBSTATUS_PLAYING) {
            sd->buffers[i]->Stop();
        }
    }
    return 0;
}

// Gives 1 if at least one buffer plays, 0 if none does and -1 for an unknown handle, so callers
// must compare with 1 and not test for nonzero.
int IsSoundHandlePlaying(int handle)
{
    SoundData* sd = g_soundTable.Find(handle);
    if (sd == nullptr) {
        return -1;
    }
    if (sd->isStream) {
        return IsStreamSoundPlaying(handle);
    }
    for (int i = 0; i < sd->bufferCount; ++i) {
        DWORD status = 0;
        // A buffer whose status cannot be read counts as not playing, and the search goes on.
        if (sd->buffers[i]->GetStatus(&status) >= 0 && (status & DSBSTATUS_PLAYING)) {
            return 1;
        }
    }
    return 0;
}

int AlignToSoundBlock(int bytes, const SoundData* sound)
{
    const int align = sound->format.nBlockAlign;
    // A record whose format is not yet filled in has block size 0; the bytes then come back
    // unchanged, where AlignToFormatBlock would give 0. With 4-byte blocks, 1002 becomes 1000.
    return align > 0 ? bytes / align * align : bytes;
}
