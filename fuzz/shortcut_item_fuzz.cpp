// Stored keyboard-shortcut items ("id,flags,key") from random text, read both as UTF-16
// code units (byte pairs) and as UTF-8. An item that parses must be bindable, in range, and
// read back the same after formatting.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "gui/commands/shortcut_map.h"

namespace {

using namespace kavo::gui;

void Check(const std::u16string& text) {
    const auto item = ParseShortcutItem(text);
    if (!item) {
        return;
    }
    if (!IsBindable(item->id) || item->key > 254 || (item->flags & ~0x1Du) != 0 ||
        (item->key != 0 && (item->flags & 1) == 0)) {
        __builtin_trap();
    }
    const Accelerator a{static_cast<uint8_t>(item->flags & 0x1C), item->key};
    const auto again = ParseShortcutItem(FormatShortcutItem(item->id, a));
    if (!again || again->id != item->id || again->key != item->key ||
        again->flags != (item->flags | 1)) {
        __builtin_trap();
    }
    ShortcutDisplayText(a, [](uint16_t) { return std::u16string(); });
    if (a.key != 0) {
        const Accelerator back = AcceleratorOfHotkeyValue(HotkeyValueOf(a));
        if (back.key != a.key || back.modifiers != a.modifiers) {
            __builtin_trap();
        }
    }
    ShortcutMap map({});
    if (!map.Set(item->id, a) || map.Get(item->id).key != a.key) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1024) {
        return 0;
    }
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    Check(units);
    Check(kavo::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
    FilterShortcutNames(units);
    return 0;
}
