// What a test can watch of the display layer's surface calls: a record of
// every Lock, Unlock, Blt and BltFast with its surfaces, rectangles, flags
// and result, and strict locks that undo and count every write a lock holder
// makes outside its locked rectangle. Both are off until a test turns them
// on; SurfaceRecordReset turns them off again.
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
// Surfaces still locked (for leak checks after a failed paint).
int SurfacesLockedNow();
void SurfaceRecordReset();

namespace ddraw_internal {
// Called by the surface code.
void RecordCall(SurfaceCallKind kind, const DirectDrawSurface* surface, const DirectDrawSurface* source,
                const RECT& rect, const RECT& sourceRect, DWORD flags, HRESULT result);
void StrictLockTaken(DirectDrawSurface* surface, const RECT& rect);
void StrictLockReleased(DirectDrawSurface* surface, const RECT* rect);
void SurfaceGone(DirectDrawSurface* surface);
}  // namespace ddraw_internal
