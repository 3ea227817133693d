// Surface call record and strict locks (see surface_record.h).
#include "platform/ddraw/surface_record.h"

#include <cstring>

namespace {

struct StrictLock {
    DirectDrawSurface* surface;
    RECT rect;
    std::vector<BYTE> copy;
};

struct Record {
    bool recording = false;
    bool strict = false;
    std::vector<SurfaceCall> calls;
    std::vector<StrictLock> strictLocks;
    long outsideWrites = 0;
    std::vector<const DirectDrawSurface*> locked;
};

Record& R()
{
    // Never destroyed: the engine may be ended from a static destructor or an
    // atexit handler, after exit has destroyed ordinary statics.
    static Record* const r = new Record();
    return *r;
}

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

}  // namespace

void SurfaceRecordStart() { R().recording = true; }
const std::vector<SurfaceCall>& SurfaceRecordCalls() { return R().calls; }
void SurfaceRecordClear() { R().calls.clear(); }
void SurfaceStrictLocks(bool on) { R().strict = on; }
long SurfaceOutsideWrites() { return R().outsideWrites; }
int SurfacesLockedNow() { return static_cast<int>(R().locked.size()); }

void SurfaceRecordReset()
{
    Record& r = R();
    r.recording = false;
    r.strict = false;
    r.calls.clear();
    r.strictLocks.clear();
    r.outsideWrites = 0;
    r.locked.clear();
}

namespace ddraw_internal {

void RecordCall(SurfaceCallKind kind, const DirectDrawSurface* surface, const DirectDrawSurface* source,
                const RECT& rect, const RECT& sourceRect, DWORD flags, HRESULT result)
{
    Record& r = R();
    if (kind == SurfaceCallKind::Lock && SUCCEEDED(result)) r.locked.push_back(surface);
    if (kind == SurfaceCallKind::Unlock && SUCCEEDED(result)) {
        for (auto it = r.locked.begin(); it != r.locked.end(); ++it) {
            if (*it == surface) {
                r.locked.erase(it);
                break;
            }
        }
    }
    if (r.recording) r.calls.push_back({kind, surface, source, rect, sourceRect, flags, result});
}

void StrictLockTaken(DirectDrawSurface* surface, const RECT& rect)
{
    Record& r = R();
    if (!r.strict) return;
    const BYTE* p = surface->Pixels();
    r.strictLocks.push_back({surface, rect, std::vector<BYTE>(p, p + surface->memory_->bytes.size())});
}

void StrictLockReleased(DirectDrawSurface* surface, const RECT* rect)
{
    Record& r = R();
    for (auto it = r.strictLocks.end(); it != r.strictLocks.begin();) {
        --it;
        if (it->surface != surface || (rect != nullptr && !SameRect(*rect, it->rect))) continue;
        const int bpp = surface->BytesPerPixel();
        const LONG pitch = surface->memory_->pitch;
        BYTE* now = surface->Pixels();
        const RECT k = it->rect;
        for (int y = 0; y < surface->height_; ++y) {
            for (int x = 0; x < surface->width_; ++x) {
                if (x >= k.left && x < k.right && y >= k.top && y < k.bottom) continue;
                const std::size_t at = static_cast<std::size_t>(y) * pitch + static_cast<std::size_t>(x) * bpp;
                if (std::memcmp(now + at, it->copy.data() + at, bpp) != 0) {
                    std::memcpy(now + at, it->copy.data() + at, bpp);
                    ++r.outsideWrites;
                }
            }
        }
        r.strictLocks.erase(it);
        return;
    }
}

void SurfaceGone(DirectDrawSurface* surface)
{
    Record& r = R();
    for (auto it = r.strictLocks.begin(); it != r.strictLocks.end();) {
        it = it->surface == surface ? r.strictLocks.erase(it) : it + 1;
    }
    for (auto it = r.locked.begin(); it != r.locked.end();) {
        it = *it == surface ? r.locked.erase(it) : it + 1;
    }
}

}  // namespace ddraw_internal
