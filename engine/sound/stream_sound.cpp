// Stream sounds: up to three sources decoded a little ahead of playback into
// one looping buffer of six seconds, refilled on every pass of the pump.
#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/frame/window/message_pump.h"
#include "engine/sound/sound_system.h"

namespace {

// Null covers both a closed sound system and a bad handle, so callers need one test. It doesn't
// check that the sound is a stream; callers that depend on this test isStream themselves.
SoundData* StreamData(int handle)
{
    if (!IsSoundSystemOpen()) {
        return nullptr;
    }
    return GetSoundData(handle);
}

// The buffer offset of the next byte the lock would take.
int NextLockOffset(const StreamLock& lock, int bufferBytes)
{
    // The first region runs from the lock's offset towards the buffer end, the second from offset
    // 0. With a 6000 byte buffer locked at 5500 for 1000 bytes, the regions hold 500 each: 200
    // bytes used gives 5700, 700 used gives 200. An offset equal to the buffer size wraps to 0.
    if (lock.free[0] > 0 || lock.length[1] == 0) {
        int at = lock.offset + (lock.length[0] - lock.free[0]);
        return at >= bufferBytes ? at - bufferBytes : at;
    }
    return lock.length[1] - lock.free[1];
}

// Returns the play cursor and drops the write cursor. The result of the call isn't tested, so a
// failed one yields the initial 0. buffers[0] must exist.
int GetPlayCursor(SoundData* sd)
{
    DWORD play = 0, write = 0;
    sd->buffers[0]->GetCurrentPosition(&play, &write);
    return static_cast<int>(play);
}

// Strictly between the write position and the guard position, going forward.
bool InGuard(const SoundData* sd, int c)
{
    const int w = sd->writePos;
    const int g = sd->guardPos;
    // A negative write position is the -800 set by PrepareStreamSound: nothing has been filled
    // yet, so there is no region to guard.
    if (w < 0) {
        return false;
    }
    if (w < g) {
        return w < c && c < g;
    }
    // Here the guarded stretch wraps round the buffer end, so either side of the wrap counts.
    // After the first fill of four seconds (write 4b, guard 0) it is the last two seconds of the
    // buffer.
    if (g < w) {
        return c > w || c < g;
    }
    return false;
}

// Also used on a half-built source: AddSreamSound zeroes the slot first, so parts not yet made are
// skipped. closeCaller matters for kind 3 alone, where the decoder reads the caller's own stream.
void CloseSource(StreamSource& s, bool closeCaller)
{
    // Copied before the decoder is closed, so the close further down doesn't depend on what
    // ClosePcmDecoder leaves in it. The decoder goes before the image because it reads from that
    // block.
    DataStream caller = s.decoder.stream;
    if (s.decoder.isOpen) {
        ClosePcmDecoder(&s.decoder);
    }
    if (s.image != nullptr) {
        FreeTrackedBlock(s.image);
        s.image = nullptr;
    }
    if (s.loadKind == 3 && closeCaller && caller.ops.Close != nullptr) {
        caller.ops.Close(caller.handle);
    }
    if (s.imageMem != nullptr) {
        MemStreamClose(s.imageMem);
        s.imageMem = nullptr;
    }
}

// DirectSound hands back two regions when the locked stretch crosses the buffer end, otherwise the
// second has length 0. The written and free counts start here and are moved on by the fill
// functions; each successful lock must be paired with UnlockStream.
bool LockAt(SoundData* sd, int offset, int size, StreamLock* lock)
{
    void* p[2] = {nullptr, nullptr};
    DWORD n[2] = {0, 0};
    if (sd->buffers[0]->Lock(static_cast<DWORD>(offset), static_cast<DWORD>(size), &p[0], &n[0], &p[1], &n[1], 0) < 0) {
        return false;
    }
    lock->offset = offset;
    for (int r = 0; r < 2; ++r) {
        lock->region[r] = static_cast<std::uint8_t*>(p[r]);
        lock->length[r] = static_cast<int>(n[r]);
        lock->written[r] = 0;
        lock->free[r] = static_cast<int>(n[r]);
    }
    return true;
}

void UnlockStream(SoundData* sd, StreamLock* lock)
{
    sd->buffers[0]->Unlock(lock->region[0], static_cast<DWORD>(lock->length[0]), lock->region[1],
                           static_cast<DWORD>(lock->length[1]));
}

// Puts the decoding position and counters back to the first source. Clearing prepared is what
// makes the next PrepareStreamSound reset the buffer positions, seek the decoder and fill from
// offset 0 again.
void Rewind(SoundData* sd)
{
    sd->playedToEnd = 0;
    sd->sourcePos = 0;
    sd->played = 0;
    sd->loopPending = 0;
    sd->repeatCounter = 0;
    sd->currentSource = 0;
    sd->prepared = 0;
    sd->emptySources = 0;
}

// Writes the end: what follows is silence, and the buffer stops once play
// has passed it.
int WriteEnd(SoundData* sd, StreamLock* lock, int cursor)
{
    sd->ending = 1;
    // Must be taken before the silence is written, since FillStreamSilence moves the lock's free
    // counts on. RefillStreamSound later compares the play cursor with this offset and with the
    // cursor kept below.
    sd->endOffset = NextLockOffset(*lock, sd->bufferBytes);
    sd->endCursor = cursor;
    FillStreamSilence(sd, lock, AlignToSoundBlock(sd->bytesPerSecond / 8, sd));
    return -1;
}

}  // namespace

void ReleaseStreamSources(SoundData* sd)
{
    for (int i = 0; i < sd->sourceCount; ++i) {
        CloseSource(sd->sources[i], sd->engineOpened[i] != 0);
    }
    sd->sourceCount = 0;
}

// Adds one source to the sound; the first also creates the looping buffer and fixes the format.
// sourceCount rises only at the very end, so a failure on the way must release what the slot holds
// itself: ReleaseStreamSources would not reach it. On failure the caller still owns its stream.
int AddSreamSound(const DataStream* stream, int repeat, int handle, int loadKind, int* consumed)
{
    SoundData* sd = StreamData(handle);
    if (sd == nullptr || stream == nullptr) {
        return -1;
    }
    if (sd->sourceCount > 0) {
        if (!sd->isStream) {
            LogAdd("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
            return -1;
        }
        if (IsStreamSoundPlaying(handle) == 1) {
            LogAdd("既に再生中のストリームサウンドデータにデータを追加しようとしました\n");
            return -1;
        }
        if (sd->sourceCount >= kStreamSourcesMax) {
            LogAdd("ストリーム風サウンドの制御データ領域がいっぱいです\n");
            return -1;
        }
    } else if (sd->buffers[0] != nullptr && !sd->isStream) {
        LogAdd("ストリーム風サウンドではないサウンドデータが渡されました in AddSreamSound\n");
        return -1;
    }
    StreamSource& s = sd->sources[sd->sourceCount];
    std::memset(&s, 0, sizeof s);
    s.loadKind = loadKind;
    stream->ops.Seek(stream->handle, 0, 0);
    // Shared by kinds 0 and 2. The memory stream is recorded in the source before the decoder is
    // opened, so that CloseSource can undo a failure at either step.
    auto openOnImage = [&]() {
        s.imageMem = MemStreamOpen(s.image, s.imageSize);
        if (s.imageMem == nullptr) {
            return false;
        }
        s.imageStream = DataStream{*GetMemStreamOps(), FromMemStream(s.imageMem)};
        return OpenPcmDecoder(&s.imageStream, &s.decoder) != -1;
    };
    switch (loadKind) {
    // Decodes the file once, then wraps the PCM in a WAVE image, so that playback reads it through
    // the same decoder path as the other kinds. The file bytes and the bare PCM are freed along
    // the way; only the image stays.
    case 0: {
        void* whole = nullptr;
        int wholeSize = 0;
        if (ReadWholeDataStream(stream, &whole, &wholeSize) == -1) {
            LogFmtAdd("音声データの読み込みに失敗しました");
            return -1;
        }
        MemStream* memory = MemStreamOpen(whole, wholeSize);
        PcmDecoder decoder{};
        WAVEFORMATEX format{};
        void* pcm = nullptr;
        int pcmSize = 0;
        bool decoded = false;
        if (memory != nullptr) {
            DataStream ms{*GetMemStreamOps(), FromMemStream(memory)};
            if (OpenPcmDecoder(&ms, &decoder) != -1) {
                decoded = DecodeWholeSound(&decoder, &format, &pcm, &pcmSize) != -1;
                ClosePcmDecoder(&decoder);
            }
            MemStreamClose(memory);
        }
        FreeTrackedBlock(whole);
        if (!decoded) {
            LogFmtAdd("音声データの変換に失敗しました");
            return -1;
        }
        std::uint8_t formatBytes[18];
        WriteWaveFormat(format, formatBytes);
        const bool built = BuildWaveFileImage(&s.image, &s.imageSize, formatBytes, 18, pcm, pcmSize) != -1;
        FreeTrackedBlock(pcm);
        if (!built || !openOnImage()) {
            CloseSource(s, false);
            LogFmtAdd("音声データの変換に失敗しました");
            return -1;
        }
        *consumed = 1;
        break;
    }
    case 2:
        if (ReadWholeDataStream(stream, &s.image, &s.imageSize) == -1) {
            LogFmtAdd("音声データの読み込みに失敗しました");
            return -1;
        }
        if (!openOnImage()) {
            CloseSource(s, false);
            LogFmtAdd("音声データのオープンに失敗しました");
            return -1;
        }
        *consumed = 1;
        break;
    // Any other kind is treated as 3: the decoder keeps reading the caller's stream, so consumed
    // is 0 and that stream must stay open as long as the source does.
    default:
        s.loadKind = 3;
        if (OpenPcmDecoder(stream, &s.decoder) == -1) {
            LogFmtAdd("音声データのオープンに失敗しました");
            return -1;
        }
        *consumed = 0;
        break;
    }
    WAVEFORMATEX format{};
    GetPcmDecoderFormat(&s.decoder, &format);
    if (sd->sourceCount > 0) {
        // All sources of a sound are written one after another into the same buffer, which has a
        // single format.
        if (!SameWaveFormat(format, sd->format)) {
            CloseSource(s, false);
            LogFmtAdd("フォーマットの違う音声データは同時に使うことは出来ません");
            return -1;
        }
    } else {
        if (CreateSoundBuffers(&format, 0, 1, 1, handle) == -1) {
            CloseSource(s, false);
            return -1;
        }
        sd->format = format;
        sd->bufferBytes = static_cast<int>(format.nAvgBytesPerSec) * 6;
    }
    // Stored in a signed char, so the largest finite value is 127, which gives 128 plays.
    s.repeat = static_cast<signed char>(repeat);
    ++sd->sourceCount;
    return 0;
}

int AddStreamSoundFile(const char* path, int repeat, int handle, int loadKind)
{
    if (StreamData(handle) == nullptr) {
        return -1;
    }
    FileAccessHandle file = FileAccessOpen(path, 0, 0);
    if (file == 0) {
        LogFmtAdd("右記のＷＡＶファイルのロードに失敗しました：%s ", path);
        return -1;
    }
    DataStream stream{*GetFileStreamOps(), static_cast<DataStreamHandle>(file)};
    int consumed = 0;
    if (AddSreamSound(&stream, repeat, handle, loadKind, &consumed) == -1) {
        FileAccessClose(file);
        LogFmtAdd("右記のＷＡＶファイルのセットアップに失敗しました：%s ", path);
        return -1;
    }
    // A consumed stream has been read into memory and can go now. Otherwise the source still reads
    // the file, and engineOpened below makes ReleaseStreamSources close it.
    if (consumed) {
        FileAccessClose(file);
    }
    SoundData* sd = GetSoundData(handle);
    sd->engineOpened[sd->sourceCount - 1] = 1;
    return 0;
}

int AddStreamSoundMemory(const void* data, int size, int repeat, int handle, int loadKind)
{
    if (StreamData(handle) == nullptr) {
        return -1;
    }
    MemStream* memory = MemStreamOpen(data, size);
    if (memory == nullptr) {
        LogFmtAdd("ＷＡＶファイルのストリームイメージハンドルの作成に失敗しました ");
        return -1;
    }
    DataStream stream{*GetMemStreamOps(), FromMemStream(memory)};
    int consumed = 0;
    // Kind 3 becomes 2, so the source keeps its own block of the file bytes instead of reading on
    // from the memory stream opened here.
    if (AddSreamSound(&stream, repeat, handle, loadKind == 3 ? 2 : loadKind, &consumed) == -1) {
        MemStreamClose(memory);
        LogFmtAdd("ＷＡＶファイルのストリームイメージのセットアップに失敗しました ");
        return -1;
    }
    if (consumed) {
        MemStreamClose(memory);
    }
    SoundData* sd = GetSoundData(handle);
    sd->engineOpened[sd->sourceCount - 1] = 1;
    return 0;
}

// Fills the buffer for a start from sourcePos without starting playback. It does nothing while
// prepared is set, which is how a stopped sound resumes at its old cursor with the data already in
// the buffer.
int PrepareStreamSound(int handle)
{
    SoundData* sd = StreamData(handle);
    if (sd == nullptr) {
        return -1;
    }
    if (!sd->isStream || sd->prepared || IsStreamSoundPlaying(handle) == 1) {
        return 0;
    }
    sd->buffers[0]->SetCurrentPosition(0);
    // -800 marks a buffer not filled yet: RefillStreamSound takes it as the sign to write the
    // first four seconds at offset 0, where the cursor has just been put.
    sd->writePos = -800;
    sd->guardPos = -1;
    sd->ending = 0;
    sd->lastCursor = 0;
    // sourcePos counts bytes while the decoder seeks in sample blocks: with 4 byte blocks, 88200
    // becomes 22050.
    SeekPcmDecoder(&sd->sources[sd->currentSource].decoder, sd->sourcePos / sd->format.nBlockAlign);
    // Has to be set before the refill, which returns at once for a sound that isn't prepared.
    sd->prepared = 1;
    RefillStreamSound(handle);
    return 0;
}

int PlayStreamSound(int handle, int playKind, int restart)
{
    SoundData* sd = StreamData(handle);
    if (sd == nullptr) {
        return -1;
    }
    if (restart == 0 && IsStreamSoundPlaying(handle) == 1) {
        return 0;
    }
    // Stopping first also brings the played count up to date, which the restart test below relies
    // on.
    StopStreamSound(handle);
    // Bit 2 is set in PLAY_LOOP alone. If the last source has already been decoded to its end, the
    // buffer holds a loop or an ending made for the old kind, so a change between the two has to
    // start over.
    if (((playKind & 2) != (sd->playKind & 2)) && sd->playedToEnd == 1) {
        Rewind(sd);
    }
    if (restart == 1) {
        sd->playedToEnd = 0;
        if (sd->played != 0) {
            Rewind(sd);
        }
    }
    // Once the end has been played out every source is behind: a play from
    // there starts again at the first source instead of reading past the
    // last. (While the end is still ahead in the buffer, play resumes it.)
    if (sd->currentSource >= sd->sourceCount && sd->ending == 0) {
        Rewind(sd);
    }
    // Set before preparing, because the first fill may already reach the end of a short sound, and
    // AdvanceStreamSource then chooses between looping and ending by this value.
    sd->playKind = static_cast<std::uint8_t>(playKind);
    PrepareStreamSound(handle);
    // The buffer loops for every play kind since it is a ring; the sound's own end comes from
    // RefillStreamSound stopping it.
    if (sd->buffers[0]->Play(0, 0, DSBPLAY_LOOPING) < 0) {
        return -1;
    }
    if (playKind == PLAY_WAIT) {
        // The pump has to keep running here because it does the refilling. If it returns nonzero,
        // the wait ends with the sound possibly still playing.
        while (ProcessMessageBody() == 0 && IsSoundHandlePlaying(handle) == 1) {
        }
    }
    return 0;
}

int StopStreamSound(int handle)
{
    SoundData* sd = StreamData(handle);
    if (sd == nullptr) {
        return -1;
    }
    UpdateStreamPlayCounter(handle, -1);
    DWORD status = 0;
    if (sd->buffers[0]->GetStatus(&status) < 0) {
        return -1;
    }
    if (status & DSBSTATUS_PLAYING) {
        sd->buffers[0]->Stop();
    }
    return 0;
}

int IsStreamSoundPlaying(int handle)
{
    SoundData* sd = StreamData(handle);
    if (sd == nullptr) {
        return -1;
    }
    DWORD status = 0;
    if (sd->buffers[0] == nullptr || sd->buffers[0]->GetStatus(&status) < 0) {
        return 0;
    }
    return (status & DSBSTATUS_PLAYING) ? 1 : 0;
}

// Adds the distance the cursor has moved since the last call, allowing for one wrap. A full lap of
// six seconds can't be told from no movement, so calls must come more often than that.
int UpdateStreamPlayCounter(int handle, int cursor)
{
    SoundData* sd = StreamData(handle);
    if (sd == nullptr) {
        return -1;
    }
    if (!sd->isStream || !sd->prepared) {
        return 0;
    }
    const int c = cursor == -1 ? GetPlayCursor(sd) : cursor;
    const int l = sd->lastCursor;
    const int v = sd->loopValue;
    if (c == l) {
        return 0;
    }
    bool passedLoop = false;
    if (sd->loopPending == 1) {
        // Once play passes the loop point, the count restarts from there. The cases are: no wrap;
        // a wrap with the point before the buffer end; a wrap with the point after the start. With
        // 6000 bytes, last cursor 5500, loop point 5800 and cursor 300, the second gives 6000 -
        // 5800 + 300 = 500.
        if (l < c && l < v && v <= c) {
            sd->played = c - v;
            passedLoop = true;
        } else if (l >= c && v > l) {
            sd->played = sd->bufferBytes - v + c;
            passedLoop = true;
        } else if (l >= c && v <= l && v < c) {
            sd->played = c - v;
            passedLoop = true;
        }
        if (passedLoop) {
            sd->loopPending = 0;
        }
    }
    if (!passedLoop) {
        sd->played += c > l ? c - l : sd->bufferBytes - l + c;
    }
    sd->lastCursor = c;
    return 0;
}

int RefillStreamSound(int handle)
{
    SoundData* sd = StreamData(handle);
    if (sd == nullptr) {
        return -1;
    }
    if (!sd->isStream || !sd->prepared) {
        return 0;
    }
    UpdateStreamPlayCounter(handle, -1);
    const int b = sd->bytesPerSecond;
    int size = 0;
    int offset = sd->writePos;
    int c = 0;
    bool first = false;
    StreamLock lock{};
    if (sd->ending) {
        c = GetPlayCursor(sd);
        // An end written at the cursor itself (nothing was left to play) counts
        // as played once the cursor has moved past it.
        const bool endPlayed = sd->endOffset < c && (sd->endOffset >= sd->endCursor || c < sd->endCursor);
        // The second half handles an end beyond the wrap. With the end at 500 written while the
        // cursor was at 5500, a cursor of 5600 is past 500 in number only; 600 has really passed
        // it.
        if (endPlayed) {
            sd->buffers[0]->Stop();
            sd->ending = 0;
            return 0;
        }
        size = AlignToSoundBlock(b / 8, sd);
        c = GetPlayCursor(sd);
        // The cursor is in the guard when more than four seconds lie ahead of it, or when play has
        // overrun the written data. Nothing is written and the positions stay as they are.
        if (InGuard(sd, c)) {
            return -1;
        }
        if (!LockAt(sd, offset, size, &lock)) {
            return -1;
        }
        FillStreamSilence(sd, &lock, size);
        UnlockStream(sd, &lock);
    } else {
        if (IsStreamSoundPlaying(handle) != 1) {
            // Stopped but already filled: the data waits in the buffer for play to resume.
            if (sd->writePos != -800) {
                return 0;
            }
            first = true;
            size = AlignToSoundBlock(4 * b, sd);
            offset = 0;
            c = 0;
        } else {
            size = AlignToSoundBlock(b / 8, sd);
            c = GetPlayCursor(sd);
            if (InGuard(sd, c)) {
                return -1;
            }
            const int w = sd->writePos;
            long long wp = w;
            long long cp = c;
            // Unwraps the positions so that their difference is the number of bytes still to be
            // played. With b = 1000, write 500, guard 2500 and cursor 5500, the write position
            // becomes 6500, which is 1000 ahead.
            if (sd->guardPos > w) {
                if (c < w) {
                    wp = w + 6LL * b;
                    cp = c + 6LL * b;
                } else {
                    wp = w + 6LL * b;
                }
            }
            // Measured in 1/128 seconds, so 384 is three seconds. One second ahead gives 128, and
            // the fill becomes 256/128 = two seconds; at three seconds or more the size stays an
            // eighth of a second.
            const unsigned long long ahead = static_cast<unsigned long long>(wp - cp) * 128u / static_cast<unsigned>(b);
            if (ahead < 384) {
                size = AlignToSoundBlock(static_cast<int>((384 - ahead) * static_cast<unsigned>(b) / 128u), sd);
            }
        }
        if (size <= 0) {
            return 0;
        }
        // A failed lock leaves writePos alone, so the next pass tries the same stretch again.
        if (!LockAt(sd, offset, size, &lock)) {
            return -1;
        }
        int left = size;
        while (left > 0 && sd->ending == 0) {
            const int got = FillStreamFromSource(&lock, &sd->sources[sd->currentSource].decoder, left);
            // left never exceeds the room in the lock, so zero bytes here means the source is
            // finished or can't be read, not that the lock is full.
            if (got <= 0) {
                if (AdvanceStreamSource(sd, &lock, c) == -1) {
                    break;
                }
            } else {
                left -= got;
                sd->sourcePos += got;
                sd->emptySources = 0;
            }
        }
        UnlockStream(sd, &lock);
    }
    if (first) {
        sd->writePos = 4 * b;
        sd->guardPos = 0;
    } else {
        sd->writePos += size;
        if (sd->writePos >= 6 * b) {
            sd->writePos -= 6 * b;
        }
        // Four seconds behind the write position, which in a six second ring is also two seconds
        // ahead of it. With b = 1000, writing 1000 bytes at 5500 moves writePos to 500 and
        // guardPos to -3500 + 6000 = 2500.
        sd->guardPos = sd->writePos - 4 * b;
        if (sd->guardPos < 0) {
            sd->guardPos += 6 * b;
        }
    }
    return 0;
}

int RefillAllStreamSounds()
{
    if (!IsSoundSystemOpen()) {
        return -1;
    }
    // Newest first; a refill never removes a sound from the list.
    for (ListNode* n = g_soundSystem.streamHead.next; n != nullptr && n->next != nullptr; n = n->next) {
        RefillStreamSound(n->value);
    }
    return 0;
}

// Fills the first region, then the second, accepting short reads. End of data and a read error
// both stop it; the caller sees them as a later call that returns 0.
int FillStreamFromSource(StreamLock* lock, PcmDecoder* decoder, int bytes)
{
    int total = 0;
    while (bytes > 0) {
        const int r = lock->free[0] > 0 ? 0 : 1;
        if (lock->free[r] <= 0) {
            break;
        }
        const int want = bytes < lock->free[r] ? bytes : lock->free[r];
        const int got = ReadPcmDecoder(decoder, lock->region[r] + lock->written[r], want);
        if (got <= 0) {
            break;
        }
        lock->written[r] += got;
        lock->free[r] -= got;
        bytes -= got;
        total += got;
    }
    return total;
}

int FillStreamSilence(const SoundData* sound, StreamLock* lock, int bytes)
{
    // 8-bit PCM is unsigned, so silence lies at the middle of its range; wider samples are signed
    // and rest at 0.
    const int value = sound->format.wBitsPerSample == 8 ? 0x7F : 0;
    for (int r = 0; r < 2 && bytes > 0; ++r) {
        const int n = bytes < lock->free[r] ? bytes : lock->free[r];
        if (n <= 0) {
            continue;
        }
        std::memset(lock->region[r] + lock->written[r], value, static_cast<std::size_t>(n));
        lock->written[r] += n;
        lock->free[r] -= n;
        bytes -= n;
    }
    return 0;
}

// Called when the current source gives no more bytes: replays it, moves to the next, loops to the
// first or writes the end. Returns -1 only when the end was written, which stops the caller's fill
// loop.
int AdvanceStreamSource(SoundData* sd, StreamLock* lock, int cursor)
{
    // A play of a source that gave nothing: once every source has come up
    // empty since the last byte (or an endless source has), nothing more can
    // come, and the sound ends rather than spin here.
    if (sd->sourcePos == 0) {
        sd->emptySources |= 1 << sd->currentSource;
        const bool endless = sd->sources[sd->currentSource].repeat == -1;
        // With three sources the full mask is (1 << 3) - 1 = 7. RefillStreamSound clears the mask
        // on each decoded byte, so one source with data keeps the others from ending the sound.
        if (endless || sd->emptySources == (1 << sd->sourceCount) - 1) {
            sd->playedToEnd = 1;
            sd->currentSource = sd->sourceCount;
            sd->repeatCounter = 0;
            return WriteEnd(sd, lock, cursor);
        }
    }
    ++sd->repeatCounter;
    const StreamSource& s = sd->sources[sd->currentSource];
    // With repeat 2 the counter reaches 1 and 2 and replays, then 3 moves on: three plays in all.
    if (!(s.repeat == -1 || sd->repeatCounter <= s.repeat)) {
        sd->repeatCounter = 0;
        ++sd->currentSource;
        if (sd->currentSource >= sd->sourceCount) {
            sd->playedToEnd = 1;
            if (sd->playKind == PLAY_LOOP) {
                sd->currentSource = 0;
                sd->loopPending = 1;
                // Decoding runs ahead of play, so the loop is only noted here;
                // UpdateStreamPlayCounter restarts the played count when the cursor gets to this
                // offset.
                sd->loopValue = NextLockOffset(*lock, sd->bufferBytes);
            } else {
                return WriteEnd(sd, lock, cursor);
            }
        }
    }
    sd->sourcePos = 0;
    SeekPcmDecoder(&sd->sources[sd->currentSource].decoder, 0);
    return 0;
}
