// The DirectDraw-like display layer: the device object, surfaces in memory
// with locks and pitch, blits (copies, stretches, colour and depth fills,
// source colour keys), flip chains, clippers bound to a window, palettes,
// cooperative levels and display modes, and the vertical blank and scan line
// on the kernel's clock. Written once above the host: a host only shows what
// reaches the primary surface and says what the display is like
// (present_backend.h).
//
// Model:
// - The desktop is the window system's display (size and depth) in the
//   16-bit layout the host reports. In window mode the primary surface covers
//   the desktop in screen coordinates, and what a window shows is the part
//   of the primary under its client rectangle. In exclusive full screen with
//   a display mode set, the primary has the mode's size and format.
// - Surfaces live in system memory. "Video memory" is a budget the host
//   gives: surfaces asking for it (or primaries, 3D targets and depth buffers
//   asking for no placement) are counted against it and fail with
//   DDERR_OUTOFVIDEOMEMORY when it is used up. Only video-memory surfaces
//   (and the primary) can be lost.
// - The vertical blank repeats at the display's refresh rate on the kernel's
//   performance counter; the blank lasts kBlankLines of kTotalLines per
//   frame. Every status or scan-line poll lets the host's clock move a
//   little (a virtual host's clock would otherwise stand still).
//
// Fault points (platform/host/host.h), asked as named:
//   "refuse device creation"      DirectDrawCreateObject fails
//   "refuse display mode"         SetDisplayMode refuses the mode
//   "lose surfaces"               the next blit, flip or lock finds every
//                                 losable surface of the device lost (as
//                                 after a loss the host reports,
//                                 PresentHostOps::LossCount)
//   "fail video-memory placement" a surface asking for video memory fails
//   "refuse texture surface"      CreateSurface of a texture fails with
//                                 DDERR_OUTOFVIDEOMEMORY
//   "refuse off-screen surface"   CreateSurface of an off-screen plain
//                                 surface fails with DDERR_OUTOFVIDEOMEMORY,
//                                 in whichever memory it would lie
//   "device with no vertical blank" a device initialised now reports no blank
//   "fail version-1 query"        QueryVersion1 fails
//   "fail surface lock"           Lock fails with DDERR_SURFACEBUSY
//   "fail surface DC"             GetDC fails
//   "blitter busy"                Blt / BltFast without their wait flag
//                                 fail with DDERR_WASSTILLDRAWING
#pragma once

#include <vector>

#include "platform/com/guid.h"
#include "platform/ddraw/pixel_format.h"
#include "platform/window/window.h"

struct PresentImage;

// Results. The three cooperative-level codes carry the values callers test.
constexpr HRESULT DD_OK = 0;
constexpr HRESULT DDERR_GENERIC = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT DDERR_INVALIDPARAMS = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DDERR_WASSTILLDRAWING = static_cast<HRESULT>(0x8876021Cu);
constexpr HRESULT DDERR_HWNDSUBCLASSED = static_cast<HRESULT>(0x8876023Au);
constexpr HRESULT DDERR_HWNDALREADYSET = static_cast<HRESULT>(0x8876023Bu);
constexpr HRESULT DDERR_EXCLUSIVEMODEALREADYSET = static_cast<HRESULT>(0x88760245u);
constexpr HRESULT DDERR_SURFACELOST = static_cast<HRESULT>(0x88760301u);
constexpr HRESULT DDERR_INVALIDRECT = static_cast<HRESULT>(0x88760302u);
constexpr HRESULT DDERR_INVALIDMODE = static_cast<HRESULT>(0x88760303u);
constexpr HRESULT DDERR_OUTOFVIDEOMEMORY = static_cast<HRESULT>(0x88760304u);
constexpr HRESULT DDERR_SURFACEBUSY = static_cast<HRESULT>(0x88760305u);
constexpr HRESULT DDERR_NOEXCLUSIVEMODE = static_cast<HRESULT>(0x88760306u);
constexpr HRESULT DDERR_NOTLOCKED = static_cast<HRESULT>(0x88760307u);
constexpr HRESULT DDERR_PRIMARYSURFACEALREADYEXISTS = static_cast<HRESULT>(0x88760308u);
constexpr HRESULT DDERR_NOTFLIPPABLE = static_cast<HRESULT>(0x88760309u);
constexpr HRESULT DDERR_INVALIDPIXELFORMAT = static_cast<HRESULT>(0x8876030Au);
constexpr HRESULT DDERR_VERTICALBLANKINPROGRESS = static_cast<HRESULT>(0x8876030Bu);
constexpr HRESULT DDERR_UNSUPPORTED = static_cast<HRESULT>(0x8876030Cu);
constexpr HRESULT DDERR_NOOVERLAYHW = static_cast<HRESULT>(0x8876030Du);
constexpr HRESULT DDERR_BLTFASTCANTCLIP = static_cast<HRESULT>(0x8876030Eu);
constexpr HRESULT DDERR_INVALIDOBJECT = static_cast<HRESULT>(0x8876030Fu);
constexpr HRESULT DDERR_NOTFOUND = static_cast<HRESULT>(0x88760310u);
constexpr HRESULT DDERR_WRONGMODE = static_cast<HRESULT>(0x88760311u);

// Cooperative levels.
constexpr DWORD DDSCL_FULLSCREEN = 0x1;
constexpr DWORD DDSCL_NORMAL = 0x8;
constexpr DWORD DDSCL_EXCLUSIVE = 0x10;

// Surface capabilities.
constexpr DWORD DDSCAPS_BACKBUFFER = 0x4;
constexpr DWORD DDSCAPS_COMPLEX = 0x8;
constexpr DWORD DDSCAPS_FLIP = 0x10;
constexpr DWORD DDSCAPS_OFFSCREENPLAIN = 0x40;
constexpr DWORD DDSCAPS_OVERLAY = 0x80;
constexpr DWORD DDSCAPS_PRIMARYSURFACE = 0x200;
constexpr DWORD DDSCAPS_SYSTEMMEMORY = 0x800;
constexpr DWORD DDSCAPS_TEXTURE = 0x1000;
constexpr DWORD DDSCAPS_3DDEVICE = 0x2000;
constexpr DWORD DDSCAPS_VIDEOMEMORY = 0x4000;
constexpr DWORD DDSCAPS_ZBUFFER = 0x20000;
// Second capabilities: textures the layer keeps a copy of and restores itself
// (never lost, not counted against video memory).
constexpr DWORD DDSCAPS2_TEXTUREMANAGE = 0x10;

// Which fields of a surface description are valid.
constexpr DWORD DDSD_CAPS = 0x1;
constexpr DWORD DDSD_HEIGHT = 0x2;
constexpr DWORD DDSD_WIDTH = 0x4;
constexpr DWORD DDSD_PITCH = 0x8;
constexpr DWORD DDSD_BACKBUFFERCOUNT = 0x20;
constexpr DWORD DDSD_REFRESHRATE = 0x40000;
constexpr DWORD DDSD_LPSURFACE = 0x800;
constexpr DWORD DDSD_PIXELFORMAT = 0x1000;
constexpr DWORD DDSD_TEXTURESTAGE = 0x100000;

// Pixel-format flag of depth buffers (dwRGBBitCount holds the depth bits,
// dwGBitMask... as named below hold the depth mask in dwRBitMask).
constexpr DWORD DDPF_ZBUFFER = 0x400;
constexpr DWORD DDPF_PALETTEINDEXED8 = 0x20;

// Blt, BltFast, Flip, Lock, vertical blank, colour key and palette flags.
constexpr DWORD DDBLT_COLORFILL = 0x400;
constexpr DWORD DDBLT_KEYSRC = 0x8000;
constexpr DWORD DDBLT_WAIT = 0x1000000;
constexpr DWORD DDBLT_DEPTHFILL = 0x2000000;
constexpr DWORD DDBLTFAST_NOCOLORKEY = 0x0;
constexpr DWORD DDBLTFAST_SRCCOLORKEY = 0x1;
constexpr DWORD DDBLTFAST_WAIT = 0x10;
constexpr DWORD DDFLIP_WAIT = 0x1;
constexpr DWORD DDFLIP_NOVSYNC = 0x8;
constexpr DWORD DDLOCK_WAIT = 0x1;
constexpr DWORD DDLOCK_READONLY = 0x10;
constexpr DWORD DDLOCK_WRITEONLY = 0x20;
constexpr DWORD DDWAITVB_BLOCKBEGIN = 0x1;
constexpr DWORD DDCKEY_SRCBLT = 0x8;
constexpr DWORD DDPCAPS_8BIT = 0x4;
constexpr DWORD DDENUM_ATTACHEDSECONDARYDEVICES = 0x1;


struct PALETTEENTRY {
    BYTE peRed;
    BYTE peGreen;
    BYTE peBlue;
    BYTE peFlags;
};

struct DDCOLORKEY {
    DWORD dwColorSpaceLowValue;
    DWORD dwColorSpaceHighValue;
};

struct DDSCAPS2 {
    DWORD dwCaps;
    DWORD dwCaps2;  // DDSCAPS2_*
};

struct DDSURFACEDESC2 {
    DWORD dwSize;
    DWORD dwFlags;  // DDSD_*
    DWORD dwHeight;
    DWORD dwWidth;
    LONG lPitch;
    DWORD dwBackBufferCount;
    DWORD dwRefreshRate;
    void* lpSurface;
    DDCOLORKEY ddckCKSrcBlt;
    DDPIXELFORMAT ddpfPixelFormat;
    DDSCAPS2 ddsCaps;
    DWORD dwTextureStage;  // with DDSD_TEXTURESTAGE
};

// The version-1 description (overlay probes): the same fields.
using DDSURFACEDESC = DDSURFACEDESC2;

// Fills and depth values for Blt.
struct DDBLTFX {
    DWORD dwSize;
    DWORD dwFillColor;  // raw pixel value (DDBLT_COLORFILL)
    DWORD dwFillDepth;  // depth value (DDBLT_DEPTHFILL)
};

// The capability block: the fields the screen reads.
struct DDCAPS {
    DWORD dwSize;
    DWORD dwCaps;
    DDSCAPS2 ddsCaps;  // surface kinds the device offers
    DWORD dwVidMemTotal;
    DWORD dwVidMemFree;
    DWORD dwMinOverlayStretch;  // 1000 = 1.0
    DWORD dwMaxOverlayStretch;
    // Overlay placement demands (with DDCAPS_ALIGN*): source left edges on
    // multiples of the boundary, widths in multiples of the size unit.
    DWORD dwAlignBoundarySrc;
    DWORD dwAlignSizeSrc;
    DWORD dwAlignBoundaryDest;
    DWORD dwAlignSizeDest;
};

// Capability flags of DDCAPS::dwCaps read by overlay placement.
constexpr DWORD DDCAPS_ALIGNBOUNDARYDEST = 0x2;
constexpr DWORD DDCAPS_ALIGNSIZEDEST = 0x4;
constexpr DWORD DDCAPS_ALIGNBOUNDARYSRC = 0x8;
constexpr DWORD DDCAPS_ALIGNSIZESRC = 0x10;

// UpdateOverlay flags.
constexpr DWORD DDOVER_HIDE = 0x200;
constexpr DWORD DDOVER_SHOW = 0x4000;
constexpr HRESULT DDERR_NOTAOVERLAYSURFACE = static_cast<HRESULT>(0x88760312u);

struct DDDEVICEIDENTIFIER2 {
    char szDriver[512];
    char szDescription[512];
    ULONGLONG liDriverVersion;  // four 16-bit parts, the most significant first
    DWORD dwVendorId;
    DWORD dwDeviceId;
};

class DirectDraw;
class DirectDrawSurface;

class DirectDrawClipper {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT SetHWnd(DWORD flags, HWND window);
    HRESULT GetHWnd(HWND* window) const;

    // Inside the layer.
    explicit DirectDrawClipper(DirectDraw* device);
    ~DirectDrawClipper();
    DirectDraw* device_;
    HWND window_ = nullptr;
    ULONG refs_ = 1;
};

class DirectDrawPalette {
public:
    ULONG AddRef();
    ULONG Release();
    HRESULT SetEntries(DWORD flags, DWORD first, DWORD count, const PALETTEENTRY* entries);
    HRESULT GetEntries(DWORD flags, DWORD first, DWORD count, PALETTEENTRY* entries) const;

    explicit DirectDrawPalette(DirectDraw* device);
    ~DirectDrawPalette();
    DirectDraw* device_;
    PALETTEENTRY entries_[256]{};
    ULONG refs_ = 1;
};

// The memory behind one surface; flips move these between surfaces.
struct SurfaceMemory {
    std::vector<BYTE> bytes;
    LONG pitch = 0;
};

using EnumSurfacesCallback = HRESULT (*)(DirectDrawSurface* surface, DDSURFACEDESC2* desc, void* context);

class DirectDrawSurface {
public:
    ULONG AddRef();
    ULONG Release();
    // Pointer to the rectangle's top-left (null rect: the whole surface) and
    // the pitch. Several locks may be held; memory stays put meanwhile.
    HRESULT Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event);
    HRESULT Unlock(const RECT* rect);
    // Copies (stretching when the rectangles differ in size, nearest pixel),
    // or fills with DDBLT_COLORFILL / DDBLT_DEPTHFILL. The destination's
    // clipper keeps the copy inside its window's client area.
    HRESULT Blt(const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect, DWORD flags, const DDBLTFX* fx);
    // Unscaled copy to (x, y); with DDBLTFAST_SRCCOLORKEY source pixels within
    // the source's key range are skipped. No clipper allowed.
    HRESULT BltFast(DWORD x, DWORD y, DirectDrawSurface* src, const RECT* srcRect, DWORD flags);
    // On a flip chain's primary: the next back buffer becomes visible.
    // Without DDFLIP_NOVSYNC the swap waits for the next vertical blank.
    HRESULT Flip(DirectDrawSurface* target, DWORD flags);
    HRESULT GetAttachedSurface(const DDSCAPS2* caps, DirectDrawSurface** out);
    HRESULT AddAttachedSurface(DirectDrawSurface* surface);
    HRESULT DeleteAttachedSurface(DWORD flags, DirectDrawSurface* surface);
    HRESULT EnumAttachedSurfaces(void* context, EnumSurfacesCallback callback);
    HRESULT SetClipper(DirectDrawClipper* clipper);
    HRESULT SetPalette(DirectDrawPalette* palette);
    HRESULT SetColorKey(DWORD flags, const DDCOLORKEY* key);
    HRESULT GetCaps(DDSCAPS2* caps) const;
    HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) const;
    HRESULT PageLock(DWORD flags);
    HRESULT IsLost() const;
    HRESULT Restore();
    // On an overlay surface: shows (DDOVER_SHOW) the source rectangle over
    // the destination rectangle of the primary, or hides it (DDOVER_HIDE).
    // The placement is kept on the surface; hosts do not show overlays.
    HRESULT UpdateOverlay(const RECT* srcRect, DirectDrawSurface* primary, const RECT* dstRect, DWORD flags);
    // A device context over the surface's pixels (for BitBlt).
    HRESULT GetDC(HDC* dc);
    HRESULT ReleaseDC(HDC dc);

    // Inside the layer.
    HRESULT LockPixels(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event);
    HRESULT BltPixels(const RECT* dstRect, DirectDrawSurface* src, const RECT* srcRect, DWORD flags, const DDBLTFX* fx);
    HRESULT BltFastPixels(DWORD x, DWORD y, DirectDrawSurface* src, const RECT* srcRect, DWORD flags);
    DirectDrawSurface(DirectDraw* device, DWORD caps, int width, int height, const DDPIXELFORMAT& format);
    ~DirectDrawSurface();
    BYTE* Pixels() { return memory_->bytes.data(); }
    int BytesPerPixel() const { return static_cast<int>(format_.dwRGBBitCount / 8); }
    bool Losable() const { return (caps_ & (DDSCAPS_VIDEOMEMORY | DDSCAPS_PRIMARYSURFACE)) != 0; }
    bool Usable() const;
    // A primary: shows its picture now.
    void ShowIfPrimary();
    // The pixels changed without a blit (a write lock, a GDI copy, a 3D
    // device rendering here). A primary so changed is the visible picture:
    // it is shown at the next vertical-blank wait or query, at the next
    // message retrieval on the thread that made it, or sooner by
    // ShowChangesInNewRefresh.
    void MarkChanged();
    // The end of a change (an unlock, a device context's release, a 3D
    // scene's end): a changed primary is shown now when a refresh of the
    // display has begun since it was last shown; otherwise it waits for one
    // of the moments above, so that a run of changes costs at most one
    // picture a refresh.
    void ShowChangesInNewRefresh();
    // The part of the primary a present shows and the window it goes to;
    // false when nothing of it is visible.
    bool PresentArea(HWND* window, RECT* visible);
    // The picture of the primary's `visible` part.
    PresentImage PrimaryImage(const RECT& visible);
    // A plain copy of src's rectangle onto the primary's whole visible part,
    // written to the primary and to the host's picture in one pass; false
    // when the copy is not such a copy or the host takes only whole pictures.
    bool CopyAndPresent(const RECT& area, DirectDrawSurface* src, const RECT& sr, const RECT& dr);

    DirectDraw* device_;
    DWORD caps_;
    DWORD caps2_ = 0;
    int width_;
    int height_;
    DDPIXELFORMAT format_;
    SurfaceMemory* memory_;
    DWORD videoBytes_ = 0;
    std::vector<DirectDrawSurface*> chain_;  // on a flip chain's primary: its back buffers in order
    DirectDrawSurface* chainPrimary_ = nullptr;  // on a back buffer: its chain's primary
    std::vector<DirectDrawSurface*> attached_;   // attached depth surfaces
    DirectDrawClipper* clipper_ = nullptr;
    DirectDrawPalette* palette_ = nullptr;
    bool hasSrcKey_ = false;
    DDCOLORKEY srcKey_{};
    int locks_ = 0;
    // Its locks counted by the surface record (surface_record.h), and the
    // record's epoch they were counted in.
    int countedLocks_ = 0;
    unsigned countedEpoch_ = 0;
    bool writeLocked_ = false;  // a lock held now may write (not DDLOCK_READONLY)
    HDC dc_ = nullptr;
    bool lost_ = false;
    bool overlayShown_ = false;
    RECT overlaySrc_{}, overlayDst_{};
    bool dirty_ = false;  // the primary changed since it was last shown
    ULONGLONG shownRefresh_ = ~0ull;  // the display refresh it was last shown in (none yet)
    DWORD ownerThread_ = 0;  // the thread that made the surface
    ULONG refs_ = 1;
};

// The version-1 interface: capability block and overlay surfaces.
class DirectDraw1 {
public:
    ULONG Release();
    HRESULT GetCaps(DDCAPS* hal, DDCAPS* hel);
    HRESULT CreateSurface(const DDSURFACEDESC* desc, DirectDrawSurface** out);

    explicit DirectDraw1(DirectDraw* device) : device_(device) {}
    DirectDraw* device_;
};

class DirectDraw {
public:
    ULONG AddRef();
    ULONG Release();
    // null: the default display device.
    HRESULT Initialize(const GUID* device);
    HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* id, DWORD flags);
    HRESULT GetAvailableVidMem(const DDSCAPS2* caps, DWORD* total, DWORD* free);
    HRESULT GetCaps(DDCAPS* hal, DDCAPS* hel);
    HRESULT QueryVersion1(DirectDraw1** out);
    HRESULT CreateClipper(DWORD flags, DirectDrawClipper** out);
    HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, DirectDrawPalette** out);
    HRESULT CreateSurface(const DDSURFACEDESC2* desc, DirectDrawSurface** out);
    HRESULT SetCooperativeLevel(HWND window, DWORD flags);
    // Only under the exclusive level; refresh 0: the display's default.
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh, DWORD flags);
    HRESULT RestoreDisplayMode();
    // The current mode: size, refresh rate and pixel format.
    HRESULT GetDisplayMode(DDSURFACEDESC2* desc);
    // DDWAITVB_BLOCKBEGIN: returns when the next vertical blank begins.
    HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event);
    HRESULT GetVerticalBlankStatus(BOOL* inBlank);
    // DDERR_VERTICALBLANKINPROGRESS (line 0) during the blank.
    HRESULT GetScanLine(DWORD* line);

    // Inside the layer.
    DirectDraw();
    ~DirectDraw();
    void CurrentMode(int* width, int* height, DDPIXELFORMAT* format) const;
    HWND PresentWindow() const;
    void LoseSurfacesIfAsked();
    HRESULT CreateSurfaceFor(const DDSURFACEDESC2* desc, DirectDrawSurface** out);

    ULONG refs_ = 1;
    ULONGLONG lossesSeen_ = 0;  // the host's loss count when last looked at
    ULONGLONG (*lossCount_)() = nullptr;  // the host's count of display losses (its table is the program's)
    bool initialized_ = false;
    bool noBlank_ = false;
    HWND window_ = nullptr;
    DWORD level_ = 0;
    bool modeSet_ = false;
    int modeWidth_ = 0, modeHeight_ = 0, modeBits_ = 0, modeRefresh_ = 0;
    DirectDrawSurface* primary_ = nullptr;
    DWORD videoUsed_ = 0;
    std::vector<DirectDrawSurface*> surfaces_;
    std::vector<DirectDrawClipper*> clippers_;
    std::vector<DirectDrawPalette*> palettes_;
};

// Stands in for creating the class object: a new, uninitialised device.
HRESULT DirectDrawCreateObject(DirectDraw** out);

using EnumDevicesCallback = BOOL (*)(GUID* guid, char* description, char* name, void* context, void* monitor);
// Calls back once per display device (the host's display is the one device).
HRESULT DirectDrawEnumerateExA(EnumDevicesCallback callback, void* context, DWORD flags);

// GDI copies into a surface's device context (SRCCOPY only): from another
// surface's context of the same pixel size, or from a memory context holding
// a 24- or 32-bit bitmap, converted to the surface's layout (the nearest
// palette entry on 8-bit surfaces). FALSE when a context is unknown or the
// copy fails.
constexpr DWORD SRCCOPY = 0x00CC0020;
BOOL BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
BOOL GdiFlush();

// The surface creations asked of every device, oldest first, with their
// results (for tests that check where surfaces were placed).
struct SurfaceCreateRecord {
    DWORD flags;  // DDSD_*
    DWORD caps;   // as asked
    DWORD caps2;
    DWORD width, height;
    DWORD bitCount;  // of the pixel format given, 0 for none
    HRESULT result;
};
const std::vector<SurfaceCreateRecord>& DirectDrawCreateRecords();
void DirectDrawClearCreateRecords();

// Live objects of the layer, for leak checks.
int DirectDrawLiveSurfaces();
int DirectDrawLiveDevices();
int DirectDrawLiveClippers();
int DirectDrawLivePalettes();
