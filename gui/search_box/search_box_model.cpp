/*
 * Holds the search box's editing rules apart from any window: word delimiters and the word moves
 * built on them, the double-click word, the undo history, the context menu's items and enable
 * rules, and the clipboard-to-one-line conversion. UndoHistory keeps a counter. The key and
 * character hooks and Boundary bump counter_, and Record compares it with the counter saved at the
 * last new entry to choose between appending an entry and overwriting the current one.
 */
#include "gui/search_box/search_box_model.h"

#include <algorithm>

namespace kavo::gui {

bool IsWordDelimiter(char16_t c) {
    return c == u':' || c == u'/' || c == u'@' || c == u'|' || c == u'\\' || c == u' ';
}

// The delimiter run is taken along with the word before it: for "ab:/" at 4, the ':' and '/' are
// passed over, then "ab", which gives 0.
size_t WordLeft(std::u16string_view text, size_t pos) {
    size_t i = std::min(pos, text.size());
    while (i > 0 && text[i - 1] == u' ') {
        --i;
    }
    while (i > 0 && IsWordDelimiter(text[i - 1]) && text[i - 1] != u' ') {
        --i;
    }
    while (i > 0 && !IsWordDelimiter(text[i - 1])) {
        --i;
    }
    return i;
}

// For "ab:/cd" at 0, "ab" and then ":/" are passed over, which gives 4, the start of "cd".
size_t WordRight(std::u16string_view text, size_t pos) {
    size_t i = std::min(pos, text.size());
    while (i < text.size() && !IsWordDelimiter(text[i])) {
        ++i;
    }
    while (i < text.size() && IsWordDelimiter(text[i])) {
        ++i;
    }
    return i;
}

// A pos past the end is clamped to the last unit. For "<a b>" at 3, the word is "b>" at {3, 5}.
// The scan back then meets '>' and finds its '<' at 0, which gives {0, 5}. An unmatched '>' leaves
// the range as it was.
TextRange WordAt(std::u16string_view text, size_t pos) {
    if (text.empty()) {
        return {};
    }
    pos = std::min(pos, text.size() - 1);
    if (IsWordDelimiter(text[pos])) {
        return {pos, pos + 1};
    }
    TextRange r{pos, pos};
    while (r.start > 0 && !IsWordDelimiter(text[r.start - 1])) {
        --r.start;
    }
    while (r.end < text.size() && !IsWordDelimiter(text[r.end])) {
        ++r.end;
    }
    // r.end > pos here, because text[pos] is not a delimiter, so r.end - 1 is a valid index.
    if (text[r.end - 1] == u'>') {
        // Back to the '<' that this '>' closes.
        int depth = 0;
        for (size_t i = r.end; i-- > 0;) {
            if (text[i] == u'>') {
                ++depth;
            } else if (text[i] == u'<' && --depth == 0) {
                r.start = std::min(r.start, i);
                break;
            }
        }
    }
    return r;
}

// Each half is clamped to 0xFFFF, so a selection end beyond 65535 is restored as 65535.
uint32_t UndoHistory::PackSelection(size_t start, size_t end) {
    return static_cast<uint32_t>(std::min<size_t>(start, 0xFFFF)) |
           (static_cast<uint32_t>(std::min<size_t>(end, 0xFFFF)) << 16);
}

// Entry 0 is the empty text that undo returns to last. recorded_counter_ is set one below
// counter_, so the first Record appends rather than overwriting entry 0.
UndoHistory::UndoHistory() {
    entries_.push_back({});
    recorded_counter_ = counter_ - 1;  // the first change starts an entry
}

// Repeats of the same key count once, so three Backspaces in a row undo together; each
// Ctrl+Backspace counts on its own.
void UndoHistory::OnKey(EditKey key, bool ctrl) {
    if (key == EditKey::kBack && ctrl) {
        ++counter_;
    } else if (key != EditKey::kOther && key != last_key_) {
        ++counter_;
    }
    last_key_ = key;
}

// The bump comes before the control inserts the character. Typing "ab cd" makes entries "ab" and
// "ab cd", and one undo returns to "ab".
void UndoHistory::OnChar(char16_t c) {
    if (c == u' ' || c == u'@' || c == u'|') {
        ++counter_;
    }
}

void UndoHistory::Record(std::u16string_view text, size_t sel_start, size_t sel_end) {
    Entry e{PackSelection(sel_start, sel_end), std::u16string(text)};
    // after_undo_ forces a new entry after an undo or redo, so the restored entry is never
    // overwritten. The resize drops everything after it.
    if (counter_ != recorded_counter_ || after_undo_) {
        entries_.resize(index_ + 1);
        entries_.push_back(std::move(e));
        index_ = entries_.size() - 1;
        recorded_counter_ = counter_;
        after_undo_ = false;
    } else {
        entries_[index_] = std::move(e);
    }
}

std::optional<UndoHistory::Entry> UndoHistory::Undo() {
    if (!CanUndo()) {
        return std::nullopt;
    }
    --index_;
    after_undo_ = true;
    return entries_[index_];
}

std::optional<UndoHistory::Entry> UndoHistory::Redo() {
    if (!CanRedo()) {
        return std::nullopt;
    }
    ++index_;
    after_undo_ = true;
    return entries_[index_];
}

const std::vector<EditMenuItem>& SearchBoxMenu() {
    static const std::vector<EditMenuItem> items = {
        {kCmdBoxUndo, u"search_box.undo", u"&Undo"},
        {0, nullptr, nullptr},
        {kCmdBoxCut, u"search_box.cut", u"Cu&t"},
        {kCmdBoxCopy, u"search_box.copy", u"&Copy"},
        {kCmdBoxPaste, u"search_box.paste", u"&Paste"},
        {kCmdBoxDelete, u"search_box.delete", u"&Delete"},
        {0, nullptr, nullptr},
        {kCmdBoxSelectAll, u"search_box.select_all", u"Select &All"},
    };
    return items;
}

// Ids not in the menu, separators included, count as disabled.
bool SearchBoxMenuEnabled(uint16_t id, const EditMenuState& s) {
    switch (id) {
        case kCmdBoxUndo:
            return s.can_undo;
        case kCmdBoxCut:
        case kCmdBoxCopy:
        case kCmdBoxDelete:
            return s.has_selection;
        case kCmdBoxPaste:
            return s.clipboard_has_text;
        case kCmdBoxSelectAll:
            return !s.all_selected;
        default:
            return false;
    }
}

// "a\r\nb\tc" becomes "a b c": a CR LF pair gives one space, and a lone CR, LF or tab gives one
// space each.
std::u16string PlainPasteText(std::u16string_view clip) {
    std::u16string out;
    out.reserve(clip.size());
    for (size_t i = 0; i < clip.size(); ++i) {
        const char16_t c = clip[i];
        if (c == u'\r' && i + 1 < clip.size() && clip[i + 1] == u'\n') {
            continue;  // CR LF is one break
        }
        out += (c == u'\r' || c == u'\n' || c == u'\t') ? u' ' : c;
    }
    return out;
}

}  // namespace kavo::gui
