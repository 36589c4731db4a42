// The main window's values read from the settings file and from a second start: shown
// columns, column widths, the window placement fitted to a screen, and the search text
// handed over; options come from the first bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "gui/list/columns.h"
#include "gui/window/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kavo::gui;
    if (size < 4) {
        return 0;
    }
    const int width = 1 + (data[0] << 4);
    const int height = 1 + (data[1] << 4);
    std::u16string text;
    for (size_t i = 2; i + 1 < size; i += 2) {
        text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    const std::vector<int> shown = ParseShownColumns(text);
    if (shown.empty() || ParseShownColumns(FormatShownColumns(shown)) != shown) {
        __builtin_trap();
    }
    ExtrasMask(shown);
    for (const auto& w : ParseColumnWidths(text)) {
        if (w && (*w < 1 || *w > kMaxColumnWidth)) {
            __builtin_trap();
        }
    }
    if (const auto p = ParsePlacement(text)) {
        const Placement fit = FitPlacement(*p, width, height);
        if (fit.show == 2) {
            __builtin_trap();
        }
        ParsePlacement(FormatPlacement(fit));
    }
    const std::u16string parts[] = {text, text.substr(0, text.size() / 2)};
    JoinStartArguments(parts, 2, [](const std::u16string&) { return true; });
    HomeTag(text);
    InstanceMutexName(text);
    return 0;
}
