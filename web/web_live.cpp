#include "web/web_live.h"

#include "base/format.h"
#include "live/watch_hub.h"
#include "search/search_index.h"

namespace kavo::web {

WebLiveUpdates::WebLiveUpdates(WebSearchService& service,
                               std::u16string settings_path,
                               std::function<void(const std::u16string&)> report)
    : service_(service), settings_path_(std::move(settings_path)), report_(std::move(report)) {
    // The hook runs with the service's lock held: it only hands the database over to this
    // object's thread, which starts the feed (and ends the one before, whose hand-overs
    // take that lock).
    service_.SetDatabaseLoadedHook([this](std::shared_ptr<LoadedDatabase> db) {
        std::lock_guard<std::mutex> l(lock_);
        next_ = std::move(db);
        wake_.notify_all();
    });
    thread_ = std::thread([this] { Run(); });
}

WebLiveUpdates::~WebLiveUpdates() {
    service_.SetDatabaseLoadedHook(nullptr);
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_ = true;
        wake_.notify_all();
    }
    thread_.join();
}

void WebLiveUpdates::Run() {
    // The folder watchers run on across the databases the service loads.
    live::FolderWatchHub hub(settings_path_);
    std::unique_ptr<live::LiveFeed> feed;
    for (;;) {
        std::shared_ptr<LoadedDatabase> db;
        {
            std::unique_lock<std::mutex> l(lock_);
            wake_.wait(l, [&] { return stop_ || next_; });
            if (stop_) {
                break;
            }
            db = std::move(next_);
        }
        feed.reset();
        if (db->RecordCount() == 0) {
            continue;
        }
        live::LiveFeedCallbacks callbacks;
        // The name filters of each hand-over come from the last one's (index's thread).
        callbacks.database = [this, chain = std::make_shared<FoldedIndexChain>()](
                                 std::shared_ptr<LoadedDatabase> d) {
            std::shared_ptr<const SearchIndex> index = chain->Next(*d);
            service_.ReplaceDatabase(std::move(d), std::move(index));
        };
        callbacks.lost = [this](char16_t drive, live::SourceLoss, const std::u16string&) {
            if (report_) {
                report_(
                    Format(u"Changes on %s: could not be followed; a build of the drive "
                           u"brings it up to date.",
                           std::u16string(1, drive)));
            }
        };
        feed = std::make_unique<live::LiveFeed>(std::move(db), settings_path_, std::move(callbacks),
                                                live::LiveIndexOptions{}, live::LiveSourceMakers{},
                                                &hub);
    }
    feed.reset();
}

}  // namespace kavo::web
