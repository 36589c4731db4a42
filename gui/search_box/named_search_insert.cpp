/*
 * Returns the box after inserting "@name": with a caret inside an '@' word, that whole word is
 * replaced; otherwise the selection is, with a space put in front when the reference would join
 * the word before it.
 */
#include "gui/search_box/named_search_insert.h"

#include <algorithm>

namespace kavo::gui {

BoxText InsertNamedSearch(const BoxText& box, std::u16string_view name) {
    const std::u16string& t = box.text;
    // Clamped to the text's size so that the substr calls below stay in range.
    size_t start = std::min({box.sel_start, box.sel_end, t.size()});
    size_t end = std::min(std::max(box.sel_start, box.sel_end), t.size());
    bool completing = false;
    if (start == end) {
        // An '@' word left of the caret is replaced whole.
        for (size_t i = start; i-- > 0;) {
            const char16_t c = t[i];
            if (c == u' ' || c == u'*' || c == u'|') {
                break;
            }
            if (c == u'@') {
                start = i;
                end = i + 1;
                // The word runs past the caret too: in "a @bc" with the caret at 4, start becomes
                // 2 and end 5.
                while (end < t.size() && t[end] != u'|' && t[end] != u' ') {
                    ++end;
                }
                completing = true;
                break;
            }
        }
    }
    std::u16string insert = u"@" + std::u16string(name);
    if (!completing && start > 0 && t[start - 1] != u' ' && t[start - 1] != u'|') {
        insert.insert(insert.begin(), u' ');
    }
    BoxText out;
    out.text = t.substr(0, start) + insert + t.substr(end);
    out.sel_start = out.sel_end = start + insert.size();
    return out;
}

}  // namespace kavo::gui
