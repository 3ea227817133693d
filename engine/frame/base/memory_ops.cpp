/*
 * Byte operations with int counts, where zero or a negative count does nothing.
 */
#include "engine/frame/base/memory_ops.h"

#include <cstring>

void MemFill(void* p, int byte, int n)
{
    if (n > 0) {
        std::memset(p, byte & 0xFF, static_cast<std::size_t>(n));
    }
}

// Tells only equal (0) from different (1), not which is greater.
int MemCompare(const void* a, const void* b, int n)
{
    if (n <= 0) {
        return 0;
    }
    return std::memcmp(a, b, static_cast<std::size_t>(n)) == 0 ? 0 : 1;
}

void MemCopy(void* dst, const void* src, int n)
{
    MemMoveBytes(dst, src, n);
}

void* MemMoveBytes(void* dst, const void* src, int n)
{
    // memmove lets the ranges overlap.
    if (n > 0 && dst != src) {
        std::memmove(dst, src, static_cast<std::size_t>(n));
    }
    return dst;
}
