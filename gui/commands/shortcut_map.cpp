/*
 * Keeps the user's keyboard shortcuts as entries that pair each command with its current keys and
 * its built-in keys, seeded from a built-in accelerator list. Overrides are loaded from settings
 * as "id,flags,key" items, only entries that differ from their built-in keys are saved, and Table
 * merges both into the accelerator list in effect. Helpers convert accelerators to display text
 * and to and from the hotkey control's packed value, and they list and filter the bindable command
 * names the dialog shows.
 */
#include "gui/commands/shortcut_map.h"

#include <algorithm>

#include "base/case_map.h"
#include "base/text.h"

namespace kavo::gui {

namespace {

constexpr uint8_t kVirtKey = 0x01;   // FVIRTKEY
constexpr uint8_t kNoInvert = 0x02;  // FNOINVERT
constexpr uint8_t kModifiers = kModShift | kModCtrl | kModAlt;
// The largest key code that parsing and Set accept.
constexpr uint16_t kMostKey = 254;

constexpr uint16_t kVkLeft = 0x25;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkRight = 0x27;
constexpr uint16_t kVkDown = 0x28;
constexpr uint16_t kVkApps = 0x5D;

// The high-byte flags of the hotkey control's packed value. Their bit order differs from the kMod
// flags, so HotkeyValueOf and AcceleratorOfHotkeyValue map them one by one.
constexpr uint8_t kHotkeyShift = 0x01;
constexpr uint8_t kHotkeyControl = 0x02;
constexpr uint8_t kHotkeyAlt = 0x04;
constexpr uint8_t kHotkeyExt = 0x08;

// Only the ids listed here are bindable. The order is the dialog's row order, and the index is
// each row's item data.
constexpr ShortcutName kNames[] = {
    {u"File.OpenPath", 40004},
    {u"File.Open", 40005},
    {u"File.Properties", 40006},
    {u"File.MoreActions", 40163},
    {u"File.Export", 40011},
    {u"File.Close", 40048},
    {u"Edit.Copy", 40028},
    {u"Edit.CopyName", 40025},
    {u"Edit.CopyFullName", 40023},
    {u"Edit.TextSize.Increase", 40027},
    {u"Edit.TextSize.Decrease", 40031},
    {u"Edit.TextSize.Reset", 40032},
    {u"Edit.SelectAll", 40234},
    {u"Edit.SelectNone", 40232},
    {u"Edit.InvertSelection", 40233},
    {u"Edit.HideSelectedItems", 40290},
    {u"Edit.GotoRow", 40289},
    {u"Database.BuildAll", 40018},
    {u"Database.RebuildAll", 40043},
    {u"Database.Load.DefaultLocation", 40292},
    {u"Database.Load.Browse", 40293},
    {u"Database.Reload", 40235},
    {u"Database.DbLocations", 40291},
    {u"Search.NewSearch", 40162},
    {u"Search.RecentSearches", 40054},
    {u"Search.RecentLocations", 40131},
    {u"Search.NamedSearches", 40077},
    {u"Search.QueryComposer", 40236},
    {u"Search.GoBack", 40106},
    {u"Search.GoForward", 40105},
    {u"Search.GoUp", 40158},
    {u"View.Toolbar", 40175},
    {u"View.Statusbar", 40239},
    {u"View.FolderTree", 40074},
    {u"View.NavigationButtons", 40179},
    {u"View.Thumbnails", 40238},
    {u"View.AlternatRowGroupColors", 40273},
    {u"Tools.Options", 40040},
    {u"Tools.KeyboardShortcuts", 40320},
    {u"Tools.OpenDbLocation", 40240},
    {u"Tools.WebServer", 40241},
    {u"Tools.PreviewWindow", 40311},
    {u"Help.HelpTopics", 40016},
    {u"Help.CheckForUpdates", 40049},
    {u"Help.About", 40001},
    {u"Other.FocusTheSearchBox", 40322},
    {u"MoreActions.Action1", 40340},
    {u"MoreActions.Action2", 40341},
    {u"MoreActions.Action3", 40342},
    {u"MoreActions.Action4", 40343},
    {u"MoreActions.Action5", 40344},
    {u"MoreActions.Action6", 40345},
    {u"MoreActions.Action7", 40346},
    {u"MoreActions.Action8", 40347},
    {u"MoreActions.Action9", 40348},
};

bool SameKeys(const Accelerator& a, const Accelerator& b) {
    return a.modifiers == b.modifiers && a.key == b.key;
}

// An unsigned decimal number with spaces and tabs around it, at most `most`.
std::optional<uint32_t> ParseField(std::u16string_view s, uint32_t most) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) {
        s.remove_suffix(1);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    // The check after each digit keeps v at most most*10+9, so it cannot overflow. For example,
    // "300" with most 255 fails at the last digit; signs and inner spaces fail as non-digits.
    uint32_t v = 0;
    for (const char16_t c : s) {
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        v = v * 10 + static_cast<uint32_t>(c - u'0');
        if (v > most) {
            return std::nullopt;
        }
    }
    return v;
}

}  // namespace

std::span<const ShortcutName> ShortcutNames() {
    return kNames;
}

bool IsBindable(uint16_t id) {
    return std::any_of(std::begin(kNames), std::end(kNames),
                       [id](const ShortcutName& n) { return n.id == id; });
}

// Accepts exactly two commas. For example, "40005,1,79" gives id 40005, flags 1 (kVirtKey) and key
// 79. "40005,0,79" fails because a nonzero key needs kVirtKey, while key 0 without it is allowed
// as a cleared shortcut. kNoInvert is accepted and then dropped.
std::optional<ShortcutItem> ParseShortcutItem(std::u16string_view text) {
    const size_t c1 = text.find(u',');
    const size_t c2 = c1 == std::u16string_view::npos ? c1 : text.find(u',', c1 + 1);
    if (c2 == std::u16string_view::npos || text.find(u',', c2 + 1) != std::u16string_view::npos) {
        return std::nullopt;
    }
    const auto id = ParseField(text.substr(0, c1), 0xFFFF);
    const auto flags = ParseField(text.substr(c1 + 1, c2 - c1 - 1), 0xFF);
    const auto key = ParseField(text.substr(c2 + 1), kMostKey);
    if (!id || !flags || !key || !IsBindable(static_cast<uint16_t>(*id)) ||
        (*flags & ~static_cast<uint32_t>(kVirtKey | kNoInvert | kModifiers)) != 0 ||
        (*key != 0 && (*flags & kVirtKey) == 0)) {
        return std::nullopt;
    }
    return ShortcutItem{static_cast<uint16_t>(*id), static_cast<uint8_t>(*flags & ~kNoInvert),
                        static_cast<uint16_t>(*key)};
}

// Always writes kVirtKey, so even a cleared shortcut, such as "40005,1,0", parses back.
std::u16string FormatShortcutItem(uint16_t id, const Accelerator& a) {
    return ToDecimal(id) + u"," + ToDecimal(kVirtKey | (a.modifiers & kModifiers)) + u"," +
           ToDecimal(a.key);
}

ShortcutMap::ShortcutMap(AcceleratorList built_in) : built_in_(std::move(built_in)) {
    RestoreDefaults();
}

ShortcutMap::Entry* ShortcutMap::Find(uint16_t id) {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    return it == entries_.end() ? nullptr : &*it;
}

const ShortcutMap::Entry* ShortcutMap::Find(uint16_t id) const {
    const auto it =
        std::find_if(entries_.begin(), entries_.end(), [id](const Entry& e) { return e.id == id; });
    return it == entries_.end() ? nullptr : &*it;
}

// Creates one entry per command, from its first built-in pair with a nonzero key. Later pairs for
// the same command create no entry, but Table still emits them while the entry keeps its built-in
// keys.
void ShortcutMap::RestoreDefaults() {
    entries_.clear();
    for (const auto& [keys, id] : built_in_) {
        if (keys.key != 0 && !Find(id)) {
            entries_.push_back({id, keys, keys});
        }
    }
}

// Starts from the defaults so stored items act only as overrides. The count is clamped to [0,
// kMostItems], items are numbered from 1, unreadable items are skipped, and a later item for the
// same command wins.
void ShortcutMap::Load(const Settings& s) {
    RestoreDefaults();
    const int64_t count = std::clamp<int64_t>(
        s.ReadInteger(settings::kKeyboardShortcuts, settings::kCountKey, 0), 0, kMostItems);
    for (int64_t i = 1; i <= count; ++i) {
        const auto item =
            ParseShortcutItem(s.ReadText(settings::kKeyboardShortcuts, u"Item" + ToDecimal(i)));
        if (item) {
            Set(item->id, {static_cast<uint8_t>(item->flags & kModifiers), item->key});
        }
    }
}

// The section is deleted first so no higher-numbered items from an earlier save remain. Only
// changed entries are written, numbered from 1, with the count last. A cleared built-in shortcut
// is saved as key 0; a cleared added one equals its empty built-in keys and is dropped.
void ShortcutMap::Save(const Settings& s) const {
    s.DeleteSection(settings::kKeyboardShortcuts);
    int64_t n = 0;
    for (const Entry& e : entries_) {
        if (SameKeys(e.keys, e.built_in)) {
            continue;
        }
        ++n;
        s.WriteText(settings::kKeyboardShortcuts, u"Item" + ToDecimal(n),
                    FormatShortcutItem(e.id, e.keys));
    }
    s.WriteInteger(settings::kKeyboardShortcuts, settings::kCountKey, n);
}

// A command with no entry gives an empty accelerator (key 0).
Accelerator ShortcutMap::Get(uint16_t id) const {
    const Entry* e = Find(id);
    return e ? e->keys : Accelerator{};
}

// Flags are masked to modifiers, and key 0 clears them, so a cleared entry compares equal to an
// empty one. Key 0 for a command with no entry adds nothing, and a new entry gets empty built-in
// keys.
bool ShortcutMap::Set(uint16_t id, Accelerator a) {
    if (!IsBindable(id) || a.key > kMostKey) {
        return false;
    }
    a.modifiers &= kModifiers;
    if (a.key == 0) {
        a.modifiers = 0;
    }
    if (Entry* e = Find(id)) {
        e->keys = a;
    } else if (a.key != 0) {
        entries_.push_back({id, a, {}});
    }
    return true;
}

// Returns the first match in Table order, so rows that come from built-in pairs win over added
// ones. Key 0 never matches.
uint16_t ShortcutMap::CommandOfKeys(const Accelerator& a) const {
    if (a.key == 0) {
        return 0;
    }
    for (const auto& [keys, id] : Table()) {
        if (SameKeys(keys, a)) {
            return id;
        }
    }
    return 0;
}

// Walks the built-in pairs in order. A command's first pair emits its current keys, unless they
// are cleared. Its further pairs are emitted only while the entry still has its built-in keys. For
// example, with Ctrl+C and Ctrl+Ins both bound to one command, both are emitted until the user
// sets Ctrl+K, after which only Ctrl+K is. Entries without built-in keys follow at the end.
AcceleratorList ShortcutMap::Table() const {
    AcceleratorList table;
    std::vector<uint16_t> seen;
    for (const auto& [keys, id] : built_in_) {
        const Entry* e = Find(id);
        if (keys.key == 0 || !e) {
            continue;
        }
        const bool first = std::find(seen.begin(), seen.end(), id) == seen.end();
        if (first) {
            seen.push_back(id);
            if (e->keys.key != 0) {
                table.emplace_back(e->keys, id);
            }
        } else if (SameKeys(e->keys, e->built_in)) {
            table.emplace_back(keys, id);
        }
    }
    for (const Entry& e : entries_) {
        if (e.built_in.key == 0 && e.keys.key != 0) {
            table.emplace_back(e.keys, e.id);
        }
    }
    return table;
}

// Each modifier adds " + Ctrl" and so on, then the key name is appended and the leading " + "
// dropped. For example, Ctrl+Shift+C gives "Ctrl + Shift + C". Without a layout name, digits and
// letters show as themselves and other keys as "0x" followed by two hex digits.
std::u16string ShortcutDisplayText(const Accelerator& a, const KeyNameFn& key_name) {
    if (a.key == 0) {
        return {};
    }
    std::u16string text;
    if (a.modifiers & kModCtrl) {
        text += u" + Ctrl";
    }
    if (a.modifiers & kModShift) {
        text += u" + Shift";
    }
    if (a.modifiers & kModAlt) {
        text += u" + Alt";
    }
    std::u16string name;
    switch (a.key) {
        case kVkLeft:
            name = u"Left";
            break;
        case kVkUp:
            name = u"Up";
            break;
        case kVkRight:
            name = u"Right";
            break;
        case kVkDown:
            name = u"Down";
            break;
        case kVkApps:
            name = u"ContextMenu";
            break;
        default:
            if (key_name) {
                name = key_name(a.key);
            }
            if (name.empty()) {
                if ((a.key >= u'0' && a.key <= u'9') || (a.key >= u'A' && a.key <= u'Z')) {
                    name.push_back(static_cast<char16_t>(a.key));
                } else {
                    constexpr char16_t kHex[] = u"0123456789ABCDEF";
                    name = {u'0', u'x', kHex[(a.key >> 4) & 0xF], kHex[a.key & 0xF]};
                }
            }
    }
    text += u" + " + name;
    return text.substr(3);
}

// The listed codes, which include kVkLeft through kVkDown, get the extended flag in HotkeyValueOf.
bool IsExtendedKey(uint16_t vk) {
    return (vk >= 0x21 && vk <= 0x28) || vk == 0x2D || vk == 0x2E || vk == 0x6F || vk == 0x90;
}

// A case-insensitive substring match; an empty filter yields every index in table order.
std::vector<size_t> FilterShortcutNames(std::u16string_view filter) {
    const std::u16string f = Lower(filter);
    std::vector<size_t> out;
    for (size_t i = 0; i < std::size(kNames); ++i) {
        if (Lower(kNames[i].name).find(f) != std::u16string::npos) {
            out.push_back(i);
        }
    }
    return out;
}

// The key goes in the low byte and the flags in the high byte. For example, Ctrl+Left gives key
// 0x25 and high byte 0x02|0x08, so the value is 0x0A25.
uint16_t HotkeyValueOf(const Accelerator& a) {
    if (a.key == 0) {
        return 0;
    }
    uint8_t high = 0;
    if (a.modifiers & kModShift) {
        high |= kHotkeyShift;
    }
    if (a.modifiers & kModCtrl) {
        high |= kHotkeyControl;
    }
    if (a.modifiers & kModAlt) {
        high |= kHotkeyAlt;
    }
    if (IsExtendedKey(a.key) || a.key == kVkApps) {
        high |= kHotkeyExt;
    }
    return static_cast<uint16_t>((high << 8) | (a.key & 0xFF));
}

// The extended bit is ignored because HotkeyValueOf derives it from the key again. Key 0 gives an
// empty accelerator whatever modifiers are set.
Accelerator AcceleratorOfHotkeyValue(uint16_t value) {
    const uint16_t key = value & 0xFF;
    if (key == 0) {
        return {};
    }
    const uint8_t high = static_cast<uint8_t>(value >> 8);
    uint8_t mods = 0;
    if (high & kHotkeyShift) {
        mods |= kModShift;
    }
    if (high & kHotkeyControl) {
        mods |= kModCtrl;
    }
    if (high & kHotkeyAlt) {
        mods |= kModAlt;
    }
    return {mods, key};
}

}  // namespace kavo::gui
