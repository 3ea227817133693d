// The DirectDraw steps of the restore after a device loss (screen.h).
#include <cstring>
#include <map>
#include <vector>

#include "engine/ddraw/screen.h"
#include "engine/ddraw/surface2d.h"
#include "engine/graphics/surface_list.h"
#include "engine/frame/base/log.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/window/window_mode.h"

namespace {

// Pixels of DirectDraw stores kept from their release to their re-creation,
// by surface-list handle: rows packed, with the store's size.
struct KeptPixels {
    // A row here is width times bytes per pixel without the padding of a surface's pitch: 100
    // pixels at 16 bits take 200 bytes.
    int width = 0, height = 0, rowBytes = 0;
    std::vector<BYTE> bytes;
};

std::map<int, KeptPixels>& Kept()
{
    // Never destroyed: the engine may be ended from a static destructor or an
    // atexit handler, after exit has destroyed ordinary statics.
    static std::map<int, KeptPixels>* const kept = new std::map<int, KeptPixels>();
    return *kept;
}

// Copies a store's pixels into Kept() under its handle. A missing or lost surface, or a failed
// lock, leaves no entry, and PutKeptPixels then leaves the new store as it was created.
void KeepPixels(int handle, SurfaceData* e)
{
    if (e->Surface == nullptr || e->Surface->IsLost() != DD_OK) return;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(e->Surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) return;
    DDSURFACEDESC2 info{};
    info.dwSize = sizeof info;
    e->Surface->GetSurfaceDesc(&info);
    KeptPixels k;
    k.width = e->Width;
    k.height = e->Height;
    k.rowBytes = e->Width * static_cast<int>(info.ddpfPixelFormat.dwRGBBitCount / 8);
    k.bytes.resize(static_cast<std::size_t>(k.rowBytes) * static_cast<std::size_t>(k.height));
    // Rows are copied singly because the pitch may exceed the packed row: with a pitch of 256 and
    // 200-byte rows, row 2 is read at offset 512 and stored at 400.
    for (int y = 0; y < k.height; ++y)
        std::memcpy(k.bytes.data() + static_cast<std::size_t>(y) * k.rowBytes,
                    static_cast<const BYTE*>(desc.lpSurface) + static_cast<std::ptrdiff_t>(y) * desc.lPitch,
                    static_cast<std::size_t>(k.rowBytes));
    e->Surface->Unlock(nullptr);
    Kept()[handle] = std::move(k);
}

// Writes kept pixels into the new store if it still matches. The entry is removed before any
// check, so it is used once at most, even when the sizes differ or the lock fails.
void PutKeptPixels(int handle, SurfaceData* e)
{
    auto found = Kept().find(handle);
    if (found == Kept().end()) return;
    const KeptPixels k = std::move(found->second);
    Kept().erase(found);
    if (e->Surface == nullptr || k.width != e->Width || k.height != e->Height) return;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    if (FAILED(e->Surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr))) return;
    DDSURFACEDESC2 info{};
    info.dwSize = sizeof info;
    e->Surface->GetSurfaceDesc(&info);
    // The new store may have another depth. A 100-pixel row kept at 16 bits has 200 bytes but
    // needs 400 at 32, so such pixels are dropped rather than copied in the wrong format.
    if (k.rowBytes == e->Width * static_cast<int>(info.ddpfPixelFormat.dwRGBBitCount / 8)) {
        for (int y = 0; y < k.height; ++y)
            std::memcpy(static_cast<BYTE*>(desc.lpSurface) + static_cast<std::ptrdiff_t>(y) * desc.lPitch,
                        k.bytes.data() + static_cast<std::size_t>(y) * k.rowBytes, static_cast<std::size_t>(k.rowBytes));
    }
    e->Surface->Unlock(nullptr);
}

// Calls f(handle, entry) once for every surface-list entry a 2D surface
// record uses (records of one divided picture share an entry).
template <class F>
void ForEachSurface2DEntry(F f)
{
    // Handles already visited; without this list a shared entry would be handled once for each
    // record that uses it.
    std::vector<int> seen;
    for (int slot = 0; slot < Surface2DTable.AreaEnd(); ++slot) {
        Surface2D* p = Surface2DTable.At(slot);
        if (p == nullptr) continue;
        const int handle = p->SurfaceDataHandle;
        SurfaceData* e = GetSurfaceRecord(handle);
        if (e == nullptr) continue;
        bool done = false;
        for (int h : seen) done = done || h == handle;
        if (done) continue;
        seen.push_back(handle);
        f(handle, e);
    }
}

}  // namespace

// Takes the DirectDraw side down with the object last. The pixels are saved first, while the
// surfaces can still be locked, and the display mode is given back while there is an object to do
// it with.
int ReleaseDirectDrawForRestore()
{
    ScreenState& s = gScreenState;
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
    if (s.DirectDrawObject == nullptr) {
        LogAdd("既に解放されています\n");
        return 0;
    }
    ReleaseSurface2DImages();
    LeaveExclusiveForRestore();
    ReleasePaletteForRestore();
    ReleaseClipperForRestore();
    s.DirectDrawObject->Release();
    s.DirectDrawObject = nullptr;
    LogAdd("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
    return 0;
}

// The counterpart of ReleaseDirectDrawForRestore; an existing object makes it do nothing. The
// display mode is set before the 2D stores are made again. The palette is not made here but by
// RecreatePaletteForRestore.
int ReacquireDirectDraw()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject != nullptr) return 0;
    DirectDraw* object = nullptr;
    if (CreateDirectDrawObject(&object) != 0 || object == nullptr)
        FatalErrorExit("DirectDraw オブジェクトの作成処理時にエラーが発生しました");
    s.DirectDrawObject = object;
    ResetDisplayModeForRestore();
    RestoreSurface2DImages();
    RecreateWindowClipper();
    return 0;
}

int ReleaseSurface2DImages()
{
    if (gScreenState.DirectDrawObject == nullptr) return 0;
    ForEachSurface2DEntry([](int handle, SurfaceData* e) {
        // A memory image belongs to the program, not to the device: it stays
        // with its pixels.
        if (e->Software) return;
        // The pixels must be read before the next call takes the surface away.
        KeepPixels(handle, e);
        ReleaseSurfaceObject(handle);
    });
    return 0;
}

int RestoreSurface2DImages()
{
    if (gScreenState.DirectDrawObject == nullptr) return 0;
    ForEachSurface2DEntry([](int handle, SurfaceData* e) {
        // Only entries whose store was released get a new one and their pixels back. Memory images
        // kept theirs and go straight to the colour key, which is set for every entry visited.
        if (e->Software == 0 && e->Surface == nullptr) {
            CreateSurfaceObject(handle);
            PutKeptPixels(handle, e);
        }
        SetSurfaceColorKey(handle);
    });
    // Entries that went away meanwhile keep nothing.
    Kept().clear();
    return 0;
}

// Acts only in full screen with a mode set by the engine. Clearing the flag keeps a second call
// from restoring the mode again.
int LeaveExclusiveForRestore()
{
    ScreenState& s = gScreenState;
    if (IsWindowMode() == 0 && s.DisplayModeChanged == 1 && s.DirectDrawObject != nullptr) {
        s.DirectDrawObject->SetCooperativeLevel(s.MainWindow, DDSCL_NORMAL);
        s.DirectDrawObject->RestoreDisplayMode();
        s.DisplayModeChanged = 0;
    }
    return 0;
}

int ResetDisplayModeForRestore()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return 0;
    int w = 0, h = 0;
    GetDesktopMetrics(&w, &h, nullptr);
    // The null pointer stands where the depth would be returned, so ScreenBits keeps its value
    // even in window mode, where the desktop decides the depth.
    SetCooperativeAndDisplayMode(s.DirectDrawObject, w, h, s.ScreenWidth, s.ScreenHeight, s.ScreenBits, nullptr,
                                 &s.CooperativeLevel, IsWindowMode(), &s.DisplayModeChanged, s.MainWindow);
    return 0;
}

// Only the palette object goes; the colours stay in PaletteEntries, from which
// RecreatePaletteForRestore sets them again.
int ReleasePaletteForRestore()
{
    ScreenState& s = gScreenState;
    if (s.Palette != nullptr) {
        s.Palette->Release();
        s.Palette = nullptr;
    }
    return 0;
}

int RecreatePaletteForRestore()
{
    ScreenState& s = gScreenState;
    if (GetDrawColorBitsB() != 8 || s.DirectDrawObject == nullptr) return 0;
    PALETTEENTRY saved[256];
    // A new 8-bit screen palette starts with the default colours, so the current ones are set
    // aside around CreateScreenPalette and then applied to the new object.
    std::memcpy(saved, s.PaletteEntries, sizeof saved);
    CreateScreenPalette();
    std::memcpy(s.PaletteEntries, saved, sizeof saved);
    ApplyScreenPalette();
    return 0;
}

int ReleaseClipperForRestore()
{
    ScreenState& s = gScreenState;
    if (s.Clipper != nullptr) {
        s.Clipper->Release();
        s.Clipper = nullptr;
    }
    return 0;
}

// Returns -1 without an object to make the clipper from. Releasing the old one first keeps its
// reference from being lost when the pointer is overwritten.
int RecreateWindowClipper()
{
    ScreenState& s = gScreenState;
    if (s.DirectDrawObject == nullptr) return -1;
    ReleaseClipperForRestore();
    if (CreateWindowClipper(s.DirectDrawObject, &s.Clipper, s.MainWindow) != 0)
        FatalErrorExit("クリッパーオブジェクトの作成失敗しました");
    return 0;
}
