/*
 * Tests the keyboard-shortcut map: a built-in accelerator table changed per bindable command,
 * saved to the settings file as differences from the built-in table and loaded back with malformed
 * items skipped. It also covers parsing one "id,flags,key" item, display texts of key
 * combinations, which virtual keys are extended, filtering the shortcut names, and conversion to
 * and from hotkey control values. BuiltIn gives every test the same starting table, and Rows
 * flattens a table into strings so whole tables compare in order.
 */
#include "gui/commands/shortcut_map.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

constexpr uint16_t kOpenPath = 40004;
constexpr uint16_t kZoomIn = 40027;
constexpr uint16_t kBuildAll = 40018;
constexpr uint16_t kOptions = 40040;
constexpr uint16_t kExitNotBindable = 40003;

// Rows shows kModCtrl as 8, the same bit as FCONTROL in saved items; keys are virtual-key codes,
// 0xBB being the OEM plus key and 0x6B numpad Add.
constexpr Accelerator kCtrlEnter{kModCtrl, 0x0D};
constexpr Accelerator kCtrlOemPlus{kModCtrl, 0xBB};
constexpr Accelerator kCtrlAdd{kModCtrl, 0x6B};
constexpr Accelerator kF7{0, 0x76};
constexpr Accelerator kCtrlQ{kModCtrl, 'Q'};
constexpr Accelerator kCtrlK{kModCtrl, 'K'};

// Zoom in has two built-in keys, which the extra-keys test relies on.
AcceleratorList BuiltIn() {
    return {{kCtrlEnter, kOpenPath},
            {kCtrlOemPlus, kZoomIn},
            {kCtrlAdd, kZoomIn},
            {kF7, kBuildAll},
            {kCtrlQ, kExitNotBindable}};
}

// The table as "id:modifiers:key" texts, for readable comparisons.
std::vector<std::string> Rows(const AcceleratorList& table) {
    std::vector<std::string> rows;
    for (const auto& [a, id] : table) {
        rows.push_back(std::to_string(id) + ":" + std::to_string(a.modifiers) + ":" +
                       std::to_string(a.key));
    }
    return rows;
}

// Items are stored under "Item" plus a 1-based decimal index.
std::u16string Item(const Settings& s, int i) {
    return s.ReadText(settings::kKeyboardShortcuts, u"Item" + ToDecimal(i));
}

int64_t Count(const Settings& s) {
    // -1 marks a missing Count.
    return s.ReadInteger(settings::kKeyboardShortcuts, u"Count", -1);
}

TEST(ShortcutMap, BuiltInKeptWithoutChanges) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    ShortcutMap map(BuiltIn());
    map.Load(s);
    EXPECT_EQ(Rows(map.Table()), Rows(BuiltIn()));
    s.WriteInteger(settings::kKeyboardShortcuts, u"Count", 0);
    // With Count 0 Load reads no items, so this one has no effect.
    s.WriteText(settings::kKeyboardShortcuts, u"Item1", u"40004,1,0");  // hidden by Count
    map.Load(s);
    EXPECT_EQ(Rows(map.Table()), Rows(BuiltIn()));
    map.Save(s);
    // Saving with no differences writes Count 0 and removes the stale Item keys.
    EXPECT_EQ(Count(s), 0);
    EXPECT_FALSE(s.KeyExists(settings::kKeyboardShortcuts, u"Item1"));
}

TEST(ShortcutMap, ChangesSavedAsDifferences) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    ShortcutMap map(BuiltIn());
    EXPECT_TRUE(map.Set(kOptions, kCtrlK));
    map.Save(s);
    EXPECT_EQ(Count(s), 1);
    // Command 40040, flags 9 = FVIRTKEY 1 plus FCONTROL 8, key 75 = 'K'.
    EXPECT_EQ(Item(s, 1), u"40040,9,75");

    // An empty accelerator unbinds the command; it is saved as "40004,1,0", flags FVIRTKEY only
    // and key 0.
    EXPECT_TRUE(map.Set(kOpenPath, {}));
    EXPECT_TRUE(map.Set(kBuildAll, kF7));  // back on its built-in key: no difference
    map.Save(s);
    // Items are written in command id order, so 40004 comes before 40040.
    EXPECT_EQ(Count(s), 2);
    EXPECT_EQ(Item(s, 1), u"40004,1,0");
    EXPECT_EQ(Item(s, 2), u"40040,9,75");

    ShortcutMap loaded(BuiltIn());
    loaded.Load(s);
    EXPECT_EQ(loaded.Get(kOpenPath).key, 0);
    EXPECT_EQ(loaded.Get(kOptions).key, 'K');
    EXPECT_EQ(loaded.CommandOfKeys(kCtrlK), kOptions);
    // 0 means no command.
    EXPECT_EQ(loaded.CommandOfKeys(kCtrlEnter), 0);
    // The unbound built-in row disappears and the new binding is appended at the end.
    EXPECT_EQ(Rows(loaded.Table()), Rows({{kCtrlOemPlus, kZoomIn},
                                          {kCtrlAdd, kZoomIn},
                                          {kF7, kBuildAll},
                                          {kCtrlQ, kExitNotBindable},
                                          {kCtrlK, kOptions}}));

    loaded.RestoreDefaults();
    loaded.Save(s);
    // After RestoreDefaults nothing differs, so Count is 0 again.
    EXPECT_EQ(Count(s), 0);
    EXPECT_FALSE(s.KeyExists(settings::kKeyboardShortcuts, u"Item1"));
}

TEST(ShortcutMap, ExtraKeysOnlyOnTheBuiltInShortcut) {
    ShortcutMap map(BuiltIn());
    const auto zoom_rows = [&map] {
        std::vector<std::string> rows;
        for (const std::string& r : Rows(map.Table())) {
            if (r.starts_with("40027:")) {
                rows.push_back(r);
            }
        }
        return rows;
    };
    // 187 and 107 are 0xBB and 0x6B, the two built-in zoom keys.
    EXPECT_EQ(zoom_rows(), (std::vector<std::string>{"40027:8:187", "40027:8:107"}));
    // A new key replaces both built-in keys with one row.
    map.Set(kZoomIn, {kModCtrl, 'I'});
    EXPECT_EQ(zoom_rows(), (std::vector<std::string>{"40027:8:73"}));
    map.Set(kZoomIn, {});
    EXPECT_TRUE(zoom_rows().empty());
    // Setting the built-in key again brings back the extra Ctrl+Add row as well.
    map.Set(kZoomIn, kCtrlOemPlus);
    EXPECT_EQ(zoom_rows(), (std::vector<std::string>{"40027:8:187", "40027:8:107"}));
    // Commands outside the bindable list keep their keys.
    EXPECT_FALSE(map.Set(kExitNotBindable, {}));
    // Key 255 is refused, so kOptions, absent from BuiltIn, keeps key 0.
    EXPECT_FALSE(map.Set(kOptions, {kModCtrl, 255}));
    EXPECT_EQ(map.Get(kExitNotBindable).key, 'Q');
    EXPECT_EQ(map.Get(kOptions).key, 0);
}

TEST(ShortcutMap, ParseItems) {
    // Accepted items are three comma-separated unsigned decimal fields, spaces and tabs allowed
    // around each; the id must be bindable, the flags must hold FVIRTKEY and no unknown bit, and
    // the key must be below 255, while signs, hex, empty or extra fields and oversized numbers
    // fail.
    const std::pair<const char16_t*, std::optional<ShortcutItem>> cases[] = {
        {u"40040,9,75", ShortcutItem{40040, 9, 75}},
        {u" 40040 ,\t11, 75 ", ShortcutItem{40040, 9, 75}},  // FNOINVERT dropped
        {u"40004,1,0", ShortcutItem{40004, 1, 0}},
        {u"40004,0,0", ShortcutItem{40004, 0, 0}},
        {u"40348,29,254", ShortcutItem{40348, 29, 254}},
        {u"40003,9,75", std::nullopt},  // not bindable
        {u"1,9,75", std::nullopt},
        {u"40040,9,255", std::nullopt},
        {u"40040,9,511", std::nullopt},
        {u"40040,41,75", std::nullopt},  // unknown flag 0x20
        {u"40040,8,75", std::nullopt},   // no FVIRTKEY
        {u"40040,9", std::nullopt},
        {u"40040 9 75", std::nullopt},
        {u"40040,9,75,", std::nullopt},
        {u"40040,,75", std::nullopt},
        {u"-40040,9,75", std::nullopt},
        {u"40040,-9,75", std::nullopt},
        {u"40040,9,-75", std::nullopt},
        {u"+40040,9,75", std::nullopt},
        {u"0x9C68,9,75", std::nullopt},
        {u"4294967296040040,9,75", std::nullopt},
        {u"40040,9,99999999999999999999999", std::nullopt},
        {u"", std::nullopt},
    };
    for (const auto& [text, item] : cases) {
        EXPECT_EQ(ParseShortcutItem(text), item) << Utf16ToUtf8(text);
    }
}

TEST(ShortcutMap, HostileSectionLoadsValidItems) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    const char16_t* items[] = {
        u"1,9,75",     u"40040,9,255", u"40040,41,75",
        u"40040,9 75", u"-40005,9,70", u"40005,9,-1",
        u"40040,9,",   u"garbage",     u"99999999999999999999,9,75",
        u"40005,9,70", u"40040,9,75",  u"40004,1,0",
    };
    int n = 0;
    for (const char16_t* item : items) {
        s.WriteText(settings::kKeyboardShortcuts, u"Item" + ToDecimal(++n), item);
    }
    // Item256 is the last index read; Item257 lies past it.
    s.WriteText(settings::kKeyboardShortcuts, u"Item256", u"40001,1,112");
    s.WriteText(settings::kKeyboardShortcuts, u"Item257", u"40016,1,112");  // past the cap
    // A Count far above the cap is read as the cap, so Item256 still loads.
    s.WriteInteger(settings::kKeyboardShortcuts, u"Count", 999999);
    ShortcutMap map(BuiltIn());
    map.Load(s);
    // Only Item10, Item11, Item12 and Item256 are valid; Item12's removal takes out Ctrl+Enter,
    // and added bindings follow in item order, so 40001 from Item256 comes last.
    EXPECT_EQ(Rows(map.Table()), Rows({{kCtrlOemPlus, kZoomIn},
                                       {kCtrlAdd, kZoomIn},
                                       {kF7, kBuildAll},
                                       {kCtrlQ, kExitNotBindable},
                                       {{kModCtrl, 70}, 40005},
                                       {kCtrlK, kOptions},
                                       {{0, 112}, 40001}}));
    // A negative Count loads no items, leaving the built-in table.
    s.WriteInteger(settings::kKeyboardShortcuts, u"Count", -7);
    map.Load(s);
    EXPECT_EQ(Rows(map.Table()), Rows(BuiltIn()));
}

TEST(ShortcutMap, DisplayText) {
    // Names exist only for F7 and 'C'; other keys fall back as the cases show.
    const KeyNameFn names = [](uint16_t vk) -> std::u16string {
        if (vk == 0x76) {
            return u"F7";
        }
        if (vk == 'C') {
            return u"C";
        }
        return u"";
    };
    // Modifiers come in the order Ctrl, Shift, Alt joined by " + "; arrows and the context menu
    // key get fixed names, and key 0 gives an empty text whatever the modifiers.
    const std::pair<Accelerator, const char16_t*> cases[] = {
        {{kModCtrl | kModShift, 'C'}, u"Ctrl + Shift + C"},
        {{kModAlt, 0x25}, u"Alt + Left"},
        {{kModCtrl | kModShift | kModAlt, 0x28}, u"Ctrl + Shift + Alt + Down"},
        {{0, 0x5D}, u"ContextMenu"},
        {{0, 0x76}, u"F7"},
        {{kModShift, 'Z'}, u"Shift + Z"},    // no name given: the letter
        {{kModCtrl, 0xBB}, u"Ctrl + 0xBB"},  // no name given: the code
        {{kModCtrl, 0}, u""},
    };
    for (const auto& [a, text] : cases) {
        EXPECT_EQ(ShortcutDisplayText(a, names), text) << Utf16ToUtf8(text);
    }
    // Without a name function a letter key shows as the letter.
    EXPECT_EQ(ShortcutDisplayText({kModCtrl, 'C'}, nullptr), u"Ctrl + C");
}

TEST(ShortcutMap, ExtendedKeys) {
    // Paging keys, End, Home, arrows, Insert, Delete, numpad Divide and Num Lock are extended;
    // Enter, Space, Print Screen, numpad digits and Add, F1 and letters are not.
    for (const uint16_t vk :
         {0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2D, 0x2E, 0x6F, 0x90}) {
        EXPECT_TRUE(IsExtendedKey(vk)) << vk;
    }
    for (const uint16_t vk : {0x0D, 0x20, 0x2C, 0x5D, 0x60, 0x6B, 0x70, 0x41}) {
        EXPECT_FALSE(IsExtendedKey(vk)) << vk;
    }
}

TEST(ShortcutMap, Filter) {
    const auto names = [](std::u16string_view filter) {
        std::vector<std::u16string> out;
        for (const size_t i : FilterShortcutNames(filter)) {
            out.push_back(ShortcutNames()[i].name);
        }
        return out;
    };
    EXPECT_EQ(FilterShortcutNames(u"").size(), ShortcutNames().size());
    // An empty filter keeps all 55 names.
    EXPECT_EQ(ShortcutNames().size(), 55u);
    // The filter matches case-insensitively anywhere in a name and keeps the list's order.
    EXPECT_EQ(names(u"GOTO"), (std::vector<std::u16string>{u"Edit.GotoRow"}));
    EXPECT_EQ(names(u"tools."),
              (std::vector<std::u16string>{u"Tools.Options", u"Tools.KeyboardShortcuts",
                                           u"Tools.OpenDbLocation", u"Tools.WebServer",
                                           u"Tools.PreviewWindow"}));
    EXPECT_EQ(names(u"action").size(), 10u);  // File.MoreActions and Action1 ... Action9
    EXPECT_TRUE(names(u"zzz").empty());
    // 40348 is bindable and 40349 is not, the same bounds the parser uses.
    EXPECT_TRUE(IsBindable(40348));
    EXPECT_FALSE(IsBindable(40349));
}

TEST(ShortcutMap, HotkeyValues) {
    // The low byte is the key and the high byte the modifiers (Shift 1, Ctrl 2, Alt 4) plus 8 for
    // Left, Home and ContextMenu here: Alt+Left gives (4|8)<<8 | 0x25 = 0x0C25.
    const std::pair<Accelerator, uint16_t> cases[] = {
        {{kModCtrl | kModShift, 'C'}, 0x0343},
        {{kModAlt, 0x25}, 0x0C25},
        {{0, 0x5D}, 0x085D},
        {{kModCtrl, 0x24}, 0x0A24},
        {{kModCtrl | kModShift | kModAlt, 0x76}, 0x0776},
        {{0, 0x6B}, 0x006B},
    };
    for (const auto& [a, value] : cases) {
        EXPECT_EQ(HotkeyValueOf(a), value);
        const Accelerator back = AcceleratorOfHotkeyValue(value);
        EXPECT_EQ(back.modifiers, a.modifiers);
        EXPECT_EQ(back.key, a.key);
    }
    // Key 0 gives value 0, and a value with modifiers but no key converts back to an empty
    // accelerator with modifiers cleared too.
    EXPECT_EQ(HotkeyValueOf({kModCtrl, 0}), 0);
    EXPECT_EQ(AcceleratorOfHotkeyValue(0x0300).key, 0);
    EXPECT_EQ(AcceleratorOfHotkeyValue(0x0300).modifiers, 0);
}

}  // namespace
}  // namespace kavo::gui
