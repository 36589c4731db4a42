// Putting a named search into the search box as "@name": a word being typed after '@' is
// completed, otherwise the reference goes in at the caret (after a space when it would
// stick to the word before it).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavo::gui {

struct BoxText {
    std::u16string text;
    size_t sel_start = 0;
    size_t sel_end = 0;  // the caret when equal to sel_start
    bool operator==(const BoxText&) const = default;
};

// The box after inserting `name`: the caret stands after the inserted reference.
BoxText InsertNamedSearch(const BoxText& box, std::u16string_view name);

}  // namespace kavo::gui
