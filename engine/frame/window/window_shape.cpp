// Window shape, cursor and dropped files.
#include "engine/frame/window/window_shape.h"

#include "engine/frame/base/heap.h"
#include "engine/frame/window/menu.h"
#include "engine/graphics/image_loader.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "platform/window/pointer.h"

// Keeps the window's region, the cursor setting and the dropped file names in one global state. A
// picture becomes a shape in steps: the bitmap is loaded, its runs of non-zero pixels are joined
// into a region, and the handle is stored and given to the main window if there is one. A window
// made later gets it through ApplyKeptWindowRegion. Names from successive drops add up until
// ClearDroppedFiles frees them.
WindowShapeState gWindowShape{};

namespace {

// Every byte of the pixel counts, so at 4 bytes a black pixel with alpha 255 is opaque, and at 1
// byte index 0 is transparent whatever its palette colour.
bool Transparent(const BYTE* p, int bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1:
        return p[0] == 0;
    case 2:
        return (p[0] | p[1]) == 0;
    case 3:
        return (p[0] | p[1] | p[2]) == 0;
    default:
        return (p[0] | p[1] | p[2] | p[3]) == 0;
    }
}

void ReplaceRegion(HRGN region)
{
    if (gWindowShape.WindowRegion != nullptr) {
        DeleteObject(gWindowShape.WindowRegion);
    }
    gWindowShape.WindowRegion = region;
    HWND window = GetMainWindowHwnd();
    if (window != nullptr) {
        SetWindowRgn(window, region, TRUE);
    }
}

}  // namespace

HRGN MakeRegionFromImage(int width, int height, const void* pixels, int pitch, int bytesPerPixel)
{
    if (bytesPerPixel < 1 || bytesPerPixel > 4 || pixels == nullptr) {
        return nullptr;
    }
    HRGN region = CreateRectRgn(0, 0, 0, 0);
    if (region == nullptr) {
        return nullptr;
    }
    const BYTE* row = static_cast<const BYTE*>(pixels);
    for (int y = 0; y < height; ++y, row += pitch) {
        int runStart = -1;
        // x runs one past the last column so that a run touching the right edge is closed too.
        // With width 5 and opaque pixels 1, 2 and 4 the runs are [1,3) and [4,5); the width test
        // comes first, so column 5 is not read.
        for (int x = 0; x <= width; ++x) {
            const bool opaque = x < width && !Transparent(row + x * bytesPerPixel, bytesPerPixel);
            if (opaque && runStart < 0) {
                runStart = x;
            } else if (!opaque && runStart >= 0) {
                HRGN run = CreateRectRgn(runStart, y, x, y + 1);
                if (run != nullptr) {
                    CombineRgn(region, region, run, RGN_OR);
                    DeleteObject(run);
                }
                runStart = -1;
            }
        }
    }
    return region;
}

int SetWindowRegionFromPixels(int width, int height, const void* pixels, int pitch, int bitsPerPixel)
{
    if (bitsPerPixel < 8) {
        return -1;
    }
    HRGN region = MakeRegionFromImage(width, height, pixels, pitch, bitsPerPixel / 8);
    if (region == nullptr) {
        return -1;
    }
    ReplaceRegion(region);
    return 0;
}

int SetWindowRegionImage(const char* path)
{
    if (path == nullptr) {
        if (gWindowShape.WindowRegion != nullptr) {
            DeleteObject(gWindowShape.WindowRegion);
            gWindowShape.WindowRegion = nullptr;
            HWND window = GetMainWindowHwnd();
            if (window != nullptr) {
                SetWindowRgn(window, nullptr, TRUE);
            }
        }
        return 0;
    }
    HBITMAP dib = CreateDibFromFile(path);
    if (dib == nullptr) {
        return -1;
    }
    BITMAP header{};
    int result = -1;
    if (GetObjectA(dib, sizeof(header), &header) != 0) {
        // DIB rows fill whole 4-byte units: 3 pixels of 24 bits take 9 bytes, rounded up to 12.
        const int pitch = (header.bmWidthBytes + 3) & ~3;
        result = SetWindowRegionFromPixels(header.bmWidth, header.bmHeight, header.bmBits, pitch, header.bmBitsPixel);
    }
    // bmBits belongs to the bitmap, so it is deleted after the region has been built from it.
    DeleteObject(dib);
    return result;
}

void ApplyKeptWindowRegion(HWND window)
{
    if (gWindowShape.WindowRegion != nullptr) {
        SetWindowRgn(window, gWindowShape.WindowRegion, FALSE);
    }
}

int ShowMouseCursor(int setting)
{
    gWindowShape.CursorSetting = setting;
    // The menu bar overrides a hidden setting, so the result can change with the same setting once
    // the menu appears or goes.
    const int show = setting == 1 || IsMenuShown() ? 1 : 0;
    if (show == gWindowShape.CursorShown) {
        return 0;
    }
    if (show) {
        // Windows shows the cursor while its display count is 0 or more. From -3 the calls give
        // -2, -1 and 0, and the loop ends.
        while (ShowCursor(TRUE) < 0) {
        }
    } else {
        while (ShowCursor(FALSE) >= 0) {
        }
    }
    HWND window = GetMainWindowHwnd();
    if (window != nullptr) {
        PostMessageA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window), 0);
    }
    gWindowShape.CursorShown = show;
    return 0;
}

int GetCursorShowSetting()
{
    return gWindowShape.CursorSetting;
}

void KeepCursorHidden()
{
    if (gWindowShape.CursorShown) {
        return;
    }
    SetCursor(nullptr);
    // The call runs at least once, so the count sinks by one on each pass here; the loop in
    // ShowMouseCursor climbs back from whatever depth was reached.
    while (ShowCursor(FALSE) >= 0) {
    }
}

int GetCursorDrawPoint(int* x, int* y)
{
    POINT p{};
    GetCursorPos(&p);
    int px = p.x;
    int py = p.y;
    if (IsWindowMode()) {
        RECT client{};
        GetClientScreenRect(&client);
        double scale = GetWindowScale();
        if (scale <= 0.0) {
            scale = 1.0;
        }
        // With the client area at 100 and scale 2.0, a cursor at 300 gives 100. Nothing is
        // clamped: left of or above the client area the result can be negative.
        px = static_cast<int>((p.x - client.left) / scale);
        py = static_cast<int>((p.y - client.top) / scale);
    }
    if (x != nullptr) *x = px;
    if (y != nullptr) *y = py;
    return 0;
}

void StoreDroppedFiles(HDROP drop)
{
    const UINT count = DragQueryFileA(drop, DROP_QUERY_COUNT, nullptr, 0);
    for (UINT i = 0; i < count && gWindowShape.DroppedFileCount < kDroppedFileLimit; ++i) {
        // Without a buffer the call gives the length without the terminating zero, hence the extra
        // byte below.
        const UINT length = DragQueryFileA(drop, i, nullptr, 0);
        auto* name = static_cast<char*>(AllocTrackedBlock(static_cast<int>(length) + 1, __FILE__, __LINE__));
        if (name == nullptr) {
            break;
        }
        DragQueryFileA(drop, i, name, length + 1);
        gWindowShape.DroppedFiles[gWindowShape.DroppedFileCount++] = name;
    }
    DragFinish(drop);
}

int ClearDroppedFiles()
{
    for (int i = 0; i < gWindowShape.DroppedFileCount; ++i) {
        FreeTrackedBlock(gWindowShape.DroppedFiles[i]);
        gWindowShape.DroppedFiles[i] = nullptr;
    }
    gWindowShape.DroppedFileCount = 0;
    return 0;
}

int GetDroppedFileCount()
{
    return gWindowShape.DroppedFileCount;
}

// The name stays owned by the state; the pointer is valid until ClearDroppedFiles.
const char* GetDroppedFileName(int index)
{
    return index >= 0 && index < gWindowShape.DroppedFileCount ? gWindowShape.DroppedFiles[index] : nullptr;
}
