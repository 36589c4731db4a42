/*
 * Maps one key press and a snapshot of the window's state to a route by checking the rules in a
 * fixed order, where the first match wins. kPass leaves the key to the accelerators and the
 * focused control.
 */
#include "gui/commands/key_routing.h"

namespace kavo::gui {

namespace {
// Virtual-key codes of the special keys routed here; letters and digits are compared as
// characters, which equal their codes.
constexpr uint16_t kVkBack = 0x08;
constexpr uint16_t kVkTab = 0x09;
constexpr uint16_t kVkReturn = 0x0D;
constexpr uint16_t kVkEscape = 0x1B;
constexpr uint16_t kVkUp = 0x26;
constexpr uint16_t kVkDown = 0x28;
}  // namespace

KeyRoute RouteKey(const KeyState& s) {
    const bool in_box = s.focus == Focus::kSearchBox;
    const bool in_list = s.focus == Focus::kList;
    const uint16_t k = s.key;
    // Ctrl+A selects the box text only when the box holds text; in an empty box or elsewhere it
    // passes to the accelerators.
    if (s.ctrl && !s.alt && k == 'A' && in_box && !s.box_text_empty) {
        return {KeyAction::kSelectAllInBox};
    }
    // Ctrl+1..Ctrl+9 sort by the n-th shown column from either control. With 4 shown columns,
    // Ctrl+4 gives column 3 and Ctrl+5 falls through.
    if (s.ctrl && !s.alt && !s.shift && k >= '1' && k <= '9' && k - '1' < s.shown_columns) {
        return {KeyAction::kSortByColumn, k - '1'};
    }
    // Every remaining key with Alt held passes, leaving menu mnemonics and Alt accelerators
    // untouched.
    if (s.alt) {
        return {};
    }
    if (k == kVkDown && !s.ctrl && in_box && !s.completion_visible) {
        return {KeyAction::kFocusList};
    }
    // Up leaves the list for the box only from its first row, and never while a completion list
    // needs the arrow keys.
    if (k == kVkUp && !s.ctrl && in_list && s.list_focus_on_first_row && !s.completion_visible) {
        return {KeyAction::kFocusBox};
    }
    // Ctrl+Enter and Shift+Enter pass. In the box, Enter first serves an open completion list. It
    // then runs a pending search when searches wait for the button, and otherwise moves to the
    // list.
    if (k == kVkReturn && !s.ctrl && !s.shift) {
        if (in_list) {
            return {KeyAction::kOpenSelection};
        }
        if (in_box) {
            if (s.completion_visible) {
                return {KeyAction::kToBox};
            }
            if (s.search_button && !s.box_text_is_search_text) {
                return {KeyAction::kSearchNow};
            }
            return {KeyAction::kFocusList};
        }
        return {};
    }
    // Copy, cut and paste in the box go to the box instead of to accelerators; their Shift
    // variants pass.
    if (s.ctrl && in_box && (k == 'C' || k == 'X' || k == 'V') && !s.shift) {
        return {KeyAction::kToBox};
    }
    if (k == kVkBack && in_box) {
        return {KeyAction::kToBox};
    }
    // Esc is checked in this order. The key that dismissed a build balloon does nothing more, and
    // an open completion list closes first. Without close-by-Esc, it clears the box or returns
    // focus to it. With close-by-Esc, an empty box closes the window and a filled one is cleared.
    if (k == kVkEscape) {
        if (s.balloon_was_shown) {
            return {KeyAction::kNothing};
        }
        if (s.completion_visible) {
            return {KeyAction::kToBox};
        }
        if (!s.close_by_esc) {
            return {in_box ? KeyAction::kClearText : KeyAction::kFocusBox};
        }
        return {s.box_text_empty ? KeyAction::kCloseWindow : KeyAction::kClearText};
    }
    // Tab moves focus between box and list; Shift+Tab is routed the same way, since Shift is not
    // tested.
    if (k == kVkTab && !s.ctrl) {
        if (s.completion_visible) {
            return {KeyAction::kToBox};
        }
        return {in_box ? KeyAction::kFocusList : KeyAction::kFocusBox};
    }
    return {};
}

}  // namespace kavo::gui
