// Menus: trees of items (text, command id, state, sub-menu, or separator)
// that a window can carry as its bar (SetMenu, window.h). The window system
// keeps them as recorded state; the SDL host has no native menu bar, so
// commands reach a window only through MenuEventCommand.
#pragma once

#include "platform/window/window.h"

using UINT_PTR = std::uintptr_t;
using ULONG_PTR = std::uintptr_t;

// Item information fields (fMask).
constexpr UINT MIIM_STATE = 0x0001;
constexpr UINT MIIM_ID = 0x0002;
constexpr UINT MIIM_SUBMENU = 0x0004;
constexpr UINT MIIM_TYPE = 0x0010;
// Item types.
constexpr UINT MFT_STRING = 0x0000;
constexpr UINT MFT_SEPARATOR = 0x0800;
// AppendMenuA flags: MF_POPUP takes a sub-menu in place of the id.
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_SEPARATOR = 0x0800;

struct MENUITEMINFOA {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    void* hbmpChecked;
    void* hbmpUnchecked;
    ULONG_PTR dwItemData;
    char* dwTypeData;  // text buffer (MIIM_TYPE with MFT_STRING)
    UINT cch;          // buffer size in; text length out
    void* hbmpItem;
};

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Frees the menu and its sub-menus.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, const char* text);
// -1 for a bad menu.
int GetMenuItemCount(HMENU menu);
// The item by position (byPosition TRUE) or by command id (searched through
// the sub-menus). MIIM_TYPE copies the text into dwTypeData, at most cch - 1
// bytes and a terminator, and sets cch to the text's length; with a null
// buffer only cch is set.
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info);
BOOL DrawMenuBar(HWND window);

// The user chose the item: WM_COMMAND with the id, posted.
void MenuEventCommand(HWND window, WORD id);

// Read-outs: menus alive, and how often the window's bar was redrawn.
int LiveMenuCount();
int MenuBarRedraws(HWND window);

void MenusReset();
