#include "gui/commands/commands.h"

#include <algorithm>

#include "base/text.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

// Virtual-key codes used by the default accelerators.
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkF6 = 0x75;
constexpr uint16_t kVkF7 = 0x76;
constexpr uint16_t kVkAdd = 0x6B;       // numeric-pad plus
constexpr uint16_t kVkSubtract = 0x6D;  // numeric-pad minus
constexpr uint16_t kVkOemPlus = 0xBB;
constexpr uint16_t kVkOemMinus = 0xBD;
constexpr uint16_t kVkLeft = 0x25;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkRight = 0x27;

constexpr Accelerator Ctrl(uint16_t key) {
    return {kModCtrl, key};
}

const CommandInfo kCommands[] = {
    {kCmdOpenPath, u"file.open_path", u"Op&en Path", Ctrl(kVkReturn), nullptr},
    {kCmdOpen, u"file.open", u"&Open", Ctrl('O'), nullptr},
    {kCmdProperties, u"file.properties", u"&Properties", {}, nullptr},
    {kCmdExport,
     u"file.export",
     u"E&xport...",
     {},
     u"Export result file names(with full path) to a text file."},
    {kCmdClose, u"file.close", u"&Close", Ctrl('W'),
     u"Close main window and exit(or minimize to system tray)."},
    {kCmdExit, u"file.exit", u"E&xit", {}, nullptr},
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
    {kCmdSelectNone, u"edit.select_none", u"Select &None", {}, nullptr},
    {kCmdInvertSelection, u"edit.invert_selection", u"&Invert Selection", {}, nullptr},
    {kCmdHideSelected, u"edit.hide_selected_items", u"&Hide Selected Items", {}, nullptr},
    {kCmdBuildAll,
     u"database.build_all",
     u"Build Al&l",
     {0, kVkF7},
     u"Build database for all volumes."},
    {kCmdRebuildAll,
     u"database.rebuild_all",
     u"&Rebuild All",
     {kModShift, kVkF7},
     u"Rebuild database for all volumes."},
    {kCmdBuildDrivePlaceholder, u"database.build.c", u"&C", {}, nullptr},
    {kCmdReload, u"database.reload", u"&Reload", {0, kVkF6}, nullptr},
    {kCmdNewSearch, u"search.new_search", u"&New Search", Ctrl('N'), nullptr},
    {kCmdRecentSearchClear, u"search.recent.clear", u"&Clear", {}, nullptr},
    {kCmdGoBack,
     u"search.go_back",
     u"Go &Back\tAlt+\u2190",
     {kModAlt, kVkLeft},
     u"Go back to previous search."},
    {kCmdGoForward,
     u"search.go_forward",
     u"Go &Forward\tAlt+\u2192",
     {kModAlt, kVkRight},
     u"Go forward to next search."},
    {kCmdGoUp, u"search.go_up", u"Go &Up\tAlt+\u2191", {kModAlt, kVkUp}, u"Search parent folder."},
    {kCmdStatusBar, u"view.statusbar", u"&Statusbar", Ctrl('U'), nullptr},
    {kCmdAltRowColors, u"view.alt_row_group_color", u"&Alternate row group colors", {}, nullptr},
    {kCmdOpenDbLocation, u"tools.open_db_location", u"Open &DB Location", {}, nullptr},
    {kCmdFitColumns, u"list_header.fit_columns", u"Size columns to fit content", {}, nullptr},
    {kCmdStretchColumns,
     u"list_header.fill_columns",
     u"Stretch columns to fill window",
     {},
     nullptr},
    {kCmdSortIntoQuery,
     u"list_header.use_current_sort_order_in_query",
     u"Use current sort order in the query",
     {},
     nullptr},
    {kCmdFocusSearch, nullptr, nullptr, {kModAlt, 'D'}, nullptr},
};

// Keys that accelerate one command twice (the numeric pad's plus and minus).
const std::pair<Accelerator, uint16_t> kExtraAccelerators[] = {
    {Ctrl(kVkAdd), kCmdZoomIn},
    {Ctrl(kVkSubtract), kCmdZoomOut},
};

MenuNode Cmd(uint16_t id) {
    return {MenuNode::Kind::kCommand, id, nullptr, nullptr, {}};
}
MenuNode Separator() {
    return {MenuNode::Kind::kSeparator, 0, nullptr, nullptr, {}};
}
MenuNode Popup(const char16_t* key, const char16_t* text, std::vector<MenuNode> items) {
    const uint16_t first = items.empty() ? 0 : items.front().id;
    return {MenuNode::Kind::kPopup, first, key, text, std::move(items)};
}

}  // namespace

std::span<const CommandInfo> CommandTable() {
    return kCommands;
}

const CommandInfo* FindCommand(uint16_t id) {
    for (const CommandInfo& c : kCommands) {
        if (c.id == id) {
            return &c;
        }
    }
    return nullptr;
}

std::u16string ShortcutText(const Accelerator& a) {
    if (a.key == 0) {
        return {};
    }
    std::u16string out;
    if (a.modifiers & kModCtrl) {
        out += u"Ctrl+";
    }
    if (a.modifiers & kModAlt) {
        out += u"Alt+";
    }
    if (a.modifiers & kModShift) {
        out += u"Shift+";
    }
    const uint16_t k = a.key;
    if ((k >= '0' && k <= '9') || (k >= 'A' && k <= 'Z')) {
        out.push_back(static_cast<char16_t>(k));
    } else if (k >= 0x70 && k <= 0x87) {
        out += u"F";
        const int n = k - 0x70 + 1;
        if (n >= 10) {
            out.push_back(static_cast<char16_t>(u'0' + n / 10));
        }
        out.push_back(static_cast<char16_t>(u'0' + n % 10));
    } else {
        switch (k) {
            case kVkReturn:
                out += u"Enter";
                break;
            case kVkOemPlus:
            case kVkAdd:
                out += u"+";
                break;
            case kVkOemMinus:
            case kVkSubtract:
                out += u"-";
                break;
            case 0x25:
                out += u"Left";
                break;
            case 0x26:
                out += u"Up";
                break;
            case 0x27:
                out += u"Right";
                break;
            case 0x1B:
                out += u"Escape";
                break;
            default:
                out += u"?";
        }
    }
    return out;
}

std::u16string MenuText(const CommandInfo& c) {
    std::u16string text = TrCommand(c.id, c.text);
    const std::u16string shortcut = ShortcutText(c.accelerator);
    if (!shortcut.empty() && text.find(u'\t') == std::u16string::npos) {
        text += u"\t" + shortcut;
    }
    return text;
}

std::vector<MenuNode> MenuBar(bool close_to_tray) {
    std::vector<MenuNode> file = {Cmd(kCmdOpenPath), Cmd(kCmdOpen),   Cmd(kCmdProperties),
                                  Separator(),       Cmd(kCmdExport), Separator(),
                                  Cmd(kCmdClose)};
    if (close_to_tray) {
        file.push_back(Cmd(kCmdExit));
    }
    std::vector<MenuNode> bar;
    bar.push_back(Popup(u"file", u"&File", std::move(file)));
    bar.push_back(Popup(u"edit", u"&Edit",
                        {Cmd(kCmdCopy), Cmd(kCmdCopyName), Cmd(kCmdCopyFullName), Separator(),
                         Popup(u"edit.text_size", u"&Text Size",
                               {Cmd(kCmdZoomIn), Cmd(kCmdZoomOut), Cmd(kCmdZoomReset)}),
                         Separator(), Cmd(kCmdSelectAll), Cmd(kCmdSelectNone),
                         Cmd(kCmdInvertSelection), Separator(), Cmd(kCmdHideSelected)}));
    bar.push_back(Popup(u"view", u"&View", {Cmd(kCmdStatusBar), Cmd(kCmdAltRowColors)}));
    bar.push_back(Popup(u"database", u"D&atabase",
                        {Cmd(kCmdBuildAll), Cmd(kCmdRebuildAll),
                         Popup(u"database.build", u"&Build", {Cmd(kCmdBuildDrivePlaceholder)}),
                         Separator(), Cmd(kCmdReload)}));
    // The recent searches are filled in when the popup opens; the Clear item stays last.
    bar.push_back(Popup(u"search", u"&Search",
                        {Cmd(kCmdNewSearch), Separator(),
                         Popup(u"search.recent", u"&Recent Searches", {Cmd(kCmdRecentSearchClear)}),
                         Separator(), Cmd(kCmdGoBack), Cmd(kCmdGoForward), Cmd(kCmdGoUp)}));
    bar.push_back(Popup(u"tools", u"&Tools", {Cmd(kCmdOpenDbLocation)}));
    return bar;
}

std::vector<std::pair<Accelerator, uint16_t>> AcceleratorTable() {
    std::vector<std::pair<Accelerator, uint16_t>> table;
    for (const CommandInfo& c : kCommands) {
        if (c.accelerator.key != 0) {
            table.emplace_back(c.accelerator, c.id);
        }
    }
    for (const auto& extra : kExtraAccelerators) {
        table.push_back(extra);
    }
    return table;
}

std::u16string MenuHelpText(uint16_t id) {
    const CommandInfo* c = FindCommand(id);
    if (!c || !c->help) {
        return {};
    }
    if (CurrentLanguage()) {
        return Tr(u"MNUHLP_" + ToDecimal(id), u"");
    }
    return c->help;
}

}  // namespace kavo::gui
