/*
 * Holds the table of commands, each with its id, a dotted key, English menu text, default
 * accelerator and help text, and derives from it the menu bar, the accelerator list and menu help
 * texts. MenuBar builds a tree of command, separator and popup nodes, and Tidy then prunes it
 * using FindCommand, so a command missing from the table or not available never reaches a menu.
 * Lists filled at run time own blocks of consecutive ids in kRanges, whose first id is a
 * placeholder row in the table; FindDynamicRange maps any id in a block back to its list and
 * position, and NumberedItems makes the labels.
 */
#include "gui/commands/commands.h"

#include <algorithm>

#include "base/text.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

// Virtual-key codes used by the default accelerators.
constexpr uint16_t kVkTab = 0x09;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkF1 = 0x70;
constexpr uint16_t kVkF6 = 0x75;
constexpr uint16_t kVkF7 = 0x76;
constexpr uint16_t kVkApps = 0x5D;
constexpr uint16_t kVkAdd = 0x6B;       // numeric-pad plus
constexpr uint16_t kVkSubtract = 0x6D;  // numeric-pad minus
// Main-keyboard plus and minus keys; together with the numeric-pad codes above, Ctrl and either
// key zooms, through kExtraAccelerators.
constexpr uint16_t kVkOemPlus = 0xBB;
constexpr uint16_t kVkOemMinus = 0xBD;
constexpr uint16_t kVkLeft = 0x25;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkRight = 0x27;

// Letters and digits are passed as their character codes, which equal their virtual-key codes:
// Ctrl('O') is Ctrl with 0x4F.
constexpr Accelerator Ctrl(uint16_t key) {
    return {kModCtrl, key};
}
constexpr Accelerator Key(uint16_t key) {
    return {0, key};
}
// Key 0 means no default accelerator; AcceleratorTable skips such rows.
constexpr Accelerator kNone{};

// FindCommand searches this array in order, so for a repeated id only the first row would be
// found. Rows with null text get empty menu text in MenuText; the "(Empty)" rows stand at the
// first ids of blocks in kRanges, for a list before it is filled. Rows with null help give no help
// text unless kSubmenuHelp has the id.
const CommandInfo kCommands[] = {
    // File
    {kCmdOpenPath, u"file.open_path", u"Op&en Path", Ctrl(kVkReturn), nullptr},
    {kCmdOpen, u"file.open", u"&Open", Ctrl('O'), nullptr},
    {kCmdProperties, u"file.properties", u"&Properties", kNone, nullptr},
    {kCmdCustomActionFirst, nullptr, u"(Empty)", kNone, nullptr},
    {kCmdCustomActionsConfig, u"file.more_actions.config", u"&Config", kNone, nullptr},
    {kCmdCustomActionsPopup, nullptr, nullptr, {kModShift, kVkApps}, nullptr},
    {kCmdRecentOpenedFirst, nullptr, u"(Empty)", kNone, nullptr},
    {kCmdRecentOpenedClear, u"file.recent_opened.clear", u"&Clear", kNone, nullptr},
    {kCmdExport, u"file.export", u"E&xport...", kNone,
     u"Export result file names(with full path) to a text file."},
    {kCmdClose, u"file.close", u"&Close", Ctrl('W'),
     u"Close main window and exit(or minimize to system tray)."},
    {kCmdExit, u"file.exit", u"E&xit", kNone, nullptr},
    // Edit
    {kCmdCopy, u"edit.copy", u"&Copy", Ctrl('C'), u"Copy selected items."},
    {kCmdCopyName,
     u"edit.copy_name",
     u"Copy Na&me",
     {kModCtrl | kModShift, 'C'},
     u"Copy selected items' names"},
    {kCmdCopyFullName,
     u"edit.copy_full_name",
     u"Copy &Full Name",
     {kModCtrl | kModAlt | kModShift, 'C'},
     u"Copy selected items's full names"},
    {kCmdZoomIn, u"edit.text_size.increase", u"&Increase Font Size", Ctrl(kVkOemPlus),
     u"Increase the font size."},
    {kCmdZoomOut, u"edit.text_size.decrease", u"&Decrease Font Size", Ctrl(kVkOemMinus),
     u"Decrease the font size."},
    {kCmdZoomReset, u"edit.text_size.reset", u"&Reset Font Size", Ctrl('0'),
     u"Restore the font size to default size."},
    {kCmdSelectAll, u"edit.select_all", u"Select &All", Ctrl('A'), nullptr},
    {kCmdSelectNone, u"edit.select_none", u"Select &None", kNone, nullptr},
    {kCmdInvertSelection, u"edit.invert_selection", u"&Invert Selection", kNone, nullptr},
    {kCmdHideSelected, u"edit.hide_selected_items", u"&Hide Selected Items", kNone, nullptr},
    {kCmdGotoRow, u"edit.goto_row", u"&Goto row", Ctrl('G'), nullptr},
    // Database
    {kCmdBuildAll, u"database.build_all", u"Build Al&l", Key(kVkF7),
     u"Build database for all volumes."},
    {kCmdRebuildAll,
     u"database.rebuild_all",
     u"&Rebuild All",
     {kModShift, kVkF7},
     u"Rebuild database for all volumes."},
    {kCmdBuildDrivePlaceholder, nullptr, u"(Empty)", kNone, nullptr},
    {kCmdCleanDrivePlaceholder, u"database.clean.empty", u"(Empty)", kNone, nullptr},
    {kCmdCleanAll, u"database.clean.all", u"Clean &All", kNone, nullptr},
    {kCmdShowStatistics, u"database.show_statistics", u"&Show Statistics", kNone,
     u"Show statistics information about current database."},
    {kCmdShowIgnoredFolders, u"database.show_ignored_folders", u"Show &Ignored Folders", kNone,
     u"List folders that contain _kavoignore file."},
    {kCmdLoadDefaultLocation, u"database.load.default", u"&Default Location", kNone, nullptr},
    {kCmdLoadBrowse, u"database.load.browse", u"&Browse...", kNone, nullptr},
    {kCmdRecentDbLocationFirst, nullptr, u"(Empty)", kNone, nullptr},
    {kCmdRecentDbLocationClear, u"database.load.clear_recent", u"&Clear recent locations", kNone,
     nullptr},
    {kCmdDbLocationsPopup, nullptr, nullptr, Ctrl('D'), nullptr},
    {kCmdReload, u"database.reload", u"&Reload", Key(kVkF6), nullptr},
    // Search
    {kCmdNewSearch, u"search.new_search", u"&New Search", Ctrl('N'), nullptr},
    {kCmdRecentSearchFirst, nullptr, u"(Empty)", kNone, nullptr},
    {kCmdRecentSearchClear, u"search.recent.clear", u"&Clear", kNone, nullptr},
    {kCmdRecentSearchesPopup, nullptr, nullptr, Ctrl('E'), nullptr},
    {kCmdRecentLocationFirst, nullptr, u"(Empty)", kNone, nullptr},
    {kCmdRecentLocationClear, u"search.recent_locations.clear", u"&Clear", kNone, nullptr},
    {kCmdRecentLocationsPopup, nullptr, nullptr, kNone, nullptr},
    {kCmdNamedSearchFirst, u"search.named_searches.empty", u"(Empty)", kNone, nullptr},
    {kCmdNamedSearchesConfig, u"search.named_searches.config", u"&Config", kNone, nullptr},
    {kCmdNamedSearchesPopup, nullptr, nullptr, {kModAlt, '2'}, nullptr},
    {kCmdQueryComposer, u"search.query_composer", u"&Query Composer", Ctrl('Q'), nullptr},
    {kCmdGoBack,
     u"search.go_back",
     u"Go &Back",
     {kModAlt, kVkLeft},
     u"Go back to previous search."},
    {kCmdGoForward,
     u"search.go_forward",
     u"Go &Forward",
     {kModAlt, kVkRight},
     u"Go forward to next search."},
    {kCmdGoUp, u"search.go_up", u"Go &Up", {kModAlt, kVkUp}, u"Search parent folder."},
    // View
    {kCmdToolbar, u"view.toolbar", u"&Toolbar", Ctrl('T'), nullptr},
    {kCmdStatusBar, u"view.statusbar", u"&Statusbar", Ctrl('U'), nullptr},
    {kCmdFolderTree, u"view.folder_tree", u"&Folder Tree", Ctrl(kVkTab), nullptr},
    {kCmdNavigationButtons, u"view.navigation_buttons", u"&Navigation Buttons", kNone, nullptr},
    {kCmdSearchButton, u"view.search_button", u"&Search Button", kNone, nullptr},
    {kCmdThumbnails, u"view.thumbnails", u"Thu&mbnails", Ctrl('M'), nullptr},
    {kCmdAltRowColors, u"view.alt_row_group_color", u"&Alternate row group colors", kNone, nullptr},
    // Tools
    {kCmdOptions, u"tools.options", u"&Options", Ctrl('P'), u"Edit options."},
    {kCmdKeyboardShortcuts, u"tools.keyboard_shortcuts", u"&Keyboard shortcuts...", kNone, nullptr},
    {kCmdOpenDbLocation, u"tools.open_db_location", u"Open &DB Location", kNone, nullptr},
    {kCmdWebServer, u"tools.web_server", u"&Web &Server", kNone, nullptr},
    {kCmdDigestor, nullptr, u"&Digestor", kNone, nullptr},
    {kCmdPreviewWindow, u"tools.preview_window", u"&Preview Window", kNone, nullptr},
    // Help
    {kCmdHelpTopics, u"help.help", u"H&elp Topics", Key(kVkF1), u"View help topics."},
    {kCmdTipOfTheDay, u"help.tip_of_the_day", u"&Tip of the Day", kNone,
     u"Open \"Tip of the day\" dialog."},
    {kCmdWebsite, u"help.website", u"Kavo &Website", kNone, nullptr},
    {kCmdCheckForUpdates, u"help.check_for_updates", u"&Check for Updates...", kNone,
     u"Check for new Kavo versions."},
    {
        kCmdAbout,
        u"help.about",
        u"&About Kavo",
        kNone,
        u"Display version information and copyright.",
    },
    // Without a menu item.
    {kCmdFocusSearch, nullptr, nullptr, {kModAlt, 'D'}, nullptr},
    {kCmdNothing, nullptr, nullptr, Ctrl('B'), nullptr},
    {kCmdFitColumns, u"list_header.fit_columns", u"Size columns to fit content", kNone, nullptr},
    {kCmdStretchColumns, u"list_header.fill_columns", u"Stretch columns to fill window", kNone,
     nullptr},
    {kCmdSortIntoQuery, u"list_header.use_current_sort_order_in_query",
     u"Use current sort order in the query", kNone, nullptr},
};

// Help texts of submenus (the id of their first item minus 1).
struct HelpText {
    uint16_t id;
    const char16_t* text;
};
// MenuHelpText reads this after the command table, so an id found here replaces a command's own
// help.
const HelpText kSubmenuHelp[] = {
    {40026, u"Contains commands for adjusting the font size."},
    {40109, u"Remove any information in current database."},
};

// Keys that accelerate one command twice (the numeric pad's plus and minus).
const std::pair<Accelerator, uint16_t> kExtraAccelerators[] = {
    {Ctrl(kVkAdd), kCmdZoomIn},
    {Ctrl(kVkSubtract), kCmdZoomOut},
};

// Each row reserves capacity ids from first up: recent searches take kCmdRecentSearchFirst to
// kCmdRecentSearchFirst + 15, and the drive lists 26, one per letter A to Z. FindDynamicRange
// takes the first row that holds an id, so blocks that overlapped would hide the later one.
const DynamicRange kRanges[] = {
    {DynamicList::kRecentSearches, kCmdRecentSearchFirst, 16, u"recent searches"},
    {DynamicList::kNamedSearches, kCmdNamedSearchFirst, 24, u"named searches"},
    {DynamicList::kRecentOpened, kCmdRecentOpenedFirst, 16, u"recent opened items"},
    {DynamicList::kRecentLocations, kCmdRecentLocationFirst, 16, u"recent locations"},
    {DynamicList::kBuildDrives, kCmdBuildDriveFirst, 26, u"build drive A ... Z"},
    {DynamicList::kCleanDrives, kCmdCleanDriveFirst, 26, u"clean drive A ... Z"},
    {DynamicList::kRecentDbLocations, kCmdRecentDbLocationFirst, 8, u"recent database folders"},
    {DynamicList::kCustomActions, kCmdCustomActionFirst, 24, u"custom actions (menu bar)"},
    {DynamicList::kCustomActionsPopup, kCmdCustomActionPopupFirst, 24,
     u"custom actions (result list)"},
};

// Node builders: only a popup carries a key, text and children, and its id stays 0 until Tidy
// gives it the first kept child's.
MenuNode Cmd(uint16_t id) {
    return {MenuNode::Kind::kCommand, id, nullptr, nullptr, {}};
}
MenuNode Separator() {
    return {MenuNode::Kind::kSeparator, 0, nullptr, nullptr, {}};
}
MenuNode Popup(const char16_t* key, const char16_t* text, std::vector<MenuNode> items) {
    return {MenuNode::Kind::kPopup, 0, key, text, std::move(items)};
}

// Drops unavailable commands, then separators at either end or beside another, then
// popups left empty; sets each popup's id to its first item's.
void Tidy(std::vector<MenuNode>& nodes) {
    std::vector<MenuNode> kept;
    for (MenuNode& n : nodes) {
        // A command stays only if the table has a row for its id and that row is available.
        if (n.kind == MenuNode::Kind::kCommand) {
            const CommandInfo* c = FindCommand(n.id);
            if (!c || !c->available) {
                continue;
            }
        } else if (n.kind == MenuNode::Kind::kPopup) {
            // Children are tidied first, so a popup whose commands were all dropped is itself
            // empty and dropped; the Text Size popup ends with kCmdZoomIn's id.
            Tidy(n.items);
            if (n.items.empty()) {
                continue;
            }
            n.id = n.items.front().id;
        } else if (kept.empty() || kept.back().kind == MenuNode::Kind::kSeparator) {
            // The check is against the kept list, so a separator is skipped at the start, after
            // another separator, and after a dropped node that followed a separator: Cmd, Sep,
            // unavailable Cmd, Sep keeps one separator.
            continue;
        }
        kept.push_back(std::move(n));
    }
    // Whether a separator ends the list is known only after the loop, so trailing ones are removed
    // here.
    while (!kept.empty() && kept.back().kind == MenuNode::Kind::kSeparator) {
        kept.pop_back();
    }
    nodes = std::move(kept);
}

}  // namespace

// A view of the static table, valid for the whole run.
std::span<const CommandInfo> CommandTable() {
    return kCommands;
}

// Linear search; null for any id the table lacks.
const CommandInfo* FindCommand(uint16_t id) {
    for (const CommandInfo& c : kCommands) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

std::u16string MenuText(const CommandInfo& c, std::u16string_view shortcut) {
    // TrCommand is given the English text, or an empty one for rows without text.
    std::u16string text = TrCommand(c.id, c.text ? c.text : u"");
    // Anything after a tab in the looked-up text is cut, so the shortcut shown is always the one
    // passed: "&Open\tCtrl+X" with shortcut "Ctrl+O" becomes "&Open\tCtrl+O". An empty shortcut
    // leaves no tab at all.
    const size_t tab = text.find(u'\t');
    if (tab != std::u16string::npos) {
        text.resize(tab);
    }
    if (!shortcut.empty()) {
        text += u'\t';
        text += shortcut;
    }
    return text;
}

std::vector<MenuNode> MenuBar(bool close_to_tray) {
    std::vector<MenuNode> file = {
        Cmd(kCmdOpenPath),
        Cmd(kCmdOpen),
        Cmd(kCmdProperties),
        Popup(u"file.more_actions", u"More &Actions",
              {Cmd(kCmdCustomActionFirst), Separator(), Cmd(kCmdCustomActionsConfig)}),
        Separator(),
        Popup(u"file.recent_opened", u"&Recent Opened",
              {Cmd(kCmdRecentOpenedFirst), Separator(), Cmd(kCmdRecentOpenedClear)}),
        Separator(),
        Cmd(kCmdExport),
        Separator(),
        Cmd(kCmdClose)};
    // Exit is added after Close only when close_to_tray is set.
    if (close_to_tray) {
        file.push_back(Cmd(kCmdExit));
    }
    std::vector<MenuNode> bar;
    bar.push_back(Popup(u"file", u"&File", std::move(file)));
    bar.push_back(
        Popup(u"edit", u"&Edit",
              {Cmd(kCmdCopy), Cmd(kCmdCopyName), Cmd(kCmdCopyFullName), Separator(),
               Popup(u"edit.text_size", u"&Text Size",
                     {Cmd(kCmdZoomIn), Cmd(kCmdZoomOut), Cmd(kCmdZoomReset)}),
               Separator(), Cmd(kCmdSelectAll), Cmd(kCmdSelectNone), Cmd(kCmdInvertSelection),
               Separator(), Cmd(kCmdHideSelected), Cmd(kCmdGotoRow)}));
    bar.push_back(Popup(
        u"view", u"&View",
        {Cmd(kCmdToolbar), Cmd(kCmdStatusBar), Cmd(kCmdFolderTree), Cmd(kCmdNavigationButtons),
         Cmd(kCmdSearchButton), Separator(), Cmd(kCmdThumbnails), Cmd(kCmdAltRowColors)}));
    // The Build popup holds only its placeholder row, so it survives Tidy only if that row is
    // available.
    bar.push_back(
        Popup(u"database", u"D&atabase",
              {Cmd(kCmdBuildAll), Cmd(kCmdRebuildAll),
               Popup(u"database.build", u"&Build", {Cmd(kCmdBuildDrivePlaceholder)}), Separator(),
               Popup(u"database.clean", u"&Clean",
                     {Cmd(kCmdCleanDrivePlaceholder), Separator(), Cmd(kCmdCleanAll)}),
               Separator(), Cmd(kCmdShowStatistics), Cmd(kCmdShowIgnoredFolders), Separator(),
               Popup(u"database.load", u"Loa&d",
                     {Cmd(kCmdLoadDefaultLocation), Cmd(kCmdLoadBrowse), Separator(),
                      Cmd(kCmdRecentDbLocationFirst), Separator(), Cmd(kCmdRecentDbLocationClear)}),
               Cmd(kCmdReload)}));
    // The lists are filled in when their popup opens; the Clear or Config item stays last.
    bar.push_back(
        Popup(u"search", u"&Search",
              {Cmd(kCmdNewSearch), Separator(),
               Popup(u"search.recent", u"&Recent Searches",
                     {Cmd(kCmdRecentSearchFirst), Separator(), Cmd(kCmdRecentSearchClear)}),
               Popup(u"search.recent_locations", u"R&ecent Locations",
                     {Cmd(kCmdRecentLocationFirst), Separator(), Cmd(kCmdRecentLocationClear)}),
               Popup(u"search.named_searches", u"N&amed Searches",
                     {Cmd(kCmdNamedSearchFirst), Separator(), Cmd(kCmdNamedSearchesConfig)}),
               Separator(), Cmd(kCmdQueryComposer), Separator(), Cmd(kCmdGoBack),
               Cmd(kCmdGoForward), Cmd(kCmdGoUp)}));
    bar.push_back(
        Popup(u"tools", u"&Tools",
              {Cmd(kCmdOptions), Cmd(kCmdKeyboardShortcuts), Separator(), Cmd(kCmdOpenDbLocation),
               Cmd(kCmdWebServer), Cmd(kCmdDigestor), Cmd(kCmdPreviewWindow)}));
    bar.push_back(Popup(u"help", u"&Help",
                        {Cmd(kCmdHelpTopics), Cmd(kCmdTipOfTheDay), Separator(), Cmd(kCmdWebsite),
                         Cmd(kCmdCheckForUpdates), Separator(), Cmd(kCmdAbout)}));
    // Pruning runs once on the finished tree, so the top-level popups get their ids and lose any
    // separators left behind by unavailable commands.
    Tidy(bar);
    return bar;
}

// Rows come in table order, then the two numeric-pad keys, which are added even when the zoom
// commands are unavailable; Ctrl with the main plus key and Ctrl with the pad plus key both give
// kCmdZoomIn.
std::vector<std::pair<Accelerator, uint16_t>> AcceleratorTable() {
    std::vector<std::pair<Accelerator, uint16_t>> table;
    for (const CommandInfo& c : kCommands) {
        if (c.accelerator.key != 0 && c.available) {
            table.emplace_back(c.accelerator, c.id);
        }
    }
    for (const auto& extra : kExtraAccelerators) {
        table.push_back(extra);
    }
    return table;
}

std::u16string MenuHelpText(uint16_t id) {
    const char16_t* english = nullptr;
    if (const CommandInfo* c = FindCommand(id)) {
        english = c->help;
    }
    for (const HelpText& h : kSubmenuHelp) {
        if (h.id == id) {
            english = h.text;
        }
    }
    // An id in neither table, or a row with null help, gives an empty string whatever the
    // language.
    if (!english) {
        return {};
    }
    // With a language loaded the text is looked up under "MNUHLP_" and the decimal id, e.g.
    // "MNUHLP_40026", and the English text is not passed as the default.
    if (CurrentLanguage()) {
        return Tr(u"MNUHLP_" + ToDecimal(id), u"");
    }
    return english;
}

std::span<const DynamicRange> DynamicRanges() {
    return kRanges;
}

const DynamicRange& RangeOf(DynamicList list) {
    for (const DynamicRange& r : kRanges) {
        if (r.list == list) {
            return r;
        }
    }
    // An unknown list value gets the first row, the recent searches block, rather than an error.
    return kRanges[0];
}

const DynamicRange* FindDynamicRange(uint16_t id, size_t* index) {
    for (const DynamicRange& r : kRanges) {
        // Blocks are half-open: kCmdNamedSearchFirst + 23 is index 23 of named searches, while +
        // 24 is outside that block. index may be null when only the block is wanted.
        if (id >= r.first && id < r.first + r.capacity) {
            if (index) {
                *index = id - r.first;
            }
            return &r;
        }
    }
    return nullptr;
}

std::vector<std::u16string> NumberedItems(std::span<const std::u16string> entries,
                                          size_t capacity,
                                          size_t current) {
    std::vector<std::u16string> items;
    // Entries past capacity are left out, so 30 entries with capacity 16 give 16 labels.
    const size_t n = std::min(entries.size(), capacity);
    for (size_t i = 0; i < n; ++i) {
        char16_t mark;
        // Mnemonics run 1 to 9, then 0 for the tenth, then A to Z; from the 37th entry (i = 36)
        // the letters start again at A.
        if (i < 9) {
            mark = static_cast<char16_t>(u'1' + i);
        } else if (i == 9) {
            mark = u'0';
        } else {
            mark = static_cast<char16_t>(u'A' + (i - 10) % 26);
        }
        // Each label starts with "&", the mark and a space, e.g. "&1 " for the first entry.
        std::u16string label = {u'&', mark, u' '};
        for (const char16_t c : entries[i]) {
            label.push_back(c);
            // A literal & is doubled so it is not taken as a mnemonic: "R&D" at i = 3 becomes "&4
            // R&&D".
            if (c == u'&') {
                label.push_back(u'&');
            }
        }
        // Only the entry at current is marked; a current at or past the number of labels marks
        // none.
        if (i == current) {
            label += u" (" + Tr(u"term.Default", u"Default") + u")";
        }
        items.push_back(std::move(label));
    }
    return items;
}

std::u16string EmptyListText() {
    // Label for a list with no entries, looked up under term.Empty.
    return Tr(u"term.Empty", u"(Empty)");
}

}  // namespace kavo::gui
