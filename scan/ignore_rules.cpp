/*
 * Turns the ExcludeNames setting into name patterns that ignore letter case, tests item names
 * against them, and keeps the settings file's list of folders that held a `_kavoignore` marker.
 * ParseNamePatterns feeds IgnoreRules, which is built once from the options that ReadIgnoreOptions
 * reads; IsNameExcluded consults the patterns only while ExcludeByName is set. MergeIgnoreList
 * rewrites the folder list after a build from the stored items and the folders the build reported,
 * and ReadIgnoreList reads the list back. Both read at most 100,000 items, keyed Item_1 onward.
 */
#include "scan/ignore_rules.h"

#include <algorithm>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "platform/file.h"
#include "settings/settings.h"

namespace kavo::scan {

std::vector<NamePattern> ParseNamePatterns(std::u16string_view value) {
    std::vector<NamePattern> patterns;
    for (std::u16string item : Split(value, u':')) {
        if (item.empty()) {
            continue;
        }
        NamePattern p;
        // A trailing separator makes a folder pattern. A lone separator is skipped, so "\" yields
        // no pattern rather than an empty folder pattern.
        if (item.back() == u'\\' || item.back() == u'/') {
            if (item.size() == 1) {
                continue;
            }
            p.folder = true;
            item.pop_back();
        }
        // Only one end can be a wildcard, and a leading star wins: "*a*" becomes a suffix pattern
        // with text "a*", whose inner star is literal. A lone "*" becomes a suffix pattern with
        // empty text, which matches every name of its kind.
        if (!item.empty() && item.front() == u'*') {
            p.kind = NamePattern::Kind::kSuffix;
            item.erase(0, 1);
        } else if (!item.empty() && item.back() == u'*') {
            p.kind = NamePattern::Kind::kPrefix;
            item.pop_back();
        }
        p.text = std::move(item);
        patterns.push_back(std::move(p));
    }
    return patterns;
}

bool MatchesNamePattern(const std::vector<NamePattern>& patterns,
                        std::u16string_view name,
                        bool is_folder) {
    for (const NamePattern& p : patterns) {
        // A pattern longer than the name can never match, and skipping it here keeps the substr
        // offsets below in range.
        if (p.folder != is_folder || p.text.size() > name.size()) {
            continue;
        }
        std::u16string_view part;
        switch (p.kind) {
            case NamePattern::Kind::kExact:
                if (p.text.size() != name.size()) {
                    continue;
                }
                part = name;
                break;
            case NamePattern::Kind::kPrefix:
                part = name.substr(0, p.text.size());
                break;
            case NamePattern::Kind::kSuffix:
                // For the name "report.tmp" and the text ".tmp", the part is name.substr(6), the
                // last four units.
                part = name.substr(name.size() - p.text.size());
                break;
        }
        if (EqualsIgnoreCase(part, p.text)) {
            return true;
        }
    }
    return false;
}

IgnoreOptions ReadIgnoreOptions(const std::u16string& settings_path) {
    const Settings s(settings_path);
    IgnoreOptions o;
    o.exclude_hidden = s.Get(settings::kExcludeHidden);
    o.exclude_by_name = s.Get(settings::kExcludeByName);
    o.exclude_names = s.Get(settings::kExcludeNames);
    return o;
}

IgnoreRules::IgnoreRules(const IgnoreOptions& options)
    : exclude_hidden_(options.exclude_hidden),
      exclude_by_name_(options.exclude_by_name),
      patterns_(ParseNamePatterns(options.exclude_names)) {}

bool IgnoreRules::IsNameExcluded(std::u16string_view name, bool is_folder) const {
    // With ExcludeByName off, no name is excluded, whatever patterns were parsed.
    return exclude_by_name_ && MatchesNamePattern(patterns_, name, is_folder);
}

bool FolderPathLess::operator()(const std::u16string& a, const std::u16string& b) const {
    return CompareIgnoreCase(a, b) < 0;
}

void MergeIgnoreList(const std::u16string& settings_path,
                     std::u16string_view built_drives,
                     const std::vector<std::u16string>& reported_folders) {
    const Settings s(settings_path);
    const char16_t* section = settings::kKavoIgnoreFolders;
    // A damaged count must not turn into billions of reads of the settings file.
    constexpr int64_t kMostItems = 100000;
    // A count of zero or less reads nothing, since the loop starts at 1.
    const int64_t old_count = std::min(s.ReadInteger(section, settings::kCountKey), kMostItems);
    FolderSet kept;
    for (int64_t i = 1; i <= old_count; ++i) {
        std::u16string folder = s.ReadWholeText(section, Format(u"Item_%d", i));
        if (folder.empty()) {
            continue;
        }
        // The first unit of a stored path is taken as its drive letter and upper-cased to match
        // built_drives. For example, "d:\src" with built_drives "CD" counts as built.
        const char16_t drive = UpperUnit(folder[0]);
        const bool built = built_drives.find(drive) != std::u16string_view::npos;
        std::u16string marker = folder;
        if (marker.back() != u'\\') {
            marker += u'\\';
        }
        marker += u"_kavoignore";
        // An item on a built drive survives only while its marker is still there ("D:\src" is
        // checked as "D:\src\_kavoignore"); items on drives not built are kept untouched.
        if (!built || platform::FileExists(marker)) {
            kept.insert(std::move(folder));
        }
    }
    for (const std::u16string& folder : reported_folders) {
        kept.insert(folder);
    }
    // A shorter list would leave old keys behind, so the section is dropped first. For example,
    // with 5 items stored and 3 kept, no Item_4 or Item_5 remains.
    if (static_cast<int64_t>(kept.size()) < old_count) {
        s.DeleteSection(section);
    }
    s.WriteInteger(section, settings::kCountKey, static_cast<int64_t>(kept.size()));
    // Items are renumbered from 1 in the set's sorted order, which ignores letter case.
    int n = 1;
    for (const std::u16string& folder : kept) {
        s.WriteText(section, Format(u"Item_%d", n++), folder);
    }
}

std::vector<std::u16string> ReadIgnoreList(const std::u16string& settings_path) {
    const Settings s(settings_path);
    constexpr int64_t kMostItems = 100000;
    const int64_t count =
        std::min(s.ReadInteger(settings::kKavoIgnoreFolders, settings::kCountKey), kMostItems);
    std::vector<std::u16string> folders;
    // Empty items are skipped, so fewer folders than the stored count may come back.
    for (int64_t i = 1; i <= count; ++i) {
        std::u16string folder =
            s.ReadWholeText(settings::kKavoIgnoreFolders, Format(u"Item_%d", i));
        if (!folder.empty()) {
            folders.push_back(std::move(folder));
        }
    }
    return folders;
}

}  // namespace kavo::scan
