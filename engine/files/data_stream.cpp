// The two stream operation sets and the memory stream.
#include "engine/files/data_stream.h"

#include <cstring>

#include "engine/files/files_memory.h"

namespace {

int MemTellSlot(DataStreamHandle h) { return MemStreamTell(ToMemStream(h)); }
int MemSeekSlot(DataStreamHandle h, int offset, int origin) { return MemStreamSeek(ToMemStream(h), offset, origin); }
int MemReadSlot(void* buffer, unsigned size, unsigned count, DataStreamHandle h)
{
    return MemStreamRead(buffer, size, count, ToMemStream(h));
}
int MemEofSlot(DataStreamHandle h) { return MemStreamEof(ToMemStream(h)); }
int MemIsReadySlot(DataStreamHandle h) { return MemStreamIsReady(ToMemStream(h)); }
int MemCloseSlot(DataStreamHandle h) { return MemStreamClose(ToMemStream(h)); }

constexpr DataStreamOps kFileStreamOps = {FileAccessTell, FileAccessSeek,    FileAccessRead,
                                          FileAccessEof,  FileAccessIsReady, FileAccessClose};
constexpr DataStreamOps kMemStreamOps = {MemTellSlot, MemSeekSlot,    MemReadSlot,
                                         MemEofSlot,  MemIsReadySlot, MemCloseSlot};

// Filled at start-up; set statically as well so that a decoder run before
// start-up (in a tool or a test) finds working operations.
DataStreamOps FileStreamOps = kFileStreamOps;
DataStreamOps MemStreamOps = kMemStreamOps;

// How many whole elements of `size` bytes fit in `left` bytes, at most count.
unsigned WholeElements(unsigned size, unsigned count, unsigned left)
{
    std::uint64_t want = static_cast<std::uint64_t>(size) * count;
    return want > left ? left / size : count;
}

}  // namespace

int InitDataStreamOps()
{
    FileStreamOps = kFileStreamOps;
    MemStreamOps = kMemStreamOps;
    return 0;
}

const DataStreamOps* GetFileStreamOps() { return &FileStreamOps; }
const DataStreamOps* GetMemStreamOps() { return &MemStreamOps; }

MemStream* MemStreamOpen(const void* data, int size)
{
    if (size < 0) return nullptr;
    MemStream* s = static_cast<MemStream*>(FILES_ALLOC(sizeof(MemStream)));
    if (!s) return nullptr;
    s->data = data;
    s->size = size;
    s->position = 0;
    s->eof = 0;
    return s;
}

int MemStreamClose(MemStream* stream)
{
    FreeTrackedBlock(stream);
    return 0;
}

int MemStreamTell(MemStream* stream) { return stream->position; }

int MemStreamSeek(MemStream* stream, int offset, int origin)
{
    long long target = offset;
    if (origin == 1)
        target += stream->position;
    else if (origin == 2)
        target += stream->size;
    if (target > stream->size) target = stream->size;
    if (target < 0) target = 0;
    stream->position = static_cast<int>(target);
    stream->eof = 0;
    return 0;
}

int MemStreamRead(void* buffer, unsigned size, unsigned count, MemStream* stream)
{
    if (stream->position == stream->size) {
        stream->eof = 1;
        return 0;
    }
    // Nothing asked for: nothing copied (the tail rule below would otherwise
    // fill a buffer that was given no room).
    if (size == 0 || count == 0) return 0;
    const unsigned left = static_cast<unsigned>(stream->size - stream->position);
    const BYTE* from = static_cast<const BYTE*>(stream->data) + stream->position;
    count = WholeElements(size, count, left);
    if (count != 0) {
        std::memcpy(buffer, from, static_cast<std::size_t>(size) * count);
        stream->position += static_cast<int>(size * count);
        stream->eof = 0;
        return static_cast<int>(count);
    }
    // Less than one element left: the tail is copied and counts as one.
    std::memcpy(buffer, from, left);
    stream->position = stream->size;
    stream->eof = 0;
    return 1;
}

int MemStreamWrite(const void* buffer, unsigned size, unsigned count, MemStream* stream)
{
    if (stream->position == stream->size) {
        stream->eof = 1;
        return 0;
    }
    if (size == 0 || count == 0) return 0;
    const unsigned left = static_cast<unsigned>(stream->size - stream->position);
    count = WholeElements(size, count, left);
    stream->eof = 0;
    if (count == 0) return 0;
    BYTE* to = static_cast<BYTE*>(const_cast<void*>(stream->data)) + stream->position;
    std::memcpy(to, buffer, static_cast<std::size_t>(size) * count);
    stream->position += static_cast<int>(size * count);
    return static_cast<int>(count);
}

int MemStreamEof(MemStream* stream) { return stream->eof; }
int MemStreamIsReady(MemStream* /*stream*/) { return 1; }
