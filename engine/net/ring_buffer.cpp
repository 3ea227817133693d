/*
 * Keeps bytes in order in one heap block used as a circle, with held as the sole measure of how
 * full it is, since equal read and write positions can mean empty or full. An add first reserves
 * room, which may move everything to a larger block, then copies in one or two parts around the
 * block's end. A get copies out the same way and advances the read position unless it peeks.
 * Growing and shrinking both go through one move that unwraps the contents to offset 0, so
 * pointers and offsets into a ring do not survive them.
 */
#include "engine/net/ring_buffer.h"

#include <cstring>

#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"

namespace {

// Shared by every ring and consulted only when one must grow: lowering it leaves larger blocks as
// they are.
std::size_t g_ringLimit = kRingBufferDefaultLimit;
// The tracked heap counts sizes in int.
constexpr std::size_t kHeapBlockMax = 0x7FFFFFFF - 4096;

// Copies the bytes held, in order, to the start of block.
void CopyHeld(const RingBuffer* ring, BYTE* block)
{
    if (ring->held == 0) return;
    // Wrapped contents: with capacity 10, readPos 8 and held 5, two bytes come from offset 8 and
    // three from offset 0.
    if (ring->readPos + ring->held > ring->capacity) {
        const std::size_t first = ring->capacity - ring->readPos;
        std::memcpy(block, ring->data + ring->readPos, first);
        std::memcpy(block + first, ring->data, ring->held - first);
    } else {
        std::memcpy(block, ring->data + ring->readPos, ring->held);
    }
}

// The ring's storage becomes block, of size bytes, holding the same bytes.
void MoveTo(RingBuffer* ring, BYTE* block, std::size_t size)
{
    // The copy must come before the free, as it reads the old block through the old positions.
    CopyHeld(ring, block);
    if (ring->data != nullptr) {
        FreeTrackedBlock(ring->data);
    }
    ring->data = block;
    ring->capacity = size;
    ring->readPos = 0;
    ring->writePos = ring->held;
}

}  // namespace

void SetRingBufferLimit(std::size_t bytes)
{
    g_ringLimit = bytes < kHeapBlockMax ? bytes : kHeapBlockMax;
}

std::size_t GetRingBufferLimit()
{
    return g_ringLimit;
}

// For a record that owns no block: a data pointer already there is overwritten, not freed.
int InitRingBuffer(RingBuffer* ring)
{
    *ring = RingBuffer{};
    return 0;
}

int TermRingBuffer(RingBuffer* ring)
{
    if (ring->data != nullptr) {
        FreeTrackedBlock(ring->data);
    }
    *ring = RingBuffer{};
    return 0;
}

RingBuffer* RingBufferWrapCheck(RingBuffer* ring)
{
    // An add that ends exactly at the block's end leaves writePos at capacity.
    if (ring->readPos == ring->capacity) ring->readPos = 0;
    if (ring->writePos == ring->capacity) ring->writePos = 0;
    return ring;
}

std::size_t RingBufferGetLength(const RingBuffer* ring)
{
    return ring->held;
}

std::size_t RingBufferGetFree(const RingBuffer* ring)
{
    return ring->capacity - ring->held;
}

int RingBufferReserve(RingBuffer* ring, std::size_t count)
{
    RingBufferWrapCheck(ring);
    if (ring->capacity - ring->held >= count) {
        return 0;
    }
    // held + count + 1000, refused before it could overflow or pass the limit.
    const std::size_t limit = g_ringLimit;
    // Testing count first keeps limit - count from wrapping below zero.
    if (count > limit || ring->held > limit - count) {
        LogFmtAdd("リングバッファの再確保に失敗しました(確保しようとしたサイズ %zu byte)", ring->held + count);
        return -1;
    }
    // At least half as much again as now, so that a ring filled by many small
    // additions is copied a bounded number of times per byte.
    std::size_t size = ring->held + count + 1000;
    const std::size_t grown = ring->capacity + ring->capacity / 2;
    if (size < grown) size = grown;
    // The cut still leaves room, because held + count was found to be within the limit.
    if (size > limit) size = limit;
    auto* block = static_cast<BYTE*>(AllocTrackedBlock(static_cast<int>(size), __FILE__, __LINE__));
    if (block == nullptr) {
        // The old block stays: nothing held is lost.
        LogFmtAdd("リングバッファの再確保に失敗しました(確保しようとしたサイズ %zu byte)", size);
        return -1;
    }
    MoveTo(ring, block, size);
    return 0;
}

int RingBufferShrink(RingBuffer* ring, std::size_t keep)
{
    // Shrinking only at half of keep leaves the new block at least half free, so the next small
    // add does not grow it again.
    if (ring->capacity <= keep || ring->held > keep / 2) {
        return 0;
    }
    if (ring->held == 0) {
        return TermRingBuffer(ring);
    }
    auto* block = static_cast<BYTE*>(AllocTrackedBlock(static_cast<int>(keep), __FILE__, __LINE__));
    if (block == nullptr) {
        return -1;
    }
    MoveTo(ring, block, keep);
    return 0;
}

int RingBufferAdd(RingBuffer* ring, const void* bytes, int count)
{
    if (count < 0 || (bytes == nullptr && count > 0)) {
        return -1;
    }
    RingBufferWrapCheck(ring);
    const auto n = static_cast<std::size_t>(count);
    if (RingBufferReserve(ring, n) != 0) {
        LogFmtAdd("リングバッファへのデータの追加に失敗しました(追加する長さ %d byte)", count);
        return -1;
    }
    if (n == 0) {
        return 0;
    }
    const auto* src = static_cast<const BYTE*>(bytes);
    // With capacity 10, writePos 8 and n 5, two bytes go to the end, three to the start, and
    // writePos becomes 3.
    if (ring->writePos + n > ring->capacity) {
        const std::size_t first = ring->capacity - ring->writePos;
        std::memcpy(ring->data + ring->writePos, src, first);
        std::memcpy(ring->data, src + first, n - first);
        ring->writePos = n - first;
    } else {
        std::memcpy(ring->data + ring->writePos, src, n);
        ring->writePos += n;
    }
    ring->held += n;
    return 0;
}

int RingBufferGet(RingBuffer* ring, void* destination, int count, int peek)
{
    if (count < 0 || ring->held < static_cast<std::size_t>(count) || (destination == nullptr && count > 0)) {
        return -1;
    }
    RingBufferWrapCheck(ring);
    const auto n = static_cast<std::size_t>(count);
    // Leaves before the modulo below, which would divide by zero on a ring without storage.
    if (n == 0) {
        return 0;
    }
    auto* dst = static_cast<BYTE*>(destination);
    if (ring->readPos + n > ring->capacity) {
        const std::size_t first = ring->capacity - ring->readPos;
        std::memcpy(dst, ring->data + ring->readPos, first);
        std::memcpy(dst + first, ring->data, n - first);
    } else {
        std::memcpy(dst, ring->data + ring->readPos, n);
    }
    if (peek == 0) {
        ring->readPos = (ring->readPos + n) % ring->capacity;
        ring->held -= n;
    }
    return 0;
}
