/*
 * Runs the main preview window: it registers and creates the top-level window, routes its messages
 * through WndProc to Handle, and shows the file named by the settings' File value. A dropped file,
 * a path handed over by WM_COPYDATA or a reload message sets that value and calls RequestLoad,
 * whose gate loads at once or arms a timer. LoadFile then closes the old view, picks a new one
 * with ChooseView and lays it out. view_ points either to the lister view, made once on the first
 * load, or to owned_view_; scrolling and painting go through the view when it has no child window.
 */
#include "previewer/preview_window_win.h"

#include <gdiplus.h>
#include <shellapi.h>
#include <shlwapi.h>
#include <windowsx.h>

#include <cstring>

#include "platform/wide_win.h"
#include "previewer/resource.h"
#include "previewer/texts.h"

namespace kavo::preview {

using win::W;

namespace {

const wchar_t kClassName[] = L"KvView_Main_Window";

// The window's answers to the view choice.
class WindowViewFacts : public ViewFacts {
  public:
    WindowViewFacts(CListerView& lister) : lister_(lister) {}
    // The attributes are read once here and kept for IsFolder.
    bool Exists(const std::u16string& path) override {
        attributes_ = ::GetFileAttributesW(W(path));
        return attributes_ != INVALID_FILE_ATTRIBUTES;
    }
    bool ListerShows(const std::u16string& path) override { return lister_.TryShow(path); }
    // IsFolder ignores its argument and answers from the attributes that the last Exists call
    // read, so Exists must run first on the same path.
    bool IsFolder(const std::u16string&) override {
        return (attributes_ & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    bool LooksBinary(const std::u16string& path) override {
        // A reader is opened on each call and closed when the call returns.
        const std::unique_ptr<FileReader> reader = OpenFileReader(path);
        return preview::LooksBinary(reader.get());
    }

  private:
    CListerView& lister_;
    DWORD attributes_ = INVALID_FILE_ATTRIBUTES;
};

// Posts, without waiting, to each top-level window of that class; returning TRUE keeps the
// enumeration going so that every one of them is told. The lParam carries the visibility as 1 or
// 0.
BOOL CALLBACK PostToMainWindow(HWND hwnd, LPARAM visible) {
    wchar_t name[64];
    if (::GetClassNameW(hwnd, name, 64) && ::lstrcmpW(name, L"Kavo_Main_Window") == 0) {
        ::PostMessageW(hwnd, UM_PREVIEWER_VISIBILITY, static_cast<WPARAM>(visible), 0);
    }
    return TRUE;
}

INT_PTR CALLBACK AboutProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            ::SetWindowTextW(dlg, W(Text(u"ABOUT.Caption")));
            ::SetDlgItemTextW(dlg, IDC_ABOUT_VERSION, W(Text(u"ABOUT.Version")));
            ::SetDlgItemTextW(dlg, IDC_ABOUT_TEXT, W(Text(u"ABOUT.Text")));
            ::SetDlgItemTextW(dlg, IDOK, W(Text(u"ABOUT.OK")));
            return TRUE;
        case WM_COMMAND:
            // OK, and Cancel (Esc or the close box), end the dialog with their own id.
            if (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) {
                ::EndDialog(dlg, LOWORD(wp));
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

// The menu's texts come from the text table, by the item's command.
void TranslateMenu(HMENU menu) {
    const struct {
        UINT position_or_id;
        bool by_position;
        const char16_t* key;
    } items[] = {
        {0, true, u"MENU.File"}, {IDM_EXIT, false, u"MENU.Exit"},
        {1, true, u"MENU.View"}, {IDM_ALWAYS_ON_TOP, false, u"MENU.AlwaysOnTop"},
        {2, true, u"MENU.Help"}, {IDM_ABOUT, false, u"MENU.About"},
    };
    for (const auto& item : items) {
        const std::u16string text = Text(item.key);
        if (item.by_position) {
            // Top-level popups have no command id, so they are found by position, and the popup
            // handle is passed back as the new item so it stays attached.
            HMENU popup = ::GetSubMenu(menu, static_cast<int>(item.position_or_id));
            ::ModifyMenuW(menu, item.position_or_id, MF_BYPOSITION | MF_POPUP,
                          reinterpret_cast<UINT_PTR>(popup), W(text));
        } else {
            ::ModifyMenuW(menu, item.position_or_id, MF_BYCOMMAND | MF_STRING, item.position_or_id,
                          W(text));
        }
    }
}

}  // namespace

void TellMainWindows(bool visible) {
    ::EnumWindows(PostToMainWindow, visible ? 1 : 0);
}

PreviewWindow::PreviewWindow(ViewerSettings settings, std::u16string program_folder)
    : settings_(std::move(settings)), program_folder_(std::move(program_folder)) {}

// The view is closed before the views are freed, the lister after the owned view, and GDI+ is shut
// down only after both.
PreviewWindow::~PreviewWindow() {
    if (view_) {
        view_->Close();
    }
    owned_view_.reset();
    lister_.reset();
    if (gdiplus_token_) {
        Gdiplus::GdiplusShutdown(gdiplus_token_);
    }
}

bool PreviewWindow::Register(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.hInstance = instance;
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(IDI_KVVIEW));
    wc.hIconSm = wc.hIcon;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszMenuName = MAKEINTRESOURCEW(IDC_KVVIEW);
    wc.lpszClassName = kClassName;
    return ::RegisterClassExW(&wc) != 0;
}

// The screen's vertical DPI feeds the first placement. `this` is passed as the create parameter so
// that WndProc can bind the object during WM_NCCREATE.
bool PreviewWindow::Create(HINSTANCE instance) {
    HDC screen = ::GetDC(nullptr);
    const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
    const Placement p =
        InitialPlacement(::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN), dpi);
    hwnd_ =
        ::CreateWindowExW(0, kClassName, L"KvView", WS_OVERLAPPEDWINDOW | WS_VSCROLL, p.left, p.top,
                          p.right - p.left, p.bottom - p.top, nullptr, nullptr, instance, this);
    if (hwnd_) {
        ::ShowScrollBar(hwnd_, SB_VERT, TRUE);
        TranslateMenu(::GetMenu(hwnd_));
        ::DrawMenuBar(hwnd_);
    }
    return hwnd_ != nullptr;
}

LRESULT CALLBACK PreviewWindow::WndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // WM_NCCREATE is the first message that carries the create parameters; messages that come
    // before it find null user data and go to DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lp);
        auto* self = static_cast<PreviewWindow*>(cs->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<PreviewWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self == nullptr) {
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->Handle(msg, wp, lp);
}

LRESULT PreviewWindow::Handle(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            return OnCreate();
        case WM_SIZE:
            OnSize();
            return 0;
        case WM_SETFOCUS:
            OnSetFocus();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return OnEraseBackground(msg, wp, lp);
        case WM_SHOWWINDOW:
            OnShowWindow(wp != 0, lp);
            // WM_SHOWWINDOW also goes on to DefWindowProcW after being handled.
            break;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_DESTROY:
            // Plugin and control windows are closed while their parents still exist.
            if (view_) {
                view_->Close();
                view_ = nullptr;
            }
            // Then the user data is cleared, so WM_NCDESTROY and any later message go to
            // DefWindowProcW.
            owned_view_.reset();
            ::SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
            ::PostQuitMessage(0);
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wp));
            return 0;
        case WM_TIMER:
            OnTimer(wp);
            return 0;
        case WM_VSCROLL:
            OnVScroll(LOWORD(wp));
            return 0;
        case WM_MOUSEWHEEL:
            OnMouseWheel(GET_WHEEL_DELTA_WPARAM(wp));
            return 0;
        case WM_DROPFILES:
            OnDropFiles(reinterpret_cast<HDROP>(wp));
            return 0;
        case UM_PREVIEW_RELOAD:
            RequestLoad();
            return 0;
        case WM_COPYDATA:
            // A WM_COPYDATA sender gets TRUE only when the path was accepted.
            return OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lp)) ? TRUE : FALSE;
        default:
            break;
    }
    return ::DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT PreviewWindow::OnCreate() {
    ::DragAcceptFiles(hwnd_, TRUE);
    Gdiplus::GdiplusStartupInput input;
    // GDI+ starts before any view draws; the token is kept for GdiplusShutdown in the destructor.
    Gdiplus::GdiplusStartup(&gdiplus_token_, &input, nullptr);
    menu_font_ = CreateMenuFont();
    caption_font_ = CreateCaptionFont();
    return 0;
}

void PreviewWindow::OnSize() {
    Layout();
}

void PreviewWindow::OnSetFocus() {
    if (view_ && view_->GetChildWindow()) {
        ::SetFocus(view_->GetChildWindow());
    }
}

void PreviewWindow::OnPaint() {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(hwnd_, &ps);
    ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
    if (view_) {
        RECT client;
        ::GetClientRect(hwnd_, &client);
        // The view returns the rectangle it drew. That area is clipped out and the rest of the
        // update area is filled with the window colour; when the rectangle is empty nothing is
        // filled here.
        const RECT drawn = view_->Paint(dc, client);
        if (!::IsRectEmpty(&drawn)) {
            ::ExcludeClipRect(dc, drawn.left, drawn.top, drawn.right, drawn.bottom);
            ::FillRect(dc, &ps.rcPaint, ::GetSysColorBrush(COLOR_WINDOW));
        }
    }
    ::EndPaint(hwnd_, &ps);
}

LRESULT PreviewWindow::OnEraseBackground(UINT msg, WPARAM wp, LPARAM lp) {
    if (view_ == nullptr || view_->WantsBackgroundErase()) {
        return ::DefWindowProcW(hwnd_, msg, wp, lp);
    }
    // Returning 1 reports the background as erased without drawing it.
    return 1;
}

void PreviewWindow::OnShowWindow(bool shown, LPARAM status) {
    // A status of 0 means the window was shown by a ShowWindow call. The flag is cleared first, so
    // the saved placement is applied only once.
    if (!shown || status != 0 || !placement_pending_) {
        return;
    }
    placement_pending_ = false;
    ApplySavedPlacement();
}

void PreviewWindow::ApplySavedPlacement() {
    const std::optional<Placement> saved = settings_.WindowPlacement();
    if (!saved) {
        return;
    }
    // The saved placement is passed through PlacementToApply together with the current screen
    // size.
    const Placement p =
        PlacementToApply(*saved, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN));
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    wp.showCmd = static_cast<UINT>(p.show);
    wp.rcNormalPosition = RECT{p.left, p.top, p.right, p.bottom};
    ::SetWindowPlacement(hwnd_, &wp);
    // The toggle flips the flag: start from the opposite of the saved one.
    always_on_top_ = !settings_.AlwaysOnTop();
    ToggleAlwaysOnTop();
}

// The new state is shown in the menu, applied to the window and saved in the settings.
void PreviewWindow::ToggleAlwaysOnTop() {
    always_on_top_ = !always_on_top_;
    ::CheckMenuItem(::GetMenu(hwnd_), IDM_ALWAYS_ON_TOP,
                    MF_BYCOMMAND | (always_on_top_ ? MF_CHECKED : MF_UNCHECKED));
    ::SetWindowPos(hwnd_, always_on_top_ ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
    settings_.SetAlwaysOnTop(always_on_top_);
}

void PreviewWindow::SavePlacement() {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    if (!::GetWindowPlacement(hwnd_, &wp)) {
        return;
    }
    RECT r = wp.rcNormalPosition;
    // A normal window saves its current window rectangle; a maximized or minimized one keeps its
    // restore rectangle.
    if (wp.showCmd == SW_SHOWNORMAL) {
        ::GetWindowRect(hwnd_, &r);
    }
    settings_.SetWindowPlacement(
        Placement{static_cast<int>(wp.showCmd), r.left, r.top, r.right, r.bottom});
}

void PreviewWindow::OnClose() {
    // The placement is saved first, while the window still exists to be asked.
    SavePlacement();
    ::DestroyWindow(hwnd_);
}

void PreviewWindow::OnCommand(int id) {
    switch (id) {
        case IDM_EXIT:
            ::DestroyWindow(hwnd_);
            break;
        case IDM_ALWAYS_ON_TOP:
            ToggleAlwaysOnTop();
            break;
        case IDM_ABOUT:
            ::DialogBoxW(reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE)),
                         MAKEINTRESOURCEW(IDD_ABOUTBOX), hwnd_, AboutProc);
            break;
        default:
            break;
    }
}

void PreviewWindow::OnTimer(UINT_PTR id) {
    if (id != kLoadTimer) {
        return;
    }
    ::KillTimer(hwnd_, kLoadTimer);
    load_gate_.Fired();
    LoadFile();
}

void PreviewWindow::RequestLoad() {
    // The gate answers, from the tick count, how many milliseconds to wait. With 0 the load runs
    // now and any pending timer is stopped so it cannot load again; otherwise SetTimer with the
    // same id replaces a running timer, so a burst of requests ends in one load.
    const int64_t wait = load_gate_.OnRequest(static_cast<int64_t>(::GetTickCount64()));
    if (wait == 0) {
        ::KillTimer(hwnd_, kLoadTimer);
        LoadFile();
        return;
    }
    ::SetTimer(hwnd_, kLoadTimer, static_cast<UINT>(wait), nullptr);
}

void PreviewWindow::SetTitle() {
    std::u16string title = TitleText(shown_path_);
    RECT rc;
    ::GetWindowRect(hwnd_, &rc);
    // The space for the title is the window width less 144 pixels, at least 1.
    const int width = rc.right - rc.left - 144;
    HDC dc = ::GetDC(hwnd_);
    const HGDIOBJ old = ::SelectObject(dc, caption_font_.Get());
    title.resize(title.size() + MAX_PATH, u'\0');  // room PathCompactPath may need for "..."
    ::PathCompactPathW(dc, W(title.data()), static_cast<UINT>(width > 0 ? width : 1));
    ::SelectObject(dc, old);
    ::ReleaseDC(hwnd_, dc);
    // PathCompactPathW shortens the path in place to fit that width in the caption font; the
    // string is then cut at its first NUL.
    title.resize(std::char_traits<char16_t>::length(title.c_str()));
    ::SetWindowTextW(hwnd_, W(title));
}

void PreviewWindow::LoadFile() {
    const std::u16string path = settings_.File();
    // A request for the path already on show does nothing.
    if (shown_path_set_ && path == shown_path_) {
        return;
    }
    shown_path_ = path;
    shown_path_set_ = true;
    if (view_) {
        view_->Close();
        view_ = nullptr;
    }
    owned_view_.reset();
    if (!lister_) {
        const std::u16string& ini = settings_.IniFile();
        // The lister ini sits in the folder of the settings ini: "C:\a\kvview.ini" gives
        // "C:\a\kvview.listers.ini", and a name without a backslash gives just
        // "kvview.listers.ini", because rfind's npos + 1 is 0.
        lister_ = std::make_unique<CListerView>(
            settings_.ListerFolder(program_folder_),
            ini.substr(0, ini.rfind(u'\\') + 1) + u"kvview.listers.ini");
        lister_->Create(hwnd_);
    }
    SetTitle();
    ::SetScrollPos(hwnd_, SB_VERT, 0, TRUE);
    {
        RECT client;
        ::GetClientRect(hwnd_, &client);
        // The loading text is drawn straight to the window before ChooseView, which may call the
        // plugins' ListLoad.
        HDC dc = ::GetDC(hwnd_);
        ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
        const HGDIOBJ old = ::SelectObject(dc, menu_font_.Get());
        ::SetBkMode(dc, TRANSPARENT);
        const std::u16string text = Text(u"VIEW.Loading") + path + u" ...";
        ::TextOutW(dc, 3, 0, W(text), static_cast<int>(text.size()));
        ::SelectObject(dc, old);
        ::ReleaseDC(hwnd_, dc);
    }
    WindowViewFacts facts(*lister_);
    // ChooseView may call ListerShows, so a kLister choice means the lister view already holds a
    // plugin window for this path.
    const ViewChoice choice = ChooseView(path, facts);
    if (choice.kind == ViewKind::kLister) {
        view_ = lister_.get();
    } else {
        owned_view_ = CreateView(choice, hwnd_);
        owned_view_->Create(hwnd_);
        view_ = owned_view_.get();
    }
    view_->Load(path);
    Layout();
    ::InvalidateRect(hwnd_, nullptr, TRUE);
    ::UpdateWindow(hwnd_);
    // Focus moves to the child window only while this window is in the foreground.
    if (view_->GetChildWindow() && ::GetForegroundWindow() == hwnd_) {
        ::SetFocus(view_->GetChildWindow());
    }
    ::OutputDebugStringW(W(u"KvView: shown " + path + u"\n"));
}

void PreviewWindow::Layout() {
    if (view_ == nullptr) {
        return;
    }
    RECT client;
    ::GetClientRect(hwnd_, &client);
    // A child window fills the client area with no scroll bar; the client rectangle is read again
    // because hiding the bar widens it.
    if (HWND child = view_->GetChildWindow()) {
        ::ShowScrollBar(hwnd_, SB_VERT, FALSE);
        ::GetClientRect(hwnd_, &client);
        ::MoveWindow(child, 0, 0, client.right, client.bottom, TRUE);
        return;
    }
    const ScrollRange r = view_->GetScrollRange(client.right, client.bottom);
    // The bar is needed when the view is longer than a page: with max 500 and page 200 it is
    // shown, with page 600 it is hidden.
    const bool needed = r.page < r.max;
    // The range is set either way: a scroll bar left with a range may be shown again by a
    // later change of its position.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    si.nMax = needed ? r.max : 0;
    si.nPage = needed ? static_cast<UINT>(r.page) : 0;
    ::SetScrollInfo(hwnd_, SB_VERT, &si, needed);
    ::ShowScrollBar(hwnd_, SB_VERT, needed);
}

void PreviewWindow::ScrollToPosition(int pos) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_POS;
    ::GetScrollInfo(hwnd_, SB_VERT, &si);
    const int old = si.nPos;
    si.fMask = SIF_POS;
    si.nPos = pos;
    ::SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
    ::GetScrollInfo(hwnd_, SB_VERT, &si);
    if (si.nPos != old && view_) {
        view_->ScrollTo(si.nPos);
        ::InvalidateRect(hwnd_, nullptr, TRUE);
    }
}

void PreviewWindow::OnVScroll(int code) {
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ::GetScrollInfo(hwnd_, SB_VERT, &si);
    ScrollRequest req = ScrollRequest::kOther;
    switch (code) {
        case SB_LINEUP:
            req = ScrollRequest::kLineUp;
            break;
        case SB_LINEDOWN:
            req = ScrollRequest::kLineDown;
            break;
        case SB_PAGEUP:
            req = ScrollRequest::kPageUp;
            break;
        case SB_PAGEDOWN:
            req = ScrollRequest::kPageDown;
            break;
        case SB_THUMBTRACK:
            req = ScrollRequest::kTrack;
            break;
        case SB_TOP:
            req = ScrollRequest::kTop;
            break;
        case SB_BOTTOM:
            req = ScrollRequest::kBottom;
            break;
        // Other codes, such as SB_THUMBPOSITION and SB_ENDSCROLL, change nothing.
        default:
            return;
    }
    ScrollToPosition(ScrollPosition(req, si.nPos, si.nTrackPos,
                                    ScrollRange{si.nMax, static_cast<int>(si.nPage)}));
}

void PreviewWindow::OnMouseWheel(int delta) {
    UINT lines = 3;
    // The line count comes from the system wheel setting, and is 3 when that cannot be read.
    if (!::SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &lines, 0)) {
        lines = 3;
    }
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_ALL;
    ::GetScrollInfo(hwnd_, SB_VERT, &si);
    ScrollToPosition(si.nPos + WheelLines(delta, static_cast<int>(lines)));
}

// A path from a second start. Only this process writes the File setting for it, so that
// starts at the same moment never rewrite the shared settings file side by side.
bool PreviewWindow::OnCopyData(const COPYDATASTRUCT* data) {
    // The data must be whole UTF-16 units, at most kMaxHandedPathUnits of them, with a buffer
    // behind any non-zero size; an empty path is accepted.
    if (data == nullptr || data->dwData != kCopyDataShowFile || data->cbData % 2 != 0 ||
        data->cbData > kMaxHandedPathUnits * 2 || (data->cbData > 0 && data->lpData == nullptr)) {
        return false;
    }
    std::u16string path(data->cbData / 2, u'\0');
    if (data->cbData > 0) {
        std::memcpy(path.data(), data->lpData, data->cbData);
    }
    // The path ends at its first NUL, so a sender may include the terminator or leave it out: 10
    // bytes holding "ab", a NUL and two more units give "ab".
    path.resize(std::char_traits<char16_t>::length(path.c_str()));
    settings_.SetFile(path);
    RequestLoad();
    return true;
}

void PreviewWindow::OnDropFiles(HDROP drop) {
    // The first path, however long: a cut path could name a different existing file.
    const UINT units = ::DragQueryFileW(drop, 0, nullptr, 0);
    if (units > 0) {
        // The count excludes the terminating NUL, so the buffer gets one unit more, which the
        // resize removes again.
        std::u16string path(units + 1, u'\0');
        ::DragQueryFileW(drop, 0, W(path.data()), units + 1);
        path.resize(units);
        settings_.SetFile(path);
        RequestLoad();
    }
    ::DragFinish(drop);
}

}  // namespace kavo::preview
