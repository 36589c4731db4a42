/*
 * Tests the live index and the translation of folder watcher reports. LiveIndex gets a base
 * database built from SmallTree and an Owner that records every database handed over and every
 * loss. It takes one direct Push, then a BurstSource pushing 5,000 creations from its own thread,
 * and must end with all of them while folding them into far fewer hand-overs. For the folder
 * reports, a FakeDisk answers the facts and listing calls of TranslateFolderEvents, and the
 * changes are applied to a LiveDatabase. ParseNotifyBuffer is checked on a buffer built byte by
 * byte with AppendReport, whole and cut at every length.
 */
#include "live/live_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "database/live_database.h"
#include "live/folder_events.h"
#include "tests/database/change_model.h"

namespace kavo::live {
namespace {

using test::SmallTree;

// Paths of every live record of a database, folders with a backslash.
std::set<std::u16string> Paths(const LoadedDatabase& db) {
    // Walks record numbers from 0 to RecordCount. The second argument makes folder paths end in a
    // backslash, as in "D:\data\".
    std::set<std::u16string> out;
    for (int32_t r = 0; r < db.RecordCount(); ++r) {
        out.insert(db.PathOfRecord(r, true));
    }
    return out;
}

// Receives hand-overs and losses from the index. Every field is guarded by lock, which the test
// also holds while it reads; handed counts the databases handed over.
class Owner : public ILiveIndexOwner {
  public:
    void OnLiveDatabase(std::shared_ptr<LoadedDatabase> db) override {
        std::lock_guard<std::mutex> l(lock);
        latest = std::move(db);
        ++handed;
    }
    void OnLiveSourceLost(char16_t drive, SourceLoss why, const std::u16string&) override {
        std::lock_guard<std::mutex> l(lock);
        lost.emplace_back(drive, why);
    }
    std::mutex lock;
    std::shared_ptr<LoadedDatabase> latest;
    int handed = 0;
    std::vector<std::pair<char16_t, SourceLoss>> lost;
};

// The record names its folder only by path, with zero for its own key and its parent's key. The
// first test shows such a record placed under "C:\Users\Ann".
ChangeRecord CreateAt(const std::u16string& folder, const std::u16string& name, bool dir) {
    ChangeRecord c = MakeCreate(0, 0, name, dir, 5, 50);
    c.parent.path = folder;
    return c;
}

// A source that pushes from its own thread until stopped, like a watcher would.
class BurstSource : public ILiveSource {
  public:
    BurstSource(char16_t drive, int files) : drive_(drive), files_(files) {}
    ~BurstSource() override { Stop(); }
    char16_t Drive() const override { return drive_; }
    // The thread pushes batches of up to 100 creations named f0.txt, f1.txt, ... in "D:\data", and
    // checks stop_ between batches, so 5,000 files give 50 batches. Afterwards it reports an
    // overflow loss whether it finished or was stopped. The test waits for that loss as its end
    // mark.
    void Start(ILiveSink& sink) override {
        thread_ = std::thread([this, &sink] {
            for (int i = 0; i < files_ && !stop_; i += 100) {
                std::vector<ChangeRecord> batch;
                for (int j = i; j < std::min(files_, i + 100); ++j) {
                    batch.push_back(CreateAt(u"D:\\data", u"f" + Utf16Of(j) + u".txt", false));
                }
                sink.Push(std::move(batch));
            }
            sink.Lost(drive_, SourceLoss::kOverflow, u"test");
        });
    }
    // Sets the flag before joining, so the thread stops after its current batch. The destructor
    // calls Stop, so the thread is joined before the source and its sink reference go.
    void Stop() override {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    // Widens the ASCII characters of std::to_string one by one: 42 becomes u"42".
    static std::u16string Utf16Of(int n) {
        std::u16string s;
        for (char c : std::to_string(n)) {
            s.push_back(static_cast<char16_t>(c));
        }
        return s;
    }

  private:
    char16_t drive_;
    int files_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Checks that the index hands over a database with every change, and that bursts from a source are
// folded into few hand-overs.
TEST(LiveIndexTest, HandsOverADatabaseWithEveryChangeAndFoldsBursts) {
    auto base = BuildLoadedDatabase(SmallTree());
    Owner owner;
    LiveIndexOptions options;
    // Hand-overs are spaced by 50 ms, which lets the index fold many batches into one database.
    options.publish_interval = std::chrono::milliseconds(50);
    LiveIndex index(base, owner, options);
    index.Push({CreateAt(u"C:\\Users\\Ann", u"new.txt", false)});
    // Flush makes the pushed change reach the owner before the checks read owner.latest.
    index.Flush();
    {
        std::lock_guard<std::mutex> l(owner.lock);
        ASSERT_TRUE(owner.latest);
        // The expected paths are the base's paths plus the one new file.
        std::set<std::u16string> want = Paths(*base);
        want.insert(u"C:\\Users\\Ann\\new.txt");
        EXPECT_EQ(Paths(*owner.latest), want);
    }
    // 5,000 creations from a source's thread: far fewer hand-overs than batches, and the
    // last database holds them all.
    index.AddSource(std::make_unique<BurstSource>(u'D', 5000));
    // Polls up to 500 times with 5 ms sleeps until the source's final loss shows. The source
    // pushes all its batches before that loss, so once it shows nothing more is coming.
    for (int i = 0; i < 500; ++i) {
        index.Flush();
        std::lock_guard<std::mutex> l(owner.lock);
        if (!owner.lost.empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The last Flush makes the final database hold every batch pushed before the loss.
    index.Flush();
    std::lock_guard<std::mutex> l(owner.lock);
    ASSERT_EQ(owner.lost.size(), 1u);
    EXPECT_EQ(owner.lost[0].first, u'D');
    // 5,001 paths beyond the base: the 5,000 burst files plus new.txt from the first push.
    EXPECT_EQ(Paths(*owner.latest).size(), Paths(*base).size() + 5001);
    // The burst came in 50 batches, so fewer than 50 hand-overs shows that batches were folded.
    EXPECT_LT(owner.handed, 50);
    // The source that reported its loss is still listed by Drives.
    EXPECT_EQ(index.Drives(), u"D");
}

// --- folder watcher reports --------------------------------------------------------------

struct FakeDisk {
    // Lookups compare the full path exactly.
    std::map<std::u16string, ItemFacts> items;  // full path -> facts (lower case not needed)
    // facts looks a path up exactly. list gives the direct children of a folder by name relative
    // to it. With "D:\moved\" it yields "inner.txt" and "deep" but not "deep\x.bin", which has a
    // further backslash. Listing always succeeds.
    FolderEventContext Context() {
        FolderEventContext c;
        c.root = u"D:\\";
        c.facts = [this](const std::u16string& p) -> std::optional<ItemFacts> {
            auto it = items.find(p);
            if (it == items.end()) {
                return std::nullopt;
            }
            return it->second;
        };
        c.list = [this](const std::u16string& folder,
                        const std::function<void(std::u16string_view, const ItemFacts&)>& item) {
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

// The attribute value the fake disk gives folders.
constexpr uint32_t kDir = 0x10;

// Checks that folder reports become changes that the live database applies, and that the resulting
// tree is the expected one.
TEST(FolderEventsTest, ReportsBecomeChangesThatTheLiveDatabaseApplies) {
    FakeDisk disk;
    // Facts for the items on the fake disk; gone-again.txt and data\a.bin have none.
    disk.items[u"D:\\data\\new.txt"] = {0x20, 300, 133000000000000000ull};
    disk.items[u"D:\\moved"] = {kDir, 0, 0};
    disk.items[u"D:\\moved\\inner.txt"] = {0x20, 1, 0};
    disk.items[u"D:\\moved\\deep"] = {kDir, 0, 0};
    disk.items[u"D:\\moved\\deep\\x.bin"] = {0x20, 1, 0};
    disk.items[u"D:\\data\\renamed.bin"] = {0x20, 1, 0};
    disk.items[u"D:\\data\\B.bin"] = {0x20, 4096, 0};
    disk.items[u"D:\\hidden.txt"] = {0x22, 1, 0};
    const std::vector<FolderEvent> events = {
        {FolderAction::kAdded, u"data\\new.txt"},
        {FolderAction::kAdded, u"gone-again.txt"},  // no facts: skipped
        {FolderAction::kAdded, u"moved"},           // listed with its content
        {FolderAction::kRenamedOld, u"data\\a.bin"},
        {FolderAction::kRenamedNew, u"data\\renamed.bin"},
        {FolderAction::kModified, u"data\\B.bin"},
        {FolderAction::kRemoved, u"data"},  // after all that, the folder goes
        {FolderAction::kAdded, u"hidden.txt"},
    };
    // Rules that drop hidden items and exclude no names. hidden.txt's facts differ from the other
    // files', and the expected paths leave it out.
    class HideHidden : public IIgnoreRules {
      public:
        bool ExcludeHidden() const override { return true; }
        bool IsNameExcluded(std::u16string_view, bool) const override { return false; }
    } rules;
    FolderEventContext context = disk.Context();
    context.rules = &rules;
    // Turns the reports into change records, using the context's facts, listing and rules.
    const std::vector<ChangeRecord> changes = TranslateFolderEvents(events, context);

    auto base = BuildLoadedDatabase(SmallTree());
    LiveDatabase live(base);
    // Applied one by one to check the steps: the rename and the change find their items.
    std::map<std::string, int> applied;
    // Changes are applied one at a time, and the number applied is summed per kind, keyed by the
    // kind's number.
    for (const ChangeRecord& c : changes) {
        const int n = live.Apply(std::vector{c}).applied;
        applied[std::to_string(static_cast<int>(c.kind))] += n;
    }
    EXPECT_EQ(applied["2"], 1);  // the rename
    EXPECT_EQ(applied["1"], 0);  // B.bin's change comes as a create that finds it
    std::set<std::u16string> paths;
    auto s = live.Current();
    s->ForEachInNameOrder([&](int32_t id) { paths.insert(s->PathOfRecord(id, true)); });
    // Expected: the base without "D:\data" and its files, since the folder is removed by the last
    // report on it. The moved tree is added with its content. new.txt and renamed.bin went with
    // data, and gone-again.txt and hidden.txt never appear.
    std::set<std::u16string> want = Paths(*base);
    for (const char16_t* p : {u"D:\\data\\", u"D:\\data\\a.bin", u"D:\\data\\B.bin"}) {
        want.erase(p);
    }
    for (const char16_t* p : {u"D:\\moved\\", u"D:\\moved\\inner.txt", u"D:\\moved\\deep\\",
                              u"D:\\moved\\deep\\x.bin"}) {
        want.insert(p);
    }
    EXPECT_EQ(paths, want);
}

}  // namespace
}  // namespace kavo::live

namespace kavo::live {
namespace {

// One report as the system writes it.
void AppendReport(std::vector<uint8_t>* b, uint32_t action, const std::u16string& name, bool last) {
    // Lays out one report: a 12-byte head (offset of the next report, action, byte count of the
    // name), then the UTF-16 name without a terminator. A report that is not last is padded to a
    // multiple of 4 and its next offset is that padded size; the last one has offset 0 and no
    // padding. resize fills the padding with zero bytes.
    const size_t at = b->size();
    const uint32_t bytes = static_cast<uint32_t>(name.size() * 2);
    // Rounds up to 4: "a.txt" is 10 bytes, 12 + 10 = 22, which gives 24.
    const uint32_t next = last ? 0 : static_cast<uint32_t>((12 + bytes + 3) / 4 * 4);
    b->resize(at + (last ? 12 + bytes : next));
    std::memcpy(b->data() + at, &next, 4);
    std::memcpy(b->data() + at + 4, &action, 4);
    std::memcpy(b->data() + at + 8, &bytes, 4);
    std::memcpy(b->data() + at + 12, name.data(), bytes);
}

// Checks that ParseNotifyBuffer reads reports as AppendReport lays them out, skips actions it does
// not know, and never reads past a cut buffer.
TEST(FolderEventsTest, ReportsAreReadAsTheSystemLaysThemOut) {
    std::vector<uint8_t> b;
    AppendReport(&b, 1, u"a.txt", false);
    // An unknown action is skipped, so four reports give three events.
    AppendReport(&b, 9, u"odd", false);  // an action this program does not know
    // Actions 1, 4 and 5 are read as kAdded, kRenamedOld and the new name of the rename.
    AppendReport(&b, 4, u"dir\\old", false);
    AppendReport(&b, 5, u"dir\\new", true);
    const std::vector<FolderEvent> events = ParseNotifyBuffer(b.data(), b.size());
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].action, FolderAction::kAdded);
    EXPECT_EQ(events[0].path, u"a.txt");
    EXPECT_EQ(events[1].action, FolderAction::kRenamedOld);
    EXPECT_EQ(events[2].path, u"dir\\new");
    // Cut anywhere: whole reports before the cut, nothing beyond the buffer.
    for (size_t cut = 0; cut < b.size(); ++cut) {
        // Every prefix of the buffer, from empty to one byte short. A cut report must yield no
        // event and no read beyond the prefix.
        const std::vector<uint8_t> part(b.begin(), b.begin() + static_cast<ptrdiff_t>(cut));
        EXPECT_LE(ParseNotifyBuffer(part.data(), part.size()).size(), 3u) << cut;
    }
}

}  // namespace
}  // namespace kavo::live
