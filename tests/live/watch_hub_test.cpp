#include "live/watch_hub.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "database/live_database.h"
#include "tests/database/change_model.h"

namespace kavo::live {
namespace {

constexpr uint32_t kDir = 0x10;
constexpr uint32_t kFile = 0x20;

std::set<std::u16string> Paths(const LoadedDatabase& db) {
    std::set<std::u16string> out;
    for (int32_t r = 0; r < db.RecordCount(); ++r) {
        out.insert(db.PathOfRecord(r, true));
    }
    return out;
}

// Drive D: as the disk has it now (full paths).
struct Disk {
    std::mutex lock;
    std::map<std::u16string, ItemFacts> items;

    FolderEventContext Context() {
        FolderEventContext c;
        c.root = u"D:\\";
        c.facts = [this](const std::u16string& p) -> std::optional<ItemFacts> {
            std::lock_guard<std::mutex> l(lock);
            auto it = items.find(p);
            return it == items.end() ? std::nullopt : std::optional<ItemFacts>(it->second);
        };
        c.list = [this](const std::u16string& folder,
                        const std::function<void(std::u16string_view, const ItemFacts&)>& item) {
            std::lock_guard<std::mutex> l(lock);
            for (const auto& [p, f] : items) {
                if (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
                    p.find(u'\\', folder.size()) == std::u16string::npos) {
                    item(std::u16string_view(p).substr(folder.size()), f);
                }
            }
            return true;
        };
        return c;
    }
};

// A watcher the test pushes through, as the system's would from its thread.
struct Watcher final : ILiveSource {
    explicit Watcher(ILiveSink** sink) : sink_(sink) {}
    char16_t Drive() const override { return u'D'; }
    void Start(ILiveSink& sink) override { *sink_ = &sink; }
    void Stop() override {}
    ILiveSink** sink_;
};

class Owner : public ILiveIndexOwner {
  public:
    void OnLiveDatabase(std::shared_ptr<LoadedDatabase> db) override {
        std::lock_guard<std::mutex> l(lock);
        latest = std::move(db);
    }
    void OnLiveSourceLost(char16_t drive, SourceLoss why, const std::u16string&) override {
        std::lock_guard<std::mutex> l(lock);
        lost.emplace_back(drive, why);
    }
    std::set<std::u16string> LatestPaths() {
        std::lock_guard<std::mutex> l(lock);
        return latest ? Paths(*latest) : std::set<std::u16string>{};
    }
    std::mutex lock;
    std::shared_ptr<LoadedDatabase> latest;
    std::vector<std::pair<char16_t, SourceLoss>> lost;
};

struct Fixture {
    Fixture() {
        for (const char16_t* p : {u"D:\\data", u"D:\\data\\a.bin", u"D:\\data\\B.bin"}) {
            disk.items[p] = {p == std::u16string(u"D:\\data") ? kDir : kFile, 1, 0};
        }
        WatchHubOptions o;
        o.make_watcher = [this](char16_t, const IIgnoreRules*) {
            return std::make_unique<Watcher>(&watcher_sink);
        };
        o.context = [this](char16_t, const IIgnoreRules*) { return disk.Context(); };
        o.max_paths = 50;
        hub = std::make_unique<FolderWatchHub>(u"", o);
        hub->Watch(u'D');
    }
    // A report of the watcher: the disk changes first, then the watcher tells.
    void Create(const std::u16string& folder, const std::u16string& name, bool dir = false) {
        {
            std::lock_guard<std::mutex> l(disk.lock);
            disk.items[folder + u"\\" + name] = {dir ? kDir : kFile, 7, 0};
        }
        ChangeRecord c = MakeCreate(0, 0, name, dir, dir ? 0 : 7, 0);
        c.parent.path = folder;
        watcher_sink->Push({c});
    }
    void Remove(const std::u16string& folder, const std::u16string& name) {
        {
            std::lock_guard<std::mutex> l(disk.lock);
            std::erase_if(disk.items, [&](const auto& i) {
                return i.first == folder + u"\\" + name ||
                       i.first.starts_with(folder + u"\\" + name + u"\\");
            });
        }
        std::vector<ChangeRecord> batch;
        for (bool dir : {false, true}) {
            batch.push_back(MakeDelete(0, name, dir));
            batch.back().parent.path = folder;
        }
        watcher_sink->Push(batch);
    }
    void Rename(const std::u16string& folder,
                const std::u16string& from,
                const std::u16string& to) {
        {
            std::lock_guard<std::mutex> l(disk.lock);
            std::map<std::u16string, ItemFacts> moved;
            for (const auto& [p, f] : disk.items) {
                const std::u16string old = folder + u"\\" + from;
                if (p == old || p.starts_with(old + u"\\")) {
                    moved[folder + u"\\" + to + p.substr(old.size())] = f;
                } else {
                    moved[p] = f;
                }
            }
            disk.items = std::move(moved);
        }
        ChangeRecord c = MakeRename(0, from, 0, to, true, 0, 0);
        c.parent.path = folder;
        watcher_sink->Push({c});
    }

    Disk disk;
    ILiveSink* watcher_sink = nullptr;
    std::unique_ptr<FolderWatchHub> hub;
};

LiveIndexOptions Quick() {
    LiveIndexOptions o;
    o.publish_interval = std::chrono::milliseconds(1);
    return o;
}

// The window loads the database again after a build: what the watcher reported before and
// while no index was attached is in the next index's database, whatever the loaded files
// hold of the drive.
TEST(FolderWatchHubTest, ReportsBeforeAndBetweenIndexesReachTheNextIndex) {
    Fixture f;
    auto files = BuildLoadedDatabase(test::SmallTree());  // the database files, as built
    Owner first;
    {
        LiveIndex index(files, first, Quick());
        f.hub->Attach(&index);
        f.Create(u"D:\\data", u"new.txt");
        index.Flush();
        f.hub->Detach(&index);
    }
    EXPECT_EQ(first.LatestPaths().count(u"D:\\data\\new.txt"), 1u);
    // Loading, no index attached.
    f.Create(u"D:\\data", u"during.txt");
    f.Remove(u"D:\\data", u"a.bin");
    Owner second;
    LiveIndex index(files, second, Quick());
    f.hub->Attach(&index);
    index.Flush();
    std::set<std::u16string> want = Paths(*files);
    want.insert(u"D:\\data\\new.txt");
    want.insert(u"D:\\data\\during.txt");
    want.erase(u"D:\\data\\a.bin");
    EXPECT_EQ(second.LatestPaths(), want);
    // The load folds the same in before the database is shown.
    EXPECT_EQ(Paths(*WithPresentState(files, *f.hub)), want);
    f.hub->Detach(&index);
}

// The reports are not replayed in their order but as the disk holds their paths now: a
// folder created, filled and renamed ends as one folder with its file, whether the loaded
// database was built before all that or after it.
TEST(FolderWatchHubTest, TheNextIndexGetsThePresentStateOfTheReportedPaths) {
    for (const bool built_after : {false, true}) {
        Fixture f;
        f.Create(u"D:", u"F", true);
        f.Create(u"D:\\F", u"x.txt");
        f.Rename(u"D:", u"F", u"G");
        f.Create(u"D:\\G", u"y.txt");
        f.Remove(u"D:\\G", u"y.txt");
        std::vector<NewRecord> tree = test::SmallTree();
        if (built_after) {
            NewRecord g;
            g.key = MakeRecordKey(5000, 3);
            g.parent = 5;  // D:
            g.name = u"G";
            g.is_folder = true;
            tree.push_back(g);
            NewRecord x;
            x.key = MakeRecordKey(5001, 3);
            x.parent = static_cast<int32_t>(tree.size() - 1);
            x.name = u"x.txt";
            tree.push_back(x);
        }
        auto files = BuildLoadedDatabase(tree);
        Owner owner;
        LiveIndex index(files, owner, Quick());
        f.hub->Attach(&index);
        index.Flush();
        std::set<std::u16string> want = Paths(*BuildLoadedDatabase(test::SmallTree()));
        want.insert(u"D:\\G\\");
        want.insert(u"D:\\G\\x.txt");
        EXPECT_EQ(owner.LatestPaths(), want) << "built after: " << built_after;
        f.hub->Detach(&index);
        // A build that started after the reports walked them: they are forgotten.
        const uint64_t stamp = f.hub->Stamp();
        EXPECT_EQ(f.hub->KeptPaths(u'D'), 4u);
        f.Create(u"D:\\G", u"z.txt");
        f.hub->Forget(u'D', stamp);
        EXPECT_EQ(f.hub->KeptPaths(u'D'), 1u);
    }
}

// More paths than the hub keeps: the drive is lost (built again), told at once to an attached
// index and to the next one when none is; the watcher goes on.
TEST(FolderWatchHubTest, TooManyPathsAreALossOfTheDrive) {
    Fixture f;
    auto files = BuildLoadedDatabase(test::SmallTree());
    for (int i = 0; i < 60; ++i) {
        std::u16string name = u"n";
        for (char c : std::to_string(i)) {
            name.push_back(static_cast<char16_t>(c));
        }
        f.Create(u"D:\\data", name);
    }
    EXPECT_LT(f.hub->KeptPaths(u'D'), 50u);
    Owner owner;
    LiveIndex index(files, owner, Quick());
    f.hub->Attach(&index);
    f.Create(u"D:\\data", u"after.txt");
    index.Flush();
    {
        std::lock_guard<std::mutex> l(owner.lock);
        ASSERT_EQ(owner.lost.size(), 1u);
        EXPECT_EQ(owner.lost[0], std::make_pair(u'D', SourceLoss::kOverflow));
    }
    EXPECT_EQ(owner.LatestPaths().count(u"D:\\data\\after.txt"), 1u);
    f.hub->Detach(&index);
}

}  // namespace
}  // namespace kavo::live
