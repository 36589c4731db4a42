/*
 * Holds the ribbon's command table and answers lookups over it; ExecutionOf and RibbonTextOf both
 * go through FindRibbonCommand, a linear scan of kCommands. Texts come either from the current
 * language's "label|title|description" value, which LanguageRibbonValue fetches and the caller
 * passes in, or from the table's English strings. English tooltip titles get the live shortcut
 * through TooltipTitleWithShortcut. The More actions commands have no table rows; ExecutionOf maps
 * their id range straight to posted commands.
 */
#include "gui/ribbon/ribbon_commands.h"

#include "base/text.h"
#include "gui/commands/commands.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

using C = RibbonControl;
using A = RibbonAction;

// "Open" and "path" joined by two ideographic spaces, one more before and after: the wide
// button of the Home tab.
constexpr char16_t kWideOpenPath[] = u"\u3000Open\u3000\u3000path\u3000";

// Each id appears once, so the first match of FindRibbonCommand is the only one. Tabs, groups and
// the application menu carry labels only, with menu_command 0 and action kNone. Rows whose action
// is not kPost leave post at 0. menu_command matters only for rows with a tooltip title, since
// only those ask for a shortcut. Ids 26 and 27 share the key "command.open_path", so a single
// language value labels both.
const RibbonCommand kCommands[] = {
    {2, u"app.menu", u"File", nullptr, nullptr, 0, C::kApplicationMenu, A::kNone},
    {22, u"app.help", u"Help", nullptr, nullptr, kCmdHelpTopics, C::kHelpButton, A::kPost,
     kCmdHelpTopics},
    {23, u"app.recent_opened_items", u"Recent opened items", nullptr, nullptr, 0, C::kRecentItems,
     A::kGallery},
    {3, u"tab.home", u"Home", nullptr, nullptr, 0, C::kTab, A::kNone},
    {10, u"tab.database", u"Database", nullptr, nullptr, 0, C::kTab, A::kNone},
    {17, u"tab.view", u"View", nullptr, nullptr, 0, C::kTab, A::kNone},
    {18, u"tab.tools", u"Tools", nullptr, nullptr, 0, C::kTab, A::kNone},
    {4, u"group.file", u"File", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {5, u"group.copy", u"Copy", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {8, u"group.search", u"Search", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {9, u"group.application", u"Application", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {11, u"group.build", u"Build", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {12, u"group.clean", u"Clean", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {13, u"group.misc", u"Misc", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {14, u"group.tools", u"Tools", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {15, u"group_external_tools", u"External tools", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {16, u"group.result_list", u"Result list", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {19, u"group.zoom", u"Zoom", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {20, u"group.show_or_hide", u"Show or hide", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {21, u"group.display", u"Display", nullptr, nullptr, 0, C::kGroup, A::kNone},
    {26, u"command.open_path", kWideOpenPath, u"Open path (Ctrl+E)",
     u"Show selected item(s) in Windows Explorer.", kCmdOpenPath, C::kButton, A::kPost,
     kCmdOpenPath},
    {27, u"command.open_path", u"Open path", u"Open path (Ctrl+E)",
     u"Show selected item(s) in Windows Explorer.", kCmdOpenPath, C::kButton, A::kPost,
     kCmdOpenPath},
    {28, u"command.open", u"Open", nullptr, nullptr, kCmdOpen, C::kButton, A::kOpenSelected},
    {29, u"command.properties", u"Properties", nullptr, nullptr, kCmdProperties, C::kButton,
     A::kPost, kCmdProperties},
    {30, u"command.more_actions", u"More actions", nullptr, nullptr, kCmdCustomActionsPopup,
     C::kCommandGallery, A::kGallery},
    {39, u"command.more_actions.config", u"Config", nullptr, nullptr, 0, C::kMenuItem, A::kPost,
     kCmdCustomActionsConfig},
    {40, u"command.copy_path", u"Copy path", nullptr,
     u"Copy names(with path) of the selected items.", kCmdCopyFullName, C::kButton, A::kPost,
     kCmdCopyFullName},
    {41, u"command.copy_name", u"Copy name", nullptr,
     u"Copy names(without path) of the selected items.", kCmdCopyName, C::kButton, A::kPost,
     kCmdCopyName},
    {42, u"command.copy", u"Copy file", nullptr, u"Copy the selected items to the clipboard.",
     kCmdCopy, C::kButton, A::kPost, kCmdCopy},
    {53, u"command.recent_searches", u"Recent searches", nullptr, nullptr, kCmdRecentSearchesPopup,
     C::kGallery, A::kGallery},
    {67, u"command.recent_searches.clear", u"Clear", nullptr, nullptr, 0, C::kMenuItem, A::kPost,
     kCmdRecentSearchClear},
    {54, u"command.named_searches", u"Named searches", nullptr, nullptr, kCmdNamedSearchesPopup,
     C::kGallery, A::kGallery},
    {69, u"command.named_searches.config", u"Config", nullptr, nullptr, 0, C::kMenuItem, A::kPost,
     kCmdNamedSearchesConfig},
    {81, u"command.query_composer", u"Query composer", u"Query composer (Ctrl+Q)", nullptr,
     kCmdQueryComposer, C::kButton, A::kPost, kCmdQueryComposer},
    {43, u"command.folder_tree", u"Folder tree", u"Folder tree (Ctrl+Tab)",
     u"Show or hide the folder tree.", kCmdFolderTree, C::kToggle, A::kToggleTree},
    {44, u"command.build_all", u"Build all", u"Build all (F7)",
     u"Build all drives checked in the options dialog.", kCmdBuildAll, C::kButton, A::kPost,
     kCmdBuildAll},
    {55, u"command.exit", u"Exit", nullptr, nullptr, 0, C::kButton, A::kExit},
    {49, u"command.load_db", u"Load", nullptr, nullptr, 0, C::kGallery, A::kGallery},
    {50, u"command.load_db.default_location", u"Default location", nullptr, nullptr,
     kCmdLoadDefaultLocation, C::kMenuItem, A::kPost, kCmdLoadDefaultLocation},
    {51, u"command.load_db.browse", u"Browse...", nullptr, nullptr, kCmdLoadBrowse, C::kMenuItem,
     A::kPost, kCmdLoadBrowse},
    {46, u"command.clean", u"Clean", nullptr, nullptr, 0, C::kGallery, A::kGallery},
    {68, u"command.clean.clean_all", u"Clean all", nullptr, nullptr, 0, C::kMenuItem, A::kPost,
     kCmdCleanAll},
    {45, u"command.build", u"Build", nullptr, nullptr, 0, C::kGallery, A::kGallery},
    {47, u"command.statistics", u"Show statistics", nullptr, nullptr, 0, C::kButton, A::kPost,
     kCmdShowStatistics},
    {48, u"command.show_ignored_folders", u"Ignored folders", nullptr, nullptr, 0, C::kButton,
     A::kPost, kCmdShowIgnoredFolders},
    {52, u"command.reload_database", u"Reload", nullptr, nullptr, kCmdReload, C::kButton, A::kPost,
     kCmdReload},
    {56, u"command.zoom_in", u"Zoom in", nullptr, nullptr, kCmdZoomIn, C::kButton, A::kPost,
     kCmdZoomIn},
    {57, u"command.zoom_out", u"Zoom out", nullptr, nullptr, kCmdZoomOut, C::kButton, A::kPost,
     kCmdZoomOut},
    {58, u"command.zoom_reset", u"Zoom reset", nullptr, nullptr, kCmdZoomReset, C::kButton,
     A::kPost, kCmdZoomReset},
    {82, u"command.show_navigation_buttons", u"Navigation buttons", nullptr, nullptr,
     kCmdNavigationButtons, C::kToggle, A::kToggleNavButtons},
    {83, u"command.show_statusbar", u"Status bar", nullptr, nullptr, kCmdStatusBar, C::kToggle,
     A::kToggleStatusBar},
    {85, u"command.show_search_button", u"Search button", nullptr, nullptr, kCmdSearchButton,
     C::kToggle, A::kToggleSearchButton},
    {59, u"command.thumbnails", u"Thumbnails", nullptr, nullptr, kCmdThumbnails, C::kToggle,
     A::kToggleThumbnails},
    {61, u"command.alt_row_group_color", u"Alternate row-group colors", nullptr, nullptr,
     kCmdAltRowColors, C::kToggle, A::kToggleRowColors},
    {84, u"command.show_folder_size", u"Folder size", nullptr, nullptr, 0, C::kToggle,
     A::kToggleFolderSize},
    {62, u"command.hide_selected_items", u"Hide selected items", nullptr, nullptr, kCmdHideSelected,
     C::kButton, A::kHideSelected},
    {63, u"command.goto_row", u"Goto row", nullptr, nullptr, kCmdGotoRow, C::kButton, A::kPost,
     kCmdGotoRow},
    {70, u"command.export", u"Export", nullptr, nullptr, kCmdExport, C::kButton, A::kPost,
     kCmdExport},
    {65, u"command.web_server", u"Web server", nullptr, nullptr, kCmdWebServer, C::kToggle,
     A::kWebServerDialog},
    {66, u"command.digestor", u"Digestor", nullptr, nullptr, 0, C::kButton, A::kPost, kCmdDigestor},
    {60, u"command.preview", u"Preview Window", nullptr, nullptr, kCmdPreviewWindow, C::kToggle,
     A::kTogglePreviewer},
    {64, u"command.options", u"Options", nullptr, nullptr, kCmdOptions, C::kButton, A::kPost,
     kCmdOptions},
    {71, u"command.help", u"Help", nullptr, nullptr, kCmdHelpTopics, C::kButton, A::kPost,
     kCmdHelpTopics},
    {72, u"command.about", u"About Kavo", nullptr, nullptr, kCmdAbout, C::kButton, A::kPost,
     kCmdAbout},
    {73, u"command.visit_website", u"Visit website", nullptr, nullptr, kCmdWebsite, C::kButton,
     A::kPost, kCmdWebsite},
    {74, u"command.check_for_updates", u"Check for updates", nullptr, nullptr, kCmdCheckForUpdates,
     C::kButton, A::kPost, kCmdCheckForUpdates},
    {76, u"command.tip_of_the_day", u"Tip of the day", nullptr, nullptr, kCmdTipOfTheDay,
     C::kButton, A::kPost, kCmdTipOfTheDay},
    {77, u"command.go_back", u"Go back", u"Go back (Alt+\u2190)", u"Show previous search.",
     kCmdGoBack, C::kButton, A::kPost, kCmdGoBack},
    {78, u"command.go_forward", u"Go forward", u"Go forward (Alt+\u2192)", u"Show next search.",
     kCmdGoForward, C::kButton, A::kPost, kCmdGoForward},
    {79, u"command.go_up", u"Go up", u"Go up (Alt+\u2191)",
     u"Search parent folder of current search folder.", kCmdGoUp, C::kButton, A::kPost, kCmdGoUp},
    {80, u"command.new_search", u"New search", u"New search (Ctrl+N)", u"Empty the search box.",
     kCmdNewSearch, C::kButton, A::kPost, kCmdNewSearch},
    {75, u"command.recent_locations", u"Recent locations", nullptr, nullptr, 0, C::kGallery,
     A::kGallery},
};

// The nine defaults by id: Folder tree, Open path (the plain label of 27, not the wide 26), Build
// all, Copy path, Copy file, then Go back, Go forward, Go up and New search.
const uint16_t kQuickAccess[] = {43, 27, 44, 40, 42, 77, 78, 79, 80};

// Null and empty table texts alike give no answer; any other text is copied.
std::optional<std::u16string> Answer(const char16_t* text) {
    if (!text || !*text) {
        return std::nullopt;
    }
    return std::u16string(text);
}

}  // namespace

// The span views the static table, so it stays valid for the program's whole run.
std::span<const RibbonCommand> RibbonCommands() {
    return kCommands;
}

// Ids 31 to 38 of More actions have no row, so for them, as for any unknown id, this returns null.
const RibbonCommand* FindRibbonCommand(uint16_t id) {
    for (const RibbonCommand& c : kCommands) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

RibbonExecution ExecutionOf(uint16_t id) {
    // Checked before the table because these ids have no rows; id 33, for example, is k = 2 and
    // posts kCmdCustomActionFirst + 2.
    if (id >= kRibbonCustomActionFirst &&
        id < kRibbonCustomActionFirst + kRibbonCustomActionCount) {
        return {RibbonAction::kPost,
                static_cast<uint16_t>(kCmdCustomActionFirst + (id - kRibbonCustomActionFirst))};
    }
    const RibbonCommand* c = FindRibbonCommand(id);
    if (!c) {
        // An unknown id gets the default: kNone with post 0.
        return {};
    }
    // post is meaningful only with kPost; rows with other actions, such as kExit or kToggleTree,
    // answer 0.
    return {c->action, c->post};
}

std::u16string TooltipTitleWithShortcut(std::u16string_view title, std::u16string_view shortcut) {
    std::u16string out(title);
    // Only a title ending in ')' is cut, from its last '(' on. "Go up (Alt+↑)" loses "(Alt+↑)" but
    // keeps the blank before it. A title with ')' and no '(' stays whole.
    if (!out.empty() && out.back() == u')') {
        const size_t open = out.rfind(u'(');
        if (open != std::u16string::npos) {
            out.resize(open);
        }
    }
    // No blank is added before the parenthesis; the one kept by the cut supplies it. A title that
    // had no old shortcut therefore gets the new one right after its last letter.
    if (!shortcut.empty()) {
        out += u"(";
        out += shortcut;
        out += u")";
    }
    return out;
}

std::optional<std::u16string> RibbonTextOf(uint16_t id,
                                           RibbonText which,
                                           const std::optional<std::u16string>& language_value,
                                           const ShortcutTextFn& shortcut_of) {
    // An empty value counts as no value and falls through to the English texts.
    if (language_value && !language_value->empty()) {
        // Parts are indexed in RibbonText's order: label 0, title 1, description 2. With
        // "Open|Open the item", the title is answered, but the description gives nullopt with no
        // fallback to English.
        const std::vector<std::u16string> parts = Split(*language_value, u'|');
        const size_t index = static_cast<size_t>(which);
        if (index < parts.size() && !parts[index].empty()) {
            return parts[index];
        }
        return std::nullopt;
    }
    const RibbonCommand* c = FindRibbonCommand(id);
    if (!c) {
        return std::nullopt;
    }
    switch (which) {
        case RibbonText::kLabel:
            return Answer(c->label);
        case RibbonText::kTooltipTitle: {
            // A row without a tooltip title gives no answer even if it has a menu command, so its
            // shortcut is never shown.
            if (!c->tooltip_title || !*c->tooltip_title) {
                return std::nullopt;
            }
            // The shortcut is asked for only when the row has a menu command and a lookup function
            // was given; otherwise it is empty and the title keeps only its cut part.
            const std::u16string shortcut =
                c->menu_command && shortcut_of ? shortcut_of(c->menu_command) : std::u16string();
            return TooltipTitleWithShortcut(c->tooltip_title, shortcut);
        }
        case RibbonText::kTooltipDescription:
            return Answer(c->description);
    }
    // Reached only for a RibbonText value outside its three enumerators.
    return std::nullopt;
}

std::optional<std::u16string> LanguageRibbonValue(uint16_t id) {
    const CMUI* language = CurrentLanguage();
    const RibbonCommand* c = FindRibbonCommand(id);
    // Every table row has a key, but the check keeps a null key from reaching the concatenation
    // below.
    if (!language || !c || !c->key) {
        return std::nullopt;
    }
    // Command "command.zoom_in" is asked for as "ribbon.command.zoom_in". With an empty default, a
    // missing key and an empty value look alike; both end as nullopt below, which sends
    // RibbonTextOf to the English texts.
    std::u16string value = language->TextByKey(std::u16string(u"ribbon.") + c->key, u"");
    if (value.empty()) {
        return std::nullopt;
    }
    return value;
}

// A view of the static kQuickAccess array, valid for the program's whole run.
std::span<const uint16_t> QuickAccessDefaults() {
    return kQuickAccess;
}

}  // namespace kavo::gui
