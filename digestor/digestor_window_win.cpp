/*
 * Runs the digest program's window on the UI thread and the hashing on one worker thread. Create
 * builds the menus, accelerators and window, WindowProc routes messages to HandleMessage, and
 * OnCreate and OnSize make and place the child controls. A Start press launches Work, which loads
 * the database and previous digests, runs the DigestRun and reports back only through posted
 * messages. OnHashDone joins the thread, saves and shows the result. OnClose during a run stops
 * the gate and puts off destruction until that save has happened.
 */
#include "digestor/digestor_window_win.h"

#include <commctrl.h>
#include <shellapi.h>

#include "base/format.h"
#include "platform/wide_win.h"

namespace kavo::digest {

namespace {

constexpr int kWidthUnits = 500;
constexpr int kHeightUnits = 160;
constexpr int kExpandedHeightUnits = 400;
constexpr int kMargin = 16;
constexpr int kButtonWidth = 81;
constexpr int kButtonHeight = 26;
constexpr wchar_t kHelpAddress[] = L"https://kavo.example/help/digests.html";

const wchar_t* Wt(const std::u16string& s) {
    return win::W(s);
}

}  // namespace

// FindWindowExW with a null parent walks the top-level windows of the class, each call continuing
// after `w`. Posting rather than sending keeps a busy main window from blocking this one.
void NotifyHashInfoChanged() {
    HWND w = nullptr;
    while ((w = ::FindWindowExW(nullptr, w, kMainWindowClass, nullptr)) != nullptr) {
        ::PostMessageW(w, kUmHashInfoChanged, 0, 0);
    }
}

CDigestorWindow::CDigestorWindow(std::u16string database_folder)
    : folder_(std::move(database_folder)) {}

// Stopping the gate first lets a still-running hashing thread leave its loop, so the join does not
// wait for the whole run, as when the message loop ends without the deferred close.
CDigestorWindow::~CDigestorWindow() {
    gate_.Stop();
    if (worker_.joinable()) {
        worker_.join();
    }
    if (font_) {
        ::DeleteObject(font_);
    }
    if (accelerators_) {
        ::DestroyAcceleratorTable(accelerators_);
    }
}

// Converts 96-dpi layout units to pixels: at 144 dpi, Scale(500) = 500 x 144 / 96 = 750.
int CDigestorWindow::Scale(int units) const {
    return ::MulDiv(units, dpi_, 96);
}

bool CDigestorWindow::Create(HINSTANCE instance, int show) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = instance;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.hIcon = ::LoadIconW(instance, MAKEINTRESOURCEW(1));
    wc.lpszClassName = kWindowClass;
    if (!::RegisterClassExW(&wc)) {
        return false;
    }
    HDC screen = ::GetDC(nullptr);
    dpi_ = screen ? ::GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) {
        ::ReleaseDC(nullptr, screen);
    }

    HMENU bar = ::CreateMenu();
    HMENU file = ::CreatePopupMenu();
    HMENU help = ::CreatePopupMenu();
    ::AppendMenuW(file, MF_STRING, kIdExit, Wt(Text("DIGESTOR.MENU_EXIT")));
    ::AppendMenuW(help, MF_STRING, kIdHelp, Wt(Text("DIGESTOR.MENU_ONLINE_HELP")));
    ::AppendMenuW(help, MF_STRING, kIdAbout, Wt(Text("DIGESTOR.MENU_ABOUT")));
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), Wt(Text("DIGESTOR.MENU_FILE")));
    ::AppendMenuW(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), Wt(Text("DIGESTOR.MENU_HELP")));

    ACCEL keys[] = {
        {FVIRTKEY, VK_F1, kIdHelp},
        {FVIRTKEY | FALT, VK_OEM_2, kIdAbout},           // Alt+/
        {FVIRTKEY | FALT | FSHIFT, VK_OEM_2, kIdAbout},  // Alt+?
    };
    // RunMessageLoop uses this table for every message, so F1 and Alt+/ work from the first
    // message on.
    accelerators_ = ::CreateAcceleratorTableW(keys, static_cast<int>(std::size(keys)));

    hwnd_ = ::CreateWindowExW(0, kWindowClass, Wt(Text("DIGESTOR.TITLE")), WS_OVERLAPPEDWINDOW,
                              CW_USEDEFAULT, CW_USEDEFAULT, Scale(kWidthUnits), Scale(kHeightUnits),
                              nullptr, bar, instance, this);
    // The menu is owned by a window only once one exists, so on failure it is destroyed here, and
    // its popups go with it.
    if (!hwnd_) {
        ::DestroyMenu(bar);
        return false;
    }
    ::ShowWindow(hwnd_, show);
    ::UpdateWindow(hwnd_);
    return true;
}

int CDigestorWindow::RunMessageLoop() {
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // Accelerators go first so F1 and Alt+/ work while a child control has focus.
        // IsDialogMessageW then gives Tab movement between the WS_TABSTOP controls and Enter for
        // the default button.
        if (hwnd_ && ::TranslateAcceleratorW(hwnd_, accelerators_, &msg)) {
            continue;
        }
        if (hwnd_ && ::IsDialogMessageW(hwnd_, &msg)) {
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
    return static_cast<int>(msg.wParam);
}

LRESULT CALLBACK CDigestorWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // hwnd_ is set here, before CreateWindowExW returns, because WM_CREATE and OnCreate's child
    // windows already need it. Messages arriving before WM_NCCREATE find no pointer and go to
    // DefWindowProcW.
    if (msg == WM_NCCREATE) {
        auto* self =
            static_cast<CDigestorWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        self->hwnd_ = hwnd;
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<CDigestorWindow*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    }
    return self->HandleMessage(msg, wp, lp);
}

LRESULT CDigestorWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            OnCreate();
            return 0;
        case WM_SIZE:
            OnSize();
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wp));
            return 0;
        case kUmLogPending:
            OnLogPending();
            return 0;
        case kUmHashProgress:
            OnHashProgress(wp, lp);
            return 0;
        case kUmHashDone:
            OnHashDone();
            return 0;
        case WM_CLOSE:
            // WM_CLOSE never reaches DefWindowProcW, so the window is destroyed only when OnClose
            // allows it, or later from OnHashDone.
            if (OnClose()) {
                ::DestroyWindow(hwnd_);
            }
            return 0;
        case WM_DESTROY:
            OnDestroy();
            return 0;
        default:
            return ::DefWindowProcW(hwnd_, msg, wp, lp);
    }
}

void CDigestorWindow::OnCreate() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        font_ = ::CreateFontIndirectW(&metrics.lfMessageFont);
    }
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(hwnd_, GWLP_HINSTANCE));
    // Children start at 10x10 at the origin. OnSize, on the WM_SIZE that comes when the window is
    // shown, gives them their places.
    auto child = [&](const wchar_t* cls, const std::u16string& text, DWORD style, int id) {
        HWND w =
            ::CreateWindowExW(0, cls, Wt(text), WS_CHILD | style, 0, 0, 10, 10, hwnd_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
        if (w && font_) {
            ::SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        }
        return w;
    };
    progress_ = child(PROGRESS_CLASSW, u"", WS_VISIBLE, 0);
    status_ =
        child(L"STATIC", Text("DIGESTOR.PRESS_START"), WS_VISIBLE | SS_LEFTNOWORDWRAP, kIdStatus);
    button_ = child(L"BUTTON", Text("DIGESTOR.START"), WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON,
                    kIdStart);
    check_ = child(L"BUTTON", Text("DIGESTOR.DETAILED_LOG"),
                   WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX, kIdDetailedLog);
    // Made without WS_VISIBLE, the log list stays hidden until the detailed log box is checked.
    log_ = child(L"LISTBOX", u"",
                 WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOINTEGRALHEIGHT | LBS_NOTIFY, kIdLog);
    ::SendMessageW(progress_, PBM_SETRANGE32, 0, 0);
}

void CDigestorWindow::OnSize() {
    RECT rc;
    ::GetClientRect(hwnd_, &rc);
    // Stacks progress, status, the button row and the log with Scale(8) gaps. At 96 dpi they sit
    // at y 16, 44, 72 and 106, and the log takes the rest less the bottom margin, or 0 when the
    // window is too short.
    const int m = Scale(kMargin);
    const int width = rc.right - 2 * m;
    const int line = Scale(20);
    int y = m;
    ::MoveWindow(progress_, m, y, width, line, TRUE);
    y += line + Scale(8);
    ::MoveWindow(status_, m, y, width, line, TRUE);
    y += line + Scale(8);
    ::MoveWindow(button_, m, y, Scale(kButtonWidth), Scale(kButtonHeight), TRUE);
    ::MoveWindow(check_, m + Scale(kButtonWidth) + m, y + Scale(3), Scale(160), line, TRUE);
    y += Scale(kButtonHeight) + Scale(8);
    ::MoveWindow(log_, m, y, width, rc.bottom - y - m > 0 ? rc.bottom - y - m : 0, TRUE);
}

void CDigestorWindow::OnCommand(int id) {
    switch (id) {
        case kIdStart:
            OnButton();
            break;
        case kIdDetailedLog:
            OnDetailedLog();
            break;
        case kIdExit:
            ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            break;
        case kIdHelp:
            ::ShellExecuteW(hwnd_, L"Open", kHelpAddress, nullptr, nullptr, SW_SHOWDEFAULT);
            break;
        case kIdAbout:
            ::MessageBoxW(hwnd_, Wt(Text("DIGESTOR.ABOUT")), Wt(Text("DIGESTOR.TITLE")),
                          MB_OK | MB_ICONINFORMATION);
            break;
        default:
            break;
    }
}

void CDigestorWindow::SetStatus(const std::u16string& text) {
    ::SetWindowTextW(status_, Wt(text));
}

void CDigestorWindow::SetState(RunState state) {
    state_ = state;
    ::SetWindowTextW(button_, Wt(Text(ButtonTextKey(state))));
}

void CDigestorWindow::OnButton() {
    // PressButton gives both the action and the next state. The state is set before StartRun, so a
    // second press during loading already sees the new state.
    const ButtonStep step = PressButton(state_);
    switch (step.action) {
        case ButtonAction::kStart:
            SetState(step.next);
            StartRun();
            break;
        case ButtonAction::kPause:
            gate_.SetPaused(true);
            SetState(step.next);
            break;
        case ButtonAction::kResume:
            gate_.SetPaused(false);
            SetState(step.next);
            break;
        case ButtonAction::kClose:
            ::PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            break;
        case ButtonAction::kNone:
            break;
    }
}

void CDigestorWindow::OnDetailedLog() {
    // BS_AUTOCHECKBOX has toggled the check before WM_COMMAND arrives, so the state read here is
    // the new one.
    const bool shown = ::SendMessageW(check_, BM_GETCHECK, 0, 0) == BST_CHECKED;
    RECT rc;
    ::GetWindowRect(hwnd_, &rc);
    const int height = rc.bottom - rc.top;
    if (shown) {
        const int expanded = expanded_height_ > 0 ? expanded_height_ : Scale(kExpandedHeightUnits);
        ::SetWindowPos(hwnd_, nullptr, 0, 0, rc.right - rc.left, expanded,
                       SWP_NOMOVE | SWP_NOZORDER);
        ::ShowWindow(log_, SW_SHOW);
    } else {
        expanded_height_ = height;  // the last height the user gave it
        ::ShowWindow(log_, SW_HIDE);
        ::SetWindowPos(hwnd_, nullptr, 0, 0, rc.right - rc.left, Scale(kHeightUnits),
                       SWP_NOMOVE | SWP_NOZORDER);
    }
}

void CDigestorWindow::StartRun() {
    SetStatus(Text("DIGESTOR.LOADING"));
    // The thread reads folder_ and writes db_, opener_, run_ and failure_. The window reads these
    // only after joining the thread in OnHashDone.
    worker_ = std::thread([this] { Work(); });
}

// Each failure leaves failure_ non-empty and skips the later steps. kUmHashDone is posted on every
// path, so the window always joins and reports.
void CDigestorWindow::Work() {
    DbStatus status;
    db_ = LoadedDatabase::Load(folder_, &status);
    if (status.Damaged()) {
        failure_ = Format(Text("DIGESTOR.DB_DAMAGED"), status.reason);
    } else if (status.Unreadable()) {
        failure_ = Format(Text("DIGESTOR.DB_UNREADABLE"), folder_);
    }
    HashFile old;
    if (failure_.empty()) {
        std::u16string problem;
        bool unreadable = false;
        // A damaged kavo.hash does not stop the run: the problem is logged and `old` is used as
        // ReadHashFileStrict returned it. Only an unreadable file sets failure_.
        old = ReadHashFileStrict(folder_ + u"kavo.hash", &problem, &unreadable);
        if (unreadable) {
            failure_ = Text("DIGESTOR.HASH_UNREADABLE");
        } else if (!problem.empty()) {
            OnHashStatus(Format(Text("DIGESTOR.HASH_DAMAGED"), problem));
        }
    }
    if (failure_.empty()) {
        std::vector<InputFile> files;
        // Only records from FolderRecordCount() up to RecordCount() become inputs; 10 and 250 give
        // 240 files, each keeping its record number for PathOf.
        const int32_t first = db_->FolderRecordCount();
        const int32_t count = db_->RecordCount();
        files.reserve(static_cast<size_t>(count - first));
        for (int32_t r = first; r < count; ++r) {
            files.push_back({db_->Key(r), db_->Time(r), db_->Size(r), r});
        }
        // These are members, not locals, because the window calls run_->Save after this thread has
        // ended.
        opener_ = std::make_unique<Win32FileOpener>(*db_);
        run_ =
            std::make_unique<DigestRun>(std::move(files), std::move(old.entries), *opener_, *this);
        run_->Run(gate_);
    }
    ::PostMessageW(hwnd_, kUmHashDone, 0, 0);
}

// Runs on the hashing thread. A message is posted only when the queue was empty, so a burst of
// lines costs one kUmLogPending, and OnLogPending takes every line queued until it runs.
void CDigestorWindow::OnHashStatus(const std::u16string& text) {
    bool post = false;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        post = pending_.empty();
        pending_.push_back(text);
    }
    if (post) {
        ::PostMessageW(hwnd_, kUmLogPending, 0, 0);
    }
}

void CDigestorWindow::OnProgress(Phase phase, uint32_t done, uint32_t total) {
    // The phase goes in bit 31 and the total in the low 31 bits: phase 1 with total 5000 gives
    // 0x80001388. Totals must stay below 2^31 to come through whole.
    const LPARAM phase_total =
        static_cast<LPARAM>((static_cast<uint32_t>(phase) << 31) | (total & 0x7FFFFFFF));
    ::PostMessageW(hwnd_, kUmHashProgress, done, phase_total);
}

void CDigestorWindow::OnLogPending() {
    // Swapping under the lock empties pending_, so the next OnHashStatus posts again, and the list
    // box is filled outside the lock.
    std::vector<std::u16string> lines;
    {
        std::lock_guard<std::mutex> lock(pending_mutex_);
        lines.swap(pending_);
    }
    for (const std::u16string& text : lines) {
        const LRESULT count = ::SendMessageW(log_, LB_GETCOUNT, 0, 0);
        const LRESULT selected = ::SendMessageW(log_, LB_GETCURSEL, 0, 0);
        // Lines hold no line breaks in a list box: each part of a text is a line.
        size_t start = 0;
        LRESULT added = LB_ERR;
        while (start <= text.size()) {
            size_t end = text.find(u'\n', start);
            if (end == std::u16string::npos) {
                end = text.size();
            }
            // Empty parts are skipped except a leading one, so "a\n\nb" adds "a" and "b", and an
            // empty text still adds one empty line.
            if (end > start || start == 0) {
                const std::u16string part = text.substr(start, end - start);
                added = ::SendMessageW(log_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wt(part)));
            }
            start = end + 1;
        }
        if (added == LB_ERR) {
            continue;
        }
        // Count and selection were read before adding. With nothing selected, the view scrolls to
        // the newest line. When the last line was selected, the selection follows to the new last
        // line. Any other selection is left alone.
        if (selected == LB_ERR) {
            ::SendMessageW(log_, LB_SETTOPINDEX, static_cast<WPARAM>(added), 0);
        } else if (selected == count - 1) {
            ::SendMessageW(log_, LB_SETCURSEL, static_cast<WPARAM>(added), 0);
        }
    }
}

void CDigestorWindow::OnHashProgress(WPARAM done_wp, LPARAM phase_total) {
    const uint32_t raw = static_cast<uint32_t>(phase_total);
    const uint32_t phase = raw >> 31;
    const uint64_t total = raw & 0x7FFFFFFF;
    const uint64_t done = static_cast<uint32_t>(done_wp);
    // shown_phase_ starts at UINT32_MAX, so the first message always sets the range. A new phase
    // restarts the bar at 0 with its own total.
    if (phase != shown_phase_) {
        shown_phase_ = phase;
        last_moved_ = 0;
        ::SendMessageW(progress_, PBM_SETRANGE32, 0, static_cast<LPARAM>(total));
        ::SendMessageW(progress_, PBM_SETPOS, 0, 0);
    }
    RECT rc;
    ::GetClientRect(progress_, &rc);
    // The bar's width in pixels sets how many files share one pixel. Updates that would not move
    // it are dropped, together with their status text.
    if (!ShouldMoveBar(done, total, static_cast<uint32_t>(rc.right), last_moved_)) {
        return;
    }
    last_moved_ = done;
    ::SendMessageW(progress_, PBM_SETPOS, static_cast<WPARAM>(done), 0);
    const std::u16string text = ProgressText(done, total);
    SetStatus(phase == 0 ? text : Format(Text("DIGESTOR.FULL_PROGRESS"), text));
}

void CDigestorWindow::OnHashDone() {
    // Joining first makes failure_ and run_ safe to read. OnLogPending then shows the lines the
    // thread queued before it ended.
    if (worker_.joinable()) {
        worker_.join();
    }
    OnLogPending();
    if (!saved_) {
        saved_ = true;
        // The failure text goes to the status line and, through OnHashStatus, into the log, which
        // a later kUmLogPending fills.
        if (!failure_.empty()) {
            SetStatus(failure_);
            OnHashStatus(failure_);
        } else if (!run_->Save(folder_ + u"kavo.hash")) {
            const std::u16string text = Format(Text("DIGESTOR.SAVE_FAILED"), folder_);
            SetStatus(text);
            OnHashStatus(text);
        } else {
            // A save happens after a full run and after a stop alike. Only a successful save
            // notifies the main windows.
            SetStatus(Text(run_->Completed() ? "DIGESTOR.COMPLETED" : "DIGESTOR.STOPPED"));
            NotifyHashInfoChanged();
        }
        SetState(RunState::kFinished);
    }
    // Set by OnClose during a run, so the close asked for then happens here, after saving.
    if (closing_) {
        ::DestroyWindow(hwnd_);
    }
}

bool CDigestorWindow::OnClose() {
    // Before any Start the thread is not joinable, and after OnHashDone saved_ is set; in both
    // cases the window closes at once. Disabling the button keeps a press from changing the state
    // while the thread stops.
    if (worker_.joinable() && !saved_) {
        // The thread stops at its next file or block and posts UM_HASH_DONE, which saves
        // and then closes; the window keeps answering meanwhile.
        closing_ = true;
        gate_.Stop();
        ::EnableWindow(button_, FALSE);
        return false;
    }
    return true;
}

void CDigestorWindow::OnDestroy() {
    ::PostQuitMessage(0);
}

}  // namespace kavo::digest
