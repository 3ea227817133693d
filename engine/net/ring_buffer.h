// A growable byte ring: the bytes a packet-mode connection has received and
// not yet handed out, or has been given to send and not yet sent. It grows to
// fit what is added (by what is needed and 1000 bytes more, or by half, up to
// its limit), unwrapping its contents to the start of the new block, and
// shrinks only when asked (RingBufferShrink). An all-zero record is an empty
// ring without storage.
#pragma once

#include <cstddef>

#include "platform/types.h"

struct RingBuffer {
    BYTE* data;            // tracked block of `capacity` bytes, or null
    std::size_t readPos;   // offset of the oldest held byte
    std::size_t writePos;  // offset where the next byte goes
    std::size_t held;      // bytes held
    std::size_t capacity;  // size of data
};

// The largest block a ring grows to (64 MiB unless set); growing beyond it
// fails like running out of memory, without touching the held bytes.
constexpr std::size_t kRingBufferDefaultLimit = std::size_t(64) << 20;
void SetRingBufferLimit(std::size_t bytes);
std::size_t GetRingBufferLimit();

int InitRingBuffer(RingBuffer* ring);
int TermRingBuffer(RingBuffer* ring);
// 0; -1 when the ring cannot grow (it then keeps what it held), count < 0,
// or no bytes are given for a count above 0.
int RingBufferAdd(RingBuffer* ring, const void* bytes, int count);
// Copies count bytes out (and, without peek, takes them): 0; -1 when fewer
// are held, count < 0 or there is no destination for a count above 0, and
// nothing changes.
int RingBufferGet(RingBuffer* ring, void* destination, int count, int peek);
std::size_t RingBufferGetLength(const RingBuffer* ring);
std::size_t RingBufferGetFree(const RingBuffer* ring);
// Makes room for count more bytes: 0; -1 out of memory or over the limit
// (the held bytes stay).
int RingBufferReserve(RingBuffer* ring, std::size_t count);
// Gives back a block larger than `keep` once the ring holds at most half of
// `keep`: the bytes held move, in order, to a block of `keep` bytes, or the
// ring is left without storage when it holds nothing. 0; -1 when the smaller
// block cannot be had (the ring stays as it was).
int RingBufferShrink(RingBuffer* ring, std::size_t keep);
// Moves a read or write position that stands at the capacity back to 0.
RingBuffer* RingBufferWrapCheck(RingBuffer* ring);
