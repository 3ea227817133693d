// The DirectDraw screen: one global record, ScreenState, holding everything
// the engine knows about the screen (the DirectDraw object, the window
// clipper, the 8-bit palette, the capability block, the display mode and its
// colour format, the screen surfaces or the software screens, and the
// present timings), with start-up and end, display-mode changes, the screen
// surfaces, and presenting with frame pacing.
//
// All of it runs under the engine lock; the layer has no thread or lock of
// its own.
#pragma once

#include "engine/ddraw/draw_target_state.h"
#include "engine/soft/color_format.h"
#include "engine/soft/memimg.h"
#include "platform/ddraw/ddraw.h"

// One display device of the list EnumDirectDrawDevices fills.
struct DirectDrawDevice {
    GUID Guid;  // all zero for the primary display driver
    char DriverName[512];
    char Description[512];
    DWORD VideoMemory;
    int Has3D;  // the device offers texture surfaces
    int InUse;
};

struct ScreenState {
    // Objects and capabilities.
    DirectDraw* DirectDrawObject;  // null while the layer is down
    DirectDrawClipper* Clipper;
    DirectDrawPalette* Palette;    // 8-bit screens only
    DDCAPS Caps;
    DirectDrawDevice Devices[10];
    int DeviceCount;
    HWND MainWindow;
    PALETTEENTRY PaletteEntries[256];
    int OverlayFormatIndex;  // -1: none

    // Display mode and colour format.
    int ScreenWidth, ScreenHeight;  // 0 before the first mode: read as 640 x 480
    int ScreenBits;                 // 8, 16 or 32
    int ScreenRefreshRate;          // 0: the display's default
    int MemImgBits;                 // 16: software images of colour type 0, else type 1
    int CooperativeLevel;           // DDSCL_NORMAL or DDSCL_FULLSCREEN | DDSCL_EXCLUSIVE
    int DisplayModeChanged;         // 1 while the engine has set a display mode
    DDPIXELFORMAT ScreenPixelFormat;
    ColorFormat ScreenColorFormat;
    int ScreenColorClass;  // 0 5:6:5, 1 5:5:5, 2 32-bit 8:8:8, 3 any other

    // Screen surfaces.
    int MemImgScreens;  // 1: made for the software screen
    DirectDrawSurface* PrimarySurface;
    MEMIMG FrontMemImg;
    int FrontMemImgStale;  // 1: the primary shows a newer picture than FrontMemImg
    DirectDrawSurface* BackSurface;
    MEMIMG BackMemImg;
    DirectDrawSurface* ZSurface;
    MEMIMG ZMemImg;
    DirectDrawSurface* WorkSurface1;
    DirectDrawSurface* WorkSurface2;
    // The draw target and the software paint in progress (draw_target.h).
    DrawTargetState DrawTarget;
    DrawLockState DrawLock;

    // Settings and flags.
    int SoftwareMode;  // 1: software painters into memory-image screens
    int Disable3D;
    int VSyncWait;
    int EndSceneBeforeDirectDraw;
    int MmxAvailable;
    int UseBitBlt;  // 1: surface copies through GDI BitBlt, 0: BltFast
    int DirectDrawUp;

    // Timing.
    int LastModeChangeTime;
    int FrameTime;       // ms per display frame, -1 when none was found
    int PaceThreshold;   // ms, -1 while FrameTime is -1
    int LastPresentTime;
    ULONGLONG PresentCount;
};

extern ScreenState gScreenState;

// Overlay formats tried at start-up, and their display names.
extern const DDPIXELFORMAT OverlayFormatTable[4];
extern const char* const OverlayFormatNames[5];
// The palette every 8-bit screen starts with: 256 red, green, blue triples.
const BYTE (&DefaultScreenPalette())[256][3];

// 1 when the software screen is in effect (software flag on, display not 8-bit).
inline int IsSoftwareScreen() { return gScreenState.SoftwareMode == 1 && gScreenState.ScreenBits != 8 ? 1 : 0; }

// Display devices, the object, clipper and palette.
int EnumDirectDrawDevices();
BOOL EnumDirectDrawDeviceCallback(GUID* guid, char* description, char* name, void* context, void* monitor);
int CreateDirectDrawObject(DirectDraw** out);
int CreateWindowClipper(DirectDraw* object, DirectDrawClipper** out, HWND window);
int CreateScreenPalette();
int ReleaseScreenPalette();
int ApplyScreenPalette();
HRESULT SetPaletteCallback(DirectDrawSurface* surface, DDSURFACEDESC2* desc, void* context);
int ReadBmpFilePalette(const char* path, BYTE* out);
// The blend graph's 8-bit value image for the software painters, or null.
MEMIMG* GetBlendGraphImage();
// Frees the value image; the next GetBlendGraphImage makes it again.
void ForgetBlendGraphImage();
// Called wherever a graph's pixels may change outside a draw on it, so that
// the blend graph's value image is made again before its next use.
void NoteGraphPixelsChanged();

// Settings and queries.
int SetEndSceneBeforeDirectDraw(int value);
int SetVSyncWait(int wait);
int GetVSyncWait();
int SetDisable3D(int value);
int GetDisable3D();
int SetUseHardwareDraw(int use);
int GetSoftwareModeFlag();
int GetScreenSizeBody(int* width, int* height);
int GetDrawColorBits();
int GetDrawColorBitsB();
int GetDisplayModeChanged();
int SetDisplayModeChanged(int value);
const ColorFormat* GetScreenColorFormat();
const DDPIXELFORMAT* GetScreenPixelFormatBody();
DirectDraw* GetDirectDrawObject();
DirectDrawSurface* GetPrimarySurface();
DirectDrawSurface* GetBackSurface();
DirectDrawSurface* GetWorkSurface();
// The surface the draw target lies on: its own, else the back surface.
DirectDrawSurface* GetDrawTargetSurface();
// 1 in window mode while the draw target is the primary surface, else 0.
int IsDrawTargetPrimary();
const DDPIXELFORMAT* GetOverlayPixelFormat();
int GetDirectDrawCaps(DDCAPS* out);
int GetNoFlipFlag();
int SetScreenMainWindow(HWND window);

// Screen colours.
int MakeScreenColorBody(int red, int green, int blue);
int SplitScreenColor(int colour, int* red, int* green, int* blue);

// Start-up, end and display modes.
int InitDirectDraw();
int TermDirectDraw();
int SetScreenMode(int width, int height, int colourBits, int force, int refreshRate);
int SetCooperativeAndDisplayMode(DirectDraw* object, int desktopWidth, int desktopHeight, int width, int height,
                                 int colourBits, int* outBits, int* outLevel, int windowMode, int* modeChanged,
                                 HWND window);
int RestoreDesktopDisplayMode();
int SetupScreenColorFormat();

// Screen surfaces.
int CreateScreenSurfaces();
int ReleaseScreenSurfaces();
int RestoreLostScreenSurfaces();
// Sets BackMemImg up again over a lock of the whole back surface.
int SetupBackMemImgOverLock(const DDSURFACEDESC2& lock);

// Presenting and pacing.
int PresentScreenBody();
int BltBackToFront();
int WaitVSyncPaced();
int WaitVerticalBlanks(int count);
int BltSurfaceToSurface(DirectDrawSurface* dst, DirectDrawSurface* src, int x, int y, const RECT* rect, int method);
int ResetPresentCount();
int CountPresent();
ULONGLONG GetPresentCount();

// Restore after a device loss: the DirectDraw side torn down and built again
// around the graph layer's full restore. The stores behind the 2D surface
// records go with the object and come back empty, except that what a store
// still held when it was released (memory images, and surfaces that were not
// lost) is put back into its new store.
int ReleaseDirectDrawForRestore();
int ReacquireDirectDraw();
int ReleaseSurface2DImages();
int RestoreSurface2DImages();
int LeaveExclusiveForRestore();
int ResetDisplayModeForRestore();
int ReleasePaletteForRestore();
int RecreatePaletteForRestore();
int ReleaseClipperForRestore();
// Makes the window clipper for the current object; a clipper still held is
// released first.
int RecreateWindowClipper();
