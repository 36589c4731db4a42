// The first rows of a large result: when a walk shows them, that they begin the final
// result in its order, and the hand-over from the walk's threads to a reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "base/event.h"
#include "base/format.h"
#include "base/text.h"
#include "search/first_rows.h"
#include "search/parallel_collect.h"
#include "search/search_engine.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

TEST(FirstRows, WhenAndHowManyRowsAWalkShows) {
    const FirstRowsRule rule{
        .wanted = 40, .after_us = 6000, .few_after_us = 15000, .min_left_us = 10000};
    const FirstRowsRule at_once{.wanted = 5, .after_us = 0, .few_after_us = 0, .min_left_us = 0};
    struct Case {
        const char* what;
        FirstRowsRule rule;
        WalkProgress walk;  // known, ranges done, ranges, elapsed
        int32_t rows;
    };
    const Case cases[] = {
        {"a screenful after the first wait", rule, {100, 10, 128, 7000}, 40},
        {"exactly a screenful, exactly then", rule, {40, 10, 128, 6000}, 40},
        {"too soon: the whole may come quickly", rule, {100, 10, 128, 5999}, 0},
        {"less than a screenful: wait on", rule, {39, 10, 128, 7000}, 0},
        {"... until the second wait", rule, {39, 10, 128, 15000}, 39},
        {"nothing known yet", rule, {0, 0, 128, 50000}, 0},
        {"no candidates in the ranges done", rule, {0, 30, 128, 50000}, 0},
        {"the whole result follows at once", rule, {100, 128, 128, 50000}, 0},
        {"the rest comes sooner than drawing", rule, {100, 64, 128, 9999}, 0},
        {"the rest takes as long as drawing", rule, {100, 64, 128, 10000}, 40},
        {"not wanted", FirstRowsRule{}, {100, 10, 128, 9000}, 0},
        {"no waits (the tests' rule)", at_once, {3, 127, 128, 0}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FirstRowsToShow(c.rule, c.walk), c.rows) << c.what;
    }
}

TEST(FirstRows, TheWholeResultContinuesTheShownRowsOnlyWhenItBeginsWithThem) {
    ResultSnapshot shown;
    shown.first_rows = true;
    shown.query = u"re";
    shown.records = {4, 9, 12};
    auto with = [](auto change) {
        ResultSnapshot s;
        s.query = u"re";
        s.records = {4, 9, 12, 20, 31};
        change(s);
        return s;
    };
    struct Case {
        const char* what;
        ResultSnapshot next;
        bool continues;
    };
    const Case cases[] = {
        {"longer, same beginning", with([](ResultSnapshot&) {}), true},
        {"just the shown rows", with([](ResultSnapshot& s) { s.records.resize(3); }), true},
        {"another first part", with([](ResultSnapshot& s) { s.first_rows = true; }), true},
        {"fewer rows", with([](ResultSnapshot& s) { s.records.resize(2); }), false},
        {"another row among them", with([](ResultSnapshot& s) { s.records[1] = 10; }), false},
        {"another query", with([](ResultSnapshot& s) { s.query = u"rep"; }), false},
        {"another folder", with([](ResultSnapshot& s) { s.current_folder = u"c:\\x"; }), false},
        {"sorted", with([](ResultSnapshot& s) { s.sort_keys.push_back(SortKey{}); }), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContinuesShownRows(shown, c.next), c.continues) << c.what;
    }
    // Only first rows are continued: a whole result shown is replaced as a whole.
    ResultSnapshot whole = shown;
    whole.first_rows = false;
    EXPECT_FALSE(ContinuesShownRows(whole, with([](ResultSnapshot&) {})));
}

// Units kept when not a multiple of 3, a few microseconds of work each.
class SlowUnits : public IKavoFindResult {
  public:
    bool Next() override { return false; }
    int32_t Current() const override { return -1; }
    void Release() override {}
    int32_t UnitCount() const override { return 200000; }
    void CollectUnits(int32_t begin,
                      int32_t end,
                      const CandidateFilter&,
                      std::vector<int32_t>& out) const override {
        for (int32_t u = begin; u < end; ++u) {
            if (u % 3 != 0) {
                out.push_back(u);
            }
        }
    }
    void CollectAmong(std::span<const int32_t>,
                      const CandidateFilter&,
                      std::vector<int32_t>&) const override {}
};

TEST(FirstRows, EveryBeginningTheWalkTellsBeginsItsWholeResult) {
    SlowUnits walker;
    for (const unsigned threads : {1u, 2u, 4u}) {
        std::vector<std::vector<int32_t>> seen;  // the watch runs under the walk's lock
        size_t last = 0;
        bool grew = true;
        bool ended = false;
        const CollectPrefixWatch watch = [&](const CollectPrefix& p) {
            grew = grew && p.records > last;
            last = p.records;
            ended = p.parts.size() == static_cast<size_t>(p.ranges);
            seen.push_back(p.First(p.records));
            EXPECT_EQ(p.First(5).size(), std::min<size_t>(5, p.records));
        };
        std::vector<int32_t> out;
        ASSERT_TRUE(
            CollectParallel(walker, CandidateFilter{}, nullptr, out, nullptr, threads, &watch));
        EXPECT_TRUE(grew) << threads;
        EXPECT_TRUE(ended) << threads;
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), out);
        for (const std::vector<int32_t>& s : seen) {
            ASSERT_LE(s.size(), out.size());
            EXPECT_TRUE(std::equal(s.begin(), s.end(), out.begin())) << threads;
        }
    }
}

class FirstRowsListener : public NopFileListSourceChangeListener {
  public:
    void OnFirstRows() override {
        std::shared_ptr<const ResultSnapshot> s = engine->FirstRows();
        {
            std::lock_guard<std::mutex> g(lock);
            told.push_back(std::move(s));
        }
        if (drawn_at_once) {
            engine->FirstRowsDrawn();
        }
        told_event.Set();
    }
    SearchEngine* engine = nullptr;
    bool drawn_at_once = true;
    ManualResetEvent told_event;
    std::mutex lock;
    std::vector<std::shared_ptr<const ResultSnapshot>> told;
};

std::vector<test::Item> Items(int n) {
    const char16_t* words[] = {u"alpha", u"beta", u"gamma", u"delta", u"omega", u"sigma", u"tau"};
    std::vector<test::Item> items = {{u"C:"}};
    for (int i = 0; i < n; ++i) {
        items.push_back(
            {Format(u"C:\\dir%d\\report_%s%d.%s", i % 23, words[i % 7], i, i % 2 ? u"txt" : u"doc"),
             (i * 7919) % 100000, static_cast<uint32_t>(i)});
    }
    return items;
}

TEST(FirstRows, TheEngineShowsTheBeginningOfResultsInTheWalksOrderOnly) {
    test::TempFolder dir;
    const auto db = test::MakeDatabase(dir.Path(), Items(20000));
    FirstRowsListener listener;
    SearchEngine engine(db.get(), &listener);
    listener.engine = &engine;
    engine.Initialize();
    engine.SetFirstRows(
        FirstRowsRule{.wanted = 30, .after_us = 0, .few_after_us = 0, .min_left_us = 0});
    struct Case {
        const char16_t* query;
        bool first_rows;
    };
    const Case cases[] = {
        {u"report", true},
        {u"dir1\\ .txt", true},         // the walk over a folder part's records
        {u"report /sort:size", false},  // sorted after the walk
        {u"gamm", true},
        {u"gamma", true},  // within the result of "gamm"
    };
    int shown = 0;
    for (const Case& c : cases) {
        listener.told.clear();
        engine.StartSearch(c.query, /*on_own_thread=*/true);
        engine.WaitIdle();
        const auto whole = engine.Snapshot();
        EXPECT_EQ(engine.FirstRows(), nullptr) << "published: no first rows any more";
        EXPECT_EQ(whole->narrowed, std::u16string(c.query) == u"gamma") << Utf16ToUtf8(c.query);
        if (!c.first_rows) {
            EXPECT_TRUE(listener.told.empty());
            continue;
        }
        // At most once a run; none when the last range to end was the first not done (a
        // thread held up by the machine while the others did the rest).
        ASSERT_LE(listener.told.size(), 1u) << Utf16ToUtf8(c.query);
        if (listener.told.empty()) {
            continue;
        }
        ++shown;
        const ResultSnapshot& first = *listener.told.front();
        EXPECT_TRUE(first.first_rows);
        EXPECT_FALSE(first.complete);
        EXPECT_EQ(first.query, whole->query);
        EXPECT_LE(first.records.size(), 30u);
        EXPECT_FALSE(first.records.empty());
        EXPECT_TRUE(ContinuesShownRows(first, *whole)) << Utf16ToUtf8(c.query);
    }
    EXPECT_GE(shown, 2);
    // Off: none.
    engine.SetFirstRows(FirstRowsRule{});
    listener.told.clear();
    engine.StartSearch(u"report", true);
    engine.WaitIdle();
    EXPECT_TRUE(listener.told.empty());
    engine.Shutdown();
}

TEST(FirstRows, AReaderHoldsTheFirstRowsWhileTheEngineSearchesOn) {
    // The hand-over between threads: the walk's threads make first rows, a reader (the
    // list) takes and reads them while the engine publishes newer results and queries
    // change under it. Run under ThreadSanitizer too.
    test::TempFolder dir;
    const auto db = test::MakeDatabase(dir.Path(), Items(20000));
    FirstRowsListener listener;
    SearchEngine engine(db.get(), &listener);
    listener.engine = &engine;
    engine.Initialize();
    engine.SetFirstRows(FirstRowsRule{
        .wanted = 25, .after_us = 0, .few_after_us = 0, .min_left_us = 0, .draw_wait_us = 5000});
    listener.drawn_at_once = false;  // the reader draws them
    std::atomic<bool> stop{false};
    std::atomic<int> read{0};
    std::thread reader([&] {
        while (!stop) {
            if (const auto s = engine.FirstRows()) {
                for (const int32_t r : s->records) {
                    EXPECT_GE(r, 0);
                    EXPECT_LT(r, db->RecordCount());
                }
                EXPECT_TRUE(s->first_rows);
                engine.FirstRowsDrawn();
                ++read;
            }
            EXPECT_NE(engine.Snapshot(), nullptr);
        }
    });
    const char16_t* queries[] = {u"r", u"re", u"rep", u"report", u"report1", u".txt", u"dir"};
    for (int round = 0; round < 20; ++round) {
        for (const char16_t* q : queries) {
            engine.StartSearch(q, /*on_own_thread=*/true);
        }
    }
    engine.WaitIdle();
    stop = true;
    reader.join();
    // Every first rows told begin the whole result of their query.
    std::map<std::u16string, std::shared_ptr<const ResultSnapshot>> whole;
    for (const char16_t* q : queries) {
        engine.StartSearch(q, false);
        whole[q] = engine.Snapshot();
    }
    engine.Shutdown();
    std::lock_guard<std::mutex> g(listener.lock);
    EXPECT_FALSE(listener.told.empty());
    for (const auto& s : listener.told) {
        if (!s) {
            continue;  // published before the listener asked
        }
        ASSERT_TRUE(whole.count(s->query)) << Utf16ToUtf8(s->query);
        EXPECT_TRUE(ContinuesShownRows(*s, *whole[s->query])) << Utf16ToUtf8(s->query);
    }
}

TEST(FirstRows, TheWalkWaitsForTheDrawingUntilDrawnOrANewerQuery) {
    test::TempFolder dir;
    const auto db = test::MakeDatabase(dir.Path(), Items(20000));
    FirstRowsListener listener;
    listener.drawn_at_once = false;
    SearchEngine engine(db.get(), &listener);
    listener.engine = &engine;
    engine.Initialize();
    // A wait far longer than the test: only the drawing, a newer query or Cancel end it.
    engine.SetFirstRows(FirstRowsRule{.wanted = 10,
                                      .after_us = 0,
                                      .few_after_us = 0,
                                      .min_left_us = 0,
                                      .draw_wait_us = 30000000});
    const auto t0 = std::chrono::steady_clock::now();
    int told = 0;
    // Waits until the search told its first rows (true) or ended without any: a walk whose
    // last range ends the ranges done from the first one on has none (a thread held up by
    // the machine while the others did the rest).
    auto told_or_idle = [&] {
        while (!listener.told_event.Wait(std::chrono::milliseconds(5))) {
            if (engine.WaitIdleFor(0)) {
                return false;
            }
        }
        listener.told_event.Reset();
        ++told;
        return true;
    };
    engine.StartSearch(u"report", true);
    if (told_or_idle()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(engine.IsRunning());  // waiting for the drawing
        engine.FirstRowsDrawn();
    }
    engine.WaitIdle();
    EXPECT_EQ(engine.Snapshot()->query, u"report");

    engine.StartSearch(u"dir", true);
    told_or_idle();
    engine.StartSearch(u"gamma", true);  // ends a wait; the newer query waits anew
    if (told_or_idle()) {
        engine.FirstRowsDrawn();
    }
    engine.WaitIdle();
    EXPECT_EQ(engine.Snapshot()->query, u"gamma");
    EXPECT_TRUE(engine.Snapshot()->complete);

    engine.StartSearch(u"report", true);
    if (told_or_idle()) {
        engine.Cancel();  // ends it too, publishing nothing
        engine.WaitIdle();
        EXPECT_EQ(engine.Snapshot()->query, u"gamma");
    }
    engine.WaitIdle();
    EXPECT_GE(told, 1);
    // No wait ran to its limit.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(25));
    engine.Shutdown();
}

}  // namespace
}  // namespace kavo
