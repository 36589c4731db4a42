// The main window's commands: one table from which the menu bar, the accelerator table and
// the menu help texts are made. Only commands that this program carries out are listed, so
// no menu item is dead.
#pragma once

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
    kCmdBuildAll = 40018,
    kCmdCopyFullName = 40023,
    kCmdCopyName = 40025,
    kCmdZoomIn = 40027,
    kCmdCopy = 40028,
    kCmdRebuildAll = 40043,
    kCmdZoomOut = 40031,
    kCmdZoomReset = 40032,
    kCmdClose = 40048,
    kCmdRecentSearchFirst = 40056,
    kCmdRecentSearchClear = 40073,
    kCmdGoForward = 40105,
    kCmdGoBack = 40106,
    kCmdGoUp = 40158,
    kCmdNewSearch = 40162,
    kCmdSelectNone = 40232,
    kCmdInvertSelection = 40233,
    kCmdSelectAll = 40234,
    kCmdReload = 40235,
    kCmdStatusBar = 40239,
    kCmdOpenDbLocation = 40240,
    kCmdAltRowColors = 40273,
    kCmdFitColumns = 40286,
    kCmdStretchColumns = 40287,
    kCmdHideSelected = 40290,
    kCmdSortIntoQuery = 40421,
    kCmdFocusSearch = 40322,
    kCmdHeaderColumnFirst = 1024,  // + column-table index, in the header menu
};

// Modifier flags of an accelerator (the values of FVIRTKEY's companions).
enum : uint8_t { kModShift = 0x04, kModCtrl = 0x08, kModAlt = 0x10 };

struct Accelerator {
    uint8_t modifiers = 0;
    uint16_t key = 0;  // virtual-key code; 0 none
};

struct CommandInfo {
    uint16_t id;
    const char16_t* text_key;  // the language file's menu key ("file.open")
    const char16_t* text;      // English menu text
    Accelerator accelerator;
    const char16_t* help;  // status-bar help text while highlighted (may be null)
};

std::span<const CommandInfo> CommandTable();
const CommandInfo* FindCommand(uint16_t id);

// "Ctrl+Shift+C", "F6", "Ctrl++", "Alt+Left"; empty for none.
std::u16string ShortcutText(const Accelerator& a);
// Menu text of a command with its shortcut after a tab, translated.
std::u16string MenuText(const CommandInfo& c);

// One item of the menu bar: a command, a separator, or a popup with its items.
struct MenuNode {
    enum class Kind { kCommand, kSeparator, kPopup } kind;
    uint16_t id = 0;                     // commands; for popups the first item's id
    const char16_t* text_key = nullptr;  // popups: the language key of the title
    const char16_t* text = nullptr;      // popups: the English title
    std::vector<MenuNode> items;         // popups
};
// The menu bar, top-level popups in order. `close_to_tray` adds "E&xit" to the File menu
// and shows Close with "Escape".
std::vector<MenuNode> MenuBar(bool close_to_tray);

// The accelerators of every command that has one.
std::vector<std::pair<Accelerator, uint16_t>> AcceleratorTable();

// The status-bar help text of a highlighted menu item id (empty when none).
std::u16string MenuHelpText(uint16_t id);

}  // namespace kavo::gui
