/*
 * Shows search results in a virtual report list. The rows are indexes into a shared result
 * snapshot, and each cell's text is made from the loaded database only when the list or the
 * owner-draw code asks for it. A module-owned copy of the system list-view class sends its
 * messages through ListProc first. ListProc paints through a kept off-screen buffer and passes
 * everything it does not handle to the system procedure. Icons, type names, created dates and
 * attributes come from a row cache that a worker thread fills for the rows on screen; a row drawn
 * without them starts a short timer that publishes a new fill job, and the worker posts a redraw
 * for each row it stores. Sorting and thumbnail loading run on their own threads and report back
 * by posting messages to the list window.
 */
#include <windows.h>

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "gui/list/cell_text.h"
#include "gui/list/columns.h"
#include "gui/list/file_list_view_win.h"

#include "gui/list/thumbnail_source_win.h"
#include "gui/window/dpi.h"
#include "gui/window/dpi_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "gui/window/pointer_message_win.h"
#include "lang/ui_text.h"
#include "platform/local_time.h"
#include "platform/wide_win.h"
#include "search/civil_time.h"
#include "search/first_rows.h"

namespace kavo::gui {

namespace {

// Name of the superclass registered in this module; the list window is made with it, so its class
// procedure is the system list view's.
constexpr wchar_t kListClass[] = L"KAVO_LISTVIEW";
// Window procedure of the system list-view class, copied when the class is first registered.
// ListProc and PaintInto hand messages on to it.
WNDPROC g_system_list_proc = nullptr;

using win::W;

// Registers a superclass of the system list view under kListClass: the same class data, but owned
// by this module, not global, and with four more window bytes. Returns true when the class already
// exists here, and false when the system class can't be read or registration fails.
bool RegisterListClass() {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    if (GetClassInfoExW(GetModuleHandleW(nullptr), kListClass, &wc)) {
        return true;
    }
    // Reading the system class fills wc with its procedure, styles and extra bytes; everything not
    // overwritten below is kept.
    if (!GetClassInfoExW(nullptr, WC_LISTVIEWW, &wc)) {
        return false;
    }
    g_system_list_proc = wc.lpfnWndProc;
    wc.cbSize = sizeof wc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kListClass;
    wc.cbWndExtra += 4;
    // The superclass belongs to this module only, so a CS_GLOBALCLASS copied from the system class
    // is dropped.
    wc.style &= ~CS_GLOBALCLASS;
    return RegisterClassExW(&wc) != 0;
}

// While it lives, the list's own updates (count, selection, scrolling) change what it holds
// but draw nothing at once: each of them would draw the scroll bars there and then, a few
// milliseconds apiece with a visual style. At its end the list with its frame is drawn once,
// with its next painting (only the frame with `frame_only`, when the caller says which rows to
// draw; the frame only when a scroll bar looks different). The header keeps whatever drawing it was
// waiting for.
class QuietListUpdate {
  public:
    // What the scroll bars look like: drawn again only when that changed.
    struct BarLooks {
        // One SCROLLBARINFO per bar, vertical first, then horizontal. A bar whose info can't be
        // read is all zero, so two missing bars compare equal.
        SCROLLBARINFO bar[2] = {};
        explicit BarLooks(HWND list) {
            const LONG ids[2] = {OBJID_VSCROLL, OBJID_HSCROLL};
            for (int i = 0; i < 2; ++i) {
                bar[i].cbSize = sizeof bar[i];
                if (!GetScrollBarInfo(list, ids[i], &bar[i])) {
                    bar[i] = {};
                }
            }
        }
        // Two looks are equal when, for both bars, the rectangle, the arrow button size, both
        // thumb ends and every state word match; cbSize is not compared.
        bool operator==(const BarLooks& o) const {
            for (int i = 0; i < 2; ++i) {
                const SCROLLBARINFO& a = bar[i];
                const SCROLLBARINFO& b = o.bar[i];
                if (!EqualRect(&a.rcScrollBar, &b.rcScrollBar) ||
                    a.dxyLineButton != b.dxyLineButton || a.xyThumbTop != b.xyThumbTop ||
                    a.xyThumbBottom != b.xyThumbBottom ||
                    !std::equal(std::begin(a.rgstate), std::end(a.rgstate),
                                std::begin(b.rgstate))) {
                    return false;
                }
            }
            return true;
        }
    };

    // `header_place`: where the header was when the previous quiet update ended; kept up to
    // date here. A header moved or resized since then (the window's layout changed) is drawn
    // anew: its own waiting drawing does not survive the quiet update under Wine.
    QuietListUpdate(HWND list, RECT& header_place, bool frame_only = false)
        : list_(list),
          visible_((GetWindowLongPtrW(list, GWL_STYLE) & WS_VISIBLE) != 0),
          frame_only_(frame_only),
          bars_(list),
          header_place_(header_place) {
        // A hidden list draws nothing anyway: redraw is not turned off, and the destructor returns
        // at once too.
        if (!visible_) {
            return;
        }
        // The header's waiting area is read before redraw is turned off, so the destructor can ask
        // for that area again.
        header_ = ListView_GetHeader(list_);
        if (header_) {
            header_waits_ = GetUpdateRect(header_, &header_area_, FALSE) != FALSE;
        }
        // WM_SETREDRAW goes to DefWindowProcW, not through the list's procedures, so only the
        // window's redraw flag changes and the list view does not react to the message itself.
        DefWindowProcW(list_, WM_SETREDRAW, FALSE, 0);
    }
    // Four cases. With frame_only and changed bars, only the non-client frame is drawn. With
    // changed bars otherwise, the whole window with its frame is drawn. With unchanged bars and no
    // frame_only, the client area is drawn again. With frame_only and unchanged bars, nothing is
    // drawn here: the caller invalidates the rows it wants.
    ~QuietListUpdate() {
        if (!visible_) {
            return;
        }
        DefWindowProcW(list_, WM_SETREDRAW, TRUE, 0);
        // Compared after redraw is back on, with the bars as the list's updates left them.
        const bool bars_changed = !(BarLooks(list_) == bars_);
        if (frame_only_ && bars_changed) {
            // The window's area outside its client area, in client coordinates.
            RECT outer = {};
            RECT inner = {};
            GetWindowRect(list_, &outer);
            // The window rect is mapped into client coordinates, so its top-left lies outside the
            // client origin; for example, it is (-2,-2) with an edge two pixels wide.
            MapWindowPoints(nullptr, list_, reinterpret_cast<POINT*>(&outer), 2);
            GetClientRect(list_, &inner);
            win::GdiObject frame(CreateRectRgnIndirect(&outer));
            win::GdiObject client(CreateRectRgnIndirect(&inner));
            if (frame && client) {
                // The frame minus the client area leaves the ring of edge and scroll bars. Only
                // that ring is invalidated, with RDW_FRAME so the non-client area gets painted.
                CombineRgn(static_cast<HRGN>(frame.Get()), static_cast<HRGN>(frame.Get()),
                           static_cast<HRGN>(client.Get()), RGN_DIFF);
                RedrawWindow(list_, nullptr, static_cast<HRGN>(frame.Get()),
                             RDW_INVALIDATE | RDW_FRAME);
            }
        } else if (!frame_only_ && bars_changed) {
            RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
        } else if (!frame_only_) {
            // The scroll bars look as before: a frame drawing the list's updates left waiting
            // is dropped (with whatever else waited in the list, all drawn again below).
            RedrawWindow(list_, nullptr, nullptr, RDW_VALIDATE | RDW_NOFRAME | RDW_NOCHILDREN);
            // The erase is asked for, but WM_ERASEBKGND fills nothing here: PaintInto fills the
            // background.
            RedrawWindow(list_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_NOCHILDREN);
        }
        // A header moved or resized meanwhile (the scroll bar came or went) is drawn anew.
        RECT place = {};
        // The place is compared with the one stored by the previous quiet update. A moved header
        // is drawn whole and its new place is written back through the caller's RECT, which
        // therefore must outlive this object.
        if (header_ && GetWindowRect(header_, &place) && !EqualRect(&place, &header_place_)) {
            InvalidateRect(header_, nullptr, TRUE);
            header_place_ = place;
        } else if (header_waits_) {
            // Otherwise the area the header had waiting before redraw was turned off is
            // invalidated again.
            InvalidateRect(header_, &header_area_, TRUE);
        }
    }
    // A copy would turn redraw back on and draw a second time.
    QuietListUpdate(const QuietListUpdate&) = delete;
    QuietListUpdate& operator=(const QuietListUpdate&) = delete;

  private:
    HWND list_;
    bool visible_;
    bool frame_only_;
    BarLooks bars_;
    // Refers to the view's stored header place; only the destructor writes it.
    RECT& header_place_;
    // Set only for a visible list; stays null when the list has no header.
    HWND header_ = nullptr;
    bool header_waits_ = false;
    RECT header_area_ = {};
};

}  // namespace

// Starts with the default sort keys; the window, the font and the worker thread come later, in
// Create.
CFileListView::CFileListView() : sort_keys_(DefaultSortKeys()) {}

// Shutdown runs in order. The thumbnail queue is closed and its thread joined, then any sort
// thread is joined. After that, the row worker is told to stop under its mutex, so its wait
// predicate sees the flag, and it is joined.
CFileListView::~CFileListView() {
    StopThumbnailLoader();
    if (sort_thread_.joinable()) {
        sort_thread_.join();
    }
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        worker_stop_ = true;
    }
    worker_cv_.notify_all();
    if (worker_.joinable()) {
        worker_.join();
    }
}

// Stores the options and the listener, makes the list window and routes its messages to ListProc,
// then builds the columns from the saved column setting and starts the row worker. Returns false
// when the class or the window can't be made; the worker is then not started.
bool CFileListView::Create(HWND parent,
                           const ListOptions& options,
                           const Settings& settings,
                           IStatusInfoListener* status) {
    parent_ = parent;
    options_ = options;
    settings_ = settings;
    status_ = status;
    if (!RegisterListClass()) {
        return false;
    }
    // With LVS_OWNERDATA the list holds only a row count and asks for text and images by row.
    // LVS_SHAREIMAGELISTS keeps the attached system image list from being destroyed with the list.
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_CLIPCHILDREN | LVS_REPORT |
                  LVS_SHOWSELALWAYS | LVS_SHAREIMAGELISTS | LVS_EDITLABELS | LVS_OWNERDATA;
    // Without old_style the rows are owner-drawn at a fixed height (OnMeasureItem, OnDrawItem).
    // With old_style the list paints rows itself, and only custom-draw colours are added.
    if (!options_.old_style) {
        style |= LVS_OWNERDRAWFIXED;
    }
    list_ = CreateWindowExW(WS_EX_CLIENTEDGE, kListClass, L"", style, 0, 0, 100, 100, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdList)),
                            GetModuleHandleW(nullptr), nullptr);
    if (!list_) {
        return false;
    }
    // The user data is set before the procedure is replaced, so the first message through ListProc
    // already finds this object.
    SetWindowLongPtrW(list_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(list_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ListProc));
    ListView_SetExtendedListViewStyle(
        list_, LVS_EX_LABELTIP | LVS_EX_INFOTIP | LVS_EX_HEADERDRAGDROP | LVS_EX_FULLROWSELECT);
    // shown_ holds column indexes into Columns(), in the order of the list's columns. ApplyFont
    // runs before InsertColumns because date-column widths are measured with the list font.
    shown_ = ParseShownColumns(settings_.Get(settings::kColumns));
    ApplyFont();
    InsertColumns();
    UpdateHeaderArrows();
    // The worker starts last, once list_ is valid for the messages it posts.
    worker_ = std::thread([this] { WorkerLoop(); });
    return true;
}

// Deletes every column, then adds one per shown_ entry, with a subitem number equal to its
// position; the display-info and drawing code index shown_ with that number.
void CFileListView::InsertColumns() {
    while (ListView_DeleteColumn(list_, 0)) {
    }
    for (size_t i = 0; i < shown_.size(); ++i) {
        const ColumnInfo& c = Columns()[static_cast<size_t>(shown_[i])];
        std::u16string title = ColumnTitle(shown_[i]);
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        col.fmt = c.align == ColumnAlign::kRight ? LVCFMT_RIGHT : LVCFMT_LEFT;
        col.cx = DefaultWidth(shown_[i]);
        // The title string lives through the insert call; the cast is needed only because
        // LVCOLUMNW's text pointer is not const.
        col.pszText = const_cast<wchar_t*>(W(title));
        col.iSubItem = static_cast<int>(i);
        ListView_InsertColumn(list_, static_cast<int>(i), &col);
    }
}

// Width of a column when it is first shown: its default width scaled to the list's DPI.
int CFileListView::DefaultWidth(int column_index) const {
    const int width = ScaleToDpi(Columns()[static_cast<size_t>(column_index)].default_width, Dpi());
    if (column_index != kColDate && column_index != kColCreated) {
        return width;
    }
    // A date column is never narrower than a date in the list's font.
    HDC dc = GetDC(list_);
    HGDIOBJ old = SelectObject(dc, font_.Get());
    SIZE sz = {};
    // A sample of 16 characters shaped like a date cell is measured, and 16 pixels of padding are
    // added. For example, a scaled width of 110 and a sample 120 pixels wide give max(110, 136) =
    // 136.
    GetTextExtentPoint32W(dc, L"0000-00-00 00:00", 16, &sz);
    SelectObject(dc, old);
    ReleaseDC(list_, dc);
    return std::max<int>(width, sz.cx + 16);
}

// Bit mask of the slow extras that the shown columns need; it goes to the worker with each fill
// job and decides which extras FillFromShellInfo can serve.
uint32_t CFileListView::Extras() const {
    return ExtrasMask(shown_);
}

// Makes the list font from the zoom and DPI, derives the row height from it, and hands the font to
// the list.
void CFileListView::ApplyFont() {
    const int dpi = Dpi();
    // Nine points at zoom_ percent, as a negative character height in pixels. Zoom 100 at 96 DPI
    // gives MulDiv(900, 96, 7200) = 12, so -12; zoom 150 at 144 DPI gives -27.
    const int height = -MulDiv(9 * zoom_, dpi, 72 * 100);
    HDC dc = nullptr;
    font_.Reset(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                            VARIABLE_PITCH, L"Segoe UI"));
    TEXTMETRICW tm = {};
    dc = GetDC(list_);
    HGDIOBJ old = SelectObject(dc, font_.Get());
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(list_, dc);
    // A row fits the text with 4 pixels to spare and a small icon with 2. For example, tmHeight 15
    // and 16-pixel icons give max(19, 18) = 19. In thumbnail view a row is at least thumb_size_ +
    // 4 high.
    row_height_ = std::max<int>(tm.tmHeight + 4, GetSystemMetrics(SM_CYSMICON) + 2);
    if (thumbnails_) {
        row_height_ = std::max(row_height_, thumb_size_ + 4);
    }
    // font_ keeps owning the font; the list gets only the handle, and TRUE redraws it with the new
    // font.
    SendMessageW(list_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), TRUE);
}

// The zoom is stored even before the window exists; Create's call to ApplyFont then uses it.
void CFileListView::SetZoom(int percent) {
    zoom_ = percent;
    if (!list_) {
        return;
    }
    ApplyFont();
    // An owner-drawn list measures its rows again when its size changes.
    RECT r;
    GetWindowRect(list_, &r);
    MapWindowPoints(nullptr, parent_, reinterpret_cast<POINT*>(&r), 2);
    // The width is changed by one pixel and back again; these two size changes make the
    // owner-drawn list ask OnMeasureItem for the new row height. r is mapped to parent
    // coordinates, but only its size is used.
    SetWindowPos(list_, nullptr, 0, 0, r.right - r.left + 1, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    SetWindowPos(list_, nullptr, 0, 0, r.right - r.left, r.bottom - r.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    InvalidateRect(list_, nullptr, TRUE);
}

// Stores the new DPI and scales every column width by new/old; for example, 100 pixels going from
// 96 to 144 DPI becomes 150. Nothing is scaled without a window, with a non-positive DPI, or when
// the DPI is unchanged. The font is not remade here.
void CFileListView::SetDpi(int dpi) {
    const int old = Dpi();
    dpi_ = dpi;
    if (!list_ || dpi <= 0 || old <= 0 || dpi == old) {
        return;
    }
    const HWND header = ListView_GetHeader(list_);
    const int count = header ? Header_GetItemCount(header) : 0;
    for (int i = 0; i < count; ++i) {
        ListView_SetColumnWidth(list_, i, MulDiv(ListView_GetColumnWidth(list_, i), dpi, old));
    }
}

// The DPI given by SetDpi when positive, else the window's own.
int CFileListView::Dpi() const {
    return dpi_ > 0 ? dpi_ : WindowDpi(list_);
}

// Every owner-drawn row gets the height computed by ApplyFont.
void CFileListView::OnMeasureItem(MEASUREITEMSTRUCT* mi) {
    mi->itemHeight = static_cast<UINT>(row_height_);
}

// --- data ----------------------------------------------------------------------------------

void CFileListView::Attach(const LoadedDatabase* db,
                           const DigestInformation* digest,
                           SearchEngine* engine) {
    // Only pointers are kept. The database, digest and engine must outlive their use here, until
    // Detach.
    db_ = db;
    digest_ = digest;
    engine_ = engine;
}

// Drops the rows, caches and marks, and empties the worker's job. The request counter moves on, so
// a running fill stops before its next row, and the empty FillRange releases the snapshot and the
// database.
void CFileListView::Detach() {
    results_.reset();
    SetItemCount(0);
    cache_.Reset();
    shell_info_.Clear();
    marks_.Reset();
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        fill_ = FillRange{};
        ++worker_request_;
    }
    worker_cv_.notify_all();
    db_ = nullptr;
    digest_ = nullptr;
    engine_ = nullptr;
}

void CFileListView::SetItemCount(int32_t count) {
    // LVSICF_NOSCROLL keeps the scroll position and LVSICF_NOINVALIDATEALL avoids the list's own
    // invalidation; the whole client area is invalidated on the next line instead.
    ListView_SetItemCountEx(list_, count, LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    InvalidateRect(list_, nullptr, TRUE);
}

// Shows the engine's current snapshot; select is the row to select and scroll to, or -1. Returns
// Show's result, or false without an engine.
bool CFileListView::TakeResults(int select) {
    if (!engine_) {
        return false;
    }
    return Show(engine_->Snapshot(), select);
}

// Shows the first rows of a search that is still running, with no row selected; ignored without an
// engine or without rows.
void CFileListView::TakeFirstRows(std::shared_ptr<const ResultSnapshot> rows) {
    if (!engine_ || !rows) {
        return;
    }
    Show(std::move(rows), -1);
}

// Rows visible at once, counting a partial last row, and never below 1.
int32_t CFileListView::RowsPerPage() const {
    return std::max(1, ListView_GetCountPerPage(list_) + 1);
}

// Raises the count to the new snapshot's rows without drawing, then invalidates only the client
// area below the last old row. For example, with before = 10, row 9 ending at y 200 and a client
// 500 high, y 200 to 500 is drawn. Returns whether any of that area is in view.
bool CFileListView::AddRowsAfter(int32_t before) {
    {
        const QuietListUpdate quiet(list_, header_place_, /*frame_only=*/true);
        ListView_SetItemCountEx(list_, RowCount(), LVSICF_NOSCROLL | LVSICF_NOINVALIDATEALL);
    }
    RECT area = {};
    GetClientRect(list_, &area);
    RECT last = {};
    // With before = 0, or when the old last row's rect can't be had, the area starts at the top of
    // the client area.
    if (before > 0 && ListView_GetItemRect(list_, before - 1, &last, LVIR_BOUNDS)) {
        area.top = std::max(area.top, last.bottom);
    }
    const bool in_view = area.top < area.bottom;
    if (in_view) {
        InvalidateRect(list_, &area, FALSE);
    }
    RequestFill();
    return in_view;
}

// Takes a new snapshot. If no row is to be selected and the new snapshot continues the shown rows,
// only the added rows are drawn, and the result is true when none of them are in view. Otherwise
// the caches, thumbnails and selection are cleared, the count is set, and the result is false.
bool CFileListView::Show(std::shared_ptr<const ResultSnapshot> next, int select) {
    // When tracing is on, the first painting after this sets a timing mark.
    mark_paint_ = trace_.On();
    if (select < 0 && results_ && next && ContinuesShownRows(*results_, *next)) {
        const int32_t before = RowCount();
        results_ = std::move(next);
        return !AddRowsAfter(before);
    }
    results_ = std::move(next);
    if (thumb_queue_) {
        thumb_queue_->Clear();
    }
    thumbs_.clear();
    // While a sort runs, the header keeps the keys the user clicked rather than the snapshot's.
    if (!sorting_) {
        // The header shows the order the rows are in.
        std::vector<SortKey> keys;
        // Each key gets the column whose sort key matches it. With several matches the last column
        // wins; with none, the key keeps its own column.
        for (SortKey k : results_->sort_keys) {
            for (int c = 0; c < kColumnCount; ++c) {
                if (Columns()[static_cast<size_t>(c)].sort_key == k.key) {
                    k.column = c;
                }
            }
            keys.push_back(k);
        }
        // An empty key list shows the default order.
        sort_keys_ = keys.empty() ? DefaultSortKeys() : keys;
        UpdateHeaderArrows();
    }
    cache_.Reset();
    marks_.Reset();
    const int32_t count = results_ ? static_cast<int32_t>(results_->records.size()) : 0;
    // The selection change, count and scroll below draw nothing until this object ends at the
    // close of Show, and then draw once.
    const QuietListUpdate quiet(list_, header_place_);
    ClearSelection();
    SetItemCount(count);
    // A select outside the rows is ignored, and the top row is scrolled into view instead when
    // there are rows.
    if (select >= 0 && select < count) {
        ListView_SetItemState(list_, select, LVIS_SELECTED | LVIS_FOCUSED,
                              LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list_, select, FALSE);
    } else if (count > 0) {
        ListView_EnsureVisible(list_, 0, FALSE);
    }
    // Asks the worker for the extras of the rows now on screen.
    RequestFill();
    return false;
}

// Attaches the system's small image list; later calls return at once.
void CFileListView::AttachSystemImages() {
    if (images_) {
        return;
    }
    SHFILEINFOW sfi = {};
    // With SHGFI_SYSICONINDEX, SHGetFileInfoW returns the system image list handle itself.
    images_ = reinterpret_cast<HIMAGELIST>(
        SHGetFileInfoW(L"C:\\", 0, &sfi, sizeof sfi, SHGFI_SYSICONINDEX | SHGFI_SMALLICON));
    if (images_) {
        ListView_SetImageList(list_, images_, LVSIL_SMALL);
    }
    icon_tiles_.Reset(images_, GetSystemMetrics(SM_CXSMICON));
    SHFILEINFOW ph = {};
    // With SHGFI_USEFILEATTRIBUTES the shell answers from the name and attributes alone, without
    // reading the disk. The icon index it gives is shown for rows whose own icon is not known yet;
    // it is read atomically because the worker reads it too.
    SHGetFileInfoW(L"c:\\file.#unknown_extension#", FILE_ATTRIBUTE_NORMAL, &ph, sizeof ph,
                   SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES);
    placeholder_icon_ = ph.iIcon;
    InvalidateRect(list_, nullptr, FALSE);
}

// Rows in the shown snapshot, or 0 without one.
int32_t CFileListView::RowCount() const {
    return results_ ? static_cast<int32_t>(results_->records.size()) : 0;
}

// Record of a row, or -1 when there is no snapshot or database, the row is out of range, or the
// database has no such record.
int32_t CFileListView::RecordOfRow(int32_t row) const {
    if (!results_ || !db_ || row < 0 || row >= RowCount()) {
        return -1;
    }
    const int32_t r = results_->records[static_cast<size_t>(row)];
    return r >= 0 && r < db_->RecordCount() ? r : -1;
}

// Full path of a row's record, empty for a row without one.
std::u16string CFileListView::FullPathOfRow(int32_t row) const {
    const int32_t r = RecordOfRow(row);
    if (r < 0) {
        return {};
    }
    std::u16string path = db_->PathOfRecord(r);
    // A root shown as a drive letter and colon, two characters long, gets its backslash: "X:"
    // becomes "X:\".
    if (path.size() == 2 && path[1] == u':') {
        path.push_back(u'\\');
    }
    return path;
}

std::u16string CFileListView::ShownCellText(int32_t row, int column_index) const {
    // Names may hold control characters and bidirectional controls: shown as what they are.
    return VisibleText(CellText(row, column_index));
}

// Raw text of one cell by column index, not position; empty for a row without a record. The type,
// created and attributes cells come only from the row cache, so they stay empty until the worker
// or FillFromShellInfo has filled it.
std::u16string CFileListView::CellText(int32_t row, int column_index) const {
    const int32_t r = RecordOfRow(row);
    if (r < 0) {
        return {};
    }
    const bool folder = db_->IsFolder(r);
    switch (column_index) {
        case kColName:
            return db_->NameOfRecord(r);
        case kColPath: {
            // The path cell is the parent's path, or empty for a record without a parent.
            const int32_t p = db_->Parent(r);
            return p >= 0 ? db_->PathOfRecord(p) : std::u16string();
        }
        case kColDate:
            return DateText(db_->Time(r));
        case kColSize:
            return SizeCellText(folder, db_->Size(r),
                                folder && options_.show_folder_size ? db_->FolderSize(r) : -1,
                                options_.show_folder_size, options_.human_size);
        case kColExt:
            return std::u16string(ExtensionCellText(db_->NameOfRecord(r), folder));
        case kColFileCount:
            return folder ? GroupedDecimal(db_->FolderFileCount(r)) : std::u16string();
        case kColRowNumber:
            // Row numbers start at 1; the row is widened before adding so the largest int32 row
            // can't overflow.
            return GroupedDecimal(static_cast<uint64_t>(row) + 1);
        case kColHash:
            // The hash and duplicate cells stay empty without digest data.
            return digest_ && digest_->HasData() ? HashCellText(digest_->DigestKey(r))
                                                 : std::u16string();
        case kColDupCount:
            return digest_ && digest_->HasData() ? CountCellText(digest_->DuplicateCount(r), 65535)
                                                 : std::u16string();
        case kColType:
        case kColCreated:
        case kColAttributes: {
            RowExtras e;
            if (!cache_.Get(row, &e)) {
                return {};
            }
            return column_index == kColType      ? e.type_name
                   : column_index == kColCreated ? e.created
                                                 : e.attributes;
        }
        default:
            return {};
    }
}

// --- sorting -------------------------------------------------------------------------------

void CFileListView::SortByDisplayColumn(int display_position, bool ctrl) {
    // display_position indexes shown_, which is also the list's subitem number; a value out of
    // range is ignored.
    if (display_position >= 0 && display_position < static_cast<int>(shown_.size())) {
        SortByColumn(shown_[static_cast<size_t>(display_position)], ctrl);
    }
}

// Applies a header click to a copy of the keys, so a refused click changes nothing and shows a
// message. The arrows change at once, and the rows change later, when the sort ends. Without an
// engine only the arrows change.
void CFileListView::SortByColumn(int column_index, bool ctrl) {
    std::vector<SortKey> keys = sort_keys_;
    if (!ApplyHeaderClick(keys, column_index, ctrl)) {
        MessageBoxW(GetParent(list_),
                    W(Tr(u"MSG.SORTING_NOT_SUPPORTED", u"This column does not support sorting")),
                    L"Kavo", MB_OK | MB_ICONINFORMATION);
        return;
    }
    sort_keys_ = keys;
    UpdateHeaderArrows();
    if (engine_) {
        StartSort(keys);
    }
}

void CFileListView::StartSort(std::vector<SortKey> keys) {
    // Only one sort runs at a time. A sort asked for while another runs replaces any earlier
    // waiting one, so only the last request waits.
    if (sorting_) {
        pending_sort_ = std::move(keys);
        return;
    }
    sorting_ = true;
    // The wait cursor is shown during the sort; the previous cursor is kept so OnSortDone can
    // restore it.
    cursor_before_sort_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    SearchEngine* engine = engine_;
    HWND list = list_;
    // sort_thread_ is reassigned only when sorting_ is false, and sorting_ is cleared only after
    // the thread was joined. The thread gets copies of the engine pointer, the window handle and
    // the keys, and reports by posting LM_SORT_DONE.
    sort_thread_ = std::thread([engine, list, keys = std::move(keys)] {
        engine->SortByKeys(keys);
        PostMessageW(list, LM_SORT_DONE, 0, 0);
    });
}

// Runs on LM_SORT_DONE. It joins the finished thread, then either starts the waiting sort, leaving
// the shown rows as they are until that one ends, or takes the sorted results, applies a saved
// view state, and asks the parent to record history.
void CFileListView::OnSortDone() {
    if (sort_thread_.joinable()) {
        sort_thread_.join();
    }
    sorting_ = false;
    SetCursor(cursor_before_sort_);
    if (pending_sort_ && engine_) {
        std::vector<SortKey> next = std::move(*pending_sort_);
        pending_sort_.reset();
        StartSort(std::move(next));
        return;
    }
    TakeResults(-1);
    if (view_after_sort_) {
        ApplyViewState(*view_after_sort_);
        view_after_sort_.reset();
    }
    PostMessageW(parent_, UM_RECORD_HISTORY, 0, 0);
}

void CFileListView::ResetSort() {
    // Only the header goes back to the default order; the rows are not sorted again.
    sort_keys_ = DefaultSortKeys();
    UpdateHeaderArrows();
}

// Sets the sort arrows of the shown columns from sort_keys_. Every key on a shown column gives
// that column an up or down arrow, so a multi-key sort shows several arrows.
void CFileListView::UpdateHeaderArrows() {
    HWND header = ListView_GetHeader(list_);
    for (size_t i = 0; i < shown_.size(); ++i) {
        HDITEMW item = {};
        item.mask = HDI_FORMAT;
        Header_GetItem(header, static_cast<int>(i), &item);
        const int before = item.fmt;
        item.fmt &= ~(HDF_SORTUP | HDF_SORTDOWN);
        for (const SortKey& k : sort_keys_) {
            if (k.column == shown_[i]) {
                item.fmt |= k.ascending ? HDF_SORTUP : HDF_SORTDOWN;
            }
        }
        // Each change notifies the list and redraws the header: only the arrows that move.
        if (item.fmt != before) {
            Header_SetItem(header, static_cast<int>(i), &item);
        }
    }
    // In the old-style list, the column of the first key is also marked as the list's selected
    // column.
    if (options_.old_style && !sort_keys_.empty()) {
        for (size_t i = 0; i < shown_.size(); ++i) {
            if (shown_[i] == sort_keys_[0].column) {
                ListView_SetSelectedColumn(list_, static_cast<int>(i));
            }
        }
    }
}

// --- columns -------------------------------------------------------------------------------

void CFileListView::RestoreColumnWidths(const Settings& s) {
    // Stored widths are by display position and unscaled. The column order array maps each
    // position to its list column, and each width is scaled to the DPI. Empty entries leave a
    // width as it is; for example, with order [0, 2, 1] and widths {200, none, 80}, column 0 gets
    // 200, column 2 keeps its width, and column 1 gets 80.
    std::u16string value = s.Get(settings::kLvDynColWidths);
    if (value.empty()) {
        value = s.Get(settings::kLvColWidths);
    }
    const std::vector<std::optional<int>> widths = ParseColumnWidths(value);
    std::vector<int> order(shown_.size());
    ListView_GetColumnOrderArray(list_, static_cast<int>(order.size()), order.data());
    for (size_t pos = 0; pos < widths.size() && pos < order.size(); ++pos) {
        if (widths[pos]) {
            ListView_SetColumnWidth(list_, order[pos], ScaleToDpi(*widths[pos], Dpi()));
        }
    }
}

// Saves the widths in display order, unscaled from the DPI, so RestoreColumnWidths reads them back
// the same way; the client width is saved too. The shown columns and the file-count flag are
// written only when ToggleColumn has changed them.
void CFileListView::SaveColumns(const Settings& s) {
    std::vector<int> order(shown_.size());
    ListView_GetColumnOrderArray(list_, static_cast<int>(order.size()), order.data());
    std::vector<int> widths;
    for (const int sub : order) {
        widths.push_back(ScaleFromDpi(ListView_GetColumnWidth(list_, sub), Dpi()));
    }
    s.Set(settings::kLvDynColWidths, FormatColumnWidths(widths));
    RECT rc;
    GetClientRect(list_, &rc);
    s.Set(settings::kLvClientWidth, ToDecimal(rc.right - rc.left));
    if (columns_changed_) {
        s.Set(settings::kColumns, FormatShownColumns(shown_));
        s.Set(settings::kShowFilesCount,
              std::find(shown_.begin(), shown_.end(), kColFileCount) != shown_.end());
    }
}

// Stretches the columns, taken by column index, to the client width; StretchColumns decides the
// new widths.
void CFileListView::StretchToClient() {
    RECT rc;
    GetClientRect(list_, &rc);
    std::vector<int> widths;
    for (size_t i = 0; i < shown_.size(); ++i) {
        widths.push_back(ListView_GetColumnWidth(list_, static_cast<int>(i)));
    }
    const std::vector<int> stretched = StretchColumns(widths, rc.right - rc.left);
    for (size_t i = 0; i < stretched.size(); ++i) {
        ListView_SetColumnWidth(list_, static_cast<int>(i), stretched[i]);
    }
}

// Sizes each column to its title and to the text of the rows on screen, measured in the list font.
// A title adds 16 pixels and a cell text 12, with 20 more in the first list column for its icon;
// widths are capped at 1023.
void CFileListView::FitColumnsToContent() {
    HDC dc = GetDC(list_);
    HGDIOBJ old = SelectObject(dc, font_.Get());
    const int top = ListView_GetTopIndex(list_);
    // Rows on screen plus a partial one, but not past the last row; when the top index is past the
    // row count, this is negative and no rows are measured.
    const int rows = std::min(ListView_GetCountPerPage(list_) + 1, RowCount() - top);
    for (size_t i = 0; i < shown_.size(); ++i) {
        const std::u16string title = ColumnTitle(shown_[i]);
        SIZE sz = {};
        GetTextExtentPoint32W(dc, W(title), static_cast<int>(title.size()), &sz);
        int width = sz.cx + 16;
        for (int row = top; row < top + rows; ++row) {
            const std::u16string t = ShownCellText(row, shown_[i]);
            GetTextExtentPoint32W(dc, W(t), static_cast<int>(t.size()), &sz);
            width = std::max<int>(width, sz.cx + 12 + (i == 0 ? 20 : 0));
        }
        ListView_SetColumnWidth(list_, static_cast<int>(i), std::min(width, 1023));
    }
    SelectObject(dc, old);
    ReleaseDC(list_, dc);
}

// Shows or hides one column; the name column can't be hidden. A new column goes last. Afterwards
// every column's subitem number is set to its position: with shown [Name, Path, Size], hiding Path
// makes Size subitem 1, where shown_ now has it.
void CFileListView::ToggleColumn(int column_index) {
    const auto it = std::find(shown_.begin(), shown_.end(), column_index);
    if (it != shown_.end()) {
        if (column_index == kColName) {
            return;
        }
        const int pos = static_cast<int>(it - shown_.begin());
        shown_.erase(it);
        // The list column at pos belongs to shown_[pos], because columns are inserted in shown_
        // order.
        ListView_DeleteColumn(list_, pos);
    } else {
        shown_.push_back(column_index);
        const ColumnInfo& c = Columns()[static_cast<size_t>(column_index)];
        std::u16string title = ColumnTitle(column_index);
        LVCOLUMNW col = {};
        col.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT | LVCF_SUBITEM;
        col.fmt = c.align == ColumnAlign::kRight ? LVCFMT_RIGHT : LVCFMT_LEFT;
        col.cx = DefaultWidth(column_index);
        col.pszText = const_cast<wchar_t*>(W(title));
        col.iSubItem = static_cast<int>(shown_.size() - 1);
        ListView_InsertColumn(list_, static_cast<int>(shown_.size() - 1), &col);
    }
    // Subitem numbers follow the shown list again.
    for (size_t i = 0; i < shown_.size(); ++i) {
        LVCOLUMNW col = {};
        col.mask = LVCF_SUBITEM;
        col.iSubItem = static_cast<int>(i);
        ListView_SetColumn(list_, static_cast<int>(i), &col);
    }
    // Marks the column set for saving and clears the cache, since its extras depend on the shown
    // columns. The list is then redrawn and a fill is requested.
    columns_changed_ = true;
    cache_.Reset();
    UpdateHeaderArrows();
    InvalidateRect(list_, nullptr, TRUE);
    RequestFill();
}

// Shows the header's context menu. Command ids from 1024 upward toggle column id - 1024; the other
// three ids fit the columns, stretch them, or put the sort into the query. TPM_RETURNCMD returns
// the choice here instead of posting WM_COMMAND.
void CFileListView::ShowHeaderMenu(POINT screen) {
    win::Menu menu(CreatePopupMenu());
    // The sort-into-query item is left out for the default order, which is one ascending key on
    // the name column.
    const bool default_sort =
        sort_keys_.size() == 1 && sort_keys_[0].column == kColName && sort_keys_[0].ascending;
    if (!default_sort) {
        AppendMenuW(menu.Get(), MF_STRING, 40421,
                    W(TrCommand(40421, u"Use current sort order in the query")));
        AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuW(menu.Get(), MF_STRING, 40286, W(TrCommand(40286, u"Size columns to fit content")));
    AppendMenuW(menu.Get(), MF_STRING, 40287,
                W(TrCommand(40287, u"Stretch columns to fill window")));
    AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
    for (int i = 0; i < kColumnCount; ++i) {
        UINT flags = MF_STRING;
        if (std::find(shown_.begin(), shown_.end(), i) != shown_.end()) {
            flags |= MF_CHECKED;
        }
        if (i == kColName) {
            flags |= MF_GRAYED;
        }
        std::u16string title = ColumnTitle(i);
        AppendMenuW(menu.Get(), flags, 1024 + i, W(title));
    }
    const int cmd = TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_NONOTIFY, screen.x, screen.y, 0,
                                   parent_, nullptr);
    if (cmd >= 1024 && cmd < 1024 + kColumnCount) {
        ToggleColumn(cmd - 1024);
    } else if (cmd == 40286) {
        FitColumnsToContent();
    } else if (cmd == 40287) {
        StretchToClient();
    } else if (cmd == 40421) {
        const std::u16string term = SortTermOfKeys(sort_keys_);
        // The sort terms go to the parent as a pointer message; term lives until the send returns.
        SendPointerMessage(parent_, UM_SET_SEARCH_TEXT, 1, term.c_str());
    }
}

// --- notifications and painting ------------------------------------------------------------

bool CFileListView::OnNotify(NMHDR* nm, LRESULT* result) {
    if (nm->hwndFrom != list_) {
        return false;
    }
    switch (nm->code) {
        case LVN_GETDISPINFOW: {
            auto* di = reinterpret_cast<NMLVDISPINFOW*>(nm);
            LVITEMW& item = di->item;
            const int32_t row = item.iItem;
            // Copies at most cchTextMax - 1 characters and ends them with 0, so a buffer of 260
            // takes 259. iSubItem is the position in shown_.
            if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0) {
                const size_t sub = static_cast<size_t>(item.iSubItem);
                std::u16string text =
                    sub < shown_.size() ? ShownCellText(row, shown_[sub]) : std::u16string();
                const size_t n = std::min(text.size(), static_cast<size_t>(item.cchTextMax - 1));
                std::copy_n(reinterpret_cast<const wchar_t*>(text.data()), n, item.pszText);
                item.pszText[n] = 0;
            }
            if (item.mask & LVIF_IMAGE) {
                RowExtras e;
                // An icon not yet in the cache shows the placeholder and asks for a fill.
                if (cache_.Get(row, &e) && e.icon >= 0) {
                    item.iImage = e.icon;
                } else {
                    item.iImage = placeholder_icon_.load();
                    ScheduleFill();
                }
            }
            *result = 0;
            return true;
        }
        case LVN_GETINFOTIPW: {
            auto* tip = reinterpret_cast<NMLVGETINFOTIPW*>(nm);
            const std::u16string text = InfoTip(tip->iItem);
            if (tip->pszText && tip->cchTextMax > 0) {
                const size_t n = std::min(text.size(), static_cast<size_t>(tip->cchTextMax - 1));
                std::copy_n(reinterpret_cast<const wchar_t*>(text.data()), n, tip->pszText);
                tip->pszText[n] = 0;
            }
            *result = 0;
            return true;
        }
        // Returning TRUE refuses every label edit.
        case LVN_BEGINLABELEDITW:
            *result = TRUE;
            return true;
        case LVN_COLUMNCLICK: {
            const auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
            // GetKeyState is negative while Ctrl is held; that choice goes on to ApplyHeaderClick.
            SortByDisplayColumn(lv->iSubItem, GetKeyState(VK_CONTROL) < 0);
            *result = 0;
            return true;
        }
        case LVN_ITEMCHANGED:
        case LVN_ODSTATECHANGED:
            // Selection changes are gathered: each change restarts the 24 ms timer, so a run of
            // changes gives one status update.
            SetTimer(list_, kTimerSelectionStatus, 24, nullptr);
            *result = 0;
            return true;
        case LVN_BEGINDRAG:
        case LVN_BEGINRDRAG: {
            const auto* lv = reinterpret_cast<NMLISTVIEW*>(nm);
            BeginDrag(lv->ptAction, nm->code == LVN_BEGINRDRAG);
            *result = 0;
            return true;
        }
        case LVN_ITEMACTIVATE: {
            const auto* ia = reinterpret_cast<NMITEMACTIVATE*>(nm);
            ActivateRow(ia->iItem);
            *result = 0;
            return true;
        }
        case NM_SETFOCUS:
        case NM_KILLFOCUS:
            // Focus changes the selection colour of every selected row, so the whole list is
            // redrawn; returning false leaves the notification to the caller too.
            has_focus_ = nm->code == NM_SETFOCUS;
            InvalidateRect(list_, nullptr, FALSE);
            if (!has_focus_) {
                // Leaving the list keeps its place in the current history entry.
                PostMessageW(parent_, UM_RECORD_HISTORY, 0, 0);
            }
            return false;
        case NM_CUSTOMDRAW: {
            // The old-style list keeps its own painting; group colours paint the background.
            auto* cd = reinterpret_cast<NMLVCUSTOMDRAW*>(nm);
            // Item notifications are asked for at prepaint.
            if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) {
                *result = CDRF_NOTIFYITEMDRAW;
                return true;
            }
            if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT && options_.group_colors) {
                // Only the background colour is set; the list draws the rest of the item.
                cd->clrTextBk = RowBackground(static_cast<int32_t>(cd->nmcd.dwItemSpec));
            }
            *result = CDRF_DODEFAULT;
            return true;
        }
        default:
            return false;
    }
}

// Info tip for a row; empty without a record, or while Ctrl is up when tips need it. It reads the
// file's current data from disk and the type from the shell, and falls back to the database where
// the file isn't found.
std::u16string CFileListView::InfoTip(int32_t row) const {
    const int32_t r = RecordOfRow(row);
    if (r < 0 || (options_.tip_only_with_ctrl && GetKeyState(VK_CONTROL) >= 0)) {
        return {};
    }
    const std::u16string path = FullPathOfRow(row);
    const bool folder = db_->IsFolder(r);
    WIN32_FIND_DATAW fd = {};
    HANDLE h = FindFirstFileW(W(path), &fd);
    const bool found = h != INVALID_HANDLE_VALUE;
    if (found) {
        FindClose(h);
    }
    SHFILEINFOW sfi = {};
    SHGetFileInfoW(W(path), folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &sfi,
                   sizeof sfi, SHGFI_TYPENAME | SHGFI_USEFILEATTRIBUTES);
    auto line = [](const char16_t* key, const char16_t* label, const std::u16string& value) {
        return Tr(key, label) + u": " + value + u"\n";
    };
    auto stamp = [](const FILETIME& ft) {
        // The two FILETIME halves are joined into one 64-bit count and turned into local time.
        const uint64_t t = (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
        const CivilTime c = CivilFromFileTime(platform::UtcFileTimeToLocal(t));
        return Format(u"%02d-%02d-%02d %02d:%02d:%02d", c.year, c.month, c.day, c.hour, c.minute,
                      c.second);
    };
    // The size is chosen in order: a folder's size from the database when folder sizes are shown,
    // else the size on disk, else the database's size code. -1 leaves the size line empty.
    int64_t bytes = -1;
    if (folder && options_.show_folder_size) {
        bytes = db_->FolderSize(r);
    } else if (found) {
        bytes = (static_cast<int64_t>(fd.nFileSizeHigh) << 32) | fd.nFileSizeLow;
    } else if (!folder && db_->Size(r) != kUnknownSize) {
        bytes = SizeCodeToBytes(db_->Size(r));
    }
    const std::u16string size = bytes < 0 ? std::u16string() : HumanSizeText(bytes);
    // sfi was zeroed before the call, so a failed call leaves the type empty.
    const std::u16string type = reinterpret_cast<const char16_t*>(sfi.szTypeName);
    std::u16string tip;
    if (options_.detailed_tip) {
        tip += line(u"COL.NAME", u"Name", VisibleText(db_->NameOfRecord(r)));
        tip += line(u"COL.PATH", u"Path", ShownCellText(row, kColPath));
        tip += line(u"COL.TYPE", u"Type", type);
        tip += line(u"COL.SIZE", u"Size", size);
        if (found) {
            tip += line(u"COL.CDAT", u"Date Created", stamp(fd.ftCreationTime));
            tip += line(u"COL.DATE", u"Date modified", stamp(fd.ftLastWriteTime));
            tip += line(u"COL.ATTR", u"Attributes", AttributesText(fd.dwFileAttributes));
        }
    } else {
        // The short tip holds the name, type, size and date, taking the date from the database
        // when the file wasn't found.
        tip += db_->NameOfRecord(r) + u"\n";
        tip += line(u"COL.TYPE", u"Type", type);
        tip += line(u"COL.SIZE", u"Size", size);
        tip += line(u"COL.DATE", u"Date modified",
                    found ? stamp(fd.ftLastWriteTime) : DateText(db_->Time(r)));
    }
    return tip;
}

// Background colour of a row for group colours. marks_.Mark decides, using DifferentGroups on the
// last sort key's column, whether a row is marked: marked rows are light gray and others white.
// Without group colours, keys, rows or a database, the plain window colour is used.
COLORREF CFileListView::RowBackground(int32_t row) {
    if (!options_.group_colors || sort_keys_.empty() || !results_ || !db_) {
        return GetSysColor(COLOR_WINDOW);
    }
    const int column = sort_keys_.back().column;
    const bool marked =
        marks_.Mark(row, [&](int a, int b) { return DifferentGroups(a, b, column); });
    return marked ? RGB(220, 220, 220) : RGB(255, 255, 255);
}

// Whether two rows fall into different groups of a column. Two rows without records share a group,
// and a row without a record differs from one with a record.
bool CFileListView::DifferentGroups(int32_t row_a, int32_t row_b, int column) const {
    // The marks run up to the row painted, which may be millions of rows down: the values
    // are compared as the database holds them, without making texts.
    const int32_t a = RecordOfRow(row_a);
    const int32_t b = RecordOfRow(row_b);
    if (a < 0 || b < 0) {
        return a != b;
    }
    switch (column) {
        case kColName:
            return db_->NameEntryOf(a) != db_->NameEntryOf(b);
        case kColPath:
            return db_->Parent(a) != db_->Parent(b);
        case kColDate:
            return db_->Time(a) != db_->Time(b);
        case kColSize:
            // Size groups also split folders from files of equal size.
            return db_->Size(a) != db_->Size(b) || db_->IsFolder(a) != db_->IsFolder(b);
        case kColExt:
            return db_->ExtensionOfRecord(a) != db_->ExtensionOfRecord(b);
        default:
            // Other columns compare their cell texts.
            return CellText(row_a, column) != CellText(row_b, column);
    }
}

void CFileListView::SetGroupColors(bool on) {
    options_.group_colors = on;
    // The marks depend on the setting, so they are computed again from the top.
    marks_.Reset();
    InvalidateRect(list_, nullptr, TRUE);
}

// Cell rectangle of the shown column at a position in a row. During one painting, each column's
// left and right edges are asked of the list once and kept in cell_spans_, filled in order 0, 1, 2
// as the first row asks. Later rows reuse them with their own top and bottom.
RECT CFileListView::CellBounds(int32_t row, size_t column_index, const RECT& item) {
    if (spans_in_paint_ && column_index < cell_spans_.size()) {
        const auto [left, right] = cell_spans_[column_index];
        return {left, item.top, right, item.bottom};
    }
    RECT cell = {};
    ListView_GetSubItemRect(list_, row, static_cast<int>(column_index), LVIR_BOUNDS, &cell);
    // For column 0, LVIR_BOUNDS gives the whole row, so its right edge is set from the column
    // width.
    if (column_index == 0) {
        cell.right = cell.left + ListView_GetColumnWidth(list_, 0);
    }
    if (spans_in_paint_ && column_index == cell_spans_.size()) {
        cell_spans_.emplace_back(cell.left, cell.right);
    }
    return cell;
}

// Draws one owner-drawn row: its background, then, for each shown column that overlaps the row
// rect, the icon or thumbnail and the text. Extras come from the cache or from the shared shell
// answers; when both fail, a fill is scheduled and the placeholder icon is drawn.
void CFileListView::OnDrawItem(const DRAWITEMSTRUCT* di) {
    const int32_t row = static_cast<int32_t>(di->itemID);
    HDC dc = di->hDC;
    const bool selected = (di->itemState & ODS_SELECTED) != 0;
    COLORREF back = RowBackground(row);
    COLORREF fore = GetSysColor(COLOR_WINDOWTEXT);
    if (selected) {
        // Selected rows use the highlight colours while the list has focus, and the button face
        // without it.
        back = GetSysColor(has_focus_ ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
        fore = GetSysColor(has_focus_ ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    }
    SetDCBrushColor(dc, back);
    // DC_BRUSH takes its colour from SetDCBrushColor, so no brush is made per row.
    FillRect(dc, &di->rcItem, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, fore);
    HGDIOBJ old_font = SelectObject(dc, font_.Get());
    RowExtras extras;
    const bool filled = cache_.Get(row, &extras) || FillFromShellInfo(row, &extras);
    if (!filled) {
        ScheduleFill();
    }
    for (size_t i = 0; i < shown_.size(); ++i) {
        RECT cell = CellBounds(row, i, di->rcItem);
        // Cells wholly outside the row rect are skipped.
        if (cell.right <= di->rcItem.left || cell.left >= di->rcItem.right) {
            continue;
        }
        const ColumnInfo& c = Columns()[static_cast<size_t>(shown_[i])];
        RECT text = cell;
        text.left += 6;
        text.right -= 6;
        if (shown_[i] == kColName && thumbnails_) {
            DrawThumbnail(dc, row, cell,
                          filled && extras.icon >= 0 ? extras.icon : placeholder_icon_.load());
            text.left = cell.left + 8 + thumb_size_;
        } else if (shown_[i] == kColName) {
            const int icon = filled && extras.icon >= 0 ? extras.icon : placeholder_icon_.load();
            const int size = GetSystemMetrics(SM_CXSMICON);
            // The small icon sits 4 pixels from the cell's left edge and is centred vertically, so
            // a 16-pixel icon in a 20-pixel row sits at top + 2. The text starts 4 pixels after
            // the icon.
            icon_tiles_.Draw(dc, icon, cell.left + 4,
                             cell.top + (cell.bottom - cell.top - size) / 2, back);
            text.left = cell.left + 8 + size;
        }
        const std::u16string t = ShownCellText(row, shown_[i]);
        UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS;
        if (c.align == ColumnAlign::kRight) {
            format |= DT_RIGHT;
        }
        if (shown_[i] == kColPath) {
            // Path cells are shortened in the middle, so their last part stays visible.
            format = (format & ~DT_END_ELLIPSIS) | DT_PATH_ELLIPSIS;
        }
        DrawTextW(dc, W(t), static_cast<int>(t.size()), &text, format);
    }
    // The focus rectangle shows only while the list has focus.
    if ((di->itemState & ODS_FOCUS) && has_focus_) {
        DrawFocusRect(dc, &di->rcItem);
    }
    SelectObject(dc, old_font);
}

void CFileListView::OnTimer(UINT_PTR id) {
    // Each timer is killed when it fires, so it runs once per start. The row-fill flag is cleared
    // so ScheduleFill can start it again.
    if (id == kTimerRowFill) {
        KillTimer(list_, kTimerRowFill);
        fill_scheduled_ = false;
        RequestFill();
    } else if (id == kTimerSelectionStatus) {
        KillTimer(list_, kTimerSelectionStatus);
        UpdateSelectionStatus();
    }
}

// Subclass procedure. Before GWLP_USERDATA holds the view, every message goes to the system
// procedure.
LRESULT CALLBACK CFileListView::ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CFileListView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        bool handled = false;
        const LRESULT r = self->HandleListMessage(msg, wp, lp, &handled);
        if (handled) {
            return r;
        }
        // An unhandled WM_PAINT is painted here through the buffer; other unhandled messages go to
        // the system procedure.
        if (msg == WM_PAINT) {
            const LRESULT painted = self->PaintBuffered(wp);
            if (self->mark_paint_) {
                // The first painting of newly taken rows, for the benchmark's timing marks.
                self->mark_paint_ = false;
                self->trace_.Mark("drawn");
            }
            return painted;
        }
    }
    return CallWindowProcW(g_system_list_proc, hwnd, msg, wp, lp);
}

// Paints the list into dc within box. It fills the box with the list's background colour, then
// lets the system procedure draw the rows into the same DC, with spans_in_paint_ set so CellBounds
// reuses the column spans.
void CFileListView::PaintInto(HDC dc, const RECT& box) {
    // The list's background is filled here (WM_ERASEBKGND fills nothing): in the buffer, or
    // in the DC a WM_PAINT brought.
    SetDCBrushColor(dc, ListView_GetBkColor(list_));
    FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    // The columns stand still during one painting: their spans are asked once.
    cell_spans_.clear();
    spans_in_paint_ = true;
    // The system list view paints into the DC passed in wParam when one is given.
    CallWindowProcW(g_system_list_proc, list_, WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    spans_in_paint_ = false;
}

// With a DC in wp, paints straight into that DC within its clip box. Otherwise it paints the
// invalid part through the kept buffer.
LRESULT CFileListView::PaintBuffered(WPARAM wp) {
    if (wp != 0) {
        HDC given = reinterpret_cast<HDC>(wp);
        RECT box = {};
        GetClipBox(given, &box);
        PaintInto(given, box);
        return 0;
    }
    // The rows are drawn into a buffer kept for the list's size and shown at once, so that no
    // row is seen erased; only the part to paint is filled and copied. (The list's own double
    // buffering makes and fills a buffer of the whole list at every painting.)
    PAINTSTRUCT ps = {};
    HDC dc = BeginPaint(list_, &ps);
    if (!dc) {
        return 0;
    }
    if (!IsRectEmpty(&ps.rcPaint)) {
        RECT client = {};
        GetClientRect(list_, &client);
        // The buffer only grows. A client of 820x600 after a buffer of 800x600 makes a new 820x600
        // buffer, while a smaller client reuses the old one. The DC is released before its bitmap,
        // so the bitmap is not deleted while selected.
        if (paint_size_.cx < client.right || paint_size_.cy < client.bottom) {
            paint_dc_.Reset();
            paint_bitmap_.Reset();
            paint_size_ = {};
            win::MemoryDc mem(CreateCompatibleDC(dc));
            win::GdiObject bitmap(CreateCompatibleBitmap(dc, client.right, client.bottom));
            // If the buffer can't be made, painting goes straight into the window's DC.
            if (mem && bitmap) {
                SelectObject(mem.Get(), bitmap.Get());
                paint_bitmap_ = std::move(bitmap);
                paint_dc_ = std::move(mem);
                paint_size_ = {client.right, client.bottom};
            }
        }
        HDC target = paint_dc_ ? paint_dc_.Get() : dc;
        // The kept buffer DC still has the previous painting's clip, so the clip is reset before
        // narrowing it to this update.
        SelectClipRgn(target, nullptr);
        IntersectClipRect(target, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right,
                          ps.rcPaint.bottom);
        PaintInto(target, ps.rcPaint);
        // Only the painted rectangle is copied, to the same place.
        if (target != dc) {
            BitBlt(dc, ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right - ps.rcPaint.left,
                   ps.rcPaint.bottom - ps.rcPaint.top, target, ps.rcPaint.left, ps.rcPaint.top,
                   SRCCOPY);
        }
    }
    EndPaint(list_, &ps);
    return 0;
}

// Handles the view's own messages and a few system ones; *handled set to false sends the message
// on, through ListProc, to the buffered painting or to the system procedure.
LRESULT CFileListView::HandleListMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
    *handled = true;
    switch (msg) {
        case WM_ERASEBKGND:
            return 1;  // PaintBuffered fills the background in its buffer
        case LM_REPAINT:
            InvalidateRect(list_, nullptr, FALSE);
            return 0;
        case LM_REDRAW_ROW:
            // The worker posts this for each row it has filled; wp is the row.
            ListView_RedrawItems(list_, static_cast<int>(wp), static_cast<int>(wp));
            return 0;
        case LM_SORT_DONE:
            OnSortDone();
            return 0;
        case LM_THUMBNAILS_MADE:
            OnThumbnailsMade();
            return 0;
        case LM_SORTING:
            // Tells the sender whether a sort is running, as 1 or 0.
            return sorting_ ? 1 : 0;
        case LM_ROWS_PENDING: {
            // Counts the rows on screen, without a partial one, that the cache has no extras for
            // yet.
            const int32_t top = ListView_GetTopIndex(list_);
            const int32_t end = std::min(RowCount(), top + ListView_GetCountPerPage(list_));
            int32_t pending = 0;
            for (int32_t row = top; row < end; ++row) {
                pending += cache_.Filled(row) ? 0 : 1;
            }
            return pending;
        }
        case LM_STRETCH_COLUMNS:
            StretchToClient();
            return 0;
        case LM_RECORD_OF_ROW:
            // Record of the row in wp, or -1.
            return RecordOfRow(static_cast<int32_t>(wp));
        case LM_APPEND_ROW_PATH: {
            // lParam is a std::u16string of this thread's sender.
            if (!IsOwnPointerMessage(lp)) {
                return 0;
            }
            auto* out = reinterpret_cast<std::u16string*>(lp);
            const std::u16string path = FullPathOfRow(static_cast<int32_t>(wp));
            if (!out || path.empty()) {
                return 0;
            }
            *out += path;
            return 1;
        }
        case WM_TIMER:
            // Other timers go on to the system procedure.
            if (wp == kTimerRowFill || wp == kTimerSelectionStatus) {
                OnTimer(wp);
                return 0;
            }
            break;
        case WM_CONTEXTMENU: {
            HWND header = ListView_GetHeader(list_);
            POINT pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
            RECT hr;
            GetWindowRect(header, &hr);
            // The header is recognised by the window in wp or by a point inside its screen
            // rectangle. Otherwise the row menu opens, with by_mouse false when lp is -1, the
            // value sent when the menu is opened from the keyboard.
            if (reinterpret_cast<HWND>(wp) == header || PtInRect(&hr, pt)) {
                ShowHeaderMenu(pt);
                return 0;
            }
            ShowContextMenu(pt, /*by_mouse=*/lp != -1);
            return 0;
        }
        case WM_KEYDOWN:
            if (wp == VK_DELETE) {
                // Delete removes the selected rows; other keys go on to the system procedure.
                DeleteSelected();
                return 0;
            }
            break;
        case WM_MOUSEMOVE: {
            HWND front = GetForegroundWindow();
            // Remembers the last foreground window outside the list's top-level window; the
            // message still goes on to the system procedure.
            if (front && front != GetAncestor(list_, GA_ROOT)) {
                foreground_before_hover_ = front;
            }
            break;
        }
        default:
            break;
    }
    *handled = false;
    return 0;
}

// --- row worker ----------------------------------------------------------------------------

void CFileListView::ScheduleFill() {
    // Every row drawn without its extras asks; one timer serves a whole screen of them
    // (a timer call is a round trip to the window server under Wine).
    if (!fill_scheduled_) {
        // The timer runs 20 ms from the first request. Requests before it fires change nothing, so
        // a steady stream of requests does not push it back.
        SetTimer(list_, kTimerRowFill, 20, nullptr);
        fill_scheduled_ = true;
    }
}

// Publishes the rows on screen as the worker's next job, with the cache generation, the needed
// extras, and the snapshot and database to read. The request counter moves on, so a job in
// progress stops. Nothing is asked without a window, rows or a database, or for a first-rows
// snapshot.
void CFileListView::RequestFill() {
    // The first rows of a running search get their icons with the whole result: the walk
    // needs the processors until then.
    if (!list_ || !results_ || !db_ || results_->first_rows) {
        return;
    }
    const int32_t top = ListView_GetTopIndex(list_);
    const int32_t per_page = ListView_GetCountPerPage(list_) + 1;
    {
        std::lock_guard<std::mutex> lock(worker_mutex_);
        fill_.top = top;
        // Rows from the top index, one screen plus one, but not past the end and never negative.
        // For example, top 100, 31 rows per page and 120 rows give 20.
        fill_.count = std::max(0, std::min(per_page, RowCount() - top));
        fill_.generation = cache_.Generation();
        fill_.extras = Extras();
        fill_.results = results_;
        fill_.db = db_;
        ++worker_request_;
    }
    worker_cv_.notify_all();
}

// Extras for one record, run on the worker. The icon and type come from shared shell answers or
// from the shell, and the created date and attributes from the file system. The shell call uses
// SHGFI_USEFILEATTRIBUTES, so it answers from the name without opening the file.
RowExtras CFileListView::ComputeExtras(const LoadedDatabase& db,
                                       int32_t record,
                                       uint32_t extras) const {
    RowExtras e;
    const bool folder = db.IsFolder(record);
    std::u16string path = db.PathOfRecord(record);
    if (path.size() == 2 && path[1] == u':') {
        path.push_back(u'\\');
    }
    std::optional<std::u16string> key;
    if (std::optional<RowExtras> known = SharedExtras(db, record, extras, &key)) {
        e = std::move(*known);
    } else {
        SHFILEINFOW sfi = {};
        UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_USEFILEATTRIBUTES;
        // An answer that will be shared is kept for later rows that may want the type, so the type
        // is asked for whenever there is a key.
        if ((extras & kExtraType) || key) {
            flags |= SHGFI_TYPENAME;  // a shared answer is whole
        }
        if (SHGetFileInfoW(W(path), folder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &sfi,
                           sizeof sfi, flags)) {
            e.icon = sfi.iIcon;
            const std::u16string type = reinterpret_cast<const char16_t*>(sfi.szTypeName);
            if (extras & kExtraType) {
                e.type_name = type;
            }
            if (key) {
                shell_info_.Put(*key, ShellInfo{sfi.iIcon, type});
            }
        } else {
            // When the shell gives nothing, the row shows the placeholder icon.
            e.icon = placeholder_icon_.load();
        }
    }
    // With avoid_waking_disks set, nothing is read from the file system, and the created and
    // attributes cells stay empty.
    if ((extras & (kExtraCreated | kExtraAttributes)) && !options_.avoid_waking_disks) {
        WIN32_FIND_DATAW fd = {};
        std::u16string find_path = path;
        if (!find_path.empty() && find_path.back() == u'\\') {
            find_path += u"*";  // a root: its own data is not listed; leave the cells empty
        }
        HANDLE h = FindFirstFileExW(W(find_path), FindExInfoStandard, &fd, FindExSearchNameMatch,
                                    nullptr, 0);
        if (h != INVALID_HANDLE_VALUE) {
            FindClose(h);
            // Only a path searched as itself fills the cells. For a root, find_path ends in "*"
            // and the entry found is something inside it, so nothing is taken from it.
            if (find_path == path) {
                const uint64_t ft =
                    (static_cast<uint64_t>(fd.ftCreationTime.dwHighDateTime) << 32) |
                    fd.ftCreationTime.dwLowDateTime;
                // The creation FILETIME is packed into the database's time form so DateText shows
                // it like the modified date.
                e.created = DateText(PackedTimeFromFileTime(ft));
                e.attributes = AttributesText(fd.dwFileAttributes);
            }
        }
    }
    return e;
}

// Looks up the shell answer shared by records with the same key, made from the lower-case name and
// the folder flag. The key goes to *key even when nothing is found, so the caller can store its
// own answer. Returns nullopt when there is no key or no answer.
std::optional<RowExtras> CFileListView::SharedExtras(const LoadedDatabase& db,
                                                     int32_t record,
                                                     uint32_t extras,
                                                     std::optional<std::u16string>* key) const {
    std::optional<std::u16string> k =
        ShellInfoKey(db.LowerNameOfRecord(record), db.IsFolder(record));
    const std::optional<ShellInfo> known = k ? shell_info_.Find(*k) : std::nullopt;
    if (key) {
        *key = std::move(k);
    }
    if (!known) {
        return std::nullopt;
    }
    RowExtras e;
    e.icon = known->icon;
    if (extras & kExtraType) {
        e.type_name = known->type_name;
    }
    return e;
}

// Fills a row on the UI thread from a shared answer, without the worker, when the shown columns
// need nothing read from disk. The result goes into the cache under its current generation.
bool CFileListView::FillFromShellInfo(int32_t row, RowExtras* out) {
    // Only the icon and the type come from the shell's shared answers: the other extras read
    // the file itself, on the row worker.
    const uint32_t extras = Extras();
    if ((extras & (kExtraCreated | kExtraAttributes)) || !db_) {
        return false;
    }
    const int32_t r = RecordOfRow(row);
    std::optional<RowExtras> e = r >= 0 ? SharedExtras(*db_, r, extras, nullptr) : std::nullopt;
    if (!e) {
        return false;
    }
    cache_.Put(cache_.Generation(), row, *e);
    *out = std::move(*e);
    return true;
}

// Worker thread body. It waits for a request number it has not seen, copies the job, and works
// outside the lock. Before each row it checks for a newer request or for stop, and drops the job
// when either comes. Rows already cached are skipped; a row is redrawn only when the cache keeps
// its extras, and one repaint follows a job that stored any.
void CFileListView::WorkerLoop() {
    // Apartment-threaded COM for the shell calls in ComputeExtras.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(worker_mutex_);
    for (;;) {
        worker_cv_.wait(lock, [&] { return worker_stop_ || worker_request_ != seen; });
        if (worker_stop_) {
            break;
        }
        seen = worker_request_;
        // The copy is taken under the lock; its shared_ptr keeps the snapshot alive for the whole
        // job, even after the view has moved on.
        FillRange job = fill_;
        worker_busy_ = true;
        lock.unlock();
        bool any = false;
        // Detach's empty job has no results or database, so no rows are done.
        for (int32_t i = 0; i < job.count && job.results && job.db; ++i) {
            {
                std::lock_guard<std::mutex> check(worker_mutex_);
                if (worker_request_ != seen || worker_stop_) {
                    break;
                }
            }
            const int32_t row = job.top + i;
            if (row < 0 || static_cast<size_t>(row) >= job.results->records.size() ||
                cache_.Filled(row)) {
                continue;
            }
            const int32_t record = job.results->records[static_cast<size_t>(row)];
            if (record < 0 || record >= job.db->RecordCount()) {
                continue;
            }
            if (cache_.Put(job.generation, row, ComputeExtras(*job.db, record, job.extras))) {
                PostMessageW(list_, LM_REDRAW_ROW, static_cast<WPARAM>(row), 0);
                any = true;
            }
        }
        job = FillRange{};  // lets the snapshot go
        lock.lock();
        // worker_busy_ is cleared under the lock, and notify_all wakes WaitWorkerIdle.
        worker_busy_ = false;
        if (any) {
            PostMessageW(list_, LM_REPAINT, 0, 0);
        }
        worker_cv_.notify_all();
    }
    lock.unlock();
    CoUninitialize();
}

// Waits, calling pump_once between checks, until no sort runs and the worker is not busy. Returns
// false when pump_once fails while waiting for the worker. A failure while waiting for the sort
// only ends that wait; the sort thread is then joined, which blocks until it ends.
bool CFileListView::WaitWorkerIdle(const std::function<bool()>& pump_once) {
    while (sorting_) {
        if (!pump_once()) {
            break;
        }
        Sleep(5);
    }
    if (sort_thread_.joinable()) {
        // The waiting sort is dropped along with it.
        sort_thread_.join();  // its end message may not have been handled
        sorting_ = false;
        pending_sort_.reset();
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(worker_mutex_);
            if (!worker_busy_) {
                return true;
            }
            // Each round waits at most 10 ms before pumping, so the messages the worker posts keep
            // being handled.
            worker_cv_.wait_for(lock, std::chrono::milliseconds(10), [&] { return !worker_busy_; });
            if (!worker_busy_) {
                return true;
            }
        }
        if (!pump_once()) {
            return false;
        }
    }
}

}  // namespace kavo::gui

namespace kavo::gui {

// --- thumbnail view ------------------------------------------------------------------------

void CFileListView::SetThumbnails(bool on, int size) {
    // Turns the thumbnail view on or off, with the size clamped to 32..256 (300 becomes 256). Made
    // thumbnails are dropped, and the loader is started or stopped; SetZoom then measures the rows
    // again.
    thumbnails_ = on;
    thumb_size_ = std::clamp(size, 32, 256);
    thumbs_.clear();
    if (on) {
        if (!large_images_) {
            SHFILEINFOW info = {};
            // The large system image list supplies the icon shown while a row has no thumbnail; it
            // is fetched once.
            large_images_ = reinterpret_cast<HIMAGELIST>(SHGetFileInfoW(
                L"C:\\", 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_LARGEICON));
        }
        StartThumbnailLoader();
    } else {
        StopThumbnailLoader();
    }
    SetZoom(zoom_);  // the rows are measured again
}

// Starts the loader thread unless one already runs. The thread gets the queue's raw pointer, so
// the queue stays alive until StopThumbnailLoader has joined the thread. The thumbnail size is
// fixed when the thread starts.
void CFileListView::StartThumbnailLoader() {
    if (thumb_queue_) {
        return;
    }
    thumb_queue_ = std::make_unique<ThumbnailQueue>();
    ThumbnailQueue* queue = thumb_queue_.get();
    HWND list = list_;
    const int size = thumb_size_;
    // The loader never waits for the list: it takes rows from the queue and leaves pixels,
    // and ends when the queue is closed.
    thumb_thread_ = std::thread([queue, list, size] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        while (std::optional<ThumbnailTask> task = queue->Next()) {
            // The list is told only when Made says so.
            if (queue->Made(*task, ShellThumbnailPixels(task->path, size))) {
                PostMessageW(list, LM_THUMBNAILS_MADE, 0, 0);
            }
        }
        CoUninitialize();
    });
}

// Closing the queue ends the loader's loop; the join waits for the thumbnail in progress.
void CFileListView::StopThumbnailLoader() {
    if (thumb_queue_) {
        thumb_queue_->Close();
    }
    if (thumb_thread_.joinable()) {
        thumb_thread_.join();
    }
    thumb_queue_.reset();
    thumbs_.clear();
}

// Runs on LM_THUMBNAILS_MADE. It turns each made pixel buffer into a 32-bit top-down DIB, stores
// it by row, and redraws that row.
void CFileListView::OnThumbnailsMade() {
    if (!thumb_queue_) {
        return;
    }
    for (ThumbnailResult& r : thumb_queue_->TakeMade()) {
        Thumb t;
        if (!r.pixels.Empty()) {
            std::vector<uint8_t>& px = r.pixels.bgra;
            const ThumbnailState state = ClassifyThumbnail(px);
            // Alpha blending wants premultiplied colours; opaque images are copied as they are.
            if (state == ThumbnailState::kStraightAlpha) {
                // Premultiplication: a pixel with alpha 128 and a colour value of 200 becomes 200
                // * 128 / 255 = 100.
                for (size_t i = 0; i + 3 < px.size(); i += 4) {
                    const unsigned a = px[i + 3];
                    for (size_t c = 0; c < 3; ++c) {
                        px[i + c] = static_cast<uint8_t>(px[i + c] * a / 255);
                    }
                }
            }
            BITMAPINFO bi = {};
            bi.bmiHeader.biSize = sizeof bi.bmiHeader;
            bi.bmiHeader.biWidth = r.pixels.width;
            // A negative height makes a top-down DIB, so the first row of px is the top of the
            // image.
            bi.bmiHeader.biHeight = -r.pixels.height;
            bi.bmiHeader.biPlanes = 1;
            bi.bmiHeader.biBitCount = 32;
            bi.bmiHeader.biCompression = BI_RGB;
            void* bits = nullptr;
            HBITMAP dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (dib && bits) {
                memcpy(bits, px.data(), px.size());
                t.bitmap.Reset(dib);
                t.width = r.pixels.width;
                t.height = r.pixels.height;
                // Only opaque images are copied with BitBlt when drawn; the others are
                // alpha-blended.
                t.blend = state != ThumbnailState::kOpaque;
            }
        }
        // A row without a thumbnail keeps its icon, and is not asked for again.
        thumbs_[r.row] = std::move(t);
        ListView_RedrawItems(list_, r.row, r.row);
    }
}

// Draws a row's thumbnail in the name cell, or the large icon in its place, both positioned by
// ThumbnailPosition. A row with no entry yet is asked of the loader at each drawing. A row whose
// result had no pixels has an entry, so it only gets its icon.
void CFileListView::DrawThumbnail(HDC dc, int32_t row, const RECT& cell, int icon) {
    const auto found = thumbs_.find(row);
    const int icon_size = GetSystemMetrics(SM_CXICON);
    if (found == thumbs_.end() && thumb_queue_) {
        thumb_queue_->Want(row, FullPathOfRow(row));
    }
    const CellRect at{cell.left, cell.top, cell.right, cell.bottom};
    if (found != thumbs_.end() && found->second.bitmap) {
        const Thumb& t = found->second;
        const CellPoint p = ThumbnailPosition(at, thumb_size_, t.width, t.height, icon_size);
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, t.bitmap.Get());
        if (t.blend) {
            // Per-pixel alpha at full constant alpha; this wants premultiplied colours, which
            // OnThumbnailsMade made.
            BLENDFUNCTION bf = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
            AlphaBlend(dc, p.x, p.y, t.width, t.height, mem, 0, 0, t.width, t.height, bf);
        } else {
            BitBlt(dc, p.x, p.y, t.width, t.height, mem, 0, 0, SRCCOPY);
        }
        SelectObject(mem, old);
        DeleteDC(mem);
        return;
    }
    // The icon is placed as a thumbnail of the icon's own size would be.
    const CellPoint p = ThumbnailPosition(at, thumb_size_, icon_size, icon_size, icon_size);
    if (large_images_) {
        ImageList_DrawEx(large_images_, icon, dc, p.x, p.y, icon_size, icon_size, CLR_NONE,
                         CLR_NONE, ILD_TRANSPARENT);
    }
}

}  // namespace kavo::gui
