// What LocalizeMenu, LocalizeDialog and LocalizeItems put where: the decisions, apart from
// the window calls (localize_win.cpp), so that they are tested natively.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lang/ui_text.h"

namespace kavo {

// The popup table id of a popup whose first command item was found `depth` levels down
// (1: the popup's own first item is a command; 2: inside its first popup; 3: one more
// level): the command id, minus 1 at depth 2, minus 2 at depth 3; nullopt deeper.
std::optional<uint16_t> PopupLookupId(int depth, uint16_t first_command_id);

// The new text of a popup item; nullopt to leave it.
std::optional<std::u16string> PopupItemText(const CMUI& language, int depth, uint16_t first_id);

// The new text of a command item of a menu that shows `current` now; nullopt to leave it.
// An item of a filled list (one that has a placeholder key but no longer shows the English
// placeholder) is left alone. A translation without a tab keeps the shortcut text after
// the item's tab.
std::optional<std::u16string> MenuItemText(const CMUI& language,
                                           uint16_t id,
                                           std::u16string_view current);

// The new caption of a dialog control or the dialog's title; nullopt to leave it.
std::optional<std::u16string> DialogText(const CMUI& language, uint16_t id);

}  // namespace kavo
