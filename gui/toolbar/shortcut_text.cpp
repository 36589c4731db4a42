/*
 * Turns a shortcut map and a key namer into a per-command function that formats the command's
 * current shortcut.
 */
#include "gui/toolbar/shortcut_text.h"

#include <utility>

namespace kavo::gui {

ShortcutTextFn ShortcutTextsOf(const ShortcutMap& map, KeyNameFn key_name) {
    return [&map, key_name = std::move(key_name)](uint16_t command) {
        return ShortcutDisplayText(map.Get(command), key_name);
    };
}

}  // namespace kavo::gui
