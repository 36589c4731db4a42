// The main window's navigation history: Go Back and Go Forward between searches like a
// browser's pages, each entry with the list's state and, for large sorted results, a copy of
// the result rows so that going back does not sort millions of rows again. Also the texts of
// "search in a folder" and Go Up. Portable: the window hands in its state and gets back the
// entry to restore.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/query.h"

namespace kavo::gui {

// What the result list shows besides its rows: the first visible row, the focused row and the
// selected rows as ranges of row numbers [first, last] (select-all is one range).
struct ListViewState {
    int32_t top_row = 0;
    int32_t focused_row = -1;
    std::vector<std::pair<int32_t, int32_t>> selection;
    bool operator==(const ListViewState&) const = default;
};

// The window's state at the moment of recording.
struct HistoryState {
    std::u16string text;       // the search text
    int32_t tree_folder = -1;  // the folder record selected in the folder tree, -1 none
    ListViewState view;
    // The list's order; empty for the default (name ascending, as the walk gives it).
    std::vector<SortKey> sort_keys;
};

// Record indices in result order; shared, never changed once made.
using CachedRows = std::shared_ptr<const std::vector<int32_t>>;

struct HistoryEntry {
    HistoryState state;
    CachedRows cache;  // the rows in the order of state.sort_keys; null when none
    int64_t CachedRowCount() const { return cache ? static_cast<int64_t>(cache->size()) : -1; }
};

class NavigationHistory {
  public:
    static constexpr int64_t kMinCachedRows = 1024;
    static constexpr size_t kMaxCaches = 4;

    NavigationHistory();  // one empty entry

    // Records the window's state. A text other than the current entry's drops every entry
    // after the current one and appends a new entry; the same text updates the current
    // entry. `rows` are the current result rows in the order of `state.sort_keys`, or null
    // when they are not at hand (a sort still running). True when an entry was appended.
    bool Record(const HistoryState& state, CachedRows rows);

    // Records `now` first (unless a restore is still pending: the window does not show the
    // current entry yet), then steps back to the entry before the current one (the one that
    // was current before a text just appended). Null when there is none. The returned entry
    // is current and a restore is pending.
    const HistoryEntry* Back(const HistoryState& now, CachedRows rows);
    // The next entry, made current with a restore pending; null when there is none.
    const HistoryEntry* Forward();

    bool CanGoBack() const { return index_ > 0; }
    bool CanGoForward() const { return index_ + 1 < entries_.size(); }
    const HistoryEntry& Current() const { return entries_[index_]; }
    size_t Index() const { return index_; }
    size_t Size() const { return entries_.size(); }
    const HistoryEntry& At(size_t i) const { return entries_[i]; }
    size_t CacheCount() const;

    // Frees every cached row set (their record indices belong to a database that is gone).
    void DropCaches();
    // The database the window shows, by a stamp that changes with it (its build time and
    // record count): another stamp than the last drops every cache.
    void UseDatabase(uint64_t stamp) {
        if (stamp != database_stamp_) {
            DropCaches();
            database_stamp_ = stamp;
        }
    }

    // A restore started by Back or Forward waits for its search.
    bool RestorePending() const { return restore_pending_; }
    void ClearRestorePending() { restore_pending_ = false; }
    // Whether the search of `text` is the one the pending restore waits for.
    bool RestoreWaitsFor(const std::u16string& text) const {
        return restore_pending_ && entries_[index_].state.text == text;
    }
    // The cached rows to hand the engine instead of running `text`; null when the search
    // must run (no restore pending for that text, or nothing cached).
    CachedRows PresetRows(const std::u16string& text) const {
        return RestoreWaitsFor(text) ? entries_[index_].cache : nullptr;
    }

  private:
    void LimitCaches();

    std::vector<HistoryEntry> entries_;
    size_t index_ = 0;
    bool restore_pending_ = false;
    uint64_t database_stamp_ = 0;
};

struct NavigationButtons {
    bool back = false;
    bool forward = false;
    bool up = false;
    bool operator==(const NavigationButtons&) const = default;
};
// Back and Forward as the history allows; Up when `search_text` has a folder part.
NavigationButtons NavigationButtonStates(const NavigationHistory& history,
                                         std::u16string_view search_text);

// The search text for searching in `folder` with the current text `text`: the text's folder
// term (the path term, quoted or not, wherever it stands) is replaced by the folder and every
// other word stays; a text without one gets the folder in front. A folder with a space is
// quoted so that it stays one term. An empty folder removes the folder term.
std::u16string SearchInFolderText(std::u16string_view text, std::u16string_view folder);

// The parent of a query's folder part: one trailing backslash stripped, then up to and
// including the last backslash; empty when none is left ("c:\a\b\" -> "c:\a\", "c:\" -> "").
std::u16string ParentFolder(std::u16string_view folder);

// The text Go Up searches: `text` in the parent of its folder part; nullopt when the text has
// no folder part.
std::optional<std::u16string> GoUpText(std::u16string_view text);

}  // namespace kavo::gui
