#include "live/live_feed.h"

#include "database/record_values.h"
#include "live/folder_watcher.h"
#include "live/journal_follower.h"
#include "live/watch_hub.h"

namespace kavo::live {

LiveFeed::LiveFeed(std::shared_ptr<LoadedDatabase> db,
                   const std::u16string& settings_path,
                   LiveFeedCallbacks callbacks,
                   LiveIndexOptions options,
                   FolderWatchHub* hub)
    : rules_(scan::ReadIgnoreOptions(settings_path)), callbacks_(std::move(callbacks)), hub_(hub) {
    std::vector<std::unique_ptr<ILiveSource>> sources;
    for (uint32_t d = 0; d < kDriveSlotCount; ++d) {
        const DriveSlot& slot = db->Drive(d);
        if (!slot.built) {
            continue;
        }
        const char16_t letter = static_cast<char16_t>(u'A' + d);
        std::unique_ptr<ILiveSource> source;
        if (slot.journal_id != 0 && slot.serial != kRemoteSerial) {
            journal_drives_.push_back(letter);
            source = MakeDriveJournalFollower(letter, JournalState{slot.journal_id, slot.next_usn},
                                              rules_);
        } else if (hub_) {
            hub_->Watch(letter);
        } else {
            source = MakeFolderWatcher(letter, &rules_);
        }
        if (source) {
            sources.push_back(std::move(source));
        }
    }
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
    if (hub_) {
        hub_->Detach(index_.get());
    }
    index_->Stop();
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
        // The journal cannot be read here: the drive's root is watched instead, once. A
        // drive that cannot be watched either stays as its last build left it.
        {
            std::lock_guard<std::mutex> l(lock_);
            if (journal_drives_.find(drive) == std::u16string::npos ||
                watched_instead_.find(drive) != std::u16string::npos) {
                return;
            }
            watched_instead_.push_back(drive);
        }
        if (hub_) {
            hub_->Watch(drive);
        } else if (auto w = MakeFolderWatcher(drive, &rules_)) {
            index_->AddSource(std::move(w));
        }
        return;
    }
    {
        std::lock_guard<std::mutex> l(lock_);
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
