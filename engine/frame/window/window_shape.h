// Window services: the window's shape made from a picture, the mouse
// cursor's visibility and position in screen pixels, and the names of files
// dropped onto the window.
#pragma once

#include "platform/window/drop.h"
#include "platform/window/region.h"
#include "platform/window/window.h"

constexpr int kDroppedFileLimit = 1000;

struct WindowShapeState {
    HRGN WindowRegion;    // setting: kept when the main window is made
    int CursorSetting;    // 1 show; else show only with the menu bar
    int CursorShown;      // the engine made the cursor visible
    char* DroppedFiles[kDroppedFileLimit];  // tracked blocks
    int DroppedFileCount;
};

extern WindowShapeState gWindowShape;

int SetWindowRegionImage(const char* path);
// The region of every non-zero pixel (rows of `pitch` bytes); null when the
// pixel size is not 1 to 4 bytes or a region cannot be made.
HRGN MakeRegionFromImage(int width, int height, const void* pixels, int pitch, int bytesPerPixel);
// Builds the region from a picture of the given bits per pixel (8, 16, 24 or
// 32; below 8 is refused) and makes it the window's shape, replacing the
// previous one: 0, or -1 with the previous shape kept.
int SetWindowRegionFromPixels(int width, int height, const void* pixels, int pitch, int bitsPerPixel);
int ShowMouseCursor(int setting);
int GetCursorShowSetting();
int GetCursorDrawPoint(int* x, int* y);
int ClearDroppedFiles();
int GetDroppedFileCount();
// The name of the index-th dropped file, or null.
const char* GetDroppedFileName(int index);

// Window procedure parts: WM_CREATE gives the window the kept region;
// WM_DROPFILES stores the names and finishes the drop; cursor and mouse
// messages hide the cursor again while it is to be hidden.
void ApplyKeptWindowRegion(HWND window);
void StoreDroppedFiles(HDROP drop);
void KeepCursorHidden();
