// Files dropped onto a window: one drop carries a list of Windows paths
// (Shift-JIS) and arrives as WM_DROPFILES with the drop in wParam; the
// receiver reads the names and finishes the drop, which frees it.
#pragma once

#include "platform/window/window.h"

struct HDROP__;
using HDROP = HDROP__*;

constexpr UINT DROP_QUERY_COUNT = 0xFFFFFFFF;

// index DROP_QUERY_COUNT: the number of files. Otherwise with a null buffer
// the name's length without its terminator, else the name copied (at most
// size - 1 bytes and a terminator) and the bytes copied. 0 for a bad drop or
// index.
UINT DragQueryFileA(HDROP drop, UINT index, char* buffer, UINT size);
void DragFinish(HDROP drop);

// The user dropped files onto the window: WM_DROPFILES, posted.
void DropEventFiles(HWND window, const char* const* paths, int count);

// Drops made and not finished yet.
int LiveDropCount();

void DropsReset();
