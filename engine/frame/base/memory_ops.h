// Byte helpers of the engine: fill, compare, copy. Counts are ints; a count
// of 0 or below does nothing (and compares equal).
#pragma once

// Sets n bytes at p to the low 8 bits of byte.
void MemFill(void* p, int byte, int n);

// 0 when the n bytes at a and b are equal, 1 otherwise.
int MemCompare(const void* a, const void* b, int n);

// Copies n bytes from src to dst. Overlapping areas are copied correctly in
// either direction, so callers need not tell it apart from MemMoveBytes.
void MemCopy(void* dst, const void* src, int n);

// Overlap-safe copy of n bytes: nothing when dst equals src, forward when src
// lies above dst, backward from the last byte when src lies below. Gives dst.
void* MemMoveBytes(void* dst, const void* src, int n);
