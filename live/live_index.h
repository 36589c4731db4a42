// The live index: applies the changes its sources report to the loaded database and hands its
// owner a new database holding them, so that a file created on disk shows in the results
// within a fraction of a second, without a build.
//
// Sources run on threads of their own and push batches of change records (any thread). The
// index's own thread applies them to a LiveDatabase over the owner's database and, once the
// publish interval has passed since the last hand-over, folds the delta into new arrays and
// calls the owner with them (on the index's thread: the owner prepares what it needs and
// posts it to its UI thread). Batches that arrive while a fold runs are applied after it, so
// a burst costs one fold per interval, not one per change.
//
// A source that cannot go on (a journal that wrapped or was re-created, a watch buffer that
// overflowed, a volume that went away) says so through Lost; the owner builds that drive
// again and, once it has loaded the built database, starts a new index over it (a journal is
// then followed from the position that database was built at). Nothing is missed silently.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "database/change_record.h"
#include "database/live_database.h"
#include "database/loaded_database.h"

namespace kavo::live {

enum class SourceLoss {
    kNotStarted,   // the source could not start (no access, not supported here)
    kOverflow,     // the watch buffer overflowed: changes were dropped
    kJournalGone,  // the journal was deleted, re-created or wrapped past our position
    kVolumeGone,   // the drive or volume went away
    kServiceGone,  // the build service that followed the journal for us went away
};

// Where sources hand their changes.
class ILiveSink {
  public:
    virtual ~ILiveSink() = default;
    // A batch of changes in the order they happened; any thread.
    virtual void Push(std::vector<ChangeRecord> batch) = 0;
    // The source of `drive` stopped; any thread. `detail`: a system error text or number.
    virtual void Lost(char16_t drive, SourceLoss why, const std::u16string& detail) = 0;
};

// One source of changes, e.g. the watcher of one drive. Start runs it on a thread of its own;
// Stop ends and joins it (also called by the destructor of an implementation).
class ILiveSource {
  public:
    virtual ~ILiveSource() = default;
    virtual char16_t Drive() const = 0;
    virtual void Start(ILiveSink& sink) = 0;
    virtual void Stop() = 0;
};

class ILiveIndexOwner {
  public:
    virtual ~ILiveIndexOwner() = default;
    // A new database holding every change applied so far; on the index's thread.
    virtual void OnLiveDatabase(std::shared_ptr<LoadedDatabase> db) = 0;
    // A fold of the changes into new arrays starts (timing marks); on the index's thread.
    virtual void OnLiveFold() {}
    // A source stopped (see SourceLoss); on the source's or the index's thread.
    virtual void OnLiveSourceLost(char16_t drive, SourceLoss why, const std::u16string& detail) = 0;
};

struct LiveIndexOptions {
    // The shortest time between two hand-overs (or the last fold's time, when longer); the
    // first change after a quiet time is handed over at once.
    std::chrono::milliseconds publish_interval{250};
    // How long the arrays of the database before the last hand-over are kept for the next
    // fold (it then needs no new memory) when no change comes.
    std::chrono::milliseconds spare_kept{30000};
};

class LiveIndex final : public ILiveSink {
  public:
    LiveIndex(std::shared_ptr<LoadedDatabase> base,
              ILiveIndexOwner& owner,
              LiveIndexOptions options = {});
    // Stops the sources and the index's thread.
    ~LiveIndex() override;
    LiveIndex(const LiveIndex&) = delete;
    LiveIndex& operator=(const LiveIndex&) = delete;

    // Starts a source; it runs until Stop or the index goes.
    void AddSource(std::unique_ptr<ILiveSource> source);
    // The drives with a running source.
    std::u16string Drives() const;

    void Push(std::vector<ChangeRecord> batch) override;
    void Lost(char16_t drive, SourceLoss why, const std::u16string& detail) override;

    // Waits until every batch pushed before the call was applied and handed over (tests).
    void Flush();
    void Stop();

  private:
    void Run();

    ILiveIndexOwner& owner_;
    const LiveIndexOptions options_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::vector<ChangeRecord>> pending_;      // guarded by lock_
    uint64_t pushed_ = 0;                                // guarded by lock_
    uint64_t done_ = 0;                                  // guarded by lock_
    bool stop_ = false;                                  // guarded by lock_
    std::vector<std::unique_ptr<ILiveSource>> sources_;  // guarded by lock_

    // The index's thread only.
    std::unique_ptr<LiveDatabase> live_;
    std::thread thread_;
};

}  // namespace kavo::live
