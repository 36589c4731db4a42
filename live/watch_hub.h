// The folder watchers of a program that loads its database again and again (the main window
// after each build), kept running across those loads, with the paths each has reported.
//
// A folder watcher reports only what happens while it runs, and a database loaded from the
// files holds a drive as its last build walked it (live changes are never written to the
// files). So a watcher stopped at a reload and started again after it loses what changed in
// between, and every change a drive had since its build is gone from a database whose build
// left that drive as it was. The hub watches on while no live index is attached, keeps the
// paths each watcher reported (since the build that last walked the drive, as far as it
// knows), and when an index attaches it hands that index the present state of those paths,
// read from the disk: whatever order the changes came in and whatever the database already
// holds of them, the index ends with what the disk holds now.
//
// Thread-safe; the watchers push from their own threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "live/folder_events.h"
#include "live/live_index.h"
#include "scan/ignore_rules.h"

namespace kavo::live {

struct WatchHubOptions {
    // Makes the watcher of a drive (null when it cannot be watched here).
    std::function<std::unique_ptr<ILiveSource>(char16_t drive, const IIgnoreRules* rules)>
        make_watcher;
    // How the disk of a drive is read when paths are handed over (facts and listings).
    std::function<FolderEventContext(char16_t drive, const IIgnoreRules* rules)> context;
    // Paths kept per drive; more is a loss of the drive (it is built again).
    size_t max_paths = 100000;
};

class FolderWatchHub {
  public:
    // Reads the build's ignore options from the settings file; the system's watchers and disk
    // unless `options` says otherwise.
    FolderWatchHub(const std::u16string& settings_path, WatchHubOptions options = {});
    ~FolderWatchHub();
    FolderWatchHub(const FolderWatchHub&) = delete;
    FolderWatchHub& operator=(const FolderWatchHub&) = delete;

    // Watches `drive` from now on, unless it is watched already; false when it cannot be.
    bool Watch(char16_t drive);
    // The live index that gets the changes from now on: first the present state of every
    // path reported so far (one batch), then each report as it comes, and the losses that
    // came while none was attached. Replaces an attached one.
    void Attach(ILiveSink* sink);
    // No index gets changes now (they are kept); waits for a hand-over in progress.
    void Detach(ILiveSink* sink);
    // A drive whose watcher stopped (a loss) is watched again, its paths forgotten: the build
    // the loss asks for reads them.
    void Restart(char16_t drive);

    // A stamp of this moment, and: the paths of `drive` last reported before `stamp` are
    // forgotten (a build that started after it walked them).
    uint64_t Stamp();
    void Forget(char16_t drive, uint64_t stamp);

    // The changes that bring a database to the disk's present state of every kept path.
    std::vector<ChangeRecord> PresentChanges();

    // Paths kept for `drive` (tests, memory).
    size_t KeptPaths(char16_t drive);

  private:
    // What a path went through since it was first reported.
    struct Touch {
        uint64_t last = 0;     // stamp of its last report
        bool placed = false;   // added, or renamed to (a folder is listed again)
        bool removed = false;  // removed, or renamed from
    };
    struct Drive;
    class DriveSink;

    // The changes that bring `sink` to the disk's present state of the kept paths.
    std::vector<ChangeRecord> PresentState(const Drive& d);
    // The same for every drive; the caller holds lock_.
    std::vector<ChangeRecord> PresentStateOfAll();
    void Record(Drive& d, const std::vector<ChangeRecord>& batch);
    void OnPush(char16_t drive, std::vector<ChangeRecord> batch);
    void OnLost(char16_t drive, SourceLoss why, const std::u16string& detail);
    // Hands the attached index the losses kept so far.
    void TellLosses();

    const scan::IgnoreRules rules_;
    WatchHubOptions options_;
    std::mutex lock_;
    std::map<char16_t, std::unique_ptr<Drive>> drives_;  // guarded by lock_
    ILiveSink* sink_ = nullptr;                          // guarded by lock_
    struct Loss {
        char16_t drive;
        SourceLoss why;
        std::u16string detail;
    };
    std::vector<Loss> pending_losses_;  // guarded by lock_
    uint64_t stamp_ = 1;                // guarded by lock_
    int telling_ = 0;                   // losses being told outside the lock; guarded by lock_
    std::condition_variable told_;
};

// `db` with the present state of the paths the hub kept folded in (itself when there are
// none, or when a change could not be applied).
std::shared_ptr<LoadedDatabase> WithPresentState(std::shared_ptr<LoadedDatabase> db,
                                                 FolderWatchHub& hub);

// The disk of a drive as the folder watcher reads it (the system's file facts and listings).
FolderEventContext SystemFolderContext(char16_t drive, const IIgnoreRules* rules);

}  // namespace kavo::live
