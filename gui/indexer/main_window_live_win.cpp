// The live index of the main window: a source of changes for each drive of the loaded
// database (the change journal of an NTFS volume this process can read, a folder watcher
// otherwise), and the databases it hands over, shown as a reload beside the old one would
// show them: the search runs again over the new database, nothing else changes.
#include <windows.h>

#include <algorithm>

#include "base/format.h"
#include "database/record_values.h"
#include "gui/tree/folder_map.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "lang/ui_text.h"
#include "process/process.h"

namespace kavo::gui {

void CMainWindow::StartLiveIndex() {
    StopLiveIndex();
    trace_.Mark("live_stopped");
    if (!settings_.Get(settings::kLiveUpdates)) {
        watch_hub_.reset();  // no feed attaches any more
        return;
    }
    if (!db_ || db_->RecordCount() == 0) {
        return;
    }
    if (!watch_hub_) {
        watch_hub_ = std::make_shared<live::FolderWatchHub>(settings_.Path());
    }
    live::LiveFeedCallbacks callbacks;
    // Read once here, not from the settings file at every hand-over.
    const bool folder_totals =
        settings_.Get(settings::kShowFilesCount) || settings_.Get(settings::kShowFolderSize);
    callbacks.database = [this, folder_totals](std::shared_ptr<LoadedDatabase> db) {
        OnLiveDatabase(std::move(db), folder_totals);
    };
    if (trace_.On()) {
        callbacks.folding = [this] { trace_.Mark("live_fold"); };
    }
    HWND hwnd = hwnd_;
    callbacks.lost = [hwnd](char16_t drive, live::SourceLoss why, const std::u16string&) {
        PostMessageW(hwnd, UM_LIVE_SOURCE_LOST, drive, static_cast<LPARAM>(why));
    };
    // The index's thread reads the digest file for each hand-over when they were read here.
    live_digests_ = DigestsRead();
    // No index thread runs now. The filters carried are freed elsewhere: some ten bytes a
    // name.
    disposer_.Give(live_indexes_.Reset());
    live_start_thread_ =
        std::thread([this, hwnd, db = db_, path = settings_.Path(), hub = watch_hub_.get(),
                     callbacks = std::move(callbacks)]() mutable {
            auto feed = std::make_unique<live::LiveFeed>(std::move(db), path, std::move(callbacks),
                                                         live::LiveIndexOptions{},
                                                         live::LiveSourceMakers{}, hub);
            {
                std::lock_guard<std::mutex> l(live_lock_);
                live_started_ = std::move(feed);
            }
            PostMessageW(hwnd, UM_LIVE_STARTED, 0, 0);
        });
}

void CMainWindow::SeedLiveIndexes() {
    // The first hand-over carries the filters the engine made for the database the index
    // started from, instead of building them over every name.
    if (engine_ && db_ && (live_ || live_start_thread_.joinable()) && !live_indexes_.Started()) {
        live_indexes_.Seed(db_.get(), engine_->BuiltIndex());
    }
}

void CMainWindow::OnLiveStarted() {
    if (live_start_thread_.joinable()) {
        live_start_thread_.join();
    }
    std::lock_guard<std::mutex> l(live_lock_);
    if (live_started_) {
        live_ = std::move(live_started_);
    }
}

void CMainWindow::StopLiveIndex() {
    // A hand-over being prepared is dropped at its next step, so that a fold under way
    // holds up the reload or the close no longer than its current step.
    live_stopping_ = true;
    // A start still running ends first; what it made is dropped with the rest.
    if (live_start_thread_.joinable()) {
        live_start_thread_.join();
    }
    // The sources and the index's thread stop here, so that nothing of the old feed calls
    // back after this; what it holds (its database, often the last owner of the one just
    // replaced, and the folds' arrays: some hundred megabytes) is freed on a thread of its own,
    // since that takes long enough to be felt on this one.
    std::unique_ptr<live::LiveFeed> running = std::move(live_);
    if (running) {
        running->Stop();
    }
    std::unique_ptr<live::LiveFeed> started;
    std::shared_ptr<LoadedDatabase> handed;
    std::unique_ptr<DigestInformation> handed_digest;
    std::shared_ptr<const SearchIndex> handed_index;
    {
        std::lock_guard<std::mutex> l(live_lock_);
        started = std::move(live_started_);
        handed = std::move(live_handed_);
        handed_digest = std::move(live_handed_digest_);
        handed_index = std::move(live_handed_index_);
        live_handed_tree_map_.reset();
    }
    if (started) {
        started->Stop();
    }
    live_stopping_ = false;  // no thread of the old feeds runs any more
    disposer_.Give(std::move(running), std::move(started), std::move(handed),
                   std::move(handed_digest), std::move(handed_index));
}

void CMainWindow::OnLiveDatabase(std::shared_ptr<LoadedDatabase> db, bool folder_totals) {
    // On the index's thread: what the load thread prepares for a loaded database.
    trace_.Mark("live_handed");
    if (live_stopping_) {
        return;
    }
    if (folder_totals && db->FolderRecordCount() > 0) {
        db->FolderFileCount(0);
    }
    std::unique_ptr<DigestInformation> digest;
    if (live_digests_.load()) {
        digest = std::make_unique<DigestInformation>();
        digest->Load(db->Keys(), Process().database_folder + u"kavo.hash");
    }
    if (live_stopping_) {
        return;
    }
    // The name filters of the entries the fold took over come from the last hand-over's.
    std::shared_ptr<const SearchIndex> index = live_indexes_.Next(*db);
    trace_.Mark("live_filters");
    std::shared_ptr<const FolderChildMap> tree_map;
    if (tree_wanted_ && !live_stopping_) {
        tree_map = std::make_shared<const FolderChildMap>(*db);
    }
    if (live_stopping_) {
        return;
    }
    {
        std::lock_guard<std::mutex> l(live_lock_);
        live_handed_ = std::move(db);
        live_handed_digest_ = std::move(digest);
        live_handed_index_ = std::move(index);
        live_handed_tree_map_ = std::move(tree_map);
    }
    trace_.Mark("live_prepared");
    PostMessageW(hwnd_, UM_LIVE_DATABASE, 0, 0);
}

void CMainWindow::OnLiveDatabaseReady() {
    trace_.Mark("live_ready");
    std::shared_ptr<LoadedDatabase> db;
    std::unique_ptr<DigestInformation> digest;
    std::shared_ptr<const SearchIndex> index;
    std::shared_ptr<const FolderChildMap> tree_map;
    {
        std::lock_guard<std::mutex> l(live_lock_);
        db = std::move(live_handed_);
        digest = std::move(live_handed_digest_);
        index = std::move(live_handed_index_);
        tree_map = std::move(live_handed_tree_map_);
    }
    // A load from the files, a close or a foreground build takes over: what the index
    // handed is dropped (the next load starts a new index).
    // A hand-over may come before the index made on its thread is kept.
    const bool live = live_ || live_start_thread_.joinable();
    if (!db || !live || loading_ || closing_ || close_requested_ || !searchable_ ||
        (build_running_ && !build_in_background_)) {
        return;
    }
    // The view is kept by the records' keys, read from the database they index.
    if (const auto& shown = list_.Shown(); shown && db_) {
        const LoadedDatabase& old_db = *db_;
        live_view_ =
            KeepView(list_.ViewState(), static_cast<int32_t>(shown->records.size()),
                     [&](int32_t r) { return old_db.Key(shown->records[static_cast<size_t>(r)]); });
        live_sort_ = shown->sort_keys;
        live_view_text_ = search_text_;
        live_view_pending_ = live_view_.valid;
    }
    loaded_ = std::move(db);
    loaded_digest_ = std::move(digest);
    loaded_index_ = std::move(index);
    loaded_index_for_ = loaded_.get();
    if (tree_wanted_) {
        loaded_tree_map_ =
            tree_map ? std::move(tree_map) : std::make_shared<const FolderChildMap>(*loaded_);
    }
    loaded_status_ = db_status_;
    loaded_stamp_ = db_stamp_;
    reloading_beside_ = true;
    live_swap_ = true;
    OnDatabaseLoaded();
    live_swap_ = false;
    live_digests_ = DigestsRead();
}

void CMainWindow::PlaceLiveView() {
    if (!live_view_pending_ || !db_) {
        return;
    }
    const auto& shown = list_.Shown();
    if (search_text_ != live_view_text_ || !shown) {
        live_view_pending_ = false;  // typed over: the new search shows its own view
        return;
    }
    auto same_order = [](const std::vector<SortKey>& a, const std::vector<SortKey>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const SortKey& x, const SortKey& y) {
                              return x.key == y.key && x.ascending == y.ascending;
                          });
    };
    if (!same_order(shown->sort_keys, live_sort_) && !live_sort_.empty()) {
        // The user's order first, once; the list comes back here when its sort is done.
        if (list_.Sorting()) {
            return;
        }
        std::vector<SortKey> keys = std::move(live_sort_);
        live_sort_.clear();
        list_.RestoreView(keys, ListViewState{});
        if (list_.Sorting()) {
            return;
        }
    }
    live_view_pending_ = false;
    const LoadedDatabase& db = *db_;
    const ListViewState state =
        PlaceKeptView(live_view_, static_cast<int32_t>(shown->records.size()),
                      [&](int32_t r) { return db.Key(shown->records[static_cast<size_t>(r)]); });
    list_.RestoreView(shown->sort_keys, state);
}

void CMainWindow::OnLiveSourceLostMessage(char16_t drive, live::SourceLoss why) {
    (void)why;
    // A loss may come while the feed starts (one kept by the watchers from before it).
    if ((!live_ && !live_start_thread_.joinable()) || drive < u'A' || drive > u'Z') {
        return;
    }
    // Changes were dropped: only a build of the drive can tell what they were. Its folder
    // is watched again first, so that nothing after that build's walk is missed.
    if (watch_hub_) {
        watch_hub_->Restart(drive);
    }
    ShowSecondPart(Format(Tr(u"MSG.LIVE_SOURCE_LOST",
                             u"Changes on %s: could not be followed; building it again."),
                          std::u16string(1, drive)),
                   /*animated=*/false, CompletionIcon::kWarning);
    RequestBuild(drive, /*by_timer=*/true);
}

}  // namespace kavo::gui
