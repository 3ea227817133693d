// Surfaces of the display layer: creation and placement, locks, blits,
// flips, attachments, loss and device contexts (see ddraw.h). The pixels of
// copies and fills are moved by surface_copy.cpp.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/ddraw/present_backend.h"
#include "platform/ddraw/surface_copy.h"
#include "platform/ddraw/surface_record.h"
#include "platform/gdi/bitmap_rows.h"
#include "platform/host/host.h"
#include "platform/kernel/sync.h"
#include "platform/window/window.h"

using namespace ddraw_internal;

namespace {

// The records of this file are never destroyed: a program may end the engine
// from a static destructor or an atexit handler, after exit has destroyed
// ordinary statics.
std::map<HDC, DirectDrawSurface*>& SurfaceDcs()
{
    // An entry lives from GetDC to ReleaseDC or the surface's destructor, so a lookup here also
    // tells BitBlt whether a handle belongs to a surface at all.
    static std::map<HDC, DirectDrawSurface*>* const dcs = new std::map<HDC, DirectDrawSurface*>();
    return *dcs;
}

// Device-context values handed out for surfaces (never dereferenced).
HDC NewDcValue()
{
    // The counter moves before it is returned: the first handle is 0x5D000010, the next
    // 0x5D000020. A new context thus gets a new value, and a released handle does not match a
    // later one.
    static std::uintptr_t next = 0x5D000000u;
    next += 16;
    return reinterpret_cast<HDC>(next);
}

// Flags and palettes are left out of the comparison: two 8-bit surfaces match and their indices
// are copied raw. A 16-bit depth buffer (red mask 0xFFFF, no green or blue) does not match a
// 16-bit colour surface, so blits between the two are refused.
bool SameLayout(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b)
{
    return a.dwRGBBitCount == b.dwRGBBitCount && a.dwRBitMask == b.dwRBitMask && a.dwGBitMask == b.dwGBitMask &&
           a.dwBBitMask == b.dwBBitMask;
}

// A BltFast's destination: the source rectangle's size placed at (x, y),
// each edge held to LONG's range (a place near its top would pass it).
RECT PlacedRect(DWORD x, DWORD y, const RECT& sr)
{
    const auto fit = [](std::int64_t v) {
        return static_cast<LONG>(std::clamp<std::int64_t>(v, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()));
    };
    // A DWORD above 0x7FFFFFFF turns negative here, so 0xFFFFFFFF means -1. The sums are done in
    // 64 bits: x 0x7FFFFFF0 with a width of 32 gives 2147483664, which is held to 2147483647
    // instead of wrapping to a negative edge.
    const std::int64_t left = static_cast<LONG>(x), top = static_cast<LONG>(y);
    return {fit(left), fit(top), fit(left + (std::int64_t{sr.right} - sr.left)), fit(top + (std::int64_t{sr.bottom} - sr.top))};
}

// Right and bottom are exclusive: on a surface 640 wide a right edge of 640 passes and 641 fails.
// An empty rectangle passes, an inverted one does not.
bool Inside(const RECT& r, int width, int height)
{
    return r.left >= 0 && r.top >= 0 && r.right <= width && r.bottom <= height && r.left <= r.right &&
           r.top <= r.bottom;
}

// The client area of a window in screen coordinates.
bool ClientOnScreen(HWND window, RECT* out)
{
    // On failure *out is left alone, so a caller must look at the result before using it.
    if (window == nullptr || !IsWindow(window)) return false;
    RECT client{};
    // A client rectangle starts at 0, 0, so its right and bottom are the width and height;
    // ClientToScreen supplies the position they are added to.
    GetClientRect(window, &client);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    *out = {origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    return true;
}

// Stores the low byte first, so 0xF800 in two bytes becomes 00 F8. Going byte by byte also serves
// 3-byte pixels, which fit no integer type.
void WritePixel(BYTE* p, int bpp, DWORD v)
{
    for (int i = 0; i < bpp; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// Build this view afresh for each operation and do not keep it: Flip moves memory blocks between
// surfaces, and an old view would then point at another surface's pixels.
SurfacePixels PixelsOf(DirectDrawSurface* s)
{
    return {s->Pixels(), s->memory_->pitch, s->width_, s->height_};
}

void FillRect(DirectDrawSurface* s, const RECT& r, DWORD value, int bpp)
{
    FillSurfacePixels(PixelsOf(s), r, value, bpp);
}

// Copies src rectangle sr onto dst rectangle dr (sizes may differ), only
// where dr meets clip; with a key, source pixels within it are skipped; a
// surface copied onto itself reads its pixels as they were (surface_copy.h).
void CopyRect(DirectDrawSurface* dst, const RECT& dr, DirectDrawSurface* src, const RECT& sr, const RECT& clip,
              const DDCOLORKEY* key)
{
    // One pixel size serves both surfaces, so callers must have matched them first: the blits
    // through SameLayout, BitBlt by comparing bytes per pixel.
    CopySurfacePixels(PixelsOf(dst), dr, PixelsOf(src), sr, clip, dst->BytesPerPixel(), key);
}

// Changed primaries not yet shown, each shown at the next message retrieval
// on the thread that made it (the program's, which pumps; the picture then
// goes out on the thread that presents). The count lets a retrieval pass by
// without the lock when nothing waits.
std::mutex& ChangedMutex()
{
    // ShowChangedPrimaries holds this lock while it calls ShowIfPrimary, and a std::mutex cannot
    // be taken twice by one thread. Nothing on the path of showing a picture may therefore list or
    // unlist a surface.
    static std::mutex m;
    return m;
}

// Guarded by ChangedMutex. The pointers carry no reference, which is why a surface's destructor
// has to take itself off the list.
std::vector<DirectDrawSurface*>& ChangedPrimaries()
{
    // Kept past the end of the program: surfaces left then still unlist.
    static std::vector<DirectDrawSurface*>* const list = new std::vector<DirectDrawSurface*>();
    return *list;
}

// Written under the mutex as the list's size, read without it. A reader that sees an old zero
// merely leaves the picture for a later retrieval.
std::atomic<int> g_changedCount{0};

void ShowChangedPrimaries()
{
    if (g_changedCount.load() == 0) return;
    std::lock_guard<std::mutex> lock(ChangedMutex());
    const DWORD self = GetCurrentThreadId();
    std::vector<DirectDrawSurface*>& list = ChangedPrimaries();
    for (auto it = list.begin(); it != list.end();) {
        DirectDrawSurface* s = *it;
        // Another thread's primary stays listed for that thread's own retrieval, so the count may
        // remain above zero after this pass.
        if (s->ownerThread_ != self) {
            ++it;
            continue;
        }
        // Blits and flips clear dirty_ without unlisting, so an entry may have been shown already,
        // or its surface may have stopped being the primary. Such entries are dropped; one shown
        // here goes too, because ShowIfPrimary has just cleared dirty_.
        const bool primary = s->device_ != nullptr && s->device_->primary_ == s;
        if (primary && s->dirty_ && s->Usable()) s->ShowIfPrimary();
        // A lost primary keeps waiting: it is shown once restored and drawn.
        it = primary && s->dirty_ ? it + 1 : list.erase(it);
    }
    g_changedCount.store(static_cast<int>(list.size()));
}

// The call runs while statics are initialised, so the hook is in place without a setup call. The
// counter it reads is constant-initialised and is already zero if a retrieval comes early.
const bool kShowsChangesAtRetrieval = AddMessageRetrievalHook(&ShowChangedPrimaries);

}  // namespace

namespace ddraw_internal {

void ListChangedPrimary(DirectDrawSurface* primary)
{
    std::lock_guard<std::mutex> lock(ChangedMutex());
    std::vector<DirectDrawSurface*>& list = ChangedPrimaries();
    // A primary changed many times before it is shown is listed once, so it costs one picture.
    if (std::find(list.begin(), list.end(), primary) == list.end()) list.push_back(primary);
    g_changedCount.store(static_cast<int>(list.size()));
}

// Does nothing for a surface that is not listed, so the destructor calls it for back buffers and
// textures as well. Taking the mutex also waits for a retrieval on another thread that may be
// showing this very surface.
void UnlistSurface(DirectDrawSurface* surface)
{
    std::lock_guard<std::mutex> lock(ChangedMutex());
    std::vector<DirectDrawSurface*>& list = ChangedPrimaries();
    list.erase(std::remove(list.begin(), list.end(), surface), list.end());
    g_changedCount.store(static_cast<int>(list.size()));
}

}  // namespace ddraw_internal

// ---- creation ----

DirectDrawSurface::DirectDrawSurface(DirectDraw* device, DWORD caps, int width, int height,
                                     const DDPIXELFORMAT& format)
    : device_(device), caps_(caps), width_(width), height_(height), format_(format), memory_(new SurfaceMemory),
      ownerThread_(GetCurrentThreadId())
{
    // The floor of 1 here and for the height below keeps the block from being empty, so Pixels()
    // has memory to point at.
    const int bpp = std::max(1, static_cast<int>(format.dwRGBBitCount / 8));
    // Rows are rounded up to 8 bytes: 101 pixels of 16 bits take 202 bytes and get a pitch of 208.
    // CreateSurfaceFor charges video memory by the same formula, so change both together.
    memory_->pitch = (width * bpp + 7) & ~7;
    memory_->bytes.assign(static_cast<std::size_t>(memory_->pitch) * static_cast<std::size_t>(std::max(height, 1)), 0);
    std::lock_guard<std::mutex> lock(LiveMutex());
    ++LiveSurfaceCount();
}

// The order matters. The surface leaves the changed list first, so no retrieval can show it half
// destroyed; then it gives up what it holds references to, then its place in the device, and its
// pixels last.
DirectDrawSurface::~DirectDrawSurface()
{
    UnlistSurface(this);
    for (DirectDrawSurface* back : chain_) {
        // The program may still hold a reference to a back buffer obtained through
        // GetAttachedSurface. Clearing the link keeps a later Restore on it from following a
        // pointer to the destroyed primary.
        back->chainPrimary_ = nullptr;
        back->Release();
    }
    for (DirectDrawSurface* z : attached_) z->Release();
    if (clipper_ != nullptr) clipper_->Release();
    if (palette_ != nullptr) palette_->Release();
    if (dc_ != nullptr) SurfaceDcs().erase(dc_);
    SurfaceGone(this);
    if (device_ != nullptr) {
        auto& list = device_->surfaces_;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
        // Frees the device's single primary slot; without this CreateSurface would go on answering
        // that a primary exists.
        if (device_->primary_ == this) device_->primary_ = nullptr;
        // The subtraction is capped because the count is unsigned: giving back 300 bytes from a
        // count of 100 leaves 0 rather than wrapping to a huge use.
        device_->videoUsed_ -= std::min(device_->videoUsed_, videoBytes_);
    }
    // Flips only permute the blocks within a chain, so each surface still owns exactly one, though
    // perhaps not the one it was made with.
    delete memory_;
    std::lock_guard<std::mutex> lock(LiveMutex());
    --LiveSurfaceCount();
}

ULONG DirectDrawSurface::AddRef() { return ++refs_; }

ULONG DirectDrawSurface::Release()
{
    // The count is copied to a local because refs_ no longer exists after the delete. A surface
    // starts with one reference, the creator's.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

// There are two ways to fail, and callers report them apart: no device gives DDERR_GENERIC, a lost
// surface DDERR_SURFACELOST, which Restore can cure.
bool DirectDrawSurface::Usable() const
{
    return device_ != nullptr && !lost_;
}

namespace {
std::vector<SurfaceCreateRecord>& CreateRecords()
{
    static std::vector<SurfaceCreateRecord>* const records = new std::vector<SurfaceCreateRecord>();
    return *records;
}
}  // namespace

const std::vector<SurfaceCreateRecord>& DirectDrawCreateRecords()
{
    return CreateRecords();
}

void DirectDrawClearCreateRecords()
{
    CreateRecords().clear();
}

HRESULT DirectDraw::CreateSurface(const DDSURFACEDESC2* desc, DirectDrawSurface** out)
{
    // Refused requests are recorded along with granted ones; only a null description leaves no
    // record.
    const HRESULT result = CreateSurfaceFor(desc, out);
    if (desc != nullptr) {
        // Bounded: a program making surfaces in a loop keeps only the latest.
        std::vector<SurfaceCreateRecord>& records = CreateRecords();
        // At 4096 records the older half goes in one step, leaving 2049 after the push, so the
        // cost of shifting the vector is paid once in 2048 creations.
        if (records.size() >= 4096) records.erase(records.begin(), records.begin() + 2048);
        const bool format = (desc->dwFlags & DDSD_PIXELFORMAT) != 0;
        records.push_back({desc->dwFlags, desc->ddsCaps.dwCaps, desc->ddsCaps.dwCaps2, desc->dwWidth, desc->dwHeight,
                           format ? desc->ddpfPixelFormat.dwRGBBitCount : 0, result});
    }
    return result;
}

// All checks and the choice of memory come before the surface is built. An error return therefore
// leaves *out null, when there is one, and the device's lists, primary and budget as they were.
HRESULT DirectDraw::CreateSurfaceFor(const DDSURFACEDESC2* desc, DirectDrawSurface** out)
{
    if (desc == nullptr || out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    DWORD caps = (desc->dwFlags & DDSD_CAPS) != 0 ? desc->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
    const bool primary = (caps & DDSCAPS_PRIMARYSURFACE) != 0;
    const bool exclusiveMode = (level_ & DDSCL_EXCLUSIVE) != 0 && modeSet_;
    int width = 0, height = 0;
    DDPIXELFORMAT format{};
    // The mode's size and format are the defaults. A primary keeps them whatever the description
    // says; another surface must give its own size and may give its own format.
    CurrentMode(&width, &height, &format);
    if (primary) {
        if (primary_ != nullptr) return DDERR_PRIMARYSURFACEALREADYEXISTS;
    } else {
        if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
        width = static_cast<int>(desc->dwWidth);
        height = static_cast<int>(desc->dwHeight);
        // A width above 0x7FFFFFFF has become negative and is refused here. The limit of 16384
        // also keeps the byte count below in range: 16384 x 16384 at 4 bytes is 2^30, which fits
        // an int.
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return DDERR_INVALIDPARAMS;
        if ((desc->dwFlags & DDSD_PIXELFORMAT) != 0) format = desc->ddpfPixelFormat;
    }
    const bool depth = (caps & DDSCAPS_ZBUFFER) != 0;
    if (depth) {
        const DWORD bits = (desc->dwFlags & DDSD_PIXELFORMAT) != 0 ? desc->ddpfPixelFormat.dwRGBBitCount : 16;
        if (bits != 16 && bits != 32) return DDERR_INVALIDPIXELFORMAT;
        // The depth mask sits in the red mask, with green and blue zero. Without a pixel format
        // the depth is 16 bits; 24 is refused here although colour surfaces may have it.
        format = DDPIXELFORMAT{sizeof(DDPIXELFORMAT), DDPF_ZBUFFER, 0, bits, bits == 16 ? 0xFFFFu : 0xFFFFFFFFu, 0, 0, 0};
    } else if (format.dwRGBBitCount != 8 && format.dwRGBBitCount != 16 && format.dwRGBBitCount != 24 &&
               format.dwRGBBitCount != 32) {
        return DDERR_INVALIDPIXELFORMAT;
    }
    int backCount = 0;
    if ((caps & DDSCAPS_FLIP) != 0) {
        // A flip chain needs both the exclusive level and a display mode set; either one alone is
        // refused.
        if (!primary || !exclusiveMode) return DDERR_NOEXCLUSIVEMODE;
        backCount = (desc->dwFlags & DDSD_BACKBUFFERCOUNT) != 0 ? static_cast<int>(desc->dwBackBufferCount) : 1;
        if (backCount < 1 || backCount > 3) return DDERR_INVALIDPARAMS;
    }
    // Placement: system memory when asked; otherwise the video-memory budget,
    // which a surface asking for it must fit and others fall back from.
    // Managed textures live in system memory: the layer restores them itself.
    const DWORD caps2 = (desc->dwFlags & DDSD_CAPS) != 0 ? desc->ddsCaps.dwCaps2 : 0;
    const bool managed = (caps & DDSCAPS_TEXTURE) != 0 && (caps2 & DDSCAPS2_TEXTUREMANAGE) != 0;
    if ((caps & DDSCAPS_TEXTURE) != 0 && (desc->dwFlags & DDSD_PIXELFORMAT) == 0) return DDERR_INVALIDPIXELFORMAT;
    // A driver out of texture memory.
    if ((caps & DDSCAPS_TEXTURE) != 0 && HostFaultPoint("refuse texture surface")) return DDERR_OUTOFVIDEOMEMORY;
    // A driver out of memory for an off-screen surface, in either memory.
    if ((caps & DDSCAPS_OFFSCREENPLAIN) != 0 && HostFaultPoint("refuse off-screen surface")) return DDERR_OUTOFVIDEOMEMORY;
    // Tested before the video request, so a managed texture goes to system memory even when the
    // caller also asked for video memory.
    const bool askSystem = (caps & DDSCAPS_SYSTEMMEMORY) != 0 || managed;
    const bool askVideo = (caps & DDSCAPS_VIDEOMEMORY) != 0;
    const DWORD bytesEach = static_cast<DWORD>(((width * static_cast<int>(format.dwRGBBitCount / 8) + 7) & ~7) * height);
    DWORD videoBytes = 0;
    caps &= ~(DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY);
    if (askSystem) {
        caps |= DDSCAPS_SYSTEMMEMORY;
    } else if (primary) {
        caps |= DDSCAPS_VIDEOMEMORY;  // the display's own memory
        // The visible buffer is not charged, only the back buffers. At 640 x 480 in 16 bits a
        // buffer is 614400 bytes, so two back buffers charge 1228800 and a primary without any
        // charges nothing and skips the budget check.
        videoBytes = bytesEach * static_cast<DWORD>(backCount);
    } else {
        videoBytes = bytesEach;
    }
    if (videoBytes > 0) {
        const DWORD total = PresentHost().VideoMemory();
        // When the budget is short, a surface that did not ask for video memory moves to system
        // memory and is charged nothing; one that asked, or a primary with its back buffers,
        // fails.
        const bool fits = videoUsed_ + videoBytes <= total && !HostFaultPoint("fail video-memory placement");
        if (fits) {
            if (!primary) caps |= DDSCAPS_VIDEOMEMORY;
        } else if (askVideo || primary) {
            return DDERR_OUTOFVIDEOMEMORY;
        } else {
            caps |= DDSCAPS_SYSTEMMEMORY;
            videoBytes = 0;
        }
    }
    DirectDrawSurface* s = new DirectDrawSurface(this, caps, width, height, format);
    s->caps2_ = caps2;
    // The primary carries the charge for its whole chain, and the back buffers keep a charge of 0,
    // so destroying the primary returns the full amount once.
    s->videoBytes_ = videoBytes;
    videoUsed_ += videoBytes;
    surfaces_.push_back(s);
    if (primary) primary_ = s;
    for (int i = 0; i < backCount; ++i) {
        // Back buffers inherit the memory flag, and with it whether they can be lost, but not the
        // primary and flip flags. The reference each is born with belongs to the chain and is
        // released by the primary's destructor.
        const DWORD backCaps = (caps & ~(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX)) | DDSCAPS_BACKBUFFER;
        DirectDrawSurface* back = new DirectDrawSurface(this, backCaps, width, height, format);
        back->chainPrimary_ = s;
        surfaces_.push_back(back);
        s->chain_.push_back(back);
    }
    *out = s;
    return DD_OK;
}

// ---- locks ----

HRESULT DirectDrawSurface::Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event)
{
    const HRESULT hr = LockPixels(rect, desc, flags, event);
    // Only a lock that succeeded is counted, so that each count is matched by the UnlockCounted of
    // its Unlock.
    if (SUCCEEDED(hr)) LockCounted(this);
    // The rectangle is copied only for a record or a strict lock.
    if (SurfaceCallsWatched()) {
        const RECT r = rect != nullptr ? *rect : RECT{0, 0, width_, height_};
        RecordCall(SurfaceCallKind::Lock, this, nullptr, r, RECT{}, flags, hr);
        if (SUCCEEDED(hr)) StrictLockTaken(this, r);
    }
    return hr;
}

HRESULT DirectDrawSurface::LockPixels(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE /*event*/)
{
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    // A pending loss is taken in before the usability test, so this very call reports it instead
    // of handing out pixels that are about to be dropped. The blits and Flip do the same.
    if (device_ != nullptr) device_->LoseSurfacesIfAsked();
    if (!Usable()) return device_ == nullptr ? DDERR_GENERIC : DDERR_SURFACELOST;
    // Locks and a device context exclude each other, and GetDC makes the opposite test. Further
    // locks are allowed; they just raise the count.
    if (dc_ != nullptr || HostFaultPoint("fail surface lock")) return DDERR_SURFACEBUSY;
    const RECT r = rect != nullptr ? *rect : RECT{0, 0, width_, height_};
    if (!Inside(r, width_, height_)) return DDERR_INVALIDRECT;
    const int bpp = BytesPerPixel();
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_LPSURFACE | DDSD_PIXELFORMAT | DDSD_CAPS;
    desc->dwWidth = static_cast<DWORD>(r.right - r.left);
    desc->dwHeight = static_cast<DWORD>(r.bottom - r.top);
    desc->lPitch = memory_->pitch;
    // The pointer is to the rectangle's first pixel, while the pitch stays that of the whole
    // surface. With a pitch of 1280 and 2-byte pixels, left 10 and top 2 lie 2 x 1280 + 20 = 2580
    // bytes in.
    desc->lpSurface = Pixels() + static_cast<std::ptrdiff_t>(r.top) * memory_->pitch + static_cast<std::ptrdiff_t>(r.left) * bpp;
    desc->ddpfPixelFormat = format_;
    desc->ddsCaps.dwCaps = caps_;
    ++locks_;
    // Any lock without the read-only flag counts as writing, including one with no flags.
    if ((flags & DDLOCK_READONLY) == 0) writeLocked_ = true;
    return DD_OK;
}

HRESULT DirectDrawSurface::Unlock(const RECT* rect)
{
    if (SurfaceCallsWatched()) {
        const RECT r = rect != nullptr ? *rect : RECT{0, 0, width_, height_};
        RecordCall(SurfaceCallKind::Unlock, this, nullptr, r, RECT{}, 0, locks_ == 0 ? DDERR_NOTLOCKED : DD_OK);
    }
    // The lock count alone decides: the rectangle is passed on for the record and the strict
    // check, and is not matched against the one that was locked.
    if (locks_ == 0) return DDERR_NOTLOCKED;
    UnlockCounted(this);
    StrictLockReleased(this, rect);
    --locks_;
    // What a lock read only leaves the picture as it was.
    if (writeLocked_) MarkChanged();
    // Locks are not told apart, so the mark stays until the last one ends. With a writing and a
    // reading lock held together, each of the two unlocks counts as a change.
    if (locks_ == 0) writeLocked_ = false;
    ShowChangesInNewRefresh();
    return DD_OK;
}

// ---- blits ----

HRESULT DirectDrawSurface::Blt(const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect, DWORD flags,
                               const DDBLTFX* fx)
{
    // The busy answer replaces the whole blit, so no pixel is touched and the caller may simply
    // try again.
    HRESULT hr = (flags & DDBLT_WAIT) == 0 && HostFaultPoint("blitter busy") ? DDERR_WASSTILLDRAWING
                                                                              : BltPixels(dstRect, src, srcRect, flags, fx);
    RecordCall(SurfaceCallKind::Blt, this, src, dstRect != nullptr ? *dstRect : RECT{0, 0, width_, height_},
               srcRect != nullptr ? *srcRect : RECT{}, flags, hr);
    return hr;
}

HRESULT DirectDrawSurface::BltPixels(const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect, DWORD flags,
                                     const DDBLTFX* fx)
{
    if (device_ != nullptr) device_->LoseSurfacesIfAsked();
    if (!Usable()) return device_ == nullptr ? DDERR_GENERIC : DDERR_SURFACELOST;
    if (locks_ > 0 || dc_ != nullptr) return DDERR_SURFACEBUSY;
    const RECT bounds{0, 0, width_, height_};
    const RECT dr = dstRect != nullptr ? *dstRect : bounds;
    RECT clip = bounds;
    // With a clipper the destination may reach past the surface and is cut to the client area;
    // without one it must lie inside. If the clipper has no live window, the whole surface remains
    // the limit.
    if (clipper_ != nullptr) {
        RECT client{};
        if (ClientOnScreen(clipper_->window_, &client)) clip = IntersectRects(clip, client);
    } else if (!Inside(dr, width_, height_)) {
        return DDERR_INVALIDRECT;
    }
    if ((flags & (DDBLT_COLORFILL | DDBLT_DEPTHFILL)) != 0) {
        if (fx == nullptr) return DDERR_INVALIDPARAMS;
        const bool depth = (flags & DDBLT_DEPTHFILL) != 0;
        // A depth fill needs a depth surface and a colour fill any other kind. When both flags are
        // given, the depth fill is the one considered.
        if (depth != ((caps_ & DDSCAPS_ZBUFFER) != 0)) return DDERR_INVALIDPARAMS;
        FillRect(this, IntersectRects(dr, clip), depth ? fx->dwFillDepth : fx->dwFillColor, BytesPerPixel());
        ShowIfPrimary();
        return DD_OK;
    }
    if (src == nullptr) return DDERR_INVALIDPARAMS;
    if (!src->Usable()) return src->device_ == nullptr ? DDERR_GENERIC : DDERR_SURFACELOST;
    if (src->locks_ > 0 || src->dc_ != nullptr) return DDERR_SURFACEBUSY;
    if (!SameLayout(format_, src->format_)) return DDERR_INVALIDPIXELFORMAT;
    const RECT sr = srcRect != nullptr ? *srcRect : RECT{0, 0, src->width_, src->height_};
    // The source has no clipper to cut it, so it must lie inside its surface even when the
    // destination need not.
    if (!Inside(sr, src->width_, src->height_)) return DDERR_INVALIDRECT;
    // Asking for a key on a source that has none set gives a plain copy, not an error.
    const bool keyed = (flags & DDBLT_KEYSRC) != 0 && src->hasSrcKey_;
    // (A destination clipped to the window may be wider than LONG reaches.)
    const bool plain = !keyed && std::int64_t{dr.right} - dr.left == std::int64_t{sr.right} - sr.left &&
                       std::int64_t{dr.bottom} - dr.top == std::int64_t{sr.bottom} - sr.top;
    // True means the pixels are both copied and shown. False means nothing has been written yet,
    // so the ordinary copy below starts from an untouched destination.
    if (plain && CopyAndPresent(IntersectRects(dr, clip), src, sr, dr)) return DD_OK;
    // The uncut destination is passed along with the clip. Cutting it here would change its size
    // against the source and so alter the stretch.
    CopyRect(this, dr, src, sr, clip, keyed ? &src->srcKey_ : nullptr);
    ShowIfPrimary();
    return DD_OK;
}

HRESULT DirectDrawSurface::BltFast(DWORD x, DWORD y, DirectDrawSurface* src, const RECT* srcRect, DWORD flags)
{
    HRESULT hr = (flags & DDBLTFAST_WAIT) == 0 && HostFaultPoint("blitter busy") ? DDERR_WASSTILLDRAWING
                                                                                  : BltFastPixels(x, y, src, srcRect, flags);
    const RECT sr = srcRect != nullptr ? *srcRect
                    : src != nullptr   ? RECT{0, 0, src->width_, src->height_}
                                       : RECT{};
    RecordCall(SurfaceCallKind::BltFast, this, src, PlacedRect(x, y, sr), sr, flags, hr);
    return hr;
}

HRESULT DirectDrawSurface::BltFastPixels(DWORD x, DWORD y, DirectDrawSurface* src, const RECT* srcRect, DWORD flags)
{
    if (device_ != nullptr) device_->LoseSurfacesIfAsked();
    if (!Usable()) return device_ == nullptr ? DDERR_GENERIC : DDERR_SURFACELOST;
    if (src == nullptr) return DDERR_INVALIDPARAMS;
    if (!src->Usable()) return src->device_ == nullptr ? DDERR_GENERIC : DDERR_SURFACELOST;
    if (locks_ > 0 || dc_ != nullptr || src->locks_ > 0 || src->dc_ != nullptr) return DDERR_SURFACEBUSY;
    if (!SameLayout(format_, src->format_)) return DDERR_INVALIDPIXELFORMAT;
    const RECT sr = srcRect != nullptr ? *srcRect : RECT{0, 0, src->width_, src->height_};
    if (!Inside(sr, src->width_, src->height_)) return DDERR_INVALIDRECT;
    const RECT dr = PlacedRect(x, y, sr);
    // Nothing is clipped on this path: a source 32 wide fits a 640-wide surface at x 608 and is
    // refused at 609. A negative place arrives as a large DWORD and is refused too.
    if (x > 0x7FFFFFFFu || y > 0x7FFFFFFFu || !Inside(dr, width_, height_)) return DDERR_INVALIDRECT;
    const bool keyed = (flags & DDBLTFAST_SRCCOLORKEY) != 0 && src->hasSrcKey_;
    if (!keyed && CopyAndPresent(dr, src, sr, dr)) return DD_OK;
    CopyRect(this, dr, src, sr, RECT{0, 0, width_, height_}, keyed ? &src->srcKey_ : nullptr);
    ShowIfPrimary();
    return DD_OK;
}

HRESULT DirectDrawSurface::Flip(DirectDrawSurface* /*target*/, DWORD flags)
{
    if (device_ != nullptr) device_->LoseSurfacesIfAsked();
    if (chain_.empty()) return DDERR_NOTFLIPPABLE;
    if (!Usable()) return device_ == nullptr ? DDERR_GENERIC : DDERR_SURFACELOST;
    if (locks_ > 0 || dc_ != nullptr) return DDERR_SURFACEBUSY;
    // The whole chain is checked before the wait and the exchange, so a refused flip leaves every
    // buffer where it was.
    for (DirectDrawSurface* back : chain_) {
        if (back->lost_) return DDERR_SURFACELOST;
        if (back->locks_ > 0 || back->dc_ != nullptr) return DDERR_SURFACEBUSY;
    }
    if ((flags & DDFLIP_NOVSYNC) == 0) device_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
    // The memory moves while the surface objects keep their roles, so the program's pointers to
    // primary and back buffers stay good. Blocks A (front), B, C become B, C, A; with one back
    // buffer the loop does not run and the two swap.
    SurfaceMemory* front = memory_;
    memory_ = chain_[0]->memory_;
    for (std::size_t i = 0; i + 1 < chain_.size(); ++i) chain_[i]->memory_ = chain_[i + 1]->memory_;
    chain_.back()->memory_ = front;
    ShowIfPrimary();
    return DD_OK;
}

// ---- attachments, settings ----

HRESULT DirectDrawSurface::GetAttachedSurface(const DDSCAPS2* caps, DirectDrawSurface** out)
{
    if (caps == nullptr || out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    // Back buffers are looked at before depth surfaces, and the first of the kind is returned. It
    // carries a new reference, which the caller must release.
    if ((caps->dwCaps & DDSCAPS_BACKBUFFER) != 0 && !chain_.empty()) {
        *out = chain_[0];
    } else if ((caps->dwCaps & DDSCAPS_ZBUFFER) != 0 && !attached_.empty()) {
        *out = attached_[0];
    } else {
        return DDERR_NOTFOUND;
    }
    (*out)->AddRef();
    return DD_OK;
}

HRESULT DirectDrawSurface::AddAttachedSurface(DirectDrawSurface* surface)
{
    if (surface == nullptr || (surface->caps_ & DDSCAPS_ZBUFFER) == 0) return DDERR_INVALIDPARAMS;
    if (surface->device_ != device_) return DDERR_INVALIDOBJECT;
    if (surface->width_ != width_ || surface->height_ != height_) return DDERR_INVALIDPARAMS;
    // The attachment holds its own reference. Attaching the same surface twice makes two entries,
    // each of which needs its own DeleteAttachedSurface.
    surface->AddRef();
    attached_.push_back(surface);
    return DD_OK;
}

HRESULT DirectDrawSurface::DeleteAttachedSurface(DWORD /*flags*/, DirectDrawSurface* surface)
{
    auto it = std::find(attached_.begin(), attached_.end(), surface);
    // Only depth attachments are searched, so a back buffer cannot be taken out of its chain this
    // way.
    if (it == attached_.end()) return DDERR_NOTFOUND;
    attached_.erase(it);
    surface->Release();
    return DD_OK;
}

HRESULT DirectDrawSurface::EnumAttachedSurfaces(void* context, EnumSurfacesCallback callback)
{
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    // The walk goes over a copy, so a callback that attaches or detaches a surface does not upset
    // the loop. Surfaces are handed over without an added reference.
    std::vector<DirectDrawSurface*> all = chain_;
    all.insert(all.end(), attached_.begin(), attached_.end());
    for (DirectDrawSurface* s : all) {
        DDSURFACEDESC2 desc{};
        s->GetSurfaceDesc(&desc);
        // A result of zero ends the walk, and DD_OK is zero; a callback that wants the next
        // surface must return something else.
        if (callback(s, &desc, context) == 0) break;
    }
    return DD_OK;
}

HRESULT DirectDrawSurface::SetClipper(DirectDrawClipper* clipper)
{
    if (clipper != nullptr && clipper->device_ != device_) return DDERR_INVALIDOBJECT;
    // The new reference is taken before the old one is dropped. Setting the same clipper again
    // with a count of 1 goes to 2 and back to 1; the other order would destroy it. SetPalette
    // keeps the same order.
    if (clipper != nullptr) clipper->AddRef();
    if (clipper_ != nullptr) clipper_->Release();
    clipper_ = clipper;
    return DD_OK;
}

HRESULT DirectDrawSurface::SetPalette(DirectDrawPalette* palette)
{
    if (palette != nullptr && palette->device_ != device_) return DDERR_INVALIDOBJECT;
    if (palette != nullptr) palette->AddRef();
    if (palette_ != nullptr) palette_->Release();
    palette_ = palette;
    return DD_OK;
}

HRESULT DirectDrawSurface::SetColorKey(DWORD flags, const DDCOLORKEY* key)
{
    if ((flags & DDCKEY_SRCBLT) == 0) return DDERR_INVALIDPARAMS;
    // A null key switches keying off. The old range stays in srcKey_, but the blits look at
    // hasSrcKey_ first.
    hasSrcKey_ = key != nullptr;
    if (key != nullptr) srcKey_ = *key;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetCaps(DDSCAPS2* caps) const
{
    if (caps == nullptr) return DDERR_INVALIDPARAMS;
    caps->dwCaps = caps_;
    caps->dwCaps2 = caps2_;
    return DD_OK;
}

HRESULT DirectDrawSurface::GetSurfaceDesc(DDSURFACEDESC2* desc) const
{
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_CAPS;
    desc->dwWidth = static_cast<DWORD>(width_);
    desc->dwHeight = static_cast<DWORD>(height_);
    desc->lPitch = memory_->pitch;
    desc->ddpfPixelFormat = format_;
    desc->ddsCaps.dwCaps = caps_;
    // No pixel pointer is given here, and the flags do not claim one: a pointer comes from a lock,
    // which keeps count of its use.
    desc->lpSurface = nullptr;
    return DD_OK;
}

HRESULT DirectDrawSurface::PageLock(DWORD /*flags*/)
{
    return DD_OK;
}

HRESULT DirectDrawSurface::IsLost() const
{
    return lost_ ? DDERR_SURFACELOST : DD_OK;
}

HRESULT DirectDrawSurface::UpdateOverlay(const RECT* srcRect, DirectDrawSurface* primary, const RECT* dstRect,
                                         DWORD flags)
{
    if ((caps_ & DDSCAPS_OVERLAY) == 0) return DDERR_NOTAOVERLAYSURFACE;
    if (primary == nullptr || (primary->caps_ & DDSCAPS_PRIMARYSURFACE) == 0) return DDERR_INVALIDPARAMS;
    if (lost_) return DDERR_SURFACELOST;
    // Hiding needs no rectangles and wins when both flags are given; the last placement is kept.
    if ((flags & DDOVER_HIDE) != 0) {
        overlayShown_ = false;
        return DD_OK;
    }
    if ((flags & DDOVER_SHOW) == 0 || srcRect == nullptr || dstRect == nullptr) return DDERR_INVALIDPARAMS;
    overlaySrc_ = *srcRect;
    overlayDst_ = *dstRect;
    overlayShown_ = true;
    return DD_OK;
}

HRESULT DirectDrawSurface::Restore()
{
    if (device_ == nullptr) return DDERR_GENERIC;
    // Restoring any member restores the whole chain, whether called on the primary or a back
    // buffer. Attached depth surfaces are not part of it and need their own call.
    DirectDrawSurface* head = chainPrimary_ != nullptr ? chainPrimary_ : this;
    std::vector<DirectDrawSurface*> all{head};
    all.insert(all.end(), head->chain_.begin(), head->chain_.end());
    for (DirectDrawSurface* s : all) {
        if (s->lost_) {
            // Only surfaces that were lost are cleared to zero; the others keep their picture. The
            // program has to draw the cleared ones again.
            std::fill(s->memory_->bytes.begin(), s->memory_->bytes.end(), BYTE{0});
            s->lost_ = false;
        }
    }
    return DD_OK;
}

// ---- device contexts ----

HRESULT DirectDrawSurface::GetDC(HDC* dc)
{
    if (dc == nullptr) return DDERR_INVALIDPARAMS;
    if (!Usable()) return device_ == nullptr ? DDERR_GENERIC : DDERR_SURFACELOST;
    // A surface has one context at a time, and while it is open, locks, blits and flips on the
    // surface answer busy.
    if (dc_ != nullptr || locks_ > 0) return DDERR_SURFACEBUSY;
    if (HostFaultPoint("fail surface DC")) return DDERR_GENERIC;
    dc_ = NewDcValue();
    SurfaceDcs()[dc_] = this;
    *dc = dc_;
    return DD_OK;
}

HRESULT DirectDrawSurface::ReleaseDC(HDC dc)
{
    if (dc == nullptr || dc != dc_) return DDERR_INVALIDPARAMS;
    // From here on BitBlt no longer knows the handle and returns FALSE for it.
    SurfaceDcs().erase(dc_);
    dc_ = nullptr;
    // What a context did is not known: the surface counts as changed.
    MarkChanged();
    ShowChangesInNewRefresh();
    return DD_OK;
}

namespace {

// The channel of a mask, packed from an 8-bit value.
DWORD PackChannel(DWORD mask, BYTE value)
{
    // Without this the search for the lowest set bit would not end.
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    int width = 0;
    while (shift + width < 32 && ((mask >> (shift + width)) & 1) != 0) ++width;
    // Keeps the top bits of the value. For mask 0x07E0 the shift is 5 and the width 6, so 0x80
    // becomes 32 and lands as 0x0400; 0xFF under 0xF800 becomes 31 and fills the mask. A channel
    // wider than 8 bits gets zeros below.
    const DWORD v = width >= 8 ? static_cast<DWORD>(value) << (width - 8) : static_cast<DWORD>(value) >> (8 - width);
    return (v << shift) & mask;
}

// The palette entry nearest to a colour (the first of equally near ones).
BYTE NearestEntry(const PALETTEENTRY* entries, BYTE r, BYTE g, BYTE b)
{
    int best = 0;
    // -1 stands for no entry tried yet, so the first one is taken whatever its distance. The
    // strict comparison after it keeps the earlier of two equal entries, and an exact match ends
    // the search.
    long bestDistance = -1;
    for (int i = 0; i < 256; ++i) {
        const long dr = entries[i].peRed - r, dg = entries[i].peGreen - g, db = entries[i].peBlue - b;
        const long distance = dr * dr + dg * dg + db * db;
        if (bestDistance < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
            if (distance == 0) break;
        }
    }
    return static_cast<BYTE>(best);
}

// A memory context's 24- or 32-bit bitmap into a surface, each pixel taken
// to the surface's layout; palette surfaces take the nearest entry of their
// palette, or of the primary's when they have none, as GDI maps colours.
BOOL BltBitmapToSurface(DirectDrawSurface* ds, int x, int y, int width, int height, const BitmapRows& src, int srcX,
                        int srcY)
{
    if (src.bitsPixel != 24 && src.bitsPixel != 32) return FALSE;
    const int sbpp = src.bitsPixel / 8;
    const int dbpp = ds->BytesPerPixel();
    const PALETTEENTRY* palette = nullptr;
    if (ds->format_.dwRGBBitCount == 8) {
        const DirectDrawPalette* p = ds->palette_;
        if (p == nullptr && ds->device_ != nullptr && ds->device_->primary_ != nullptr)
            p = ds->device_->primary_->palette_;
        if (p == nullptr) return FALSE;
        palette = p->entries_;
    }
    RECT dr{x, y, x + width, y + height};
    RECT clipped = IntersectRects(dr, RECT{0, 0, ds->width_, ds->height_});
    // Cuts on one side are carried to the other. With x -10, width 100, srcX 0 and a bitmap 50
    // wide, the destination becomes 0 to 90 and the source 10 to 100; the bitmap cuts that to 10
    // to 50, and the destination ends as 0 to 40.
    RECT sr{srcX + (clipped.left - x), srcY + (clipped.top - y), srcX + (clipped.right - x), srcY + (clipped.bottom - y)};
    const RECT sclip = IntersectRects(sr, RECT{0, 0, src.width, src.height});
    clipped = {clipped.left + (sclip.left - sr.left), clipped.top + (sclip.top - sr.top),
               clipped.right - (sr.right - sclip.right), clipped.bottom - (sr.bottom - sclip.bottom)};
    for (LONG row = clipped.top; row < clipped.bottom; ++row) {
        const LONG sy = sclip.top + (row - clipped.top);
        // A bottom-up bitmap keeps its top row last in memory: with a height of 100, row 0 is
        // found at memory row 99.
        const LONG memoryRow = src.topDown ? sy : src.height - 1 - sy;
        const BYTE* sp = src.memory + static_cast<std::ptrdiff_t>(memoryRow) * src.pitch +
                         static_cast<std::ptrdiff_t>(sclip.left) * sbpp;
        BYTE* dp = ds->Pixels() + static_cast<std::ptrdiff_t>(row) * ds->memory_->pitch +
                   static_cast<std::ptrdiff_t>(clipped.left) * dbpp;
        for (LONG col = clipped.left; col < clipped.right; ++col, sp += sbpp, dp += dbpp) {
            // The bytes lie blue, green, red; the fourth byte of a 32-bit pixel is skipped.
            const BYTE b = sp[0], g = sp[1], r = sp[2];
            if (palette != nullptr) {
                *dp = NearestEntry(palette, r, g, b);
            } else {
                WritePixel(dp, dbpp, PackChannel(ds->format_.dwRBitMask, r) | PackChannel(ds->format_.dwGBitMask, g) |
                                         PackChannel(ds->format_.dwBBitMask, b));
            }
        }
    }
    // This only marks the change. The copy runs inside an open context, and ReleaseDC or a later
    // showing moment brings a primary's picture out, so many small copies need not each cost a
    // present.
    ds->MarkChanged();
    return TRUE;
}

}  // namespace

BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop)
{
    auto d = SurfaceDcs().find(dst);
    auto s = SurfaceDcs().find(src);
    if (rop != SRCCOPY || d == SurfaceDcs().end()) return FALSE;
    // A source that is not a surface's context is looked up as a memory context, where the pixels
    // are converted rather than copied raw.
    if (s == SurfaceDcs().end()) {
        BitmapRows rows;
        if (!FindMemoryDcRows(src, &rows)) return FALSE;
        return BltBitmapToSurface(d->second, x, y, width, height, rows, srcX, srcY);
    }
    DirectDrawSurface* ds = d->second;
    DirectDrawSurface* ss = s->second;
    // Only the pixel size is compared, so between two 16-bit surfaces with different masks the
    // bits go over unchanged.
    if (ds->BytesPerPixel() != ss->BytesPerPixel()) return FALSE;
    // Clip against both surfaces, moving the source along.
    RECT dr{x, y, x + width, y + height};
    RECT clipped = IntersectRects(dr, RECT{0, 0, ds->width_, ds->height_});
    RECT sr{srcX + (clipped.left - x), srcY + (clipped.top - y), srcX + (clipped.right - x), srcY + (clipped.bottom - y)};
    RECT sclip = IntersectRects(sr, RECT{0, 0, ss->width_, ss->height_});
    clipped = {clipped.left + (sclip.left - sr.left), clipped.top + (sclip.top - sr.top),
               clipped.right - (sr.right - sclip.right), clipped.bottom - (sr.bottom - sclip.bottom)};
    CopyRect(ds, clipped, ss, sclip, clipped, nullptr);
    ds->MarkChanged();
    return TRUE;
}

BOOL GdiFlush()
{
    // BitBlt has finished its copy by the time it returns, so nothing is queued.
    return TRUE;
}

// ---- scan-out ----

bool DirectDrawSurface::PresentArea(HWND* window, RECT* visible)
{
    // Callers must have checked device_, which is used here without a test.
    const RECT bounds{0, 0, width_, height_};
    *visible = bounds;
    *window = device_->PresentWindow();
    const bool exclusive = (device_->level_ & DDSCL_EXCLUSIVE) != 0 && device_->modeSet_;
    if (!exclusive) {
        RECT client{};
        // In window mode the device's window comes first, then the clipper's. If neither is live,
        // the whole surface counts as visible and the window stays as PresentWindow gave it.
        HWND w = *window != nullptr ? *window : (clipper_ != nullptr ? clipper_->window_ : nullptr);
        if (ClientOnScreen(w, &client)) {
            *window = w;
            *visible = IntersectRects(bounds, client);
        }
    }
    return visible->right > visible->left && visible->bottom > visible->top;
}

PresentImage DirectDrawSurface::PrimaryImage(const RECT& visible)
{
    const int bpp = BytesPerPixel();
    PresentImage image{};
    // The image points into the surface's own memory and copies nothing, so it must be used before
    // a flip or the surface's end. Its pitch remains that of the full surface.
    image.pixels = Pixels() + static_cast<std::ptrdiff_t>(visible.top) * memory_->pitch +
                   static_cast<std::ptrdiff_t>(visible.left) * bpp;
    image.pitch = memory_->pitch;
    image.width = visible.right - visible.left;
    image.height = visible.bottom - visible.top;
    image.bits = static_cast<int>(format_.dwRGBBitCount);
    image.redMask = format_.dwRBitMask;
    image.greenMask = format_.dwGBitMask;
    image.blueMask = format_.dwBBitMask;
    image.palette = palette_ != nullptr ? palette_->entries_ : nullptr;
    return image;
}

void DirectDrawSurface::MarkChanged()
{
    // Other surfaces need no mark; a back buffer's changes come out with the flip that makes it
    // visible.
    if (device_ == nullptr || device_->primary_ != this) return;
    // Set before listing, because a retrieval drops an entry it finds without this mark.
    dirty_ = true;
    ListChangedPrimary(this);
}

void DirectDrawSurface::ShowChangesInNewRefresh()
{
    if (!dirty_ || device_ == nullptr || device_->primary_ != this || !Usable()) return;
    // Whole division numbers the refreshes. With a period of 16667 microseconds, times 34000 and
    // 49000 both fall in refresh 2, so the second change waits; 50001 begins refresh 3. The
    // starting value of shownRefresh_ is out of practical reach, so a first change is shown at
    // once.
    if (PresentHost().NowMicroseconds() / FramePeriod() == shownRefresh_) return;
    ShowIfPrimary();
}

void DirectDrawSurface::ShowIfPrimary()
{
    if (device_ == nullptr || device_->primary_ != this) return;
    // Cleared and stamped even when nothing is visible, so a primary behind an off-screen window
    // does not stay on the changed list.
    dirty_ = false;
    shownRefresh_ = PresentHost().NowMicroseconds() / FramePeriod();
    HWND window = nullptr;
    RECT visible{};
    if (!PresentArea(&window, &visible)) return;
    PresentHost().Present(window, PrimaryImage(visible));
}

bool DirectDrawSurface::CopyAndPresent(const RECT& area, DirectDrawSurface* src, const RECT& sr, const RECT& dr)
{
    const PresentHostOps& host = PresentHost();
    // Shared memory is ruled out because memcpy must not be given overlapping rows. A host without
    // the lock pair takes whole pictures, which ShowIfPrimary sends.
    if (device_ == nullptr || device_->primary_ != this || src == this || memory_ == src->memory_ ||
        host.PresentLock == nullptr || host.PresentUnlock == nullptr) {
        return false;
    }
    HWND window = nullptr;
    RECT visible{};
    // The copy must cover exactly what a present shows.
    if (!PresentArea(&window, &visible) || area.left != visible.left || area.top != visible.top ||
        area.right != visible.right || area.bottom != visible.bottom) {
        return false;
    }
    const PresentImage image = PrimaryImage(visible);
    // Read before the host's store is taken: the host answers under the same lock.
    const ULONGLONG refresh = host.NowMicroseconds() / FramePeriod();
    BYTE* out = nullptr;
    LONG outPitch = 0;
    // This is the last way out with false. Once it succeeds, nothing may return before
    // PresentUnlock, or the host's picture would stay locked.
    if (!host.PresentLock(window, image, &out, &outPitch)) return false;
    const int bpp = BytesPerPixel();
    const std::size_t row = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(bpp);
    // The source start moves by as much as clipping cut from the destination: with dr.left 100,
    // area.left 120 and sr.left 0, copying starts at source column 20.
    const BYTE* s = src->Pixels() + static_cast<std::ptrdiff_t>(sr.top + (area.top - dr.top)) * src->memory_->pitch +
                    static_cast<std::ptrdiff_t>(sr.left + (area.left - dr.left)) * bpp;
    BYTE* d = const_cast<BYTE*>(image.pixels);
    for (int y = 0; y < image.height; ++y) {
        std::memcpy(d, s, row);
        std::memcpy(out, s, row);  // the source row is still in the cache
        // Source, primary and host picture each have their own pitch, so the three pointers
        // advance separately while only the visible row's bytes are copied.
        s += src->memory_->pitch;
        d += memory_->pitch;
        out += outPitch;
    }
    dirty_ = false;
    shownRefresh_ = refresh;
    host.PresentUnlock(window, image);
    return true;
}
