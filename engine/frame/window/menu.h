// The main window's menu bar: a flat list of its items (for finding them by
// text or id), the commands handed to the program's callbacks, and whether
// the bar is shown (always in window mode; in full screen while the mouse is
// near the top edge, or always with the always-show setting). While the menu
// is off every operation does nothing.
#pragma once

#include "platform/window/menu.h"
#include "platform/window/window.h"

constexpr int kMenuItemLimit = 128;
constexpr int kMenuNameSize = 128;
// Full screen: the bar shows while the pointer's y is at most this.
constexpr int kMenuTopZone = 59;

struct MenuItemEntry {
    HMENU Menu;     // the menu (or sub-menu) holding the item
    short Position; // its position there
    WORD Id;
    char Name[kMenuNameSize];
};

using MenuCommandCallback = void (*)(WORD id);
using MenuNamedCommandCallback = void (*)(const char* name, WORD id);

struct MenuState {
    // Settings, kept when the main window is made.
    HMENU MenuHandle;
    int MenuEnabled;
    MenuCommandCallback CommandCallback;
    MenuNamedCommandCallback NamedCommandCallback;
    int HideRequest;
    int AlwaysShowMenu;
    // State of the window.
    int BarSet;        // the bar is attached now
    int MouseNearTop;  // full screen: the pointer is in the top zone
    MenuItemEntry Items[kMenuItemLimit];
    int ItemCount;
};

extern MenuState gMenu;

int EnableWindowMenu(int enable);
int IsWindowMenuEnabled();
int UpdateMenuShown(int show);
int IsMenuBarRequested();
int IsMenuShown();
int UpdateFullScreenMenu();
int GetMenuItemInfoWithName(HMENU menu, int position, MENUITEMINFOA* info);
int FindMenuItemRecursive(const char* name, int id, HMENU menu, HMENU* outMenu, int* outPosition);
int RegisterMenuItems(HMENU menu);
int AddMenuItemEntry(HMENU menu, int position, int id, const char* name);
int DeleteMenuItemEntry(const char* name, int id);
MenuItemEntry* SearchMenuItemEntry(const char* name, int id);
int GetFreeMenuItemId();
HMENU GetOrCreateSubMenu(const char* name, int id);
int GetMenuItemText(int id, char* out);

// WM_COMMAND while the menu is on: the callbacks with the id (and the text).
void OnMenuCommand(WPARAM wParam);
// Window creation: forgets the bar state and the item list, keeping the
// settings.
void ClearMenuWindowState();
