#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>

#include "base/format.h"
#include "gui/list/cell_text.h"
#include "gui/list/file_list_view_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "gui/window/pointer_message_win.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

bool AskToContinue(HWND owner, const char16_t* key, const char16_t* english, size_t count) {
    const std::u16string text = Format(Tr(key, english), count);
    return MessageBoxW(owner, W(text), L"Kavo", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

void WarnNoSelection(HWND owner) {
    MessageBoxW(owner, W(Tr(u"MSG.NO_FILE_SELECTED", u"Please select a file first")), L"Kavo",
                MB_OK | MB_ICONWARNING);
}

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
    EmptyClipboard();
    const bool ok = SetClipboardData(format, mem) != nullptr;
    CloseClipboard();
    if (!ok) {
        GlobalFree(mem);
    }
    return ok;
}

}  // namespace

std::vector<int32_t> CFileListView::SelectedRows() const {
    std::vector<int32_t> rows;
    int i = -1;
    while ((i = ListView_GetNextItem(list_, i, LVNI_SELECTED)) >= 0) {
        rows.push_back(i);
    }
    return rows;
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
    int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    if (row < 0) {
        row = 0;
    }
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ListView_EnsureVisible(list_, row, FALSE);
    SetFocus(list_);
}

bool CFileListView::FocusOnFirstRow() const {
    const int row = ListView_GetNextItem(list_, -1, LVNI_FOCUSED);
    return row <= 0;
}

void CFileListView::SelectAll() {
    ListView_SetItemState(list_, -1, LVIS_SELECTED, LVIS_SELECTED);
    SetFocus(list_);
}

void CFileListView::SelectNone() {
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
}

void CFileListView::InvertSelection() {
    const int32_t n = RowCount();
    std::vector<uint8_t> selected(static_cast<size_t>(n), 0);
    for (const int32_t row : SelectedRows()) {
        selected[static_cast<size_t>(row)] = 1;
    }
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED);
    int32_t start = -1;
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
        if (rc > 32 && !reported) {
            SendPointerMessage(parent_, UM_ITEM_OPENED, 0, path.c_str());
            reported = true;
        }
        ++opened;
        if (opened % 10 == 0 && opened < rows.size() &&
            !AskToContinue(parent_, u"MSG.OPEN_FILES_CONFIRM",
                           u"You have opened %d files, do you want to continue?", opened)) {
            break;
        }
    }
}

void CFileListView::OpenPathOfSelected() {
    const std::vector<int32_t> rows = SelectedRows();
    if (rows.empty()) {
        WarnNoSelection(parent_);
        return;
    }
    size_t opened = 0;
    for (const int32_t row : rows) {
        const std::u16string params = Format(u"/select,\"%s\"", FullPathOfRow(row));
        ShellExecuteW(parent_, L"Open", L"explorer.exe", W(params), nullptr, SW_SHOWNORMAL);
        ++opened;
        if (opened % 10 == 0 && opened < rows.size() &&
            !AskToContinue(parent_, u"MSG.OPEN_WINDOWS_CONFIRM",
                           u"You have opened %d windows, do you want to continue?", opened)) {
            break;
        }
    }
}

void CFileListView::PropertiesOfSelected() {
    const std::vector<int32_t> rows = SelectedRows();
    if (rows.empty()) {
        WarnNoSelection(parent_);
        return;
    }
    for (const int32_t row : rows) {
        const std::u16string path = FullPathOfRow(row);
        SHELLEXECUTEINFOW sei = {};
        sei.cbSize = sizeof sei;
        sei.fMask = SEE_MASK_INVOKEIDLIST | SEE_MASK_FLAG_NO_UI;
        sei.hwnd = parent_;
        sei.lpVerb = L"properties";
        sei.lpFile = W(path);
        sei.nShow = SW_SHOW;
        ShellExecuteExW(&sei);
    }
}

void CFileListView::CopyFiles() {
    const std::vector<int32_t> rows = SelectedRows();
    if (rows.empty()) {
        WarnNoSelection(parent_);
        return;
    }
    std::u16string list;
    for (const int32_t row : rows) {
        list += FullPathOfRow(row);
        list.push_back(0);
    }
    list.push_back(0);
    std::vector<uint8_t> data(sizeof(DROPFILES) + list.size() * sizeof(char16_t));
    DROPFILES df = {};
    df.pFiles = sizeof(DROPFILES);
    df.fWide = TRUE;
    memcpy(data.data(), &df, sizeof df);
    memcpy(data.data() + sizeof df, list.data(), list.size() * sizeof(char16_t));
    PutOnClipboard(parent_, CF_HDROP, data.data(), data.size());
}

void CFileListView::CopyNames(bool full) {
    const std::vector<int32_t> rows = SelectedRows();
    if (rows.empty()) {
        WarnNoSelection(parent_);
        return;
    }
    std::u16string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            text += u"\r\n";
        }
        text += full ? FullPathOfRow(rows[i]) : CellText(rows[i], 0);
    }
    text.push_back(0);
    PutOnClipboard(parent_, CF_UNICODETEXT, text.data(), text.size() * sizeof(char16_t));
}

void CFileListView::UpdateSelectionStatus() {
    if (!status_) {
        return;
    }
    const int32_t count = static_cast<int32_t>(ListView_GetSelectedCount(list_));
    if (count <= 0 || !db_ || !results_) {
        status_->OnStatusInfo(u"", u"");
        return;
    }
    int64_t bytes = 0;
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
    if (selected > kMaxSelectedRows) {
        return v;
    }
    constexpr size_t kMaxRanges = 65536;
    int i = -1;
    while ((i = ListView_GetNextItem(list_, i, LVNI_SELECTED)) >= 0) {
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
    const std::vector<SortKey> wanted = keys.empty() ? DefaultSortKeys() : keys;
    if (wanted == sort_keys_ && !sorting_) {
        ApplyViewState(state);
        return;
    }
    // The rows came in another order (the query ran again): sort, then show the view.
    sort_keys_ = wanted;
    UpdateHeaderArrows();
    view_after_sort_ = state;
    if (engine_) {
        StartSort(wanted);
    }
}

void CFileListView::ApplyViewState(const ListViewState& state) {
    const int32_t rows = RowCount();
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (rows == 0) {
        return;
    }
    for (const auto& [first, last] : state.selection) {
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
        ListView_Scroll(list_, 0, (top - now) * (rc.bottom - rc.top));
    }
    RequestFill();
}

}  // namespace kavo::gui
