// The threads kept between searches: the engine's one search thread, woken by each search,
// and the helpers of the parallel walk. Run under ThreadSanitizer by the test script.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/format.h"
#include "search/helper_threads.h"
#include "search/parallel_collect.h"
#include "search/search_engine.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

TEST(HelperThreads, EveryRunReachesEachHelperOnceAndReturnsAfterAll) {
    HelperThreads helpers;
    for (const unsigned wanted : {0u, 1u, 3u, 2u, 3u, 0u, 3u}) {
        std::atomic<unsigned> ran{0};
        std::vector<int> slots(8, 0);
        std::atomic<unsigned> next{0};
        helpers.Run(
            [&] {
                slots[next.fetch_add(1)] = 1;  // each run writes its own slot
                ran.fetch_add(1);
            },
            wanted);
        // Everything the runs wrote is seen here, with no further wait.
        EXPECT_EQ(ran.load(), wanted + 1);
        int written = 0;
        for (const int s : slots) {
            written += s;
        }
        EXPECT_EQ(written, static_cast<int>(wanted + 1));
    }
    EXPECT_EQ(helpers.Size(), 3u);  // made once, kept
}

TEST(HelperThreads, TheWalkGivesTheSameResultWithKeptThreadsAsWithNewOnes) {
    class Units : public IKavoFindResult {
      public:
        bool Next() override { return false; }
        int32_t Current() const override { return -1; }
        void Release() override {}
        int32_t UnitCount() const override { return 50000; }
        void CollectUnits(int32_t begin,
                          int32_t end,
                          const CandidateFilter&,
                          std::vector<int32_t>& out) const override {
            for (int32_t u = begin; u < end; ++u) {
                if (u % 7 != 0) {
                    out.push_back(u);
                }
            }
        }
        void CollectAmong(std::span<const int32_t>,
                          const CandidateFilter&,
                          std::vector<int32_t>&) const override {}
    } walker;
    std::vector<int32_t> fresh;
    ASSERT_TRUE(CollectParallel(walker, CandidateFilter{}, nullptr, fresh, nullptr, 4));
    CollectWorkspace workspace;
    for (int round = 0; round < 5; ++round) {
        std::vector<int32_t> kept;
        ASSERT_TRUE(CollectParallel(walker, CandidateFilter{}, nullptr, kept, &workspace, 4));
        EXPECT_EQ(kept, fresh) << round;
    }
}

class CountingFinishes : public NopFileListSourceChangeListener {
  public:
    void OnSearchFinished(bool) override { finished.fetch_add(1); }
    std::atomic<int> finished{0};
};

// Searches handed in from two threads at once, each on the search thread, then the engine
// ends while its thread waits: every search ends with one finish report per thread run, and
// the last result is the answer to the last text handed in.
TEST(SearchThread, SearchesFromTwoThreadsWakeTheOneThreadAndTheEngineEndsCleanly) {
    test::TempFolder dir;
    std::vector<test::Item> items = {{u"C:"}};
    for (int i = 0; i < 2000; ++i) {
        items.push_back({Format(u"C:\\dir%d\\file%d.txt", i % 13, i), i, 0});
    }
    std::unique_ptr<LoadedDatabase> db = test::MakeDatabase(dir.Path(), items);
    for (int round = 0; round < 3; ++round) {
        CountingFinishes listener;
        SearchEngine engine(db.get(), &listener);
        engine.Initialize();
        auto type = [&engine](const char16_t* word) {
            for (int i = 0; i < 40; ++i) {
                engine.StartSearch(Format(u"%s%d", word, i % 10), /*on_own_thread=*/true);
                if (i % 8 == 0) {
                    engine.WaitIdle();
                }
            }
        };
        std::thread a(type, u"file1");
        std::thread b(type, u"file2");
        a.join();
        b.join();
        engine.WaitIdle();
        EXPECT_GT(listener.finished.load(), 0);
        engine.StartSearch(u"file1999", /*on_own_thread=*/true);
        engine.WaitIdle();
        const std::shared_ptr<const ResultSnapshot> s = engine.Snapshot();
        EXPECT_EQ(s->query, u"file1999");
        EXPECT_EQ(s->records.size(), 1u);
        EXPECT_TRUE(s->complete);
        if (round == 2) {
            engine.StartSearch(u"file", /*on_own_thread=*/true);  // ends while it may run
        }
    }
}

}  // namespace
}  // namespace kavo
