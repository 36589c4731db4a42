#include <windows.h>

#include <commctrl.h>

#include "base/format.h"
#include "base/text.h"
#include "base/version.h"
#include "gui/dialogs/options_model.h"
#include "gui/list/cell_text.h"
#include "gui/list/columns.h"
#include "gui/tree/folder_map.h"
#include "gui/tree/tree_pane_win.h"
#include "gui/window/crash_filter_win.h"
#include "gui/window/gui_app_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "gui/window/web_start.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "web/listen_plan.h"
#include "web/thumbnail_renderer.h"
#include "web/web_server.h"

namespace kavo::gui {

using win::W;

namespace {
int64_t Tick() {
    return static_cast<int64_t>(GetTickCount64());
}
}  // namespace

// --- loading -------------------------------------------------------------------------------

void CMainWindow::StartLoad() {
    loading_ = true;
    if (!reloading_beside_) {
        load_finished_ = false;
        searchable_ = false;
    }
    const std::u16string folder = Process().database_folder;
    const bool counts = settings_.Get(settings::kShowFilesCount);
    const bool hashes = settings_.Get(settings::kShowingHashInfo) || DigestsRead();
    const bool folder_sizes = settings_.Get(settings::kShowFolderSize);
    HWND hwnd = hwnd_;
    load_thread_ =
        std::thread([this, folder, counts, hashes, folder_sizes, hwnd, hub = watch_hub_] {
            // The stamp before and after the load: when they differ the files were replaced
            // while they were read, and the stamp is left invalid (a reload follows).
            const DatabaseStamp before = ReadDatabaseStamp();
            DbStatus status;
            std::shared_ptr<LoadedDatabase> db = LoadedDatabase::Load(folder, &status);
            if (hub && status.Ok()) {
                // The files hold each drive as its last build walked it: what the folder
                // watchers saw since is in the database before it is shown.
                db = live::WithPresentState(std::move(db), *hub);
            }
            if ((counts || folder_sizes) && db->FolderRecordCount() > 0) {
                // The folder totals are built once, here rather than at the first row painted.
                db->FolderFileCount(0);
            }
            std::unique_ptr<DigestInformation> digest;
            if (hashes) {
                digest = std::make_unique<DigestInformation>();
                digest->Load(db->Keys(), folder + u"kavo.hash");
            }
            // The folder tree's map is made here, beside the load, while the tree is shown.
            std::shared_ptr<const FolderChildMap> tree_map;
            if (tree_wanted_) {
                tree_map = std::make_shared<const FolderChildMap>(*db);
            }
            DatabaseStamp stamp = ReadDatabaseStamp();
            stamp.valid = stamp == before;
            loaded_stamp_ = stamp;
            loaded_status_ = status;
            loaded_ = std::move(db);
            loaded_digest_ = std::move(digest);
            loaded_tree_map_ = std::move(tree_map);
            PostMessageW(hwnd, UM_DATABASE_LOADED, 0, 0);
        });
}

void CMainWindow::OnDatabaseLoaded() {
    trace_.Mark("loaded");
    if (load_thread_.joinable()) {
        load_thread_.join();
    }
    if (!loaded_) {
        return;
    }
    loading_ = false;
    if (reloading_beside_) {
        reloading_beside_ = false;
        if (close_requested_ || closing_) {
            loaded_.reset();
            loaded_digest_.reset();
            return;
        }
        // A load that found the files damaged or unreadable (replaced while read, say)
        // does not replace a database that was fine: the old one stays, and a later
        // change notice or reload tries again.
        if (!loaded_status_.Ok() && loaded_status_.code != DbStatus::Code::kMissing && db_ &&
            db_->RecordCount() > 0) {
            loaded_.reset();
            loaded_digest_.reset();
            return;
        }
        // One step on this thread: the search stops, the row worker lets go, the databases
        // change places, the search runs again.
        // A live hand-over carries the marks of the database it was folded from, unless
        // the user changed marks since the last one (the fold may have read them before).
        if (!live_swap_ || hidden_edits_ != hidden_edits_at_swap_) {
            RememberHiddenPaths();
        }
        Unload(FreeDatabase::kLater);
    }
    db_ = std::move(loaded_);
    digest_ = std::move(loaded_digest_);
    tree_map_ = std::move(loaded_tree_map_);
    if (tree_) {
        tree_->SetDatabase(db_.get(), TreeMap());
    }
    if (!digest_) {
        // The engine and the list keep this object; it is filled when something needs it.
        digest_ = std::make_unique<DigestInformation>();
    }
    db_stamp_ = loaded_stamp_;
    db_status_ = loaded_status_;
    if (db_status_.Damaged() || db_status_.Unreadable()) {
        // Never shown as an empty database without a word; the start offers a rebuild.
        ShowSecondPart(DamagedDatabaseText(), /*animated=*/false, CompletionIcon::kWarning);
    }
    // The files in memory changed (a reload beside the old database, or one after an
    // unload): the web server's next request loads them too. A live hand-over changed no
    // file.
    if (!live_swap_) {
        TellWebServerDatabaseChanged();
    } else if (web_server_) {
        // The same database, no file read, and the same name filters.
        web_server_->Service().ReplaceDatabase(
            db_, loaded_index_for_ == db_.get() ? loaded_index_ : nullptr);
    }
    trace_.Mark("loaded_swapped");
    RestoreHiddenPaths();
    hidden_edits_at_swap_ = hidden_edits_;
    trace_.Mark("loaded_hidden");
    if ((list_.Extras() & (kExtraHash | kExtraDupCount)) && !DigestsRead()) {
        digest_->Load(db_->Keys(), Process().database_folder + kHashFileName);
    }
    load_finished_ = true;
    if (close_requested_) {
        FinishAndQuit();
        return;
    }
    if (build_running_ && !build_in_background_) {
        return;  // the end of the foreground build loads again
    }
    searchable_ = true;
    InitializeEngine();
    trace_.Mark("loaded_engine");
    if (!live_swap_) {
        global_filter_ = GlobalFilterQuery(settings_.Get(settings::kGlobalFilter));
    }
    trace_.Mark("loaded_filter");
    // The search starts in a message of its own: the swap above and the search's start (its
    // status text is drawn at once, the whole bar when its parts changed) each keep the
    // window's thread a while, and the two together too long.
    PostMessageW(hwnd_, UM_SEARCH_LOADED, 0, 0);
    if (!live_swap_) {
        // Changes on disk from now on come to this database as they happen.
        StartLiveIndex();
        trace_.Mark("loaded_live");
    }
    if (!web_start_done_) {
        web_start_done_ = true;
        StartWebServer();
    }
    trace_.Mark("loaded_done");
    if (reload_after_load_ || !db_stamp_.valid) {
        // The files changed while they were read: once more.
        reload_after_load_ = false;
        Reload();
    }
}

// --- web server ----------------------------------------------------------------------------

void CMainWindow::StartWebServer() {
    const WebStartSettings w = ReadWebStartSettings(settings_);
    if (!w.running) {
        return;
    }
    // No address and no password: this computer only.
    const web::ListenPlan plan = web::PlanListening(w.ip, w.password);
    // Its service loads the database on its first request, from the same folder.
    auto server = std::make_unique<web::WebServer>(Process().database_folder, settings_.Path());
    server->Service().SetThumbnailRenderer(web::MakeShellThumbnailRenderer());
    if (!server->Start(plan.ip, w.port, w.user_name, w.password)) {
        // The window goes on as it is; the reason waits in the status bar.
        ShowSecondPart(WebStartFailedText(server->LastStartError()), /*animated=*/false,
                       CompletionIcon::kWarning);
        return;
    }
    web_server_ = std::move(server);
    if (plan.open_without_password) {
        ShowSecondPart(Format(Tr(u"MSG.WEB_SERVER_NO_PASSWORD", web::kNoPasswordWarningText),
                              plan.ip.empty() ? std::u16string(u"*") : plan.ip),
                       /*animated=*/false, CompletionIcon::kWarning);
    }
}

void CMainWindow::StopWebServer() {
    // Ends its poll thread (within one poll) and its searches.
    web_server_.reset();
}

void CMainWindow::TellWebServerDatabaseChanged() {
    // Never waits for the server: a request that is loading or searching keeps the database
    // it has; the next one loads the new files.
    if (web_server_) {
        web_server_->Service().UnloadDatabase();
    }
}

void CMainWindow::InitializeEngine() {
    engine_ = std::make_unique<SearchEngine>(db_.get(), this, digest_.get());
    if (loaded_index_ && loaded_index_for_ == db_.get()) {
        engine_->SetSearchIndex(loaded_index_);  // made with a live hand-over
    }
    loaded_index_.reset();
    loaded_index_for_ = nullptr;
    engine_->SetShowAllForEmpty(show_all_for_empty_);
    engine_->SetShowFolderSize(settings_.Get(settings::kShowFolderSize));
    engine_->Initialize();
    list_.Attach(db_.get(), digest_.get(), engine_.get());
    engine_ready_ = true;
    // Cached rows hold record indices of the database they were found in: a new database
    // (a reload) makes each entry run its query again.
    history_.DropCaches();
}

bool CMainWindow::WaitSearchIdle() {
    if (!engine_) {
        return true;
    }
    while (!engine_->WaitIdleFor(10)) {
        if (!app_.PumpOnce()) {
            engine_->WaitIdle();
            return false;
        }
    }
    return true;
}

// Stops every reader of the database (the search, a list sort, the row worker), writes
// hidden marks whose write failed before, and frees the database: for reloads and the exit.
void CMainWindow::Unload(FreeDatabase free) {
    CancelSearchTimer();
    searchable_ = false;
    engine_ready_ = false;
    if (engine_) {
        engine_->Cancel();
        WaitSearchIdle();
    }
    // A sort of the list and the row worker read the database too.
    list_.WaitWorkerIdle([this] { return app_.PumpOnce(); });
    // The tree keeps its state as paths; nothing of the old database stays in it.
    if (tree_) {
        tree_->KeepState();
    }
    tree_map_.reset();
    list_.Detach();
    list_.WaitWorkerIdle([this] { return app_.PumpOnce(); });
    list_.ResetSort();
    if (hidden_dirty_) {
        SaveHiddenMarks();
    }
    engine_.reset();
    if (free == FreeDatabase::kAtExit) {
        // Hundreds of megabytes freed block by block would only hold the ending process up:
        // the last owner of each is left to it.
        static_cast<void>(
            std::make_unique<std::shared_ptr<LoadedDatabase>>(std::move(db_)).release());
        static_cast<void>(digest_.release());
        return;
    }
    if (free == FreeDatabase::kLater && db_) {
        // Nothing reads them any more; freeing some hundred megabytes takes long enough to
        // be felt on this thread.
        disposer_.Give(std::move(digest_), std::move(db_));
        return;
    }
    db_.reset();
    digest_.reset();
}

void CMainWindow::Reload() {
    switch (DecideReload(loading_, build_running_, closing_ || close_requested_)) {
        case ReloadAction::kIgnore:
            return;
        case ReloadAction::kAfterLoad:
            reload_after_load_ = true;
            return;
        case ReloadAction::kAfterBuild:
            reload_after_build_ = true;
            return;
        case ReloadAction::kNow:
            break;
    }
    // The files hold a newer database: the index over the one in memory ends, and the
    // load starts one over the new files.
    StopLiveIndex();
    // The old database stays searchable while the new one loads beside it, unless memory
    // would not hold both.
    uint64_t bytes = 0;
    WIN32_FILE_ATTRIBUTE_DATA a = {};
    for (const char16_t* name : {u"kavo.frs", u"kavo.nrs"}) {
        if (GetFileAttributesExW(W(Process().database_folder + name), GetFileExInfoStandard, &a)) {
            bytes += static_cast<uint64_t>(a.nFileSizeHigh) << 32 | a.nFileSizeLow;
        }
    }
    MEMORYSTATUSEX m = {};
    m.dwLength = sizeof m;
    GlobalMemoryStatusEx(&m);
    if (db_ && searchable_ &&
        ReloadKeepsOldDatabase(bytes, m.ullAvailVirtual, m.ullAvailPageFile)) {
        reloading_beside_ = true;
        StartLoad();
        return;
    }
    RememberHiddenPaths();
    Unload();
    ShowStatusText(Tr(u"MSG.LoadingDB", u"Loading database.."));
    StartLoad();
}

void CMainWindow::OnDatabaseChanged(HWND sender) {
    if (closing_ || close_requested_) {
        return;
    }
    if (sender == hwnd_) {
        Reload();
        return;
    }
    if (build_running_) {
        reload_after_build_ = true;  // the build's end reloads
        return;
    }
    const int answer =
        MessageBoxW(hwnd_, W(Tr(u"MSG.RELOAD_DB_PROMPT", u"Database changed, reload now?")),
                    L"Kavo", MB_OKCANCEL | MB_ICONQUESTION);
    if (answer == IDOK) {
        Reload();
    }
}

void CMainWindow::OnHashInfoChanged() {
    if (!DigestsRead() || !db_) {
        return;
    }
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    OnStatusInfo(u"{PUSH}", u"");
    OnStatusInfo(Tr(u"MSG.RELOADING_HASH_INFO", u"Reloading hash info..."), u"");
    // Searches read the digest information: none may run while it is replaced.
    if (engine_) {
        engine_->Cancel();
        WaitSearchIdle();
    }
    digest_->Load(db_->Keys(), Process().database_folder + u"kavo.hash");
    RefreshResults();
    OnStatusInfo(u"{POP}", u"");
    SetCursor(old);
}

void CMainWindow::ReadDigestsFor(const std::u16string& query) {
    if (DigestsRead() || !digest_ || !db_ || !QueryAsksForDigests(query)) {
        return;
    }
    // Searches and the list's rows read the digest information: none may while it fills.
    if (engine_) {
        engine_->Cancel();
        WaitSearchIdle();
    }
    list_.WaitWorkerIdle([this] { return app_.PumpOnce(); });
    if (!digest_ || !db_) {
        return;  // unloaded while waiting
    }
    digest_->Load(db_->Keys(), Process().database_folder + kHashFileName);
}

// --- searching -----------------------------------------------------------------------------

void CMainWindow::OnFileNameChanged(const std::u16string& text) {
    trace_.Mark("change", text);
    search_text_ = text;
    NoteSearchTextForCrashReport(text);
    RefreshTitle();
    // With the search button shown, typing alone does not search: the button or Enter does.
    if (engine_ready_ && !search_button_shown_) {
        RestartSearchTimer();
    }
}

void CMainWindow::RestartSearchTimer() {
    // A keystroke after a search that has ended runs at once, however quick the typing: only
    // keystrokes while a search still runs are gathered into one.
    const int64_t wait = search_gate_.OnRequest(Tick(), engine_ && !engine_->IsRunning());
    if (wait == 0) {
        KillTimer(hwnd_, kTimerSearchDelay);
        RunSearchNow();
        return;
    }
    SetTimer(hwnd_, kTimerSearchDelay, static_cast<UINT>(wait), nullptr);
}

void CMainWindow::CancelSearchTimer() {
    KillTimer(hwnd_, kTimerSearchDelay);
    search_gate_.Cancel();
}

void CMainWindow::OnSearchTimer() {
    KillTimer(hwnd_, kTimerSearchDelay);
    search_gate_.Fired();
    trace_.Mark("timer");
    RunSearchNow();
}

void CMainWindow::RunSearchNow() {
    if (!searchable_ || !engine_) {
        return;
    }
    last_searched_text_ = search_text_;
    std::u16string query = search_text_;
    if (!global_filter_.empty() && (!search_text_.empty() || show_all_for_empty_)) {
        query = search_text_.empty() ? global_filter_ : global_filter_ + u" " + search_text_;
    }
    if (SetPresetResults(query)) {
        return;  // Back or Forward to an entry with its rows kept
    }
    ReadDigestsFor(query);
    trace_.Mark("digests");
    ShowStatusText(Tr(u"MSG.SEARCHING", u"Searching .."));
    trace_.Mark("searching_shown");
    int64_t none = -1;
    search_start_tick_.compare_exchange_strong(none, Tick());
    trace_.Mark("start", query);
    // A long search shows a screenful of its first rows before it ends. The end-to-end
    // tests have every search show them (KAVO_FIRST_ROWS_AT_ONCE), however short.
    static const bool at_once = GetEnvironmentVariableW(L"KAVO_FIRST_ROWS_AT_ONCE", nullptr, 0) > 0;
    FirstRowsRule first_rows;
    first_rows.wanted = list_.RowsPerPage();
    // Drawing a screenful early takes the window's thread a few milliseconds, which on two
    // processors the walk pays for: only a walk with a way to go shows its first rows.
    first_rows.min_left_us = 12000;
    if (at_once) {
        first_rows.after_us = 0;
        first_rows.few_after_us = 0;
        first_rows.min_left_us = 0;
    }
    engine_->SetFirstRows(first_rows);
    started_query_ = TrimmedQuery(query);
    engine_->StartSearch(query, /*on_own_thread=*/true);
}

void CMainWindow::OnSearchLoaded() {
    if (searchable_ && !closing_ && !close_requested_) {
        RunSearchNow();
    }
}

void CMainWindow::OnSearchStarted(int) {
    trace_.Mark("run");
}

void CMainWindow::OnSearchFinished(bool) {
    // The search thread: only the timing fields, then a post.
    trace_.Mark("engine_done");
    const int64_t start = search_start_tick_.exchange(-1);
    elapsed_ms_.store(start < 0 ? 0 : Tick() - start);
    PostMessageW(hwnd_, UM_SEARCH_DONE, 0, 0);
}

void CMainWindow::OnFirstRows() {
    // One of the walk's threads: only a post.
    trace_.Mark("first_rows");
    PostMessageW(hwnd_, UM_SEARCH_FIRST_ROWS, 0, 0);
}

void CMainWindow::OnSearchFirstRows() {
    if (close_requested_ || !engine_ready_ || !engine_) {
        return;
    }
    // Only the rows of the search asked for last: an older one's, or rows the engine has
    // published the whole result after, are passed over.
    const std::shared_ptr<const ResultSnapshot> rows = engine_->FirstRows();
    if (rows && rows->query == started_query_) {
        trace_.Mark("first_msg");
        list_.TakeFirstRows(rows);
        trace_.Mark("first_taken");
        // Drawn now, while the walk waits for it.
        UpdateWindow(list_.Hwnd());
        trace_.Mark("first_drawn");
    }
    engine_->FirstRowsDrawn();
}

int CMainWindow::OnSourceChanged() {
    return 0;
}

void CMainWindow::OnSearchDone() {
    trace_.Mark("done_msg");
    if (close_requested_ || !engine_ready_ || !engine_ || engine_->IsRunning()) {
        return;
    }
    const bool rows_in_view_kept = list_.TakeResults(-1);
    trace_.Mark("list");
    // New rows are drawn before anything else: a waiting painting would come after whatever
    // the next keystroke brings, and the walk of its search would slow it down. When the
    // rows in view stay as they were (first rows shown), only the scroll bar waits: it is
    // drawn when the window's thread is free, not before the count reaches the status bar.
    if (!rows_in_view_kept) {
        UpdateWindow(list_.Hwnd());
    }
    const int32_t count = list_.RowCount();
    if (search_text_.empty() && !show_all_for_empty_) {
        found_status_ = ReadyStatusText(static_cast<uint64_t>(db_ ? db_->RecordCount() : 0));
    } else {
        found_status_ = FoundStatusText(static_cast<uint64_t>(count), elapsed_ms_.load());
    }
    if (!status_stack_.empty()) {
        status_stack_.front() = found_status_;
    }
    ShowStatusText(found_status_);
    trace_.Mark("status", found_status_);
    SeedLiveIndexes();
    PlaceLiveView();
    trace_.Mark("placed");
    OnSearchDoneForHistory();
    trace_.Mark("history");
    RememberSearchLocation();
    trace_.Mark("remembered");
    if (!first_search_done_) {
        first_search_done_ = true;
        RunStartupTasks();
    }
    if (pending_build_ != kNoPendingBuild) {
        const char16_t drive = pending_build_;
        pending_build_ = kNoPendingBuild;
        RequestBuild(drive);
    }
}

void CMainWindow::RunStartupTasks() {
    if (settings_.Get(settings::kAutoStretchColumns)) {
        const int64_t saved = ParseLeadingInt64(settings_.Get(settings::kLvClientWidth));
        RECT rc;
        GetClientRect(list_.Hwnd(), &rc);
        if (saved > 0 && saved != rc.right - rc.left) {
            list_.StretchToClient();
        }
    }
    // No database yet (or cleaned after a crash): build every drive, at once when the user
    // accepted a rebuild at the start, else when asked. A build already asked for (at the
    // start, or running) needs no second one.
    if (!build_running_ && pending_build_ == kNoPendingBuild && !DatabaseFilesPresent()) {
        if (rebuild_accepted_ ||
            MessageBoxW(hwnd_,
                        W(Tr(u"MSG.BUILD_DATABASE_WHEN_EMPTY_PROMPT",
                             u"Database is empty, do you want to build it now?")),
                        L"Kavo", MB_YESNO | MB_ICONINFORMATION) == IDYES) {
            pending_build_ = 0;  // started by the caller, once the startup tasks are done
        }
    }
    // After the first search, so that what it has to say stays in the status bar.
    RegisterGlobalHotkey();
    // A damaged or unreadable database is said, with the offer to build it again.
    if (!build_running_ && pending_build_ == kNoPendingBuild &&
        (db_status_.Damaged() || db_status_.Unreadable())) {
        const std::u16string prompt =
            DamagedDatabaseText() + u"\n\n" +
            Tr(u"MSG.BUILD_DAMAGED_DATABASE_PROMPT", u"Do you want to build it again now?");
        if (rebuild_accepted_ ||
            MessageBoxW(hwnd_, W(prompt), L"Kavo", MB_YESNO | MB_ICONWARNING) == IDYES) {
            pending_build_ = 0;
        }
    }
    if (settings_.Get(settings::kLastRunVersion) != kKavoVersion) {
        settings_.Set(settings::kLastRunVersion, kKavoVersion);
    }
}

std::u16string CMainWindow::DamagedDatabaseText() const {
    if (db_status_.Unreadable()) {
        return Tr(u"MSG.DATABASE_UNREADABLE", u"The database files could not be read.");
    }
    return Format(Tr(u"MSG.DATABASE_DAMAGED", u"The database is damaged (%s)."), db_status_.reason);
}

bool CMainWindow::DatabaseFilesPresent() {
    for (const char16_t* name : {u"kavo.frs", u"kavo.nrs"}) {
        if (GetFileAttributesW(W(Process().database_folder + name)) == INVALID_FILE_ATTRIBUTES) {
            return false;
        }
    }
    return true;
}

void CMainWindow::RefreshResults() {
    if (!engine_ || !searchable_) {
        return;
    }
    if (engine_->IsRunning()) {
        return;  // the running search publishes results with the current marks
    }
    engine_->ApplyHiddenRule();
    list_.TakeResults(-1);
    found_status_ = FoundStatusText(static_cast<uint64_t>(list_.RowCount()), elapsed_ms_.load());
    ShowStatusText(found_status_);
}

// --- status bar ----------------------------------------------------------------------------

void CMainWindow::ShowStatusText(const std::u16string& text) {
    if (!status_ || text == status_shown_) {
        return;
    }
    status_shown_ = text;
    SendMessageW(status_, SB_SETTEXTW, 0, reinterpret_cast<LPARAM>(W(text)));
}

void CMainWindow::OnStatusInfo(const std::u16string& text, const std::u16string&) {
    if (text == u"{PUSH}") {
        status_stack_.push_back(status_shown_);
        return;
    }
    if (text == u"{POP}") {
        if (!status_stack_.empty()) {
            const std::u16string top = status_stack_.back();
            status_stack_.pop_back();
            ShowStatusText(top);
        }
        return;
    }
    if (!text.empty()) {
        ShowStatusText(text);
        return;
    }
    ShowIdleOrFoundStatus();
}

void CMainWindow::ShowIdleOrFoundStatus() {
    if (!status_stack_.empty()) {
        ShowStatusText(status_stack_.back());
    } else if (!found_status_.empty()) {
        ShowStatusText(found_status_);
    }
}

}  // namespace kavo::gui
