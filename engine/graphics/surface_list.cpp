// The surface list (see surface_list.h).
#include "engine/graphics/surface_list.h"

#include <cstring>

#include "engine/d3d/d3d.h"
#include "engine/ddraw/screen.h"
#include "engine/d3d/d3d.h"
#include "engine/graphics/render_state.h"
#include "engine/soft/memimg.h"
#include "engine/frame/base/heap.h"
#include "engine/frame/base/log.h"

// Owns the pixel stores behind graphs, each reached through a handle in SurfaceDataTable. An entry
// holds a DirectDraw texture, a plain DirectDraw surface or a memory image, and may have a depth
// store beside it. The entry and its store have separate lives: ReleaseSurfaceObject drops the
// pixels but keeps the handle, and CreateSurfaceObject makes them again from the entry's flags and
// size. Pixels are reached between LockSurfaceData and UnlockSurfaceData, which count nested
// locks.
SurfaceDataTableType SurfaceDataTable;

namespace {

bool SameRect(const RECT& a, const RECT& b)
{
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Settles flags that exclude each other before a store is chosen. A texture never lives in system
// memory, and keeps its alpha test only if it is neither drawn on nor has an alpha channel.
// Anything else with an alpha channel is forced into system memory, which makes
// AddSurfaceListEntry pick a memory image for it.
void NormaliseFlags(GraphCreateFlags* f)
{
    if (f->Texture == 1) {
        f->SystemMemory = 0;
        if (f->DrawValid == 1) f->AlphaTestFlag = 0;
        if (f->AlphaChFlag == 1) f->AlphaTestFlag = 0;
    } else {
        if (f->AlphaChFlag == 1) f->SystemMemory = 1;
        f->AlphaTestFlag = 0;
        f->DrawValid = 1;
    }
}

// The format a lock of the entry hands out.
const ColorFormat* StoreFormat(const SurfaceData* e)
{
    if (e->Flags.Texture) return G_D3D_GetTextureColorFormat(e->FormatIndex);
    if (e->Software) return e->Image.Format;
    // Plain surfaces are created without a pixel format, so DirectDraw gives them that of the
    // primary surface.
    return GetScreenColorFormat();
}

int CreateTextureStore(SurfaceData* e, DDSURFACEDESC2* desc)
{
    // The flags are handed over as raw bytes, so the layout of GraphCreateFlags must match what
    // the Direct3D layer reads.
    e->FormatIndex = G_D3D_GetTextureFormatIndex(reinterpret_cast<const BYTE*>(&e->Flags));
    const DDPIXELFORMAT* pf = G_D3D_GetTexturePixelFormat(e->FormatIndex);
    // Starting from an error sends a missing pixel format through the same failure path as a
    // refused surface.
    HRESULT hr = DDERR_INVALIDPIXELFORMAT;
    if (pf != nullptr) {
        desc->dwFlags |= DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
        desc->dwTextureStage = 0;
        desc->ddpfPixelFormat = *pf;
        // A texture that is drawn on must be usable as a render target; one that is not is left to
        // Direct3D's texture management. The two capabilities are not combined.
        desc->ddsCaps.dwCaps = DDSCAPS_TEXTURE | (e->Flags.DrawValid == 1 ? DDSCAPS_3DDEVICE : 0);
        desc->ddsCaps.dwCaps2 = e->Flags.DrawValid == 0 ? DDSCAPS2_TEXTUREMANAGE : 0;
        hr = gScreenState.DirectDrawObject->CreateSurface(desc, &e->Surface);
    }
    if (FAILED(hr)) {
        e->Surface = nullptr;
        LogAdd("テクスチャサーフェスの作成に失敗しました\n");
        LogFmtAdd("DrawValid:%d  AlphaChFlag%d  AlphaTestFlag:%d  ColorBitDepth:%d", e->Flags.DrawValid,
                  e->Flags.AlphaChFlag, e->Flags.AlphaTestFlag, e->Flags.ColorBitDepth);
        return -1;
    }
    return 0;
}

int CreateSoftwareStore(SurfaceData* e)
{
    const int colourType = e->Flags.ColorBitDepth == 16 ? 0 : 1;
    // The alpha variant of each format follows directly after the plain one. A depth of 32 with an
    // alpha channel gives SURFACE_FORMAT_MEMIMG32 + 1.
    e->FormatIndex = (colourType == 0 ? SURFACE_FORMAT_MEMIMG16 : SURFACE_FORMAT_MEMIMG32) + (e->Flags.AlphaChFlag ? 1 : 0);
    unsigned trans = 0xFFFF;
    // Images without a palette need the transparent colour in their own pixel format, made here
    // from the render state's colour as it is now.
    if (e->Flags.Palette != 1) {
        const DWORD key = static_cast<DWORD>(GetGraphTransColor());
        trans = MakeFormatColor(GetMemImgColorFormat(colourType, e->Flags.AlphaChFlag, 0), (key >> 16) & 0xFF,
                                (key >> 8) & 0xFF, key & 0xFF, 255);
    }
    std::memset(&e->Image, 0, sizeof e->Image);
    if (SetupMemImg(&e->Image, e->Width, e->Height, -1, trans, colourType, e->Flags.Palette, e->Flags.AlphaChFlag,
                    0) != 0) {
        std::memset(&e->Image, 0, sizeof e->Image);
        LogAdd("メモリイメージの作成に失敗しました\n");
        return -1;
    }
    // A new store starts cleared, as surfaces do, not with what the heap held.
    std::memset(e->Image.Pixels, 0, static_cast<std::size_t>(e->Image.Pitch) * static_cast<std::size_t>(e->Image.Height));
    return 0;
}

int CreatePlainStore(SurfaceData* e, DDSURFACEDESC2* desc)
{
    e->FormatIndex = SURFACE_FORMAT_PLAIN;
    int screenWidth = 0;
    GetScreenSizeBody(&screenWidth, nullptr);
    // A surface wider than the screen goes straight to system memory: 1024 pixels on a 640 pixel
    // screen, for example.
    const bool system = e->Flags.SystemMemory == 1 || e->Width > screenWidth || gScreenState.SoftwareMode == 1;
    desc->ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (system ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE);
    HRESULT hr = gScreenState.DirectDrawObject->CreateSurface(desc, &e->Surface);
    // Video memory may be full or refuse the surface, so system memory is tried before giving up.
    if (FAILED(hr)) {
        desc->ddsCaps.dwCaps = DDSCAPS_SYSTEMMEMORY | DDSCAPS_OFFSCREENPLAIN;
        hr = gScreenState.DirectDrawObject->CreateSurface(desc, &e->Surface);
    }
    if (FAILED(hr)) {
        e->Surface = nullptr;
        LogAdd("標準サーフェスの作成に失敗しました\n");
        return -1;
    }
    DDSCAPS2 caps{};
    e->Surface->GetCaps(&caps);
    // Records where the surface really ended up, which after the second attempt may not be where
    // it was asked for. Software is not touched: the entry still uses its DirectDraw surface.
    e->Flags.SystemMemory = (caps.dwCaps & DDSCAPS_VIDEOMEMORY) == 0 ? 1 : 0;
    e->Flags.DrawValid = 1;
    return 0;
}

// A depth surface of the entry's size in the Direct3D layer's depth format,
// attached to the entry's surface.
int MakeDepthSurface(SurfaceData* e)
{
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    desc.dwWidth = e->Width;
    desc.dwHeight = e->Height;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
    desc.ddpfPixelFormat = *G_D3D_GetZBufferPixelFormat();
    DirectDrawSurface* z = nullptr;
    // A dwSize of 0 means that the Direct3D layer has no depth format to offer.
    if (desc.ddpfPixelFormat.dwSize == 0 || FAILED(gScreenState.DirectDrawObject->CreateSurface(&desc, &z))) {
        LogAdd("Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    if (FAILED(e->Surface->AddAttachedSurface(z))) {
        z->Release();
        LogAdd("Ｚバッファの作成に失敗しました\n");
        return -1;
    }
    e->ZSurface = z;
    return 0;
}

// Lets go of the entry's depth store, whichever kind it has.
void ReleaseDepthStore(SurfaceData* e)
{
    if (e->ZSurface != nullptr) {
        if (e->Surface != nullptr) e->Surface->DeleteAttachedSurface(0, e->ZSurface);
        e->ZSurface->Release();
        e->ZSurface = nullptr;
    }
    FreeMemImg(&e->ZImage);
    std::memset(&e->ZImage, 0, sizeof e->ZImage);
}

}  // namespace

void ClearSurfaceDataTable()
{
    SurfaceDataTable.Clear();
}

SurfaceData* GetSurfaceRecord(int handle)
{
    return SurfaceDataTable.Find(handle);
}

// Returns the new handle, or -1 with nothing left behind. The flags are copied, so the caller's
// own stay as they were.
int AddSurfaceListEntry(int userCount, int width, int height, DWORD colourKey, const GraphCreateFlags* flags)
{
    if (SurfaceDataTable.IsFull()) {
        LogAdd("サーフェスのデータ数が許容量を越えました。\n");
        return -1;
    }
    // The sides are stored as WORD below, so they are checked while they are still full integers.
    if (!SurfaceSideFits(width) || !SurfaceSideFits(height)) {
        LogFmtAdd("サーフェスの大きさ %d x %d は扱えません", width, height);
        return -1;
    }
    auto* e = static_cast<SurfaceData*>(AllocTrackedBlockZero(sizeof(SurfaceData), __FILE__, __LINE__));
    if (e == nullptr) {
        LogAdd("サーフェス用データを保存するメモリ領域の確保に失敗しました\n");
        return -1;
    }
    e->Flags = *flags;
    e->Width = static_cast<WORD>(width);
    e->Height = static_cast<WORD>(height);
    e->UserCount = userCount;
    e->ColorKey = colourKey;
    NormaliseFlags(&e->Flags);
    // Must follow NormaliseFlags, which can still change SystemMemory.
    e->Software = e->Flags.SystemMemory == 1 || IsSoftwareScreen() ? 1 : 0;
    const int handle = SurfaceDataTable.Add(e);
    // The entry has to be in the table by now, because the store is made by handle. Deleting it on
    // failure also frees the block.
    if (CreateSurfaceObject(handle) != 0) {
        DeleteSurfaceListEntry(handle);
        return -1;
    }
    SetSurfaceColorKey(handle);
    return handle;
}

// Makes the store if the entry has none, and returns 0 at once if it does, so repeated calls do no
// harm. It serves new entries and those emptied by ReleaseSurfaceObject alike.
int CreateSurfaceObject(int handle)
{
    NoteGraphPixelsChanged();
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr || gScreenState.DirectDrawObject == nullptr) return -1;
    if (e->Software ? HasMemImgPixels(&e->Image) != 0 : e->Surface != nullptr) return 0;
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwWidth = e->Width;
    desc.dwHeight = e->Height;
    int result;
    if (e->Flags.Texture == 1) {
        result = CreateTextureStore(e, &desc);
    } else if (e->Software == 1) {
        result = CreateSoftwareStore(e);
    } else {
        result = CreatePlainStore(e, &desc);
    }
    if (result != 0) {
        if (e->Surface != nullptr) e->Surface->Release();
        e->Surface = nullptr;
        FreeMemImg(&e->Image);
        std::memset(&e->Image, 0, sizeof e->Image);
        return -1;
    }
    if (e->ZBuffer == 1) {
        // A missing depth store does not fail the call: the flag is cleared and the entry goes on
        // without depth.
        if (e->Software ? CreateZMemImg(&e->ZImage, e->Width, e->Height) != 0 : MakeDepthSurface(e) != 0) e->ZBuffer = 0;
    }
    return 0;
}

int ReleaseSurfaceObject(int handle)
{
    NoteGraphPixelsChanged();
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr) return -1;
    // The depth store goes with the store it belongs to (the depth flag
    // stays, so that the store made again gets one too).
    ReleaseDepthStore(e);
    if (e->Software) {
        FreeMemImg(&e->Image);
        std::memset(&e->Image, 0, sizeof e->Image);
    } else if (e->Surface != nullptr) {
        e->Surface->Release();
        e->Surface = nullptr;
    }
    // Locks still open are forgotten, and pointers handed out by them are dead from here on.
    e->LockCount = 0;
    return 0;
}

// Deletes whatever the user count says. The store is released while the handle can still be found,
// and the block is freed only after the table has let go of it.
int DeleteSurfaceListEntry(int handle)
{
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr) return -1;
    ReleaseSurfaceObject(handle);
    // Tells whoever registered the flag that the handle is gone; the flag's memory must live at
    // least until now.
    if (e->DeletionFlag != nullptr) *e->DeletionFlag = 1;
    SurfaceDataTable.Remove(handle);
    FreeTrackedBlock(e);
    return 0;
}

int AddSurfaceRef(int handle)
{
    SurfaceData* e = GetSurfaceRecord(handle);
    return e == nullptr ? -1 : ++e->UserCount;
}

// Returns the count that remains. Reaching 0 deletes nothing; that takes a call to
// DeleteSurfaceListEntry.
int ReleaseSurfaceRef(int handle)
{
    SurfaceData* e = GetSurfaceRecord(handle);
    return e == nullptr ? -1 : --e->UserCount;
}

int SetSurfaceColorKey(int handle)
{
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr) return -1;
    // Memory images have no surface and got their transparent colour when they were made, so this
    // counts as success.
    if (e->Surface == nullptr) return 0;
    const unsigned r = (e->ColorKey >> 16) & 0xFF, g = (e->ColorKey >> 8) & 0xFF, b = e->ColorKey & 0xFF;
    DWORD key = 0;
    if (e->Flags.Texture) {
        const ColorFormat* cf = G_D3D_GetTextureColorFormat(e->FormatIndex);
        // The key is made with full alpha, then the AM and NM bits are taken out so that only the
        // colour bits remain.
        if (cf != nullptr) key = MakeFormatColor(cf, r, g, b, 255) & ~(cf->AM | cf->NM);
    } else if (e->Flags.ColorBitDepth != 8) {
        key = static_cast<DWORD>(MakeScreenColorBody(static_cast<int>(r), static_cast<int>(g), static_cast<int>(b)));
    }
    // Low and high ends are equal, so exactly one colour is transparent.
    const DDCOLORKEY ck{key, key};
    if (FAILED(e->Surface->SetColorKey(DDCKEY_SRCBLT, &ck))) {
        LogAdd(e->Flags.Texture ? "テクスチャサーフェスのカラーキーの設定に失敗しました\n"
                                : "標準サーフェスのカラーキーの設定に失敗しました\n");
        return -1;
    }
    return 0;
}

// Returns 0 if there was nothing to restore. After a Restore the answer is -1 even if it worked,
// because DirectDraw gives back the memory but not the picture: the caller must fill the pixels
// again.
int RestoreLostSurface(int handle)
{
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr) return -1;
    if (e->Surface == nullptr || e->Surface->IsLost() == DD_OK) return 0;
    e->Surface->Restore();
    return -1;
}

// Returns 0 for a first lock, -2 for a nested one and -1 on failure, so a negative result alone
// does not mean failure. Each 0 or -2 needs its own UnlockSurfaceData. The pointer and pitch are
// handed out only if both are asked for.
int LockSurfaceData(int handle, int* pitch, void** pixels, int writeOnly, const RECT* rect,
                    const ColorFormat** format)
{
    NoteGraphPixelsChanged();
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr) return -1;
    if (format != nullptr) *format = StoreFormat(e);
    const bool giveOut = pitch != nullptr && pixels != nullptr;
    if (e->LockCount != 0) {
        // Nested locks share the first lock's pointer, so they must ask for
        // the same pixels.
        const bool same = rect == nullptr ? e->LockedAllOver == 1 : e->LockedAllOver == 0 && SameRect(*rect, e->LockedRect);
        if (!same) return -1;
        if (giveOut) {
            *pitch = e->LockedPitch;
            *pixels = e->LockedPixels;
        }
        ++e->LockCount;
        return -2;
    }
    BYTE* first;
    int rowBytes;
    if (e->Software) {
        if (!HasMemImgPixels(&e->Image)) return -1;
        const int bpp = e->Image.Format->PixelByte;
        first = e->Image.Pixels;
        // Steps to the rectangle's first pixel. With 4 bytes a pixel, a pitch of 2560, left 10 and
        // top 2, that is 40 + 5120 = 5160 bytes in. The rectangle is not clipped here, so it must
        // lie inside the image.
        if (rect != nullptr) first += bpp * rect->left + e->Image.Pitch * rect->top;
        rowBytes = e->Image.Pitch;
    } else {
        if (e->Surface == nullptr) return -1;
        DDSURFACEDESC2 desc{};
        desc.dwSize = sizeof desc;
        if (FAILED(e->Surface->Lock(rect, &desc, DDLOCK_WAIT | (writeOnly == 1 ? DDLOCK_WRITEONLY : 0), nullptr))) {
            LogAdd("グラフィックのロックに失敗しました\n");
            return -1;
        }
        first = static_cast<BYTE*>(desc.lpSurface);
        rowBytes = desc.lPitch;
    }
    e->LockedPixels = first;
    e->LockedPitch = rowBytes;
    e->LockedAllOver = rect == nullptr ? 1 : 0;
    e->LockedRect = rect != nullptr ? *rect : RECT{0, 0, e->Width, e->Height};
    if (giveOut) {
        *pitch = rowBytes;
        *pixels = first;
    }
    e->LockCount = 1;
    return 0;
}

int UnlockSurfaceData(int handle, const RECT* rect)
{
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr || e->LockCount == 0) return -1;
    // Only the last unlock reaches DirectDraw, so its rect must be the one the first lock was made
    // with.
    if (--e->LockCount == 0 && !e->Software && e->Surface != nullptr) e->Surface->Unlock(rect);
    return 0;
}

// A null rect fills everything. An entry whose store has been released is skipped and returns 0.
int FillSurfaceData(int handle, int r, int g, int b, int a, const RECT* rect)
{
    NoteGraphPixelsChanged();
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr || gScreenState.DirectDrawObject == nullptr) return -1;
    // Keeps the low eight bits and does not clamp: 256 becomes 0 and -1 becomes 255.
    const auto u = [](int v) { return static_cast<unsigned>(v) & 0xFF; };
    if (e->Software) {
        // A memory image is filled in place with the colour in its own format.
        if (HasMemImgPixels(&e->Image) && e->Image.Format != nullptr)
            FillMemImgRect(&e->Image, rect, MakeFormatColor(e->Image.Format, u(r), u(g), u(b), u(a)));
        return 0;
    }
    if (e->Surface == nullptr) return 0;
    const ColorFormat* cf = e->Flags.Texture ? G_D3D_GetTextureColorFormat(e->FormatIndex) : GetScreenColorFormat();
    if (cf == nullptr) return -1;
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = MakeFormatColor(cf, u(r), u(g), u(b), u(a));
    e->Surface->Blt(rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    return 0;
}

int DeleteAllSurfaceData()
{
    // Taken before the loop, since the table's count goes down with each deletion. It lets the
    // scan stop once the last entry is gone instead of walking all slots.
    const int count = SurfaceDataTable.Count();
    int deleted = 0;
    for (int slot = 0; slot < SURFACE_DATA_HANDLE_LIMIT && deleted < count; ++slot) {
        const int handle = SurfaceDataTable.HandleOfSlot(slot);
        if (handle == -1) continue;
        DeleteSurfaceListEntry(handle);
        ++deleted;
    }
    return 0;
}

// Adds or removes the depth store of an entry that already has its pixels; without them the result
// is -1.
int SetSurfaceZBuffer(int handle, int flag)
{
    SurfaceData* e = GetSurfaceRecord(handle);
    if (e == nullptr) return -1;
    if (e->ZBuffer == flag) return 0;
    if (e->Software ? !HasMemImgPixels(&e->Image) : e->Surface == nullptr) return -1;
    if (flag == 0) {
        ReleaseDepthStore(e);
    } else if (e->Software) {
        if (CreateZMemImg(&e->ZImage, e->Width, e->Height) != 0) return -1;
    } else if (MakeDepthSurface(e) != 0) {
        return -1;
    }
    // Set only once the depth store is in place. CreateSurfaceObject reads it to give a store made
    // again its depth back.
    e->ZBuffer = flag;
    return 0;
}
