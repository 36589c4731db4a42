/*
 * Converts the global hotkey between its setting text, a key with RegisterHotKey modifier bits,
 * and a hotkey control's 16-bit value, and decides what a press of it does. ParseHotkey splits the
 * text at "+" and maps each trimmed, lowered word to a modifier name or, through KeyOf, to a key.
 * FormatHotkey walks the same key table the other way, so a parsed hotkey formats back to one
 * fixed spelling. The control conversions translate between the RegisterHotKey bits and the
 * control's high-byte bits, which put Shift, Ctrl and Alt in a different order.
 */
#include "gui/commands/global_hotkey.h"

#include <vector>

#include "base/case_map.h"
#include "base/text.h"

namespace kavo::gui {

namespace {

// One key reachable by name; the same table maps names to codes when parsing and codes to names
// when formatting.
struct NamedKey {
    const char16_t* name;  // as written, compared without case
    uint32_t vk;
};

constexpr NamedKey kNamedKeys[] = {
    {u"Space", 0x20}, {u"PageUp", 0x21}, {u"PageDown", 0x22}, {u"End", 0x23},
    {u"Home", 0x24},  {u"Left", 0x25},   {u"Up", 0x26},       {u"Right", 0x27},
    {u"Down", 0x28},  {u"Insert", 0x2D}, {u"Delete", 0x2E},   {u"Pause", 0x13},
};

// Expects a word the caller has already lowered. A single letter or digit maps to its upper-case
// unit, which equals its virtual-key code, so "k" gives 0x4B. An "f" followed by one or two
// characters that parse as 1..24 gives 0x70 + n - 1, so "f12" gives 0x7B. "f0", "f25" or "fx" fall
// through to the named keys and then fail.
std::optional<uint32_t> KeyOf(const std::u16string& lower) {
    if (lower.size() == 1 &&
        ((lower[0] >= u'a' && lower[0] <= u'z') || (lower[0] >= u'0' && lower[0] <= u'9'))) {
        return static_cast<uint32_t>(UpperUnit(lower[0]));  // 'A'..'Z', '0'..'9'
    }
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == u'f') {
        const std::optional<int64_t> n = ParseInt64(std::u16string_view(lower).substr(1));
        if (n && *n >= 1 && *n <= 24) {
            return static_cast<uint32_t>(0x70 + *n - 1);  // VK_F1..VK_F24
        }
    }
    // The table compares without case, so the lowered word still matches "PageUp".
    for (const NamedKey& k : kNamedKeys) {
        if (EqualsIgnoreCase(lower, k.name)) {
            return k.vk;
        }
    }
    return std::nullopt;
}

}  // namespace

// Each "+"-separated word is trimmed and lowered, so " win + shift + f12 " parses like
// "Win+Shift+F12". A repeated modifier only sets its bit again. An empty word, as in "Ctrl++K", is
// neither a modifier nor a key and fails the whole text.
std::optional<Hotkey> ParseHotkey(std::u16string_view text) {
    Hotkey key;
    bool have_key = false;
    for (const std::u16string& raw : Split(text, u'+')) {
        const std::u16string word = Lower(TrimSpaces(raw));
        if (word == u"ctrl" || word == u"control") {
            key.modifiers |= kHotkeyCtrl;
        } else if (word == u"alt") {
            key.modifiers |= kHotkeyAlt;
        } else if (word == u"shift") {
            key.modifiers |= kHotkeyShift;
        } else if (word == u"win") {
            key.modifiers |= kHotkeyWin;
        } else if (const std::optional<uint32_t> vk = KeyOf(word); vk && !have_key) {
            key.vk = *vk;
            have_key = true;
        } else {
            return std::nullopt;
        }
    }
    // Both a key and at least one modifier are required: "Ctrl+Alt" and a bare "K" both give
    // nullopt.
    if (!have_key || key.modifiers == 0) {
        return std::nullopt;
    }
    return key;
}

// Modifiers are written in the fixed order Ctrl, Alt, Shift, Win, whatever order the text had;
// then the key. Modifiers 0x3 with vk 0x4B give "Ctrl+Alt+K".
std::u16string FormatHotkey(const Hotkey& key) {
    std::u16string text;
    for (const auto& [bit, name] :
         {std::pair{kHotkeyCtrl, u"Ctrl+"}, std::pair{kHotkeyAlt, u"Alt+"},
          std::pair{kHotkeyShift, u"Shift+"}, std::pair{kHotkeyWin, u"Win+"}}) {
        if (key.modifiers & bit) {
            text += name;
        }
    }
    if ((key.vk >= u'A' && key.vk <= u'Z') || (key.vk >= u'0' && key.vk <= u'9')) {
        text.push_back(static_cast<char16_t>(key.vk));
    } else if (key.vk >= 0x70 && key.vk <= 0x87) {
        // 0x70..0x87 is the range KeyOf produces for F1..F24: 0x87 - 0x70 + 1 is 24.
        text += u"F" + ToDecimal(key.vk - 0x70 + 1);
    } else {
        for (const NamedKey& k : kNamedKeys) {
            if (k.vk == key.vk) {
                text += k.name;
            }
        }
    }
    return text;
}

// Summons unless the window is shown, not minimised and in front; only in that last case does
// close_to_tray choose between hiding and minimising.
HotkeyAction DecideHotkeyAction(bool visible, bool minimized, bool in_front, bool close_to_tray) {
    if (!visible || minimized || !in_front) {
        return HotkeyAction::kSummon;
    }
    return close_to_tray ? HotkeyAction::kHideToTray : HotkeyAction::kMinimize;
}

namespace {

// The modifier bits of a hotkey control's high byte.
constexpr uint16_t kControlShift = 0x1;
constexpr uint16_t kControlCtrl = 0x2;
constexpr uint16_t kControlAlt = 0x4;

}  // namespace

// Packs the modifiers into the high byte and the key into the low byte: Ctrl+Alt+K gives (0x2 |
// 0x4) << 8 | 0x4B = 0x064B. The control value has no Win bit, so Win is dropped. nullopt gives 0,
// the control's empty value.
uint16_t HotkeyControlValue(const std::optional<Hotkey>& key) {
    if (!key) {
        return 0;
    }
    uint16_t mods = 0;
    if (key->modifiers & kHotkeyShift) {
        mods |= kControlShift;
    }
    if (key->modifiers & kHotkeyCtrl) {
        mods |= kControlCtrl;
    }
    if (key->modifiers & kHotkeyAlt) {
        mods |= kControlAlt;
    }
    return static_cast<uint16_t>(mods << 8 | (key->vk & 0xFF));
}

// Maps the high byte back to RegisterHotKey bits, ignoring any other bits. A value of 0, or a bare
// key with a high byte of 0, gives nullopt, in line with ParseHotkey's refusal of a bare key.
std::optional<Hotkey> HotkeyOfControlValue(uint16_t value) {
    Hotkey key;
    key.vk = value & 0xFF;
    const uint16_t mods = value >> 8;
    if (mods & kControlShift) {
        key.modifiers |= kHotkeyShift;
    }
    if (mods & kControlCtrl) {
        key.modifiers |= kHotkeyCtrl;
    }
    if (mods & kControlAlt) {
        key.modifiers |= kHotkeyAlt;
    }
    if (key.vk == 0 || key.modifiers == 0) {
        return std::nullopt;
    }
    return key;
}

}  // namespace kavo::gui
