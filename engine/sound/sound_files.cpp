// File helpers of the sound module: whole files and streams read into
// memory, and RIFF WAVE images built around PCM.
#include <climits>
#include <cstring>

#include "engine/files/file_access.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"
#include "engine/sound/pcm_methods.h"

// Whole files and whole streams are loaded the same way: seek to the end for the size, rewind,
// allocate, read, and compare the final position with the size to catch a short read. The third
// function lays out a RIFF WAVE image from format bytes and PCM. The results are tracked blocks
// that the caller must free, and the output pointers are written only on success.
int LoadSoundFileImage(const char* path, void** block, int* size)
{
    const FileAccessHandle file = FileAccessOpen(path, 0, 0);
    if (file == 0) {
        LogFmtAdd("右記のファイルのオープンに失敗しました：%s", path);
        return -1;
    }
    FileAccessSeek(file, 0, 2);
    const int bytes = FileAccessTell(file);
    FileAccessSeek(file, 0, 0);
    // An empty file still gets a one-byte block, so success never yields null. A negative size
    // skips the allocation and ends in the same failure branch.
    void* data = bytes >= 0 ? SOUND_ALLOC(bytes > 0 ? bytes : 1) : nullptr;
    if (data == nullptr) {
        FileAccessClose(file);
        LogFmtAdd("右記のファイルのロードに必要なメモリの確保に失敗しました：%s", path);
        return -1;
    }
    // A read that stops short would leave bytes never written: the position
    // tells how far it came, whatever the set's read counts in.
    if (bytes > 0) FileAccessRead(data, static_cast<unsigned>(bytes), 1, file);
    const bool whole = FileAccessTell(file) == bytes;
    FileAccessClose(file);
    if (!whole) {
        FreeTrackedBlock(data);
        LogFmtAdd("右記のファイルの読み込みに失敗しました：%s", path);
        return -1;
    }
    *block = data;
    *size = bytes;
    return 0;
}

// The stream must not be null. On success its position is left at the end, so a caller that reads
// it again has to rewind.
int ReadWholeDataStream(const DataStream* stream, void** block, int* size)
{
    stream->ops.Seek(stream->handle, 0, 2);
    const int bytes = stream->ops.Tell(stream->handle);
    stream->ops.Seek(stream->handle, 0, 0);
    void* data = bytes >= 0 ? SOUND_ALLOC(bytes > 0 ? bytes : 1) : nullptr;
    if (data == nullptr) {
        LogFmtAdd("ストリームの読み込みに必要なメモリの確保に失敗しました");
        return -1;
    }
    if (bytes > 0) stream->ops.Read(data, static_cast<unsigned>(bytes), 1, stream->handle);
    if (stream->ops.Tell(stream->handle) != bytes) {
        FreeTrackedBlock(data);
        LogFmtAdd("ストリームの読み込みに失敗しました");
        return -1;
    }
    *block = data;
    *size = bytes;
    return 0;
}

// The 28 extra bytes are 12 for the RIFF header and 8 for each of the two chunk headers. With 16
// format bytes and 1000 of PCM the total is 1044, the "data" tag stands at 36 and the samples
// start at 44.
int BuildWaveFileImage(void** block, int* size, const void* format, int formatLength, const void* pcm,
                       int pcmSize)
{
    if (formatLength < 0 || pcmSize < 0) return -1;
    // Summed in 64 bits so that the INT_MAX test sees the true total.
    const std::int64_t total = static_cast<std::int64_t>(pcmSize) + formatLength + 28;
    if (total > INT_MAX) return -1;
    BYTE* out = static_cast<BYTE*>(SOUND_ALLOC(total));
    if (out == nullptr) return -1;
    std::memcpy(out, "RIFF", 4);
    // The RIFF size leaves out the tag and the size field itself, hence 8 less than the total:
    // 1036 for an image of 1044.
    WaveWrite32(out + 4, static_cast<DWORD>(total - 8));
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    WaveWrite32(out + 16, static_cast<DWORD>(formatLength));
    if (formatLength > 0) std::memcpy(out + 20, format, static_cast<std::size_t>(formatLength));
    std::memcpy(out + 20 + formatLength, "data", 4);
    WaveWrite32(out + 24 + formatLength, static_cast<DWORD>(pcmSize));
    if (pcmSize > 0) std::memcpy(out + 28 + formatLength, pcm, static_cast<std::size_t>(pcmSize));
    *block = out;
    *size = static_cast<int>(total);
    return 0;
}
