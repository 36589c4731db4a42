// The menus in this process (the win32 build, under Wine; menus cannot be read from another
// process there): the menu bar made from the command table, the shortcut texts of the
// user's map as a menu opens, the state table's enabling and check marks, the numbered
// lists in their id ranges.
#include "gui/commands/menus_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <map>

#include "gui/commands/shortcut_map.h"

namespace kavo::gui {
namespace {

// The popups of the bar by their first item's id, opened as WM_INITMENUPOPUP would.
std::map<std::u16string, HMENU> Popups(HMENU bar) {
    std::map<std::u16string, HMENU> popups;
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
        popups[MenuItemText(bar, i)] = GetSubMenu(bar, i);
    }
    return popups;
}

int PositionOf(HMENU menu, UINT id) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (GetMenuItemID(menu, i) == id) {
            return i;
        }
    }
    return -1;
}

std::u16string TextOf(HMENU menu, UINT id) {
    const int at = PositionOf(menu, id);
    return at < 0 ? u"<missing>" : MenuItemText(menu, at);
}

UINT StateOf(HMENU menu, UINT id) {
    return GetMenuState(menu, id, MF_BYCOMMAND) & (MF_GRAYED | MF_CHECKED);
}

TEST(Menus, ShortcutTextsComeFromTheUsersMap) {
    ShortcutMap map(AcceleratorTable());
    ASSERT_TRUE(map.Set(kCmdReload, {kModCtrl, 'K'}));  // F6 -> Ctrl+K
    ASSERT_TRUE(map.Set(kCmdCopy, {0, 0}));             // no shortcut at all
    HMENU bar = CreateMenuBarMenu(false, map);
    ASSERT_NE(bar, nullptr);
    std::map<std::u16string, HMENU> popups = Popups(bar);
    ASSERT_TRUE(popups.count(u"&Edit"));
    ASSERT_TRUE(popups.count(u"D&atabase"));
    ASSERT_TRUE(popups.count(u"&Search"));
    HMENU edit = popups[u"&Edit"];
    HMENU database = popups[u"D&atabase"];
    HMENU search = popups[u"&Search"];
    PutShortcutTexts(edit, map);
    PutShortcutTexts(database, map);
    PutShortcutTexts(search, map);
    EXPECT_EQ(TextOf(edit, kCmdCopyName), u"Copy Na&me\tCtrl + Shift + C");
    EXPECT_EQ(TextOf(edit, kCmdCopyFullName), u"Copy &Full Name\tCtrl + Shift + Alt + C");
    EXPECT_EQ(TextOf(edit, kCmdCopy), u"&Copy");
    EXPECT_EQ(TextOf(database, kCmdReload), u"&Reload\tCtrl + K");
    EXPECT_EQ(TextOf(database, kCmdBuildAll), u"Build Al&l\t" + KeyNameOf(0x76));
    EXPECT_EQ(TextOf(search, kCmdGoBack), u"Go &Back\tAlt + Left");
    EXPECT_EQ(TextOf(search, kCmdNewSearch), u"&New Search\tCtrl + N");
    // The key names are the keyboard's own.
    EXPECT_EQ(KeyNameOf('C'), u"C");
    EXPECT_FALSE(KeyNameOf(0x76).empty());
    DestroyMenu(bar);
}

TEST(Menus, StatesFollowTheWindow) {
    ShortcutMap map(AcceleratorTable());
    HMENU bar = CreateMenuBarMenu(true, map);
    std::map<std::u16string, HMENU> popups = Popups(bar);
    HMENU file = popups[u"&File"];
    HMENU view = popups[u"&View"];
    HMENU search = popups[u"&Search"];
    HMENU tools = popups[u"&Tools"];
    HMENU database = popups[u"D&atabase"];
    ASSERT_TRUE(file && view && search && tools && database);
    EXPECT_GE(PositionOf(file, kCmdExit), 0);  // close to tray adds Exit
    // The Clean submenu holds Clean All.
    HMENU clean = nullptr;
    for (int i = 0; i < GetMenuItemCount(database); ++i) {
        HMENU sub = GetSubMenu(database, i);
        if (sub && PositionOf(sub, kCmdCleanAll) >= 0) {
            clean = sub;
        }
    }
    ASSERT_NE(clean, nullptr);
    struct Case {
        MenuState state;
        HMENU menu;
        UINT id;
        UINT expected;
    };
    MenuState idle;
    MenuState busy;
    busy.build_running = true;
    busy.database_files = true;
    MenuState ready;
    ready.database_files = true;
    ready.back = true;
    ready.status_bar = false;
    ready.group_colors = true;
    ready.previewer_open = true;
    const Case cases[] = {
        {idle, view, kCmdStatusBar, MF_CHECKED},
        {ready, view, kCmdStatusBar, 0},
        {ready, view, kCmdAltRowColors, MF_CHECKED},
        {ready, tools, kCmdPreviewWindow, MF_CHECKED},
        {idle, tools, kCmdPreviewWindow, 0},
        {idle, clean, kCmdCleanAll, MF_GRAYED},  // no database files
        {ready, clean, kCmdCleanAll, 0},
        {busy, clean, kCmdCleanAll, MF_GRAYED},  // a build runs
        {busy, database, kCmdBuildAll, MF_GRAYED},
        {ready, database, kCmdBuildAll, 0},
        {idle, search, kCmdGoBack, MF_GRAYED},
        {ready, search, kCmdGoBack, 0},
        {ready, search, kCmdGoForward, MF_GRAYED},
    };
    for (const Case& c : cases) {
        PutMenuStates(c.menu, c.state);
        EXPECT_EQ(StateOf(c.menu, c.id), c.expected) << c.id;
    }
    DestroyMenu(bar);
}

TEST(Menus, ListsAreNumberedInTheirRange) {
    ShortcutMap map(AcceleratorTable());
    HMENU bar = CreateMenuBarMenu(false, map);
    HMENU search = Popups(bar)[u"&Search"];
    HMENU recent = nullptr;
    for (int i = 0; i < GetMenuItemCount(search); ++i) {
        HMENU sub = GetSubMenu(search, i);
        if (sub && PositionOf(sub, kCmdRecentSearchClear) >= 0) {
            recent = sub;
        }
    }
    ASSERT_NE(recent, nullptr);
    const DynamicRange& range = RangeOf(DynamicList::kRecentSearches);
    // Empty: one disabled "(Empty)", then the separator and Clear.
    FillListMenu(recent, range, {});
    ASSERT_EQ(GetMenuItemCount(recent), 3);
    EXPECT_EQ(MenuItemText(recent, 0), u"(Empty)");
    EXPECT_EQ(StateOf(recent, range.first), static_cast<UINT>(MF_GRAYED));
    // Seventeen entries: the range holds sixteen, and Clear stays last with its own id.
    std::vector<std::u16string> entries;
    for (int i = 0; i < 17; ++i) {
        entries.push_back(u"s&" + std::u16string(1, static_cast<char16_t>(u'a' + i)));
    }
    FillListMenu(recent, range, NumberedItems(entries, 17));
    ASSERT_EQ(GetMenuItemCount(recent), 18);
    EXPECT_EQ(GetMenuItemID(recent, 0), range.first);
    EXPECT_EQ(MenuItemText(recent, 0), u"&1 s&&a");
    EXPECT_EQ(MenuItemText(recent, 10), u"&A s&&k");
    EXPECT_EQ(GetMenuItemID(recent, 15), range.first + 15u);
    EXPECT_EQ(GetMenuItemID(recent, 17), static_cast<UINT>(kCmdRecentSearchClear));
    // Filled again with fewer: the old items go.
    FillListMenu(recent, range, NumberedItems(entries, 2));
    EXPECT_EQ(GetMenuItemCount(recent), 4);
    DestroyMenu(bar);
}

}  // namespace
}  // namespace kavo::gui
