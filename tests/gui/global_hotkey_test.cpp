/*
 * Checks the global hotkey helpers against tables. Text is parsed into a modifier mask and a
 * virtual-key code, then formatted back in one fixed modifier order, whatever order was typed. The
 * hotkey control's packed value is converted in both directions. The test also checks the choice
 * between summoning the main window and putting it away. Each hotkey that parses must survive a
 * format-then-parse round trip unchanged.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/commands/global_hotkey.h"

namespace kavo::gui {
namespace {

TEST(GlobalHotkey, ParsedAndWrittenBack) {
    // Each row gives the input, whether it should parse, the expected modifier mask and key code,
    // and the canonical text; invalid rows leave the last three unused.
    struct Case {
        const char16_t* text;
        bool valid;
        uint32_t modifiers;
        uint32_t vk;
        const char16_t* formatted;
    } cases[] = {
        {u"Ctrl+Alt+K", true, kHotkeyCtrl | kHotkeyAlt, 'K', u"Ctrl+Alt+K"},
        {u" win + shift + f12 ", true, kHotkeyWin | kHotkeyShift, 0x7B, u"Shift+Win+F12"},
        {u"alt+ctrl+space", true, kHotkeyCtrl | kHotkeyAlt, 0x20, u"Ctrl+Alt+Space"},
        {u"Control+PAGEDOWN", true, kHotkeyCtrl, 0x22, u"Ctrl+PageDown"},
        {u"Ctrl+Alt+7", true, kHotkeyCtrl | kHotkeyAlt, '7', u"Ctrl+Alt+7"},
        {u"Alt+F24", true, kHotkeyAlt, 0x87, u"Alt+F24"},
        {u"K", false, 0, 0, u""},         // a bare key is taken from typing
        {u"Ctrl+Alt", false, 0, 0, u""},  // no key
        {u"Ctrl+K+L", false, 0, 0, u""},  // two keys
        {u"Ctrl+F25", false, 0, 0, u""},
        {u"Hyper+K", false, 0, 0, u""},
        {u"", false, 0, 0, u""},
    };
    for (const Case& c : cases) {
        const std::optional<Hotkey> k = ParseHotkey(c.text);
        // ASSERT rather than EXPECT stops before fields of an empty optional are read; the input
        // is printed as UTF-8 to name the failing row.
        ASSERT_EQ(k.has_value(), c.valid) << Utf16ToUtf8(c.text);
        if (k) {
            EXPECT_EQ(k->modifiers, c.modifiers) << Utf16ToUtf8(c.text);
            EXPECT_EQ(k->vk, c.vk) << Utf16ToUtf8(c.text);
            EXPECT_EQ(FormatHotkey(*k), c.formatted);
            // The whole optional is compared, so " win + shift + f12 " formats to Shift+Win+F12,
            // which must parse back to Win|Shift with key 0x7B.
            EXPECT_EQ(ParseHotkey(FormatHotkey(*k)), k);
        }
    }
}

// The hotkey control's value and back: Shift 1, Ctrl 2, Alt 4 in the high byte.
TEST(GlobalHotkey, HotkeyControlValues) {
    EXPECT_EQ(HotkeyControlValue(std::nullopt), 0);
    // Ctrl (2) plus Alt (4) gives 6 in the high byte, so Ctrl+Alt+K packs to 0x0600 | 'K'.
    EXPECT_EQ(HotkeyControlValue(ParseHotkey(u"Ctrl+Alt+K")), 0x0600 | 'K');
    EXPECT_EQ(HotkeyControlValue(ParseHotkey(u"Shift+F12")), 0x0100 | 0x7B);
    EXPECT_EQ(HotkeyOfControlValue(0x0600 | 'K'), ParseHotkey(u"Ctrl+Alt+K"));
    // A high byte of 3 is Shift (1) plus Ctrl (2), so the value decodes to Ctrl+Shift+F12.
    EXPECT_EQ(HotkeyOfControlValue(0x0300 | 0x7B), ParseHotkey(u"Ctrl+Shift+F12"));
    EXPECT_EQ(HotkeyOfControlValue(0), std::nullopt);
    EXPECT_EQ(HotkeyOfControlValue('K'), std::nullopt);     // no modifier
    EXPECT_EQ(HotkeyOfControlValue(0x0200), std::nullopt);  // no key
}

TEST(GlobalHotkey, APressSummonsOrPutsAway) {
    using A = HotkeyAction;
    // visible, minimised, in front, close to tray
    EXPECT_EQ(DecideHotkeyAction(false, false, false, true), A::kSummon);  // in the tray
    EXPECT_EQ(DecideHotkeyAction(true, true, false, false), A::kSummon);   // minimised
    EXPECT_EQ(DecideHotkeyAction(true, false, false, false), A::kSummon);  // behind others
    // Only a window that is visible, not minimised and in front is put away; the last flag chooses
    // between the tray and minimising.
    EXPECT_EQ(DecideHotkeyAction(true, false, true, true), A::kHideToTray);
    EXPECT_EQ(DecideHotkeyAction(true, false, true, false), A::kMinimize);
}

}  // namespace
}  // namespace kavo::gui
