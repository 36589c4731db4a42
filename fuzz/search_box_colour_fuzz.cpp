// The search box's colouring, completion and word model over arbitrary text: spans stay
// inside the text, in order and apart; completion and word moves stay inside it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "gui/search_box/ac_list.h"
#include "gui/search_box/query_colour.h"
#include "gui/search_box/search_box_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The box holds at most 259 units; a few thousand cover every shape of query.
    std::u16string text;
    for (size_t i = 0; i + 1 < size && text.size() < 4096; i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    size_t end = 0;
    for (const kavo::gui::ColourSpan& s : kavo::gui::ColourQuery(text)) {
        if (s.length == 0 || s.start < end || s.start + s.length > text.size()) {
            std::abort();
        }
        end = s.start + s.length;
    }
    const size_t caret = size > 0 ? data[0] % (text.size() + 1) : 0;
    const std::unique_ptr<kavo::gui::IAcSource> switches = kavo::gui::MakeSwitchAcSource();
    kavo::gui::CompletionRows(*switches, text, caret, u'/');
    if (auto chosen = kavo::gui::ChooseCompletion(text, caret, u'/', u"size")) {
        if (chosen->caret > chosen->text.size()) {
            std::abort();
        }
    }
    if (kavo::gui::WordLeft(text, caret) > caret || kavo::gui::WordRight(text, caret) < caret) {
        std::abort();
    }
    const kavo::gui::TextRange r = kavo::gui::WordAt(text, caret);
    if (r.start > r.end || r.end > text.size()) {
        std::abort();
    }
    return 0;
}
