// The shortcut text of a command as the user has set it, for tooltips of the toolbar and the
// ribbon: "Ctrl + Shift + O", or empty when the command has no shortcut.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/commands/shortcut_map.h"

namespace kavo::gui {

using ShortcutTextFn = std::function<std::u16string(uint16_t command)>;

// Reads `map` at each call (so remapped keys show at once); `map` must outlive the result.
ShortcutTextFn ShortcutTextsOf(const ShortcutMap& map, KeyNameFn key_name);

}  // namespace kavo::gui
