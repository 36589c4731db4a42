/*
 * The Windows side of a completion popup. CAcList owns a non-activating topmost popup window and
 * draws rows_ using the AcListState highlight and scroll top. It reports choices and closing to
 * the edit by sending ACM_CHOSEN and ACM_CLOSED. The edit drives it: Show fills, places and shows
 * the popup and installs a thread mouse hook, OnKey forwards keys, and Hide removes the hook and
 * hides the window. Window messages reach the object through WindowProc, which finds it by the
 * pointer stored in GWLP_USERDATA at WM_NCCREATE. After each state change the scroll bar is synced
 * and the window is invalidated.
 */
#include <windows.h>

#include <windowsx.h>

#include <algorithm>

#include "gui/search_box/ac_list_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

constexpr wchar_t kClassName[] = L"AcList";

// The popup whose hook is installed: a thread hook carries no data of its own. The popups
// live on the UI thread only.
thread_local CAcList* g_hooked = nullptr;

// Joins the rows with newlines; Show sets the result as the popup window's text.
std::u16string JoinedRows(const std::vector<std::u16string>& rows) {
    std::u16string text;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            text += u'\n';
        }
        text += rows[i];
    }
    return text;
}

}  // namespace

CAcList::CAcList(char16_t trigger, std::unique_ptr<IAcSource> source)
    : trigger_(trigger), source_(std::move(source)) {}

// The hook is removed before the window. DestroyWindow then runs HandleMessage's WM_NCDESTROY
// case, which clears hwnd_ and the stored pointer while this object still exists.
CAcList::~CAcList() {
    if (hook_) {
        UnhookWindowsHookEx(hook_);
        if (g_hooked == this) {
            g_hooked = nullptr;
        }
    }
    if (hwnd_) {
        DestroyWindow(hwnd_);
    }
}

bool CAcList::CreateWindowOnce(HWND edit) {
    if (hwnd_) {
        return true;
    }
    // Registration happens once per process. A failed registration is remembered, so every later
    // call returns false without retrying.
    static const bool registered = [] {
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof wc;
        wc.style = CS_DROPSHADOW;
        wc.lpfnWndProc = &CAcList::WindowProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = nullptr;
        wc.lpszClassName = kClassName;
        return RegisterClassExW(&wc) != 0;
    }();
    if (!registered) {
        return false;
    }
    // Owned by the edit's top-level window: it stays above it and goes with it.
    hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, kClassName, L"",
                            WS_POPUP | WS_BORDER | WS_VSCROLL, 0, 0, 10, 10,
                            GetAncestor(edit, GA_ROOT), nullptr, GetModuleHandleW(nullptr), this);
    return hwnd_ != nullptr;
}

void CAcList::Show(HWND edit,
                   HFONT font,
                   const std::vector<std::u16string>& rows,
                   int trigger_right) {
    edit_ = edit;
    font_ = font;
    // An empty row list hides the popup, and ACM_CLOSED is sent only if it was visible.
    if (rows.empty() || !CreateWindowOnce(edit)) {
        Hide();
        return;
    }
    // Rows identical to the ones already shown keep the highlight and scroll top. A different
    // list, or a hidden popup, starts from Reset.
    const bool same_rows = visible_ && rows == rows_;
    rows_ = rows;
    if (!same_rows) {
        state_.Reset(static_cast<int>(rows_.size()));
    }
    SetWindowTextW(hwnd_, W(JoinedRows(rows_)));

    HDC dc = GetDC(hwnd_);
    HGDIOBJ old = SelectObject(dc, font_);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    int widest = 0;
    for (const std::u16string& r : rows_) {
        SIZE size = {};
        GetTextExtentPoint32W(dc, W(r), static_cast<int>(r.size()), &size);
        widest = std::max<int>(widest, size.cx);
    }
    SelectObject(dc, old);
    ReleaseDC(hwnd_, dc);
    // Each row is the font's height plus 4 pixels. RowAt, OnPaint and the popup's height all use
    // this value.
    row_height_ = tm.tmHeight + 4;

    RECT client = {};
    GetClientRect(edit, &client);
    POINT top_left = {client.left, client.top};
    POINT bottom_right = {client.right, client.bottom};
    ClientToScreen(edit, &top_left);
    ClientToScreen(edit, &bottom_right);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    // The work area of the monitor nearest the edit bounds the placement.
    GetMonitorInfoW(MonitorFromWindow(edit, MONITOR_DEFAULTTONEAREST), &mi);

    AcPlacementInput in;
    in.trigger_right = trigger_right;
    in.edit_top = top_left.y;
    in.edit_bottom = bottom_right.y;
    in.widest_text = widest;
    in.count = static_cast<int>(rows_.size());
    in.row_height = row_height_;
    in.scroll_bar_width = GetSystemMetrics(SM_CXVSCROLL);
    in.work_left = mi.rcWork.left;
    in.work_top = mi.rcWork.top;
    in.work_right = mi.rcWork.right;
    in.work_bottom = mi.rcWork.bottom;
    const AcPlacement p = PlaceAcPopup(in);
    scroll_bar_ = p.scroll_bar;
    // scroll_bar_ must be set before SyncScrollBar, which shows or hides the bar according to it.
    SyncScrollBar();
    // The size holds the one-pixel border on each side.
    SetWindowPos(hwnd_, HWND_TOPMOST, p.x, p.y, p.width, p.height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    Invalidate();
    visible_ = true;
    // The hook is installed once per showing. g_hooked is set to this popup so MouseHook, which
    // receives no object pointer, can reach it; a second popup's Show overwrites it.
    if (!hook_) {
        hook_ = SetWindowsHookExW(WH_MOUSE, &CAcList::MouseHook, nullptr, GetCurrentThreadId());
        g_hooked = this;
    }
}

// Hide unhooks even when the popup is already hidden, but sends ACM_CLOSED only when it goes from
// visible to hidden.
void CAcList::Hide() {
    if (hook_) {
        UnhookWindowsHookEx(hook_);
        hook_ = nullptr;
        if (g_hooked == this) {
            g_hooked = nullptr;
        }
    }
    if (!visible_) {
        return;
    }
    visible_ = false;
    ShowWindow(hwnd_, SW_HIDE);
    if (edit_) {
        SendMessageW(edit_, ACM_CLOSED, 0, 0);
    }
}

std::u16string CAcList::Row(int row) const {
    return row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)]
                                                               : std::u16string();
}

// The return value says whether the key was consumed: false while hidden, and true otherwise, even
// for a key that only moved the highlight.
bool CAcList::OnKey(AcKey key) {
    if (!visible_) {
        return false;
    }
    const AcKeyResult r = state_.OnKey(key);
    // A chosen row sends ACM_CHOSEN and hides. Escape, or Enter with no highlight, only hides, and
    // any other key redraws.
    if (r.choose >= 0) {
        Choose(r.choose);
    } else if (r.hide) {
        Hide();
    } else {
        SyncScrollBar();
        Invalidate();
    }
    return true;
}

void CAcList::OnWheel(int delta) {
    UINT lines = 3;
    // lines starts at 3 before the query.
    SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0);
    wheel_accumulated_ += delta;
    // A very large lines value, such as the page-scroll setting, is treated as one page of 12
    // rows. With 3 lines, a notch of 120 scrolls 3 rows up, and -60 scrolls one row down with -20
    // kept.
    const int rows =
        WheelRows(wheel_accumulated_, lines > 1000 ? kAcVisibleRows : static_cast<int>(lines));
    if (rows != 0) {
        state_.ScrollBy(rows);
        SyncScrollBar();
        Invalidate();
    }
}

void CAcList::Choose(int row) {
    const std::u16string text = Row(row);
    // Row returns an empty string for an index out of range. An empty text hides without sending
    // ACM_CHOSEN, except at row 0, which is sent even when empty.
    if (text.empty() && row != 0) {
        Hide();
        return;
    }
    // The edit replaces its word and hides the popups.
    SendMessageW(edit_, ACM_CHOSEN, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(W(text)));
    Hide();
}

void CAcList::SyncScrollBar() {
    if (!hwnd_) {
        return;
    }
    ShowScrollBar(hwnd_, SB_VERT, scroll_bar_);
    if (!scroll_bar_) {
        return;
    }
    // The range covers the row indices and the page the 12 visible rows, so the thumb position
    // equals state_.Top().
    SCROLLINFO si = {};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = state_.Count() - 1;
    si.nPage = kAcVisibleRows;
    si.nPos = state_.Top();
    SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
}

void CAcList::Invalidate() {
    if (hwnd_) {
        InvalidateRect(hwnd_, nullptr, FALSE);
    }
}

void CAcList::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd_, &ps);
    RECT client = {};
    GetClientRect(hwnd_, &client);
    // The whole client area is filled here because WM_ERASEBKGND is answered without erasing.
    FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
    HGDIOBJ old = SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    // Only the visible rows starting at Top() are drawn, each row_height_ tall, measured from the
    // client top.
    for (int i = 0; i < kAcVisibleRows; ++i) {
        const int row = state_.Top() + i;
        if (row >= state_.Count()) {
            break;
        }
        RECT r = {client.left, client.top + i * row_height_, client.right,
                  client.top + (i + 1) * row_height_};
        const bool lit = row == state_.Highlight();
        if (lit) {
            FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        SetTextColor(dc, GetSysColor(lit ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text = r;
        text.left += kAcTextMargin;
        const std::u16string& s = rows_[static_cast<size_t>(row)];
        DrawTextW(dc, W(s), static_cast<int>(s.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    SelectObject(dc, old);
    EndPaint(hwnd_, &ps);
}

void CAcList::OnMouseMove(int y) {
    const int row = state_.RowAt(y, row_height_);
    // Positions below the visible rows give -1 and leave the highlight unchanged.
    if (row != state_.Highlight() && row >= 0) {
        state_.SetHighlight(row);
        Invalidate();
    }
}

void CAcList::OnClick(int y) {
    const int row = state_.RowAt(y, row_height_);
    if (row >= 0) {
        Choose(row);
    }
}

void CAcList::OnVScroll(int code) {
    switch (code) {
        case SB_LINEUP:
            state_.ScrollBy(-1);
            break;
        case SB_LINEDOWN:
            state_.ScrollBy(1);
            break;
        case SB_PAGEUP:
            state_.ScrollBy(-kAcVisibleRows);
            break;
        case SB_PAGEDOWN:
            state_.ScrollBy(kAcVisibleRows);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION: {
            SCROLLINFO si = {};
            si.cbSize = sizeof si;
            si.fMask = SIF_TRACKPOS;
            GetScrollInfo(hwnd_, SB_VERT, &si);
            // nTrackPos is a row index, because the scroll range is the rows; ScrollTo clamps it
            // to 0 ... MaxTop().
            state_.ScrollTo(si.nTrackPos);
            break;
        }
        // Other codes, such as SB_ENDSCROLL, return before the sync and redraw.
        default:
            return;
    }
    SyncScrollBar();
    Invalidate();
}

// A button press on any window of this thread other than the popup or its edit hides the popup.
// The hook always returns CallNextHookEx's result, so it never swallows the click.
LRESULT CALLBACK CAcList::MouseHook(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && g_hooked) {
        switch (wp) {
            case WM_LBUTTONDOWN:
            case WM_RBUTTONDOWN:
            case WM_MBUTTONDOWN:
            case WM_NCLBUTTONDOWN:
            case WM_NCRBUTTONDOWN:
            case WM_NCMBUTTONDOWN: {
                const auto* m = reinterpret_cast<const MOUSEHOOKSTRUCT*>(lp);
                CAcList* self = g_hooked;
                if (m->hwnd != self->hwnd_ && m->hwnd != self->edit_) {
                    self->Hide();
                }
                break;
            }
            default:
                break;
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT CALLBACK CAcList::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Messages before WM_NCCREATE, and after WM_NCDESTROY clears the pointer, go straight to
    // DefWindowProcW. Setting hwnd_ here makes it valid before CreateWindowExW returns.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        static_cast<CAcList*>(cs->lpCreateParams)->hwnd_ = hwnd;
    }
    auto* self = reinterpret_cast<CAcList*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->HandleMessage(msg, wp, lp);
}

LRESULT CAcList::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;  // the edit keeps the focus
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return 1;
        case WM_MOUSEMOVE:
            OnMouseMove(GET_Y_LPARAM(lp));
            return 0;
        case WM_LBUTTONDOWN:
            OnClick(GET_Y_LPARAM(lp));
            return 0;
        case WM_MOUSEWHEEL:
            OnWheel(GET_WHEEL_DELTA_WPARAM(wp));
            return 0;
        case WM_VSCROLL:
            OnVScroll(LOWORD(wp));
            return 0;
        // The list-box count and selection queries are answered from the popup's state; a hidden
        // popup reports 0 rows and LB_ERR.
        case LB_GETCOUNT:
            return visible_ ? static_cast<LRESULT>(rows_.size()) : 0;
        case LB_GETCURSEL:
            return visible_ ? state_.Highlight() : LB_ERR;
        case WM_NCDESTROY: {
            // hwnd_ is copied before it is cleared so the default handler still gets the real
            // handle. Resetting visible_ keeps Hide from touching the destroyed window, and a
            // later Show creates a new one through CreateWindowOnce.
            const HWND hwnd = hwnd_;
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            hwnd_ = nullptr;
            visible_ = false;
            return DefWindowProcW(hwnd, msg, wp, lp);
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

}  // namespace kavo::gui
