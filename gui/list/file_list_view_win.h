// The result list: an owner-data report list (class KAVO_LISTVIEW, a copy of the system
// list class) that holds no rows. Cell texts come from the current result snapshot and the
// database as rows are drawn; icons, type names, creation dates and attributes are filled
// by a row worker for the rows in view and kept in a small cache (RowCache), so the list's
// memory does not grow with the result count beyond the group marks (one byte a row, only
// while group colours are on).
//
// Files:
//   file_list_view_win.cpp          creation, columns and widths, sorting, notifications,
//                                   cell texts, painting, the row worker
//   file_list_view_actions_win.cpp  selection, open, open path, properties, copy, hide
//
// Threads: every method runs on the UI thread. The row worker reads the snapshot it was
// handed and the database; Detach() stops it before the database may be freed.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/loaded_database.h"
#include "gui/list/icon_tiles_win.h"
#include "gui/list/row_cache.h"
#include "gui/list/shell_info_cache.h"
#include "gui/list/sort_keys.h"
#include "gui/list/thumbnail_model.h"
#include "gui/search_box/navigation_history.h"
#include "gui/window/gui_handles_win.h"
#include "gui/window/gui_trace_win.h"
#include "search/digest_info.h"
#include "search/search_engine.h"
#include "settings/settings.h"

namespace kavo {
class IStatusInfoListener;
}

namespace kavo::gui {

struct ListOptions {
    bool old_style = false;
    bool show_folder_size = false;
    bool human_size = true;
    bool group_colors = false;
    bool avoid_waking_disks = false;
    bool tip_only_with_ctrl = false;
    bool detailed_tip = false;
};

class CFileListView {
  public:
    CFileListView();
    ~CFileListView();
    CFileListView(const CFileListView&) = delete;
    CFileListView& operator=(const CFileListView&) = delete;

    // The system's icons: fetched once the window is on the screen (the shell's image list
    // takes a while to make the first time); rows drawn before show no icon.
    void AttachSystemImages();
    bool Create(HWND parent,
                const ListOptions& options,
                const Settings& settings,
                IStatusInfoListener* status);
    HWND Hwnd() const { return list_; }

    // The database and engine the rows come from; null detaches (0 rows, worker stopped).
    void Attach(const LoadedDatabase* db, const DigestInformation* digest, SearchEngine* engine);
    void Detach();
    // Takes the engine's current snapshot; `select` is a row to select, or -1. A result
    // that continues the first rows shown (search/first_rows.h) keeps their rows, icons,
    // selection and place and adds the rows after them. True when no row in view changed
    // (only the scroll bar waits to be drawn).
    bool TakeResults(int select);
    // Shows the first rows of a running search (SearchEngine::FirstRows).
    void TakeFirstRows(std::shared_ptr<const ResultSnapshot> rows);
    // The rows a screen of the list shows (a part of a row counted as one).
    int32_t RowsPerPage() const;
    int32_t RowCount() const;
    // The record of a row, -1 when none.
    int32_t RecordOfRow(int32_t row) const;
    std::u16string FullPathOfRow(int32_t row) const;
    std::u16string CellText(int32_t row, int column_index) const;
    // The same as drawn: control characters and bidirectional controls made visible.
    std::u16string ShownCellText(int32_t row, int column_index) const;

    // Notifications and owner drawing forwarded by the parent.
    bool OnNotify(NMHDR* nm, LRESULT* result);
    void OnDrawItem(const DRAWITEMSTRUCT* di);
    void OnMeasureItem(MEASUREITEMSTRUCT* mi);
    void OnTimer(UINT_PTR id);

    // Sorting (header click or Ctrl + digit); `display_position` counts shown columns.
    void SortByDisplayColumn(int display_position, bool ctrl);
    void SortByColumn(int column_index, bool ctrl);
    const std::vector<SortKey>& SortKeys() const { return sort_keys_; }
    void ResetSort();

    // Options and state.
    void SetZoom(int percent);
    // The DPI the window was told it is shown at (WM_DPICHANGED): fonts, rows and column
    // widths follow it from the next SetZoom on; the columns are rescaled at once. Until it
    // is told, the list asks the system (WindowDpi).
    void SetDpi(int dpi);
    void SetGroupColors(bool on);
    // The thumbnail view: rows as tall as `size`, each with the shell's thumbnail of its file,
    // made by a loader thread; the file's icon until it comes.
    void SetThumbnails(bool on, int size);
    bool Thumbnails() const { return thumbnails_; }
    bool GroupColors() const { return options_.group_colors; }
    void RestoreColumnWidths(const Settings& s);
    void SaveColumns(const Settings& s);
    void StretchToClient();
    void FitColumnsToContent();
    int ShownColumnCount() const { return static_cast<int>(shown_.size()); }
    uint32_t Extras() const;
    bool ColumnsChanged() const { return columns_changed_; }

    // Actions (file_list_view_actions_win.cpp).
    std::vector<int32_t> SelectedRows() const;
    int32_t FirstSelectedRow() const;  // -1 when none
    // Selects and focuses one row, scrolled into view, and gives the list the focus.
    void SelectOnlyRow(int32_t row);
    void FocusFromSearchBox();
    bool FocusOnFirstRow() const;
    void SelectAll();
    void SelectNone();
    // Clears the selection (not the focus).
    void ClearSelection();
    void InvertSelection();
    void ActivateRow(int32_t row);
    void OpenSelected();
    void OpenPathOfSelected();
    void PropertiesOfSelected();
    void CopyFiles();
    void CopyNames(bool full);
    std::vector<int32_t> SelectedRecords() const;
    // The selected rows' full paths (and records); empty after saying why when nothing is
    // selected or a path is known only cut.
    std::vector<std::u16string> SelectedPathsOrSay(std::vector<int32_t>* records) const;
    // The shell's context menu of the selection (Shift: the custom actions instead).
    void ShowContextMenu(POINT screen, bool by_mouse);
    // The shell's delete of the selection; records of files gone are marked deleted.
    void DeleteSelected();
    void BeginDrag(POINT client, bool right_button);
    // What follows a shell verb on the selection: "delete" marks the records of files that
    // are gone and refreshes, "open" is remembered as opened.
    void AfterShellVerb(const std::u16string& verb,
                        const std::vector<std::u16string>& paths,
                        const std::vector<int32_t>& records);
    void UpdateSelectionStatus();

    // The navigation history's view of the list (file_list_view_actions_win.cpp): the top
    // row, the focused row and the selection.
    ListViewState ViewState() const;
    // Shows the rows in the order `keys` (column-table indices; empty: name ascending),
    // sorting them first when they are in another order, then shows `state`. The parent
    // gets UM_RECORD_HISTORY after a sort of the list has ended and when the list loses the
    // focus.
    void RestoreView(const std::vector<SortKey>& keys, const ListViewState& state);

    // Waits, pumping messages through `pump_once`, until a sort started by the list has
    // ended and the row worker is idle.
    bool WaitWorkerIdle(const std::function<bool()>& pump_once);
    bool Sorting() const { return sorting_; }
    // The result the list shows (null before the first).
    const std::shared_ptr<const ResultSnapshot>& Shown() const { return results_; }

  private:
    static LRESULT CALLBACK ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT HandleListMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled);
    // WM_PAINT: the system list draws into a buffer of the part to paint (or into the DC
    // that `wp` brings).
    LRESULT PaintBuffered(WPARAM wp);
    // The list's background and the system list's painting of `box` into `dc`.
    void PaintInto(HDC dc, const RECT& box);
    // A shown column's cell in the row whose bounds are `item`.
    RECT CellBounds(int32_t row, size_t column_index, const RECT& item);
    void InsertColumns();
    int DefaultWidth(int column_index) const;
    int Dpi() const;
    void ShowHeaderMenu(POINT screen);
    void ToggleColumn(int column_index);
    void UpdateHeaderArrows();
    void ApplyFont();
    // Starts the fill timer for rows drawn without their extras (once until it fires).
    void ScheduleFill();
    void RequestFill();
    void WorkerLoop();
    RowExtras ComputeExtras(const LoadedDatabase& db, int32_t record, uint32_t extras) const;
    // The icon and type of `record` from the shell's answers shared by extension; nullopt when
    // none is known. `key` (may be null): the record's key, when it has one.
    std::optional<RowExtras> SharedExtras(const LoadedDatabase& db,
                                          int32_t record,
                                          uint32_t extras,
                                          std::optional<std::u16string>* key) const;
    // A row's extras from the shared answers, kept in the row cache; false when they need the
    // row worker.
    bool FillFromShellInfo(int32_t row, RowExtras* out);
    COLORREF RowBackground(int32_t row);
    bool DifferentGroups(int32_t row_a, int32_t row_b, int column) const;
    std::u16string InfoTip(int32_t row) const;
    void SetItemCount(int32_t count);
    // As TakeResults: true when no row in view changed.
    bool Show(std::shared_ptr<const ResultSnapshot> next, int select);
    // The rows from `before` on are new: only they are drawn.
    // True when rows in view were added (drawn at the next painting).
    bool AddRowsAfter(int32_t before);
    void StartSort(std::vector<SortKey> keys);
    void OnSortDone();
    void ApplyViewState(const ListViewState& state);

    HWND parent_ = nullptr;
    HWND list_ = nullptr;
    IStatusInfoListener* status_ = nullptr;
    ListOptions options_;
    Settings settings_{u""};
    const LoadedDatabase* db_ = nullptr;
    const DigestInformation* digest_ = nullptr;
    SearchEngine* engine_ = nullptr;
    std::shared_ptr<const ResultSnapshot> results_;
    GuiTrace trace_;           // the benchmark's timing marks
    bool mark_paint_ = false;  // the next painting is marked "drawn"
    std::vector<int> shown_;   // column-table indices in display order
    std::vector<SortKey> sort_keys_;
    bool columns_changed_ = false;
    GroupMarks marks_;
    int zoom_ = 100;
    int dpi_ = 0;  // 0: WindowDpi of the list
    int row_height_ = 18;
    win::GdiObject font_;
    // The buffer rows are painted into (PaintBuffered); the DC goes before its bitmap.
    win::GdiObject paint_bitmap_;
    win::MemoryDc paint_dc_;
    SIZE paint_size_ = {};
    std::vector<std::pair<int, int>> cell_spans_;  // left, right of each shown column
    bool spans_in_paint_ = false;                  // cell_spans_ is filled and used
    HIMAGELIST images_ = nullptr;                  // the system's, not ours to free
    IconTiles icon_tiles_;                         // the rows' icons, drawn from `images_` once
    bool fill_scheduled_ = false;                  // the row fill timer is set
    std::atomic<int> placeholder_icon_{0};         // read by the row worker too
    bool has_focus_ = false;
    // Thumbnail view.
    struct Thumb {
        win::GdiObject bitmap;  // 32-bit top-down, premultiplied for alpha blending
        int width = 0;
        int height = 0;
        bool blend = false;
    };
    void StartThumbnailLoader();
    void StopThumbnailLoader();
    void OnThumbnailsMade();
    void DrawThumbnail(HDC dc, int32_t row, const RECT& cell, int icon);
    bool thumbnails_ = false;
    int thumb_size_ = 48;
    std::unique_ptr<ThumbnailQueue> thumb_queue_;
    std::thread thumb_thread_;
    std::map<int32_t, Thumb> thumbs_;
    HIMAGELIST large_images_ = nullptr;  // the system's, not ours to free
    // The window in front before the mouse came over the list: a drag brings it back.
    HWND foreground_before_hover_ = nullptr;

    // Sorts run on a thread of their own, so the window answers while 8 million rows sort.
    std::thread sort_thread_;
    std::atomic<bool> sorting_{false};
    std::optional<std::vector<SortKey>> pending_sort_;
    HCURSOR cursor_before_sort_ = nullptr;
    std::optional<ListViewState> view_after_sort_;  // a restored view waiting for its sort

    // Row worker.
    RowCache cache_;
    RECT header_place_ = {};  // the header's place when the last quiet update of the list ended
    mutable ShellInfoCache shell_info_;  // by extension; the row worker fills it
    std::thread worker_;
    std::mutex worker_mutex_;
    std::condition_variable worker_cv_;
    bool worker_stop_ = false;
    bool worker_busy_ = false;
    uint64_t worker_request_ = 0;  // bumped by each fill request
    struct FillRange {
        int32_t top = 0;
        int32_t count = 0;
        uint64_t generation = 0;
        uint32_t extras = 0;
        std::shared_ptr<const ResultSnapshot> results;
        const LoadedDatabase* db = nullptr;
    } fill_;
};

}  // namespace kavo::gui
