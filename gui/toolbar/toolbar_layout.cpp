/*
 * Converts the toolbar layout between its two saved text values and a list of command ids, and
 * keeps the layout in ToolbarConfig from Load at start to Save at exit. Custom-action buttons are
 * stored by position in the names value. Parsing therefore matches them back to the current
 * actions by name, and formatting writes their names in layout order. ToolbarConfig keeps a
 * separate changed flag for the layout and for the button size, so Save writes only what differs
 * from what was loaded.
 */
#include "gui/toolbar/toolbar_layout.h"

#include <algorithm>

#include "base/text.h"
#include "gui/toolbar/toolbar_buttons.h"

namespace kavo::gui {

namespace {

constexpr char16_t kCommaInName = 27;

std::u16string_view TrimBlanks(std::u16string_view s) {
    while (!s.empty() && (s.front() == u' ' || s.front() == u'\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) {
        s.remove_suffix(1);
    }
    return s;
}

// A decimal id of at most five digits; -1 for anything else.
int32_t ParseId(std::u16string_view piece) {
    piece = TrimBlanks(piece);
    // Refusing more than five digits before summing keeps v at most 99999, well inside int32_t.
    if (piece.empty() || piece.size() > 5) {
        return -1;
    }
    int32_t v = 0;
    for (const char16_t c : piece) {
        if (c < u'0' || c > u'9') {
            return -1;
        }
        v = v * 10 + (c - u'0');
    }
    return v;
}

}  // namespace

std::vector<std::u16string> SplitCustomCommandNames(std::u16string_view names) {
    std::vector<std::u16string> out;
    if (names.empty()) {
        return out;
    }
    for (std::u16string& name : Split(names, u',')) {
        // The character 27 is turned back into a comma. The order of the names is kept, because it
        // pairs them with the custom ids in the state.
        ReplaceAll(name, kCommaInName, u',');
        out.push_back(std::move(name));
    }
    return out;
}

std::u16string JoinCustomCommandNames(std::span<const std::u16string> names) {
    std::u16string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            out.push_back(u',');
        }
        std::u16string name = names[i];
        // Commas inside a name become the character 27, so the joining commas stay the only
        // separators. Example: {"a,b", "c"} gives "a", 27, "b,c".
        ReplaceAll(name, u',', kCommaInName);
        out += name;
    }
    return out;
}

std::vector<uint16_t> ParseToolbarState(std::u16string_view state,
                                        std::u16string_view names,
                                        std::span<const std::u16string> custom_actions) {
    std::vector<uint16_t> layout;
    const std::vector<std::u16string> stored = SplitCustomCommandNames(names);
    size_t next_name = 0;
    bool any_button = false;
    // Only the first kCustomButtonCount actions can have buttons, so names are matched among those
    // alone.
    const size_t actions = std::min(custom_actions.size(), kCustomButtonCount);
    size_t start = 0;
    // After a trailing "|", start equals state.size(), and that last empty piece is still read and
    // skipped. The entry cap bounds a very long edited value.
    while (start <= state.size() && layout.size() < kMostToolbarEntries && !state.empty()) {
        size_t bar = state.find(u'|', start);
        if (bar == std::u16string_view::npos) {
            bar = state.size();
        }
        const int32_t id = ParseId(state.substr(start, bar - start));
        start = bar + 1;
        if (id < 0) {
            continue;
        }
        const uint16_t cmd = static_cast<uint16_t>(id);
        uint16_t placed = kToolbarSeparator;
        if (cmd == kToolbarSeparator) {
            placed = kToolbarSeparator;
        } else if (FindToolbarButton(cmd)) {
            placed = cmd;
        } else if (IsCustomButton(cmd)) {
            // Every custom id uses up one stored name, matched or not, so that later ids stay
            // paired with later names.
            if (next_name < stored.size()) {
                const std::u16string& name = stored[next_name];
                const auto it =
                    std::find(custom_actions.begin(), custom_actions.begin() + actions, name);
                if (it != custom_actions.begin() + actions) {
                    placed = CustomButtonId(static_cast<size_t>(it - custom_actions.begin()));
                }
            }
            ++next_name;
        } else {
            continue;  // unknown id
        }
        // A repeated button is dropped, but separators may repeat.
        if (placed != kToolbarSeparator &&
            std::find(layout.begin(), layout.end(), placed) != layout.end()) {
            continue;
        }
        any_button = any_button || placed != kToolbarSeparator;
        layout.push_back(placed);
    }
    // Example: "0|abc|0" keeps only separators, since "abc" is skipped, so the default layout is
    // returned.
    if (!any_button) {
        const std::span<const uint16_t> d = DefaultToolbar();
        return {d.begin(), d.end()};
    }
    return layout;
}

SavedToolbarState FormatToolbarState(std::span<const uint16_t> layout,
                                     std::span<const std::u16string> custom_actions) {
    SavedToolbarState out;
    std::vector<std::u16string> names;
    for (size_t i = 0; i < layout.size(); ++i) {
        uint16_t id = layout[i];
        if (IsCustomButton(id)) {
            // The index is taken relative to the first custom id. A button whose action is gone
            // adds no name and is written as 0, so names and custom ids stay paired on the next
            // load.
            const size_t index = id - CustomButtonId(0);
            if (index < custom_actions.size()) {
                names.push_back(custom_actions[index]);
            } else {
                id = kToolbarSeparator;
            }
        }
        if (i > 0) {
            out.state.push_back(u'|');
        }
        out.state += ToDecimal(id);
    }
    out.names = JoinCustomCommandNames(names);
    return out;
}

void ToolbarConfig::Load(const Settings& s, std::span<const std::u16string> custom_actions) {
    // Read whole: a long layout or long action names pass the 254 units of a text value.
    const auto whole = [&s](const settings::TextKey& k) {
        return s.ReadWholeText(k.section, k.key);
    };
    layout_ = ParseToolbarState(whole(settings::kToolbarState),
                                whole(settings::kCustomCommandNames), custom_actions);
    large_ = s.Get(settings::kBigToolbar);
    // Both flags are cleared, because the state just read needs no saving.
    layout_changed_ = false;
    large_changed_ = false;
}

void ToolbarConfig::Save(const Settings& s, std::span<const std::u16string> custom_actions) {
    if (large_changed_) {
        s.Set(settings::kBigToolbar, large_);
        large_changed_ = false;
    }
    if (layout_changed_) {
        const SavedToolbarState saved = FormatToolbarState(layout_, custom_actions);
        s.Set(settings::kToolbarState, saved.state);
        s.Set(settings::kCustomCommandNames, saved.names);
        layout_changed_ = false;
    }
}

void ToolbarConfig::SetLayout(std::vector<uint16_t> layout) {
    // Setting the layout the config already holds does not mark a change.
    if (layout != layout_) {
        layout_ = std::move(layout);
        layout_changed_ = true;
    }
}

void ToolbarConfig::ResetLayout() {
    const std::span<const uint16_t> d = DefaultToolbar();
    SetLayout({d.begin(), d.end()});
}

void ToolbarConfig::SetLarge(bool large) {
    if (large != large_) {
        large_ = large;
        // The flag is toggled rather than set, so flipping twice returns to the saved value and
        // nothing is saved. Example: loaded false, SetLarge(true) sets the flag, and
        // SetLarge(false) clears it again.
        large_changed_ = !large_changed_;
    }
}

}  // namespace kavo::gui
