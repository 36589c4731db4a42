/*
 * Keeps a newest-first list of texts that is loaded from a settings section once and written back
 * only after a change. Add trims the text, moves an equal entry to the front, or inserts the new
 * text and, when the list is full, evicts the last entry (or, with a pin character, the last
 * unpinned one).
 */
#include "gui/commands/recent_list.h"

#include <algorithm>

namespace kavo::gui {

// Only spaces and tabs are removed, so other whitespace stays. For example, "  ab\t" gives "ab",
// and an all-blank text gives an empty string because b catches up with e.
std::u16string TrimText(std::u16string_view text) {
    size_t b = 0;
    size_t e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t')) {
        ++b;
    }
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t')) {
        --e;
    }
    return std::u16string(text.substr(b, e - b));
}

// The guard keeps a later Load from overwriting entries added since the first one.
void RecentList::Load(const Settings& s) {
    if (loaded_) {
        return;
    }
    loaded_ = true;
    items_ = s.ReadRecentList(info_.section, info_.capacity);
}

// The flag is cleared after writing, so repeated Saves write once per batch of changes.
void RecentList::Save(const Settings& s) {
    if (!changed_) {
        return;
    }
    s.WriteRecentList(info_.section, items_, info_.capacity);
    changed_ = false;
}

// Strips one leading pin character, and only when pinning is on. With pin '*', "*a" gives "a" and
// "**a" gives "*a".
std::u16string RecentList::Bare(std::u16string_view entry) const {
    if (info_.pin != 0 && !entry.empty() && entry[0] == info_.pin) {
        entry.remove_prefix(1);
    }
    return std::u16string(entry);
}

void RecentList::Add(std::u16string_view text) {
    const std::u16string t = TrimText(text);
    if (t.empty()) {
        return;
    }
    // The flag is set before either outcome, so moving an existing entry to the front also counts
    // as a change.
    changed_ = true;
    const std::u16string bare = Bare(t);
    const auto same = std::find_if(items_.begin(), items_.end(),
                                   [&](const std::u16string& e) { return Bare(e) == bare; });
    if (same != items_.end()) {
        // Moves the matched entry to the front and shifts the ones before it back by one, keeping
        // the stored text with its pin. For example, [a, b, c] with c matched becomes [c, a, b].
        std::rotate(items_.begin(), same, same + 1);
        return;
    }
    // With capacity 3 and pin '*', [x, *y, *z] drops index 0 (x), because the backward scan stops
    // at the first unpinned entry; empty entries count as unpinned.
    if (items_.size() >= info_.capacity) {
        size_t drop = items_.size() - 1;
        if (info_.pin != 0) {
            drop = items_.size();
            for (size_t i = items_.size(); i-- > 0;) {
                if (items_[i].empty() || items_[i][0] != info_.pin) {
                    drop = i;
                    break;
                }
            }
            if (drop == items_.size()) {
                return;  // every entry is pinned
            }
        }
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(drop));
    }
    items_.insert(items_.begin(), t);
}

void RecentList::RemoveAt(size_t index) {
    if (index < items_.size()) {
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        changed_ = true;
    }
}

void RecentList::Clear() {
    items_.clear();
    changed_ = true;
}

}  // namespace kavo::gui
