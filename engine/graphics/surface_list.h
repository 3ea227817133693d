// The surface list: the one table of pixel stores the 2D surface records and
// the 3D texture pieces share. Each entry holds one store, chosen when the
// entry is made: a Direct3D texture, a plain off-screen DirectDraw surface,
// or a system-memory image for the software painters. Several records may
// share an entry; the entry counts its users, and the last user to go
// deletes it. The list also locks entries for pixel access, fills them, sets
// their colour keys and notices when their DirectDraw surfaces were lost.
//
// Everything runs under the engine lock.
#pragma once

#include "engine/frame/base/handles.h"
#include "engine/soft/memimg.h"
#include "platform/ddraw/ddraw.h"

// How a graph's pixels are to be stored: eight one-byte flags, in this order.
struct GraphCreateFlags {
    BYTE Texture;        // a Direct3D texture
    BYTE AlphaChFlag;    // the pixels carry alpha
    BYTE DrawValid;      // the store can be drawn into
    BYTE SystemMemory;   // asked: a memory image; after creation: the surface lies in system memory
    BYTE AlphaTestFlag;  // transparency by colour key or alpha test
    BYTE ColorBitDepth;  // 16 or 32 (8: plain surfaces on a palette screen)
    BYTE Reserved;       // always 0
    BYTE Palette;        // the memory image has a palette
};
static_assert(sizeof(GraphCreateFlags) == 8);

// Format indices of the stores that are not textures.
constexpr int SURFACE_FORMAT_PLAIN = 9;
constexpr int SURFACE_FORMAT_MEMIMG16 = 10;
constexpr int SURFACE_FORMAT_MEMIMG16_ALPHA = 11;
constexpr int SURFACE_FORMAT_MEMIMG32 = 12;
constexpr int SURFACE_FORMAT_MEMIMG32_ALPHA = 13;

// Entries and 2D records keep sizes and places in 16 bits: no side is
// longer, and none is empty.
constexpr int SURFACE_SIDE_MAX = 65535;
inline bool SurfaceSideFits(int side) { return side >= 1 && side <= SURFACE_SIDE_MAX; }

struct SurfaceData {
    int check;
    int* DeletionFlag;  // set to 1 when the entry is deleted
    GraphCreateFlags Flags;
    int Software;     // 1: the store is Image
    int FormatIndex;  // texture format index, or one of SURFACE_FORMAT_*
    int ZBuffer;      // 1: a depth buffer is attached
    DirectDrawSurface* Surface;
    MEMIMG Image;
    DirectDrawSurface* ZSurface;
    MEMIMG ZImage;
    DWORD ColorKey;  // 0x00RRGGBB
    WORD Width, Height;
    int UserCount;
    int LockedPitch;
    BYTE* LockedPixels;
    int LockCount;
    RECT LockedRect;    // the rectangle of the first lock
    int LockedAllOver;  // 1: the first lock took the whole store
};

using SurfaceDataTableType = HandleTable<SurfaceData, HANDLE_TYPE_SURFACE_DATA, SURFACE_DATA_HANDLE_LIMIT>;
extern SurfaceDataTableType SurfaceDataTable;

int AddSurfaceListEntry(int userCount, int width, int height, DWORD colourKey, const GraphCreateFlags* flags);
int DeleteSurfaceListEntry(int handle);
int AddSurfaceRef(int handle);      // the new user count, or -1
int ReleaseSurfaceRef(int handle);  // the new user count, or -1; the caller deletes the entry at 0
SurfaceData* GetSurfaceRecord(int handle);
int CreateSurfaceObject(int handle);
int ReleaseSurfaceObject(int handle);
int SetSurfaceColorKey(int handle);
// -1 when the entry's surface had been lost (it is restored, its pixels are
// gone), 0 otherwise.
int RestoreLostSurface(int handle);
// Gives the pixels of rect (null: the whole store). 0; -2 for a nested lock
// of the same rectangle (the first lock's pointer is given); -1 on failure,
// also for a nested lock of another rectangle. The format is given out even
// when the lock fails.
int LockSurfaceData(int handle, int* pitch, void** pixels, int writeOnly, const RECT* rect,
                    const ColorFormat** format);
int UnlockSurfaceData(int handle, const RECT* rect);
// rect (null: the whole entry) is in the entry's pixels.
int FillSurfaceData(int handle, int r, int g, int b, int a, const RECT* rect = nullptr);
int DeleteAllSurfaceData();
int SetSurfaceZBuffer(int handle, int flag);

// Empties the table for a new start of the graphics manager, keeping the
// check counter running so that handles from before are refused. Entries
// still in it are forgotten, not released (they are deleted before).
void ClearSurfaceDataTable();
