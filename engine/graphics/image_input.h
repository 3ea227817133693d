// What every image loader needs to read outside input safely: one size cap
// for decoded images, the stream measured once, reads that either deliver
// every byte asked for or fail, and zero-filled pixel blocks.
//
// Loaders refuse rather than half-decode: a declared size beyond the cap or
// beyond the bytes the stream still holds gives -1 before anything is read.
#pragma once

#include <cstdint>

#include "engine/files/data_stream.h"

// No side of a decoded image may exceed this many pixels, and no block of
// pixels (or of file data read whole) may exceed this many bytes.
constexpr int kImageMaxSide = 16384;
constexpr std::int64_t kImageMaxBytes = std::int64_t{256} << 20;

// Bytes of an image of height rows at pitch bytes, when 1 <= width, height <=
// kImageMaxSide, pitch >= 1 and the product stays within kImageMaxBytes; else -1.
std::int64_t ImageBlockBytes(std::int64_t width, std::int64_t height, std::int64_t pitch);

// A stream with its size measured once (the size is -1 when it could not be).
struct ImageInput {
    DataStream* stream;
    std::int64_t size;
    explicit ImageInput(DataStream* s);

    std::int64_t Position() const;
    std::int64_t Left() const;  // bytes from the position to the end, 0 or more
    int SeekTo(std::int64_t offset);  // 0, or -1 outside 0..size
    // Exactly n bytes into buffer, or -1 (nothing of the stream's contents is
    // trusted when fewer are left).
    int ReadExact(void* buffer, std::int64_t n);
};

// A zero-filled block of the tracked heap; null for 0 or fewer bytes, more
// than kImageMaxBytes, or no memory.
void* AllocImageBlock(std::int64_t bytes, const char* file, int line);
#define IMAGE_ALLOC(bytes) AllocImageBlock((bytes), __FILE__, __LINE__)

// Little-endian fields of a header held in memory.
inline unsigned ReadLe16(const unsigned char* p) { return p[0] | p[1] << 8; }
inline std::uint32_t ReadLe32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
