// The toolbar's saved layout (UIState/ToolbarState and CustomCommandNames) and the saved
// window placement, as read from a settings file anyone may edit. The input is split at
// its first two zero units into the state, the stored names and the custom actions' names
// (separated by line breaks); the first byte picks a monitor layout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text.h"
#include "gui/toolbar/placement_rules.h"
#include "gui/toolbar/toolbar_buttons.h"
#include "gui/toolbar/toolbar_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavo::gui;
    if (size < 1 || size > 16384) {
        return 0;
    }
    const uint8_t options = data[0];
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    std::u16string parts[3];
    size_t part = 0;
    for (const char16_t c : text) {
        if (c == 0 && part < 2) {
            ++part;
        } else {
            parts[part].push_back(c);
        }
    }
    std::vector<std::u16string> actions = kavo::Split(parts[2], u'\n');
    if (parts[2].empty()) {
        actions.clear();
    }

    const std::vector<uint16_t> layout = ParseToolbarState(parts[0], parts[1], actions);
    if (layout.empty() || layout.size() > kMostToolbarEntries) {
        __builtin_trap();
    }
    bool any_button = false;
    for (size_t i = 0; i < layout.size(); ++i) {
        const uint16_t id = layout[i];
        if (id == kToolbarSeparator) {
            continue;
        }
        any_button = true;
        const bool known = FindToolbarButton(id) != nullptr ||
                           (IsCustomButton(id) && id - CustomButtonId(0) < actions.size());
        if (!known || std::count(layout.begin(), layout.end(), id) != 1) {
            __builtin_trap();
        }
    }
    if (!any_button) {
        __builtin_trap();
    }
    // What is saved reads back as the same layout.
    const SavedToolbarState saved = FormatToolbarState(layout, actions);
    // A name with the character 27 reads back with "," in its place, and an empty list of
    // names reads back as none: skip the check for those.
    const bool names_clean =
        std::none_of(actions.begin(), actions.end(), [](const std::u16string& a) {
            return a.empty() || a.find(char16_t{27}) != std::u16string::npos;
        });
    // Two actions of one name are told apart only by their order; skip the check then.
    std::vector<std::u16string> sorted = actions;
    std::sort(sorted.begin(), sorted.end());
    const bool unique = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
    if (names_clean && unique && ParseToolbarState(saved.state, saved.names, actions) != layout) {
        __builtin_trap();
    }

    const kavo::gui::Rect monitors[] = {{0, 0, 1 + (options << 4), 1 + (options << 3)},
                                        {-1920, -200, 0, 880}};
    const size_t count = options & 1 ? 2 : (options & 2 ? 1 : 0);
    if (const auto p = RestorePlacement(parts[0], std::span(monitors, count))) {
        if ((p->show != 1 && p->show != 3) || p->normal.right <= p->normal.left ||
            p->normal.bottom <= p->normal.top) {
            __builtin_trap();
        }
    }
    return 0;
}
