// The screen state record, display devices, the DirectDraw object, the window
// clipper, the 8-bit palette, screen colours and the small settings and
// queries every other subsystem reads the screen through.
#include <cstdio>
#include <cstring>

#include "engine/ddraw/screen.h"
#include "engine/ddraw/draw_target.h"
#include "engine/d3d/d3d.h"
#include "engine/ddraw/surface2d.h"
#include "engine/ddraw/texture_draw_screen.h"
#include "engine/graphics/graph.h"
#include "engine/graphics/render_state.h"
#include "engine/graphics/surface_list.h"
#include "engine/soft/memimg.h"
#include "engine/files/file_access.h"
#include "engine/frame/start/engine_init.h"
#include "engine/frame/base/log.h"
#include "engine/frame/start/system_report.h"
#include "engine/frame/window/window_mode.h"
#include "engine/soft/render_state.h"
#include "platform/com/com.h"
#include "platform/dinput/keyboard_state.h"
#include "platform/host/host.h"
#include "platform/kernel/library.h"

// Keeps one global record of the screen and the functions that fill and read it. Device
// enumeration fills its device table, while the DirectDraw object is handed to the caller, and the
// palette code then works on the object and surfaces already stored in the record. The blend image
// near the end is a cache: GetBlendGraphImage rebuilds it when its key no longer matches, and
// NoteGraphPixelsChanged makes it stale by moving a counter. Screen size, depth and the DirectDraw
// object must be in the record before a palette is created.
ScreenState gScreenState{};

namespace {

// Puts the first character in the lowest byte, so the code reads as text in little-endian memory:
// 'U','Y','V','Y' gives 0x59565955. The casts through BYTE keep a negative char from spreading its
// sign bits.
constexpr DWORD FourCC(char a, char b, char c, char d)
{
    return static_cast<DWORD>(static_cast<BYTE>(a)) | static_cast<DWORD>(static_cast<BYTE>(b)) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(c)) << 16 | static_cast<DWORD>(static_cast<BYTE>(d)) << 24;
}

// Copies a driver string into a report field, cut to fit without splitting a
// two-byte character.
void CopyCut(char* dst, std::size_t size, const char* src)
{
    // n stays on a character boundary throughout, and the loop keeps one byte free for the
    // terminator. size must be at least 1, because the terminator is written even when nothing is
    // copied.
    std::size_t n = 0;
    while (src[n] != '\0' && n + 1 < size) {
        const BYTE c = static_cast<BYTE>(src[n]);
        // These are the lead byte ranges of Shift-JIS, where such a byte and the next form one
        // character.
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        // Stops when the second byte is missing or would take the terminator's place. With size 4
        // and "ab" followed by a two-byte character, n is 2 and 2 + 2 >= 4, so only "ab" is kept.
        if (lead && (src[n + 1] == '\0' || n + 2 >= size)) break;
        n += lead ? 2 : 1;
    }
    std::memcpy(dst, src, n);
    dst[n] = '\0';
}

// Bundles the current depth, mode and colour tables for the shared colour conversion. Format and
// palette go in as pointers into the global record, with the palette seen as bytes, four per entry
// in the order red, green, blue, flags.
ScreenColorSource ColorSource()
{
    return ScreenColorSource{gScreenState.ScreenBits, gScreenState.SoftwareMode, gScreenState.MemImgBits,
                             &gScreenState.ScreenColorFormat,
                             reinterpret_cast<const BYTE*>(gScreenState.PaletteEntries)};
}

}  // namespace

// The order is tied to OverlayFormatIndex, which picks an entry here, and to the first four names
// in OverlayFormatNames. Reordering one table means reordering the other.
const DDPIXELFORMAT OverlayFormatTable[4] = {
    {sizeof(DDPIXELFORMAT), DDPF_FOURCC, FourCC('U', 'Y', 'V', 'Y'), 0, 0, 0, 0, 0},
    {sizeof(DDPIXELFORMAT), DDPF_FOURCC, FourCC('Y', 'U', 'Y', '2'), 0, 0, 0, 0, 0},
    {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0x7C00, 0x03E0, 0x001F, 0},
    {sizeof(DDPIXELFORMAT), DDPF_RGB, 0, 16, 0xF800, 0x07E0, 0x001F, 0},
};

const char* const OverlayFormatNames[5] = {" UYVY", " YUY2", " 16-bit RGB 5:5:5 ", " 16-bit RGB 5:6:5 ", ""};

// The table is built once, on the first call, and lives until the program ends, so the returned
// reference can be kept.
const BYTE (&DefaultScreenPalette())[256][3]
{
    // A ramp of hues whose brightness grows with the index, with the fixed
    // entries set over it.
    static const auto table = [] {
        // A bare array cannot be returned by value from the lambda, so it travels inside a struct.
        struct Table {
            BYTE v[256][3];
        } t{};
        // Weights per red, green and blue: 0 takes half the level, 1 the full level, 2 three
        // quarters of it plus 64.
        static const BYTE hues[6][3] = {{1, 0, 0}, {0, 1, 2}, {1, 1, 0}, {0, 1, 0}, {1, 0, 1}, {0, 1, 1}};
        for (int i = 0; i < 256; ++i) {
            const int level = i;
            for (int c = 0; c < 3; ++c) {
                const int weight = hues[i % 6][c];
                // Index 7 uses row 1, {0, 1, 2}, and gives 3, 7 and 5 + 64 = 69. Index 100 uses
                // row 4, {1, 0, 1}, and gives 100, 50, 100.
                int value = weight == 0 ? level / 2 : (weight == 1 ? level : level * 3 / 4 + 64);
                if (value > 255) value = 255;
                t.v[i][c] = static_cast<BYTE>(value);
            }
        }
        // Each row is an index followed by red, green and blue. This has to run after the ramp,
        // which would otherwise overwrite these five entries.
        const BYTE fixed[5][4] = {{0, 0, 0, 0}, {1, 0x0E, 0, 0}, {2, 0, 0x07, 0x1C}, {160, 0x80, 0x80, 0x80},
                                  {255, 0xFF, 0xFF, 0xFF}};
        for (const auto& f : fixed) {
            t.v[f[0]][0] = f[1];
            t.v[f[0]][1] = f[2];
            t.v[f[0]][2] = f[3];
        }
        return t;
    }();
    return table.v;
}

// ---- display devices ----

int EnumDirectDrawDevices()
{
    LogAdd("DirectDraw デバイスを列挙します\n");
    LogIndent();
    // The callback looks for slots with InUse 0 and the count below relies on the same flag, so
    // entries from an earlier run must go first.
    std::memset(gScreenState.Devices, 0, sizeof gScreenState.Devices);
    HMODULE library = LoadLibraryA("DDRAW.DLL");
    if (library == nullptr) {
        LogAdd("DDRAW.DLL のロードに失敗しました\n");
        LogUnindent();
        return -1;
    }
    // The entry point is looked up at run time, so a system without it gets a logged failure and
    // -1.
    auto enumerate = reinterpret_cast<HRESULT (*)(EnumDevicesCallback, void*, DWORD)>(
        GetProcAddress(library, "DirectDrawEnumerateExA"));
    if (enumerate == nullptr) {
        FreeLibrary(library);
        LogAdd("DirectDraw デバイスの列挙用関数のポインタ取得に失敗しました\n");
        LogUnindent();
        return -1;
    }
    // The callback runs inside this call, once per device, so the table is complete when it
    // returns. The flag adds devices of secondary displays attached to the desktop.
    enumerate(EnumDirectDrawDeviceCallback, gScreenState.Devices, DDENUM_ATTACHEDSECONDARYDEVICES);
    // Slots are filled from the front without gaps, so the first unused one ends the count, which
    // is at most 10.
    int count = 0;
    while (count < 10 && gScreenState.Devices[count].InUse == 1) ++count;
    gScreenState.DeviceCount = count;
    FreeLibrary(library);
    LogUnindent();
    return 0;
}

// Opens each reported device briefly to read its name and abilities. Every path returns 1, which
// tells DirectDraw to go on, so a driver that fails to open does not hide the devices after it.
BOOL EnumDirectDrawDeviceCallback(GUID* guid, char* /*description*/, char* /*driverName*/, void* context,
                                  void* /*monitor*/)
{
    auto* devices = static_cast<DirectDrawDevice*>(context);
    CoInitialize(nullptr);
    DirectDraw* object = nullptr;
    if (FAILED(DirectDrawCreateObject(&object))) {
        CoUninitialize();
        return 1;
    }
    if (FAILED(object->Initialize(guid))) {
        // The object has to be released before CoUninitialize, which may unload the library its
        // code lives in. Each exit also balances the CoInitialize above.
        object->Release();
        CoUninitialize();
        return 1;
    }
    DirectDrawDevice* d = nullptr;
    // Takes the first free slot. Once all ten are in use, further devices are dropped without a
    // log line.
    for (int i = 0; i < 10 && d == nullptr; ++i)
        if (devices[i].InUse == 0) d = &devices[i];
    if (d == nullptr) {
        object->Release();
        CoUninitialize();
        return 1;
    }
    DDDEVICEIDENTIFIER2 id{};
    object->GetDeviceIdentifier(&id, 0);
    // DirectDraw passes a null guid for the primary display driver; it is stored as a zeroed GUID
    // because the record holds a value, not a pointer.
    if (guid != nullptr) d->Guid = *guid; else d->Guid = GUID{};
    CopyCut(d->DriverName, sizeof d->DriverName, id.szDriver);
    CopyCut(d->Description, sizeof d->Description, id.szDescription);
    DDCAPS caps{};
    // DirectDraw reads the size field to tell which form of the structure it was given, so it must
    // be set before GetCaps.
    caps.dwSize = 380;
    object->GetCaps(&caps, nullptr);
    // 3D support is inferred from the driver being able to hold texture surfaces.
    d->Has3D = (caps.ddsCaps.dwCaps & DDSCAPS_TEXTURE) != 0 ? 1 : 0;
    d->VideoMemory = caps.dwVidMemTotal;
    d->InUse = 1;
    // One line per device.
    LogFmtText("ドライバドライバ:%s ", d->DriverName);
    LogFmtText("ドライバ記述:%s ", d->Description);
    LogFmtText("３Ｄ機能の有無:%s ", d->Has3D ? "あり" : "なし");
    LogFmtText("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB ", caps.dwVidMemTotal / 1048576.0,
               caps.dwVidMemFree / 1048576.0);
    LogAdd("\n");
    object->Release();
    CoUninitialize();
    return 1;
}

// ---- the object, clipper and palette ----

int CreateDirectDrawObject(DirectDraw** out)
{
    // *out is written only on success, so after -1 the caller's pointer is unchanged. The caller
    // receives the object's reference; nothing is stored in gScreenState here.
    LogAdd("DirectDraw オブジェクトの取得を行います....  ");
    DirectDraw* object = nullptr;
    if (FAILED(DirectDrawCreateObject(&object))) {
        LogAdd("オブジェクトの取得に失敗しました\n");
        return -1;
    }
    LogAdd("成功\n");
    LogAdd("引き続き初期化処理... ");
    // A null GUID selects the active display driver.
    if (FAILED(object->Initialize(nullptr))) {
        LogAdd("DirectDrawオブジェクトの初期化に失敗しました\n");
        object->Release();
        return -1;
    }
    LogAdd("初期化に成功しました\n");
    LogAdd("ビデオカードの情報\n");
    LogIndent();
    // Holding the Non-convert key skips the driver query, for drivers that
    // do not survive it.
    if ((GetKeyState(static_cast<int>(VK_NONCONVERT)) & 0x8000) == 0) {
        DDDEVICEIDENTIFIER2 id{};
        object->GetDeviceIdentifier(&id, 0);
        // The version is four 16-bit parts, highest first: 0x0004000500060007 is logged as
        // 4.5.6.7.
        const ULONGLONG v = id.liDriverVersion;
        LogFmtAdd("ビデオカードドライバ:%s バージョン:%u.%u.%u.%u ", id.szDriver,
                  static_cast<unsigned>(v >> 48 & 0xFFFF), static_cast<unsigned>(v >> 32 & 0xFFFF),
                  static_cast<unsigned>(v >> 16 & 0xFFFF), static_cast<unsigned>(v & 0xFFFF));
        LogFmtAdd("ドライバ記述:%s ", id.szDescription);
        // These report fields are filled only when the driver was queried; with the key held they
        // keep their earlier contents.
        CopyCut(gSystemInfo.DisplayDriverName, sizeof gSystemInfo.DisplayDriverName, id.szDriver);
        CopyCut(gSystemInfo.DisplayDriverDescription, sizeof gSystemInfo.DisplayDriverDescription,
                id.szDescription);
    }
    DDSCAPS2 caps{DDSCAPS_VIDEOMEMORY, 0};
    // Both start at zero because the result of the memory query is not checked.
    DWORD total = 0, free = 0;
    object->GetAvailableVidMem(&caps, &total, &free);
    LogFmtAdd("ビデオメモリ総量:%.2fMB ビデオメモリ空き容量:%.2fMB", total / 1048576.0, free / 1048576.0);
    LogUnindent();
    gSystemInfo.TotalVideoMemory = total;
    gSystemInfo.FreeVideoMemory = free;
    *out = object;
    return 0;
}

int CreateWindowClipper(DirectDraw* object, DirectDrawClipper** out, HWND window)
{
    // The caller owns the new clipper. On failure *out is set to null; on success binding it to
    // the window makes blits follow the window's visible region.
    if (FAILED(object->CreateClipper(0, out))) {
        *out = nullptr;
        LogAdd("ＤｉｒｅｃｔＤｒａｗClipperオブジェクトの作成に失敗しました\n");
        return -1;
    }
    (*out)->SetHWnd(0, window);
    return 0;
}

int CreateScreenPalette()
{
    ScreenState& s = gScreenState;
    // Only an 8-bit screen has a palette, and an existing one is kept, so a second call changes
    // nothing.
    if (s.Palette != nullptr || s.ScreenBits != 8) return 0;
    const auto& table = DefaultScreenPalette();
    // PaletteEntries must be filled before CreatePalette, which takes its first colours from it.
    // Other code also reads this array to convert colours.
    for (int i = 0; i < 256; ++i) s.PaletteEntries[i] = {table[i][0], table[i][1], table[i][2], 0};
    if (FAILED(s.DirectDrawObject->CreatePalette(DDPCAPS_8BIT, s.PaletteEntries, &s.Palette)))
        FatalErrorExit("パレットの作成に失敗しました");
    if (IsWindowMode()) {
        // In a window the primary and back surfaces are separate objects, so each is given the
        // palette by itself.
        if (s.PrimarySurface != nullptr) s.PrimarySurface->SetPalette(s.Palette);
        if (s.BackSurface != nullptr) s.BackSurface->SetPalette(s.Palette);
    } else if (s.PrimarySurface != nullptr) {
        s.PrimarySurface->SetPalette(s.Palette);
        // In full screen the back buffers hang off the primary as attached surfaces, so the
        // callback hands them the palette.
        s.PrimarySurface->EnumAttachedSurfaces(nullptr, SetPaletteCallback);
    }
    return 0;
}

int ReleaseScreenPalette()
{
    if (gScreenState.Palette != nullptr) {
        gScreenState.Palette->Release();
        // Clearing the pointer is what lets CreateScreenPalette build a new palette later.
        gScreenState.Palette = nullptr;
    }
    return 0;
}

int ApplyScreenPalette()
{
    if (gScreenState.Palette != nullptr) {
        gScreenState.Palette->SetEntries(0, 0, 256, gScreenState.PaletteEntries);
        // Reading the entries back leaves PaletteEntries holding what the palette object now
        // contains, so colour searches agree with it.
        gScreenState.Palette->GetEntries(0, 0, 256, gScreenState.PaletteEntries);
    }
    return 0;
}

HRESULT SetPaletteCallback(DirectDrawSurface* surface, DDSURFACEDESC2* /*desc*/, void* /*context*/)
{
    // A depth buffer can be attached to the same chain and holds no colours, so it is passed over.
    if ((surface->caps_ & DDSCAPS_ZBUFFER) == 0) surface->SetPalette(gScreenState.Palette);
    // Continues the enumeration with the next attached surface.
    return 1;
}

// out needs room for 256 entries of four bytes, in the file's order of blue, green, red and a
// reserved byte. A bitmap that is not 8-bit returns 0 with out untouched; a file that cannot be
// opened or read, or lacks the BM mark, returns -1. With fewer colours in the file, the rest of
// out is left as it was.
int ReadBmpFilePalette(const char* path, BYTE* out)
{
    const FileAccessHandle file = FileAccessOpen(path, 0, 1);
    if (file == 0) return -1;
    BYTE header[14];
    BYTE info[40];
    if (FileAccessRead(header, 14, 1, file) != 1 || header[0] != 'B' || header[1] != 'M') {
        FileAccessClose(file);
        return -1;
    }
    if (FileAccessRead(info, 40, 1, file) != 1) {
        FileAccessClose(file);
        return -1;
    }
    // Bits per pixel, a little-endian word at offset 14 of the information header.
    const int bits = info[14] | info[15] << 8;
    if (bits != 8) {
        FileAccessClose(file);
        return 0;
    }
    // The colour table follows the information header, whatever its size.
    const DWORD infoSize = static_cast<DWORD>(info[0] | info[1] << 8 | info[2] << 16) | static_cast<DWORD>(info[3]) << 24;
    // Number of colours used, at offset 32. The top byte is widened before its shift so that it
    // cannot run into the sign bit of an int.
    DWORD used = static_cast<DWORD>(info[32] | info[33] << 8 | info[34] << 16) | static_cast<DWORD>(info[35]) << 24;
    // Zero means the full 256 colours in the BMP format. The upper limit keeps the read within
    // table.
    if (used == 0 || used > 256) used = 256;
    // 14 is the length of the file header: a 40-byte information header puts the table at 54, a
    // 108-byte one at 122.
    FileAccessSeek(file, static_cast<long>(14 + infoSize), 0);
    BYTE table[256 * 4];
    // The read counts items of four bytes, so a short table shows as a smaller count, and out is
    // then left alone.
    const bool whole = FileAccessRead(table, 4, used, file) == static_cast<int>(used);
    FileAccessClose(file);
    if (!whole) return -1;
    std::memcpy(out, table, used * 4);
    return 0;
}

// ---- settings and queries ----

int SetEndSceneBeforeDirectDraw(int value) { gScreenState.EndSceneBeforeDirectDraw = value; return 0; }
int SetVSyncWait(int wait) { gScreenState.VSyncWait = wait; return 0; }
int GetVSyncWait() { return gScreenState.VSyncWait; }
int SetDisable3D(int value) { gScreenState.Disable3D = value; return 0; }
int GetDisable3D() { return gScreenState.Disable3D; }
int GetSoftwareModeFlag() { return gScreenState.SoftwareMode; }

int SetUseHardwareDraw(int use)
{
    // The stored flag is the reverse of the argument: asking for hardware drawing clears software
    // mode.
    gScreenState.SoftwareMode = use == 0 ? 1 : 0;
    if (gScreenState.DirectDrawUp == 1) {
        // The target is read before the screen is set up again, so it can be selected again
        // afterwards.
        const int drawScreen = GetDrawTarget();
        // Graphs keep their pixels either in memory images or in DirectDraw surfaces, so the
        // existing ones are deleted before the mode is set up again.
        DeleteAllGraphs(0);
        SetScreenMode(-1, -1, -1, 1, -1);
        // Only these two targets are selected again. A graph used as target was deleted above and
        // its handle must not be reused.
        if (drawScreen == -4 || drawScreen == -2) SelectDrawTargetBody(drawScreen);
    }
    return 0;
}

int GetScreenSizeBody(int* width, int* height)
{
    // A size of 0 means none has been set yet, and 640 by 480 is reported instead. Either pointer
    // may be null.
    if (width != nullptr) *width = gScreenState.ScreenWidth == 0 ? 640 : gScreenState.ScreenWidth;
    if (height != nullptr) *height = gScreenState.ScreenHeight == 0 ? 480 : gScreenState.ScreenHeight;
    return 0;
}

int GetDrawColorBits() { return gScreenState.MemImgBits == 0 ? 16 : gScreenState.MemImgBits; }
int GetDrawColorBitsB() { return GetDrawColorBits(); }
int GetDisplayModeChanged() { return gScreenState.DisplayModeChanged; }
int SetDisplayModeChanged(int value) { gScreenState.DisplayModeChanged = value; return 1; }
const ColorFormat* GetScreenColorFormat() { return &gScreenState.ScreenColorFormat; }
const DDPIXELFORMAT* GetScreenPixelFormatBody() { return &gScreenState.ScreenPixelFormat; }
DirectDraw* GetDirectDrawObject() { return gScreenState.DirectDrawObject; }
DirectDrawSurface* GetPrimarySurface() { return gScreenState.PrimarySurface; }
DirectDrawSurface* GetBackSurface() { return gScreenState.BackSurface; }
DirectDrawSurface* GetWorkSurface() { return gScreenState.WorkSurface1; }

DirectDrawSurface* GetDrawTargetSurface()
{
    // A texture draw screen: what the device renders into.
    if (DirectDrawSurface* render = GetDrawTargetRenderSurface()) return render;
    // Without a selected surface, which includes the software screen, the back surface is the
    // answer.
    return gScreenState.DrawTarget.Surface != nullptr ? gScreenState.DrawTarget.Surface : GetBackSurface();
}

// ---- the blend graph's image ----
//
// The software painters weigh each pixel by one byte of an 8-bit value image
// (colour type 2). A graph's own store is a colour image (or a DirectDraw
// surface), so the blend graph's image is a value copy of that store: the
// alpha channel where the store has one (what the Direct3D path blends by),
// else the red channel. The copy covers the whole store (not only the
// graph's rectangle) and is made when first asked for after the selection,
// the store or its pixels changed.

namespace {

// The cached copy with the key it was made for. Handle, entry, store and stamp must all match
// before it is used again.
struct BlendImageCopy {
    MEMIMG image{};
    int handle = -1;
    const SurfaceData* entry = nullptr;
    const void* store = nullptr;  // the entry's pixel memory or surface
    // Starts at 0 while gGraphPixelStamp starts at 1, so a fresh record does not pass for a
    // current copy.
    unsigned stamp = 0;
};

BlendImageCopy gBlendCopy;
unsigned gGraphPixelStamp = 1;

// One channel of a pixel word widened to 8 bits, its bit pattern repeated
// into the new low bits (as the converting blitter widens).
unsigned WidenChannel(DWORD word, DWORD mask, int shift, int width)
{
    // A format without this channel yields 0.
    if (width <= 0 || mask == 0) return 0;
    const unsigned v = (word & mask) >> shift;
    if (width >= 8) return (v >> (width - 8)) & 0xFF;
    const unsigned k = 8 - static_cast<unsigned>(width);
    // Adds the value's share of the new low bits, rounded down, so that full stays full. A 5-bit
    // 31 gives 248 + 217 / 31 = 255, and 16 gives 128 + 112 / 31 = 131.
    return (v << k) + (v * ((1u << k) - 1)) / ((1u << width) - 1);
}

// Fills the value image from pixels laid out by format (palette images
// through their palette; those carry no alpha).
void FillBlendValues(MEMIMG* out, const BYTE* pixels, int pitch, const ColorFormat* format, const MEMIMG* source)
{
    // Surfaces are passed with a null source, so they take the plain format path.
    const bool palette = source != nullptr && source->PaletteFlag == 1 && source->Palette != nullptr;
    const bool alpha = !palette && format->AW > 0 && format->AM != 0;
    const int bytes = palette ? 1 : format->PixelByte;
    for (int y = 0; y < out->Height; ++y) {
        const BYTE* row = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
        BYTE* dst = out->Pixels + static_cast<std::ptrdiff_t>(y) * out->Pitch;
        for (int x = 0; x < out->Width; ++x) {
            DWORD word = 0;
            // Builds the pixel word from its low byte up, which serves formats of any byte count
            // up to four: bytes 34 12 become 0x1234.
            for (int b = 0; b < bytes; ++b) word |= static_cast<DWORD>(row[x * bytes + b]) << (8 * b);
            if (palette) {
                // The palette holds ready colour words in both widths; the one chosen must match
                // the image's colour type, because the format's masks are applied to it next.
                word = source->ColorType == MEMIMG_R5G6B5 ? source->Palette->Color16[word & 0xFF]
                                                           : source->Palette->Color32[word & 0xFF];
            }
            dst[x] = static_cast<BYTE>(alpha ? WidenChannel(word, format->AM, format->AL, format->AW)
                                             : WidenChannel(word, format->RM, format->RL, format->RW));
        }
    }
}

// True while the draw target lies in the entry's store: what is drawn may
// change the blend values at any moment.
bool DrawingIntoEntry(const SurfaceData* entry)
{
    const DrawTargetState& t = gScreenState.DrawTarget;
    // Surfaces are compared by identity. Memory images are compared by address below, since a
    // target may start partway into the store.
    if (entry->Software == 0) return entry->Surface != nullptr && t.Surface == entry->Surface;
    if (t.Image == nullptr || entry->Image.Pixels == nullptr) return false;
    const BYTE* begin = entry->Image.Pixels;
    const BYTE* end = begin + static_cast<std::ptrdiff_t>(entry->Image.Pitch) * entry->Image.Height;
    return t.Image->Pixels >= begin && t.Image->Pixels < end;
}

// Makes the copy of the entry's store; false when it cannot be had.
bool MakeBlendCopy(SurfaceData* entry)
{
    // The old copy goes first, so after a failure there is no image left to reuse. The caller
    // fills in the rest of the key once this returns true.
    FreeMemImg(&gBlendCopy.image);
    std::memset(&gBlendCopy.image, 0, sizeof gBlendCopy.image);
    gBlendCopy.entry = nullptr;
    const int w = entry->Width, h = entry->Height;
    if (w <= 0 || h <= 0) return false;
    if (entry->Software == 1) {
        if (HasMemImgPixels(&entry->Image) == 0 || entry->Image.Format == nullptr) return false;
        if (CreateMemImg(&gBlendCopy.image, w, h, MEMIMG_VALUE8) != 0) return false;
        FillBlendValues(&gBlendCopy.image, entry->Image.Pixels, entry->Image.Pitch, entry->Image.Format, &entry->Image);
        return true;
    }
    if (entry->Surface == nullptr) return false;
    // Queued device triangles may still be on their way into the surface.
    G_D3D_FlushCurrentVertexBatch();
    // With this setting on, the scene is ended before DirectDraw locks the surface.
    if (gScreenState.EndSceneBeforeDirectDraw) G_D3D_EndScene();
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // The same rectangle is passed to Unlock, which must match the one that was locked.
    const RECT all{0, 0, w, h};
    if (FAILED(entry->Surface->Lock(&all, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr))) return false;
    if (CreateMemImg(&gBlendCopy.image, w, h, MEMIMG_VALUE8) != 0) {
        // Every exit after the lock has to unlock, or the surface would stay unusable for drawing.
        entry->Surface->Unlock(&all);
        return false;
    }
    const BYTE* pixels = static_cast<const BYTE*>(desc.lpSurface);
    if (gScreenState.ScreenColorFormat.ColorBitDepth == 8) {
        // Palette indices: the red of the screen palette's entry.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                gBlendCopy.image.Pixels[static_cast<std::ptrdiff_t>(y) * gBlendCopy.image.Pitch + x] =
                    gScreenState.PaletteEntries[pixels[static_cast<std::ptrdiff_t>(y) * desc.lPitch + x]].peRed;
    } else {
        // Non-palette surfaces are read in the screen's own colour format.
        FillBlendValues(&gBlendCopy.image, pixels, static_cast<int>(desc.lPitch), &gScreenState.ScreenColorFormat,
                        nullptr);
    }
    entry->Surface->Unlock(&all);
    return true;
}

}  // namespace

// Must be called after graph pixels change, or the painters keep blending by the old copy. It
// costs only an increment; the copy is remade on the next request.
void NoteGraphPixelsChanged() { ++gGraphPixelStamp; }

void ForgetBlendGraphImage()
{
    // The pixels are freed before the reset, which would otherwise lose the pointer to them.
    FreeMemImg(&gBlendCopy.image);
    gBlendCopy = BlendImageCopy{};
}

// The value image of the blend graph for the software painters. No blend
// graph, a texture graph and a graph without a store give null.
MEMIMG* GetBlendGraphImage()
{
    if (gRenderState.BlendGraphHandle == -1) return nullptr;
    const GraphHandleData* graph = GetGraphRecord(gRenderState.BlendGraphHandle);
    if (graph == nullptr || graph->Flags.Texture != 0) return nullptr;
    // Only the first part is followed to its store, which is then copied whole.
    const Surface2D* part = GetSurface2DChecked(graph->PartHandles[0]);
    if (part == nullptr) return nullptr;
    SurfaceData* entry = GetSurfaceRecord(part->SurfaceDataHandle);
    if (entry == nullptr) return nullptr;
    const void* store = entry->Software == 1 ? static_cast<const void*>(entry->Image.Pixels)
                                             : static_cast<const void*>(entry->Surface);
    if (store == nullptr) return nullptr;
    BlendImageCopy& c = gBlendCopy;
    // The last test refuses the copy while drawing goes into the same store, so in that case each
    // request makes a new one.
    if (HasMemImgPixels(&c.image) != 0 && c.handle == gRenderState.BlendGraphHandle && c.entry == entry &&
        c.store == store && c.stamp == gGraphPixelStamp && !DrawingIntoEntry(entry)) {
        return &c.image;
    }
    if (!MakeBlendCopy(entry)) {
        ForgetBlendGraphImage();
        return nullptr;
    }
    // The key is recorded only after the copy succeeded, so an unfinished one cannot match.
    c.handle = gRenderState.BlendGraphHandle;
    c.entry = entry;
    c.store = store;
    c.stamp = gGraphPixelStamp;
    // The cache keeps ownership: the pointer holds until the next rebuild or
    // ForgetBlendGraphImage.
    return &c.image;
}
int GetNoFlipFlag() { return 0; }

int IsDrawTargetPrimary()
{
    const ScreenState& s = gScreenState;
    // The null test keeps an unset target from matching an unset primary surface. Outside window
    // mode the answer is 0.
    return IsWindowMode() == 1 && s.PrimarySurface != nullptr && s.DrawTarget.Surface == s.PrimarySurface ? 1 : 0;
}

const DDPIXELFORMAT* GetOverlayPixelFormat()
{
    int w = 0, h = 0;
    GetScreenSizeBody(&w, &h);
    // Needs at least 640 by 400 and an index from 0 to 3. An unset screen size counts as 640 by
    // 480 and passes.
    if (w < 640 || h < 400 || gScreenState.OverlayFormatIndex < 0 || gScreenState.OverlayFormatIndex > 3) return nullptr;
    return &OverlayFormatTable[gScreenState.OverlayFormatIndex];
}

int GetDirectDrawCaps(DDCAPS* out)
{
    // Copies the stored capabilities without asking the driver; out must have room for a whole
    // DDCAPS.
    std::memcpy(out, &gScreenState.Caps, sizeof(DDCAPS));
    return 0;
}

int SetScreenMainWindow(HWND window)
{
    gScreenState.MainWindow = window;
    return 0;
}

// ---- screen colours ----

int MakeScreenColorBody(int red, int green, int blue)
{
    const ScreenColorSource source = ColorSource();
    // The palette search takes the values as given; the formats keep their
    // low bytes.
    return static_cast<int>(MakeScreenColorFrom(&source, static_cast<unsigned>(red), static_cast<unsigned>(green),
                                                static_cast<unsigned>(blue)));
}

int SplitScreenColor(int colour, int* red, int* green, int* blue)
{
    const ScreenColorSource source = ColorSource();
    unsigned r = 0, g = 0, b = 0;
    // The outputs are written only after a successful split, so on -1 the caller's values are
    // unchanged.
    if (SplitScreenColorFrom(&source, static_cast<unsigned>(colour), &r, &g, &b) < 0) return -1;
    if (red != nullptr) *red = static_cast<int>(r);
    if (green != nullptr) *green = static_cast<int>(g);
    if (blue != nullptr) *blue = static_cast<int>(b);
    return 0;
}
