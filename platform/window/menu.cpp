// Menu trees and their items.
#include "platform/window/menu.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace {

// Keeps menus as lists of items in one table, keyed by the number inside the handle and guarded by
// one mutex. A sub-menu is a table entry of its own that the parent's item names by handle, so
// walking a tree means looking up each handle again. The public calls take the mutex and then use
// the tree helpers, which must not lock it a second time. Nothing is drawn here: bar redraws are
// counted, and a chosen command is posted to the window.
struct Item {
    UINT type = MFT_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU subMenu = nullptr;
    std::string text;
};

struct Menus {
    std::mutex mutex;
    std::map<std::uintptr_t, std::vector<Item>> menus;
    std::map<std::uintptr_t, int> redraws;
    // Handles are plain numbers, 0x50000, 0x50004 and so on, not addresses. MenusReset leaves this
    // counter alone, so a handle from before a reset does not come to name a newer menu.
    std::uintptr_t next = 0x50000;
};

Menus& M()
{
    static Menus* const m = new Menus();
    return *m;
}

std::uintptr_t Key(const void* p)
{
    return reinterpret_cast<std::uintptr_t>(p);
}

HMENU Create()
{
    if (HostFaultPoint("CreateMenu")) {
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(M().mutex);
    const std::uintptr_t id = M().next;
    M().next += 4;
    // Indexing inserts an empty item list; that entry is what makes the handle a live menu.
    M().menus[id];
    return reinterpret_cast<HMENU>(id);
}

// Under the mutex.
Item* FindItem(HMENU menu, UINT item, bool byPosition, int depth = 0)
{
    auto it = M().menus.find(Key(menu));
    // The depth limit ends the walk when menus contain each other, which AppendMenuA does not
    // prevent.
    if (it == M().menus.end() || depth > 32) {
        return nullptr;
    }
    std::vector<Item>& items = it->second;
    if (byPosition) {
        return item < items.size() ? &items[item] : nullptr;
    }
    // The search goes depth first and the first match wins: an id inside an earlier sub-menu is
    // found before the same id further down this level.
    for (Item& i : items) {
        // Items that open a sub-menu, and separators, cannot be found by id, only by position.
        // Separators appended here keep id 0 and would otherwise answer a search for 0.
        if (i.subMenu == nullptr && i.type != MFT_SEPARATOR && i.id == item) {
            return &i;
        }
        if (i.subMenu != nullptr) {
            if (Item* found = FindItem(i.subMenu, item, false, depth + 1)) {
                return found;
            }
        }
    }
    return nullptr;
}

void DestroyTree(std::uintptr_t menu, int depth)
{
    auto it = M().menus.find(menu);
    if (it == M().menus.end() || depth > 32) {
        return;
    }
    // The entry is taken out before its sub-menus are visited, so a sub-menu that leads back here
    // finds nothing and the recursion ends.
    std::vector<Item> items = std::move(it->second);
    M().menus.erase(it);
    for (const Item& i : items) {
        if (i.subMenu != nullptr) {
            DestroyTree(Key(i.subMenu), depth + 1);
        }
    }
}

}  // namespace

HMENU CreateMenu()
{
    return Create();
}

HMENU CreatePopupMenu()
{
    return Create();
}

BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    if (M().menus.count(Key(menu)) == 0) {
        return FALSE;
    }
    DestroyTree(Key(menu), 0);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    return M().menus.count(Key(menu)) != 0 ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrSubMenu, const char* text)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    auto it = M().menus.find(Key(menu));
    if (it == M().menus.end()) {
        return FALSE;
    }
    Item item;
    // The separator flag wins over MF_POPUP; text and id are then ignored.
    if (flags & MF_SEPARATOR) {
        item.type = MFT_SEPARATOR;
    } else {
        item.text = text == nullptr ? "" : text;
        if (flags & MF_POPUP) {
            item.subMenu = reinterpret_cast<HMENU>(idOrSubMenu);
            // The sub-menu must already be live. On failure the item has not been added yet, so
            // the menu stays as it was.
            if (M().menus.count(idOrSubMenu) == 0) {
                return FALSE;
            }
        } else {
            item.id = static_cast<UINT>(idOrSubMenu);
        }
    }
    it->second.push_back(std::move(item));
    return TRUE;
}

int GetMenuItemCount(HMENU menu)
{
    if (HostFaultPoint("GetMenuItemCount")) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(M().mutex);
    auto it = M().menus.find(Key(menu));
    return it == M().menus.end() ? -1 : static_cast<int>(it->second.size());
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOA* info)
{
    if (info == nullptr || HostFaultPoint("GetMenuItemInfoA")) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(M().mutex);
    // The pointer leads into the menu's vector and holds only while the mutex is held, as an
    // append may move the items.
    const Item* i = FindItem(menu, item, byPosition != FALSE);
    if (i == nullptr) {
        return FALSE;
    }
    if (info->fMask & MIIM_STATE) {
        info->fState = i->state;
    }
    if (info->fMask & MIIM_ID) {
        info->wID = i->id;
    }
    if (info->fMask & MIIM_SUBMENU) {
        info->hSubMenu = i->subMenu;
    }
    if (info->fMask & MIIM_TYPE) {
        info->fType = i->type;
        if (i->type != MFT_SEPARATOR) {
            if (info->dwTypeData != nullptr && info->cch > 0) {
                // With the text "Open" and cch 3, two bytes are copied, giving "Op" and a
                // terminator, and cch then becomes 4. A caller that reuses the structure must set
                // cch to its buffer size again.
                const std::size_t n = std::min<std::size_t>(i->text.size(), info->cch - 1);
                i->text.copy(info->dwTypeData, n);
                info->dwTypeData[n] = '\0';
            }
            info->cch = static_cast<UINT>(i->text.size());
        }
    }
    return TRUE;
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFOA* info)
{
    if (info == nullptr) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(M().mutex);
    Item* i = FindItem(menu, item, byPosition != FALSE);
    if (i == nullptr) {
        return FALSE;
    }
    // Checked before any field is written, so a refused call changes nothing. A null sub-menu
    // passes and turns the item back into a plain one.
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu != nullptr && M().menus.count(Key(info->hSubMenu)) == 0) {
        return FALSE;
    }
    if (info->fMask & MIIM_STATE) {
        i->state = info->fState;
    }
    if (info->fMask & MIIM_ID) {
        i->id = info->wID;
    }
    if (info->fMask & MIIM_SUBMENU) {
        i->subMenu = info->hSubMenu;
    }
    if (info->fMask & MIIM_TYPE) {
        i->type = info->fType;
        // A null text keeps the old one, so the type can be changed alone.
        if (info->fType != MFT_SEPARATOR && info->dwTypeData != nullptr) {
            i->text = info->dwTypeData;
        }
    }
    return TRUE;
}

BOOL DrawMenuBar(HWND window)
{
    if (!IsWindow(window)) {
        return FALSE;
    }
    std::lock_guard<std::mutex> lock(M().mutex);
    ++M().redraws[Key(window)];
    return TRUE;
}

void MenuEventCommand(HWND window, WORD id)
{
    PostMessageA(window, WM_COMMAND, id, 0);
}

int LiveMenuCount()
{
    std::lock_guard<std::mutex> lock(M().mutex);
    return static_cast<int>(M().menus.size());
}

int MenuBarRedraws(HWND window)
{
    std::lock_guard<std::mutex> lock(M().mutex);
    auto it = M().redraws.find(Key(window));
    return it == M().redraws.end() ? 0 : it->second;
}

void MenusReset()
{
    std::lock_guard<std::mutex> lock(M().mutex);
    M().menus.clear();
    M().redraws.clear();
}
