/*
 * Tests LiveDatabase, which applies batches of ChangeRecords on top of a LoadedDatabase base and
 * serves the result as LiveSnapshots, and whose merges fold the applied changes into new base
 * arrays. Each test builds a base from SmallTree or RandomTree, applies batches, then reads
 * Current() through name-order walks, path sets or test::Dump rows and compares them with
 * expectations, with test::ChangeModel, or with the same snapshot read before a merge. Merges run
 * in-line, through StartMerge and WaitMerge, or automatically past a threshold while reader
 * threads hold snapshots. Merged arrays are also reloaded through ReloadAsFiles to check they
 * match what their files would load.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "base/text.h"
#include "database/live_database.h"
#include "tests/database/change_model.h"

namespace kavo {
namespace {

using test::SmallTree;

// Key of SmallTree position i.
RecordKey TreeKey(size_t i) {
    // Built once on first use and shared by every call; i must be a valid SmallTree position.
    static const std::vector<NewRecord> tree = SmallTree();
    return tree[i].key;
}
// SmallTree positions named by the paths the cases expect: kAnn is the folder C:\Users\Ann, kNotes
// its notes.txt, kX its folder x, kData the folder D:\data.
constexpr size_t kC = 0, kUsers = 1, kAnn = 2, kWindows = 3, kData = 6, kNotes = 7, kX = 12;
// Keys no SmallTree record has: kNew1 and kNew2 are used for created items, kMissing as a folder
// the database lacks.
const RecordKey kNew1 = MakeRecordKey(5000, 2);
const RecordKey kNew2 = MakeRecordKey(5001, 2);
const RecordKey kMissing = MakeRecordKey(9999, 2);

// Rebuilt on each call so every case starts from the same unchanged base; the count check means
// each NewRecord became exactly one record.
std::shared_ptr<LoadedDatabase> SmallBase() {
    const std::vector<NewRecord> tree = SmallTree();
    DbStatus st;
    std::shared_ptr<LoadedDatabase> db = BuildLoadedDatabase(tree, 0, &st);
    EXPECT_TRUE(st.Ok());
    EXPECT_EQ(db->RecordCount(), static_cast<int32_t>(tree.size()));
    return db;
}

// The expected sets write folders with a trailing backslash, so these paths also tell a folder
// from a file of the same name.
std::set<std::u16string> Paths(const LiveSnapshot& s) {
    std::set<std::u16string> out;
    s.ForEachInNameOrder([&](int32_t id) { out.insert(s.PathOfRecord(id, true)); });
    return out;
}

// Unlike Paths, keeps order and duplicates, so it checks where records sit in name order.
std::vector<std::u16string> NamesInOrder(const LiveSnapshot& s) {
    std::vector<std::u16string> out;
    s.ForEachInNameOrder([&](int32_t id) { out.push_back(s.Name(id)); });
    return out;
}

// The parent key is 0, so the folder has to be found through parent.path; pass key 0 to test a
// create without a key.
ChangeRecord CreateIn(const std::u16string& path,
                      std::u16string_view name,
                      bool folder,
                      RecordKey key = kNew1) {
    ChangeRecord c = MakeCreate(key, 0, name, folder, 7, 70);
    c.parent.path = path;
    return c;
}

// Each case runs on a fresh database and is judged only by the paths it adds and removes, plus its
// applied count. For example, renaming Ann to Bob adds four paths under Bob and removes the same
// four under Ann; in the missing-folder case, the fourth change names notes.txt, a file, as its
// folder, so all four are ignored.
TEST(LiveDatabaseTest, AppliesEachKindOfChangeByTheRules) {
    // Key 0, so the item can only be found by its folder's path and the name x.
    ChangeRecord delete_by_place = MakeDelete(0, u"x", true);
    delete_by_place.parent.path = u"C:\\Users\\Ann";
    const struct {
        const char* what;
        std::vector<ChangeRecord> batch;
        int applied;
        std::set<std::u16string> added;
        std::set<std::u16string> removed;
    } kCases[] = {
        {"create a file by its folder's key",
         {MakeCreate(kNew1, TreeKey(kAnn), u"b.txt", false, 5, 50)},
         1,
         {u"C:\\Users\\Ann\\b.txt"},
         {}},
        {"create a folder by its folder's path, in any case",
         {CreateIn(u"c:\\USERS\\", u"New", true)},
         1,
         {u"C:\\Users\\New\\"},
         {}},
        {"a folder missing from the database takes no children",
         {MakeCreate(kNew1, kMissing, u"b.txt", false, 5, 50),
          CreateIn(u"Q:\\nope", u"b.txt", false), CreateIn(u"", u"b.txt", false),
          MakeCreate(kNew1, TreeKey(kNotes), u"b.txt", false, 5, 50)},
         0,
         {},
         {}},
        {"a create without a key adds the item once, found by its folder the second time",
         {MakeCreate(0, TreeKey(kAnn), u"b.txt", false, 5, 50),
          CreateIn(u"C:\\Users\\Ann", u"B.TXT", false, 0)},
         2,
         {u"C:\\Users\\Ann\\B.TXT"},
         {}},
        {"names the database cannot hold are refused",
         {MakeCreate(kNew1, TreeKey(kAnn), u"x\\y", false, 5, 50),
          MakeCreate(kNew1, TreeKey(kAnn), u"x/y", false, 5, 50),
          MakeCreate(kNew1, TreeKey(kAnn), u"", false, 5, 50),
          MakeCreate(kNew1, TreeKey(kAnn), u"a\u001F\u0001", false, 5, 50),
          MakeCreate(kNew1, TreeKey(kAnn), std::u16string(256, u'z'), false, 5, 50)},
         0,
         {},
         {}},
        {"a create of an item that is there moves it",
         {MakeCreate(TreeKey(kNotes), TreeKey(kWindows), u"notes.txt", false, 5, 50)},
         1,
         {u"C:\\Windows\\notes.txt"},
         {u"C:\\Users\\Ann\\notes.txt"}},
        {"a renamed folder keeps its contents",
         {MakeRename(TreeKey(kAnn), u"ann", TreeKey(kUsers), u"Bob", true, 0, 9)},
         1,
         {u"C:\\Users\\Bob\\", u"C:\\Users\\Bob\\notes.txt", u"C:\\Users\\Bob\\Notes.TXT",
          u"C:\\Users\\Bob\\x\\"},
         {u"C:\\Users\\Ann\\", u"C:\\Users\\Ann\\notes.txt", u"C:\\Users\\Ann\\Notes.TXT",
          u"C:\\Users\\Ann\\x\\"}},
        {"a move out of the indexed tree removes the item and its contents",
         {MakeRename(TreeKey(kAnn), u"Ann", kMissing, u"Ann", true, 0, 9)},
         1,
         {},
         {u"C:\\Users\\Ann\\", u"C:\\Users\\Ann\\notes.txt", u"C:\\Users\\Ann\\Notes.TXT",
          u"C:\\Users\\Ann\\x\\"}},
        {"a folder cannot go below itself",
         {MakeRename(TreeKey(kUsers), u"Users", TreeKey(kX), u"Users", true, 0, 9),
          MakeRename(TreeKey(kX), u"x", TreeKey(kX), u"x", true, 0, 9)},
         0,
         {},
         {}},
        {"a deleted folder takes everything below it",
         {MakeDelete(TreeKey(kWindows), u"WINDOWS", true)},
         1,
         {},
         {u"C:\\Windows\\", u"C:\\Windows\\System32\\", u"C:\\Windows\\System32\\kernel32.dll"}},
        {"a change names its item by key, name and kind",
         {MakeDelete(TreeKey(kNotes), u"other.txt", false),
          MakeDelete(TreeKey(kNotes), u"notes.txt", true), MakeDelete(kMissing, u"x", true),
          MakeDelete(TreeKey(kNotes), u"NOTES.TXT", false)},
         1,
         {},
         {u"C:\\Users\\Ann\\notes.txt"}},
        {"without a key the item is found by folder and name",
         {delete_by_place},
         1,
         {},
         {u"C:\\Users\\Ann\\x\\"}},
        {"changes see the earlier changes of their batch",
         {MakeCreate(kNew1, TreeKey(kData), u"sub", true, 0, 1),
          MakeCreate(kNew2, kNew1, u"f.txt", false, 3, 1),
          MakeRename(kNew2, u"f.txt", kNew1, u"g.txt", false, 4, 2),
          MakeDelete(TreeKey(kC), u"c:", true)},
         4,
         {u"D:\\data\\sub\\", u"D:\\data\\sub\\g.txt"},
         {u"C:\\", u"C:\\Users\\", u"C:\\Users\\Ann\\", u"C:\\Users\\Ann\\notes.txt",
          u"C:\\Users\\Ann\\Notes.TXT", u"C:\\Users\\Ann\\x\\", u"C:\\Windows\\",
          u"C:\\Windows\\System32\\", u"C:\\Windows\\System32\\kernel32.dll"}},
    };
    // Each case gets its own LiveDatabase, so no case sees another's changes.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        LiveDatabase live(SmallBase());
        const std::set<std::u16string> before = Paths(*live.Current());
        const ApplyStats stats = live.Apply(c.batch);
        EXPECT_EQ(stats.applied, c.applied);
        // Every change in a batch is counted once, as either applied or ignored.
        EXPECT_EQ(stats.applied + stats.ignored, static_cast<int>(c.batch.size()));
        const std::set<std::u16string> after = Paths(*live.Current());
        std::set<std::u16string> added, removed;
        // std::set_difference needs sorted ranges, which std::set iteration gives.
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::inserter(added, added.end()));
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(),
                            std::inserter(removed, removed.end()));
        EXPECT_EQ(added, c.added);
        EXPECT_EQ(removed, c.removed);
        // Two records with one path would collapse into one set entry and make this count differ.
        EXPECT_EQ(live.Current()->RecordCount(), static_cast<int32_t>(after.size()));
    }
}

// Creates add records, while renames, moves and size changes must keep a record in name order; a
// merge must then write the records in that same order.
TEST(LiveDatabaseTest, RecordsTakeTheirPlaceInNameOrderAndKeepItThroughAMerge) {
    LiveDatabase live(SmallBase());
    const std::vector<ChangeRecord> batch = {
        MakeCreate(kNew1, TreeKey(kAnn), u"b.txt", false, 5, 50),
        MakeCreate(kNew2, TreeKey(kC), u"Zed", true, 0, 50),
        MakeRename(TreeKey(10), u"a.bin", TreeKey(kData), u"zz.bin", false, 1, 60),
        // A move keeps the place, a change of size too.
        MakeRename(TreeKey(11), u"B.bin", TreeKey(kAnn), u"B.bin", false, 2, 60),
        MakeChange(TreeKey(9), u"kernel32.dll", false, 4000, 61),
    };
    live.Apply(batch);
    // Folders come before files, each group ordered by name without regard to case (B.bin before
    // b.txt); notes.txt and Notes.TXT keep the order shown. SmallTree's 13 records plus the two
    // creates give these 15.
    const std::vector<std::u16string> want = {
        u"Ann", u"C:",    u"D:",    u"data",         u"System32",  u"Users",     u"Windows", u"x",
        u"Zed", u"B.bin", u"b.txt", u"kernel32.dll", u"notes.txt", u"Notes.TXT", u"zz.bin"};
    // Held across the merge to check that an earlier snapshot stays readable after the base is
    // replaced.
    const std::shared_ptr<const LiveSnapshot> before = live.Current();
    EXPECT_EQ(NamesInOrder(*before), want);
    const std::vector<test::DumpRow> dump = test::Dump(*before);

    const MergeStats m = live.Merge();
    ASSERT_TRUE(m.merged);
    EXPECT_EQ(m.records, static_cast<int32_t>(want.size()));
    const std::shared_ptr<const LiveSnapshot> after = live.Current();
    // After a merge, every change lives in the base and the delta is empty.
    EXPECT_EQ(after->DeltaSize(), 0u);
    EXPECT_EQ(test::Dump(*after), dump);
    // A reader that held the old snapshot still reads it whole.
    EXPECT_EQ(test::Dump(*before), dump);
    // The merged arrays are a database like any loaded one: records in name order.
    const LoadedDatabase& db = after->Base();
    // In the merged base, a record's index is its place in name order.
    for (int32_t r = 0; r < db.RecordCount(); ++r) {
        EXPECT_EQ(db.NameOfRecord(r), want[static_cast<size_t>(r)]);
    }
    // The lowercase path still finds B.bin at its new place under Ann.
    EXPECT_EQ(db.PathOfRecord(db.RecordOfPath(u"c:\\users\\ann\\b.bin", true)),
              u"C:\\Users\\Ann\\B.bin");
    const int32_t kernel = db.RecordOfPath(u"C:\\Windows\\System32\\kernel32.dll", true);
    // The size and time from MakeChange are carried into the merged arrays.
    EXPECT_EQ(db.Size(kernel), 4000);
    EXPECT_EQ(db.Time(kernel), 61u);
}

TEST(LiveDatabaseTest, HiddenMarksFollowFoldersAndSurviveAMerge) {
    std::shared_ptr<LoadedDatabase> base = SmallBase();
    const int32_t ann = base->RecordOfPath(u"C:\\Users\\Ann");
    // The mark is set on the base before LiveDatabase wraps it.
    base->SetHidden(ann, kHiddenByUser);
    LiveDatabase live(base);
    // secret.txt lands inside the hidden folder; open.txt lands in Users, which has no mark.
    live.Apply(std::vector<ChangeRecord>{
        MakeCreate(kNew1, TreeKey(kAnn), u"secret.txt", false, 1, 1),
        MakeCreate(kNew2, TreeKey(kUsers), u"open.txt", false, 1, 1),
    });
    // Returns -1 when no record has the name; if several match, the last one in name order wins.
    auto mark_of = [](const LiveSnapshot& s, std::u16string_view name) {
        int mark = -1;
        s.ForEachInNameOrder([&](int32_t id) {
            if (s.Name(id) == name) {
                mark = s.HiddenMark(id);
            }
        });
        return mark;
    };
    EXPECT_EQ(mark_of(*live.Current(), u"secret.txt"), kHiddenByUser);
    EXPECT_EQ(mark_of(*live.Current(), u"open.txt"), 0);
    ASSERT_TRUE(live.Merge().merged);
    EXPECT_EQ(mark_of(*live.Current(), u"secret.txt"), kHiddenByUser);
    // After the merge, the file that was already under Ann in the base reads as hidden as well.
    EXPECT_EQ(mark_of(*live.Current(), u"notes.txt"), kHiddenByUser);
    EXPECT_EQ(mark_of(*live.Current(), u"open.txt"), 0);
}

// The journal reader reports through the scan listener; the collector turns one read of its
// reports into one batch.
TEST(LiveDatabaseTest, CollectsTheJournalReadersReportsAsOneBatch) {
    ChangeCollector collector;
    ScanEntry e;
    e.key = kNew1;
    e.parent_key = TreeKey(kAnn);
    e.name = u"draft.txt";
    e.size = 10;
    e.time = 1;
    // Reports are fed in this order: draft.txt added in Ann, then renamed to final.txt and moved
    // to data (the old name is passed), then changed again to size 12 with no rename.
    collector.OnFileAdded(e);
    e.name = u"final.txt";
    e.parent_key = TreeKey(kData);
    e.size = 11;
    collector.OnFileChanged(e, std::u16string_view(u"draft.txt"));
    e.size = 12;
    collector.OnFileChanged(e, std::nullopt);
    ScanEntry gone;
    gone.key = TreeKey(kNotes);
    gone.parent_key = TreeKey(kAnn);
    gone.name = u"notes.txt";
    collector.OnFileRemoved(gone);
    // Five reports give four records; VolumeResets counts the one volume report.
    collector.OnRemoveVolume(u'C', 0);
    const std::vector<ChangeRecord> batch = collector.Take();
    ASSERT_EQ(batch.size(), 4u);
    // Take hands over what was collected and leaves the collector empty.
    EXPECT_TRUE(collector.Take().empty());
    EXPECT_EQ(collector.VolumeResets(), 1);

    LiveDatabase live(SmallBase());
    // Each change must see the ones before it: the rename finds the record the add created.
    EXPECT_EQ(live.Apply(batch).applied, 4);
    const std::shared_ptr<const LiveSnapshot> s = live.Current();
    const std::set<std::u16string> paths = Paths(*s);
    EXPECT_TRUE(paths.count(u"D:\\data\\final.txt"));
    EXPECT_FALSE(paths.count(u"C:\\Users\\Ann\\draft.txt"));
    EXPECT_FALSE(paths.count(u"C:\\Users\\Ann\\notes.txt"));
    s->ForEachInNameOrder([&](int32_t id) {
        if (s->Name(id) == u"final.txt") {
            EXPECT_EQ(s->Size(id), 12);
            EXPECT_EQ(s->Key(id), kNew1);
        }
    });
}

// Seeded random change streams against the plain model, merging where the stream says so:
// after every batch both list the same records in the same order, also while a merge runs
// and when it replays the batches applied meanwhile.
TEST(LiveDatabaseTest, AgreesWithThePlainModelOverRandomStreams) {
    // A fixed seed makes every run, and any failure, repeat the same way.
    std::mt19937 rng(1);
    for (int run = 0; run < 30; ++run) {
        SCOPED_TRACE(run);
        // 2400 random bytes, which DecodeChangeStream turns into steps, each a batch plus a
        // merge_after flag.
        std::vector<uint8_t> bytes(8 * 300);
        for (uint8_t& b : bytes) {
            b = static_cast<uint8_t>(rng());
        }
        std::shared_ptr<LoadedDatabase> base = SmallBase();
        test::ChangeModel model(*base);
        LiveDatabase live(base);
        int step = 0;
        for (const test::StreamStep& s : test::DecodeChangeStream(bytes.data(), bytes.size())) {
            // The model applies one change at a time and counts the changes it accepts, so the
            // live database must accept exactly the same ones.
            int applied = 0;
            for (const ChangeRecord& c : s.batch) {
                applied += model.Apply(c) ? 1 : 0;
            }
            EXPECT_EQ(live.Apply(s.batch).applied, applied) << "step " << step;
            // ASSERT stops the run at the first step where the two differ, so later steps do not
            // pile up failures.
            ASSERT_EQ(test::Dump(*live.Current()), model.Dump()) << "step " << step;
            if (s.merge_after) {
                // Half the runs merge on a thread of its own while the next batches apply.
                if (run % 2 == 0) {
                    live.Merge();
                    ASSERT_EQ(test::Dump(*live.Current()), model.Dump()) << "merge " << step;
                } else {
                    live.StartMerge();
                }
            }
            ++step;
        }
        // Waits for any merge still running before the final comparison.
        live.WaitMerge();
        EXPECT_EQ(test::Dump(*live.Current()), model.Dump());
        // The arrays a merge builds are those its files would load as.
        std::shared_ptr<LoadedDatabase> merged = MergeSnapshot(*live.Current());
        DbStatus status;
        // Round-trips the merged arrays through the file format; ArraysDiffer returns an empty
        // string when the two match.
        std::shared_ptr<LoadedDatabase> loaded = ReloadAsFiles(*merged, &status);
        ASSERT_TRUE(status.Ok());
        EXPECT_EQ(test::ArraysDiffer(*merged, *loaded), "");
    }
}

// Decimal text of n, used to build names.
std::u16string Num(uint32_t n) {
    return Utf8ToUtf16(std::to_string(n));
}

// A merge of a database large enough to fill the records of the entries it takes over on two
// threads: the merged database holds what the snapshot held, and what its files would load.
// From the third merge on, the arrays are made in the memory of the database two merges back
// (kept when it went), whatever that memory held before.
TEST(LiveDatabaseTest, ALargeMergeKeepsEveryRecordAndMark) {
    std::mt19937 rng(3);
    // Names are drawn from 20000 numbers across 90000 records, so repeated names are common.
    const std::vector<NewRecord> tree = test::RandomTree(90000, 9000, rng, [&](uint32_t, bool f) {
        return (f ? u"dir" : u"file") + Num(rng() % 20000);
    });
    std::shared_ptr<LoadedDatabase> base = BuildLoadedDatabase(tree);
    ASSERT_EQ(base->RecordCount(), 90001);
    // Index 100 falls among the folders, since folders come first.
    base->SetHidden(100, kHiddenByUser);  // a folder (folders come first)
    LiveDatabase live(base);
    const char16_t* first_text = nullptr;
    for (uint32_t round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        std::vector<ChangeRecord> batch;
        // The later folds are smaller, as a live index's are: the memory kept has room for
        // some growth, not for any.
        for (uint32_t k = 0; k < (round == 0 ? 600u : 100u); ++k) {
            // Positions 9001 on are picked as files, and positions 0 to 9000 as destination
            // folders.
            const NewRecord& v = tree[9001 + rng() % 81000];
            const RecordKey folder = tree[rng() % 9001].key;
            // k cycles through create, rename, delete and size change; every eighth k creates a
            // folder. The same file can be picked twice in one batch, so applied counts are not
            // checked, only dumps.
            switch (k % 4) {
                case 0:
                    // 200000 + round*1000 + k is unique across rounds because k stays below 1000.
                    batch.push_back(MakeCreate(MakeRecordKey(200000 + round * 1000 + k, 2), folder,
                                               u"new" + Num(round * 1000 + k), k % 8 == 0, 1, 2));
                    break;
                case 1:
                    batch.push_back(
                        MakeRename(v.key, v.name, folder, u"moved" + Num(k), false, 3, 4));
                    break;
                case 2:
                    batch.push_back(MakeDelete(v.key, v.name, false));
                    break;
                default:
                    batch.push_back(MakeChange(v.key, v.name, false, 99, 98));
            }
        }
        live.Apply(batch);
        const std::vector<test::DumpRow> before = test::Dump(*live.Current());
        // The merge must not change what the snapshot lists.
        ASSERT_TRUE(live.Merge().merged);
        EXPECT_EQ(test::Dump(*live.Current()), before);
        // The base the merge published, reloaded from its files below to compare.
        std::shared_ptr<LoadedDatabase> merged = live.Current()->BasePtr();
        DbStatus status;
        std::shared_ptr<LoadedDatabase> loaded = ReloadAsFiles(*merged, &status);
        ASSERT_TRUE(status.Ok());
        EXPECT_EQ(test::ArraysDiffer(*merged, *loaded), "");
        if (round == 0) {
            first_text = merged->NameText();
        }
        // Round 2's name text starts where round 0's did: its arrays reuse memory kept from the
        // database two merges back.
        if (round == 2) {
            EXPECT_EQ(merged->NameText(), first_text) << "made in new memory";
        }
    }
    // Memory kept for reuse is counted until DropSpare releases it.
    EXPECT_GT(live.SpareBytes(), 0u);
    live.DropSpare();
    EXPECT_EQ(live.SpareBytes(), 0u);
}

// A merge cancelled (the live index stopping) publishes nothing and hands nothing over: the
// changes stay in the delta, readable as before.
TEST(LiveDatabaseTest, ACancelledMergePublishesNothing) {
    std::mt19937 rng(5);
    const std::vector<NewRecord> tree = test::RandomTree(3000, 300, rng, [&](uint32_t, bool f) {
        return (f ? u"dir" : u"file") + Num(rng() % 2000);
    });
    LiveDatabase live(BuildLoadedDatabase(tree));
    live.Apply(std::vector<ChangeRecord>{
        MakeCreate(MakeRecordKey(90000, 2), tree[1].key, u"fresh.txt", false, 1, 2)});
    const std::vector<test::DumpRow> before = test::Dump(*live.Current());
    // Cancelling before Merge means the merge must stop without publishing anything.
    live.CancelMerges();
    bool handed = false;
    // The callback would receive the merged database; it must not run when the merge is cancelled.
    const MergeStats m = live.Merge([&](const std::shared_ptr<LoadedDatabase>&) { handed = true; });
    EXPECT_FALSE(m.merged);
    EXPECT_FALSE(handed);
    EXPECT_GT(live.Current()->DeltaSize(), 0u);
    EXPECT_EQ(test::Dump(*live.Current()), before);
}

// Searches, sorts and the list's reads run on snapshots while batches apply and merges run
// (built with ThreadSanitizer by the tsan preset). Every batch creates or deletes a folder
// together with the one file in it, so a reader that saw half a batch would count a folder
// without its file.
TEST(LiveDatabaseTest, ReadersSeeWholeBatchesWhileChangesApplyAndMergesRun) {
    LiveDatabase::Options options;
    // A low threshold makes automatic merges start often during the 1500 batches.
    options.merge_threshold = 64;
    options.auto_merge = true;
    LiveDatabase live(SmallBase(), options);
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    auto reader = [&] {
        int rounds = 0;
        // Each reader makes at least 20 passes, even when the writer finishes first.
        while (!done.load() || rounds < 20) {
            ++rounds;
            const std::shared_ptr<const LiveSnapshot> s = live.Current();
            std::vector<int32_t> ids = s->IdsInNameOrder();
            int folders = 0, files = 0;
            std::u16string previous;
            for (int32_t id : ids) {
                const std::u16string key = s->NameKey(id);
                // NameKey values must never go down along the name order, and every listed id must
                // be live.
                if (key < previous || !s->IsLive(id)) {
                    failures.fetch_add(1);
                }
                previous = key;
                const std::u16string name = s->Name(id);
                // Each batch adds or removes a pd folder together with its one pf file, so counts
                // differ only if a reader saw half a batch.
                folders += name.starts_with(u"pd") ? 1 : 0;
                files += name.starts_with(u"pf") ? 1 : 0;
                const int32_t p = s->Parent(id);
                // A record's parent, when it has one, must be a live folder in the same snapshot.
                if (p >= 0 && !(s->IsLive(p) && s->IsFolder(p))) {
                    failures.fetch_add(1);
                }
                // SmallBase sets no hidden marks, so any mark seen here is wrong.
                if (s->PathOfRecord(id).empty() || s->HiddenMark(id) != 0) {
                    failures.fetch_add(1);
                }
            }
            if (folders != files || ids.size() != static_cast<size_t>(s->RecordCount())) {
                failures.fetch_add(1);
            }
            // Sorts by size and time only to exercise those reads under concurrency; the result is
            // not checked.
            std::sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
                return std::make_pair(s->Size(a), s->Time(a)) <
                       std::make_pair(s->Size(b), s->Time(b));
            });
        }
    };
    std::thread r1(reader), r2(reader);
    std::mt19937 rng(7);
    std::vector<uint32_t> alive;
    for (uint32_t n = 0; n < 1500; ++n) {
        std::vector<ChangeRecord> batch;
        // About one batch in three deletes a live folder; its name suffix k % 26 matches the one
        // used when it was created with n = k.
        if (!alive.empty() && rng() % 3 == 0) {
            const size_t at = rng() % alive.size();
            const uint32_t k = alive[at];
            alive.erase(alive.begin() + static_cast<ptrdiff_t>(at));
            batch.push_back(
                MakeDelete(MakeRecordKey(10000 + k, 2),
                           u"pd" + std::u16string(1, static_cast<char16_t>(u'a' + k % 26)), true));
        } else {
            const std::u16string suffix(1, static_cast<char16_t>(u'a' + n % 26));
            // Folder keys start at 10000 and file keys at 50000; with n below 1500 the two ranges
            // never overlap.
            const RecordKey folder = MakeRecordKey(10000 + n, 2);
            batch.push_back(
                MakeCreate(folder, TreeKey(rng() % 2 ? kAnn : kUsers), u"pd" + suffix, true, 0, n));
            batch.push_back(MakeCreate(MakeRecordKey(50000 + n, 2), folder, u"pf" + suffix, false,
                                       static_cast<SizeCode>(rng() % 1000), n));
            alive.push_back(n);
        }
        live.Apply(batch);
    }
    done.store(true);
    r1.join();
    r2.join();
    live.WaitMerge();
    EXPECT_EQ(failures.load(), 0);
    // SmallTree has 13 records, so a base holding more shows that at least one merge folded
    // records in.
    EXPECT_GT(live.Current()->BaseCount(), 13) << "no merge ran";
    int folders = 0;
    const std::shared_ptr<const LiveSnapshot> last = live.Current();
    last->ForEachInNameOrder(
        [&](int32_t id) { folders += last->Name(id).starts_with(u"pd") ? 1 : 0; });
    // Deleting a folder also removes its file, so the folders left are exactly those still in
    // alive.
    EXPECT_EQ(folders, static_cast<int>(alive.size()));
}

// Keys given to creates without one (a folder watcher knows no file ids) name the folder's
// drive and are never given twice, across merges too.
TEST(LiveDatabaseTest, CreatesWithoutAKeyGetNewKeysOfTheirDrive) {
    const std::vector<NewRecord> tree = SmallTree();
    auto base = BuildLoadedDatabase(tree);
    uint64_t top = 0;
    const RecordKey folder = TreeKey(kAnn);
    for (const NewRecord& r : tree) {
        // The high 32 bits give the drive; top is the highest low word in use on Ann's drive.
        if ((r.key >> 32) == (folder >> 32)) {
            top = std::max<uint64_t>(top, r.key & 0xFFFFFFFFull);
        }
    }
    LiveDatabase live(base);
    std::vector<RecordKey> keys;
    for (int round = 0; round < 3; ++round) {
        const std::u16string name = u"new" + std::u16string(1, static_cast<char16_t>(u'0' + round));
        // Key 0 means the database must assign a key itself.
        ASSERT_EQ(live.Apply(std::vector{MakeCreate(0, folder, name, false, 1, 1)}).applied, 1);
        auto s = live.Current();
        s->ForEachInNameOrder([&](int32_t id) {
            if (s->Name(id) == name) {
                keys.push_back(s->Key(id));
            }
        });
        // A merge between rounds checks that assigned keys are not reused after merging.
        live.Merge();
    }
    ASSERT_EQ(keys.size(), 3u);
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(keys[i] >> 32, folder >> 32);
        // The three creates get low words top+1, top+2 and top+3, in order.
        EXPECT_EQ(keys[i] & 0xFFFFFFFFull, top + 1 + i);
    }
}

}  // namespace
}  // namespace kavo
