// DIB sections and the deletion of GDI objects.
#include "platform/gdi/bitmap.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/gdi/bitmap_rows.h"
#include "platform/gdi/font.h"
#include "platform/host/host.h"

bool DeleteRegionObject(HGDIOBJ object);  // platform/window/region.cpp

namespace {

struct Bitmap {
    BITMAP header;
    std::vector<BYTE> memory;
    bool topDown;  // memory row 0 is the top row
};

struct Bitmaps {
    std::mutex mutex;
    std::map<std::uintptr_t, Bitmap> live;
    // Handles are keys into the map, not addresses. They rise by 4 and are not reused, so a stale
    // handle is simply not found.
    std::uintptr_t next = 0x90000;
};

Bitmaps& B()
{
    static Bitmaps* const b = new Bitmaps();
    return *b;
}

}  // namespace

HBITMAP CreateDIBSection(HDC /*dc*/, const BITMAPINFO* info, UINT /*usage*/, void** bits, HANDLE /*section*/,
                         DWORD /*offset*/)
{
    if (bits != nullptr) {
        *bits = nullptr;
    }
    if (info == nullptr || HostFaultPoint("CreateDIBSection")) {
        return nullptr;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int depth = h.biBitCount;
    const long long width = h.biWidth;
    // Widened before the sign is turned, because the most negative LONG has no positive
    // counterpart.
    const long long height = h.biHeight < 0 ? -static_cast<long long>(h.biHeight) : h.biHeight;
    // The limits keep a row within 262144 bytes, so the 64-bit size below cannot overflow.
    if (width <= 0 || height <= 0 || depth < 1 || depth > 32 || width > 65536 || height > 65536) {
        return nullptr;
    }
    // Rounds the row's bits up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, so 3 words
    // or 12 bytes.
    const long long pitch = ((width * depth + 31) / 32) * 4;
    Bitmap b;
    b.memory.assign(static_cast<std::size_t>(pitch * height), 0);
    b.topDown = h.biHeight < 0;
    b.header = BITMAP{0, static_cast<LONG>(width), static_cast<LONG>(height), static_cast<LONG>(pitch), 1,
                      static_cast<WORD>(depth), nullptr};
    std::lock_guard<std::mutex> lock(B().mutex);
    const std::uintptr_t id = B().next;
    B().next += 4;
    Bitmap& placed = B().live[id] = std::move(b);
    // Taken once the bitmap is in its final place. Map nodes do not move, so the pointer holds
    // until DeleteObject erases the entry.
    placed.header.bmBits = placed.memory.data();
    // A section whose memory the caller is not told of: the bitmap exists,
    // the bits pointer stays null.
    if (bits != nullptr && !HostFaultPoint("CreateDIBSection bits")) {
        *bits = placed.memory.data();
    }
    return reinterpret_cast<HBITMAP>(id);
}

int GetObjectA(HGDIOBJ object, int size, void* out)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    auto it = B().live.find(reinterpret_cast<std::uintptr_t>(object));
    if (it == B().live.end() || out == nullptr || size < static_cast<int>(sizeof(BITMAP))) {
        return 0;
    }
    // The height reported is positive for top-down bitmaps too; only topDown keeps the direction.
    std::memcpy(out, &it->second.header, sizeof(BITMAP));
    return static_cast<int>(sizeof(BITMAP));
}

BOOL DeleteObject(HGDIOBJ object)
{
    {
        // The block ends the lock before the font and region modules are asked, so their calls do
        // not run under it.
        std::lock_guard<std::mutex> lock(B().mutex);
        if (B().live.erase(reinterpret_cast<std::uintptr_t>(object)) != 0) {
            return TRUE;
        }
    }
    if (DeleteFontObject(object)) {
        return TRUE;
    }
    return DeleteRegionObject(object) ? TRUE : FALSE;
}

int LiveBitmapCount()
{
    std::lock_guard<std::mutex> lock(B().mutex);
    return static_cast<int>(B().live.size());
}

// The lock covers only the lookup. The memory pointer handed out stays valid until the bitmap is
// deleted, so the caller must keep the bitmap alive while using it.
bool FindBitmapRows(HGDIOBJ object, BitmapRows* out)
{
    std::lock_guard<std::mutex> lock(B().mutex);
    auto it = B().live.find(reinterpret_cast<std::uintptr_t>(object));
    if (it == B().live.end()) {
        return false;
    }
    const Bitmap& b = it->second;
    *out = BitmapRows{static_cast<BYTE*>(b.header.bmBits), static_cast<int>(b.header.bmWidth),
                      static_cast<int>(b.header.bmHeight), static_cast<int>(b.header.bmWidthBytes),
                      static_cast<int>(b.header.bmBitsPixel), b.topDown};
    return true;
}
