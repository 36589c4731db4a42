/*
 * Builds the quoted command line that starts kavo.exe, taken from the launcher's own folder, with
 * the gui subcommand.
 */
#include "launcher/gui_command_line.h"

namespace kavo::launcher {

std::optional<std::u16string> GuiCommandLine(std::u16string_view launcher_path,
                                             std::u16string_view arguments) {
    // A path with no slash or backslash gives no folder, so the line names kavo.exe alone.
    const size_t slash = launcher_path.find_last_of(u"\\/");
    const std::u16string_view folder = slash == std::u16string_view::npos
                                           ? std::u16string_view()
                                           : launcher_path.substr(0, slash + 1);
    std::u16string line = u"\"";
    line += folder;
    line += u"kavo.exe\" gui";
    if (!arguments.empty()) {
        line.push_back(u' ');
        line += arguments;
        if (line.size() >= 2 && line.compare(line.size() - 2, 2, u"\\\"") == 0) {
            line.insert(line.size() - 1, 1, u'\\');
        }
    }
    // The terminating zero counts, so at most 519 units pass.
    if (line.size() + 1 > kCommandLineUnits) {
        return std::nullopt;
    }
    return line;
}

}  // namespace kavo::launcher
