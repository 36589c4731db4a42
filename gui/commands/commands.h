// The main window's commands: one table from which the menu bar, the accelerator table, the
// shortcut names and the menu help texts are made, and the ranges of the menus that are
// filled as they open (recent lists, drives, named searches, custom actions).
//
// A command whose window part is not built yet is in the table (its id, text and keys are
// fixed) but marked unavailable: it is left out of the menus, so no menu item is dead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kavo::gui {

// Command ids (fixed: settings, language files and other programs know them).
enum Command : uint16_t {
    kCmdAbout = 40001,
    kCmdExit = 40003,
    kCmdOpenPath = 40004,
    kCmdOpen = 40005,
    kCmdProperties = 40006,
    kCmdExport = 40011,
    kCmdBuildDrivePlaceholder = 40013,  // replaced by one item per drive when "&Build" opens
    kCmdShowStatistics = 40015,
    kCmdHelpTopics = 40016,
    kCmdBuildAll = 40018,
    kCmdCopyFullName = 40023,
    kCmdCopyName = 40025,
    kCmdZoomIn = 40027,
    kCmdCopy = 40028,
    kCmdZoomOut = 40031,
    kCmdZoomReset = 40032,
    kCmdOptions = 40040,
    kCmdRebuildAll = 40043,
    kCmdClose = 40048,
    kCmdCheckForUpdates = 40049,
    kCmdWebsite = 40051,
    kCmdTipOfTheDay = 40052,
    kCmdRecentSearchesPopup = 40054,
    kCmdRecentSearchFirst = 40056,
    kCmdRecentSearchClear = 40073,
    kCmdFolderTree = 40074,
    kCmdNamedSearchesPopup = 40077,
    kCmdNamedSearchesConfig = 40079,
    kCmdNamedSearchFirst = 40081,
    kCmdGoForward = 40105,
    kCmdGoBack = 40106,
    kCmdCleanDrivePlaceholder = 40110,  // "(Empty)" in "&Clean" until it opens
    kCmdCleanAll = 40112,
    kCmdRecentOpenedFirst = 40113,
    kCmdRecentOpenedClear = 40129,
    kCmdRecentLocationsPopup = 40131,
    kCmdRecentLocationFirst = 40132,
    kCmdRecentLocationClear = 40157,
    kCmdGoUp = 40158,
    kCmdShowIgnoredFolders = 40161,
    kCmdNewSearch = 40162,
    kCmdCustomActionsPopup = 40163,
    kCmdToolbar = 40175,
    kCmdNavigationButtons = 40179,
    kCmdBuildDriveFirst = 40180,  // A ... Z
    kCmdCleanDriveFirst = 40206,  // A ... Z
    kCmdSelectNone = 40232,
    kCmdInvertSelection = 40233,
    kCmdSelectAll = 40234,
    kCmdReload = 40235,
    kCmdQueryComposer = 40236,
    kCmdDigestor = 40237,
    kCmdThumbnails = 40238,
    kCmdStatusBar = 40239,
    kCmdOpenDbLocation = 40240,
    kCmdWebServer = 40241,
    kCmdAltRowColors = 40273,
    kCmdFitColumns = 40286,
    kCmdStretchColumns = 40287,
    kCmdGotoRow = 40289,
    kCmdHideSelected = 40290,
    kCmdDbLocationsPopup = 40291,
    kCmdLoadDefaultLocation = 40292,
    kCmdLoadBrowse = 40293,
    kCmdRecentDbLocationClear = 40294,
    kCmdRecentDbLocationFirst = 40295,
    kCmdPreviewWindow = 40311,
    kCmdNothing = 40312,
    kCmdKeyboardShortcuts = 40320,
    kCmdFocusSearch = 40322,
    kCmdSearchButton = 40323,
    kCmdCustomActionFirst = 40340,  // from the menu bar
    kCmdCustomActionsConfig = 40366,
    kCmdCustomActionPopupFirst = 40371,  // from the result list's menus
    kCmdSortIntoQuery = 40421,
    kCmdHeaderColumnFirst = 1024,  // + column-table index, in the header menu
};

// Modifier flags of an accelerator (the values of FVIRTKEY's companions).
enum : uint8_t { kModShift = 0x04, kModCtrl = 0x08, kModAlt = 0x10 };

struct Accelerator {
    uint8_t modifiers = 0;
    uint16_t key = 0;  // virtual-key code; 0 none
    bool operator==(const Accelerator&) const = default;
};

struct CommandInfo {
    uint16_t id;
    const char16_t* text_key;  // the language file's menu key ("file.open"), or null
    const char16_t* text;      // English menu text
    Accelerator accelerator;   // the built-in shortcut
    const char16_t* help;      // status-bar help text while highlighted (may be null)
    bool available = true;     // false: the window part that carries it out is not built yet
};

std::span<const CommandInfo> CommandTable();
const CommandInfo* FindCommand(uint16_t id);

// The menu text of a command: translated, cut at its tab; `shortcut` (when not empty)
// after a tab.
std::u16string MenuText(const CommandInfo& c, std::u16string_view shortcut);

// One item of the menu bar: a command, a separator, or a popup with its items.
struct MenuNode {
    enum class Kind { kCommand, kSeparator, kPopup } kind;
    uint16_t id = 0;                     // commands; for popups the first item's id
    const char16_t* text_key = nullptr;  // popups: the language key of the title
    const char16_t* text = nullptr;      // popups: the English title
    std::vector<MenuNode> items;         // popups
};
// The menu bar, top-level popups in order; only available commands, and no separator at
// either end of a popup or beside another. `close_to_tray` adds "E&xit" to the File menu.
std::vector<MenuNode> MenuBar(bool close_to_tray);

// The built-in accelerators, in table order (a command may have two keys: the numeric
// pad's plus and minus zoom too). Unavailable commands have none.
std::vector<std::pair<Accelerator, uint16_t>> AcceleratorTable();

// The status-bar help text of a highlighted menu item id (empty when none). A submenu's
// id is that of its first item minus 1 (minus 2 when its first entry is a submenu too).
std::u16string MenuHelpText(uint16_t id);

// --- menus filled as they open ----------------------------------------------------------

enum class DynamicList {
    kRecentSearches,
    kNamedSearches,
    kRecentOpened,
    kRecentLocations,
    kBuildDrives,
    kCleanDrives,
    kRecentDbLocations,
    kCustomActions,       // in the menu bar's "More &Actions"
    kCustomActionsPopup,  // in the result list's menus
};
struct DynamicRange {
    DynamicList list;
    uint16_t first;     // the id of item 0
    uint16_t capacity;  // items first ... first + capacity - 1
    const char16_t* what;
};
std::span<const DynamicRange> DynamicRanges();
const DynamicRange& RangeOf(DynamicList list);
// The range that holds `id` and the item's index in it; null when none does.
const DynamicRange* FindDynamicRange(uint16_t id, size_t* index = nullptr);

// The menu texts of a list's entries: "&1 " ... "&9 ", "&0 ", "&A ", "&B " ... then the
// entry with every '&' doubled; the entry at `current` gets " (Default)". At most
// `capacity` entries.
std::vector<std::u16string> NumberedItems(std::span<const std::u16string> entries,
                                          size_t capacity,
                                          size_t current = static_cast<size_t>(-1));
// The text of the one item of an empty list: "(Empty)", translated.
std::u16string EmptyListText();

// The product's home page (Help > Website).
inline constexpr char16_t kProductSite[] = u"https://www.tamrik.com/kavo/";

}  // namespace kavo::gui
