// A live index over a loaded database with a source of changes for each of its drives: the
// change journal of a drive the build read from its MFT, a folder watcher of the root of any
// other drive. Where this process cannot read the journal, the build service is asked to
// follow it (live/service_follow.h); where the service cannot either (none installed, or not
// on this system at all), the drive's root is watched instead. Used by the main window and
// by `kavo web`.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "live/live_index.h"
#include "scan/ignore_rules.h"

namespace kavo::live {

struct LiveFeedCallbacks {
    // A database with the latest changes; on the index's thread.
    std::function<void(std::shared_ptr<LoadedDatabase>)> database;
    // A drive's changes could not be followed (not for sources that never started); on a
    // source's thread. Once per drive.
    std::function<void(char16_t drive, SourceLoss why, const std::u16string& detail)> lost;
    // A fold of changes starts; on the index's thread (timing marks).
    std::function<void()> folding;
};

// How the feed makes the source of each route; empty members make the real ones (the
// drive's own volume, the build service's pipe, the drive's root). The tests give their own.
struct LiveSourceMakers {
    std::function<std::unique_ptr<ILiveSource>(char16_t, JournalState, const IIgnoreRules&)>
        journal;
    std::function<std::unique_ptr<ILiveSource>(char16_t, JournalState, const scan::IgnoreOptions&)>
        service;
    std::function<std::unique_ptr<ILiveSource>(char16_t, const IIgnoreRules*)> watcher;
};

class FolderWatchHub;

class LiveFeed final : private ILiveIndexOwner {
  public:
    // Reads the build's ignore options from the settings file. Starts at once.
    LiveFeed(std::shared_ptr<LoadedDatabase> db,
             const std::u16string& settings_path,
             LiveFeedCallbacks callbacks,
             LiveIndexOptions options = {},
             LiveSourceMakers makers = {},
             FolderWatchHub* hub = nullptr);
    ~LiveFeed() override;
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

    // Stops the sources and the index's thread: no callback comes after it returns, and the
    // hub is let go of. What the feed holds (databases of some hundred megabytes) stays
    // until it is destroyed, which may then happen on any thread. Called by the destructor.
    void Stop();

  private:
    void OnLiveDatabase(std::shared_ptr<LoadedDatabase> db) override;
    void OnLiveFold() override;
    void OnLiveSourceLost(char16_t drive, SourceLoss why, const std::u16string& detail) override;
    // The drive's folders watched: by the kept hub (nothing returned), else by a source of
    // its own.
    std::unique_ptr<ILiveSource> WatchFolders(char16_t drive);

    // How a drive's journal is followed: by this process, through the service, not at all.
    enum class Route : uint8_t { kNone, kOwn, kService, kWatched };

    const scan::IgnoreOptions ignore_;
    const scan::IgnoreRules rules_;
    const LiveFeedCallbacks callbacks_;
    LiveSourceMakers makers_;
    FolderWatchHub* const hub_;
    std::array<JournalState, 26> starts_{};  // set before the index starts
    std::mutex lock_;
    std::array<Route, 26> routes_{};  // guarded by lock_
    std::u16string reported_;         // guarded by lock_
    std::unique_ptr<LiveIndex> index_;
    bool stopped_ = false;
};

}  // namespace kavo::live
