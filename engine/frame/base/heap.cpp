/*
 * Wraps the process heap so that each block handed out sits behind an 80-byte header, linked into
 * a list that runs from gHeap.MemNewest through Older to gHeap.MemListEnd. Allocating and freeing
 * relink that list, refresh the check copies of the headers they touch, keep the running totals
 * and, as the settings in gHeap ask, log or verify. A header overwritten from elsewhere no longer
 * matches its copy, and the checking walk reports it.
 */
#include "engine/frame/base/heap.h"

#include <climits>
#include <cstring>

#include "engine/frame/base/log.h"
#include "engine/frame/base/memory_ops.h"
#include "engine/frame/base/strings.h"
#include "platform/kernel/system.h"

HeapState gHeap = {};

void* HeapAllocRaw(std::size_t bytes)
{
    return HeapAlloc(GetProcessHeap(), 0, bytes);
}

int HeapFreeRaw(void* memory)
{
    return HeapFree(GetProcessHeap(), 0, memory);
}

// Must run after each change to a guarded field, or the next check reports the header as damaged.
void MemUpdateCheck(MemBlockHeader* header)
{
    MemCopy(header->CheckCopy, header, kMemCheckedBytes);
}

int MemCheckBlock(MemBlockHeader* header)
{
    if (MemCompare(header, header->CheckCopy, kMemCheckedBytes) == 0) {
        return 0;
    }
    LogAdd("以下のメモリ確保情報が破損しました");
    MemPrintBlock(header);
    return -1;
}

int MemCheckAll()
{
    for (MemBlockHeader* h = gHeap.MemNewest; h != nullptr && h != &gHeap.MemListEnd; h = h->Older) {
        // Stops at the first mismatch, since Older is itself a guarded field and may no longer
        // point to a header.
        if (MemCheckBlock(h) < 0) {
            return -1;
        }
    }
    return 0;
}

int MemPrintBlock(MemBlockHeader* header)
{
    // Prefix (at most about 120 bytes with a 15-character name), 16 data
    // characters and 16 hex pairs fit well within the buffer.
    char text[256];
    int size = static_cast<int>(header->Size);
    int pos = FormatString(text, static_cast<int>(sizeof text), "\tsize:%d(%.3fkb)  file:%s  line:%d  ID:%d  data:<", size,
                            size / 1024.0, header->FileName, header->Line, header->Id);
    const BYTE* data = reinterpret_cast<const BYTE*>(header) + kMemHeaderSize;
    int n = header->Size < 16 ? static_cast<int>(header->Size) : 16;
    for (int i = 0; i < n; ++i) {
        // Only 0x20 to 0x7F pass through, so a line feed or Shift-JIS byte in the data cannot
        // break up the log line.
        text[pos++] = (data[i] < 0x20 || data[i] >= 0x80) ? '.' : static_cast<char>(data[i]);
    }
    MemCopy(text + pos, "> [", 3);
    pos += 3;
    for (int i = 0; i < n; ++i) {
        pos += FormatString(text + pos, static_cast<int>(sizeof text) - pos, "%02x ", data[i]);
    }
    // The last character written (the final blank, or the "[" when there are
    // no data bytes) becomes the closing bracket.
    MemCopy(text + pos - 1, "]\n", 3);
    return LogAdd(text);
}

int MemPrintTotals()
{
    return LogFmtAdd("\tTotal size:%d(%.3fkb)  Alloc num:%d", gHeap.MemTotalSize, gHeap.MemTotalSize / 1024.0,
                     gHeap.MemBlockCount);
}

int MemDump()
{
    LogAdd("\n");
    LogFmtAdd("Alloc memory dump");
    for (MemBlockHeader* h = gHeap.MemNewest; h != nullptr && h != &gHeap.MemListEnd; h = h->Older) {
        MemPrintBlock(h);
    }
    MemPrintTotals();
    return LogAdd("\n");
}

namespace {

bool MemTraced(int size)
{
    return gHeap.MemTraceSize < 0 || size == gHeap.MemTraceSize || gHeap.MemTraceAll == 1;
}

// Running totals wrap like the 32-bit counters they are, instead of
// overflowing a signed int.
int WrapAdd(int total, int delta)
{
    return static_cast<int>(static_cast<unsigned>(total) + static_cast<unsigned>(delta));
}

} // namespace

void* AllocTrackedBlock(int size, const char* file, int line)
{
    // A negative size, or one that overflows once the header is added, would
    // make a block smaller than the caller believes it is.
    if (size < 0 || size > INT_MAX - kMemHeaderSize) {
        LogFmtAdd("メモリ確保のサイズが不正です  size:%d  file:%s  line:%d", size, file != nullptr ? file : "",
                  line);
        return nullptr;
    }
    auto* header = static_cast<MemBlockHeader*>(HeapAllocRaw(static_cast<std::size_t>(size) + kMemHeaderSize));
    if (header == nullptr) {
        // Lists what is still allocated. Each block's line fits LogAdd's fixed buffer, so LogAdd
        // takes no tracked block while memory is short.
        MemDump();
        return nullptr;
    }

    header->Size = static_cast<DWORD>(size);
    MemFill(header->FileName, 0, static_cast<int>(sizeof header->FileName));
    if (file != nullptr) {
        int length = lstrlenA(file);
        // Keeps the end of the path, 15 characters plus the terminator:
        // engine/frame/base/heap.cpp, 26 long, becomes e/base/heap.cpp.
        StrCopyInto(header->FileName, length >= 15 ? file + length - 15 : file);
    }
    header->Line = static_cast<WORD>(line);
    header->Id = gHeap.MemNextId++;

    // The first block links to the list end, so the older neighbour written to below always
    // exists.
    if (gHeap.MemNewest == nullptr) {
        gHeap.MemNewest = &gHeap.MemListEnd;
    }
    gHeap.MemNewest->Newer = header;
    header->Older = gHeap.MemNewest;
    gHeap.MemNewest = header;
    header->Newer = nullptr;
    MemUpdateCheck(header);
    // The older neighbour's Newer has just changed, so its copy is stale too.
    MemUpdateCheck(header->Older);

    gHeap.MemTotalSize = WrapAdd(gHeap.MemTotalSize, size);
    gHeap.MemBlockCount += 1;

    if (MemTraced(size)) {
        LogAdd("mem alloc  ");
        MemPrintBlock(header);
    }
    if (gHeap.MemPrintTotalsEach == 1) {
        MemPrintTotals();
    }
    if (gHeap.MemCheckEach == 1) {
        MemCheckAll();
    }
    return reinterpret_cast<BYTE*>(header) + kMemHeaderSize;
}

void* AllocTrackedBlockZero(int size, const char* file, int line)
{
    void* block = AllocTrackedBlock(size, file, line);
    if (block != nullptr) {
        MemFill(block, 0, size);
    }
    return block;
}

// Null is accepted and gives 0. Any other pointer must come from AllocTrackedBlock and still be
// live, because its header is found by stepping back from it.
int FreeTrackedBlock(void* block)
{
    if (block == nullptr) {
        return 0;
    }
    MemBlockHeader* header = MemHeaderOf(block);
    int size = static_cast<int>(header->Size);
    gHeap.MemTotalSize = WrapAdd(gHeap.MemTotalSize, -size);
    gHeap.MemBlockCount -= 1;
    // Runs before the unlinking, so the block being freed is verified with the rest.
    if (gHeap.MemCheckEach == 1) {
        MemCheckAll();
    }

    MemBlockHeader* older = header->Older;
    MemBlockHeader* newer = header->Newer;
    if (older != nullptr) {
        older->Newer = newer;
    }
    if (newer != nullptr) {
        newer->Older = older;
    }
    // Freeing the last live block leaves MemNewest at the list end, not null; the walks stop at
    // either.
    if (header == gHeap.MemNewest) {
        gHeap.MemNewest = older;
    }
    if (newer != nullptr) {
        MemUpdateCheck(newer);
    }
    if (older != nullptr) {
        MemUpdateCheck(older);
    }

    if (MemTraced(size)) {
        LogAdd("mem free  ");
        MemPrintBlock(header);
    }
    if (gHeap.MemPrintTotalsEach == 1) {
        MemPrintTotals();
    }
    return HeapFreeRaw(header);
}
