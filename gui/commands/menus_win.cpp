/*
 * Builds Win32 menus from menu node tables and keeps open menus current. AppendMenuNodes turns
 * nodes into items with translated texts and shortcut texts. PutShortcutTexts and PutMenuStates
 * refresh one level of a menu as it opens. FillListMenu replaces the items of a dynamic id range
 * with list labels, and the lookups MenuHolds and FirstItemOfRange tell menus apart by their ids.
 * Shortcut texts use the key names of the current keyboard layout.
 */
#include "gui/commands/menus_win.h"

#include <algorithm>

#include "gui/commands/shortcut_map.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

// GetKeyNameTextW takes the scan code in bits 16 to 23 and the extended-key flag in bit 24, so
// scan code 0x1C becomes 0x001C0000 before the flag is added.
std::u16string KeyNameOf(uint16_t vk) {
    LONG code = static_cast<LONG>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    if (IsExtendedKey(vk)) {
        code |= 1 << 24;
    }
    wchar_t name[64] = {};
    const int n = GetKeyNameTextW(code, name, 64);
    if (n > 0) {
        return std::u16string(win::U(name, static_cast<size_t>(n)));
    }
    // A key without a name on this layout: its code.
    wchar_t hex[16];
    wsprintfW(hex, L"0x%02X", vk);
    return std::u16string(win::U(hex));
}

std::u16string ShortcutTextOf(const ShortcutMap& map, uint16_t id) {
    return ShortcutDisplayText(map.Get(id), KeyNameOf);
}

// Recursive: a popup node gets a fresh submenu filled from its own items. A command node whose id
// FindCommand does not know is dropped without any item.
void AppendMenuNodes(HMENU menu, const std::vector<MenuNode>& nodes, const ShortcutMap& map) {
    for (const MenuNode& n : nodes) {
        switch (n.kind) {
            case MenuNode::Kind::kSeparator:
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                break;
            case MenuNode::Kind::kCommand: {
                if (const CommandInfo* c = FindCommand(n.id)) {
                    AppendMenuW(menu, MF_STRING, n.id, W(MenuText(*c, ShortcutTextOf(map, n.id))));
                }
                break;
            }
            case MenuNode::Kind::kPopup: {
                HMENU sub = CreatePopupMenu();
                AppendMenuNodes(sub, n.items, map);
                AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                            W(Tr(std::u16string(u"menu.") + n.text_key, n.text)));
                break;
            }
        }
    }
}

HMENU CreateMenuBarMenu(bool close_to_tray, const ShortcutMap& map) {
    HMENU bar = CreateMenu();
    AppendMenuNodes(bar, MenuBar(close_to_tray), map);
    return bar;
}

// Rewrites the text of each plain command item on this level so it shows the current shortcut from
// the map. Submenu entries are skipped here and get their texts when they open themselves.
void PutShortcutTexts(HMENU menu, const ShortcutMap& map) {
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_ID | MIIM_SUBMENU | MIIM_FTYPE;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii) || mii.hSubMenu ||
            (mii.fType & MFT_SEPARATOR)) {
            continue;
        }
        const uint16_t id = static_cast<uint16_t>(mii.wID);
        const CommandInfo* c = FindCommand(id);
        // Filled list items keep their texts; so do the "(Empty)" placeholders.
        if (!c || FindDynamicRange(id) || id == kCmdBuildDrivePlaceholder ||
            id == kCmdCleanDrivePlaceholder) {
            continue;
        }
        const std::u16string text = MenuText(*c, ShortcutTextOf(map, id));
        MENUITEMINFOW set = {};
        set.cbSize = sizeof set;
        set.fMask = MIIM_STRING;
        set.dwTypeData = const_cast<wchar_t*>(W(text));
        SetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &set);
    }
}

// MenuHolds checks only this level, so items are touched only in the menu being opened, even
// though the by-command calls would also search submenus.
void PutMenuStates(HMENU menu, const MenuState& state) {
    for (const MenuItemState& s : MenuItemStates(state)) {
        if (!MenuHolds(menu, s.id)) {
            continue;
        }
        EnableMenuItem(menu, s.id, MF_BYCOMMAND | (s.enabled ? MF_ENABLED : MF_GRAYED));
        CheckMenuItem(menu, s.id, MF_BYCOMMAND | (s.checked ? MF_CHECKED : MF_UNCHECKED));
    }
}

// GetMenuItemID gives -1 for a submenu entry, so only command items on this level can match.
bool MenuHolds(HMENU menu, UINT id) {
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        if (GetMenuItemID(menu, i) == id) {
            return true;
        }
    }
    return false;
}

// Returns the position of the first item with an id in [first, first + capacity), or -1. For
// example, first 500 with capacity 10 matches ids 500 to 509.
int FirstItemOfRange(HMENU menu, const DynamicRange& range) {
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        const UINT id = GetMenuItemID(menu, i);
        if (id != static_cast<UINT>(-1) && id >= range.first && id < range.first + range.capacity) {
            return i;
        }
    }
    return -1;
}

// All items of the range are removed from the last position down, so the positions still to be
// visited stay valid. The labels then go in where the first of them stood, or at position 0 when
// the range had none. Label i gets id first + i, and labels beyond the capacity are dropped.
void FillListMenu(HMENU menu,
                  const DynamicRange& range,
                  const std::vector<std::u16string>& labels,
                  int checked) {
    int at = FirstItemOfRange(menu, range);
    if (at < 0) {
        at = 0;
    }
    for (int i = GetMenuItemCount(menu); i-- > 0;) {
        const UINT id = GetMenuItemID(menu, i);
        if (id != static_cast<UINT>(-1) && id >= range.first && id < range.first + range.capacity) {
            DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
        }
    }
    // An empty list leaves one greyed item carrying the range's first id, so FirstItemOfRange
    // still finds the range on the next fill.
    if (labels.empty()) {
        InsertMenuW(menu, static_cast<UINT>(at), MF_BYPOSITION | MF_STRING | MF_GRAYED, range.first,
                    W(EmptyListText()));
        return;
    }
    const size_t n = std::min<size_t>(labels.size(), range.capacity);
    for (size_t i = 0; i < n; ++i) {
        UINT flags = MF_BYPOSITION | MF_STRING;
        // checked is a label index; an index that matches no inserted label checks nothing.
        if (static_cast<int>(i) == checked) {
            flags |= MF_CHECKED;
        }
        InsertMenuW(menu, static_cast<UINT>(at) + static_cast<UINT>(i), flags, range.first + i,
                    W(labels[i]));
    }
}

std::u16string MenuItemText(HMENU menu, int position) {
    wchar_t text[1024] = {};
    const int n = GetMenuStringW(menu, static_cast<UINT>(position), text, 1024, MF_BYPOSITION);
    // A failed call or an item without text gives an empty string; longer texts are cut to the
    // 1024-character buffer.
    return std::u16string(win::U(text, static_cast<size_t>(n > 0 ? n : 0)));
}

}  // namespace kavo::gui
