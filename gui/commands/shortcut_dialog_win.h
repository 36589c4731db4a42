// "Keyboard Shortcut Config" (dialog 136): every bindable command under its dotted name with
// its shortcut, a filter, a hotkey control that also takes Tab, Enter, Esc and the Apps key,
// and Restore defaults.
#pragma once

#include <windows.h>

namespace kavo::gui {

class ShortcutMap;

// Control ids (language files and tests find them by these).
enum : int {
    kIdShortcutList = 1122,
    kIdShortcutFilter = 1123,
    kIdShortcutRestore = 1124,
    kIdShortcutKeyLabel = 1125,
    kIdShortcutHotkey = 1126,
};

// Edits `map`; true when the user pressed OK (the map then holds the edits).
bool RunShortcutDialog(HWND owner, ShortcutMap& map);

}  // namespace kavo::gui
