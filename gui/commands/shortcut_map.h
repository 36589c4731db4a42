// The keyboard shortcuts of the main window as the user has set them. The built-in
// accelerator table is the starting point; the settings file keeps only the differences
// (section "KeyboardShortcuts": "Count" and "Item1" ... "ItemN", each "id,flags,key" in
// decimal: the command, the accelerator flags FVIRTKEY 1, FSHIFT 4, FCONTROL 8, FALT 16, and
// the virtual key, 0 for a command whose shortcut was removed).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gui/commands/commands.h"
#include "settings/settings.h"

namespace kavo::gui {

// A command that may have a shortcut, under a stable dotted name ("Tools.Options").
struct ShortcutName {
    const char16_t* name;
    uint16_t id;
};
// Every such command, in the order the shortcut dialog lists them.
std::span<const ShortcutName> ShortcutNames();
bool IsBindable(uint16_t id);

// (keys, command) pairs in table order.
using AcceleratorList = std::vector<std::pair<Accelerator, uint16_t>>;

// One stored item. `flags` has FNOINVERT (2) dropped.
struct ShortcutItem {
    uint16_t id;
    uint8_t flags;
    uint16_t key;
    bool operator==(const ShortcutItem&) const = default;
};
// "40040,9,75" -> the item. Exactly three unsigned decimal numbers (spaces and tabs around
// them allowed) separated by two commas; the command bindable; the key 0 or 1 ... 254; the
// flags only of the known bits, with FVIRTKEY whenever the key is not 0. Nullopt otherwise.
std::optional<ShortcutItem> ParseShortcutItem(std::u16string_view text);
// "id,flags,key" with FVIRTKEY always set ("40004,1,0" for a removed shortcut).
std::u16string FormatShortcutItem(uint16_t id, const Accelerator& a);

class ShortcutMap {
  public:
    // The built-in table. A command may have several keys (Ctrl+OemPlus and the numeric-pad
    // Ctrl+Add for one command): the first is the command's shortcut, the others are extras
    // that stay only while the command keeps its built-in shortcut.
    explicit ShortcutMap(AcceleratorList built_in);

    // The built-in table changed by the stored items (invalid items skipped, at most
    // kMostItems read; an item for a bindable command without a built-in shortcut adds one).
    void Load(const Settings& s);
    // Replaces the section with the differences from the built-in table ("Count" 0 when
    // there are none).
    void Save(const Settings& s) const;

    // The command's shortcut; {0, 0} when it has none.
    Accelerator Get(uint16_t id) const;
    // Sets (key 0: removes) the shortcut of a bindable command; modifiers other than Shift,
    // Ctrl and Alt are dropped. False, and nothing changes, for a command that is not
    // bindable (its built-in keys stay) or a key above 254.
    bool Set(uint16_t id, Accelerator a);
    // The command that has the keys as its shortcut (0 when none; the first one if several).
    uint16_t CommandOfKeys(const Accelerator& a) const;
    void RestoreDefaults();

    // The table for the message loop: every command with a key, in built-in order and then
    // the added ones; a command on its built-in shortcut keeps its extra built-in keys.
    AcceleratorList Table() const;

    static constexpr int kMostItems = 256;

  private:
    struct Entry {
        uint16_t id;
        Accelerator keys;
        Accelerator built_in;  // key 0: none (an added command)
    };
    Entry* Find(uint16_t id);
    const Entry* Find(uint16_t id) const;

    AcceleratorList built_in_;
    std::vector<Entry> entries_;  // one per command: built-in order, then added ones
};

// "Ctrl + Shift + C": the modifiers Ctrl, Shift, Alt in that order, then the key, joined
// by " + "; empty when the key is 0. The arrows are "Left", "Up", "Right", "Down" and the
// Apps key "ContextMenu"; other names come from `key_name` (on Windows the keyboard's name
// of the scan code). When it gives nothing, letters and digits stand for themselves and
// other keys are written as "0x" and two hexadecimal digits.
using KeyNameFn = std::function<std::u16string(uint16_t vk)>;
std::u16string ShortcutDisplayText(const Accelerator& a, const KeyNameFn& key_name);

// Whether the key needs the extended-key bit for the name of its scan code: Page Up, Page
// Down, End, Home, the arrows, Insert, Delete, numeric-pad divide, Num Lock.
bool IsExtendedKey(uint16_t vk);

// The indexes into ShortcutNames() whose name contains `filter`, compared without case
// (all when the filter is empty).
std::vector<size_t> FilterShortcutNames(std::u16string_view filter);

// Hotkey-control values (HOTKEYF_SHIFT 1, HOTKEYF_CONTROL 2, HOTKEYF_ALT 4, HOTKEYF_EXT 8
// in the high byte, the key in the low byte) to and from an accelerator. HOTKEYF_EXT is set
// for the extended keys above and the Apps key, so that the control names them rightly.
uint16_t HotkeyValueOf(const Accelerator& a);
Accelerator AcceleratorOfHotkeyValue(uint16_t value);

}  // namespace kavo::gui
