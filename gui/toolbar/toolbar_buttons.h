// The toolbar's buttons: one table (command, image, kind, text), the default layout, the
// texts and tooltips, and the enabled and checked states that follow the program.
//
// Images: two strips made by tools/make-toolbar-images (gui/toolbar/images/), 16 x 16 and
// 32 x 32 pixels a button, 32-bit with alpha; image i of a strip is the button with image i.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "gui/commands/commands.h"
#include "gui/toolbar/shortcut_text.h"

namespace kavo::gui {

enum class ButtonKind : uint8_t { kButton, kCheck, kDropDown };

struct ToolbarButton {
    uint16_t command;
    uint8_t image;  // index into the image strips
    ButtonKind kind;
    const char16_t* text_key;  // the language's text key ("toolbar.new_search")
    const char16_t* text;      // English text, as the button shows it
};

inline constexpr int kToolbarImageCount = 27;
inline constexpr int kToolbarSmallImage = 16;  // pixels
inline constexpr int kToolbarLargeImage = 32;
inline constexpr uint16_t kToolbarSeparator = 0;
// The drop-down buttons of the drive lists (the menu bar fills its Build and Clean submenus
// instead).
inline constexpr uint16_t kToolbarBuildDrives = 40010;
inline constexpr uint16_t kToolbarCleanDrives = 40014;
// Custom-action buttons: kCmdCustomActionPopupFirst + the action's index.
inline constexpr size_t kCustomButtonCount = 24;
bool IsCustomButton(uint16_t id);
uint16_t CustomButtonId(size_t action_index);

// The 27 buttons in the order the customise dialog offers them.
std::span<const ToolbarButton> ToolbarButtons();
const ToolbarButton* FindToolbarButton(uint16_t command);
// The layout without a saved state: command ids, kToolbarSeparator for a separator.
std::span<const uint16_t> DefaultToolbar();

// The button's text in the current language.
std::u16string ButtonText(const ToolbarButton& b);
// The text without a trailing shortcut in parentheses ("New search(Ctrl+N)" -> "New
// search"): the shortcut shown is always the one the user has set.
std::u16string ButtonLabel(std::u16string_view text);
// The tooltip: the label and, when the command has a shortcut, that shortcut in parentheses
// ("New search(Ctrl + N)").
std::u16string ButtonTooltip(const ToolbarButton& b, const ShortcutTextFn& shortcut_of);

// The program's state that the buttons show.
struct ToolbarStateInput {
    bool tree_shown = false;
    bool thumbnails = false;
    bool group_colors = false;
    bool web_server = false;
    bool previewer_open = false;
    bool build_running = false;
    bool foreground_build = false;  // a build that holds the window (implies build_running)
};
struct ButtonState {
    uint16_t command;
    bool enabled;
    bool checked;
    bool operator==(const ButtonState&) const = default;
};
// The state of every button of the table, in table order.
std::vector<ButtonState> ToolbarButtonStates(const ToolbarStateInput& in);

}  // namespace kavo::gui
