// The options dialog (109) as data: one struct of fields per page, read from the settings,
// checked, and written back. The window side only moves these fields to and from the
// controls; everything else (which setting a control stands for, enabled states, the
// language list, the volume list, validation and its messages, the restart question and
// what the main window has to re-apply) lives here.
//
//     OptionsModel m;
//     m.Load(settings, inputs);          // every page's fields, and what they were
//     m.MarkShown(OptionsPage::kGeneral); // as each tab is first shown
//     ... the user edits m.general, m.database, ...
//     if (auto p = m.Validate()) { show p->message, select p->page, focus p->control; }
//     OptionsResult r = m.Save(settings); // only pages that were shown, only changed keys
//
// Pages that were never shown write nothing, and a shown page writes only the keys whose
// value changed, so every other key of the file stays byte-identical.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/dialogs/options_volumes.h"
#include "settings/settings.h"

namespace kavo::gui {

// --- tabs ----------------------------------------------------------------------------------

enum class OptionsPage { kGeneral = 0, kResultList, kDatabase, kVolumes, kMisc };
inline constexpr int kOptionsPageCount = 5;
inline constexpr int kOptionsDialogId = 109;
inline constexpr int kOptionsTabControlId = 1007;

struct OptionsTab {
    OptionsPage page;
    int dialog_id;         // the page's dialog resource; also the tab text's translation key
    const char16_t* text;  // English tab text
};
// The five tabs in order: General 110, Result list 122, Database 111, Volumes 112, Misc 120.
std::span<const OptionsTab> OptionsTabs();

// Ctrl+Tab / Ctrl+Page Down select the next tab, Ctrl+Shift+Tab / Ctrl+Page Up the previous
// one, wrapping at both ends. Returns the tab to select; `current` itself when `count` is
// not positive.
enum class TabKey { kTab, kPageDown, kPageUp };
int NextTabIndex(int current, int count, TabKey key, bool shift);

// --- language list -------------------------------------------------------------------------

// A language file found in the program folder or its lang subfolder.
struct LanguageFileEntry {
    std::u16string language_name;  // META-INF/language_name
    std::u16string relative_path;  // from the program folder: "lang.de.ini", "lang\lang.nl.ini"
};
// The fixed entries 0 ... 6 of the language list.
inline constexpr int kFixedLanguageCount = 7;
// Combo box 1019: "System Default", "English", "Deutsch", "Français", "日本語", "正體中文",
// "简体中文", then each file as its name followed by its file name in brackets
// ("Deutsch(lang.de.ini)").
std::vector<std::u16string> LanguageListItems(std::span<const LanguageFileEntry> files);

// --- pages ---------------------------------------------------------------------------------

struct GeneralPage {
    // Index in LanguageListItems; -1 when the stored language file is not among the files
    // found (nothing is selected, and nothing is written unless the user picks one).
    int language = 0;
    bool ribbon_ui = true;
    bool close_to_tray = false;
    bool start_minimized = false;
    bool no_minimize_notification = false;
    bool close_by_esc = true;
    bool multi_instance = false;
    bool show_built_notification = true;
    // GlobalHotkey as stored ("Ctrl+Alt+K"; empty: none). The page's hotkey control shows it
    // and, once the user changes the keys, gives FormatHotkey of them (or empty).
    std::u16string global_hotkey;
    bool operator==(const GeneralPage&) const = default;
};
// 1041 and 1118 are enabled only while 1009 (close_to_tray) is checked.
inline bool TrayOptionsEnabled(const GeneralPage& p) {
    return p.close_to_tray;
}

struct ResultListPage {
    bool explorer_style_list = true;
    bool show_folder_size = false;
    bool human_readable_size = true;
    bool show_all_items_for_empty_search = true;
    bool large_thumbnails = false;  // ThumbnailSize above 48; written as 96 or 48
    bool auto_stretch_columns = true;
    bool avoid_waking_up_hdds = false;
    bool info_tip_on_ctrl_down = false;
    bool detailed_info_tip = false;
    std::u16string global_filter;  // edit 1120: one filter line per line ("\r\n")
    bool operator==(const ResultListPage&) const = default;
};

struct DatabasePage {
    bool build_in_background = false;
    bool build_on_startup = false;
    bool auto_build = false;
    bool live_updates = true;          // check 1129: LiveUpdates
    std::u16string build_every_value;  // edit 1065, a decimal number ("0.5")
    int build_every_unit = 0;          // combo 1066: 0 minutes, 1 hours, 2 days
    bool exclude_hidden = false;
    bool exclude_by_name = false;
    std::u16string exclude_names;  // edit 1011: one pattern per line ("\r\n")
    // Edit 1043: the database folder redirection, or the base folder when there is none.
    std::u16string location;
    // The link 1044 was clicked: 1043 is enabled and what it holds is saved.
    bool location_editing = false;
    bool operator==(const DatabasePage&) const = default;
};
// 1011 is enabled while 1008 is checked; 1065 and 1066 while 1012 is checked.
inline bool ExcludeNamesEnabled(const DatabasePage& p) {
    return p.exclude_by_name;
}
inline bool BuildEveryEnabled(const DatabasePage& p) {
    return p.auto_build;
}
// The unit combo box items: "Minutes", "Hours", "Days", translated (LBL.MINUTES, ...).
std::vector<std::u16string> BuildEveryUnitItems();
// The link text before and after it is clicked.
std::u16string LocationLinkText(bool editing);
// At most this many characters for the database location: its files' names (up to
// "kavo.build.log.tmp") must still fit a path of 259 characters.
inline constexpr size_t kMostDatabaseLocationChars = 240;

struct MiscPage {
    bool remember_recent_searches = true;
    bool remember_recent_opened = true;
    bool remember_recent_locations = true;
    bool operator==(const MiscPage&) const = default;
};

// What the dialog needs besides the settings file.
struct OptionsInputs {
    std::vector<LanguageFileEntry> language_files;
    bool ribbon_available = true;         // Windows 6.0 and later: 1013 enabled
    bool explorer_list_available = true;  // Windows 6.0 and later: 1015 enabled
    std::u16string database_location;     // the redirection value, or the base folder
    std::vector<DriveInfo> drives;        // for the Volumes page
};

// A field that keeps OK from closing: the message (already translated) and where to go.
struct OptionsProblem {
    OptionsPage page;
    int control_id;
    std::u16string message;
};

// What the main window re-reads and applies after OK (the Options command): one flag per
// setting or group that changed.
struct OptionsApply {
    bool volume_states = false;  // clears the cached drive list
    bool show_folder_size = false;
    bool human_readable_size = false;
    bool thumbnail_size = false;
    bool close_to_tray = false;  // tray icon and the "E&xit" item
    bool close_by_esc = false;
    bool remember_recent_searches = false;  // a list switched off is cleared
    bool remember_recent_opened = false;
    bool remember_recent_locations = false;
    bool info_tip = false;  // ShowInfoTipOnCtrlDown, DetailedInfoTip
    bool avoid_waking_up_hdds = false;
    bool auto_stretch_columns = false;
    bool show_built_notification = false;
    bool rerun_search = false;  // ShowAllItemsForEmptySearch or GlobalFilter
    bool build_in_background = false;
    bool auto_build_timer = false;  // AutoBuild, BuildEveryValue or BuildEveryUnit
    bool global_hotkey = false;     // unregistered and registered again
    bool live_updates = false;      // the live index started or stopped
    bool operator==(const OptionsApply&) const = default;
};

struct OptionsResult {
    // Language, ribbon, explorer-style list or database location changed: the main window
    // asks RestartQuestionText() when no build runs.
    bool restart_needed = false;
    // The new database folder redirection to save (SaveRedirection; empty removes it).
    std::optional<std::u16string> database_location;
    OptionsApply apply;
    // "Section/Key" of every key written, in writing order.
    std::vector<std::u16string> written;
};

// "An application restart is required ..." (MSG.RESTART_FOR_OPTION_CHANGES).
std::u16string RestartQuestionText();

class OptionsModel {
  public:
    // Reads every page's fields (and keeps them, to tell what changed).
    void Load(const Settings& s, OptionsInputs inputs);

    // A page is written on OK only when it was shown.
    void MarkShown(OptionsPage page) { shown_[static_cast<size_t>(page)] = true; }
    bool Shown(OptionsPage page) const { return shown_[static_cast<size_t>(page)]; }

    // The first field that keeps OK from closing, in page order; nullopt when all is well.
    std::optional<OptionsProblem> Validate() const;
    // The build interval alone (when 1065 loses the focus); nullopt when it is acceptable.
    std::optional<std::u16string> ValidateInterval() const;

    // Writes the shown pages' changed keys (General, Result list, Database, Volumes, Misc).
    // Call after Validate() found nothing.
    OptionsResult Save(const Settings& s) const;

    const OptionsInputs& Inputs() const { return inputs_; }

    GeneralPage general;
    ResultListPage result_list;
    DatabasePage database;
    VolumesPage volumes;
    MiscPage misc;

  private:
    OptionsInputs inputs_;
    std::array<bool, kOptionsPageCount> shown_{};
    GeneralPage loaded_general_;
    ResultListPage loaded_result_list_;
    DatabasePage loaded_database_;
    MiscPage loaded_misc_;
    std::u16string loaded_volume_text_;
    std::u16string loaded_language_file_;
    int64_t loaded_language_value_ = 0;
};

// --- global filter ---------------------------------------------------------------------------

// GlobalFilter keeps its lines in one value separated by ":". A colon that belongs to a line
// is told apart from a separator: the colon of a valued switch ("/size:", "/date:", "/dup:",
// "/hash:", "/sort:") and the colon of a drive ("c:\...", "d:" before a separator, a space,
// a quote or the end) stay in their line; every other colon separates. Empty lines dropped.
std::vector<std::u16string> GlobalFilterLines(std::u16string_view stored);
// The edit text (lines joined by "\r\n") and back (lines trimmed, empty ones dropped,
// joined by ":").
std::u16string GlobalFilterEditText(std::u16string_view stored);
std::u16string GlobalFilterStoredText(std::u16string_view edit_text);
// The query text that goes in front of every search: the lines joined by spaces, so that
// each line gives its own terms.
std::u16string GlobalFilterQuery(std::u16string_view stored);

// BuildEveryValue is acceptable: empty, or a decimal number above 0 (digits with at most one
// point, spaces around allowed) of at most 9 digits before the point.
bool IsValidBuildInterval(std::u16string_view text);

}  // namespace kavo::gui
