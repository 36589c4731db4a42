// The published results: snapshots that readers hold stay as they were while searches,
// sorts, SetResults and the hidden rule publish newer ones; Cancel and the idle wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/event.h"
#include "base/format.h"
#include "base/text.h"
#include "search/search_engine.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

// Listener calls come from the search thread and from SetResults' caller.
class CountingListener : public IFileListSourceChangeListener {
  public:
    // Counts each start. With hold set it signals entered and then blocks up to ten seconds on go,
    // keeping the search parked at its start so the test can cancel it or call SetResults from
    // another thread in the meantime.
    void OnSearchStarted(int) override {
        ++started;
        if (hold) {
            entered.Set();
            go.Wait(std::chrono::milliseconds(10000));
        }
    }
    void OnResultsCounted(int) override { ++counted; }
    void OnSearchFinished(bool cut) override {
        ++finished;
        // Keeps whether the latest finished search was cut short.
        cut_short = cut;
    }
    int OnSourceChanged() override { return 0; }

    // Atomic because the search thread writes these while the test thread reads them.
    std::atomic<bool> hold{false};  // OnSearchStarted waits for `go`
    ManualResetEvent entered;
    ManualResetEvent go;
    std::atomic<int> started{0};
    std::atomic<int> counted{0};
    std::atomic<int> finished{0};
    std::atomic<bool> cut_short{false};
};

std::vector<test::Item> ManyItems(int n) {
    std::vector<test::Item> items = {{u"C:"}, {u"D:"}};
    for (int i = 0; i < n; ++i) {
        items.push_back({Format(u"%c:\\dir%d\\file%d.%s", i % 3 == 0 ? u'D' : u'C', i % 17, i,
                                i % 2 == 0 ? u"txt" : u"doc"),
                         (i * 7919) % 100000, static_cast<uint32_t>(i * 13 % 5000)});
    }
    return items;
}

class SnapshotTest : public ::testing::Test {
  protected:
    // Each test builds its own 3000-file database in a fresh temporary folder.
    void SetUp() override { db_ = test::MakeDatabase(dir_.Path(), ManyItems(3000)); }

    std::vector<std::u16string> PathsOf(const ResultSnapshot& s) {
        std::vector<std::u16string> out;
        for (const int32_t r : s.records) {
            out.push_back(db_->PathOfRecord(r, true));
        }
        return out;
    }

    test::TempFolder dir_;
    std::unique_ptr<LoadedDatabase> db_;
    CountingListener listener_;
};

TEST_F(SnapshotTest, AHeldSnapshotStaysWhileNewerOnesArePublished) {
    SearchEngine engine(db_.get(), &listener_);
    // A snapshot exists before Initialize: empty, and with a lower generation than any published
    // after it.
    const auto empty = engine.Snapshot();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->records.empty());
    engine.Initialize();

    // With false the call returns after the search has published, so the snapshot is read at once
    // and is complete.
    engine.StartSearch(u"file12", false);
    const auto first = engine.Snapshot();
    const std::vector<std::u16string> first_paths = PathsOf(*first);
    // file12 matches file12, file120 to file129 and file1200 to file1299, well over ten.
    ASSERT_GT(first_paths.size(), 10u);
    EXPECT_TRUE(first->complete);
    EXPECT_EQ(first->query, u"file12");
    EXPECT_TRUE(first->sort_keys.empty());
    EXPECT_GT(first->generation, empty->generation);

    // Leading spaces and a trailing backslash make this a folder listing. That gives 118 children:
    // of the i below 3000, 177 have i % 17 == 3, and 59 of those are multiples of 3 that sit on D.
    engine.StartSearch(u"  c:\\dir3\\", false);
    const auto children = engine.Snapshot();
    EXPECT_TRUE(children->listed_children);
    EXPECT_EQ(children->records.size(), 118u);  // i % 17 == 3 on C:
    EXPECT_EQ(children->current_folder.substr(0, 7), u"c:\\dir3");
    EXPECT_EQ(engine.CurrentFolder(), children->current_folder);
    EXPECT_GT(children->generation, first->generation);

    engine.StartSearch(u"file12", false);
    const auto again = engine.Snapshot();
    // Sorting publishes a new snapshot of the same records in descending size, while again keeps
    // the unsorted order, which is ascending record index.
    engine.SortSingle(kSortSize, false);
    const auto sorted = engine.Snapshot();
    EXPECT_GT(sorted->generation, again->generation);
    EXPECT_TRUE(engine.NeedsSort());
    ASSERT_EQ(sorted->sort_keys.size(), 1u);
    EXPECT_EQ(sorted->query, u"file12");
    EXPECT_TRUE(std::is_sorted(sorted->records.begin(), sorted->records.end(),
                               [&](int32_t a, int32_t b) { return db_->Size(a) > db_->Size(b); }));
    std::vector<int32_t> a = again->records;
    std::vector<int32_t> b = sorted->records;
    EXPECT_NE(a, b);
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b);
    EXPECT_TRUE(std::is_sorted(again->records.begin(), again->records.end()));

    // The hidden rule keeps the order and drops the marked record.
    const int32_t gone = sorted->records[1];
    db_->SetHidden(gone, kHiddenByUser);
    engine.ApplyHiddenRule();
    const auto filtered = engine.Snapshot();
    std::vector<int32_t> expected = sorted->records;
    expected.erase(expected.begin() + 1);
    EXPECT_EQ(filtered->records, expected);
    EXPECT_EQ(filtered->sort_keys.size(), 1u);
    EXPECT_EQ(sorted->records.size(), expected.size() + 1);

    const int32_t set[] = {5, 6, 7};
    // SetResults publishes exactly the given records and clears the need to sort.
    engine.SetResults(set, 3);
    const auto given = engine.Snapshot();
    EXPECT_EQ(given->records, std::vector<int32_t>({5, 6, 7}));
    EXPECT_EQ(engine.ResultCount(), 3);
    EXPECT_EQ(engine.RecordAt(2), 7);
    EXPECT_FALSE(engine.NeedsSort());

    // Everything held is still whole and readable.
    EXPECT_EQ(PathsOf(*first), first_paths);
    EXPECT_EQ(engine.GetItemInfo(*first, 0)->name,
              engine.GetItemInfo(*again, 0)->name);  // the same search, the same first row
    // Row 3 lies past the three given records, so there is no item info.
    EXPECT_FALSE(engine.GetItemInfo(*given, 3).has_value());
    ASSERT_TRUE(engine.Export(*first, dir_.File(u"first.txt"), false));
    // Shutdown publishes one more, empty snapshot with a newer generation, and first still keeps
    // its records.
    engine.Shutdown();
    EXPECT_TRUE(engine.Snapshot()->records.empty());
    EXPECT_GT(engine.Snapshot()->generation, given->generation);
    EXPECT_EQ(first->records.size(), first_paths.size());
}

TEST_F(SnapshotTest, CancelStopsARunningSearchWithoutPublishing) {
    SearchEngine engine(db_.get(), &listener_);
    engine.Initialize();
    engine.Cancel();  // nothing runs: nothing happens
    engine.StartSearch(u"file1", false);
    const auto before = engine.Snapshot();
    // The synchronous search has already reported its one finish.
    EXPECT_EQ(listener_.finished, 1);

    listener_.hold = true;
    // With hold set and true passed, the search runs on the search thread and parks in
    // OnSearchStarted until go is set.
    engine.StartSearch(u"file", true);
    ASSERT_TRUE(listener_.entered.Wait(std::chrono::milliseconds(10000)));
    EXPECT_TRUE(engine.IsRunning());
    engine.Cancel();
    // Cancel does not wait, and the parked run is still busy, so neither a zero nor a 20 ms wait
    // sees the engine idle.
    EXPECT_FALSE(engine.WaitIdleFor(0));
    EXPECT_FALSE(engine.WaitIdleFor(20));  // the run waits in the listener
    listener_.go.Set();
    EXPECT_TRUE(engine.WaitIdleFor(10000));
    EXPECT_FALSE(engine.IsRunning());
    // The cancelled run published nothing. The snapshot is the same object as before, its finish
    // is marked cut short, and no second count was reported.
    EXPECT_EQ(engine.Snapshot(), before);
    EXPECT_EQ(listener_.finished, 2);
    EXPECT_TRUE(listener_.cut_short);
    EXPECT_EQ(listener_.counted, 1);

    // A search handed in after the cancel, while the cancelled one still runs, runs whole.
    listener_.go.Reset();
    listener_.entered.Reset();
    engine.StartSearch(u"file", true);
    ASSERT_TRUE(listener_.entered.Wait(std::chrono::milliseconds(10000)));
    engine.Cancel();
    // This search is handed in behind the parked, cancelled one that is released next; file2
    // matches 1 + 10 + 100 + 1000 = 1111 names.
    engine.StartSearch(u"file2", true);
    listener_.go.Set();
    EXPECT_TRUE(engine.WaitIdleFor(10000));
    const auto after = engine.Snapshot();
    EXPECT_TRUE(after->complete);
    EXPECT_EQ(after->query, u"file2");
    EXPECT_GT(after->records.size(), 100u);
    listener_.hold = false;

    // SetResults while a search runs: that search publishes nothing, the given records stay.
    listener_.hold = true;
    listener_.go.Reset();
    listener_.entered.Reset();
    engine.StartSearch(u"file", true);
    ASSERT_TRUE(listener_.entered.Wait(std::chrono::milliseconds(10000)));
    const int32_t set[] = {9, 8};
    // SetResults runs on its own thread because it blocks until the parked run ends.
    std::thread ui([&] { engine.SetResults(set, 2); });
    // SetResults cancels the run and waits for it; whichever comes first, its records win.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    listener_.go.Set();
    ui.join();
    EXPECT_TRUE(engine.WaitIdleFor(10000));
    EXPECT_EQ(engine.Snapshot()->records, std::vector<int32_t>({9, 8}));
    listener_.hold = false;
    engine.Shutdown();
}

// Readers walk every record of the snapshots they hold while searches run on their own
// threads and the "UI" thread sorts, sets results and applies the hidden rule. Run under
// ThreadSanitizer this shows that no reader touches memory a writer changes.
TEST_F(SnapshotTest, ReadersWalkSnapshotsWhileSearchesSortsAndSetResultsRun) {
    SearchEngine engine(db_.get(), &listener_);
    engine.Initialize();
    const int32_t records = db_->RecordCount();
    std::atomic<bool> stop{false};
    std::atomic<int64_t> walked{0};
    std::atomic<int> failures{0};

    // Each reader checks that generations never go backward, that every record lies in range and
    // that ItemTexts succeeds on every 257th row of the snapshot it holds.
    auto reader = [&] {
        uint64_t last = 0;
        while (!stop.load()) {
            const std::shared_ptr<const ResultSnapshot> s = engine.Snapshot();
            if (s->generation < last) {
                ++failures;
            }
            last = s->generation;
            int64_t sum = 0;
            for (size_t i = 0; i < s->records.size(); ++i) {
                const int32_t r = s->records[i];
                if (r < 0 || r >= records) {
                    ++failures;
                }
                sum += r;
                if (i % 257 == 0 && !engine.ItemTexts(*s, static_cast<int32_t>(i), false)) {
                    ++failures;
                }
            }
            walked += static_cast<int64_t>(s->records.size()) + (sum < 0 ? 1 : 0);
        }
    };
    std::thread readers[] = {std::thread(reader), std::thread(reader)};

    // A mix of plain words, a folder listing, a wildcard, a path with a word, sorts given as
    // switches, an empty query and an or-group.
    const std::u16string queries[] = {u"file",
                                      u"file1",
                                      u"c:\\dir3\\",
                                      u"*.txt",
                                      u"dir5\\ file",
                                      u"/sort:size file2",
                                      u"",
                                      u"doc|txt /sort:path"};
    // Sixty asynchronous searches with 0 to 2 ms between them, each handed in while the one before
    // may still run.
    std::thread searcher([&] {
        for (int i = 0; i < 60; ++i) {
            engine.StartSearch(queries[i % std::size(queries)], true);
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3));
        }
    });
    const int32_t given[] = {3, 1, 4, 1, 5, 9, 2, 6};
    // The test thread acts as the UI, cycling through a single-key sort, a two-key sort, the
    // hidden rule and SetResults; the single sort alternates size ascending when i % 8 == 0 with
    // date descending.
    for (int i = 0; i < 40; ++i) {
        switch (i % 4) {
            case 0:
                engine.SortSingle(i % 8 == 0 ? kSortSize : kSortDate, i % 8 == 0);
                break;
            case 1: {
                // Extension first, then name descending; ext keeps SortKey's default direction.
                SortKey ext;
                ext.key = kSortExt;
                SortKey name;
                name.key = kSortName;
                name.ascending = false;
                engine.SortByKeys({ext, name});
                break;
            }
            case 2:
                engine.ApplyHiddenRule();
                break;
            default:
                engine.SetResults(given, static_cast<int32_t>(std::size(given)));
                break;
        }
        EXPECT_GE(engine.ResultCount(), 0);
    }
    searcher.join();
    // Readers keep walking until the last searches are done, so they also walk the final
    // snapshots.
    ASSERT_TRUE(engine.WaitIdleFor(60000));
    stop = true;
    for (std::thread& t : readers) {
        t.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(walked.load(), 0);

    // The engine still searches as before.
    engine.StartSearch(u"file2999", false);
    // Only file2999 starts with that text among files 0 to 2999, so exactly one result.
    EXPECT_EQ(engine.ResultCount(), 1);
    EXPECT_TRUE(engine.Snapshot()->complete);
    engine.Shutdown();
}

}  // namespace
}  // namespace kavo
