// Surface call record and strict locks (see surface_record.h).
#include "platform/ddraw/surface_record.h"

#include <cstring>
#include <type_traits>

namespace {

// Keeps the call record and the strict-lock copies behind the inline tests of surface_record.h. A
// strict lock stores the surface's bytes when taken; its release compares them with the present
// pixels, puts back those changed outside the rectangle and counts them. The lists live in one
// Record, while the flags and counts that the inline tests read live in gSurfaceWatch, so both
// must change together.
struct StrictLock {
    DirectDrawSurface* surface;
    RECT rect;
    std::vector<BYTE> copy;
};

struct Record {
    std::vector<SurfaceCall> calls;
    std::vector<StrictLock> strictLocks;
    long outsideWrites = 0;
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

void SurfaceRecordStart() { ddraw_internal::gSurfaceWatch.recording = true; }
const std::vector<SurfaceCall>& SurfaceRecordCalls() { return R().calls; }
void SurfaceRecordClear() { R().calls.clear(); }
void SurfaceStrictLocks(bool on) { ddraw_internal::gSurfaceWatch.strict = on; }
long SurfaceOutsideWrites() { return R().outsideWrites; }
int SurfacesLockedNow() { return ddraw_internal::gSurfaceWatch.lockedNow; }

void SurfaceRecordReset()
{
    Record& r = R();
    ddraw_internal::SurfaceWatch& w = ddraw_internal::gSurfaceWatch;
    w.recording = false;
    w.strict = false;
    w.strictHeld = 0;
    w.lockedNow = 0;
    // Makes the lock counts stored in surfaces stale: a surface locked before the reset and
    // unlocked after it no longer matches, so lockedNow stays 0 instead of falling to -1.
    ++w.epoch;
    r.calls.clear();
    r.strictLocks.clear();
    r.outsideWrites = 0;
}

namespace ddraw_internal {

constinit SurfaceWatch gSurfaceWatch;
// With no destructor to run, the flags can still be read by surface calls made during exit.
static_assert(std::is_trivially_destructible_v<SurfaceWatch>);

void RecordCallNow(SurfaceCallKind kind, const DirectDrawSurface* surface, const DirectDrawSurface* source,
                   const RECT& rect, const RECT& sourceRect, DWORD flags, HRESULT result)
{
    R().calls.push_back({kind, surface, source, rect, sourceRect, flags, result});
}

void StrictLockTakenNow(DirectDrawSurface* surface, const RECT& rect)
{
    const BYTE* p = surface->Pixels();
    R().strictLocks.push_back({surface, rect, std::vector<BYTE>(p, p + surface->memory_->bytes.size())});
    // Must follow the list's size, because StrictLockReleased tests this count, not the strict
    // flag; locks held when strict is turned off are thus still checked.
    gSurfaceWatch.strictHeld = static_cast<int>(R().strictLocks.size());
}

void StrictLockReleasedNow(DirectDrawSurface* surface, const RECT* rect)
{
    Record& r = R();
    // Searches from the newest lock back, so a null rect releases the surface's latest one; if
    // nothing matches, nothing changes.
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
                    // Counts pixels, not bytes or writes: a 4-byte pixel with three changed bytes
                    // adds 1, one rewritten with its old value adds 0.
                    ++r.outsideWrites;
                }
            }
        }
        r.strictLocks.erase(it);
        gSurfaceWatch.strictHeld = static_cast<int>(r.strictLocks.size());
        return;
    }
}

void SurfaceGone(DirectDrawSurface* surface)
{
    Record& r = R();
    for (auto it = r.strictLocks.begin(); it != r.strictLocks.end();) {
        it = it->surface == surface ? r.strictLocks.erase(it) : it + 1;
    }
    gSurfaceWatch.strictHeld = static_cast<int>(r.strictLocks.size());
    // Locks still held by the surface leave the total with it, but only if counted since the last
    // reset, which already zeroed older ones.
    if (surface->countedEpoch_ == gSurfaceWatch.epoch) gSurfaceWatch.lockedNow -= surface->countedLocks_;
    surface->countedLocks_ = 0;
}

}  // namespace ddraw_internal
