// The menu item list, the menu bar and menu commands.
#include "engine/frame/window/menu.h"

#include "engine/frame/base/memory_ops.h"
#include "engine/frame/window/main_window.h"
#include "engine/frame/window/message_pump.h"
#include "engine/frame/base/strings.h"
#include "engine/frame/window/window_shape.h"

// Ties a Windows menu to a flat list of its items, so that an item can be found by name or 16-bit
// id. RegisterMenuItems fills the list by walking the menu tree; the lookups then use each entry's
// owner menu and position to reach the real item. Showing the bar is separate: HideRequest holds
// the wish, IsMenuShown weighs it against window mode and mouse position, and UpdateMenuShown
// changes the window when the answer differs from BarSet. Commands from the window arrive at
// OnMenuCommand, which calls the program's callbacks.
MenuState gMenu{};

namespace {

// The one text buffer GetMenuItemInfoWithName reads item texts into.
char g_itemText[kMenuNameSize];

// Walks a menu and its sub-menus depth first and hands every named item to
// visit(menu, position, info); a result other than 0 from visit ends the walk
// with that result. -1 when an item cannot be read or the menus nest deeper
// than 32 levels.
template <typename Visit>
int WalkMenu(HMENU menu, int depth, Visit& visit)
{
    const int count = GetMenuItemCount(menu);
    // The top menu is depth 0, so depth 32 is still walked and 33 fails.
    if (count < 0 || depth > 32) {
        return -1;
    }
    for (int position = 0; position < count; ++position) {
        MENUITEMINFOA info{};
        const int kind = GetMenuItemInfoWithName(menu, position, &info);
        if (kind == -1) {
            return -1;
        }
        // Separators are skipped but still count as positions, so the position given to visit is
        // the one the menu functions expect.
        if (kind == 1) {
            continue;
        }
        const HMENU sub = info.hSubMenu;
        // The item's text sits in the shared buffer and is overwritten by the next item read, so
        // visit has to compare or copy it before returning. An item is visited before its
        // sub-menu.
        int r = visit(menu, position, info);
        if (r == 0 && sub != nullptr) {
            r = WalkMenu(sub, depth + 1, visit);
        }
        if (r != 0) {
            return r;
        }
    }
    return 0;
}

// RegisterMenuItems' walk: 0 done, 1 the list is full, -1 a failure.
int RegisterInto(HMENU menu)
{
    auto add = [](HMENU owner, int position, const MENUITEMINFOA& info) {
        // A full list returns 1, which ends the walk early. Ids keep their low 16 bits: 0x12345 is
        // stored as 0x2345.
        return AddMenuItemEntry(owner, position, static_cast<int>(info.wID & 0xFFFF), info.dwTypeData) != 0 ? 1 : 0;
    };
    return WalkMenu(menu, 0, add);
}

// The item with the name (or, without a name, the id): 1 found, 0 not there,
// -1 a failure.
int FindIn(const char* name, int id, HMENU menu, HMENU* outMenu, int* outPosition)
{
    auto match = [&](HMENU owner, int position, const MENUITEMINFOA& info) {
        // A given name decides alone and id is then ignored. Returning 1 stops the walk at the
        // first match, depth first; without a match the outputs stay untouched.
        const bool same = name != nullptr ? StrDiffers(info.dwTypeData, name) == 0
                                          : (info.wID & 0xFFFF) == static_cast<UINT>(id & 0xFFFF);
        if (!same) {
            return 0;
        }
        if (outMenu != nullptr) *outMenu = owner;
        if (outPosition != nullptr) *outPosition = position;
        return 1;
    };
    return WalkMenu(menu, 0, match);
}

int FindEntryIndex(const char* name, int id)
{
    for (int i = 0; i < gMenu.ItemCount; ++i) {
        const MenuItemEntry& e = gMenu.Items[i];
        // With duplicate names or ids the earliest entry wins.
        if (name != nullptr ? StrDiffers(e.Name, name) == 0 : e.Id == static_cast<WORD>(id & 0xFFFF)) {
            return i;
        }
    }
    return -1;
}

}  // namespace

int GetMenuItemInfoWithName(HMENU menu, int position, MENUITEMINFOA* info)
{
    MENUITEMINFOA type{};
    type.cbSize = sizeof(type);
    // The type is asked for first, on its own, so a separator returns 1 without info being
    // touched.
    type.fMask = MIIM_TYPE;
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &type)) {
        return -1;
    }
    if (type.fType & MFT_SEPARATOR) {
        return 1;
    }
    MemFill(info, 0, sizeof(*info));
    info->cbSize = sizeof(*info);
    info->fMask = MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_TYPE;
    // The text pointer is good until the next call, which reuses the buffer. Emptying the buffer
    // first keeps the previous item's text from showing through.
    info->dwTypeData = g_itemText;
    info->cch = kMenuNameSize;
    g_itemText[0] = '\0';
    if (!GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, info)) {
        return -1;
    }
    return 0;
}

int RegisterMenuItems(HMENU menu)
{
    // A full list counts as success: the items that fitted stay registered.
    return RegisterInto(menu) == -1 ? -1 : 0;
}

int AddMenuItemEntry(HMENU menu, int position, int id, const char* name)
{
    if (gMenu.ItemCount >= kMenuItemLimit) {
        return -1;
    }
    MenuItemEntry& e = gMenu.Items[gMenu.ItemCount];
    e.Menu = menu;
    e.Position = static_cast<short>(position);
    e.Id = static_cast<WORD>(id & 0xFFFF);
    StrCopyInto(e.Name, kMenuNameSize, name != nullptr ? name : "");
    ++gMenu.ItemCount;
    return 0;
}

MenuItemEntry* SearchMenuItemEntry(const char* name, int id)
{
    const int i = FindEntryIndex(name, id);
    // The pointer goes straight into the list. After DeleteMenuItemEntry closes a gap, it may
    // stand for a different entry.
    return i < 0 ? nullptr : &gMenu.Items[i];
}

int DeleteMenuItemEntry(const char* name, int id)
{
    const int i = FindEntryIndex(name, id);
    if (i < 0) {
        return -1;
    }
    // Later entries move down one place, so the order is kept: deleting B from A, B, C leaves A,
    // C. The menu itself and the positions stored in the other entries are not changed.
    for (int j = i; j + 1 < gMenu.ItemCount; ++j) {
        gMenu.Items[j] = gMenu.Items[j + 1];
    }
    --gMenu.ItemCount;
    return 0;
}

int GetFreeMenuItemId()
{
    // Starts at the item count and steps past ids in use, wrapping from 0xFFFF to 0. With ids 0, 3
    // and 4 it tries 3, then 4, and returns 5.
    int id = gMenu.ItemCount;
    while (FindEntryIndex(nullptr, id) >= 0) {
        id = (id + 1) & 0xFFFF;
    }
    return id;
}

HMENU GetOrCreateSubMenu(const char* name, int id)
{
    MenuItemEntry* e = SearchMenuItemEntry(name, id);
    if (e == nullptr) {
        return nullptr;
    }
    MENUITEMINFOA info{};
    if (GetMenuItemInfoWithName(e->Menu, e->Position, &info) == -1) {
        return nullptr;
    }
    if (info.hSubMenu != nullptr) {
        return info.hSubMenu;
    }
    HMENU sub = CreateMenu();
    if (sub == nullptr) {
        return nullptr;
    }
    MENUITEMINFOA set{};
    set.cbSize = sizeof(set);
    // Only the sub-menu is set; the item's text, id and state stay. Once attached, the new menu is
    // destroyed along with its parent, but if attaching fails it has no owner and is destroyed
    // here.
    set.fMask = MIIM_SUBMENU;
    set.hSubMenu = sub;
    if (!SetMenuItemInfoA(e->Menu, static_cast<UINT>(e->Position), TRUE, &set)) {
        DestroyMenu(sub);
        return nullptr;
    }
    return sub;
}

int FindMenuItemRecursive(const char* name, int id, HMENU menu, HMENU* outMenu, int* outPosition)
{
    if (!gMenu.MenuEnabled) {
        return -1;
    }
    return FindIn(name, id, menu, outMenu, outPosition);
}

int GetMenuItemText(int id, char* out)
{
    if (!gMenu.MenuEnabled) {
        return -1;
    }
    MenuItemEntry* e = SearchMenuItemEntry(nullptr, id);
    if (e == nullptr) {
        return -1;
    }
    MENUITEMINFOA info{};
    // A separator, which gives 1, is a failure here too. The copy below gets no size, so out needs
    // room for kMenuNameSize bytes.
    if (GetMenuItemInfoWithName(e->Menu, e->Position, &info) != 0) {
        return -1;
    }
    StrCopyInto(out, info.dwTypeData);
    return 0;
}

int IsWindowMenuEnabled()
{
    return gMenu.MenuEnabled;
}

int IsMenuBarRequested()
{
    return gMenu.HideRequest ? 0 : 1;
}

int IsMenuShown()
{
    if (GetMainWindowHwnd() == nullptr || !gMenu.MenuEnabled || gMenu.HideRequest) {
        return 0;
    }
    // Out of window mode the bar appears while the mouse is near the top, unless AlwaysShowMenu
    // keeps it up.
    return gMenu.AlwaysShowMenu == 1 || IsWindowMode() || gMenu.MouseNearTop ? 1 : 0;
}

int UpdateMenuShown(int show)
{
    if (!gMenu.MenuEnabled) {
        return 0;
    }
    // The wish is recorded even when there is no window yet, so a later call can act on it.
    gMenu.HideRequest = show == 0 ? 1 : 0;
    HWND window = GetMainWindowHwnd();
    if (window == nullptr) {
        return 0;
    }
    const int shown = IsMenuShown();
    // Leaves the window alone when nothing changes, which matters because UpdateFullScreenMenu may
    // call this again and again.
    if (shown == gMenu.BarSet) {
        return 0;
    }
    SetMenu(window, shown ? gMenu.MenuHandle : nullptr);
    if (IsWindowMode()) {
        ApplyWindowStyle();
    }
    DrawMenuBar(window);
    UpdateWindow(window);
    gMenu.BarSet = shown;
    return 0;
}

int EnableWindowMenu(int enable)
{
    const int on = enable != 0 ? 1 : 0;
    if (on == gMenu.MenuEnabled) {
        return 0;
    }
    if (on) {
        if (gMenu.MenuHandle == nullptr) {
            gMenu.MenuHandle = CreateMenu();
            if (gMenu.MenuHandle == nullptr) {
                return -1;
            }
        }
        // UpdateMenuShown returns at once for a disabled menu, so the flag goes up before the call
        // here and comes down after it in the other branch.
        gMenu.MenuEnabled = 1;
        gMenu.BarSet = 0;
        UpdateMenuShown(1);
    } else {
        if (gMenu.MenuHandle != nullptr) {
            // The bar leaves the window before its menu is destroyed, so the window does not hold
            // a dead handle.
            UpdateMenuShown(0);
            DestroyMenu(gMenu.MenuHandle);
            gMenu.MenuHandle = nullptr;
        }
        gMenu.MenuEnabled = 0;
    }
    gMenu.ItemCount = 0;
    return 0;
}

int UpdateFullScreenMenu()
{
    if (!gMenu.MenuEnabled || IsWindowMode()) {
        return 0;
    }
    int y = 0;
    GetCursorDrawPoint(nullptr, &y);
    gMenu.MouseNearTop = y <= kMenuTopZone ? 1 : 0;
    ShowMouseCursor(GetCursorShowSetting());
    // Passing the current wish back leaves HideRequest as it was; the call is there to apply the
    // new mouse position.
    UpdateMenuShown(IsMenuBarRequested());
    return 0;
}

void OnMenuCommand(WPARAM wParam)
{
    if (!gMenu.MenuEnabled) {
        return;
    }
    const WORD id = LOWORD(wParam);
    if (gMenu.CommandCallback != nullptr) {
        gMenu.CommandCallback(id);
    }
    if (gMenu.NamedCommandCallback != nullptr) {
        // The text stays empty when the id is not in the list, which can also happen if the first
        // callback has just removed the entry.
        char text[kMenuNameSize] = "";
        GetMenuItemText(id, text);
        gMenu.NamedCommandCallback(text, id);
    }
}

void ClearMenuWindowState()
{
    // Window creation calls this. BarSet at 0 makes the next UpdateMenuShown put the bar on the
    // new window if it is to be shown.
    gMenu.BarSet = 0;
    gMenu.MouseNearTop = 0;
    gMenu.ItemCount = 0;
}
