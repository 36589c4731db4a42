/*
 * Keeps the program's settings in a profile file at `path_`, reading and writing each value
 * through the platform profile calls, with a table of every known key, its kind and its default
 * for lookup by name. Text is flattened to one line and given an extra pair of quotes when it
 * already starts and ends with one; integers and flags are stored as decimal text. A binary key
 * stores its bytes beside a "_cb_" key holding their count, which is read first to bound the read.
 * Recent lists are keys Item0, Item1 and so on, read up to the first empty one, and
 * colon-separated lists convert to and from the line-per-entry text of an edit box.
 */
#include "settings/settings.h"

#include "base/case_map.h"
#include "base/text.h"
#include "platform/profile.h"
#include "process/process.h"

namespace kavo {

namespace settings {

namespace {

// Each overload turns a typed key into a table row; only integer and flag keys carry a default, a
// flag's as 1 or 0.
constexpr KeyInfo Row(const TextKey& k) {
    return {k.section, k.key, Kind::kText, 0};
}
constexpr KeyInfo Row(const ListKey& k) {
    return {k.section, k.key, Kind::kList, 0};
}
constexpr KeyInfo Row(const IntegerKey& k) {
    return {k.section, k.key, Kind::kInteger, k.default_value};
}
constexpr KeyInfo Row(const FlagKey& k) {
    return {k.section, k.key, Kind::kFlag, k.default_value ? 1 : 0};
}
constexpr KeyInfo Row(const BinaryKey& k) {
    return {k.section, k.key, Kind::kBinary, 0};
}

// FindSetting scans these rows in order, so if two rows matched the same section and key, the
// first would be returned.
constexpr KeyInfo kTable[] = {
    Row(kExcludeHidden),
    Row(kExcludeByName),
    Row(kExcludeNames),
    Row(kVolumeStates),
    Row(kBuildInBackground),
    Row(kBuildOnStartup),
    Row(kAutoBuild),
    Row(kBuildEveryValue),
    Row(kBuildEveryUnit),
    Row(kLanguage),
    Row(kLanguageFile),
    Row(kCloseToTray),
    Row(kStartMinimized),
    Row(kGlobalHotkey),
    Row(kNoMinimizeNotification),
    Row(kMultiInstance),
    Row(kCloseByEsc),
    Row(kRibbonUI),
    Row(kShowBuiltNotification),
    Row(kRememberRecentSearches),
    Row(kRememberRecentOpened),
    Row(kRememberRecentLocations),
    Row(kShowFolderSize),
    Row(kHumanReadableSize),
    Row(kExplorerStyleList),
    Row(kShowInfoTipOnCtrlDown),
    Row(kDetailedInfoTip),
    Row(kShowAllItemsForEmptySearch),
    Row(kThumbnailSize),
    Row(kAutoStretchColumns),
    Row(kLiveUpdates),
    Row(kAvoidWakingUpHdds),
    Row(kGlobalFilter),
    Row(kNavButtons),
    Row(kSearchButton),
    Row(kStatusBar),
    Row(kAltRowGroupColor),
    Row(kColumns),
    Row(kToolbar),
    Row(kShowTree),
    Row(kTreePaneWidth),
    Row(kThumbnailsView),
    Row(kWindowPlacement),
    Row(kLvClientWidth),
    Row(kLvColWidths),
    Row(kLvDynColWidths),
    Row(kZoomScale),
    Row(kShowingHashInfo),
    Row(kShowFilesCount),
    Row(kGotoRow),
    Row(kQueryComposerPos),
    Row(kBigToolbar),
    Row(kToolbarState),
    Row(kCustomCommandNames),
    Row(kRibbonState),
    Row(kLastUIStartTime),
    Row(kLastUIEndTime),
    Row(kLastRunVersion),
    Row(kShowTipOnStartup),
    Row(kDefaultTodIndex),
    Row(kDBVersion),
    Row(kBuildingDrive),
    Row(kWebIp),
    Row(kWebPort),
    Row(kWebUserName),
    Row(kWebPassword),
    Row(kWebRunning),
    Row(kFindStr),
    Row(kKvViewFile),
    Row(kKvViewAlwaysOnTop),
    Row(kKvViewWindowPlacement),
    Row(kKvViewListerPath),
};

}  // namespace

std::span<const KeyInfo> AllSettings() {
    return kTable;
}

// Linear search comparing both section and key without regard to case; null when no row matches.
const KeyInfo* FindSetting(std::u16string_view section, std::u16string_view key) {
    for (const KeyInfo& k : kTable) {
        if (EqualsIgnoreCase(k.section, section) && EqualsIgnoreCase(k.key, key)) {
            return &k;
        }
    }
    return nullptr;
}

}  // namespace settings

namespace {

// ReadText, and so ReadInteger and ReadFlag, read through this bound; ReadWholeText is used where
// a value may be longer.
constexpr size_t kTextUnits = 255;  // at most 254 characters are read
constexpr size_t kSectionNamesUnits = 4096;

// A null section stands for the global section.
std::u16string SectionOf(const char16_t* section) {
    return section ? std::u16string(section) : std::u16string(settings::kGlobal);
}

// A value that begins and ends with a double quote gets one more pair, which the read
// strips again.
std::u16string Quoted(std::u16string_view v) {
    // For example, the 5 units "abc" including its quotes become the 7 units ""abc"". An empty
    // value or one with a quote at only one end is written as it is, and a lone quote becomes
    // three.
    if (!v.empty() && v.front() == u'"' && v.back() == u'"') {
        std::u16string out(v.size() + 2, u'"');
        v.copy(out.data() + 1, v.size());
        return out;
    }
    return std::u16string(v);
}

}  // namespace

std::u16string Settings::ReadText(const char16_t* section, std::u16string_view key) const {
    return platform::ProfileReadString(path_, SectionOf(section), std::u16string(key), u"",
                                       kTextUnits);
}

// Room grows 1024, 4096, 16384, 65536, 262144, 1048576 units; at the last size the value is
// returned even if it filled the buffer.
std::u16string Settings::ReadWholeText(const char16_t* section, std::u16string_view key) const {
    constexpr size_t kMostUnits = size_t{1} << 20;
    for (size_t units = 1024;; units *= 4) {
        std::u16string v =
            platform::ProfileReadString(path_, SectionOf(section), std::u16string(key), u"", units);
        // A value that filled the buffer may have been cut: read again with more room.
        if (v.size() + 1 < units || units >= kMostUnits) {
            return v;
        }
    }
}

// Only one character fits in two units, so a present value beginning with "\x01" matches the first
// fallback but not the second; a present empty value differs from both.
bool Settings::KeyExists(const char16_t* section, std::u16string_view key) const {
    // Two different fallbacks both come back only when the key is missing.
    const std::u16string s = SectionOf(section);
    const std::u16string k(key);
    return platform::ProfileReadString(path_, s, k, u"\x01", 2) != u"\x01" ||
           platform::ProfileReadString(path_, s, k, u"\x02", 2) != u"\x02";
}

int64_t Settings::ReadInteger(const char16_t* section,
                              std::u16string_view key,
                              int64_t default_value) const {
    const std::u16string v = ReadText(section, key);
    // A missing or blank value gives the default; any other text goes to ParseLeadingInt64 and
    // does not fall back.
    if (v.empty()) {
        return default_value;
    }
    return ParseLeadingInt64(v);
}

bool Settings::ReadFlag(const char16_t* section,
                        std::u16string_view key,
                        bool default_value) const {
    // Only a stored 1 is true: a stored 2, for example, reads as false.
    return ReadInteger(section, key, default_value ? 1 : 0) == 1;
}

int64_t Settings::Get(const settings::IntegerKey& k) const {
    int64_t v = ReadInteger(k.section, k.key, k.default_value);
    // A range with min above max turns clamping off; with min 1 and max 100, a stored 500 reads as
    // 100 and -3 as 1.
    if (k.min_value <= k.max_value) {
        v = v < k.min_value ? k.min_value : (v > k.max_value ? k.max_value : v);
    }
    return v;
}

void Settings::WriteText(const char16_t* section,
                         std::u16string_view key,
                         std::u16string_view v) const {
    // A value is one line of the file: a line break in it (a pasted search, say) would
    // write further keys or sections. Breaks become spaces.
    std::u16string line(v);
    for (char16_t& c : line) {
        if (c == u'\r' || c == u'\n') {
            c = u' ';
        }
    }
    platform::ProfileWriteString(path_, SectionOf(section), std::u16string(key), Quoted(line));
}

void Settings::WriteInteger(const char16_t* section, std::u16string_view key, int64_t v) const {
    platform::ProfileWriteString(path_, SectionOf(section), std::u16string(key), ToDecimal(v));
}

void Settings::WriteFlag(const char16_t* section, std::u16string_view key, bool v) const {
    platform::ProfileWriteString(path_, SectionOf(section), std::u16string(key),
                                 std::u16string(v ? u"1" : u"0"));
}

void Settings::DeleteKey(const char16_t* section, std::u16string_view key) const {
    // Writing no value removes the key.
    platform::ProfileWriteString(path_, SectionOf(section), std::u16string(key), std::nullopt);
}

void Settings::DeleteSection(const char16_t* section) const {
    platform::ProfileDeleteSection(path_, SectionOf(section));
}

std::vector<std::u16string> Settings::SectionNames() const {
    return platform::ProfileSectionNames(path_, kSectionNamesUnits);
}

std::optional<std::vector<uint8_t>> Settings::Get(const settings::BinaryKey& k,
                                                  size_t max_size) const {
    // The count sits in the same section under "_cb_" plus the key; a missing, zero, negative or
    // larger-than-max_size count returns nullopt without reading the bytes.
    const int64_t size = ReadInteger(k.section, u"_cb_" + std::u16string(k.key), 0);
    if (size <= 0 || static_cast<uint64_t>(size) > max_size) {
        return std::nullopt;
    }
    return platform::ProfileReadStruct(path_, SectionOf(k.section), k.key,
                                       static_cast<size_t>(size));
}

void Settings::Set(const settings::BinaryKey& k, const void* data, size_t size) const {
    // The bytes are written before their count; Get reads exactly the count's number of bytes, so
    // both writes must stay paired.
    platform::ProfileWriteStruct(path_, SectionOf(k.section), k.key, data, size);
    WriteInteger(k.section, u"_cb_" + std::u16string(k.key), static_cast<int64_t>(size));
}

std::u16string RecentItemKey(size_t i) {
    // Slots 0 to 9 use digits and 10 on use letters from 'A': slot 12 is "ItemC".
    const char16_t c =
        i < 10 ? static_cast<char16_t>(u'0' + i) : static_cast<char16_t>(u'A' + (i - 10));
    return std::u16string(u"Item") + c;
}

std::vector<std::u16string> Settings::ReadRecentList(const char16_t* section,
                                                     size_t capacity) const {
    // Reading stops at the first empty or missing slot, so a gap hides the slots after it;
    // ReadWholeText keeps long entries whole.
    std::vector<std::u16string> items;
    for (size_t i = 0; i < capacity; ++i) {
        std::u16string v = ReadWholeText(section, RecentItemKey(i));
        if (v.empty()) {
            break;
        }
        items.push_back(std::move(v));
    }
    return items;
}

void Settings::WriteRecentList(const char16_t* section,
                               const std::vector<std::u16string>& items,
                               size_t capacity) const {
    // Every slot up to capacity is either written or deleted, so a shorter list leaves no stale
    // items behind; an empty item deletes its slot and ends the list there on the next read.
    for (size_t i = 0; i < capacity; ++i) {
        if (i < items.size() && !items[i].empty()) {
            WriteText(section, RecentItemKey(i), items[i]);
        } else {
            DeleteKey(section, RecentItemKey(i));
        }
    }
}

void Settings::CleanUpAfterIncompatibleDatabase() const {
    // Nothing is cleaned unless the database version key exists; removing it first means a second
    // call finds nothing to do.
    if (!KeyExists(settings::kGlobal, settings::kDBVersion.key)) {
        return;
    }
    DeleteKey(settings::kGlobal, settings::kDBVersion.key);
    DeleteSection(settings::kDriveLabels);
    for (const std::u16string& name : SectionNames()) {
        // Matches names of one capital letter and an underscore, such as "C_"; they are deleted by
        // their full name rather than through SectionOf.
        if (name.size() == 2 && name[0] >= u'A' && name[0] <= u'Z' && name[1] == u'_') {
            platform::ProfileDeleteSection(path_, name);
        }
    }
}

Settings AppSettings() {
    // A new Settings object on the process's settings path on each call.
    return Settings(Process().settings_path);
}

std::u16string ListToEditText(std::u16string_view list) {
    std::u16string out;
    for (char16_t c : list) {
        // Each colon becomes a line break: "a:b" becomes "a", CR LF, "b".
        if (c == u':') {
            out += u"\r\n";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::u16string EditTextToList(std::u16string_view text) {
    std::u16string out;
    for (char16_t c : text) {
        // CR is dropped and LF becomes a colon, the reverse of ListToEditText.
        if (c == u'\r') {
            continue;
        }
        out.push_back(c == u'\n' ? u':' : c);
    }
    return out;
}

std::vector<std::u16string> SplitList(std::u16string_view list) {
    std::vector<std::u16string> out;
    for (std::u16string& s : Split(list, u':')) {
        // Empty entries are dropped: "a::b:" gives "a" and "b".
        if (!s.empty()) {
            out.push_back(std::move(s));
        }
    }
    return out;
}

}  // namespace kavo
