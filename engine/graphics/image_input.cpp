/*
 * Measures a stream once by seeking to its end and back, then checks later moves and reads against
 * that size. A stream that could not be measured counts as having nothing left, so ReadExact
 * refuses every request except one for zero bytes. Block sizes are computed and allocated under
 * the same byte cap.
 */
#include "engine/graphics/image_input.h"

#include "engine/frame/base/heap.h"

std::int64_t ImageBlockBytes(std::int64_t width, std::int64_t height, std::int64_t pitch)
{
    if (width < 1 || height < 1 || width > kImageMaxSide || height > kImageMaxSide || pitch < 1 ||
        pitch > kImageMaxBytes) {
        return -1;
    }
    const std::int64_t bytes = pitch * height;  // both below 2^28 and 2^15: no overflow
    return bytes <= kImageMaxBytes ? bytes : -1;
}

ImageInput::ImageInput(DataStream* s) : stream(s), size(-1)
{
    const int start = s->ops.Tell(s->handle);
    if (start < 0) {
        return;
    }
    s->ops.Seek(s->handle, 0, 2);
    const int end = s->ops.Tell(s->handle);
    s->ops.Seek(s->handle, start, 0);
    // The size is kept only if the stream really returned to where it started; otherwise it stays
    // -1 and later reads fail.
    if (end >= 0 && s->ops.Tell(s->handle) == start) {
        size = end;
    }
}

std::int64_t ImageInput::Position() const { return stream->ops.Tell(stream->handle); }

std::int64_t ImageInput::Left() const
{
    const std::int64_t position = Position();
    if (size < 0 || position < 0 || position > size) {
        return 0;
    }
    return size - position;
}

int ImageInput::SeekTo(std::int64_t offset)
{
    if (size < 0 || offset < 0 || offset > size) {
        return -1;
    }
    // The cast loses nothing, since offset is at most size, which came from an int.
    stream->ops.Seek(stream->handle, static_cast<int>(offset), 0);
    return Position() == offset ? 0 : -1;
}

int ImageInput::ReadExact(void* buffer, std::int64_t n)
{
    if (n == 0) {
        return 0;
    }
    if (n < 0 || n > Left() || n > 0x7FFFFFFF) {
        return -1;
    }
    const std::int64_t before = Position();
    const int got = stream->ops.Read(buffer, 1, static_cast<unsigned>(n), stream->handle);
    // Whole elements or bytes, depending on the input: with one-byte elements
    // both count bytes; the position tells what really arrived.
    if (got <= 0 || Position() != before + n) {
        return -1;
    }
    return 0;
}

void* AllocImageBlock(std::int64_t bytes, const char* file, int line)
{
    // The cap of 2^28 bytes also keeps the cast to int below in range.
    if (bytes <= 0 || bytes > kImageMaxBytes) {
        return nullptr;
    }
    return AllocTrackedBlockZero(static_cast<int>(bytes), file, line);
}
