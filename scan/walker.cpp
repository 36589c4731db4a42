#include "scan/walker.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "database/record_values.h"
#include "platform/system.h"
#include "process/status_out.h"

namespace kavo::scan {

namespace {

struct PendingFolder {
    std::u16string path;  // ends with "\"
    uint64_t key;
};

// One folder's listing, kept until the walk reports it: the items with their names in one
// text.
struct Listing {
    struct Item {
        uint32_t name_begin, name_length, attributes;
        uint64_t size, last_write;
    };
    std::u16string names;
    std::vector<Item> items;
    bool ok = false;
};

class ListingCollector final : public IListSink {
  public:
    explicit ListingCollector(Listing& out) : out_(out) {}
    void OnItem(const ListedItem& item) override {
        out_.items.push_back({static_cast<uint32_t>(out_.names.size()),
                              static_cast<uint32_t>(item.name.size()), item.attributes, item.size,
                              item.last_write});
        out_.names.append(item.name);
    }

  private:
    Listing& out_;
};

// Lists the folders of one level on helper threads, ahead of the walk but never more than
// kAhead folders ahead of it, so that the listings in memory stay bounded. The walk takes
// them in level order, so records are numbered and reported exactly as by one thread.
class LevelLister {
  public:
    static constexpr size_t kAhead = 256;

    LevelLister(const std::deque<PendingFolder>& level, ListingMode mode, unsigned threads)
        : level_(level), mode_(mode), slots_(level.size()), done_(level.size(), 0) {
        for (unsigned i = 0; i < threads; ++i) {
            try {
                pool_.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                break;  // fewer helpers; Take lists what none of them took
            }
        }
    }
    ~LevelLister() {
        {
            std::lock_guard<std::mutex> g(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : pool_) {
            t.join();
        }
    }
    LevelLister(const LevelLister&) = delete;
    LevelLister& operator=(const LevelLister&) = delete;

    // The listing of folder i, waited for (or made here when no helper took it); the walk
    // calls this for i = 0, 1, 2, ... and may drop the listing afterwards.
    Listing& Take(size_t i) {
        std::unique_lock<std::mutex> g(lock_);
        taken_ = i;
        wake_.notify_all();
        if (pool_.empty() || (next_ <= i && !done_[i])) {
            if (next_ <= i) {
                next_ = i + 1;
            }
            g.unlock();
            ListOne(i);
            return slots_[i];
        }
        ready_.wait(g, [&] { return done_[i] != 0; });
        return slots_[i];
    }

  private:
    void ListOne(size_t i) {
        ListingCollector sink(slots_[i]);
        slots_[i].ok = ListFolder(level_[i].path, mode_, sink);
    }
    void Work() {
        std::unique_lock<std::mutex> g(lock_);
        for (;;) {
            wake_.wait(g,
                       [&] { return stop_ || (next_ < slots_.size() && next_ < taken_ + kAhead); });
            if (stop_) {
                return;
            }
            const size_t i = next_++;
            g.unlock();
            try {
                ListOne(i);
            } catch (const std::exception&) {
                slots_[i] = Listing();  // out of memory: reported as a folder not listed
            }
            g.lock();
            done_[i] = 1;
            ready_.notify_all();
        }
    }

    const std::deque<PendingFolder>& level_;
    const ListingMode mode_;
    std::vector<Listing> slots_;
    std::vector<uint8_t> done_;  // guarded by lock_
    std::mutex lock_;
    std::condition_variable wake_, ready_;
    size_t next_ = 0;   // the next folder for a helper to list
    size_t taken_ = 0;  // the folder the walk waits for or reports
    bool stop_ = false;
    std::vector<std::thread> pool_;
};

class Walker {
  public:
    Walker(char16_t letter, IKvListener& listener)
        : drive_bits_(static_cast<uint64_t>(letter - u'A') << 32), listener_(listener) {}

    void Report(const PendingFolder& folder, const Listing& listing) {
        if (!listing.ok) {
            ++stats_.unlisted;
            platform::StdoutWrite(Format(u"Find files in %s failed..\n", folder.path));
            platform::StdoutFlush();
            return;
        }
        for (const Listing::Item& item : listing.items) {
            OnItem(folder,
                   std::u16string_view(listing.names).substr(item.name_begin, item.name_length),
                   item);
        }
    }

    void OnItem(const PendingFolder& folder, std::u16string_view name, const Listing::Item& item) {
        ScanEntry e;
        e.parent_key = folder.key;
        e.time = FileTimeToPackedTime(item.last_write);
        e.name = name;
        if ((item.attributes & kAttributeDirectory) == 0) {
            e.key = drive_bits_ | next_record_++;
            e.size = SizeToCode(item.size);
            listener_.OnFileAdded(e);
            ++stats_.files;
            return;
        }
        if (name == u"." || name == u"..") {
            return;
        }
        e.key = drive_bits_ | next_record_++;
        e.is_folder = 1;
        if ((item.attributes & kAttributeReparsePoint) == 0) {
            std::u16string path;
            path.reserve(folder.path.size() + name.size() + 1);
            path.append(folder.path).append(name).push_back(u'\\');
            next_level_.push_back({std::move(path), e.key});
        }
        listener_.OnFileAdded(e);
        ++stats_.folders;
    }

    WalkStats Run(char16_t letter, const WalkOptions& options) {
        std::u16string root_name{letter, u':'};
        ScanEntry root;
        root.key = drive_bits_ | kWalkerRootRecord;
        root.is_folder = 1;
        root.name = root_name;
        listener_.OnFileAdded(root);
        if (options.log) {
            BuildLog(u"Performing full scan..");
        }
        std::deque<PendingFolder> level;
        level.push_back({options.root.empty() ? root_name + u"\\" : options.root, root.key});
        // One level at a time: every folder found on a level is reported before any of the
        // next, which is what gives the record numbers their order. The folders of a level
        // are listed ahead on helper threads (listing is waiting on the file system, most of
        // all on network drives) and reported in order.
        const unsigned helpers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
        while (!level.empty()) {
            LevelLister lister(level, options.mode, level.size() > 1 ? helpers : 0);
            for (size_t i = 0; i < level.size(); ++i) {
                if (options.interrupted != nullptr && options.interrupted->load()) {
                    stats_.interrupted = true;
                    return stats_;
                }
                Listing& listing = lister.Take(i);
                Report(level[i], listing);
                listing = Listing();
            }
            level.clear();
            level.swap(next_level_);
        }
        return stats_;
    }

  private:
    const uint64_t drive_bits_;
    IKvListener& listener_;
    uint32_t next_record_ = kWalkerRootRecord + 1;
    std::deque<PendingFolder> next_level_;
    WalkStats stats_;
};

}  // namespace

WalkStats WalkVolume(char16_t letter, IKvListener& listener, const WalkOptions& options) {
    if (options.log) {
        BuildLog(u"Deleting all records for drive %c", letter);
    }
    listener.OnRemoveVolume(letter, 0);
    Walker walker(letter, listener);
    const WalkStats stats = walker.Run(letter, options);
    if (options.log) {
        BuildLog(u"Recorded %d folders, %d files.", stats.folders, stats.files);
    }
    return stats;
}

}  // namespace kavo::scan
