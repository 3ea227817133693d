// The tracked heap: every block the engine allocates carries a header naming the
// source file and line that made it, its size and a running allocation number,
// and is linked into one list of live blocks. The list can be verified against
// per-header check copies and written to the log as a leak report.
#pragma once

#include <cstddef>

#include "platform/types.h"

// The header in front of every tracked block. The fields before the check copy
// are what the check copy guards; the caller's block starts right after the
// header, which is a multiple of 16 bytes so that blocks stay 16-byte aligned.
struct alignas(16) MemBlockHeader {
    char FileName[16];     // last 15 characters of the allocating source path
    WORD Id;               // allocation number
    WORD Line;             // source line, cut to 16 bits
    DWORD Size;            // bytes the caller asked for
    MemBlockHeader* Older; // made before this one, or the list end
    MemBlockHeader* Newer; // made after this one, null for the newest
    BYTE CheckCopy[40];    // copy of the bytes from FileName up to CheckCopy
};

constexpr int kMemCheckedBytes = static_cast<int>(offsetof(MemBlockHeader, CheckCopy));
constexpr int kMemHeaderSize = static_cast<int>(sizeof(MemBlockHeader));
static_assert(kMemCheckedBytes == sizeof(MemBlockHeader::CheckCopy));
static_assert(kMemHeaderSize % 16 == 0);

struct HeapState {
    MemBlockHeader MemListEnd;     // never a block: the older end of the list
    MemBlockHeader* MemNewest;     // null before the first allocation
    WORD MemNextId;                // number of the next block; wraps
    int MemTotalSize;              // sum of the sizes of the live blocks
    int MemBlockCount;             // number of live blocks
    // Settings (kept when the window state is cleared).
    int MemTraceAll;               // 1: log every allocation and release
    int MemTraceSize;              // log blocks of this size; negative: all
    int MemPrintTotalsEach;        // 1: log the totals after each operation
    int MemCheckEach;              // 1: verify every header at each operation
};

extern HeapState gHeap;

void* AllocTrackedBlock(int size, const char* file, int line);
void* AllocTrackedBlockZero(int size, const char* file, int line);
int FreeTrackedBlock(void* block);

int MemCheckAll();
int MemDump();

void MemUpdateCheck(MemBlockHeader* header);
int MemCheckBlock(MemBlockHeader* header);
int MemPrintBlock(MemBlockHeader* header);
int MemPrintTotals();

void* HeapAllocRaw(std::size_t bytes);
int HeapFreeRaw(void* memory);

// The header of a block handed out by AllocTrackedBlock.
inline MemBlockHeader* MemHeaderOf(void* block)
{
    return reinterpret_cast<MemBlockHeader*>(static_cast<BYTE*>(block) - kMemHeaderSize);
}
