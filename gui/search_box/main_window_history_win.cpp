// The main window's navigation history: each search is recorded with the list's state (and,
// for large sorted results, the rows), Back and Forward restore entries, Go Up and search in
// a folder rewrite the search text.
#include <windows.h>

#include "gui/commands/commands.h"
#include "gui/list/sort_keys.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"

namespace kavo::gui {

namespace {

// The list's order as the history keeps it: empty for the default order.
std::vector<SortKey> HistoryKeys(const std::vector<SortKey>& list_keys) {
    return list_keys == DefaultSortKeys() ? std::vector<SortKey>() : list_keys;
}

}  // namespace

HistoryState CMainWindow::CurrentHistoryState() const {
    HistoryState state;
    state.text = search_text_;
    state.view = list_.ViewState();
    state.sort_keys = HistoryKeys(list_.SortKeys());
    return state;
}

CachedRows CMainWindow::ShownRows() const {
    // Only the finished result of the search text, in the order the list shows.
    if (!engine_ready_ || !engine_ || engine_->IsRunning() || list_.Sorting() ||
        last_searched_text_ != search_text_) {
        return nullptr;
    }
    // The rows the list itself shows, not the engine's newest result (which may be a newer
    // publication the list has not taken yet).
    const std::shared_ptr<const ResultSnapshot> snapshot = list_.Shown();
    if (!snapshot || !snapshot->complete ||
        static_cast<int64_t>(snapshot->records.size()) != list_.RowCount()) {
        return nullptr;
    }
    return CachedRows(snapshot, &snapshot->records);
}

void CMainWindow::RecordHistory() {
    if (history_.RestorePending()) {
        return;  // the window still shows the rows from before the restore
    }
    history_.UseDatabase(HistoryDatabaseKey());
    history_.Record(CurrentHistoryState(), ShownRows());
}

uint64_t CMainWindow::HistoryDatabaseKey() const {
    // Kept rows are record indices: they are good only for the database they came from.
    // (A reload drops them too; this catches any other way a database is replaced.)
    return db_ ? (static_cast<uint64_t>(db_->DatabaseTime()) << 32) |
                     static_cast<uint32_t>(db_->RecordCount())
               : 0;
}

void CMainWindow::GoBack() {
    history_.UseDatabase(HistoryDatabaseKey());
    if (const HistoryEntry* e = history_.Back(CurrentHistoryState(), ShownRows())) {
        RestoreHistoryEntry(*e);
    }
}

void CMainWindow::GoForward() {
    if (const HistoryEntry* e = history_.Forward()) {
        RestoreHistoryEntry(*e);
    }
}

void CMainWindow::RestoreHistoryEntry(const HistoryEntry& entry) {
    // No folder tree in this window: the entry's tree folder has nothing to select.
    const std::u16string text = entry.state.text;
    if (text == search_text_) {
        // The box shows the text already, so no change starts the search: start it here.
        CancelSearchTimer();
        RunSearchNow();
        return;
    }
    SetSearchText(text);
}

bool CMainWindow::SetPresetResults(const std::u16string& query) {
    history_.UseDatabase(HistoryDatabaseKey());
    const CachedRows rows = history_.PresetRows(search_text_);
    // Handing rows over waits for the engine's running sort, which cannot be cut short: while
    // the list sorts, the query runs on the search thread instead (the restore sorts its rows).
    if (!rows || !engine_ || list_.Sorting()) {
        return false;
    }
    int64_t none = -1;
    search_start_tick_.compare_exchange_strong(none, static_cast<int64_t>(GetTickCount64()));
    engine_->SetResults(rows->data(), static_cast<int32_t>(rows->size()), query,
                        history_.Current().state.sort_keys);
    // Records hidden or deleted since the rows were kept stay out, as a new search would
    // leave them out.
    engine_->ApplyHiddenRule();
    return true;
}

void CMainWindow::OnSearchDoneForHistory() {
    if (history_.RestorePending()) {
        if (history_.RestoreWaitsFor(last_searched_text_) && search_text_ == last_searched_text_) {
            const HistoryEntry& e = history_.Current();
            history_.ClearRestorePending();
            list_.RestoreView(e.state.sort_keys, e.state.view);
            if (!list_.Sorting()) {
                RecordHistory();  // the same state; caches the rows if the entry had none
            }
            return;
        }
        if (!history_.RestoreWaitsFor(search_text_)) {
            history_.ClearRestorePending();  // typed over before the search ran
        }
    }
    if (!search_box_.HasFocus()) {
        RecordHistory();
    }
}

void CMainWindow::GoUp() {
    const std::optional<std::u16string> text = GoUpText(search_text_);
    if (!text) {
        return;
    }
    RecordHistory();  // Back comes back here even when the box had the focus
    SetSearchText(*text);
}

void CMainWindow::SearchInFolder(const std::u16string& folder) {
    RecordHistory();
    SetSearchText(SearchInFolderText(search_text_, folder));
}

bool CMainWindow::OnAppCommand(int command) {
    switch (command) {
        case APPCOMMAND_BROWSER_BACKWARD:
            GoBack();
            return true;
        case APPCOMMAND_BROWSER_FORWARD:
            GoForward();
            return true;
        default:
            return false;
    }
}

}  // namespace kavo::gui
