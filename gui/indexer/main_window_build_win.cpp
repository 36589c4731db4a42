// Builds from the main window: requests, the worker that runs the build, the status bar's
// second part with its animation, the completion display, the close during a build, the
// auto-build timer and the stamp of the database files. Decisions come from build_control.h.
#include <windows.h>

#include <commctrl.h>
#include <shobjidl.h>

#include <algorithm>
#include <condition_variable>

#include "base/format.h"
#include "database/database_files.h"
#include "database/record_values.h"
#include "gui/commands/commands.h"
#include "gui/indexer/build_control.h"
#include "gui/window/gui_app_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "indexer/build_platform.h"
#include "lang/ui_text.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/wide_win.h"
#include "process/notify.h"
#include "process/process.h"
#include "scan/volume_inventory.h"

namespace kavo::gui {

using win::W;

namespace {

constexpr UINT kAnimationMs = 100;
constexpr UINT kCloseWaitMs = 12000;
constexpr int kFrames = 6;

int64_t Tick() {
    return static_cast<int64_t>(GetTickCount64());
}

int64_t NowPacked() {
    return static_cast<int64_t>(FileTimeToPackedTime(platform::NowFileTime()));
}

// The database time in kavo.frs's header (bytes 8-11); -1 when unreadable.
int64_t DatabaseTimeOnDisk() {
    win::KernelHandle f(CreateFileW(W(Process().database_folder + kFrsFileName), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    if (!f) {
        return -1;
    }
    uint8_t header[12] = {};
    DWORD n = 0;
    if (!ReadFile(f.Get(), header, sizeof header, &n, nullptr) || n != sizeof header) {
        return -1;
    }
    return static_cast<int64_t>(header[8] | header[9] << 8 | header[10] << 16 |
                                static_cast<uint32_t>(header[11]) << 24);
}

// One frame of the build animation: six dots on a circle, the frame's dot dark, the one
// before it grey, the rest light.
void DrawFrame(HDC dc, int left, int top, int frame) {
    static const POINT kDots[kFrames] = {{8, 2}, {13, 5}, {13, 11}, {8, 14}, {3, 11}, {3, 5}};
    for (int i = 0; i < kFrames; ++i) {
        const int age = (frame - i + kFrames) % kFrames;
        const COLORREF color = age == 0   ? RGB(0, 90, 200)
                               : age == 1 ? RGB(100, 150, 220)
                                          : RGB(200, 210, 225);
        win::GdiObject brush(CreateSolidBrush(color));
        const RECT r = {left + kDots[i].x - 2, top + kDots[i].y - 2, left + kDots[i].x + 2,
                        top + kDots[i].y + 2};
        FillRect(dc, &r, static_cast<HBRUSH>(brush.Get()));
    }
}

HMENU PopupHolding(HMENU bar, UINT id, int* position) {
    const int n = GetMenuItemCount(bar);
    for (int i = 0; i < n; ++i) {
        HMENU sub = GetSubMenu(bar, i);
        if (!sub) {
            continue;
        }
        const int m = GetMenuItemCount(sub);
        for (int j = 0; j < m; ++j) {
            if (GetMenuItemID(sub, j) == id) {
                if (position) {
                    *position = i;
                }
                return sub;
            }
        }
    }
    return nullptr;
}

}  // namespace

// What the worker and the UI thread share: the status lines waiting, the stop request, the
// result. The worker keeps it alive even when the window is gone.
struct CMainWindow::BuildJob : IStatusInfoListener {
    HWND hwnd = nullptr;
    BuildRequest request;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::mutex lock;
    std::vector<std::u16string> lines;
    WindowBuildResult result;

    void OnStatusInfo(const std::u16string& text, const std::u16string&) override {
        {
            std::lock_guard<std::mutex> g(lock);
            lines.push_back(text);
        }
        PostMessageW(hwnd, UM_BUILD_STATUS, 0, 0);
    }
};

// The thread that runs the builds, one after another, for the life of the process. It never
// ends: the launcher keeps per-thread state whose clean-up at a thread's end is not safe with
// this toolchain's thread-local storage, and a thread that waits costs nothing.
struct CMainWindow::BuildWorker {
    std::mutex lock;
    std::condition_variable wake;
    std::shared_ptr<BuildJob> next;

    static std::shared_ptr<BuildWorker> Start() {
        auto worker = std::make_shared<BuildWorker>();
        std::thread([worker] { worker->Loop(); }).detach();
        return worker;
    }
    void Run(std::shared_ptr<BuildJob> job) {
        {
            std::lock_guard<std::mutex> g(lock);
            next = std::move(job);
        }
        wake.notify_one();
    }
    void Loop() {
        for (;;) {
            std::shared_ptr<BuildJob> job;
            {
                std::unique_lock<std::mutex> g(lock);
                wake.wait(g, [this] { return next != nullptr; });
                job = std::move(next);
            }
            job->result = RunBuildForWindow(job->request, *job, job->stop);
            job->done = true;
            PostMessageW(job->hwnd, UM_BUILD_THREAD_DONE, 0, 0);
        }
    }
};

// --- the database files' stamp ------------------------------------------------------------------

CMainWindow::DatabaseStamp CMainWindow::ReadDatabaseStamp() {
    DatabaseStamp s;
    WIN32_FILE_ATTRIBUTE_DATA frs = {};
    WIN32_FILE_ATTRIBUTE_DATA nrs = {};
    const std::u16string& folder = Process().database_folder;
    const bool have_frs =
        GetFileAttributesExW(W(folder + kFrsFileName), GetFileExInfoStandard, &frs) != FALSE;
    const bool have_nrs =
        GetFileAttributesExW(W(folder + kNrsFileName), GetFileExInfoStandard, &nrs) != FALSE;
    auto u64 = [](DWORD hi, DWORD lo) { return static_cast<uint64_t>(hi) << 32 | lo; };
    if (have_frs) {
        s.frs_size = u64(frs.nFileSizeHigh, frs.nFileSizeLow);
        s.frs_time = u64(frs.ftLastWriteTime.dwHighDateTime, frs.ftLastWriteTime.dwLowDateTime);
    }
    if (have_nrs) {
        s.nrs_size = u64(nrs.nFileSizeHigh, nrs.nFileSizeLow);
        s.nrs_time = u64(nrs.ftLastWriteTime.dwHighDateTime, nrs.ftLastWriteTime.dwLowDateTime);
    }
    s.valid = true;
    return s;
}

void CMainWindow::SaveHiddenMarks() {
    if (!db_ || db_->RecordCount() == 0) {
        return;
    }
    if (!db_stamp_.valid || !(ReadDatabaseStamp() == db_stamp_)) {
        // Another database is on disk now: its records are numbered otherwise. The marks
        // stay in memory for this session; the reload brings the saved ones of the new files.
        return;
    }
    hidden_dirty_ = !db_->SaveHiddenList(Process().database_folder);
}

void CMainWindow::RememberHiddenPaths() {
    if (forget_hidden_marks_) {
        hidden_paths_.clear();
        return;
    }
    if (!db_ || db_->RecordCount() == 0) {
        return;
    }
    hidden_paths_.clear();
    for (int32_t r = 0; r < db_->RecordCount(); ++r) {
        if (db_->HiddenMark(r) != kHiddenByUser) {
            continue;
        }
        // A folder's mark covers what is below it: only the top of a hidden branch.
        const int32_t parent = db_->Parent(r);
        if (parent >= 0 && db_->HiddenMark(parent) == kHiddenByUser) {
            continue;
        }
        hidden_paths_.push_back(db_->PathOfRecord(r));
    }
}

void CMainWindow::RestoreHiddenPaths() {
    if (forget_hidden_marks_ && !loading_ && !build_running_) {
        forget_hidden_marks_ = false;  // the rebuilt database is in
    }
    if (!db_ || hidden_paths_.empty()) {
        hidden_paths_.clear();
        return;
    }
    bool changed = false;
    for (const std::u16string& path : hidden_paths_) {
        const int32_t r = db_->RecordOfPath(path, /*files_too=*/true);
        if (r >= 0 && db_->HiddenMark(r) == 0) {
            db_->SetHidden(r, kHiddenByUser);
            changed = true;
        }
    }
    hidden_paths_.clear();
    if (changed) {
        hidden_dirty_ = true;
        SaveHiddenMarks();
    }
}

// --- requests ----------------------------------------------------------------------------------

bool CMainWindow::BuildLockHeld() {
    win::KernelHandle m(
        OpenMutexW(SYNCHRONIZE, FALSE, W(build::BuildLockName(Process().database_folder))));
    return m || GetLastError() == ERROR_ACCESS_DENIED;
}

void CMainWindow::RequestBuild(char16_t drive, bool by_timer) {
    BuildRequestState s;
    s.lock_held = BuildLockHeld();
    s.build_running = build_running_ || clean_running_;
    s.auto_build_on = auto_build_on_;
    s.first_search_done = first_search_done_;
    s.closing = close_requested_ || closing_;
    switch (DecideBuildRequest(s)) {
        case BuildRequestAction::kRefuse:
            MessageBoxW(
                hwnd_,
                W(Tr(u"MSG.BUILD_IN_PROGRESS", u"A build is in progress, operation canceled.")),
                L"Kavo", MB_OK | MB_ICONINFORMATION);
            return;
        case BuildRequestAction::kRefuseSilently:
            return;
        case BuildRequestAction::kDefer:
            pending_build_ = drive;
            return;
        case BuildRequestAction::kStart:
            StartBuild(drive, by_timer);
            return;
    }
}

void CMainWindow::RebuildAll() {
    if (build_running_ || clean_running_ || BuildLockHeld()) {
        if (!auto_build_on_) {
            MessageBoxW(
                hwnd_,
                W(Tr(u"MSG.BUILD_IN_PROGRESS", u"A build is in progress, operation canceled.")),
                L"Kavo", MB_OK | MB_ICONINFORMATION);
        }
        return;
    }
    // The database is set aside, not deleted: every drive is built from nothing, and the old
    // files come back unless that build saved new ones (a refused, failed or silent route
    // loses nothing).
    if (!SetDatabaseAsideForRebuild(Process().database_folder)) {
        EndRebuildSetAside(Process().database_folder, /*keep_new=*/false);
        MessageBoxW(hwnd_,
                    W(Tr(u"MSG.REBUILD_SET_ASIDE_FAILED",
                         u"The database files could not be set aside for the rebuild; nothing "
                         u"was changed.")),
                    L"Kavo", MB_OK | MB_ICONWARNING);
        return;
    }
    rebuild_set_aside_ = true;
    // The rebuilt database has no hidden marks: they are not carried over.
    forget_hidden_marks_ = true;
    hidden_paths_.clear();
    RequestBuild(0);
    if (!build_running_ && pending_build_ == kNoPendingBuild) {
        // Not started after all: the files go back.
        rebuild_set_aside_ = false;
        forget_hidden_marks_ = false;
        EndRebuildSetAside(Process().database_folder, /*keep_new=*/false);
    }
}

void CMainWindow::StartBuild(char16_t drive, bool by_timer) {
    pending_build_ = kNoPendingBuild;
    // Marks set in this session are on disk before the build renumbers them.
    if (hidden_dirty_) {
        SaveHiddenMarks();
    }
    RememberHiddenPaths();
    DestroyBalloon();
    RestoreSinglePart();
    build_running_ = true;
    build_by_timer_ = by_timer;
    build_drive_ = drive;
    build_watch_stamp_ = watch_hub_ ? watch_hub_->Stamp() : 0;
    build_in_background_ = settings_.Get(settings::kBuildInBackground);
    last_build_status_.clear();
    if (by_timer) {
        auto_build_.OnBuildStarted(db_ ? static_cast<int64_t>(db_->DatabaseTime())
                                       : DatabaseTimeOnDisk());
    }
    EnableBuildCommands(false);
    SetTaskbarProgress(true);
    const std::u16string building = Tr(u"MSG.BUILDING_DATABASE", u"Building database...");
    if (build_in_background_) {
        ShowSecondPart(building, /*animated=*/true, CompletionIcon::kInfo);
    } else {
        ShowStatusText(building);
        // The build needs the memory; the list shows nothing meanwhile and takes no input.
        Unload();
        ShowBuildAnimation(true);
        EnableWindow(list_.Hwnd(), FALSE);
    }
    build_start_tick_ = Tick();
    auto job = std::make_shared<BuildJob>();
    job->hwnd = hwnd_;
    job->request.drive = drive;
    job->request.database_folder = Process().database_folder;
    build_job_ = job;
    if (!build_worker_) {
        build_worker_ = BuildWorker::Start();
    }
    build_worker_->Run(job);
}

void CMainWindow::OnBuildStatus() {
    if (!build_job_) {
        return;
    }
    std::vector<std::u16string> lines;
    {
        std::lock_guard<std::mutex> g(build_job_->lock);
        lines.swap(build_job_->lines);
    }
    for (const std::u16string& line : lines) {
        std::u16string text = line;
        while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) {
            text.pop_back();
        }
        if (text.empty() || text == u"{PUSH}" || text == u"{POP}") {
            continue;
        }
        last_build_status_ = text;
        if (close_requested_) {
            continue;
        }
        if (build_in_background_) {
            ShowSecondPart(text, /*animated=*/true, CompletionIcon::kInfo);
        } else {
            ShowStatusText(text);
        }
    }
}

void CMainWindow::OnBuildThreadDone() {
    if (!build_job_ || !build_job_->done) {
        MessageBeep(MB_OK);
        return;
    }
    OnBuildStatus();
    const WindowBuildResult result = build_job_->result;
    build_job_.reset();
    if (rebuild_set_aside_) {
        rebuild_set_aside_ = false;
        const bool rebuilt = result.outcome == WindowBuildOutcome::kSucceeded;
        EndRebuildSetAside(Process().database_folder, rebuilt);
        if (!rebuilt) {
            forget_hidden_marks_ = false;  // the old marks are back with the old files
        }
    }
    const bool foreground = !build_in_background_;
    const bool by_timer = build_by_timer_;
    build_running_ = false;
    if (watch_hub_ && build_drive_ != 0 && result.outcome == WindowBuildOutcome::kSucceeded) {
        // The drive was walked after the stamp (a build of all drives may leave some out).
        watch_hub_->Forget(build_drive_, build_watch_stamp_);
    }
    KillTimer(hwnd_, kTimerStatusAnimation);
    ShowBuildAnimation(false);
    EnableWindow(list_.Hwnd(), TRUE);
    EnableBuildCommands(true);
    SetTaskbarProgress(false);
    if (close_requested_) {
        KillTimer(hwnd_, kTimerCloseWait);
        FinishAndQuit();
        return;
    }
    auto_build_.OnBuildEnded(NowPacked(), DatabaseTimeOnDisk());

    CompletionInput in;
    in.outcome = result.outcome;
    in.elapsed_ms = Tick() - build_start_tick_;
    in.building_drive = settings_.Get(settings::kBuildingDrive);
    in.last_status = last_build_status_;
    in.notifications_on = settings_.Get(settings::kShowBuiltNotification);
    in.requested_by_timer = by_timer;
    RestoreSinglePart();
    if (foreground) {
        ShowStatusText(Tr(u"MSG.LoadingDB", u"Loading database.."));
    }
    const Completion c = BuildCompletion(in);
    // The database may have changed whenever the build ran: every window of this program
    // hears of it, this one through the same message (and reloads at once).
    const bool ran = result.outcome == WindowBuildOutcome::kSucceeded ||
                     result.outcome == WindowBuildOutcome::kFailed;
    if (ran) {
        NotifyMainWindows(kUmDatabaseChanged, reinterpret_cast<uintptr_t>(hwnd_));
    } else if (foreground || reload_after_build_) {
        reload_after_build_ = false;
        Reload();
    }
    reload_after_build_ = false;
    ShowCompletion(c);
}

void CMainWindow::ShowCompletion(const Completion& c) {
    switch (c.kind) {
        case CompletionKind::kNone:
            return;
        case CompletionKind::kStatusPart:
            ShowSecondPart(c.text, /*animated=*/false, c.icon);
            return;
        case CompletionKind::kBalloon:
            ShowBalloon(c.title, c.text);
            return;
        case CompletionKind::kMessageBox:
            MessageBoxW(
                hwnd_, W(c.text), L"Kavo",
                MB_OK | (c.icon == CompletionIcon::kWarning ? MB_ICONWARNING : MB_ICONINFORMATION));
            return;
    }
}

// --- menus and taskbar -------------------------------------------------------------------------

void CMainWindow::EnableBuildCommands(bool enable) {
    HMENU bar = GetMenu(hwnd_);
    if (!bar) {
        return;
    }
    const UINT state = enable ? MF_ENABLED : MF_GRAYED;
    EnableMenuItem(bar, kCmdBuildAll, MF_BYCOMMAND | state);
    int position = -1;
    if (PopupHolding(bar, kCmdReload, &position) && position >= 0) {
        EnableMenuItem(bar, static_cast<UINT>(position), MF_BYPOSITION | state);
    }
    DrawMenuBar(hwnd_);
}

void CMainWindow::FillBuildMenu(HMENU menu) {
    while (GetMenuItemCount(menu) > 0) {
        DeleteMenu(menu, 0, MF_BYPOSITION);
    }
    // One item per drive of the inventory; a tab and a check mark for the drives that
    // "Build All" builds.
    scan::IDriveQueries& drives = scan::SystemDriveQueries();
    const std::vector<char16_t> all =
        scan::SelectDrivesForBuild(scan::ReadVolumeStates(Process().settings_path, drives), drives);
    for (const char16_t letter : scan::ListIndexableDrives(/*force=*/false, drives)) {
        std::u16string text = u"&" + std::u16string(1, letter) + u":";
        if (std::find(all.begin(), all.end(), letter) != all.end()) {
            text += u"\t\u221A";
        }
        AppendMenuW(menu, MF_STRING, BuildDriveCommand(letter), W(text));
    }
    if (GetMenuItemCount(menu) == 0) {
        AppendMenuW(menu, MF_STRING | MF_GRAYED, kCmdBuildDrivePlaceholder,
                    W(Tr(u"Menu.Empty", u"(Empty)")));
    }
}

void CMainWindow::SetTaskbarProgress(bool busy) {
    // Not every system has the taskbar list (older Windows, Wine without it): then nothing.
    if (busy && !taskbar_) {
        win::ComPtr<ITaskbarList3> list;
        if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_ITaskbarList3, reinterpret_cast<void**>(list.Put()))) &&
            list && SUCCEEDED(list->HrInit())) {
            taskbar_ = std::move(list);
        }
    }
    if (!taskbar_) {
        return;
    }
    taskbar_->SetProgressState(hwnd_, busy ? TBPF_INDETERMINATE : TBPF_NOPROGRESS);
    if (!busy) {
        taskbar_.Reset();
    }
}

// --- status bar parts, animation, balloon ----------------------------------------------------

void CMainWindow::ShowSecondPart(const std::u16string& text, bool animated, CompletionIcon icon) {
    if (!status_) {
        return;
    }
    second_part_text_ = text;
    second_part_animated_ = animated;
    second_part_icon_ = icon;
    RECT rc;
    GetClientRect(status_, &rc);
    int first = (rc.right - rc.left) / 2;
    if (!animated) {
        // As wide as the text and its icon.
        HDC dc = GetDC(status_);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(status_, WM_GETFONT, 0, 0)));
        SIZE size = {};
        GetTextExtentPoint32W(dc, W(text), static_cast<int>(text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(status_, dc);
        // The size grip takes room from the last part.
        const int grip = GetSystemMetrics(SM_CXVSCROLL);
        first = std::max(0, static_cast<int>(rc.right - rc.left - (size.cx + 28 + grip)));
    }
    if (!second_part_shown_ || !animated) {
        const int parts[2] = {first, -1};
        SendMessageW(status_, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(parts));
        // The first part keeps its text.
        SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(W(status_shown_)));
    }
    second_part_shown_ = true;
    // The part's data is its text, so that readers of the status bar (accessibility tools,
    // the test driver) find it; the drawing reads second_part_text_ itself.
    SendMessageW(status_, SB_SETTEXTW, 1 | SBT_OWNERDRAW,
                 reinterpret_cast<LPARAM>(second_part_text_.c_str()));
    // Only the second part is drawn anew: the whole bar (its theme's background and grip) is
    // drawn slowly enough under Wine to be felt at every step of the animation.
    RECT part = {};
    const bool part_known =
        SendMessageW(status_, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&part)) != 0;
    InvalidateRect(status_, part_known ? &part : nullptr, FALSE);
    if (animated) {
        SetTimer(hwnd_, kTimerStatusAnimation, kAnimationMs, nullptr);
    } else if (!build_animation_) {
        KillTimer(hwnd_, kTimerStatusAnimation);
    }
}

void CMainWindow::RestoreSinglePart() {
    if (!status_ || !second_part_shown_) {
        return;
    }
    second_part_shown_ = false;
    second_part_text_.clear();
    const int parts[1] = {-1};
    SendMessageW(status_, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(parts));
    SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(W(status_shown_)));
    if (!build_animation_) {
        KillTimer(hwnd_, kTimerStatusAnimation);
    }
}

void CMainWindow::OnStatusDrawItem(const DRAWITEMSTRUCT* di) {
    if (di->itemID != 1) {
        return;
    }
    HDC dc = di->hDC;
    const RECT r = di->rcItem;
    SetBkMode(dc, TRANSPARENT);
    const int height = r.bottom - r.top;
    int text_left = r.left + 20;
    if (second_part_animated_) {
        DrawFrame(dc, r.left + 4, r.top + (height - 16) / 2, animation_frame_);
        text_left = r.left + 26;
    } else {
        const LPCWSTR id =
            second_part_icon_ == CompletionIcon::kWarning ? IDI_WARNING : IDI_INFORMATION;
        DrawIconEx(dc, r.left + 4, r.top + (height - 13) / 2, LoadIconW(nullptr, id), 13, 13, 0,
                   nullptr, DI_NORMAL);
    }
    RECT text = r;
    text.left = text_left;
    DrawTextW(dc, W(second_part_text_), static_cast<int>(second_part_text_.size()), &text,
              DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CMainWindow::OnAnimationDrawItem(const DRAWITEMSTRUCT* di) {
    HDC dc = di->hDC;
    RECT r = di->rcItem;
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    DrawFrame(dc, r.left + 8, r.top + (r.bottom - r.top - 16) / 2, animation_frame_);
    r.left += 32;
    SetBkMode(dc, TRANSPARENT);
    const std::u16string text = Tr(u"MSG.BUILDING_DATABASE", u"Building database...");
    DrawTextW(dc, W(text), static_cast<int>(text.size()), &r,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

void CMainWindow::OnStatusAnimationTimer() {
    animation_frame_ = (animation_frame_ + 1) % kFrames;
    if (second_part_shown_ && second_part_animated_) {
        RECT r;
        if (SendMessageW(status_, SB_GETRECT, 1, reinterpret_cast<LPARAM>(&r))) {
            InvalidateRect(status_, &r, FALSE);
        }
    }
    if (build_animation_) {
        InvalidateRect(build_animation_, nullptr, FALSE);
    }
}

void CMainWindow::ShowBuildAnimation(bool show) {
    if (!show) {
        if (build_animation_) {
            DestroyWindow(build_animation_);
            build_animation_ = nullptr;
        }
        return;
    }
    if (build_animation_) {
        return;
    }
    RECT lr;
    GetWindowRect(list_.Hwnd(), &lr);
    MapWindowPoints(nullptr, hwnd_, reinterpret_cast<POINT*>(&lr), 2);
    const int w = 220;
    const int h = 32;
    const int x = lr.left + std::max(0, static_cast<int>((lr.right - lr.left - w) / 2));
    const int y = lr.top + std::max(0, static_cast<int>((lr.bottom - lr.top - h) / 3));
    build_animation_ =
        CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, x, y, w, h, hwnd_,
                        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdBuildAnimation)),
                        GetModuleHandleW(nullptr), nullptr);
    if (build_animation_) {
        SendMessageW(build_animation_, WM_SETFONT, SendMessageW(status_, WM_GETFONT, 0, 0), FALSE);
        SetWindowPos(build_animation_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
    SetTimer(hwnd_, kTimerStatusAnimation, kAnimationMs, nullptr);
}

void CMainWindow::RememberEditPosition() {
    if (IsIconic(hwnd_) || !search_box_.Hwnd()) {
        return;
    }
    RECT r;
    GetWindowRect(search_box_.Hwnd(), &r);
    remembered_edit_ = {r.left, r.top};
}

void CMainWindow::ShowBalloon(const std::u16string& title, const std::u16string& text) {
    DestroyBalloon();
    balloon_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                               WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX | TTS_BALLOON | TTS_CLOSE,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!balloon_) {
        ShowSecondPart(title + u" " + text, /*animated=*/false, CompletionIcon::kInfo);
        return;
    }
    std::u16string body = text;
    TTTOOLINFOW ti = {};
    ti.cbSize = sizeof ti;
    ti.uFlags = TTF_TRACK | TTF_ABSOLUTE;
    ti.hwnd = hwnd_;
    ti.uId = 1;
    ti.lpszText = const_cast<LPWSTR>(W(body));
    SendMessageW(balloon_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(balloon_, TTM_SETTITLEW, TTI_INFO, reinterpret_cast<LPARAM>(W(title)));
    RECT r = {};
    if (search_box_.Hwnd()) {
        GetWindowRect(search_box_.Hwnd(), &r);
    }
    const ScreenPoint p =
        BalloonPoint({r.left, r.top}, remembered_edit_, GetSystemMetrics(SM_CXSCREEN),
                     GetSystemMetrics(SM_CYSCREEN));
    SendMessageW(balloon_, TTM_TRACKPOSITION, 0, MAKELPARAM(p.x, p.y));
    SendMessageW(balloon_, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&ti));
}

void CMainWindow::DestroyBalloon() {
    if (balloon_) {
        DestroyWindow(balloon_);
        balloon_ = nullptr;
    }
}

void CMainWindow::OnUserInputForCompletion() {
    DestroyBalloon();
    if (second_part_shown_ && !second_part_animated_) {
        RestoreSinglePart();
    }
}

// --- auto-build --------------------------------------------------------------------------------

void CMainWindow::SetUpAutoBuildTimer() {
    auto_build_on_ = settings_.Get(settings::kAutoBuild);
    const int64_t interval = AutoBuildIntervalSeconds(settings_.Get(settings::kBuildEveryValue),
                                                      settings_.Get(settings::kBuildEveryUnit));
    auto_build_.Configure(auto_build_on_, interval);
    if (auto_build_.On()) {
        SetTimer(hwnd_, kTimerAutoBuild, kAutoBuildTickMs, nullptr);
    } else {
        KillTimer(hwnd_, kTimerAutoBuild);
    }
}

void CMainWindow::OnAutoBuildTimer() {
    if (!first_search_done_ || close_requested_) {
        return;
    }
    const int64_t database_time =
        db_ ? static_cast<int64_t>(db_->DatabaseTime()) : DatabaseTimeOnDisk();
    if (auto_build_.ShouldBuild(NowPacked(), database_time, build_running_ || loading_)) {
        RequestBuild(0, /*by_timer=*/true);
    }
}

// --- closing during a build ------------------------------------------------------------------

void CMainWindow::AskBuildToStop() {
    if (build_job_) {
        build_job_->stop = true;
    }
}

void CMainWindow::EndBuildAtExit() {
    DestroyBalloon();
    SetTaskbarProgress(false);
    if (build_job_ && !build_job_->done) {
        // The close waited its longest for the build to stop, and the state is saved. The
        // build process finishes its save on its own; this process ends now rather than
        // tear down what the worker still uses.
        ExitProcess(0);
    }
}

bool CMainWindow::DeferCloseForBuild() {
    if (!build_running_ || !build_job_) {
        return false;
    }
    // The build stops at its next check and saves what it has; the window waits for it
    // (the message loop keeps running) and closes when it ended or after the longest wait.
    build_job_->stop = true;
    ShowBuildAnimation(false);
    ShowStatusText(Tr(u"MSG.STOPPING_BUILD", u"Stopping the build.."));
    SetTimer(hwnd_, kTimerCloseWait, kCloseWaitMs, nullptr);
    return true;
}

}  // namespace kavo::gui
