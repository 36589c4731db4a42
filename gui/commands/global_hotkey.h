// The global hotkey that summons the main window from anywhere (setting Options/GlobalHotkey,
// for example "Ctrl+Alt+K"; empty: none, the default, since a global hotkey takes its keys
// from every other program). The text is parsed here; the window registers it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kavo::gui {

// The modifier bits of RegisterHotKey.
inline constexpr uint32_t kHotkeyAlt = 0x1;
inline constexpr uint32_t kHotkeyCtrl = 0x2;
inline constexpr uint32_t kHotkeyShift = 0x4;
inline constexpr uint32_t kHotkeyWin = 0x8;

struct Hotkey {
    uint32_t modifiers = 0;
    uint32_t vk = 0;  // the virtual-key code
    bool operator==(const Hotkey&) const = default;
};

// "Ctrl+Alt+K", "win + shift + f12", "Ctrl+Alt+Space": modifiers (Ctrl, Alt, Shift, Win) and
// one key (A-Z, 0-9, F1-F24, Space, Home, End, Insert, Delete, PageUp, PageDown, Up, Down,
// Left, Right, Pause), in any case and order of modifiers. nullopt for an empty text, an
// unknown word, two keys, or no modifier at all (a bare key would be taken from typing).
std::optional<Hotkey> ParseHotkey(std::u16string_view text);
// The same in the form above, modifiers in the order Ctrl, Alt, Shift, Win.
std::u16string FormatHotkey(const Hotkey& key);

// A hotkey control's value (HKM_GETHOTKEY: the key in the low byte, HOTKEYF_SHIFT 1,
// HOTKEYF_CONTROL 2 and HOTKEYF_ALT 4 in the high byte) and back. 0 for none; nullopt for a
// value without a key or without a modifier (a bare key would be taken from typing).
uint16_t HotkeyControlValue(const std::optional<Hotkey>& key);
std::optional<Hotkey> HotkeyOfControlValue(uint16_t value);

// What a press does: a window that is hidden, minimised or behind others comes to the front
// with the search box focused and its text selected; one already in front goes to the tray
// when close-to-tray is on, else is minimised.
enum class HotkeyAction { kSummon, kHideToTray, kMinimize };
HotkeyAction DecideHotkeyAction(bool visible, bool minimized, bool in_front, bool close_to_tray);

}  // namespace kavo::gui
