// A live index over a loaded database with a source of changes for each of its drives: the
// change journal of a drive the build read from its MFT, a folder watcher of the root of any
// other drive, and a folder watcher too where the journal cannot be read by this process (or
// on this system at all). Used by the main window and by `kavo web`.
#pragma once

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

class FolderWatchHub;

class LiveFeed final : private ILiveIndexOwner {
  public:
    // Reads the build's ignore options from the settings file. Starts at once. With `hub`
    // (which must outlive the feed), folders are watched through it: its watchers run on
    // across feeds, and the feed starts with what they reported before it.
    LiveFeed(std::shared_ptr<LoadedDatabase> db,
             const std::u16string& settings_path,
             LiveFeedCallbacks callbacks,
             LiveIndexOptions options = {},
             FolderWatchHub* hub = nullptr);
    ~LiveFeed() override;
    LiveFeed(const LiveFeed&) = delete;
    LiveFeed& operator=(const LiveFeed&) = delete;

  private:
    void OnLiveDatabase(std::shared_ptr<LoadedDatabase> db) override;
    void OnLiveFold() override;
    void OnLiveSourceLost(char16_t drive, SourceLoss why, const std::u16string& detail) override;

    const scan::IgnoreRules rules_;
    const LiveFeedCallbacks callbacks_;
    FolderWatchHub* const hub_;
    std::u16string journal_drives_;  // set before the index starts
    std::mutex lock_;
    std::u16string watched_instead_;  // guarded by lock_
    std::u16string reported_;         // guarded by lock_
    std::unique_ptr<LiveIndex> index_;
};

}  // namespace kavo::live
