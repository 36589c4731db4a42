// "Named Searches Config" (dialog 119) and "Custom Actions Config" (dialog 121): one
// name=value line per entry in a resizable edit box, checked on OK.
#pragma once

#include <windows.h>

#include <optional>
#include <vector>

#include "gui/commands/config_text.h"

namespace kavo::gui {

// Control ids (language files and tests find them by these).
enum : int { kIdConfigEdit = 1010, kIdConfigHelp = 1040 };

// The entries as edited, or nullopt when the user cancelled. A text with a problem is said
// in a message box and the dialog stays open.
std::optional<std::vector<NamedEntry>> RunConfigDialog(HWND owner,
                                                       ConfigKind kind,
                                                       const std::vector<NamedEntry>& entries);

}  // namespace kavo::gui
