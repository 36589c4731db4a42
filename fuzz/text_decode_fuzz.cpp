// Random file bytes through the text view's decoding and line model. The first byte says
// whether the bytes are the first part of a longer file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "previewer/text_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    const bool cut = data[0] & 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const kavo::preview::TextModel model(kavo::preview::DecodeText(bytes, cut));
    size_t total = 0;
    for (size_t i = 0; i < model.LineCount(); ++i) {
        const std::u16string_view line = model.Line(i);
        total += line.size();
        kavo::preview::ExpandTabs(line);
    }
    if (total > model.Text().size()) {
        __builtin_trap();
    }
    return 0;
}
