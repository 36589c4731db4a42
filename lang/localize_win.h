// The window side of the localisation: menus, dialogs and toolbar buttons take the current
// language's texts (see localize.h for what goes where). Nothing happens without a language.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <cstddef>

#include "lang/ui_text.h"

namespace kavo {

// Every item of `menu`: popups get their title (their own items first when `recursive`),
// commands their text. Separators and filled list items stay.
void LocalizeMenu(const CMUI& language, HMENU menu, bool recursive);
// Every child control found in the id table gets its caption (edit boxes, combo boxes and
// list boxes keep what the user sees), then the dialog its title.
void LocalizeDialog(const CMUI& language, HWND dialog, uint16_t dialog_id);
// Toolbar buttons: the string of each button whose command is in the item table points at
// the language's text (which lives as long as the language object).
void LocalizeItems(const CMUI& language, TBBUTTON* items, size_t count);

}  // namespace kavo
