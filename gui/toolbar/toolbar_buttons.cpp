/*
 * Holds the fixed table of toolbar buttons and the default layout, and derives from them what the
 * toolbar shows. Lookups scan the table by command id. A button's text comes from the current
 * language by command first, then through Tr with the key and the English text. Tooltips drop any
 * shortcut written in that text and append the one the shortcut lookup reports.
 * ToolbarButtonStates walks the table in order, so its result lines up row for row with
 * ToolbarButtons.
 */
#include "gui/toolbar/toolbar_buttons.h"

#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

constexpr ButtonKind kBtn = ButtonKind::kButton;
constexpr ButtonKind kChk = ButtonKind::kCheck;
constexpr ButtonKind kDrop = ButtonKind::kDropDown;

// The keys are those of the language files' toolbar list; "check_for_udpates" is spelt as
// language files have it.
const ToolbarButton kButtons[] = {
    {kCmdNewSearch, 16, kBtn, u"toolbar.new_search", u"New search(Ctrl+N)"},
    {kCmdQueryComposer, 20, kBtn, u"toolbar.query_composer", u"Query composer(Ctrl+Q)"},
    {kCmdRecentSearchesPopup, 7, kDrop, u"toolbar.recent_searches", u"Recent searches"},
    {kCmdNamedSearchesPopup, 8, kDrop, u"toolbar.named_searches", u"Named searches"},
    {kCmdOpenPath, 0, kBtn, u"toolbar.open_path", u"Open path"},
    {kCmdOpen, 1, kBtn, u"toolbar.open", u"Open file"},
    {kCmdProperties, 2, kBtn, u"toolbar.properties", u"Properties"},
    {kCmdCustomActionsPopup, 3, kDrop, u"toolbar.more_actions", u"More actions"},
    {kCmdCopyFullName, 4, kBtn, u"toolbar.copy_full_name", u"Copy full name"},
    {kCmdCopyName, 5, kBtn, u"toolbar.copy_name", u"Copy name"},
    {kCmdCopy, 6, kBtn, u"toolbar.copy", u"Copy file"},
    {kCmdBuildAll, 10, kBtn, u"toolbar.build_all", u"Build all(F7)"},
    {kToolbarBuildDrives, 12, kDrop, u"toolbar.build", u"Build"},
    {kToolbarCleanDrives, 13, kDrop, u"toolbar.clean", u"Clean"},
    {kCmdShowStatistics, 14, kBtn, u"toolbar.show_statistics", u"Statistics"},
    {kCmdFolderTree, 9, kChk, u"toolbar.view_folder_tree", u"Folder tree(Ctrl+Tab)"},
    {kCmdOptions, 15, kBtn, u"toolbar.options", u"Options"},
    {kCmdExit, 11, kBtn, u"toolbar.exit", u"Exit"},
    {kCmdHelpTopics, 17, kBtn, u"toolbar.help", u"Help"},
    {kCmdAbout, 19, kBtn, u"toolbar.about", u"About"},
    {kCmdCheckForUpdates, 18, kBtn, u"toolbar.check_for_udpates", u"Check for updates"},
    {kCmdThumbnails, 21, kChk, u"toolbar.thumbnails", u"Thumbnails(Ctrl+M)"},
    {kCmdWebServer, 22, kChk, u"toolbar.web_server", u"Web server"},
    {kCmdAltRowColors, 23, kChk, u"toolbar.alt_row_group_color", u"Alternate row group colors"},
    {kCmdGotoRow, 24, kBtn, u"toolbar.goto_row", u"Goto row"},
    {kCmdDbLocationsPopup, 25, kDrop, u"toolbar.load_db", u"Load DB"},
    {kCmdPreviewWindow, 26, kChk, u"toolbar.preview_window", u"Preview window"},
};
// The table and the image strips must count the same number of buttons, so adding a row without
// raising kToolbarImageCount stops the build.
static_assert(std::size(kButtons) == kToolbarImageCount);

constexpr uint16_t kSep = kToolbarSeparator;
// The default layout leaves out several table buttons, among them Copy name, the Clean list,
// Statistics and the view toggles; each kSep entry becomes a separator.
const uint16_t kDefault[] = {
    kCmdNewSearch,
    kCmdQueryComposer,
    kSep,
    kCmdOpenPath,
    kCmdOpen,
    kCmdProperties,
    kCmdCustomActionsPopup,
    kSep,
    kCmdCopyFullName,
    kCmdCopy,
    kSep,
    kCmdRecentSearchesPopup,
    kCmdNamedSearchesPopup,
    kSep,
    kCmdBuildAll,
    kToolbarBuildDrives,
    kSep,
    kCmdFolderTree,
    kSep,
    kCmdOptions,
    kCmdExit,
    kSep,
    kCmdAbout,
};

}  // namespace

bool IsCustomButton(uint16_t id) {
    // Half-open range: with kCustomButtonCount at 24, the ids from kCmdCustomActionPopupFirst
    // through kCmdCustomActionPopupFirst + 23 are custom buttons.
    return id >= kCmdCustomActionPopupFirst && id < kCmdCustomActionPopupFirst + kCustomButtonCount;
}

uint16_t CustomButtonId(size_t action_index) {
    // The callers shown here keep the index below kCustomButtonCount, so the result always passes
    // IsCustomButton.
    return static_cast<uint16_t>(kCmdCustomActionPopupFirst + action_index);
}

std::span<const ToolbarButton> ToolbarButtons() {
    return kButtons;
}

const ToolbarButton* FindToolbarButton(uint16_t command) {
    // Linear scan of the 27 rows; the pointer returned refers into the static table and stays
    // valid for the program's life.
    for (const ToolbarButton& b : kButtons) {
        if (b.command == command) {
            return &b;
        }
    }
    return nullptr;
}

std::span<const uint16_t> DefaultToolbar() {
    return kDefault;
}

std::u16string ButtonText(const ToolbarButton& b) {
    // A language keeps the toolbar's texts by command (its "toolbar" section).
    if (const CMUI* language = CurrentLanguage()) {
        if (const char16_t* text = language->ItemText(b.command)) {
            return text;
        }
    }
    return Tr(b.text_key, b.text);
}

std::u16string ButtonLabel(std::u16string_view text) {
    // A text loses its parenthesised tail only if it ends in ')' and its last '(' comes after the
    // first character. "Build all(F7)" gives "Build all", while "(F7)" alone and "Open" stay
    // whole.
    if (!text.empty() && text.back() == u')') {
        const size_t open = text.rfind(u'(');
        if (open != std::u16string_view::npos && open > 0) {
            text = text.substr(0, open);
        }
    }
    return std::u16string(text);
}

std::u16string ButtonTooltip(const ToolbarButton& b, const ShortcutTextFn& shortcut_of) {
    std::u16string tip = ButtonLabel(ButtonText(b));
    // An empty lookup function counts as no shortcut, so the tip is just the label.
    const std::u16string shortcut = shortcut_of ? shortcut_of(b.command) : std::u16string();
    if (!shortcut.empty()) {
        tip += u"(" + shortcut + u")";
    }
    return tip;
}

std::vector<ButtonState> ToolbarButtonStates(const ToolbarStateInput& in) {
    // Build all, Build, Clean and Statistics are disabled during any build, while the folder tree
    // is disabled only during a foreground build. Example: build_running true with
    // foreground_build false leaves the folder tree enabled.
    const bool building = in.build_running || in.foreground_build;
    std::vector<ButtonState> states;
    for (const ToolbarButton& b : kButtons) {
        // Every button starts enabled and unchecked; buttons the switch does not name keep that
        // state.
        ButtonState s{b.command, true, false};
        switch (b.command) {
            case kCmdBuildAll:
            case kToolbarBuildDrives:
            case kToolbarCleanDrives:
            case kCmdShowStatistics:
                s.enabled = !building;
                break;
            case kCmdFolderTree:
                s.enabled = !in.foreground_build;
                s.checked = in.tree_shown;
                break;
            case kCmdThumbnails:
                s.checked = in.thumbnails;
                break;
            case kCmdAltRowColors:
                s.checked = in.group_colors;
                break;
            case kCmdWebServer:
                s.checked = in.web_server;
                break;
            case kCmdPreviewWindow:
                s.checked = in.previewer_open;
                break;
            default:
                break;
        }
        states.push_back(s);
    }
    return states;
}

}  // namespace kavo::gui
