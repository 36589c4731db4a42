// The ribbon's commands: one table of ribbon command ids with their language keys, English
// texts, the main-window command whose shortcut the tooltip title shows, the kind of
// control and what executing it does; and the texts the ribbon asks for at run time.
//
// The ribbon framework itself is not used by this build; the table serves the window side
// that presents these commands and galleries (the toolbar's drop-downs and the menus).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/toolbar/shortcut_text.h"

namespace kavo::gui {

enum class RibbonControl : uint8_t {
    kApplicationMenu,
    kHelpButton,
    kRecentItems,
    kTab,
    kGroup,
    kButton,
    kToggle,
    kGallery,         // drop-down gallery of items
    kCommandGallery,  // drop-down gallery of commands (More actions)
    kMenuItem,        // an item of a gallery's menu
    kGalleryCommand,  // 31 ... 38, the commands of More actions
};

enum class RibbonAction : uint8_t {
    kNone,
    kPost,          // post WM_COMMAND `post` to the main window
    kGallery,       // the gallery's item decides (ribbon_galleries.h)
    kOpenSelected,  // open the selected items
    kToggleTree,    // toggle the folder tree pane
    kExit,          // post UM_EXIT
    kToggleNavButtons,
    kToggleStatusBar,
    kToggleSearchButton,
    kToggleThumbnails,
    kToggleRowColors,
    kToggleFolderSize,  // Options/ShowFolderSize
    kHideSelected,
    kWebServerDialog,
    kTogglePreviewer,
};

struct RibbonCommand {
    uint16_t id;
    const char16_t* key;            // key of the language files' ribbon list; null: none
    const char16_t* label;          // English; null: none
    const char16_t* tooltip_title;  // English, may end with an old shortcut "(Ctrl+E)"
    const char16_t* description;
    uint16_t menu_command;  // 0: none
    RibbonControl control;
    RibbonAction action;
    uint16_t post = 0;  // kPost
};

// Every command with texts or an action, by id order of the layout.
std::span<const RibbonCommand> RibbonCommands();
const RibbonCommand* FindRibbonCommand(uint16_t id);

// The commands of the More actions gallery: 31 + k runs custom action k (post 40340 + k).
inline constexpr uint16_t kRibbonCustomActionFirst = 31;
inline constexpr uint16_t kRibbonCustomActionCount = 8;

struct RibbonExecution {
    RibbonAction action = RibbonAction::kNone;
    uint16_t post = 0;
    bool operator==(const RibbonExecution&) const = default;
};
// What executing a (non-gallery-item) command does; kNone for ids without an action.
RibbonExecution ExecutionOf(uint16_t id);

enum class RibbonText : uint8_t { kLabel, kTooltipTitle, kTooltipDescription };

// The text the ribbon shows for `which` of command `id`, or nullopt for no answer (the
// framework keeps its default).
//   language_value: the current language's ribbon value for the command's key ("label|
//   title|description", later parts optional), nullopt when there is no language or it
//   lacks the key. When present, only its texts are used (no shortcut is added; an empty
//   part is no answer). A language without the key falls back to English, so that a partial
//   language file never leaves a command without a label.
//   English: the label; the tooltip title with its old shortcut cut off (from its last "("
//   on, the blank before it kept) and the command's current shortcut appended in
//   parentheses; the description.
std::optional<std::u16string> RibbonTextOf(uint16_t id,
                                           RibbonText which,
                                           const std::optional<std::u16string>& language_value,
                                           const ShortcutTextFn& shortcut_of);

// The current language's ribbon value for `id` (text key "ribbon." + the command's key);
// nullopt without a language, for a command without key, or when the value is empty.
std::optional<std::u16string> LanguageRibbonValue(uint16_t id);

// "Open path (Ctrl+E)" with shortcut "Ctrl + Enter" -> "Open path (Ctrl + Enter)"; with an
// empty shortcut -> "Open path ".
std::u16string TooltipTitleWithShortcut(std::u16string_view title, std::u16string_view shortcut);

// The quick access toolbar's default items, in order.
std::span<const uint16_t> QuickAccessDefaults();

}  // namespace kavo::gui
