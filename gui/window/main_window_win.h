// The main window (class Kavo_Main_Window): the search box on top, the result list, the
// status bar; the database load, the searches while the user types, the tray icon, the
// saved state. One object per GUI process, owned by GuiApp; everything here runs on the UI
// thread unless a method says otherwise.
//
// Files, by room of gui/ (each room holds its portable models beside its window side):
//   window/main_window_win.cpp            class, creation, the window procedure, close and
//                                         exit, saved state, tray icon, hand-over from a
//                                         second start
//   window/main_window_layout_win.cpp     layout, title, zoom
//   window/main_window_search_win.cpp     database load and reload, search triggering,
//                                         engine listener, status bar, the web server's start
//                                         and the notice of a reload to it
//   commands/main_window_commands_win.cpp WM_COMMAND, the commands that need no list or
//                                         dialog of their own, keyboard routing before the
//                                         accelerators, the global hotkey
//   commands/main_window_menus_win.cpp    menu bar, accelerators from the user's shortcut
//                                         map, menus as they open (lists, states, shortcut
//                                         texts), help texts, the popups at the list, the
//                                         recent lists, the shortcut dialog
//   commands/main_window_actions_win.cpp  named searches and custom actions: their menus,
//                                         dialogs, insertion and start
//   dialogs/main_window_dialogs_win.cpp   Options and its apply list, Statistics, Go to row,
//                                         Tip of the day, About, Check for updates, the query
//                                         composer, the web server dialog
//   indexer/main_window_database_win.cpp  Clean (all or a drive), the Clean menu, loading
//                                         another database location, Show Ignored Folders,
//                                         Digestor
//   search_box/main_window_history_win.cpp navigation history: recording, Go Back, Go
//                                         Forward, Go Up, search in a folder, the extra mouse
//                                         buttons
//   indexer/main_window_live_win.cpp      the live index: its sources per drive, the
//                                         databases it hands over, a source that stopped
//   indexer/main_window_build_win.cpp     builds from the window (foreground and
//                                         background), their status part, animation and
//                                         completion balloon, the close during a build,
//                                         auto-build, the database files' stamp
// The result list is its own window class (list/file_list_view_win.h), and so is the search
// box (search_box/search_box_win.h).
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/burst_gate.h"
#include "base/free_elsewhere.h"
#include "database/db_status.h"
#include "database/loaded_database.h"
#include "gui/commands/config_text.h"
#include "gui/commands/menu_state.h"
#include "gui/commands/recent_list.h"
#include "gui/dialogs/modeless_dialog_win.h"
#include "gui/dialogs/options_model.h"
#include "gui/dialogs/update_check_win.h"
#include "gui/indexer/build_control.h"
#include "gui/list/file_list_view_win.h"
#include "gui/list/view_keeper.h"
#include "gui/search_box/navigation_history.h"
#include "gui/search_box/search_box_win.h"
#include "gui/window/gui_handles_win.h"
#include "gui/window/gui_trace_win.h"
#include "indexer/status_info_listener.h"
#include "live/live_feed.h"
#include "live/watch_hub.h"
#include "search/digest_info.h"
#include "search/search_engine.h"
#include "search/search_index.h"
#include "settings/settings.h"

namespace kavo::web {
class WebServer;
}

namespace kavo::gui {

class GuiApp;
class ShortcutMap;
class CToolbar;
class CTreePane;
class FolderChildMap;

struct StartOptions {
    std::u16string search_text;  // the joined arguments of `gui`
    win::KernelHandle instance_mutex;
    bool rebuild_accepted = false;  // the database was cleaned to be built anew
    bool tray = false;              // `gui --tray` (the start at logon): hidden, in the tray
};

class CMainWindow : public IFileListSourceChangeListener,
                    public IFileNameChangeListener,
                    public IStatusInfoListener {
  public:
    explicit CMainWindow(GuiApp& app);
    ~CMainWindow() override;
    CMainWindow(const CMainWindow&) = delete;
    CMainWindow& operator=(const CMainWindow&) = delete;

    // Registers the class and creates the window (hidden); false on failure.
    bool Create(StartOptions& start);
    // Shows it (unless started to the tray only).
    void Show();
    HWND Hwnd() const { return hwnd_; }
    const GuiTrace& Trace() const { return trace_; }
    HACCEL Accelerators() const { return accelerators_.Get(); }
    // The keyboard routing before the accelerators; true when the key was handled.
    bool PreTranslate(MSG& msg);

    // IFileListSourceChangeListener (OnSearchFinished runs on the search thread).
    void OnSearchStarted(int) override;
    void OnResultsCounted(int) override {}
    void OnSearchFinished(bool cut_short) override;
    void OnFirstRows() override;
    int OnSourceChanged() override;
    // IFileNameChangeListener.
    void OnFileNameChanged(const std::u16string& text) override;
    // IStatusInfoListener.
    void OnStatusInfo(const std::u16string& text, const std::u16string& source_tag) override;

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);

    // --- main_window_win.cpp ----------------------------------------------------------------
    void ReadSettingsAtCreation();
    LRESULT OnCreate();
    void OnFirstShow();
    void OnClose();
    void OnExitRequest();
    // The global hotkey (commands/main_window_commands_win.cpp): registered after the first
    // search, a press summons the window or puts it away.
    void RegisterGlobalHotkey();
    void OnGlobalHotkey();
    void OnEndSession(bool ending);
    void OnActivate(WPARAM wp);
    void OnCopyData(HWND sender, const COPYDATASTRUCT* cds);
    void OnInstanceActivate();
    void OnTrayNotify(LPARAM lp);
    void AddTrayIcon();
    void RemoveTrayIcon();
    void ShowTrayBalloon();
    void SaveState();
    void FinishAndQuit();
    void OnItemOpened(const char16_t* path);
    void OnSearchBoxLostFocus();

    // --- main_window_layout_win.cpp ---------------------------------------------------------
    void Layout();
    // The panes around the search box and the list, created on first use: the toolbar in
    // its rebar, the folder tree, the navigation buttons and the search button.
    void ShowToolbar(bool show);
    void ShowTree(bool show);
    void ShowNavButtons(bool show);
    void ShowSearchButton(bool show);
    void RefreshToolbarStates();
    void UpdateNavButtons();
    // A toolbar drop-down's menu below its button.
    void ShowToolbarDropDown(uint16_t command);
    // The child-folder map of the loaded database for the tree (made on first need).
    std::shared_ptr<const FolderChildMap> TreeMap();
    void RefreshTitle();
    void SetZoom(int percent);
    void ShowStatusBar(bool show);

    // --- main_window_search_win.cpp ---------------------------------------------------------
    void StartLoad();
    void OnDatabaseLoaded();
    void OnDatabaseChanged(HWND sender);
    void Reload();
    // `free_later`: the old database is freed on a thread of its own (a reload's swap).
    // What becomes of the database's memory: freed now, on a thread of its own (a reload), or
    // left to the ending process, which gives it back at once (the exit).
    enum class FreeDatabase { kNow, kLater, kAtExit };
    void Unload(FreeDatabase free = FreeDatabase::kNow);
    void InitializeEngine();
    // A keystroke after a quiet spell searches at once; one within a burst waits for the
    // burst to end (the search delay) and searches once for all of it.
    void RestartSearchTimer();
    void CancelSearchTimer();
    void OnSearchTimer();
    void RunSearchNow();
    void OnSearchDone();
    void OnSearchFirstRows();
    void OnSearchLoaded();
    void RunStartupTasks();
    static bool DatabaseFilesPresent();
    std::u16string DamagedDatabaseText()
        const;  // what is wrong with db_status_  // kavo.frs and kavo.nrs both exist
    void OnHashInfoChanged();
    // Reads the digest file for a query that asks about digests, once per database.
    void ReadDigestsFor(const std::u16string& query);
    void RefreshResults();
    void ShowStatusText(const std::u16string& text);
    void ShowIdleOrFoundStatus();
    bool WaitSearchIdle();
    // The web server: started after the first load when WebServer/Running asks for it,
    // stopped on every close path. Its search service keeps a database of its own; a reload
    // tells it to load the new files at its next request.
    void StartWebServer();
    void StopWebServer();
    void TellWebServerDatabaseChanged();

    // --- indexer/main_window_live_win.cpp ---------------------------------------------------
    // Starts the live index over the database just loaded (when LiveUpdates is on), with a
    // source for each drive of it; stops the one before.
    // The live index indexes the whole database as it starts: it is made on a thread of its
    // own and kept when UM_LIVE_STARTED comes (OnLiveStarted), unless stopped meanwhile.
    void StartLiveIndex();
    void SeedLiveIndexes();
    void OnLiveStarted();
    void StopLiveIndex();
    // On the index's thread: prepares the database as a load would and posts it.
    // `folder_totals`: the folder totals are shown (made here, as the load thread makes them).
    void OnLiveDatabase(std::shared_ptr<LoadedDatabase> db, bool folder_totals);
    // UI thread: the handed-over database replaces the shown one as a reload would.
    void OnLiveDatabaseReady();
    // After the search over a handed-over database: the list in the order it was in, then
    // the selection, focus and top row where their files went.
    void PlaceLiveView();
    void OnLiveSourceLostMessage(char16_t drive, live::SourceLoss why);

    // --- main_window_build_win.cpp ----------------------------------------------------------
    struct BuildJob;
    struct BuildWorker;
    struct DatabaseStamp {
        uint64_t frs_size = 0, frs_time = 0, nrs_size = 0, nrs_time = 0;
        bool valid = false;
        bool operator==(const DatabaseStamp&) const = default;
    };
    static DatabaseStamp ReadDatabaseStamp();
    // Another process builds this database folder.
    static bool BuildLockHeld();
    // A build request for `drive` (0 all drives) from a command, the startup or the timer.
    void RequestBuild(char16_t drive, bool by_timer = false);
    void StartBuild(char16_t drive, bool by_timer);
    void RebuildAll();
    void OnBuildStatus();
    void OnBuildThreadDone();
    void ShowCompletion(const Completion& c);
    void EnableBuildCommands(bool enable);
    void SetTaskbarProgress(bool busy);
    // The status bar's second part: the animated build line, the completion line, or none.
    void ShowSecondPart(const std::u16string& text, bool animated, CompletionIcon icon);
    void RestoreSinglePart();
    void OnStatusDrawItem(const DRAWITEMSTRUCT* di);
    void OnAnimationDrawItem(const DRAWITEMSTRUCT* di);
    void OnStatusAnimationTimer();
    void ShowBuildAnimation(bool show);
    void ShowBalloon(const std::u16string& title, const std::u16string& text);
    void DestroyBalloon();
    void RememberEditPosition();
    void SetUpAutoBuildTimer();
    void OnAutoBuildTimer();
    // Closing while a build runs: asks it to stop and finishes the close when it ended or
    // after the longest wait. True when the close is left to that.
    bool DeferCloseForBuild();
    void AskBuildToStop();
    // At destruction: a build worker still running ends the process (the state is saved).
    void EndBuildAtExit();
    void FillBuildMenu(HMENU menu);
    // Writes the hidden marks unless the database files changed since they were loaded (the
    // marks' record numbers would then name other records).
    void SaveHiddenMarks();
    // Builds number records anew (a walked drive's records always): the paths of the records
    // the user hid are kept before a build or reload and marked again in the new database.
    void RememberHiddenPaths();
    void RestoreHiddenPaths();
    // Input that ends the completion display (keys, clicks, menus, sizing).
    void OnUserInputForCompletion();

    // --- main_window_commands_win.cpp -------------------------------------------------------
    void OnCommand(WORD id, WORD code, HWND control);
    // A command of a filled list (recent items, drives, named searches, custom actions);
    // false when `id` is in no list.
    bool OnListCommand(uint16_t id);
    void ExportResults();
    void OpenRecentOpened(size_t index);
    void ChooseRecentLocation(size_t index);
    void OpenHelpTopics();
    void TogglePreviewWindow();
    void ToggleGroupColors();
    void ToggleThumbnails();
    // The message of the features the old-style list lacks; true when it was said.
    bool SayIfOldStyleList();
    // Shows "File not found: " and the path.
    void SayFileNotFound(const std::u16string& path);
    void SetSearchText(const std::u16string& text);
    void NewSearch();
    // Hides (or shows again) the selected results' records, writes the marks at once and
    // refreshes the results.
    void SetHiddenOfSelected(bool hidden);
    // The shell integration's requests from the result list (commands room).
    void SearchParentOf(int32_t record);
    void SearchSameDigest(int32_t record);
    void MarkDeleted(const std::vector<int32_t>& records);

    // --- main_window_menus_win.cpp ----------------------------------------------------------
    void CreateMenuBar();
    void CreateAccelerators();
    void OnInitMenuPopup(HMENU menu);
    void OnMenuSelect(WORD id, WORD flags, HMENU menu);
    MenuState CurrentMenuState() const;
    void FillRecentMenu(HMENU menu, RecentList& list);
    void FillLoadMenu(HMENU menu);
    // The popups of 40054, 40077, 40131 and 40291 at the list's top-left corner.
    void ShowListPopup(uint16_t command);
    void ShowListPopupAt(uint16_t command, POINT at);
    // Runs a popup menu at a screen point; its command is carried out.
    void TrackPopup(HMENU popup, POINT at);
    void EditShortcuts();
    void OnShortcutsChanged();
    // The taskbar's jump list from the recent searches (the user's removals leave them).
    void RefreshJumpList();
    // Recent locations: the folder of the search that just ended.
    void RememberSearchLocation();
    // Switching a Remember option off clears its list at once.
    void ClearListsNotRemembered();

    // --- main_window_actions_win.cpp --------------------------------------------------------
    void FillNamedSearchMenu(HMENU menu);
    void FillCustomActionMenu(HMENU menu, DynamicList list);
    // Each custom action item shows the icon of the program its command starts.
    void PutCustomActionIcons(HMENU menu,
                              const DynamicRange& range,
                              const std::vector<NamedEntry>& actions);
    void ChooseNamedSearch(size_t index);
    void RunCustomAction(size_t index);
    // The custom actions popup (Shift+Apps): at the mouse, or beside the first selected row.
    void ShowCustomActionsPopup(bool at_mouse);
    void EditNamedSearches();
    void EditCustomActions();

    // --- main_window_database_win.cpp -------------------------------------------------------
    void FillCleanMenu(HMENU menu);
    void AskAndCleanAll();
    // Cleans drive `drive` (0: every drive) on a thread; the window reloads when it ends.
    void CleanDatabase(char16_t drive);
    void OnCleanDone();
    // Loads the database of `folder` (empty: the default location): a restart on it.
    void LoadDatabaseLocation(const std::u16string& folder);
    void BrowseDatabaseLocation();
    void ChooseRecentDbLocation(size_t index);
    void ClearRecentDbLocations();
    RecentList& RecentDbLocations();  // loaded, with the current folder at its front
    void ShowIgnoredFolders();
    void StartDigestor();

    // --- dialogs/main_window_dialogs_win.cpp -----------------------------------------------
    ModelessList Modeless();
    void OpenOptions();
    // What the options dialog changed, applied at once (or after the restart it asks for).
    void ApplyOptions(const OptionsResult& result);
    void ShowStatistics();
    void GoToRow();
    void ShowTip();
    void CheckForUpdates();
    void OnUpdateCheckDone(WPARAM wp);
    void OpenQueryComposer();
    void OpenWebServerDialog();

    // --- main_window_history_win.cpp --------------------------------------------------------
    // Records the window's state as a history entry (the shown rows when they are at hand).
    void RecordHistory();
    HistoryState CurrentHistoryState() const;
    CachedRows ShownRows() const;
    uint64_t HistoryDatabaseKey() const;  // the loaded database, for the kept rows
    void GoBack();
    void GoForward();
    void GoUp();
    void SearchInFolder(const std::u16string& folder);
    void RestoreHistoryEntry(const HistoryEntry& entry);
    // A restore waiting for its search: hands the entry's cached rows to the engine instead
    // of running `query`; true when it did.
    bool SetPresetResults(const std::u16string& query);
    // After a search completed: shows a restored entry's view, or records the search.
    void OnSearchDoneForHistory();
    // The extra mouse buttons (XBUTTON1 back, XBUTTON2 forward) and the browser keys.
    bool OnAppCommand(int command);

    GuiApp& app_;
    HWND hwnd_ = nullptr;
    HWND status_ = nullptr;
    CSearchBox search_box_;
    CFileListView list_;
    win::Menu menu_bar_;
    win::AcceleratorTable accelerators_;
    Settings settings_;

    // Database and engine. The database is replaced only on the UI thread, after the load
    // thread, the search thread and the row worker have stopped reading it.
    std::shared_ptr<LoadedDatabase> db_;
    // Present whenever a database is; read from kavo.hash only when something needs it (a
    // digest column, a /dup: or /hash: query), which DigestsRead() tells.
    std::unique_ptr<DigestInformation> digest_;
    bool DigestsRead() const { return digest_ && digest_->Loaded(); }
    std::unique_ptr<SearchEngine> engine_;
    std::thread load_thread_;
    std::shared_ptr<LoadedDatabase> loaded_;  // handed from the load thread
    // The folder watchers, kept across loads (each feed attaches to them, and the load
    // thread folds what they saw into the database it loads); made with the first feed, on
    // the UI thread.
    std::shared_ptr<live::FolderWatchHub> watch_hub_;
    // The live index and what it handed over last (guarded by live_lock_ until taken).
    std::unique_ptr<live::LiveFeed> live_;
    std::mutex live_lock_;
    std::shared_ptr<LoadedDatabase> live_handed_;
    std::thread live_start_thread_;
    std::unique_ptr<live::LiveFeed> live_started_;  // guarded by live_lock_ until kept
    std::unique_ptr<DigestInformation> live_handed_digest_;
    std::shared_ptr<const SearchIndex> live_handed_index_;        // guarded by live_lock_
    std::shared_ptr<const FolderChildMap> live_handed_tree_map_;  // guarded by live_lock_
    FoldedIndexChain live_indexes_;  // the index's thread: each hand-over's name filters
    // The name filters made with the database being put in place (a live hand-over's).
    std::shared_ptr<const SearchIndex> loaded_index_;
    const LoadedDatabase* loaded_index_for_ = nullptr;
    bool live_swap_ = false;                 // the load being finished is a live hand-over
    std::atomic<bool> live_digests_{false};  // digests were read: hand-overs read them too
    // Set while StopLiveIndex waits for the index's thread: a hand-over in preparation is
    // dropped between its steps instead of finished.
    std::atomic<bool> live_stopping_{false};
    // Frees replaced databases, feeds and filters off this thread.
    Disposer disposer_{std::chrono::milliseconds(300)};
    bool live_view_pending_ = false;  // a hand-over's view waits for its search
    KeptView live_view_;
    std::vector<SortKey> live_sort_;
    std::u16string live_view_text_;
    std::unique_ptr<DigestInformation> loaded_digest_;
    bool hidden_dirty_ = false;
    // Edits of hidden marks by the user, and their count when the last database was put in
    // place (a live hand-over skips carrying marks by path when none came since).
    uint64_t hidden_edits_ = 0;
    uint64_t hidden_edits_at_swap_ = 0;

    // Search state.
    std::u16string search_text_;
    std::u16string last_searched_text_;
    std::u16string started_query_;  // the last query handed to the engine, as it keeps it
    std::u16string last_committed_search_;
    std::u16string global_filter_;
    std::atomic<int64_t> search_start_tick_{-1};
    std::atomic<int64_t> elapsed_ms_{0};
    std::u16string found_status_;
    std::vector<std::u16string> status_stack_;
    std::u16string status_shown_;
    int search_delay_ms_ = 30;
    BurstGate search_gate_{30};
    GuiTrace trace_;  // the benchmark's timing marks

    // Flags.
    bool loading_ = false;
    bool load_finished_ = false;
    bool searchable_ = false;
    bool engine_ready_ = false;
    bool first_search_done_ = false;
    bool close_requested_ = false;
    bool closing_ = false;
    bool state_saved_ = false;
    bool close_to_tray_ = false;
    bool start_minimized_ = false;
    bool close_by_esc_ = true;
    bool status_bar_shown_ = true;
    bool show_all_for_empty_ = true;
    bool home_differs_ = false;
    bool first_show_pending_ = true;
    bool activation_pending_ = false;
    bool menu_suppression_ = false;
    bool tray_icon_added_ = false;
    bool balloon_clicked_ = false;
    bool maximized_ = false;
    bool remember_searches_ = true;
    bool remember_locations_ = true;
    int zoom_ = 100;
    int dpi_ = 96;  // the window's monitor's
    // WM_DPICHANGED: the window moves to the suggested rectangle and everything is scaled.
    void OnDpiChanged(int dpi, const RECT* suggested);
    HWND focus_at_deactivation_ = nullptr;
    win::GdiObject status_font_;
    win::KernelHandle instance_mutex_;
    bool rebuild_accepted_ = false;

    NavigationHistory history_;
    // Builds. The worker thread runs the build and posts; everything else is the UI thread's.
    std::shared_ptr<BuildJob> build_job_;
    std::shared_ptr<BuildWorker> build_worker_;  // one thread for every build, made at the first
    bool build_running_ = false;
    bool build_in_background_ = false;  // the running build's mode
    bool build_by_timer_ = false;
    // The drive the running build reads (0: all) and the folder watchers' stamp at its
    // start: what they reported before it is read by the build.
    char16_t build_drive_ = 0;
    uint64_t build_watch_stamp_ = 0;
    char16_t pending_build_ = kNoPendingBuild;
    int64_t build_start_tick_ = 0;
    std::u16string last_build_status_;
    bool reload_after_load_ = false;
    bool reload_after_build_ = false;
    bool reloading_beside_ = false;  // a reload loads the new database beside the searchable old
    std::vector<std::u16string> hidden_paths_;  // kept across a build or reload
    bool forget_hidden_marks_ = false;          // Rebuild All cleaned them away
    bool rebuild_set_aside_ = false;            // Rebuild All's files wait for its build's end
    DatabaseStamp db_stamp_;                    // the files the database in memory was loaded from
    DatabaseStamp loaded_stamp_;                // handed from the load thread
    DbStatus loaded_status_;
    DbStatus db_status_;  // how the database in memory loaded: damaged ones are said and rebuilt
    AutoBuildPlanner auto_build_;
    bool auto_build_on_ = false;
    // Status bar parts and the completion balloon.
    bool second_part_shown_ = false;
    bool second_part_animated_ = false;
    CompletionIcon second_part_icon_ = CompletionIcon::kInfo;
    std::u16string second_part_text_;
    int animation_frame_ = 0;
    HWND build_animation_ = nullptr;
    HWND balloon_ = nullptr;
    ScreenPoint remembered_edit_{0, 0};
    win::ComPtr<ITaskbarList3> taskbar_;  // while a build runs

    std::unique_ptr<web::WebServer> web_server_;
    bool web_start_done_ = false;  // the first load's start was made (or not asked for)

    RecentList recent_searches_{kRecentSearches};
    RecentList recent_opened_{kRecentOpened};
    RecentList recent_locations_{kRecentLocations};
    // Kept in the base settings file, which the user can always write.
    RecentList recent_db_locations_{kRecentDbLocations};
    bool recent_db_locations_ready_ = false;
    std::unique_ptr<ShortcutMap> shortcuts_;
    // The program icons of the custom-action items while their menu is open.
    std::vector<win::GdiObject> menu_bitmaps_;
    // A clean runs on a thread of its own; builds wait for it.
    std::thread clean_thread_;
    bool clean_running_ = false;
    UpdateCheck update_check_;
    // Panes.
    std::unique_ptr<CToolbar> toolbar_;
    std::unique_ptr<CTreePane> tree_;
    HWND nav_buttons_[3] = {};
    HWND search_button_ = nullptr;
    bool toolbar_shown_ = true;
    bool tree_shown_ = false;
    int tree_width_ = 200;
    bool nav_buttons_shown_ = false;
    bool search_button_shown_ = false;
    // The tree's child-folder map, made on the load thread while the tree is shown.
    std::shared_ptr<const FolderChildMap> tree_map_;
    std::shared_ptr<const FolderChildMap> loaded_tree_map_;
    std::atomic<bool> tree_wanted_{false};
};

}  // namespace kavo::gui
