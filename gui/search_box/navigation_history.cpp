#include "gui/search_box/navigation_history.h"

#include <algorithm>

#include "base/text.h"

namespace kavo::gui {

NavigationHistory::NavigationHistory() : entries_(1) {}

bool NavigationHistory::Record(const HistoryState& state, CachedRows rows) {
    bool appended = false;
    bool keys_changed = false;
    if (state.text != entries_[index_].state.text) {
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(index_) + 1, entries_.end());
        entries_.push_back(HistoryEntry{state, nullptr});
        index_ = entries_.size() - 1;
        appended = true;
    } else {
        HistoryState& s = entries_[index_].state;
        keys_changed = s.sort_keys != state.sort_keys;
        s.tree_folder = state.tree_folder;
        s.view = state.view;
        s.sort_keys = state.sort_keys;
    }
    HistoryEntry& e = entries_[index_];
    if (e.state.sort_keys.empty() || keys_changed) {
        // No order worth keeping, or rows of another order: the cache is of no use.
        e.cache.reset();
    }
    // An entry whose cache went (the limit, a reload) caches again when recorded with rows.
    if (!e.state.sort_keys.empty() && !e.cache && rows &&
        static_cast<int64_t>(rows->size()) >= kMinCachedRows) {
        e.cache = std::move(rows);
    }
    LimitCaches();
    return appended;
}

void NavigationHistory::LimitCaches() {
    while (CacheCount() > kMaxCaches) {
        size_t victim = entries_.size();
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (i == index_ || !entries_[i].cache) {
                continue;
            }
            if (victim == entries_.size() ||
                entries_[i].CachedRowCount() < entries_[victim].CachedRowCount()) {
                victim = i;
            }
        }
        if (victim == entries_.size()) {
            return;
        }
        entries_[victim].cache.reset();
    }
}

size_t NavigationHistory::CacheCount() const {
    return static_cast<size_t>(std::count_if(entries_.begin(), entries_.end(),
                                             [](const HistoryEntry& e) { return !!e.cache; }));
}

void NavigationHistory::DropCaches() {
    for (HistoryEntry& e : entries_) {
        e.cache.reset();
    }
}

const HistoryEntry* NavigationHistory::Back(const HistoryState& now, CachedRows rows) {
    if (!restore_pending_) {
        Record(now, std::move(rows));  // while a restore waits, the window shows no entry
    }
    if (index_ == 0) {
        return nullptr;
    }
    --index_;
    restore_pending_ = true;
    return &entries_[index_];
}

const HistoryEntry* NavigationHistory::Forward() {
    if (index_ + 1 >= entries_.size()) {
        return nullptr;
    }
    ++index_;
    restore_pending_ = true;
    return &entries_[index_];
}

NavigationButtons NavigationButtonStates(const NavigationHistory& history,
                                         std::u16string_view search_text) {
    return {history.CanGoBack(), history.CanGoForward(), !ParseQuery(search_text).folder.empty()};
}

// --- search in a folder --------------------------------------------------------------------

namespace {

// One token of a query with its place in the text: [begin, end) includes the quotes of a
// quoted token; `content` is the token as the query language reads it.
struct TokenSpan {
    size_t begin = 0;
    size_t end = 0;
    std::u16string content;
};

// Whether the space at `i` (in a token holding a backslash) ends that token: the query
// language's rule, so that "c:\Program Files\x abc" keeps its folder together.
bool SpaceEndsPath(std::u16string_view text, size_t i, const std::u16string& current) {
    if ((!current.empty() && current.back() == u'\\') || i + 1 == text.size()) {
        return true;
    }
    for (size_t k = i + 1; k < text.size(); ++k) {
        const char16_t c = text[k];
        if (c == u'|' || c == u':' || (c == u'/' && text[k - 1] == u' ')) {
            return true;
        }
        if (c == u'\\') {
            return false;
        }
    }
    return true;
}

// The tokens of a query as the query language splits them, with their places.
std::vector<TokenSpan> TokenSpans(std::u16string_view text) {
    std::vector<TokenSpan> out;
    TokenSpan cur;
    bool in_quote = false;
    bool path_mode = false;
    auto emit = [&](size_t end) {
        if (!cur.content.empty()) {
            cur.end = end;
            out.push_back(std::move(cur));
        }
        cur = TokenSpan{};
    };
    auto start = [&](size_t at) {
        if (cur.content.empty()) {
            cur.begin = at;
        }
    };
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (in_quote) {
            if (c == u'"') {
                emit(i + 1);
                in_quote = false;
            } else {
                cur.content += c;
            }
            ++i;
            continue;
        }
        if (path_mode) {
            if (c == u'|' || (c == u' ' && SpaceEndsPath(text, i, cur.content))) {
                emit(i);
                path_mode = false;
            } else {
                cur.content += c;
            }
            ++i;
            continue;
        }
        if (c == u'"') {
            emit(i);
            in_quote = true;
            cur.begin = i;
            ++i;
        } else if (c == u'|' || c == u' ') {
            emit(i);
            ++i;
        } else if (c == u'<') {
            emit(i);
            // A group runs to its matching '>' (or to the end); it is never a folder term.
            int depth = 0;
            size_t j = i;
            for (; j < text.size(); ++j) {
                depth += (text[j] == u'<') - (text[j] == u'>');
                if (depth == 0) {
                    break;
                }
            }
            const size_t end = j < text.size() ? j + 1 : text.size();
            out.push_back({i, end, std::u16string(text.substr(i, end - i))});
            i = end;
        } else {
            start(i);
            cur.content += c;
            if (c == u'\\') {
                path_mode = true;
            }
            ++i;
        }
    }
    emit(text.size());  // an unclosed quote runs to the end
    return out;
}

bool IsFolderTerm(const std::u16string& t) {
    if (t.empty() || t[0] == u'<') {
        return false;
    }
    return (t.size() >= 2 && t[1] == u':') || t.find(u'\\') != std::u16string::npos;
}

}  // namespace

std::u16string SearchInFolderText(std::u16string_view text, std::u16string_view folder) {
    std::u16string term(folder);
    if (term.find(u' ') != std::u16string::npos && term.find(u'"') == std::u16string::npos) {
        term = u"\"" + term + u"\"";
    }
    // The folder term: the last path term holding a backslash, else the last path term.
    const std::vector<TokenSpan> spans = TokenSpans(text);
    const TokenSpan* target = nullptr;
    for (const TokenSpan& s : spans) {
        if (IsFolderTerm(s.content) && (!target || s.content.find(u'\\') != std::u16string::npos ||
                                        target->content.find(u'\\') == std::u16string::npos)) {
            target = &s;
        }
    }
    if (!target) {
        if (TrimSpaces(text).empty()) {
            return term;
        }
        if (term.empty()) {
            return TrimSpaces(text);
        }
        return term + u" " + std::u16string(text);
    }
    std::u16string before(text.substr(0, target->begin));
    std::u16string after(text.substr(target->end));
    if (term.empty()) {
        // The folder term goes with one space beside it.
        if (!after.empty() && after.front() == u' ') {
            after.erase(0, 1);
        } else if (!before.empty() && before.back() == u' ') {
            before.pop_back();
        }
        return TrimSpaces(before + after);
    }
    // A term that ended at a quote or a group (or was quoted itself) keeps apart from its
    // neighbours: a folder ending with a backslash would take them in.
    if (!after.empty() && after.front() != u' ' && after.front() != u'|') {
        after.insert(after.begin(), u' ');
    }
    if (!before.empty() && before.back() != u' ' && before.back() != u'|') {
        before.push_back(u' ');
    }
    return before + term + after;
}

std::u16string ParentFolder(std::u16string_view folder) {
    std::u16string_view f = folder;
    if (!f.empty() && f.back() == u'\\') {
        f.remove_suffix(1);
    }
    const size_t last = f.rfind(u'\\');
    if (last == std::u16string_view::npos) {
        return {};
    }
    return std::u16string(f.substr(0, last + 1));
}

std::optional<std::u16string> GoUpText(std::u16string_view text) {
    const std::u16string folder = ParseQuery(text).folder;
    if (folder.empty()) {
        return std::nullopt;
    }
    return SearchInFolderText(text, ParentFolder(folder));
}

}  // namespace kavo::gui
