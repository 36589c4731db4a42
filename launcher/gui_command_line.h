// The command line that Kavo_Gui starts the main program with: kavo.exe from the launcher's
// own folder, the `gui` subcommand, and the launcher's arguments as they were given.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kavo::launcher {

// Units the command line may take, its terminating zero included.
constexpr size_t kCommandLineUnits = 520;

// `"<folder>kavo.exe" gui`, then a space and `arguments` when they are not empty. A line
// ending in a backslash and a quote gets a second backslash, so that a quoted folder that
// ends in a backslash keeps it. nullopt when the line does not fit: a cut line could name
// another file or folder.
std::optional<std::u16string> GuiCommandLine(std::u16string_view launcher_path,
                                             std::u16string_view arguments);

}  // namespace kavo::launcher
