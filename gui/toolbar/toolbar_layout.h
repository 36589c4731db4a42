// The toolbar's saved layout: UIState/ToolbarState (command ids joined by "|", 0 for a
// separator) and UIState/CustomCommandNames (the names of the custom-action buttons in that
// order, joined by ","; a "," inside a name stored as the character 27). Both values come
// from a file anyone may edit: they are read as untrusted text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace kavo::gui {

// At most this many entries are read from a saved layout (the buttons, every custom action
// and a separator beside each are far fewer).
inline constexpr size_t kMostToolbarEntries = 128;

// The layout of a saved state. Each "|"-separated piece is a decimal id (spaces around it
// allowed): 0 is a separator; a button of the table is kept (once: a repeated button is
// skipped); a custom-action id (40371 ... 40394) takes the next stored name and becomes the
// button of the action that has that name now (compared exactly), or a separator when no
// action has it or no name is left; anything else is skipped. A state without any button
// left (empty, or nothing valid) gives the default layout.
std::vector<uint16_t> ParseToolbarState(std::u16string_view state,
                                        std::u16string_view names,
                                        std::span<const std::u16string> custom_actions);

struct SavedToolbarState {
    std::u16string state;
    std::u16string names;
    bool operator==(const SavedToolbarState&) const = default;
};
// The values to save for a layout; a custom-action button whose action is gone is saved as
// a separator.
SavedToolbarState FormatToolbarState(std::span<const uint16_t> layout,
                                     std::span<const std::u16string> custom_actions);

// "a,b" <-> {"a", "b"} with the character 27 standing for "," inside a name.
std::vector<std::u16string> SplitCustomCommandNames(std::u16string_view names);
std::u16string JoinCustomCommandNames(std::span<const std::u16string> names);

// The toolbar's settings as the window keeps them between start and exit. The layout is
// saved only when it changed; the large-buttons choice is saved on its own when it changed,
// whether the layout did or not.
class ToolbarConfig {
  public:
    void Load(const Settings& s, std::span<const std::u16string> custom_actions);
    void Save(const Settings& s, std::span<const std::u16string> custom_actions);

    const std::vector<uint16_t>& Layout() const { return layout_; }
    // Customisation changed the buttons (the window reads them back from the control).
    void SetLayout(std::vector<uint16_t> layout);
    void ResetLayout();
    bool Large() const { return large_; }
    void SetLarge(bool large);
    bool LayoutChanged() const { return layout_changed_; }

  private:
    std::vector<uint16_t> layout_;
    bool large_ = false;
    bool layout_changed_ = false;
    bool large_changed_ = false;
};

}  // namespace kavo::gui
