/*
 * Maps the options dialog's settings onto one struct per page and writes back only what changed.
 * Load reads every page from Settings and keeps a copy of each page as loaded. The window then
 * edits the public page fields and calls MarkShown for each tab it shows. Validate checks only the
 * Database page. Save compares each shown page with its loaded copy and writes the differing keys
 * through PageWriter, which records each "Section/Key"; Save also sets the matching OptionsApply
 * flags and restart_needed. Save is const and never refreshes the loaded copies, so calling it
 * twice writes the same keys again.
 */
#include "gui/dialogs/options_model.h"

#include <algorithm>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

// The array order is the tab order, and OptionsTabs returns a span over this static array.
constexpr OptionsTab kTabs[] = {
    {OptionsPage::kGeneral, 110, u"&General"},   {OptionsPage::kResultList, 122, u"&Result list"},
    {OptionsPage::kDatabase, 111, u"&Database"}, {OptionsPage::kVolumes, 112, u"&Volumes"},
    {OptionsPage::kMisc, 120, u"&Misc"},
};

// A stored Language value of 0 to 6 indexes this list directly. Language files follow it, so file
// i sits at kFixedLanguageCount + i.
constexpr const char16_t* kFixedLanguages[kFixedLanguageCount] = {
    u"System Default", u"English", u"Deutsch", u"Français", u"日本語", u"正體中文", u"简体中文",
};

// Control ids of the fields that validation can send the focus to.
constexpr int kBuildEveryValueEdit = 1065;
constexpr int kDatabaseLocationEdit = 1043;

// Takes the text after the last backslash or slash, or the whole path when there is neither, so
// "lang\lang.nl.ini" gives "lang.nl.ini".
std::u16string FileNameOf(std::u16string_view path) {
    const size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

// Only ASCII letters count, so a drive letter outside A to Z is rejected.
bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Writes the keys of one page and notes them.
class PageWriter {
  public:
    // Holds references, so the Settings and the result must outlive the writer.
    PageWriter(const Settings& s, OptionsResult& r) : s_(s), r_(r) {}

    // Writes only a changed value and returns whether it wrote, so Save can use the result
    // directly as an apply flag.
    bool Flag(const settings::FlagKey& k, bool now, bool before) {
        if (now == before) {
            return false;
        }
        s_.Set(k, now);
        Note(k.section, k.key);
        return true;
    }
    // Integer, Text and List always write; the caller decides whether the value changed.
    void Integer(const settings::IntegerKey& k, int64_t v) {
        s_.Set(k, v);
        Note(k.section, k.key);
    }
    void Text(const settings::TextKey& k, std::u16string_view v) {
        s_.Set(k, v);
        Note(k.section, k.key);
    }
    void List(const settings::ListKey& k, std::u16string_view v) {
        s_.Set(k, v);
        Note(k.section, k.key);
    }

  private:
    void Note(const char16_t* section, const char16_t* key) {
        r_.written.push_back(std::u16string(section) + u"/" + key);
    }
    const Settings& s_;
    OptionsResult& r_;
};

// Where a location would not work as a folder: nullopt when it is acceptable.
std::optional<std::u16string> LocationProblem(std::u16string_view location) {
    // An empty location is acceptable; Save then reports an empty database_location.
    if (location.empty()) {
        return std::nullopt;  // removes the redirection
    }
    // Length is checked before shape, so a location of 241 characters gets the too-long message
    // whatever it holds.
    if (location.size() > kMostDatabaseLocationChars) {
        return Format(Tr(u"MSG.DB_LOCATION_TOO_LONG",
                         u"The database location is too long: at most %d characters fit."),
                      static_cast<int>(kMostDatabaseLocationChars));
    }
    // A drive form is a letter and a colon followed by the end or a backslash: "D:" and "D:\Kavo"
    // pass, "D:Kavo" does not.
    const bool drive = location.size() >= 2 && IsAsciiLetter(location[0]) && location[1] == u':' &&
                       (location.size() == 2 || location[2] == u'\\');
    // A share starts with exactly two backslashes: "\\server" passes, three leading backslashes do
    // not.
    const bool share =
        location.size() > 2 && location[0] == u'\\' && location[1] == u'\\' && location[2] != u'\\';
    bool clean = drive || share;
    for (size_t i = 0; clean && i < location.size(); ++i) {
        const char16_t c = location[i];
        clean = c >= 0x20 &&
                std::u16string_view(u"<>\"|?*/").find(c) == std::u16string_view::npos &&
                (c != u':' || i == 1);
    }
    if (!clean) {
        return Tr(u"MSG.DB_LOCATION_INVALID",
                  u"The database location must be a full folder path, such as D:\\Kavo or "
                  u"\\\\server\\share\\Kavo.");
    }
    return std::nullopt;
}

}  // namespace

std::span<const OptionsTab> OptionsTabs() {
    return kTabs;
}

// Shift only reverses Tab; Page Down always moves forward and Page Up always moves back. With
// count 5, Page Up from 0 gives (0 + 5 - 1) % 5 = 4.
int NextTabIndex(int current, int count, TabKey key, bool shift) {
    if (count <= 0) {
        return current;
    }
    const bool forward = key == TabKey::kPageDown || (key == TabKey::kTab && !shift);
    // Brings any current value into 0 to count-1, negatives included: -1 with count 5 gives ((-1 %
    // 5) + 5) % 5 = 4.
    const int c = ((current % count) + count) % count;
    return forward ? (c + 1) % count : (c + count - 1) % count;
}

// The fixed entries come first, then one entry per file in the given order; Load and Save rely on
// this indexing.
std::vector<std::u16string> LanguageListItems(std::span<const LanguageFileEntry> files) {
    std::vector<std::u16string> items(std::begin(kFixedLanguages), std::end(kFixedLanguages));
    for (const LanguageFileEntry& f : files) {
        // No space goes before the bracket, so the entry reads "Deutsch(lang.de.ini)".
        items.push_back(VisibleText(f.language_name) + u"(" +
                        VisibleText(FileNameOf(f.relative_path)) + u")");
    }
    return items;
}

std::vector<std::u16string> BuildEveryUnitItems() {
    return {Tr(u"LBL.MINUTES", u"Minutes"), Tr(u"LBL.HOURS", u"Hours"), Tr(u"LBL.DAYS", u"Days")};
}

// The <a> tags mark the clickable part of the link; once editing starts, the text has no link.
std::u16string LocationLinkText(bool editing) {
    return editing ? std::u16string(u"DB Location:  *")
                   : std::u16string(u"DB Location( <a>Edit</a> ):  *");
}

std::u16string RestartQuestionText() {
    return Tr(u"MSG.RESTART_FOR_OPTION_CHANGES",
              u"An application restart is required for some option changes to take effect, do "
              u"you want to restart now?");
}

// Spaces around the value are trimmed, and empty is acceptable. "0.5" passes, while "0.0" (no
// nonzero digit), "." (no digit), "1.2.3" (a second point) and "-1" fail.
bool IsValidBuildInterval(std::u16string_view text) {
    const std::u16string t = TrimSpaces(text);
    if (t.empty()) {
        return true;
    }
    size_t whole_digits = 0;
    bool point = false;
    bool any_digit = false;
    bool nonzero = false;
    for (char16_t c : t) {
        if (c == u'.') {
            if (point) {
                return false;
            }
            point = true;
        } else if (c >= u'0' && c <= u'9') {
            any_digit = true;
            nonzero = nonzero || c != u'0';
            // Only digits before the point are counted, and leading zeros count too, so
            // "0000000001" has ten digits and fails. Digits after the point are unlimited.
            if (!point && ++whole_digits > 9) {
                return false;
            }
        } else {
            return false;
        }
    }
    return any_digit && nonzero;
}

// --- global filter ---------------------------------------------------------------------------

std::vector<std::u16string> GlobalFilterLines(std::u16string_view stored) {
    // These switches keep their own colon in the line instead of splitting there.
    static constexpr std::u16string_view kValued[] = {u"/size", u"/date", u"/dup", u"/hash",
                                                      u"/sort"};
    std::vector<std::u16string> lines;
    std::u16string current;
    // Trims the collected text and drops it when empty, so "::" yields no lines.
    auto finish = [&] {
        std::u16string line = TrimSpaces(current);
        if (!line.empty()) {
            lines.push_back(std::move(line));
        }
        current.clear();
    };
    for (size_t i = 0; i < stored.size(); ++i) {
        const char16_t c = stored[i];
        if (c != u':') {
            current += c;
            continue;
        }
        // The token is the word that ends at this colon: the text after the last space, tab,
        // quote, <, | or !. For "foo /size" the token is "/size", so the colon stays.
        const size_t cut = current.find_last_of(u" \t\"<|!");
        const std::u16string_view token =
            std::u16string_view(current).substr(cut == std::u16string::npos ? 0 : cut + 1);
        bool keep = std::any_of(std::begin(kValued), std::end(kValued),
                                [&](std::u16string_view w) { return EqualsIgnoreCase(token, w); });
        // A one-letter token is a drive when the next character is the end, a backslash, slash,
        // colon, space, tab or quote. "ext:c:\tmp" gives "ext" and "c:\tmp", while "a:b" gives "a"
        // and "b".
        if (!keep && token.size() == 1 && IsAsciiLetter(token[0])) {
            const char16_t next = i + 1 < stored.size() ? stored[i + 1] : u'\0';
            keep = next == u'\0' ||
                   std::u16string_view(u"\\/: \t\"").find(next) != std::u16string_view::npos;
        }
        if (keep) {
            current += c;
        } else {
            finish();
        }
    }
    // The last line has no colon after it, so it is closed here.
    finish();
    return lines;
}

std::u16string GlobalFilterEditText(std::u16string_view stored) {
    std::u16string text;
    for (const std::u16string& line : GlobalFilterLines(stored)) {
        if (!text.empty()) {
            text += u"\r\n";
        }
        text += line;
    }
    return text;
}

// Splitting on \n and removing \r accepts both "\r\n" and "\n" line ends. Colons inside a line are
// stored as typed, and the next load decides again whether each one separates, so "a:b" typed on
// one line comes back as two lines.
std::u16string GlobalFilterStoredText(std::u16string_view edit_text) {
    std::u16string stored;
    for (std::u16string& line : Split(edit_text, u'\n')) {
        line.erase(std::remove(line.begin(), line.end(), u'\r'), line.end());
        line = TrimSpaces(line);
        if (line.empty()) {
            continue;
        }
        if (!stored.empty()) {
            stored += u':';
        }
        stored += line;
    }
    return stored;
}

// Each line becomes its own group of terms in one space-separated query.
std::u16string GlobalFilterQuery(std::u16string_view stored) {
    std::u16string query;
    for (const std::u16string& line : GlobalFilterLines(stored)) {
        if (!query.empty()) {
            query += u' ';
        }
        query += line;
    }
    return query;
}

// --- the model -------------------------------------------------------------------------------

void OptionsModel::Load(const Settings& s, OptionsInputs inputs) {
    // shown_ is reset so that pages marked in an earlier use of this model write nothing.
    inputs_ = std::move(inputs);
    shown_.fill(false);

    loaded_language_value_ = s.Get(settings::kLanguage);
    loaded_language_file_ = s.ReadWholeText(settings::kOptions, settings::kLanguageFile.key);
    general = GeneralPage{};
    // Values 0 to 6 select a fixed entry. Any other value, negatives included, is resolved by
    // matching the stored file path case-insensitively against the files found; with no match the
    // language is -1.
    if (loaded_language_value_ >= 0 && loaded_language_value_ < kFixedLanguageCount) {
        general.language = static_cast<int>(loaded_language_value_);
    } else {
        // The files found change between runs: the stored file decides, not the number.
        general.language = -1;
        const auto& files = inputs_.language_files;
        for (size_t i = 0; i < files.size(); ++i) {
            // An empty stored file never matches, so the language stays -1.
            if (!loaded_language_file_.empty() &&
                EqualsIgnoreCase(files[i].relative_path, loaded_language_file_)) {
                general.language = kFixedLanguageCount + static_cast<int>(i);
                break;
            }
        }
    }
    general.ribbon_ui = s.Get(settings::kRibbonUI);
    general.close_to_tray = s.Get(settings::kCloseToTray);
    general.start_minimized = s.Get(settings::kStartMinimized);
    general.no_minimize_notification = s.Get(settings::kNoMinimizeNotification);
    general.close_by_esc = s.Get(settings::kCloseByEsc);
    general.multi_instance = s.Get(settings::kMultiInstance);
    general.show_built_notification = s.Get(settings::kShowBuiltNotification);
    general.global_hotkey = s.Get(settings::kGlobalHotkey);
    // This snapshot is what Save compares with, so it is taken only after every General field is
    // set.
    loaded_general_ = general;

    result_list = ResultListPage{};
    result_list.explorer_style_list = s.Get(settings::kExplorerStyleList);
    result_list.show_folder_size = s.Get(settings::kShowFolderSize);
    result_list.human_readable_size = s.Get(settings::kHumanReadableSize);
    result_list.show_all_items_for_empty_search = s.Get(settings::kShowAllItemsForEmptySearch);
    // Any size above 48 counts as large; a stored 64 loads as large and, if switched off, saves as
    // 48.
    result_list.large_thumbnails = s.Get(settings::kThumbnailSize) > 48;
    result_list.auto_stretch_columns = s.Get(settings::kAutoStretchColumns);
    result_list.avoid_waking_up_hdds = s.Get(settings::kAvoidWakingUpHdds);
    result_list.info_tip_on_ctrl_down = s.Get(settings::kShowInfoTipOnCtrlDown);
    result_list.detailed_info_tip = s.Get(settings::kDetailedInfoTip);
    // The colon form is turned into edit lines. Save compares stored forms, so line-end or spacing
    // differences alone are not a change.
    result_list.global_filter =
        GlobalFilterEditText(s.ReadWholeText(settings::kOptions, settings::kGlobalFilter.key));
    loaded_result_list_ = result_list;

    database = DatabasePage{};
    database.build_in_background = s.Get(settings::kBuildInBackground);
    database.build_on_startup = s.Get(settings::kBuildOnStartup);
    database.auto_build = s.Get(settings::kAutoBuild);
    database.live_updates = s.Get(settings::kLiveUpdates);
    database.build_every_value = s.Get(settings::kBuildEveryValue);
    const int64_t unit = s.Get(settings::kBuildEveryUnit);
    // A unit outside 0 to 2 shows as minutes. The clamped value is also the loaded copy, so an
    // untouched combo writes nothing.
    database.build_every_unit = unit >= 0 && unit <= 2 ? static_cast<int>(unit) : 0;
    database.exclude_hidden = s.Get(settings::kExcludeHidden);
    database.exclude_by_name = s.Get(settings::kExcludeByName);
    // Save compares these through EditTextToList, not as raw edit text.
    database.exclude_names =
        ListToEditText(s.ReadWholeText(settings::kOptions, settings::kExcludeNames.key));
    // The location comes from the inputs, not the settings. It is not saved until the link sets
    // location_editing.
    database.location = inputs_.database_location;
    database.location_editing = false;
    loaded_database_ = database;

    // Save compares the text rebuilt from the page with this raw stored text.
    loaded_volume_text_ = s.Get(settings::kVolumeStates);
    volumes = MakeVolumesPage(inputs_.drives, loaded_volume_text_);

    misc = MiscPage{};
    misc.remember_recent_searches = s.Get(settings::kRememberRecentSearches);
    misc.remember_recent_opened = s.Get(settings::kRememberRecentOpened);
    misc.remember_recent_locations = s.Get(settings::kRememberRecentLocations);
    loaded_misc_ = misc;
}

// Checks the interval regardless of auto_build, for use when the edit loses focus.
std::optional<std::u16string> OptionsModel::ValidateInterval() const {
    if (IsValidBuildInterval(database.build_every_value)) {
        return std::nullopt;
    }
    return Tr(u"MSG.INVALID_INTERVAL_NUMBER", u"Invalid interval value, please input a number");
}

std::optional<OptionsProblem> OptionsModel::Validate() const {
    // A page that was never shown is never saved, so it has nothing to check.
    if (!Shown(OptionsPage::kDatabase)) {
        return std::nullopt;
    }
    // A stored value that is not a number keeps OK from closing only when it matters: the
    // periodic build is on, or the user typed it.
    const bool interval_matters =
        database.auto_build || database.build_every_value != loaded_database_.build_every_value;
    // A stored "abc" with auto_build off and the edit untouched passes; turning auto_build on
    // makes it a problem.
    if (interval_matters) {
        if (auto message = ValidateInterval()) {
            return OptionsProblem{OptionsPage::kDatabase, kBuildEveryValueEdit,
                                  std::move(*message)};
        }
    }
    // The location is checked only while editing and only when it differs after trimming; an
    // unchanged location passes as it is.
    if (database.location_editing) {
        const std::u16string location = TrimSpaces(database.location);
        if (location != TrimSpaces(loaded_database_.location)) {
            // Save applies the same test before reporting a location, so a rejected location is
            // never saved even if Validate was skipped.
            if (auto message = LocationProblem(location)) {
                return OptionsProblem{OptionsPage::kDatabase, kDatabaseLocationEdit,
                                      std::move(*message)};
            }
        }
    }
    return std::nullopt;
}

// Each page block runs only for a shown page. An apply flag is set only when one of its keys was
// actually written.
OptionsResult OptionsModel::Save(const Settings& s) const {
    OptionsResult r;
    PageWriter w(s, r);
    OptionsApply& a = r.apply;

    if (Shown(OptionsPage::kGeneral)) {
        const GeneralPage& g = general;
        const GeneralPage& o = loaded_general_;
        if (w.Flag(settings::kRibbonUI, g.ribbon_ui, o.ribbon_ui)) {
            r.restart_needed = true;
        }
        a.close_to_tray = w.Flag(settings::kCloseToTray, g.close_to_tray, o.close_to_tray);
        w.Flag(settings::kStartMinimized, g.start_minimized, o.start_minimized);
        w.Flag(settings::kNoMinimizeNotification, g.no_minimize_notification,
               o.no_minimize_notification);
        a.close_by_esc = w.Flag(settings::kCloseByEsc, g.close_by_esc, o.close_by_esc);
        w.Flag(settings::kMultiInstance, g.multi_instance, o.multi_instance);
        a.show_built_notification = w.Flag(settings::kShowBuiltNotification,
                                           g.show_built_notification, o.show_built_notification);
        // The hotkey is compared as its stored text.
        if (g.global_hotkey != o.global_hotkey) {
            w.Text(settings::kGlobalHotkey, g.global_hotkey);
            a.global_hotkey = true;
        }
        const int files = static_cast<int>(inputs_.language_files.size());
        // The language is written only when it changed and is in range, so -1 is never written.
        // With 3 files, picking 8 writes Language 8 and LanguageFile files[1]; a fixed entry
        // writes only Language and leaves LanguageFile as it was.
        if (g.language != o.language && g.language >= 0 &&
            g.language < kFixedLanguageCount + files) {
            w.Integer(settings::kLanguage, g.language);
            if (g.language >= kFixedLanguageCount) {
                w.Text(settings::kLanguageFile,
                       inputs_.language_files[static_cast<size_t>(g.language - kFixedLanguageCount)]
                           .relative_path);
            }
            r.restart_needed = true;
        }
    }

    if (Shown(OptionsPage::kResultList)) {
        const ResultListPage& p = result_list;
        const ResultListPage& o = loaded_result_list_;
        if (w.Flag(settings::kExplorerStyleList, p.explorer_style_list, o.explorer_style_list)) {
            r.restart_needed = true;
        }
        a.show_folder_size =
            w.Flag(settings::kShowFolderSize, p.show_folder_size, o.show_folder_size);
        a.human_readable_size =
            w.Flag(settings::kHumanReadableSize, p.human_readable_size, o.human_readable_size);
        // The global filter below may also set rerun_search.
        a.rerun_search =
            w.Flag(settings::kShowAllItemsForEmptySearch, p.show_all_items_for_empty_search,
                   o.show_all_items_for_empty_search);
        if (p.large_thumbnails != o.large_thumbnails) {
            w.Integer(settings::kThumbnailSize, p.large_thumbnails ? 96 : 48);
            a.thumbnail_size = true;
        }
        a.auto_stretch_columns =
            w.Flag(settings::kAutoStretchColumns, p.auto_stretch_columns, o.auto_stretch_columns);
        a.avoid_waking_up_hdds =
            w.Flag(settings::kAvoidWakingUpHdds, p.avoid_waking_up_hdds, o.avoid_waking_up_hdds);
        // Both Flag calls run on separate lines, so both keys get written; joining them with ||
        // would skip the second write whenever the first key changed.
        const bool tip1 = w.Flag(settings::kShowInfoTipOnCtrlDown, p.info_tip_on_ctrl_down,
                                 o.info_tip_on_ctrl_down);
        const bool tip2 =
            w.Flag(settings::kDetailedInfoTip, p.detailed_info_tip, o.detailed_info_tip);
        a.info_tip = tip1 || tip2;
        // Compared in stored form, so reordering only whitespace or blank lines writes nothing.
        if (GlobalFilterStoredText(p.global_filter) != GlobalFilterStoredText(o.global_filter)) {
            w.List(settings::kGlobalFilter, GlobalFilterStoredText(p.global_filter));
            a.rerun_search = true;
        }
    }

    if (Shown(OptionsPage::kDatabase)) {
        const DatabasePage& p = database;
        const DatabasePage& o = loaded_database_;
        a.build_in_background =
            w.Flag(settings::kBuildInBackground, p.build_in_background, o.build_in_background);
        w.Flag(settings::kBuildOnStartup, p.build_on_startup, o.build_on_startup);
        a.auto_build_timer = w.Flag(settings::kAutoBuild, p.auto_build, o.auto_build);
        a.live_updates = w.Flag(settings::kLiveUpdates, p.live_updates, o.live_updates);
        // The value is written trimmed, and Save does not check the number itself; that is left to
        // Validate.
        if (TrimSpaces(p.build_every_value) != TrimSpaces(o.build_every_value)) {
            w.Text(settings::kBuildEveryValue, TrimSpaces(p.build_every_value));
            a.auto_build_timer = true;
        }
        // A unit outside 0 to 2 is never written.
        if (p.build_every_unit != o.build_every_unit && p.build_every_unit >= 0 &&
            p.build_every_unit <= 2) {
            w.Integer(settings::kBuildEveryUnit, p.build_every_unit);
            a.auto_build_timer = true;
        }
        w.Flag(settings::kExcludeHidden, p.exclude_hidden, o.exclude_hidden);
        w.Flag(settings::kExcludeByName, p.exclude_by_name, o.exclude_by_name);
        if (EditTextToList(p.exclude_names) != EditTextToList(o.exclude_names)) {
            w.List(settings::kExcludeNames, EditTextToList(p.exclude_names));
        }
        if (p.location_editing) {
            const std::u16string location = TrimSpaces(p.location);
            // A rejected location is dropped without a message; an empty one is reported as empty,
            // which removes the redirection.
            if (location != TrimSpaces(o.location) && !LocationProblem(location)) {
                r.database_location = location;
                r.restart_needed = true;
            }
        }
    }

    if (Shown(OptionsPage::kVolumes)) {
        // The states of all volumes are written together as one key.
        const std::u16string text = VolumeStatesText(volumes);
        if (text != loaded_volume_text_) {
            w.Text(settings::kVolumeStates, text);
            a.volume_states = true;
        }
    }

    // The Misc block follows the same pattern, and a flag's apply bit is set only when that flag
    // was written.
    if (Shown(OptionsPage::kMisc)) {
        a.remember_recent_searches =
            w.Flag(settings::kRememberRecentSearches, misc.remember_recent_searches,
                   loaded_misc_.remember_recent_searches);
        a.remember_recent_opened =
            w.Flag(settings::kRememberRecentOpened, misc.remember_recent_opened,
                   loaded_misc_.remember_recent_opened);
        a.remember_recent_locations =
            w.Flag(settings::kRememberRecentLocations, misc.remember_recent_locations,
                   loaded_misc_.remember_recent_locations);
    }
    return r;
}

}  // namespace kavo::gui
