// What a test can watch of the display layer's surface calls: a record of
// every Lock, Unlock, Blt and BltFast with its surfaces, rectangles, flags
// and result, and strict locks that undo and count every write a lock holder
// makes outside its locked rectangle. Both are off until a test turns them
// on; SurfaceRecordReset turns them off again. While they are off, a call
// pays a test of two flags and the count of the locks held.
#pragma once

#include <vector>

#include "platform/ddraw/ddraw.h"

enum class SurfaceCallKind { Lock, Unlock, Blt, BltFast };

struct SurfaceCall {
    SurfaceCallKind kind;
    const DirectDrawSurface* surface;  // the surface called
    const DirectDrawSurface* source;   // Blt / BltFast source, else null
    RECT rect;                         // locked or destination rectangle (whole surface for null)
    RECT sourceRect;                   // Blt / BltFast source rectangle
    DWORD flags;
    HRESULT result;
};

void SurfaceRecordStart();
const std::vector<SurfaceCall>& SurfaceRecordCalls();
void SurfaceRecordClear();
// Strict locks: each Lock keeps a copy of the surface; its Unlock puts back
// every pixel outside the locked rectangle that changed meanwhile.
void SurfaceStrictLocks(bool on);
// Pixels put back by strict unlocks since the last reset.
long SurfaceOutsideWrites();
// Locks taken and not yet given back, since the last reset (for leak checks
// after a failed paint).
int SurfacesLockedNow();
void SurfaceRecordReset();

namespace ddraw_internal {

// The flags the surface calls test, and the count of the locks held.
struct SurfaceWatch {
    bool recording = false;
    bool strict = false;
    int strictHeld = 0;  // strict locks not yet released
    int lockedNow = 0;   // SurfacesLockedNow
    unsigned epoch = 0;  // advanced by each reset: counts of surfaces from before it are stale
};
extern constinit SurfaceWatch gSurfaceWatch;

void RecordCallNow(SurfaceCallKind kind, const DirectDrawSurface* surface, const DirectDrawSurface* source,
                   const RECT& rect, const RECT& sourceRect, DWORD flags, HRESULT result);
void StrictLockTakenNow(DirectDrawSurface* surface, const RECT& rect);
void StrictLockReleasedNow(DirectDrawSurface* surface, const RECT* rect);

// Called by the surface code. Whether a call is recorded, or a strict lock
// kept or given back: only then is the call's rectangle needed.
inline bool SurfaceCallsWatched()
{
    return gSurfaceWatch.recording || gSurfaceWatch.strict || gSurfaceWatch.strictHeld > 0;
}
inline void RecordCall(SurfaceCallKind kind, const DirectDrawSurface* surface, const DirectDrawSurface* source,
                       const RECT& rect, const RECT& sourceRect, DWORD flags, HRESULT result)
{
    if (gSurfaceWatch.recording) RecordCallNow(kind, surface, source, rect, sourceRect, flags, result);
}
// A lock taken or given back (each successful Lock and Unlock).
inline void LockCounted(DirectDrawSurface* surface)
{
    SurfaceWatch& w = gSurfaceWatch;
    if (surface->countedEpoch_ != w.epoch) {
        surface->countedEpoch_ = w.epoch;
        surface->countedLocks_ = 0;
    }
    ++surface->countedLocks_;
    ++w.lockedNow;
}
inline void UnlockCounted(DirectDrawSurface* surface)
{
    SurfaceWatch& w = gSurfaceWatch;
    if (surface->countedEpoch_ != w.epoch || surface->countedLocks_ == 0) return;
    --surface->countedLocks_;
    --w.lockedNow;
}
inline void StrictLockTaken(DirectDrawSurface* surface, const RECT& rect)
{
    if (gSurfaceWatch.strict) StrictLockTakenNow(surface, rect);
}
inline void StrictLockReleased(DirectDrawSurface* surface, const RECT* rect)
{
    if (gSurfaceWatch.strictHeld > 0) StrictLockReleasedNow(surface, rect);
}
void SurfaceGone(DirectDrawSurface* surface);

}  // namespace ddraw_internal
