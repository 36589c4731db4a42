// The query composer's read-back from random search texts (UTF-16 code units from byte pairs,
// and UTF-8): reading a text into fields and composing them settles at once: the composed
// text reads back as fields that compose to the same text, so that activating the composer
// again and again changes nothing; and it never grows beyond a bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "gui/dialogs/composer_model.h"

namespace {

void Check(const std::u16string& text) {
    using namespace kavo::gui;
    const std::u16string q = ComposeQuery(ReadBackQuery(text));
    if (q.size() > 4 * text.size() + 64 || ComposeQuery(ReadBackQuery(q)) != q) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 2048) {
        return 0;
    }
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2) {
        units.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    }
    Check(units);
    Check(kavo::Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data), size)));
    return 0;
}
