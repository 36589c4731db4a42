// The main window's keyboard routing between the search box and the result list, decided
// before the accelerators see a key. A pure function of the key and the window's state.
#pragma once

#include <cstdint>

namespace kavo::gui {

enum class Focus { kSearchBox, kList, kOther };

struct KeyState {
    uint16_t key = 0;  // virtual-key code
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    Focus focus = Focus::kOther;
    bool box_text_empty = true;            // the search box holds no text
    bool list_focus_on_first_row = false;  // the list's focused row is row 0 (or none)
    bool completion_visible = false;       // a completion list of the box is showing
    bool close_by_esc = true;
    bool search_button = false;           // searches run only from the button or Enter
    bool box_text_is_search_text = true;  // the box text equals the current search text
    int shown_columns = 4;
    bool balloon_was_shown = false;  // a build balloon was destroyed by this key
};

enum class KeyAction {
    kPass,   // not handled here: accelerators and the focused control get it
    kToBox,  // handled by the search box itself (not by the accelerators)
    kSelectAllInBox,
    kSortByColumn,  // `column`: display position, 0-based
    kFocusList,     // focus the list, its focused row the only selected one
    kFocusBox,
    kOpenSelection,
    kSearchNow,
    kClearText,  // an empty search, focus in the box
    kCloseWindow,
    kNothing,  // swallowed
};

struct KeyRoute {
    KeyAction action = KeyAction::kPass;
    int column = -1;
};

KeyRoute RouteKey(const KeyState& s);

}  // namespace kavo::gui
