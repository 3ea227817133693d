// The display layer's device, clippers and palettes, display modes and the
// vertical blank (see ddraw.h). Surfaces are in ddraw_surface.cpp.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/ddraw_internal.h"
#include "platform/ddraw/present_backend.h"
#include "platform/host/host.h"
#include "platform/kernel/library.h"
#include "platform/window/window_backend.h"

namespace ddraw_internal {

// A static inside the function is built on the first call, so the mutex also works for code that
// runs during static initialisation elsewhere. The lock is not recursive: a thread holding it must
// not create or destroy a device, clipper or palette, whose constructors and destructors take it
// too.
std::mutex& LiveMutex()
{
    static std::mutex m;
    return m;
}

// This and the three counters after it hand out a bare reference and take no lock themselves, so
// the caller holds LiveMutex for as long as it reads or changes the number.
int& LiveSurfaceCount()
{
    static int n = 0;
    return n;
}

int& LiveDeviceCount()
{
    static int n = 0;
    return n;
}

int& LiveClipperCount()
{
    static int n = 0;
    return n;
}

int& LivePaletteCount()
{
    static int n = 0;
    return n;
}

// Describes a display depth as a pixel format. A depth of 16 keeps its bit count of 16 whether the
// host uses five or six green bits; only the masks tell the two apart. A depth outside 8, 16, 24
// and 32 comes back with zero masks.
DDPIXELFORMAT DisplayFormat(int bits)
{
    DDPIXELFORMAT pf{};
    pf.dwSize = sizeof(DDPIXELFORMAT);
    pf.dwFlags = DDPF_RGB;
    pf.dwRGBBitCount = static_cast<DWORD>(bits);
    if (bits == 16) {
        if (PresentHost().Is555()) {
            pf.dwRBitMask = 0x7C00;
            pf.dwGBitMask = 0x03E0;
            pf.dwBBitMask = 0x001F;
        } else {
            pf.dwRBitMask = 0xF800;
            pf.dwGBitMask = 0x07E0;
            pf.dwBBitMask = 0x001F;
        }
    } else if (bits == 24 || bits == 32) {
        pf.dwRBitMask = 0xFF0000;
        pf.dwGBitMask = 0x00FF00;
        pf.dwBBitMask = 0x0000FF;
    } else if (bits == 8) {
        // Indexed pixels have no colour bits of their own, so the masks keep the zeros they were
        // initialised with.
        pf.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
    }
    return pf;
}

void Desktop(int* width, int* height, int* bits)
{
    *width = GetSystemMetrics(SM_CXSCREEN);
    *height = GetSystemMetrics(SM_CYSCREEN);
    *bits = GetDeviceCaps(GetDC(nullptr), BITSPIXEL);
}

// Length of one frame in whole microseconds, rounded down: 60 Hz gives 16666. A host reporting no
// usable rate counts as 60 Hz, which also keeps the division away from zero. The vertical blank
// methods all measure frames as multiples of this period on the host's clock.
ULONGLONG FramePeriod()
{
    int hz = PresentHost().RefreshRate();
    if (hz <= 0) hz = 60;
    return 1000000u / static_cast<ULONGLONG>(hz);
}

}  // namespace ddraw_internal

using namespace ddraw_internal;

namespace {

// Lines of one display frame and how many of them the blank takes.
constexpr ULONGLONG kTotalLines = 525;
// Only the ratio to kTotalLines matters. The blank is taken to open each frame, so phase 0 is its
// first moment and the visible lines follow it.
constexpr ULONGLONG kBlankLines = 45;

// Removes every entry equal to the item and keeps the order of the rest; a list without the item
// is left as it was.
template <typename T>
void Forget(std::vector<T*>& list, T* item)
{
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

// ---- clipper ----

DirectDrawClipper::DirectDrawClipper(DirectDraw* device) : device_(device)
{
    std::lock_guard<std::mutex> lock(LiveMutex());
    ++LiveClipperCount();
}

DirectDrawClipper::~DirectDrawClipper()
{
    // The device's destructor nulls this pointer in the clippers still alive, so a clipper that
    // outlives its device does not reach into a list that is gone.
    if (device_ != nullptr) Forget(device_->clippers_, this);
    std::lock_guard<std::mutex> lock(LiveMutex());
    --LiveClipperCount();
}

ULONG DirectDrawClipper::AddRef() { return ++refs_; }

// The count is copied first because the member no longer exists after the delete. Deleting itself
// means the object must have come from new, as CreateClipper makes it.
ULONG DirectDrawClipper::Release()
{
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectDrawClipper::SetHWnd(DWORD /*flags*/, HWND window)
{
    window_ = window;
    return DD_OK;
}

HRESULT DirectDrawClipper::GetHWnd(HWND* window) const
{
    if (window == nullptr) return DDERR_INVALIDPARAMS;
    *window = window_;
    return DD_OK;
}

// ---- palette ----

DirectDrawPalette::DirectDrawPalette(DirectDraw* device) : device_(device)
{
    std::lock_guard<std::mutex> lock(LiveMutex());
    ++LivePaletteCount();
}

DirectDrawPalette::~DirectDrawPalette()
{
    if (device_ != nullptr) Forget(device_->palettes_, this);
    std::lock_guard<std::mutex> lock(LiveMutex());
    --LivePaletteCount();
}

ULONG DirectDrawPalette::AddRef() { return ++refs_; }

ULONG DirectDrawPalette::Release()
{
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectDrawPalette::SetEntries(DWORD /*flags*/, DWORD first, DWORD count, const PALETTEENTRY* entries)
{
    // Testing first before subtracting keeps the unsigned 256 - first from wrapping. With first at
    // 250, a count of 6 passes and 7 is refused; first at 256 passes only with a count of 0, which
    // copies nothing.
    if (entries == nullptr || first > 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
    std::memcpy(entries_ + first, entries, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

HRESULT DirectDrawPalette::GetEntries(DWORD /*flags*/, DWORD first, DWORD count, PALETTEENTRY* entries) const
{
    // The same range rule as SetEntries; a refused request leaves the caller's buffer untouched.
    if (entries == nullptr || first > 256 || count > 256 - first) return DDERR_INVALIDPARAMS;
    std::memcpy(entries, entries_ + first, count * sizeof(PALETTEENTRY));
    return DD_OK;
}

// ---- device ----

HRESULT DirectDrawCreateObject(DirectDraw** out)
{
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    // The result pointer is already null here, so a refused creation never leaves the caller with
    // a stale one.
    if (HostFaultPoint("refuse device creation")) return DDERR_GENERIC;
    *out = new DirectDraw();
    return DD_OK;
}

HRESULT DirectDrawEnumerateExA(EnumDevicesCallback callback, void* context, DWORD /*flags*/)
{
    if (callback == nullptr) return DDERR_INVALIDPARAMS;
    // Both strings live on this function's stack, so a callback that wants to keep them has to
    // copy them. There is one device to report, so the callback's answer on whether to go on is
    // not needed.
    char description[] = "Primary display driver";
    char name[] = "display";
    callback(nullptr, description, name, context, nullptr);
    return DD_OK;
}

DirectDraw::DirectDraw()
{
    // A device made after a loss does not see it.
    lossCount_ = PresentHost().LossCount;
    // The host may offer no loss counter; LoseSurfacesIfAsked then takes the count as zero.
    if (lossCount_ != nullptr) lossesSeen_ = lossCount_();
    std::lock_guard<std::mutex> lock(LiveMutex());
    ++LiveDeviceCount();
}

DirectDraw::~DirectDraw()
{
    // Leaving the device gives the desktop its own mode back.
    if (modeSet_) RestoreDisplayMode();
    // Children that outlive the device fail from now on.
    for (DirectDrawSurface* s : surfaces_) s->device_ = nullptr;
    // Clearing the back pointer also makes the child's destructor skip Forget, which would
    // otherwise work on a list inside the destroyed device.
    for (DirectDrawClipper* c : clippers_) c->device_ = nullptr;
    for (DirectDrawPalette* p : palettes_) p->device_ = nullptr;
    std::lock_guard<std::mutex> lock(LiveMutex());
    --LiveDeviceCount();
}

ULONG DirectDraw::AddRef() { return ++refs_; }

// Clippers and palettes take no reference on the device when created, so the last Release here can
// destroy it while they still exist; the destructor detaches them for that reason.
ULONG DirectDraw::Release()
{
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT DirectDraw::Initialize(const GUID* /*device*/)
{
    // A device can be initialised once; a second call fails and changes nothing. Whether the
    // device has a vertical blank is settled here and then holds for its lifetime.
    if (initialized_) return DDERR_GENERIC;
    initialized_ = true;
    noBlank_ = HostFaultPoint("device with no vertical blank");
    return DD_OK;
}

HRESULT DirectDraw::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD /*flags*/)
{
    if (id == nullptr) return DDERR_INVALIDPARAMS;
    std::memset(id, 0, sizeof *id);
    std::snprintf(id->szDriver, sizeof id->szDriver, "telva-display-%s", HostGet().name);
    std::snprintf(id->szDescription, sizeof id->szDescription, "Telva display on the %s host", HostGet().name);
    id->liDriverVersion = 0x0001000000000000ULL;
    return DD_OK;
}

HRESULT DirectDraw::GetAvailableVidMem(const DDSCAPS2* /*caps*/, DWORD* total, DWORD* free)
{
    const DWORD all = PresentHost().VideoMemory();
    if (total != nullptr) *total = all;
    // Use can exceed the host's total, and the unsigned difference would then wrap to a huge
    // figure, so it is reported as 0 instead.
    if (free != nullptr) *free = all > videoUsed_ ? all - videoUsed_ : 0;
    return DD_OK;
}

HRESULT DirectDraw::GetCaps(DDCAPS* hal, DDCAPS* /*hel*/)
{
    if (hal == nullptr) return DDERR_INVALIDPARAMS;
    // The caller's size field has to survive the clearing, so it is saved and put back.
    const DWORD size = hal->dwSize;
    std::memset(hal, 0, sizeof *hal);
    hal->dwSize = size;
    hal->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_OFFSCREENPLAIN |
                          DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE |
                          DDSCAPS_VIDEOMEMORY | DDSCAPS_ZBUFFER;
    GetAvailableVidMem(nullptr, &hal->dwVidMemTotal, &hal->dwVidMemFree);
    // No overlays: the stretch factors say nothing.
    hal->dwMinOverlayStretch = 0;
    hal->dwMaxOverlayStretch = 0;
    return DD_OK;
}

HRESULT DirectDraw::QueryVersion1(DirectDraw1** out)
{
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if (HostFaultPoint("fail version-1 query")) return DDERR_UNSUPPORTED;
    // This reference belongs to the version-1 object and keeps the device alive under it;
    // DirectDraw1::Release gives it back.
    AddRef();
    *out = new DirectDraw1(this);
    return DD_OK;
}

// Ends the object at the first call, with no count consulted. The device goes first, because its
// pointer is a member of the object being deleted.
ULONG DirectDraw1::Release()
{
    device_->Release();
    delete this;
    return 0;
}

HRESULT DirectDraw1::GetCaps(DDCAPS* hal, DDCAPS* hel) { return device_->GetCaps(hal, hel); }

HRESULT DirectDraw1::CreateSurface(const DDSURFACEDESC* desc, DirectDrawSurface** out)
{
    // Overlays are turned down before the device sees the request. A null description is passed on
    // for the device's CreateSurface to judge.
    if (desc != nullptr && (desc->ddsCaps.dwCaps & DDSCAPS_OVERLAY) != 0) {
        if (out != nullptr) *out = nullptr;
        return DDERR_NOOVERLAYHW;
    }
    return device_->CreateSurface(desc, out);
}

HRESULT DirectDraw::CreateClipper(DWORD /*flags*/, DirectDrawClipper** out)
{
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = new DirectDrawClipper(this);
    // The list holds plain pointers, not references: it exists so that the device can detach its
    // clippers when it goes, and each clipper takes itself off on destruction.
    clippers_.push_back(*out);
    return DD_OK;
}

HRESULT DirectDraw::CreatePalette(DWORD flags, const PALETTEENTRY* entries, DirectDrawPalette** out)
{
    if (out == nullptr) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    if ((flags & DDPCAPS_8BIT) == 0) return DDERR_INVALIDPARAMS;
    DirectDrawPalette* p = new DirectDrawPalette(this);
    // Copies the whole table whatever the caller meant to fill, so the entries given must span a
    // full palette.
    if (entries != nullptr) std::memcpy(p->entries_, entries, sizeof p->entries_);
    palettes_.push_back(p);
    *out = p;
    return DD_OK;
}

HRESULT DirectDraw::SetCooperativeLevel(HWND window, DWORD flags)
{
    // Exclusive use needs both the full-screen flag and a window; shared use needs the normal
    // flag. Every check comes before the first change, so a refused call keeps the old window,
    // level and mode.
    const bool exclusive = (flags & DDSCL_EXCLUSIVE) != 0;
    if (exclusive && (flags & DDSCL_FULLSCREEN) == 0) return DDERR_INVALIDPARAMS;
    if (exclusive && window == nullptr) return DDERR_INVALIDPARAMS;
    if (!exclusive && (flags & DDSCL_NORMAL) == 0) return DDERR_INVALIDPARAMS;
    // A mode may be set only at the exclusive level, so dropping that level also gives the mode
    // up.
    if (!exclusive && modeSet_) RestoreDisplayMode();
    window_ = window;
    level_ = flags;
    return DD_OK;
}

HRESULT DirectDraw::SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh, DWORD /*flags*/)
{
    if ((level_ & DDSCL_EXCLUSIVE) == 0) return DDERR_NOEXCLUSIVEMODE;
    if (width == 0 || height == 0 || width > 4096 || height > 4096) return DDERR_INVALIDMODE;
    if (bits != 8 && bits != 16 && bits != 32) return DDERR_INVALIDMODE;
    // A refresh of 0 accepts whatever the host runs at; another value must equal the host's rate,
    // as the rate itself is never switched.
    if (refresh != 0 && static_cast<int>(refresh) != PresentHost().RefreshRate()) return DDERR_INVALIDMODE;
    if (HostFaultPoint("refuse display mode")) return DDERR_INVALIDMODE;
    // Compared before the members are overwritten. Setting the same size and depth again therefore
    // broadcasts nothing, and when something did change the broadcast goes out with the new mode
    // already in place for whoever asks CurrentMode.
    const bool changed = !modeSet_ || modeWidth_ != static_cast<int>(width) || modeHeight_ != static_cast<int>(height) ||
                         modeBits_ != static_cast<int>(bits);
    modeSet_ = true;
    modeWidth_ = static_cast<int>(width);
    modeHeight_ = static_cast<int>(height);
    modeBits_ = static_cast<int>(bits);
    modeRefresh_ = static_cast<int>(refresh);
    // Windows hear of the new display mode, and the system metrics follow it.
    if (changed) BroadcastDisplayChange(modeBits_, modeWidth_, modeHeight_);
    return DD_OK;
}

HRESULT DirectDraw::RestoreDisplayMode()
{
    if (!modeSet_) return DD_OK;
    // Cleared before the broadcast, so a window that asks for the mode while handling it no longer
    // gets the one just left.
    modeSet_ = false;
    int w = 0, h = 0, bits = 0;
    // Asks the window host directly, not the Desktop function above: that one reads the system
    // metrics, which follow the display mode.
    WindowHost().Desktop(&w, &h, &bits);
    BroadcastDisplayChange(bits, w, h);
    return DD_OK;
}

// The mode set on this device if there is one, otherwise the desktop's. Each result pointer may be
// null when the caller does not want that value.
void DirectDraw::CurrentMode(int* width, int* height, DDPIXELFORMAT* format) const
{
    int w = 0, h = 0, bits = 0;
    if (modeSet_) {
        w = modeWidth_;
        h = modeHeight_;
        bits = modeBits_;
    } else {
        Desktop(&w, &h, &bits);
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
    if (format != nullptr) *format = DisplayFormat(bits);
}

HRESULT DirectDraw::GetDisplayMode(DDSURFACEDESC2* desc)
{
    if (desc == nullptr) return DDERR_INVALIDPARAMS;
    int w = 0, h = 0;
    DDPIXELFORMAT pf{};
    CurrentMode(&w, &h, &pf);
    desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
    desc->dwWidth = static_cast<DWORD>(w);
    desc->dwHeight = static_cast<DWORD>(h);
    // Bytes in one row without padding: 800 pixels at 16 bits give 1600.
    desc->lPitch = w * static_cast<LONG>(pf.dwRGBBitCount / 8);
    desc->dwRefreshRate = static_cast<DWORD>(PresentHost().RefreshRate());
    desc->ddpfPixelFormat = pf;
    return DD_OK;
}

HWND DirectDraw::PresentWindow() const
{
    return window_;
}

HRESULT DirectDraw::WaitForVerticalBlank(DWORD flags, HANDLE /*event*/)
{
    if (noBlank_) return DDERR_UNSUPPORTED;
    if ((flags & DDWAITVB_BLOCKBEGIN) == 0) return DDERR_INVALIDPARAMS;
    // Drawing still pending on the primary surface is shown before the wait starts, not a frame
    // later.
    if (primary_ != nullptr && primary_->dirty_) primary_->ShowIfPrimary();
    const ULONGLONG period = FramePeriod();
    const ULONGLONG now = PresentHost().NowMicroseconds();
    // Rounds up to the next frame boundary. With a period of 16666 and a clock at 40000, 40000 /
    // 16666 is 2, so the wait ends at 3 * 16666 = 49998. A call made exactly on a boundary waits
    // one full period.
    PresentHost().WaitUntil((now / period + 1) * period);
    return DD_OK;
}

HRESULT DirectDraw::GetVerticalBlankStatus(BOOL* inBlank)
{
    if (inBlank == nullptr) return DDERR_INVALIDPARAMS;
    PresentHost().Poll();
    // A program that polls this status in a loop instead of waiting gets its pending drawing shown
    // here.
    if (primary_ != nullptr && primary_->dirty_) primary_->ShowIfPrimary();
    if (noBlank_) {
        *inBlank = FALSE;
        return DD_OK;
    }
    const ULONGLONG period = FramePeriod();
    // The test that follows multiplies both sides instead of dividing, so nothing is lost to
    // rounding. At a period of 16666 the limit is 16666 * 45 = 749970, so phases up to 1428 count
    // as blank (1428 * 525 = 749700).
    const ULONGLONG phase = PresentHost().NowMicroseconds() % period;
    *inBlank = phase * kTotalLines < period * kBlankLines ? TRUE : FALSE;
    return DD_OK;
}

HRESULT DirectDraw::GetScanLine(DWORD* line)
{
    if (line == nullptr) return DDERR_INVALIDPARAMS;
    PresentHost().Poll();
    if (noBlank_) {
        *line = 0;
        return DDERR_UNSUPPORTED;
    }
    const ULONGLONG period = FramePeriod();
    const ULONGLONG phase = PresentHost().NowMicroseconds() % period;
    // The blank's share of the frame in microseconds: 16666 * 45 / 525 gives 1428.
    const ULONGLONG blank = period * kBlankLines / kTotalLines;
    if (phase < blank) {
        *line = 0;
        return DDERR_VERTICALBLANKINPROGRESS;
    }
    int h = 0;
    CurrentMode(nullptr, &h, nullptr);
    *line = static_cast<DWORD>((phase - blank) * static_cast<ULONGLONG>(h) / (period - blank));
    return DD_OK;
}

void DirectDraw::LoseSurfacesIfAsked()
{
    const ULONGLONG losses = lossCount_ != nullptr ? lossCount_() : 0;
    const bool hostLost = losses != lossesSeen_;
    // Stored before the early return, so one host loss marks the surfaces once, and several losses
    // between two calls count as one.
    lossesSeen_ = losses;
    if (!HostFaultPoint("lose surfaces") && !hostLost) return;
    for (DirectDrawSurface* s : surfaces_) {
        if (s->Losable()) s->lost_ = true;
    }
}

int DirectDrawLiveSurfaces()
{
    std::lock_guard<std::mutex> lock(LiveMutex());
    return LiveSurfaceCount();
}

int DirectDrawLiveDevices()
{
    std::lock_guard<std::mutex> lock(LiveMutex());
    return LiveDeviceCount();
}

int DirectDrawLiveClippers()
{
    std::lock_guard<std::mutex> lock(LiveMutex());
    return LiveClipperCount();
}

int DirectDrawLivePalettes()
{
    std::lock_guard<std::mutex> lock(LiveMutex());
    return LivePaletteCount();
}

namespace {

// The display device list is found through the system library's export.
const bool kEnumerationRegistered = [] {
    // Runs during static initialisation, so the export registry must already be usable then; the
    // constant exists only to trigger this call. The cast drops the function's signature, and
    // whoever looks the export up must cast it back to the same one before calling.
    RegisterLibraryExport("ddraw.dll", "DirectDrawEnumerateExA", reinterpret_cast<FARPROC>(DirectDrawEnumerateExA));
    return true;
}();

}  // namespace
