// The menu item list, finding items, the bar's visibility and commands.
#include "engine/frame/text/input_text_fixture.h"

#include <vector>

namespace input_text_test {
namespace {

// Builds on InputTextFixture and works on the global gMenu, which holds the bar's handle and a
// flat list of entries. Tests fill real Win32 menus with BuildFileMenu, have RegisterMenuItems
// copy them into the list, and compare the list through EntryNames.
class MenuTest : public InputTextFixture {
protected:
    // File (sub-menu: Open, separator, Exit), then Help.
    HMENU BuildFileMenu(HMENU bar)
    {
        HMENU file = CreatePopupMenu();
        AppendMenuA(file, MF_STRING, 11, "Open");
        // The separator gets no entry in the list but still takes a position, so Exit is at
        // position 2 of this menu.
        AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(file, MF_STRING, 12, "Exit");
        // With MF_POPUP the id argument carries the sub-menu's handle. From here the sub-menu
        // belongs to the bar and is destroyed along with it.
        AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
        AppendMenuA(bar, MF_STRING, 20, "Help");
        return file;
    }

    std::vector<std::string> EntryNames() const
    {
        std::vector<std::string> names;
        // Only the first ItemCount elements are valid, in the order of registration.
        for (int i = 0; i < gMenu.ItemCount; ++i) {
            names.emplace_back(gMenu.Items[i].Name);
        }
        return names;
    }
};

TEST_F(MenuTest, RegistersItemsDepthFirstWithoutSeparators)
{
    // Turning the menu on creates gMenu.MenuHandle, so it has to come before anything is appended
    // to the bar.
    ASSERT_EQ(EnableWindowMenu(1), 0);
    HMENU file = BuildFileMenu(gMenu.MenuHandle);
    ASSERT_EQ(RegisterMenuItems(gMenu.MenuHandle), 0);
    // A parent comes before its children, and the children come before the parent's next
    // neighbour.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"File", "Open", "Exit", "Help"}));
    const MenuItemEntry* exit = SearchMenuItemEntry("Exit", 0);
    ASSERT_NE(exit, nullptr);
    EXPECT_EQ(exit->Menu, file);
    EXPECT_EQ(exit->Position, 2);
    EXPECT_EQ(exit->Id, 12);
    // A null name makes the search go by id. 0x10000 + 11 is cut to 11, the id of Open.
    EXPECT_EQ(SearchMenuItemEntry(nullptr, 0x10000 + 11), SearchMenuItemEntry("Open", 0));  // low 16 bits
    EXPECT_EQ(SearchMenuItemEntry("open", 0), nullptr);  // case counts

    HMENU where = nullptr;
    int position = -1;
    // Returns 1 when found and fills in the menu that directly holds the item, here the sub-menu
    // and not the bar the search began at.
    EXPECT_EQ(FindMenuItemRecursive(nullptr, 12, gMenu.MenuHandle, &where, &position), 1);
    EXPECT_EQ(where, file);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(FindMenuItemRecursive("Help", 0, gMenu.MenuHandle, &where, &position), 1);
    EXPECT_EQ(where, gMenu.MenuHandle);
    EXPECT_EQ(position, 1);
    // Not found is 0, which differs from the -1 given while the menu is off.
    EXPECT_EQ(FindMenuItemRecursive("Nothing", 0, gMenu.MenuHandle, &where, &position), 0);

    char text[kMenuNameSize];
    EXPECT_EQ(GetMenuItemText(20, text), 0);
    EXPECT_STREQ(text, "Help");
    EXPECT_EQ(GetMenuItemText(99, text), -1);

    EXPECT_EQ(DeleteMenuItemEntry("Open", 0), 0);
    // Deleting closes the gap, and the order of the others stays.
    EXPECT_EQ(EntryNames(), (std::vector<std::string>{"File", "Exit", "Help"}));
    EXPECT_EQ(DeleteMenuItemEntry("Open", 0), -1);

    // A failing item read fails the registration.
    HeadlessFailCall("GetMenuItemInfoA", 2);
    EXPECT_EQ(RegisterMenuItems(gMenu.MenuHandle), -1);
}

TEST_F(MenuTest, RegistrationStopsAt128Items)
{
    ASSERT_EQ(EnableWindowMenu(1), 0);
    HMENU sub = CreatePopupMenu();
    // Offers 130 items in all: Sub, its 100 children and 29 more on the bar, two above the limit
    // of 128.
    for (int i = 0; i < 100; ++i) {
        AppendMenuA(sub, MF_STRING, static_cast<UINT_PTR>(1000 + i), std::string("s").append(std::to_string(i)).c_str());
    }
    AppendMenuA(gMenu.MenuHandle, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), "Sub");
    for (int i = 0; i < 29; ++i) {
        AppendMenuA(gMenu.MenuHandle, MF_STRING, static_cast<UINT_PTR>(2000 + i), std::string("t").append(std::to_string(i)).c_str());
    }
    // Reaching the limit is no error for the registration; the items beyond it are left out.
    EXPECT_EQ(RegisterMenuItems(gMenu.MenuHandle), 0);
    ASSERT_EQ(gMenu.ItemCount, kMenuItemLimit);
    // Sub is entry 0, s0 to s99 are 1 to 100, and t0 is 101, so entry 127 is t26, while t27 and
    // t28 are dropped.
    EXPECT_STREQ(gMenu.Items[127].Name, "t26");
    EXPECT_EQ(AddMenuItemEntry(nullptr, 0, 1, "more"), -1);
}

TEST_F(MenuTest, FreeIdsSkipThoseInUse)
{
    // The third argument is the id. With 3, 4 and 9 taken the answer is 5: the gap after 4 is
    // used, not the number after the largest.
    AddMenuItemEntry(nullptr, 0, 3, "a");
    AddMenuItemEntry(nullptr, 1, 4, "b");
    AddMenuItemEntry(nullptr, 2, 9, "c");
    EXPECT_EQ(GetFreeMenuItemId(), 5);
    // Setting the count to 0 empties the list. Id 0 then counts as taken like any other, which
    // gives 1.
    gMenu.ItemCount = 0;
    AddMenuItemEntry(nullptr, 0, 0, "zero");
    EXPECT_EQ(GetFreeMenuItemId(), 1);
}

TEST_F(MenuTest, SubMenusAreMadeOnDemand)
{
    ASSERT_EQ(EnableWindowMenu(1), 0);
    HMENU file = BuildFileMenu(gMenu.MenuHandle);
    RegisterMenuItems(gMenu.MenuHandle);
    // File already has a sub-menu, so its own handle comes back and nothing is created.
    EXPECT_EQ(GetOrCreateSubMenu("File", 0), file);
    HMENU help = GetOrCreateSubMenu("Help", 0);
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(IsMenu(help));
    MENUITEMINFOA info{};
    // Reads position 1 of the bar back to prove that the new sub-menu was attached to Help and not
    // merely created.
    ASSERT_EQ(GetMenuItemInfoWithName(gMenu.MenuHandle, 1, &info), 0);
    EXPECT_EQ(info.hSubMenu, help);
    EXPECT_EQ(GetOrCreateSubMenu("Missing", 0), nullptr);
    // Three results are told apart: 0 for an item with a name, 1 for a separator, and -1 for a
    // failed read in RegisterMenuItems.
    EXPECT_EQ(GetMenuItemInfoWithName(file, 1, &info), 1);  // the separator
}

TEST_F(MenuTest, OffMenuDoesNothing)
{
    HWND window = MakeMainWindow();
    HMENU other = CreateMenu();
    AppendMenuA(other, MF_STRING, 5, "Five");
    // The entry does exist in the list, so the -1 below comes from the menu being off and not from
    // a missing id.
    AddMenuItemEntry(other, 0, 5, "Five");
    char text[kMenuNameSize] = "unchanged";
    EXPECT_EQ(GetMenuItemText(5, text), -1);
    EXPECT_STREQ(text, "unchanged");
    EXPECT_EQ(FindMenuItemRecursive("Five", 0, other, nullptr, nullptr), -1);
    EXPECT_EQ(UpdateMenuShown(0), 0);
    EXPECT_EQ(gMenu.HideRequest, 0);
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_EQ(IsMenuShown(), 0);
    // This menu was never attached to a window, so nothing else would destroy it.
    DestroyMenu(other);
}

TEST_F(MenuTest, BarFollowsModeRequestAndPointer)
{
    HWND window = MakeMainWindow();
    gWin.Settings.WindowMode = 1;
    ASSERT_EQ(EnableWindowMenu(1), 0);
    EXPECT_EQ(GetMenu(window), gMenu.MenuHandle);  // window mode: shown
    EXPECT_EQ(IsMenuShown(), 1);
    // Hiding detaches the bar from the window but keeps the menu itself, so the same handle
    // returns on the next show.
    UpdateMenuShown(0);
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_EQ(IsMenuBarRequested(), 0);
    UpdateMenuShown(1);
    EXPECT_EQ(GetMenu(window), gMenu.MenuHandle);

    // Full screen: the bar and the cursor follow the pointer's height.
    gWin.Settings.WindowMode = 0;
    // With the setting at 0, the cursor should appear only together with the bar.
    ShowMouseCursor(0);
    const struct {
        int y;
        bool shown;
    } steps[] = {{59, true}, {60, false}, {0, true}, {400, false}};
    // The limit lies between 59 and 60. The rows alternate between shown and hidden, so the bar
    // and the cursor have to change back as well as forth.
    for (const auto& s : steps) {
        SetCursorPos(10, s.y);
        UpdateFullScreenMenu();
        EXPECT_EQ(GetMenu(window) != nullptr, s.shown) << s.y;
        EXPECT_EQ(CursorDisplayCount() >= 0, s.shown) << s.y;
    }
    // With the cursor setting 1 the cursor stays while the bar goes.
    ShowMouseCursor(1);
    SetCursorPos(10, 300);
    UpdateFullScreenMenu();
    EXPECT_EQ(GetMenu(window), nullptr);
    EXPECT_GE(CursorDisplayCount(), 0);

    EXPECT_EQ(EnableWindowMenu(0), 0);
    EXPECT_EQ(gMenu.MenuHandle, nullptr);
    // Turning the menu off must also release what the bar owned.
    EXPECT_EQ(LiveMenuCount(), 0);
}

// Global, because the callbacks below are lambdas without captures.
std::vector<std::string> g_commands;

TEST_F(MenuTest, CommandsReachBothCallbacks)
{
    HWND window = MakeMainWindow();
    gWin.Settings.WindowMode = 1;
    g_commands.clear();
    gMenu.CommandCallback = [](WORD id) { g_commands.push_back("id " + std::to_string(id)); };
    gMenu.NamedCommandCallback = [](const char* name, WORD id) {
        g_commands.push_back(std::string(name) + " " + std::to_string(id));
    };
    // Sent while the menu is still off; Pump runs before the check, so a command that was merely
    // queued would be noticed too.
    MenuEventCommand(window, 12);
    Pump();
    EXPECT_TRUE(g_commands.empty());  // the menu is off
    ASSERT_EQ(EnableWindowMenu(1), 0);
    BuildFileMenu(gMenu.MenuHandle);
    RegisterMenuItems(gMenu.MenuHandle);
    MenuEventCommand(window, 12);
    Pump();
    // The callback with the id runs first. The name Exit is looked up by id, which is why the
    // items were registered before the command was sent.
    EXPECT_EQ(g_commands, (std::vector<std::string>{"id 12", "Exit 12"}));
}

}  // namespace
}  // namespace input_text_test
