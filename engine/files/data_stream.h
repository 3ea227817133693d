// Data streams: the six stream operations every image loader and sound
// decoder reads through, over file-access handles or over memory blocks.
//
// What Read gives differs by input: whole elements for a plain file and for
// memory (a memory tail shorter than one element is copied and counts as 1),
// bytes for an archive member. Readers therefore take a Read result only as
// zero or non-zero, measure their input with Tell and Seek, and treat any
// non-zero Eof as the end.
#pragma once

#include <cstdint>

#include "engine/files/file_access.h"

// A FileAccessHandle, or the address of a MemStream.
using DataStreamHandle = std::uintptr_t;

struct DataStreamOps {
    int (*Tell)(DataStreamHandle handle);
    int (*Seek)(DataStreamHandle handle, int offset, int origin);
    int (*Read)(void* buffer, unsigned size, unsigned count, DataStreamHandle handle);
    int (*Eof)(DataStreamHandle handle);
    int (*IsReady)(DataStreamHandle handle);
    int (*Close)(DataStreamHandle handle);
};

struct DataStream {
    DataStreamOps ops;  // a copy of one of the two sets
    DataStreamHandle handle;
};

// A read position over a caller's memory block (tracked heap); the stream
// does not own the block.
struct MemStream {
    const void* data;
    int size;
    int position;  // 0 to size
    int eof;       // 1 after a read or write found the position at the end
};

// Fills the two global operation sets; engine start-up calls it before any
// decoder runs. Gives 0.
int InitDataStreamOps();
const DataStreamOps* GetFileStreamOps();
const DataStreamOps* GetMemStreamOps();

// A new stream over the block at position 0; null when the record cannot be
// allocated or the size is negative.
MemStream* MemStreamOpen(const void* data, int size);
int MemStreamClose(MemStream* stream);  // frees the record, never the data; 0
int MemStreamTell(MemStream* stream);
int MemStreamSeek(MemStream* stream, int offset, int origin);  // clamps to 0..size; 0
int MemStreamRead(void* buffer, unsigned size, unsigned count, MemStream* stream);
int MemStreamEof(MemStream* stream);      // the eof field: 1 or 0
int MemStreamIsReady(MemStream* stream);  // 1
// Writes whole elements into the block at the position (the block must be one
// the caller may write); the block never grows.
int MemStreamWrite(const void* buffer, unsigned size, unsigned count, MemStream* stream);

inline DataStreamHandle FromMemStream(MemStream* stream) { return reinterpret_cast<DataStreamHandle>(stream); }
inline MemStream* ToMemStream(DataStreamHandle handle) { return reinterpret_cast<MemStream*>(handle); }
