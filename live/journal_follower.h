// The follower of one NTFS volume's change journal: from the position the loaded database was
// built at, it reads the journal's new records every short while, turns them into change
// records (the same reading a build's change scan does) and pushes them to the live index.
// A journal that was deleted, re-created (another id) or wrapped past the position ends the
// follower with a loss: only a build can tell what changed then.
//
// The volume comes through `open`, so the follower runs on a live volume on Windows and on a
// volume whose journal answers from recorded bytes in tests (scan/journal_overlay.h).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "live/live_index.h"
#include "platform/raw_volume.h"
#include "scan/ntfs_scan.h"

namespace kavo::live {

struct JournalFollowerOptions {
    std::chrono::milliseconds poll{200};
};

class JournalFollower final : public ILiveSource {
  public:
    using Opener = std::function<std::unique_ptr<platform::IRawVolume>(std::u16string* error)>;

    // `start`: the journal id and next USN stored with the loaded database for this drive.
    // `rules` must outlive the follower.
    JournalFollower(Opener open,
                    NtfsVolumeTarget target,
                    JournalState start,
                    const IIgnoreRules& rules,
                    JournalFollowerOptions options = {});
    ~JournalFollower() override;

    char16_t Drive() const override { return target_.drive_letter; }
    void Start(ILiveSink& sink) override;
    void Stop() override;

    // One read of the journal from the current position; what was read goes to `sink`.
    // False once the journal cannot be followed any more (the loss was reported). The
    // follower's thread calls this every poll; tests call it directly.
    bool ReadOnce(platform::IRawVolume& volume, ILiveSink& sink);
    int64_t Position() const { return state_.next_usn; }

  private:
    void Run(ILiveSink& sink);

    Opener open_;
    const NtfsVolumeTarget target_;
    JournalState state_;
    bool followed_ = false;  // the journal was read at least once
    const IIgnoreRules& rules_;
    const JournalFollowerOptions options_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;  // guarded by lock_
    std::thread thread_;
};

// A follower of the drive's own volume ("\\.\X:"), opened as a build opens it. A process whose
// environment has KAVO_AS_STANDARD_USER=1 (the tests' seam) is refused the volume, as a
// standard user is.
std::unique_ptr<ILiveSource> MakeDriveJournalFollower(char16_t drive,
                                                      JournalState start,
                                                      const IIgnoreRules& rules);

}  // namespace kavo::live
