// The window side of the menus, over plain menu handles so that it runs without the main
// window too: the menu bar made from the command table, the shortcut texts and states put
// in as a menu opens, and the lists filled into their id ranges.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "gui/commands/commands.h"
#include "gui/commands/menu_state.h"

namespace kavo::gui {

class ShortcutMap;

// The name of a key for shortcut texts (the keyboard layout's, through its scan code).
std::u16string KeyNameOf(uint16_t vk);
// "Ctrl + Shift + C" for the command's current shortcut; empty when it has none.
std::u16string ShortcutTextOf(const ShortcutMap& map, uint16_t id);

// The menu bar (owned by the caller).
HMENU CreateMenuBarMenu(bool close_to_tray, const ShortcutMap& map);
// Appends the nodes to `menu` (popups made as they come).
void AppendMenuNodes(HMENU menu, const std::vector<MenuNode>& nodes, const ShortcutMap& map);

// Each command item of `menu` (not its submenus) gets its translated text with the
// command's current shortcut after a tab.
void PutShortcutTexts(HMENU menu, const ShortcutMap& map);
// Enables and checks the items of `menu` that the state decides.
void PutMenuStates(HMENU menu, const MenuState& state);

// Whether `menu` holds an item with `id` (not looking into submenus).
bool MenuHolds(HMENU menu, UINT id);
// The position of the first item whose id is in `range`, or -1.
int FirstItemOfRange(HMENU menu, const DynamicRange& range);
// Replaces the items of `range` in `menu` by `labels` (ids range.first + i) where the first
// of them stood; with no label, one disabled "(Empty)". `current`: the label to check.
void FillListMenu(HMENU menu,
                  const DynamicRange& range,
                  const std::vector<std::u16string>& labels,
                  int checked = -1);

// The text of a menu item by position (without the translation of access keys).
std::u16string MenuItemText(HMENU menu, int position);

}  // namespace kavo::gui
