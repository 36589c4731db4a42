/*
 * Carries out the result list's actions on its selection: the shell context menu, delete, drag,
 * open, reveal in Explorer, properties and clipboard copies. It also holds the selection helpers
 * and the saving and restoring of the view. Most actions start from SelectedPathsOrSay, which
 * warns and returns nothing when no row is selected or a path is cut. They then hand the paths to
 * the shell and report outcomes to the parent window through UM_ messages. The selection lives in
 * the list control itself, so calls that touch every row through item -1 are avoided where noted.
 */
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "base/format.h"
#include "gui/list/cell_text.h"
#include "gui/list/file_list_view_win.h"
#include "gui/shell/drag_drop_win.h"
#include "gui/shell/shell_context_menu_win.h"
#include "gui/shell/shell_model.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "gui/window/pointer_message_win.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

// Formats `count` into the translated question; only a Yes answer continues.
bool AskToContinue(HWND owner, const char16_t* key, const char16_t* english, size_t count) {
    const std::u16string text = Format(Tr(key, english), count);
    return MessageBoxW(owner, W(text), L"Kavo", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WarnNoSelection(HWND owner) {
    MessageBoxW(owner, W(Tr(u"MSG.NO_FILE_SELECTED", u"Please select a file first")), L"Kavo",
                MB_OK | MB_ICONWARNING);
}

// Copies the bytes into movable, zeroed global memory and replaces the clipboard contents with it.
// After a successful SetClipboardData the system owns the memory; on every failure path it is
// freed here.
bool PutOnClipboard(HWND owner, UINT format, const void* data, size_t bytes) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes);
    if (!mem) {
        return false;
    }
    void* p = GlobalLock(mem);
    memcpy(p, data, bytes);
    GlobalUnlock(mem);
    if (!OpenClipboard(owner)) {
        GlobalFree(mem);
        return false;
    }
    // Emptying after opening makes this window the clipboard owner and drops all earlier formats.
    EmptyClipboard();
    const bool ok = SetClipboardData(format, mem) != nullptr;
    CloseClipboard();
    if (!ok) {
        GlobalFree(mem);
    }
    return ok;
}

}  // namespace

// Paths come back in ascending row order. When `records` is given, each path's record is appended
// at the same position as returned, negatives included. An empty result means the user was already
// told why, so callers just return.
std::vector<std::u16string> CFileListView::SelectedPathsOrSay(std::vector<int32_t>* records) const {
    const std::vector<int32_t> rows = SelectedRows();
    if (rows.empty()) {
        WarnNoSelection(parent_);
        return {};
    }
    std::vector<std::u16string> paths;
    for (const int32_t row : rows) {
        std::u16string path = FullPathOfRow(row);
        if (IsCutPath(path)) {
            // Only the tail of this path is known: acted on, it would name another item.
            MessageBoxW(parent_,
                        W(Format(Tr(u"MSG.PATH_CUT_REFUSED",
                                    u"The full path of \"%s\" is too long to be known; nothing "
                                    u"was done."),
                                 CellText(row, 0))),
                        L"Kavo", MB_OK | MB_ICONWARNING);
            // One cut path refuses the whole action, and the paths gathered so far are dropped.
            return {};
        }
        paths.push_back(std::move(path));
        if (records) {
            records->push_back(RecordOfRow(row));
        }
    }
    return paths;
}

void CFileListView::AfterShellVerb(const std::u16string& verb,
                                   const std::vector<std::u16string>& paths,
                                   const std::vector<int32_t>& records) {
    if (verb == u"delete") {
        // The records of files that are gone now are marked deleted.
        std::vector<int32_t> gone;
        // `paths` and `records` are parallel. A negative record is skipped, and a path that no
        // longer exists counts as deleted.
        for (size_t i = 0; i < paths.size() && i < records.size(); ++i) {
            if (records[i] >= 0 && GetFileAttributesW(W(paths[i])) == INVALID_FILE_ATTRIBUTES) {
                gone.push_back(records[i]);
            }
        }
        if (!gone.empty()) {
            SendPointerMessage(parent_, UM_MARK_DELETED, 0, &gone);
        }
        // Results are refreshed after every delete verb, whether or not any record was marked.
        PostMessageW(parent_, UM_REFRESH_RESULTS, 0, 0);
    } else if (verb == u"open" && !paths.empty()) {
        // Only the first path is reported as opened.
        SendPointerMessage(parent_, UM_ITEM_OPENED, 0, paths.front().c_str());
    }
}

void CFileListView::ShowContextMenu(POINT screen, bool by_mouse) {
    // A right click on a row that is not selected makes it the only selection.
    if (by_mouse) {
        LVHITTESTINFO hit = {};
        hit.pt = screen;
        ScreenToClient(list_, &hit.pt);
        const int row = ListView_HitTest(list_, &hit);
        if (row >= 0 && !(ListView_GetItemState(list_, row, LVIS_SELECTED) & LVIS_SELECTED)) {
            ClearSelection();
            ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED,
                                  LVIS_SELECTED | LVIS_FOCUSED);
        }
        // A click on empty space with nothing selected shows no menu; with a selection, the menu
        // is for that selection.
        if (row < 0 && ListView_GetSelectedCount(list_) == 0) {
            return;
        }
    } else {
        const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
        RECT rc = {};
        // LVM_GETITEMRECT reads the wanted rectangle kind from rc.left, so LVIR_BOUNDS goes there
        // before the call.
        rc.left = LVIR_BOUNDS;
        if (focused >= 0 && SendMessageW(list_, LVM_GETITEMRECT, static_cast<WPARAM>(focused),
                                         reinterpret_cast<LPARAM>(&rc))) {
            // From the keyboard, the menu opens 9, 10 pixels inside the focused row, or at the
            // list's corner with no focused row. The point is then converted to screen
            // coordinates.
            screen = {rc.left + 9, rc.top + 10};
        } else {
            screen = {9, 10};
        }
        ClientToScreen(list_, &screen);
    }
    // With Shift, the custom actions instead.
    if (GetKeyState(VK_SHIFT) < 0) {
        // The high word of wParam tells the handler whether the mouse opened the menu.
        SendMessageW(parent_, WM_COMMAND, MAKEWPARAM(kCmdCustomActionsPopup, by_mouse ? 1 : 0),
                     reinterpret_cast<LPARAM>(list_));
        return;
    }
    std::vector<int32_t> records;
    const std::vector<std::u16string> paths = SelectedPathsOrSay(&records);
    if (paths.empty()) {
        return;
    }
    ShellMenuFacts facts;
    facts.items = paths.size();
    // Record-specific entries apply only to a single item that has a record. `hidden` is set if
    // any selected record is hidden, and `duplicates` needs a single record whose digest count is
    // above 1.
    facts.record_known = records.size() == 1 && records[0] >= 0;
    facts.tree_shown = SendMessageW(parent_, UM_QUERY_TREE_VISIBLE, 0, 0) != 0;
    for (const int32_t r : records) {
        facts.hidden = facts.hidden || (db_ && r >= 0 && db_->IsHidden(r));
    }
    facts.duplicates = records.size() == 1 && digest_ && digest_->HasData() && records[0] >= 0 &&
                       digest_->DuplicateCount(records[0]) > 1;
    ShellContextMenu menu(parent_, paths);
    if (!menu.Build(facts, /*extended_verbs=*/false)) {
        return;
    }
    if (status_) {
        // {PUSH} and {POP} bracket the menu, so its help texts replace the status text only while
        // it is open.
        status_->OnStatusInfo(u"{PUSH}", u"");
    }
    const ShellMenuChoice choice = menu.Show(screen, [this](const std::u16string& help) {
        if (status_) {
            status_->OnStatusInfo(help, u"");
        }
    });
    if (status_) {
        status_->OnStatusInfo(u"{POP}", u"");
    }
    // The first record, or -1 without any, goes to the parent with the commands that act on one
    // item.
    const LPARAM record = records.empty() ? -1 : records.front();
    switch (choice.own_id) {
        case kShellOpenPath:
            OpenPathOfSelected();
            return;
        case kShellCopyFullName:
            CopyNames(/*full=*/true);
            return;
        case kShellLocateInTree:
            PostMessageW(parent_, UM_LOCATE_IN_TREE, 0, record);
            return;
        case kShellSearchContainingFolder:
            PostMessageW(parent_, UM_SEARCH_PARENT_OF, 0, record);
            return;
        case kShellFindDuplicates:
            PostMessageW(parent_, UM_SEARCH_SAME_HASH, 0, record);
            return;
        case kShellUnhide:
            PostMessageW(parent_, UM_UNHIDE_SELECTED, 0, 0);
            return;
        default:
            break;
    }
    // Any other choice is a shell verb and gets the follow-up work for delete and open.
    AfterShellVerb(choice.verb, paths, records);
}

void CFileListView::DeleteSelected() {
    std::vector<int32_t> records;
    const std::vector<std::u16string> paths = SelectedPathsOrSay(&records);
    if (paths.empty()) {
        return;
    }
    ShellContextMenu menu(parent_, paths);
    // Records are marked only when the shell reports that the verb was invoked.
    if (menu.InvokeVerb("delete")) {
        AfterShellVerb(u"delete", paths, records);
    }
}

void CFileListView::BeginDrag(POINT client, bool right_button) {
    const std::vector<std::u16string> paths = SelectedPathsOrSay(nullptr);
    if (paths.empty()) {
        return;
    }
    // A drag needs only paths, so no records are gathered.
    DragFromList(list_, paths, client, right_button, foreground_before_hover_);
}

std::vector<int32_t> CFileListView::SelectedRows() const {
    std::vector<int32_t> rows;
    int i = -1;
    // Starting from -1, each call returns the next selected row after i, so rows come in ascending
    // order.
    while ((i = ListView_GetNextItem(list_, i, LVNI_SELECTED)) >= 0) {
        rows.push_back(i);
    }
    return rows;
}

void CFileListView::SelectOnlyRow(int32_t row) {
    // Out-of-range rows are ignored, leaving the selection as it was.
    if (row < 0 || row >= RowCount()) {
        return;
    }
    ClearSelection();
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
    SetFocus(list_);
}

int32_t CFileListView::FirstSelectedRow() const {
    return ListView_GetNextItem(list_, -1, LVNI_SELECTED);
}

std::vector<int32_t> CFileListView::SelectedRecords() const {
    std::vector<int32_t> records;
    for (const int32_t row : SelectedRows()) {
        const int32_t r = RecordOfRow(row);
        if (r >= 0) {
            records.push_back(r);
        }
    }
    return records;
}

void CFileListView::FocusFromSearchBox() {
    if (RowCount() == 0) {
        SetFocus(list_);
        return;
    }
    // The focused row, or row 0 when none has focus, becomes the only selected row.
    int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    if (row < 0) {
        row = 0;
    }
    ClearSelection();
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
    SetFocus(list_);
}

bool CFileListView::FocusOnFirstRow() const {
    const int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    // This is also true when no row has focus, since that gives -1.
    return row <= 0;
}

void CFileListView::SelectAll() {
    // Item -1 applies the state to every row at once.
    ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
    SetFocus(list_);
}

void CFileListView::ClearSelection() {
    // Under Wine a state set on item -1 visits every row (a second per million rows) unless
    // it clears an empty selection; an empty one needs nothing here either.
    if (ListView_GetSelectedCount(list_) > 0) {
        ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    }
}

void CFileListView::SelectNone() {
    ClearSelection();
}

void CFileListView::InvertSelection() {
    const int32_t n = RowCount();
    // One flag per row keeps the old selection before it is cleared.
    std::vector<uint8_t> selected(static_cast<size_t>(n), 0);
    for (const int32_t row : SelectedRows()) {
        selected[static_cast<size_t>(row)] = 1;
    }
    ClearSelection();
    int32_t start = -1;
    // Running i up to n, where want is false, flushes the last run. With 5 rows and rows 1 and 2
    // selected, row 0 and rows 3 to 4 end up selected.
    for (int32_t i = 0; i <= n; ++i) {
        const bool want = i < n && !selected[static_cast<size_t>(i)];
        if (want && start < 0) {
            start = i;
        } else if (!want && start >= 0) {
            for (int32_t j = start; j < i; ++j) {
                ListView_SetItemState(list_, j, LVIS_SELECTED, LVIS_SELECTED);
            }
            start = -1;
        }
    }
    SetFocus(list_);
    // The status line is updated here because the selection changed.
    UpdateSelectionStatus();
}

void CFileListView::ActivateRow(int32_t row) {
    const int32_t record = RecordOfRow(row);
    if (record < 0) {
        return;
    }
    if (SendMessageW(parent_, UM_FOLDER_ITEM_ACTIVATE, 0, record) != 0) {
        return;
    }
    const std::u16string path = FullPathOfRow(row);
    const auto rc = reinterpret_cast<INT_PTR>(
        ShellExecuteW(parent_, nullptr, W(path), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecuteW signals success with a value above 32; only then is the item reported as
    // opened.
    if (rc > 32) {
        SendPointerMessage(parent_, UM_ITEM_OPENED, 0, path.c_str());
    }
}

void CFileListView::OpenSelected() {
    const std::vector<int32_t> rows = SelectedRows();
    if (rows.empty()) {
        WarnNoSelection(parent_);
        return;
    }
    bool reported = false;
    size_t opened = 0;
    for (const int32_t row : rows) {
        const std::u16string path = FullPathOfRow(row);
        const auto rc = reinterpret_cast<INT_PTR>(
            ShellExecuteW(parent_, nullptr, W(path), nullptr, nullptr, SW_SHOWNORMAL));
        // Only the first successful open is reported.
        if (rc > 32 && !reported) {
            SendPointerMessage(parent_, UM_ITEM_OPENED, 0, path.c_str());
            reported = true;
        }
        ++opened;
        // After every tenth file, with more left, the user may stop; 25 files ask after 10 and
        // after 20.
        if (opened % 10 == 0 && opened < rows.size() &&
            !AskToContinue(parent_, u"MSG.OPEN_FILES_CONFIRM",
                           u"You have opened %d files, do you want to continue?", opened)) {
            break;
        }
    }
}

void CFileListView::OpenPathOfSelected() {
    const std::vector<std::u16string> paths = SelectedPathsOrSay(nullptr);
    if (paths.empty()) {
        return;
    }
    // A single path is first shown by selecting it in its folder. If that fails, or with several
    // paths, each path opens its own Explorer window with /select.
    if (paths.size() == 1) {
        PIDLIST_ABSOLUTE item = ILCreateFromPathW(W(paths[0]));
        if (item) {
            const HRESULT hr = SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
            ILFree(item);
            if (SUCCEEDED(hr)) {
                return;
            }
        }
    }
    wchar_t windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    // Explorer is started by its full path in the Windows directory.
    const std::u16string explorer = std::u16string(win::U(windows)) + u"\\explorer.exe";
    size_t opened = 0;
    for (const std::u16string& path : paths) {
        const std::u16string params = Format(u"/select,\"%s\"", path);
        ShellExecuteW(parent_, L"Open", W(explorer), W(params), nullptr, SW_SHOWNORMAL);
        ++opened;
        if (opened % 10 == 0 && opened < paths.size() &&
            !AskToContinue(parent_, u"MSG.OPEN_WINDOWS_CONFIRM",
                           u"You have opened %d windows, do you want to continue?", opened)) {
            break;
        }
    }
}

void CFileListView::PropertiesOfSelected() {
    const std::vector<std::u16string> paths = SelectedPathsOrSay(nullptr);
    if (paths.empty()) {
        return;
    }
    ShellContextMenu menu(parent_, paths);
    menu.InvokeVerb("properties");
}

void CFileListView::CopyFiles() {
    const std::vector<std::u16string> paths = SelectedPathsOrSay(nullptr);
    if (paths.empty()) {
        return;
    }
    const std::vector<uint8_t> data = MakeDropFiles(paths);
    // MakeDropFiles builds the CF_HDROP block placed on the clipboard.
    PutOnClipboard(parent_, CF_HDROP, data.data(), data.size());
}

void CFileListView::CopyNames(bool full) {
    const std::vector<int32_t> rows = SelectedRows();
    if (rows.empty()) {
        WarnNoSelection(parent_);
        return;
    }
    std::vector<std::u16string> paths;
    if (full) {
        paths = SelectedPathsOrSay(nullptr);
        if (paths.empty()) {
            return;
        }
    }
    std::u16string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            text += u"\r\n";
        }
        // Full names come from SelectedPathsOrSay, whose order matches `rows`; short names are
        // column 0's cell text.
        text += full ? paths[i] : CellText(rows[i], 0);
    }
    // The terminating null is pushed so that the byte size given for CF_UNICODETEXT counts it.
    text.push_back(0);
    PutOnClipboard(parent_, CF_UNICODETEXT, text.data(), text.size() * sizeof(char16_t));
}

void CFileListView::UpdateSelectionStatus() {
    if (!status_) {
        return;
    }
    const int32_t count = static_cast<int32_t>(ListView_GetSelectedCount(list_));
    // No selection, or no database or results, clears the status text.
    if (count <= 0 || !db_ || !results_) {
        status_->OnStatusInfo(u"", u"");
        return;
    }
    int64_t bytes = 0;
    // Folders add their total only when folder sizes are shown, with a negative total counted as
    // 0; files of unknown size add nothing.
    auto add = [&](int32_t r) {
        if (r < 0) {
            return;
        }
        if (db_->IsFolder(r)) {
            if (options_.show_folder_size) {
                bytes += std::max<int64_t>(db_->FolderSize(r), 0);
            }
        } else if (db_->Size(r) != kUnknownSize) {
            bytes += SizeCodeToBytes(db_->Size(r));
        }
    };
    // With every row selected, the result records are summed directly, skipping a walk of the
    // selection and the row lookups.
    if (count == RowCount()) {
        for (const int32_t r : results_->records) {
            add(r);
        }
    } else {
        for (const int32_t row : SelectedRows()) {
            add(RecordOfRow(row));
        }
    }
    status_->OnStatusInfo(
        SelectionStatusText(static_cast<uint64_t>(count), SizeText(bytes, options_.human_size)),
        u"");
}

// --- navigation history ----------------------------------------------------------------------

ListViewState CFileListView::ViewState() const {
    // The view is kept as top row, focused row and selection ranges; with every row selected, one
    // range 0 to rows - 1 stands for all of them.
    ListViewState v;
    v.top_row = ListView_GetTopIndex(list_);
    v.focused_row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    const int32_t rows = RowCount();
    const auto selected = static_cast<int32_t>(ListView_GetSelectedCount(list_));
    if (rows > 0 && selected == rows) {
        v.selection.emplace_back(0, rows - 1);
        return v;
    }
    // Ranges of selected rows, walked row by row and set again row by row: a selection of
    // more rows than this (other than all) is not kept, so that neither stalls the window.
    constexpr int32_t kMaxSelectedRows = 10000;
    if (selected > kMaxSelectedRows || selected == 0) {
        // With nothing selected the walk would look at every row of the list (millions of
        // owner-data rows, some hundred milliseconds) to find none.
        return v;
    }
    constexpr size_t kMaxRanges = 65536;
    int i = -1;
    while ((i = ListView_GetNextItem(list_, i, LVNI_SELECTED)) >= 0) {
        // Consecutive rows extend the last range, so selected rows 3, 4, 5 and 9 give (3, 5) and
        // (9, 9). Past 65536 ranges the walk stops.
        if (!v.selection.empty() && v.selection.back().second + 1 == i) {
            v.selection.back().second = i;
        } else if (v.selection.size() < kMaxRanges) {
            v.selection.emplace_back(i, i);
        } else {
            break;
        }
    }
    return v;
}

void CFileListView::RestoreView(const std::vector<SortKey>& keys, const ListViewState& state) {
    // Empty keys mean the default sort.
    const std::vector<SortKey> wanted = keys.empty() ? DefaultSortKeys() : keys;
    // Same order and no sort running means the rows are where the state was taken, so it applies
    // at once.
    if (wanted == sort_keys_ && !sorting_) {
        ApplyViewState(state);
        return;
    }
    // The rows came in another order (the query ran again): sort, then show the view.
    sort_keys_ = wanted;
    UpdateHeaderArrows();
    // The state waits in view_after_sort_ until the sort ends; without an engine no sort starts.
    view_after_sort_ = state;
    if (engine_) {
        StartSort(wanted);
    }
}

void CFileListView::ApplyViewState(const ListViewState& state) {
    const int32_t rows = RowCount();
    ClearSelection();
    // The focus is cleared on its one row: a state set on item -1 visits every row under Wine.
    const int focused = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    if (focused >= 0) {
        ListView_SetItemState(list_, focused, 0, LVIS_FOCUSED);
    }
    if (rows == 0) {
        return;
    }
    for (const auto& [first, last] : state.selection) {
        // Each saved range is clipped to the current rows. A range covering all rows is set on
        // item -1 at once and ends the loop.
        const int32_t a = std::max(first, 0);
        const int32_t b = std::min(last, rows - 1);
        if (a == 0 && b == rows - 1) {
            ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
            break;
        }
        for (int32_t r = a; r <= b; ++r) {
            ListView_SetItemState(list_, r, LVIS_SELECTED, LVIS_SELECTED);
        }
    }
    if (state.focused_row >= 0 && state.focused_row < rows) {
        ListView_SetItemState(list_, state.focused_row, LVIS_FOCUSED, LVIS_FOCUSED);
    }
    // Scroll so that the top row is the first visible one.
    const int32_t top = std::clamp(state.top_row, 0, rows - 1);
    const int32_t now = ListView_GetTopIndex(list_);
    RECT rc = {};
    if (top != now && ListView_GetItemRect(list_, now, &rc, LVIR_BOUNDS)) {
        // The scroll amount is the row difference times one row's height, taken from the current
        // top row: 60 rows of 20 pixels scroll 1200.
        ListView_Scroll(list_, 0, (top - now) * (rc.bottom - rc.top));
    }
    RequestFill();
}

}  // namespace kavo::gui
