// "Keyboard Shortcut Config" (dialog 136): every bindable command under its dotted name with
// its shortcut, a filter, a hotkey control that also takes Tab, Enter, Esc and the Apps key,
// and Restore defaults.
#pragma once

#include <windows.h>

#include <string>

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

// The row of the global hotkey ("Global.ShowKavo"), listed first: the keys that summon the
// window from anywhere, kept as text ("Ctrl+Alt+K", empty for none).
inline constexpr char16_t kGlobalHotkeyRowName[] = u"Global.ShowKavo";

// Edits `map` and the global hotkey; true when the user pressed OK (both then hold the
// edits).
bool RunShortcutDialog(HWND owner, ShortcutMap& map, std::u16string& global_hotkey);

}  // namespace kavo::gui
