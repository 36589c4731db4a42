/*
 * Keeps the named searches in one section of a settings profile, as numbered key pairs NameN and
 * SearchN (from 1) plus a Count key. Every reader first calls EnsureNamedSearches, which writes
 * the built-in defaults only when Count is missing or empty. A list the user emptied (Count 0) is
 * therefore never refilled. Lookup compares names without regard to case, and the first numbered
 * entry that matches wins.
 */
#include "search/named_searches.h"

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "platform/profile.h"
#include "process/process.h"

namespace kavo {

namespace {

constexpr char16_t kSection[] = u"NamedSearch";
// Capacity in units passed for each name or search value read from the profile.
constexpr size_t kValueUnits = 4096;

struct Default {
    const char16_t* name;
    const char16_t* search;
};

// On first use these are written in this order as entries 1 to 11.
constexpr Default kDefaults[] = {
    {u"File", u"/f"},
    {u"Folder", u"/d"},
    {u"Executable", u"/f *.exe|*.bat|*.cmd|*.ps1"},
    {u"Office", u"/f *.doc|*.xls|*.ppt|*.docx|*.xlsx|*.pptx"},
    {u"Book", u"/f *.pdf|*.chm|*.epub"},
    {u"Video", u"/f *.avi|*.wmv|*.mpg|*.mkv|*.mp4|*.mov"},
    {u"Audio", u"/f *.mp3|*.wav|*.ape|*.flac|*.wma"},
    {u"Picture", u"/f *.jpg|*.png|*.gif|*.bmp|*.ico|*.wmf"},
    {u"Archive", u"/f *.rar|*.zip|*.cab|*.7z|*.gz"},
    {u"Code", u"/f *.c|*.cpp|*.h|*.java|*.jsp|*.js|*.css|*.cs|*.py|*.sql"},
    {u"Text", u"/f *.txt|*.html|*.xml|*.csv"},
};

// -1 means "no Count key, or an empty one", which is kept apart from a stored count of 0.
int64_t ReadCount(const std::u16string& path) {
    const std::u16string v = platform::ProfileReadString(path, kSection, u"Count", u"", 64);
    if (v.empty()) {
        return -1;
    }
    return ParseLeadingInt64(v);
}

}  // namespace

void EnsureNamedSearches(const std::u16string& settings_path) {
    // Any other count, 0 included, leaves the section untouched, so user edits survive.
    if (ReadCount(settings_path) != -1) {
        return;
    }
    int n = 0;
    for (const Default& d : kDefaults) {
        ++n;
        platform::ProfileWriteString(settings_path, kSection, Format(u"Name%d", n),
                                     std::u16string(d.name));
        platform::ProfileWriteString(settings_path, kSection, Format(u"Search%d", n),
                                     std::u16string(d.search));
    }
    // Count is written only after every pair is in place.
    platform::ProfileWriteString(settings_path, kSection, u"Count", ToDecimal(n));
}

std::vector<std::u16string> NamedSearchNames(const std::u16string& settings_path) {
    EnsureNamedSearches(settings_path);
    std::vector<std::u16string> names;
    const int64_t count = ReadCount(settings_path);
    // Entries past 100000 are never read, whatever Count says. Pairs with an empty name are
    // skipped, so the list may be shorter than Count.
    for (int64_t i = 1; i <= count && i <= 100000; ++i) {
        std::u16string name = platform::ProfileReadString(settings_path, kSection,
                                                          Format(u"Name%d", i), u"", kValueUnits);
        if (!name.empty()) {
            names.push_back(std::move(name));
        }
    }
    return names;
}

std::u16string FindNamedSearchIn(const std::u16string& settings_path, const std::u16string& name) {
    EnsureNamedSearches(settings_path);
    const int64_t count = ReadCount(settings_path);
    for (int64_t i = 1; i <= count && i <= 100000; ++i) {
        const std::u16string n = platform::ProfileReadString(
            settings_path, kSection, Format(u"Name%d", i), u"", kValueUnits);
        // For example, "video" finds the default entry "Video" and returns "/f *.avi|*.wmv|...".
        if (EqualsIgnoreCase(n, name)) {
            return platform::ProfileReadString(settings_path, kSection, Format(u"Search%d", i), u"",
                                               kValueUnits);
        }
    }
    // No entry matched: the empty text is the "no such search" answer.
    return u"";
}

std::u16string FindNamedSearch(const std::u16string& name) {
    return FindNamedSearchIn(Process().settings_path, name);
}

}  // namespace kavo
