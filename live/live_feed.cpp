/*
 * Builds a live index over a loaded database with one change source for each built drive. When a
 * drive's source cannot start, the feed moves that drive to its next route. A drive with a nonzero
 * journal id and a serial other than kRemoteSerial starts on this process's own journal follower;
 * any other drive has its folders watched, through the hub when there is one, else by a watcher
 * source. A not-started loss walks a drive from its own follower to the service and then to
 * watching. Any other loss reaches the lost callback once per drive.
 */
#include "live/live_feed.h"

#include "database/record_values.h"
#include "live/folder_watcher.h"
#include "live/journal_follower.h"
#include "live/service_follow.h"
#include "live/watch_hub.h"

namespace kavo::live {

LiveFeed::LiveFeed(std::shared_ptr<LoadedDatabase> db,
                   const std::u16string& settings_path,
                   LiveFeedCallbacks callbacks,
                   LiveIndexOptions options,
                   LiveSourceMakers makers,
                   FolderWatchHub* hub)
    : ignore_(scan::ReadIgnoreOptions(settings_path)),
      rules_(ignore_),
      callbacks_(std::move(callbacks)),
      makers_(std::move(makers)),
      hub_(hub) {
    // Each empty maker falls back to the real source, so a test replaces only the routes it needs.
    if (!makers_.journal) {
        makers_.journal = MakeDriveJournalFollower;
    }
    if (!makers_.service) {
        makers_.service = [](char16_t drive, JournalState start,
                             const scan::IgnoreOptions& ignore) -> std::unique_ptr<ILiveSource> {
            return std::make_unique<ServiceJournalSource>(drive, start, ignore,
                                                          ServicePipeConnector());
        };
    }
    if (!makers_.watcher) {
        makers_.watcher = MakeFolderWatcher;
    }
    std::vector<std::unique_ptr<ILiveSource>> sources;
    // Slots map to letters by their offset from 'A', so slot 2 is drive C.
    for (uint32_t d = 0; d < kDriveSlotCount; ++d) {
        const DriveSlot& slot = db->Drive(d);
        if (!slot.built) {
            continue;
        }
        const char16_t letter = static_cast<char16_t>(u'A' + d);
        std::unique_ptr<ILiveSource> source;
        if (slot.journal_id != 0 && slot.serial != kRemoteSerial) {
            // The start is kept so that a later move to the service follows the journal from the
            // same position.
            starts_[d] = JournalState{slot.journal_id, slot.next_usn};
            routes_[d] = Route::kOwn;
            source = makers_.journal(letter, starts_[d], rules_);
        } else {
            source = WatchFolders(letter);
        }
        // WatchFolders returns null when the hub watches the drive, so no source is added for it.
        if (source) {
            sources.push_back(std::move(source));
        }
    }
    // The sources are made first but added only once the index exists and the hub is attached.
    // AddSource starts each source at once, and a loss it reports from its thread reaches
    // OnLiveSourceLost, which uses index_.
    index_ =
        std::make_unique<LiveIndex>(std::move(db), static_cast<ILiveIndexOwner&>(*this), options);
    if (hub_) {
        hub_->Attach(index_.get());
    }
    for (auto& s : sources) {
        index_->AddSource(std::move(s));
    }
}

LiveFeed::~LiveFeed() {
    Stop();
}

void LiveFeed::Stop() {
    // A second call returns here, so the destructor does nothing after an explicit Stop.
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (hub_) {
        hub_->Detach(index_.get());
    }
    index_->Stop();
}

std::unique_ptr<ILiveSource> LiveFeed::WatchFolders(char16_t drive) {
    if (hub_) {
        hub_->Watch(drive);
        return nullptr;
    }
    return makers_.watcher(drive, &rules_);
}

void LiveFeed::OnLiveDatabase(std::shared_ptr<LoadedDatabase> db) {
    if (callbacks_.database) {
        callbacks_.database(std::move(db));
    }
}

void LiveFeed::OnLiveFold() {
    if (callbacks_.folding) {
        callbacks_.folding();
    }
}

void LiveFeed::OnLiveSourceLost(char16_t drive, SourceLoss why, const std::u16string& detail) {
    if (why == SourceLoss::kNotStarted) {
        // The journal cannot be read here: the build service is asked to follow it, and
        // when it cannot either, the drive's root is watched instead, once. A drive that
        // cannot be watched either stays as its last build left it.
        if (drive < u'A' || drive > u'Z') {
            return;
        }
        const size_t d = static_cast<size_t>(drive - u'A');
        Route next = Route::kNone;
        {
            std::lock_guard<std::mutex> l(lock_);
            // Losses arrive on source threads, so the route moves on under the lock. For example,
            // kOwn becomes kService, and kService becomes kWatched. A drive that is already
            // watched, or that has no route, gets nothing further.
            if (routes_[d] == Route::kOwn) {
                next = Route::kService;
            } else if (routes_[d] == Route::kService) {
                next = Route::kWatched;
            } else {
                return;
            }
            routes_[d] = next;
        }
        // The new source is made and added outside the lock; starts_ needs no lock because it was
        // set before the index started.
        std::unique_ptr<ILiveSource> source;
        if (next == Route::kService) {
            source = makers_.service(drive, starts_[d], ignore_);
        } else {
            source = WatchFolders(drive);
        }
        if (source) {
            index_->AddSource(std::move(source));
        }
        return;
    }
    {
        std::lock_guard<std::mutex> l(lock_);
        // reported_ collects the letters already reported, so a drive's second loss, such as a
        // journal gone after an overflow, is not passed on again.
        if (reported_.find(drive) != std::u16string::npos) {
            return;
        }
        reported_.push_back(drive);
    }
    if (callbacks_.lost) {
        callbacks_.lost(drive, why, detail);
    }
}

}  // namespace kavo::live
