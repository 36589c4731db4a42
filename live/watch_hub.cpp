/*
 * Keeps one folder watcher per drive running across database loads, records every path the
 * watchers report with a stamp, and forwards their batches and losses to whichever live index is
 * attached. Each drive's DriveSink tags what its watcher sends with the drive and calls OnPush or
 * OnLost, both under lock_; OnPush records the paths before forwarding and drops them all when too
 * many pile up. Attach reads the present disk state of every kept path through PresentState and
 * pushes it under the same lock, so later pushes come after it. Losses queue in pending_losses_
 * and TellLosses hands them over outside the lock, counted in telling_ so Detach can wait for
 * them.
 */
#include "live/watch_hub.h"

#include <set>
#include <utility>

#include "database/live_database.h"
#include "live/folder_watcher.h"

namespace kavo::live {

// Made on the first Watch of a drive and never erased, so its sink outlives every watcher that was
// started with it.
struct FolderWatchHub::Drive {
    std::unique_ptr<DriveSink> sink;
    std::unique_ptr<ILiveSource> watcher;
    bool dead = false;                      // the watcher reported a loss and ended
    std::map<std::u16string, Touch> paths;  // full paths ("D:\a\b")
};

// What one drive's watcher pushes, marked with its drive.
class FolderWatchHub::DriveSink final : public ILiveSink {
  public:
    DriveSink(FolderWatchHub& hub, char16_t drive) : hub_(hub), drive_(drive) {}
    void Push(std::vector<ChangeRecord> batch) override { hub_.OnPush(drive_, std::move(batch)); }
    // The drive passed in is ignored; the sink's own letter goes on.
    void Lost(char16_t, SourceLoss why, const std::u16string& detail) override {
        hub_.OnLost(drive_, why, detail);
    }

  private:
    FolderWatchHub& hub_;
    const char16_t drive_;
};

// rules_ is read once here and handed by pointer to every watcher and context made later.
FolderWatchHub::FolderWatchHub(const std::u16string& settings_path, WatchHubOptions options)
    : rules_(scan::ReadIgnoreOptions(settings_path)), options_(std::move(options)) {
    if (!options_.make_watcher) {
        options_.make_watcher = MakeFolderWatcher;
    }
    if (!options_.context) {
        options_.context = SystemFolderContext;
    }
}

// sink_ is cleared first so pushes arriving while the watchers stop reach no index; the Drive
// entries and their sinks stay until the members are destroyed, after every watcher has stopped.
FolderWatchHub::~FolderWatchHub() {
    std::vector<std::unique_ptr<ILiveSource>> watchers;
    {
        std::lock_guard<std::mutex> l(lock_);
        sink_ = nullptr;
        for (auto& [letter, d] : drives_) {
            if (d->watcher) {
                watchers.push_back(std::move(d->watcher));
            }
        }
    }
    for (auto& w : watchers) {
        w->Stop();  // outside the lock: a watcher's thread may be waiting for it
    }
}

bool FolderWatchHub::Watch(char16_t drive) {
    std::unique_ptr<ILiveSource> ended;
    {
        std::lock_guard<std::mutex> l(lock_);
        auto it = drives_.find(drive);
        // Already watched by a watcher that has not reported a loss.
        if (it != drives_.end() && it->second->watcher && !it->second->dead) {
            return true;
        }
        if (it != drives_.end()) {
            // A dead watcher is taken out and stopped outside the lock before its replacement is
            // made.
            ended = std::move(it->second->watcher);
        }
    }
    if (ended) {
        ended->Stop();  // its thread has ended or is ending
    }
    // Made outside the lock, so another thread's Watch may run meanwhile; the state is checked
    // again below.
    std::unique_ptr<ILiveSource> watcher = options_.make_watcher(drive, &rules_);
    if (!watcher) {
        return false;
    }
    std::lock_guard<std::mutex> l(lock_);
    std::unique_ptr<Drive>& d = drives_[drive];
    if (!d) {
        d = std::make_unique<Drive>();
        d->sink = std::make_unique<DriveSink>(*this, drive);
    }
    if (d->watcher && !d->dead) {
        // The watcher made here is then dropped without being started.
        return true;  // another thread started one meanwhile
    }
    if (d->watcher) {
        // Another thread's start that ended already: its thread is done with the sink.
        ended = std::move(d->watcher);
    }
    d->dead = false;
    // Started under lock_: its first pushes wait in OnPush until this returns, and find the drive
    // already present.
    watcher->Start(*d->sink);
    d->watcher = std::move(watcher);
    return true;
}

void FolderWatchHub::Restart(char16_t drive) {
    {
        std::lock_guard<std::mutex> l(lock_);
        auto it = drives_.find(drive);
        // Only a drive whose watcher reported a loss; a live or unknown drive is left alone.
        if (it == drives_.end() || !it->second->dead) {
            return;
        }
    }
    Watch(drive);
}

void FolderWatchHub::Attach(ILiveSink* sink) {
    {
        std::lock_guard<std::mutex> l(lock_);
        sink_ = sink;
        // Under the lock the watchers' pushes wait for.
        std::vector<ChangeRecord> present = PresentStateOfAll();
        // Under the lock: what the watchers push from now on comes after it.
        sink->Push(std::move(present));
    }
    // Losses kept while no index was attached arrive after the present state.
    TellLosses();
}

std::vector<ChangeRecord> FolderWatchHub::PresentChanges() {
    std::lock_guard<std::mutex> l(lock_);
    return PresentStateOfAll();
}

// Drives come in letter order (std::map), each drive's changes appended as one run.
std::vector<ChangeRecord> FolderWatchHub::PresentStateOfAll() {
    std::vector<ChangeRecord> present;
    for (const auto& [letter, d] : drives_) {
        std::vector<ChangeRecord> part = PresentState(*d);
        present.insert(present.end(), std::make_move_iterator(part.begin()),
                       std::make_move_iterator(part.end()));
    }
    return present;
}

void FolderWatchHub::Detach(ILiveSink* sink) {
    std::unique_lock<std::mutex> l(lock_);
    if (sink_ == sink) {
        sink_ = nullptr;
    }
    // Only the attached sink is cleared, but every caller waits: once telling_ is 0, no Lost call
    // to a sink read before the clearing is still running. The wait releases lock_ meanwhile.
    told_.wait(l, [&] { return telling_ == 0; });
}

uint64_t FolderWatchHub::Stamp() {
    std::lock_guard<std::mutex> l(lock_);
    // Shares the counter Record uses, so batches recorded after this call get a larger stamp; it
    // starts at 1, above a Touch's default 0.
    return stamp_++;
}

void FolderWatchHub::Forget(char16_t drive, uint64_t stamp) {
    std::lock_guard<std::mutex> l(lock_);
    auto it = drives_.find(drive);
    if (it == drives_.end()) {
        return;
    }
    // With Stamp returning 5, paths last reported in a batch stamped 4 are dropped and those
    // stamped 7 are kept; no batch gets 5 itself.
    std::erase_if(it->second->paths, [&](const auto& p) { return p.second.last < stamp; });
}

size_t FolderWatchHub::KeptPaths(char16_t drive) {
    std::lock_guard<std::mutex> l(lock_);
    auto it = drives_.find(drive);
    return it == drives_.end() ? 0 : it->second->paths.size();
}

void FolderWatchHub::Record(Drive& d, const std::vector<ChangeRecord>& batch) {
    // One stamp for every path in the batch.
    const uint64_t stamp = stamp_++;
    auto touch = [&](const ChangeParent& parent, const std::u16string& name, bool placed,
                     bool removed) {
        // Only changes that name their parent by path are kept: key 0, at least two characters
        // such as "D:", and a named item.
        if (parent.key != 0 || parent.path.size() < 2 || name.empty()) {
            return;  // not a watcher's change
        }
        // A repeated report updates last and ORs the flags, so a path created and later deleted
        // holds both placed and removed.
        Touch& t = d.paths[parent.path + u"\\" + name];
        t.last = stamp;
        t.placed |= placed;
        t.removed |= removed;
    };
    for (const ChangeRecord& c : batch) {
        switch (c.kind) {
            case ChangeKind::kCreate:
                touch(c.parent, c.name, true, false);
                break;
            case ChangeKind::kChange:
                touch(c.parent, c.name, false, false);
                break;
            case ChangeKind::kRename:
                // A rename touches both names: the old one as removed, the new one as placed.
                touch(c.parent, c.old_name, false, true);
                touch(c.parent, c.name, true, false);
                break;
            case ChangeKind::kDelete:
                touch(c.parent, c.name, false, true);
                break;
        }
    }
}

// Each kept path under the context's root is checked on disk now: absent becomes removed; present
// and only changed becomes modified; present and ever placed or removed becomes added, unless a
// folder above it is added already.
std::vector<ChangeRecord> FolderWatchHub::PresentState(const Drive& d) {
    if (d.paths.empty()) {
        return {};
    }
    // Every path of a drive starts with its letter, so the first one gives it.
    const char16_t letter = d.paths.begin()->first[0];
    const FolderEventContext context = options_.context(letter, &rules_);
    const std::u16string& root = context.root;  // "D:\"
    std::vector<FolderEvent> removed;
    std::vector<FolderEvent> placed;
    std::vector<FolderEvent> modified;
    std::set<std::u16string> listed;  // placed items that exist: listed with their content
    for (const auto& [path, touch] : d.paths) {
        if (path.size() <= root.size() || path.compare(0, root.size(), root) != 0) {
            continue;
        }
        std::u16string relative = path.substr(root.size());
        // No facts: the item is not on disk now, whatever was reported.
        const std::optional<ItemFacts> facts = context.facts(path);
        if (!facts) {
            removed.push_back({FolderAction::kRemoved, std::move(relative)});
            continue;
        }
        if (!touch.placed && !touch.removed) {
            modified.push_back({FolderAction::kModified, std::move(relative)});
            continue;
        }
        // An item below a folder listed here comes with that listing. Folders come before
        // what is below them (a path sorts after its folder's).
        bool covered = false;
        // Tries each folder above the item; for "a\b\c" it checks "a", then "a\b".
        for (size_t cut = relative.find(u'\\'); cut != std::u16string::npos && !covered;
             cut = relative.find(u'\\', cut + 1)) {
            covered = listed.count(relative.substr(0, cut)) != 0;
        }
        if (covered) {
            continue;
        }
        listed.insert(relative);
        placed.push_back({FolderAction::kAdded, std::move(relative)});
    }
    // Removals first, then additions, then modifications: a file renamed from x to y gives x
    // removed, then y added.
    std::vector<FolderEvent> events = std::move(removed);
    events.insert(events.end(), std::make_move_iterator(placed.begin()),
                  std::make_move_iterator(placed.end()));
    events.insert(events.end(), std::make_move_iterator(modified.begin()),
                  std::make_move_iterator(modified.end()));
    return TranslateFolderEvents(events, context);
}

void FolderWatchHub::OnPush(char16_t drive, std::vector<ChangeRecord> batch) {
    {
        std::lock_guard<std::mutex> l(lock_);
        auto it = drives_.find(drive);
        if (it == drives_.end()) {
            return;
        }
        Drive& d = *it->second;
        Record(d, batch);
        // Checked after recording, so the overflowing batch counts; the batch itself still reaches
        // an attached index.
        if (d.paths.size() > options_.max_paths) {
            // Too much to keep: the drive is built again, and what that build reads is kept
            // from here on.
            d.paths.clear();
            pending_losses_.push_back({drive, SourceLoss::kOverflow, u""});
        }
        // With no index attached the batch is dropped, but its paths stay kept for the next
        // Attach.
        if (sink_) {
            sink_->Push(std::move(batch));
        }
    }
    TellLosses();
}

void FolderWatchHub::OnLost(char16_t drive, SourceLoss why, const std::u16string& detail) {
    {
        std::lock_guard<std::mutex> l(lock_);
        auto it = drives_.find(drive);
        if (it != drives_.end()) {
            // A dead drive gets a new watcher from the next Watch or Restart.
            it->second->dead = true;
        }
        // Queued even while no index is attached; Attach tells it then.
        pending_losses_.push_back({drive, why, detail});
    }
    TellLosses();
}

void FolderWatchHub::TellLosses() {
    // Not under the lock: the index's owner may call back into the hub.
    std::vector<Loss> losses;
    ILiveSink* sink = nullptr;
    {
        std::lock_guard<std::mutex> l(lock_);
        if (!sink_ || pending_losses_.empty()) {
            return;
        }
        // Copied so that a Detach clearing sink_ meanwhile does not change which sink gets these
        // losses.
        sink = sink_;
        losses = std::move(pending_losses_);
        pending_losses_.clear();
        // Counts the tellings in flight; Detach waits until this is back to 0.
        ++telling_;
    }
    for (const Loss& x : losses) {
        sink->Lost(x.drive, x.why, x.detail);
    }
    std::lock_guard<std::mutex> l(lock_);
    --telling_;
    told_.notify_all();
}

std::shared_ptr<LoadedDatabase> WithPresentState(std::shared_ptr<LoadedDatabase> db,
                                                 FolderWatchHub& hub) {
    // Applies the hub's present changes to a live view of db and merges them into a new database;
    // db comes back as it was when there is nothing to apply, nothing was applied, or the merge
    // produced nothing.
    const std::vector<ChangeRecord> present = hub.PresentChanges();
    if (present.empty()) {
        return db;
    }
    LiveDatabase live(db);
    if (live.Apply(present).applied == 0) {
        return db;
    }
    std::shared_ptr<LoadedDatabase> folded;
    // If Merge never calls back, folded stays null and db is returned.
    live.Merge([&](const std::shared_ptr<LoadedDatabase>& made) { folded = made; });
    return folded ? folded : db;
}

}  // namespace kavo::live
