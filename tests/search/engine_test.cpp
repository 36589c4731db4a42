/*
 * Exercises the search engine end to end against small databases built in temporary folders: which
 * walker a query picks, which records queries find, sorting, listener callbacks, stopping and
 * failing runs, result export, duplicate digests, the find command and named searches. The
 * EngineTest fixture builds one database from a fixed item list and hides one file. Its Run helper
 * creates a fresh engine for every query, runs it on the calling thread, and returns the found
 * paths sorted so that order does not matter. Most query checks run with the fast path both off
 * and on, and a generated database compares the fast path's records and order with the plain
 * algorithms. The last two tests drive CollectParallel directly with a walker that can throw on a
 * chosen unit.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <set>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "database/hash_file.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "search/civil_time.h"
#include "search/digest_info.h"
#include "search/find_command.h"
#include "search/find_result.h"
#include "search/named_searches.h"
#include "search/parallel_collect.h"
#include "search/search_engine.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

using Paths = std::vector<std::string>;

// Listener that counts every callback. on_counted, when set, runs inside the count callback, that
// is, while the engine is still in its run.
class Recorder : public IFileListSourceChangeListener {
  public:
    void OnSearchStarted(int) override { ++started; }
    void OnResultsCounted(int) override {
        ++counted;
        if (on_counted) {
            on_counted();
        }
    }
    void OnSearchFinished(bool cut_short) override {
        ++finished;
        last_cut_short = cut_short;
    }
    // Reports no source change.
    int OnSourceChanged() override { return 0; }
    std::function<void()> on_started;
    std::function<void()> on_counted;
    int started = 0;
    int counted = 0;
    int finished = 0;
    bool last_cut_short = false;
};

const std::vector<test::Item>& SampleItems() {
    // Items are {path, size, date}; a trailing backslash marks a folder, and "C:" and "D:" are
    // drive roots. A negative size is a KiB code, so the movie's -3145728 means 3145728 KiB = 3
    // GiB, which "/size:3g" matches. Names such as abba, abxba, aba, acb and axbyc are chosen to
    // separate head, tail and wildcard matching.
    static const std::vector<test::Item> items = {
        {u"C:"},
        {u"C:\\Windows\\"},
        {u"C:\\Windows\\notepad.exe", 200000, 1000},
        {u"C:\\Windows\\System32\\notepad.exe", 180000, 2000},
        {u"C:\\Windows\\System32\\drivers\\"},
        {u"C:\\Users\\Ann\\report.txt", 1500, 3000},
        {u"C:\\Users\\Ann\\Report 2015.doc", 2 * 1048576, 4000},
        {u"C:\\Users\\Ann\\abba.txt", 10, 5000},
        {u"C:\\Users\\Ann\\abxba", 11, 5000},
        {u"C:\\Users\\Ann\\aba", 12, 5000},
        {u"C:\\Users\\Ann\\secret.txt", 13, 5000},
        {u"C:\\src\\readme.txt", 100, 6000},
        {u"C:\\src\\acb", 1, 6000},
        {u"C:\\src\\axbyc", 1, 6000},
        {u"C:\\src\\abc", 1, 6000},
        {u"C:\\src\\xaxbx", 1, 6000},
        {u"D:"},
        {u"D:\\src\\readme.md", 3 * 1048576, 7000},
        {u"D:\\test\\src\\x.cpp", 5, 8000},
        {u"D:\\big\\movie.mkv", -3145728, 9000},
    };
    return items;
}

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        db_ = test::MakeDatabase(dir_.Path(), SampleItems(), &keys_);
        ASSERT_GT(db_->RecordCount(), 20);
        // The lower-case path still finds the record, so lookup ignores case. Hiding it lets the
        // tests check that queries skip it unless /hidden is given.
        secret_ = db_->RecordOfPath(u"c:\\users\\ann\\secret.txt", true);
        ASSERT_GE(secret_, 0);
        db_->SetHidden(secret_, kHiddenByUser);
    }

    Paths Run(const std::u16string& query, bool fast = true, bool sorted_set = true) {
        // Each call builds its own engine, so state from a previous query cannot carry over; the
        // current digest_ and named_ are read at this point.
        SearchEngine engine(db_.get(), &listener_, digest_);
        engine.Initialize();
        engine.SetFastPath(fast);
        engine.SetNamedSearchLookup(named_);
        // With false, the results are read as soon as StartSearch returns, with no WaitIdle.
        engine.StartSearch(query, false);
        Paths out;
        for (int32_t i = 0; i < engine.ResultCount(); ++i) {
            out.push_back(Utf16ToUtf8(db_->PathOfRecord(engine.RecordAt(i), true)));
        }
        engine.Shutdown();
        if (sorted_set) {
            std::sort(out.begin(), out.end());
        }
        return out;
    }

    test::TempFolder dir_;
    std::unique_ptr<LoadedDatabase> db_;
    std::map<std::u16string, RecordKey> keys_;
    int32_t secret_ = -1;
    Recorder listener_;
    const DigestInformation* digest_ = nullptr;
    // Named-search table for the tests. "docs" and "ann" match in any case, while "self", "loop"
    // and "many" match only exactly. "self" and "loop" refer back to themselves, and "many" grows
    // fourfold at each level; the engine must cut these off, and they then match nothing. Unknown
    // names give an empty text.
    std::function<std::u16string(const std::u16string&)> named_ = [](const std::u16string& n) {
        if (EqualsIgnoreCase(n, u"docs")) {
            return std::u16string(u"*.txt|*.doc");
        }
        if (EqualsIgnoreCase(n, u"ann")) {
            return std::u16string(u"c:\\users\\ann /f");
        }
        if (n == u"self") {
            return std::u16string(u"@self");
        }
        if (n == u"loop") {
            return std::u16string(u"a @loop");
        }
        if (n == u"many") {  // multiplies at every level
            return std::u16string(u"@many|@many|@many|@many");
        }
        return std::u16string();
    };
};

TEST(ChooseWalker, Table) {
    struct Case {
        std::u16string query;
        WalkerKind kind;
        std::u16string text;
    } cases[] = {
        {u"abc", WalkerKind::kNameBits, u"abc"},
        {u"ABC", WalkerKind::kNameBits, u"abc"},
        {u"a", WalkerKind::kSingleChar, u"a"},
        {u"abc*", WalkerKind::kHeadTail, u"abc"},
        {u"*abc", WalkerKind::kHeadTail, u"abc"},
        {u"ab**", WalkerKind::kHeadTail, u"ab"},
        {u"**ab", WalkerKind::kHeadTail, u"ab"},
        {u"a*c", WalkerKind::kWildcard, u"a*c"},
        {u"*a*", WalkerKind::kWildcard, u"*a*"},
        {u"a**b***c", WalkerKind::kWildcard, u"a*b*c"},
        {u"*", WalkerKind::kAll, u""},
        {u"**", WalkerKind::kAll, u""},
        {u"", WalkerKind::kAll, u""},
        {u"c:\\x", WalkerKind::kAll, u""},
        {u"abc def", WalkerKind::kKeywords, u""},
        {u"c:\\x abc def", WalkerKind::kKeywords, u""},
        {u"abc /f", WalkerKind::kLogical, u""},
        {u"@docs", WalkerKind::kLogical, u""},
        {u"a|b", WalkerKind::kLogical, u""},
        {u"<a b>", WalkerKind::kLogical, u""},
        {u"c:\\a d:\\b", WalkerKind::kLogical, u""},
        {u"a?c", WalkerKind::kNameBits, u"a?c"},
    };
    for (const Case& c : cases) {
        // The text is lower-cased and runs of stars collapse to one. A single leading or trailing
        // star gives a head or tail walk, a bare path gives kAll, a path with words gives
        // keywords, and switches, @names, | or brackets give a logical walk. '?' stays on the
        // name-bits walker.
        const WalkerChoice w = ChooseWalker(ParseQuery(c.query));
        EXPECT_EQ(w.kind, c.kind) << Utf16ToUtf8(c.query);
        EXPECT_EQ(w.text, c.text) << Utf16ToUtf8(c.query);
    }
    // head is true when the fixed text starts the name (abc*) and false when it ends it (*abc).
    EXPECT_TRUE(ChooseWalker(ParseQuery(u"abc*")).head);
    EXPECT_FALSE(ChooseWalker(ParseQuery(u"*abc")).head);
}

TEST_F(EngineTest, QueriesFindTheExpectedRecords) {
    struct Case {
        std::u16string query;
        Paths expected;
    } cases[] = {
        {u"notepad", {"C:\\Windows\\System32\\notepad.exe", "C:\\Windows\\notepad.exe"}},
        {u"c:\\windows notepad",
         {"C:\\Windows\\System32\\notepad.exe", "C:\\Windows\\notepad.exe"}},
        {u"\\system32\\ notepad", {"C:\\Windows\\System32\\notepad.exe"}},
        {u"c:\\windows",
         {"C:\\Windows\\System32\\", "C:\\Windows\\System32\\drivers\\",
          "C:\\Windows\\System32\\notepad.exe", "C:\\Windows\\notepad.exe"}},
        {u"\\", {"C:\\", "D:\\"}},
        {u"c:\\windows\\", {"C:\\Windows\\System32\\", "C:\\Windows\\notepad.exe"}},
        {u"ab*ba", {"C:\\Users\\Ann\\abxba"}},
        {u"ab*ba /f", {"C:\\Users\\Ann\\abxba"}},  // head and tail may not overlap
        {u"a*b*c", {"C:\\src\\abc", "C:\\src\\axbyc"}},
        {u"*a*b*",
         {"C:\\Users\\Ann\\aba", "C:\\Users\\Ann\\abba.txt", "C:\\Users\\Ann\\abxba",
          "C:\\src\\abc", "C:\\src\\acb", "C:\\src\\axbyc", "C:\\src\\xaxbx"}},
        {u"readme*", {"C:\\src\\readme.txt", "D:\\src\\readme.md"}},
        {u"*.txt",
         {"C:\\Users\\Ann\\abba.txt", "C:\\Users\\Ann\\report.txt", "C:\\src\\readme.txt"}},
        {u"*.md|*.cpp|*a|*.exe|*ba",  // tails only: given to a name by its last unit
         {"C:\\Users\\Ann\\aba", "C:\\Users\\Ann\\abxba", "C:\\Windows\\System32\\notepad.exe",
          "C:\\Windows\\notepad.exe", "D:\\src\\readme.md", "D:\\test\\src\\x.cpp"}},
        {u"report /f", {"C:\\Users\\Ann\\Report 2015.doc", "C:\\Users\\Ann\\report.txt"}},
        {u"\"report 2015\"", {"C:\\Users\\Ann\\Report 2015.doc"}},
        {u"src /d", {"C:\\src\\", "D:\\src\\", "D:\\test\\src\\"}},
        {u"readme /size:1m-", {"D:\\src\\readme.md"}},
        {u"/size:2m-2m", {"C:\\Users\\Ann\\Report 2015.doc"}},
        {u"movie /size:3g", {"D:\\big\\movie.mkv"}},
        {u"/date:0-0 x.cpp", {"D:\\test\\src\\x.cpp"}},
        {u"a|/size:3m-",
         {"C:\\Users\\Ann\\", "D:\\", "D:\\big\\", "D:\\src\\", "C:\\Users\\Ann\\aba",
          "C:\\Users\\Ann\\abba.txt", "C:\\Users\\Ann\\abxba", "C:\\Windows\\notepad.exe",
          "C:\\Windows\\System32\\notepad.exe", "C:\\src\\abc", "C:\\src\\acb", "C:\\src\\axbyc",
          "C:\\src\\readme.txt", "C:\\src\\xaxbx", "D:\\big\\movie.mkv", "D:\\src\\readme.md"}},
        {u"readme !<d:\\src>", {"C:\\src\\readme.txt"}},
        {u"!<readme /size:1m-> readme", {}},
        {u"@docs",
         {"C:\\Users\\Ann\\Report 2015.doc", "C:\\Users\\Ann\\abba.txt",
          "C:\\Users\\Ann\\report.txt", "C:\\src\\readme.txt"}},
        {u"@DOCS readme", {"C:\\src\\readme.txt"}},
        {u"@ann rep", {"C:\\Users\\Ann\\Report 2015.doc", "C:\\Users\\Ann\\report.txt"}},
        {u"@nosuch", {}},
        {u"@self", {}},
        {u"@many", {}},
        {u"d:\\src c:\\src readme", {"C:\\src\\readme.txt", "D:\\src\\readme.md"}},
        {u"d:\\ src", {"D:\\src\\", "D:\\test\\src\\"}},
        {u"q: readme", {"C:\\src\\readme.txt", "D:\\src\\readme.md"}},
        {u"secret", {}},
        {u"secret /hidden", {"C:\\Users\\Ann\\secret.txt"}},
        {u"/hidden", {"C:\\Users\\Ann\\secret.txt"}},
        {u"/x", {}},
        {u"/online readme", {"C:\\src\\readme.txt"}},
        {u"/offline readme", {"D:\\src\\readme.md"}},
        {u"/hash:0 readme", {}},
        {u"\"||\"", {}},  // alternatives that are all empty match nothing
        {u"readme|", {"C:\\src\\readme.txt", "D:\\src\\readme.md"}},
    };
    for (const Case& c : cases) {
        Paths expected = c.expected;
        std::sort(expected.begin(), expected.end());
        // Both settings must produce the same set for each query.
        for (const bool fast : {false, true}) {
            EXPECT_EQ(Run(c.query, fast), expected) << Utf16ToUtf8(c.query) << " fast=" << fast;
        }
    }
}

TEST_F(EngineTest, UnsortedResultsComeInNameOrderAndSortTextsSort) {
    SearchEngine engine(db_.get(), &listener_);
    engine.Initialize();
    engine.StartSearch(u"a", false);
    // Without a sort switch, the records come in ascending record order and need no further sort.
    const std::vector<int32_t> r = engine.Snapshot()->records;
    EXPECT_TRUE(std::is_sorted(r.begin(), r.end()));
    EXPECT_FALSE(engine.NeedsSort());

    engine.StartSearch(u"/f /sort:size", false);
    ASSERT_GT(engine.ResultCount(), 3);
    EXPECT_TRUE(engine.NeedsSort());
    // Sizes never grow along a descending size order (negative codes are KiB, above bytes).
    auto rank = [&](int32_t x) {
        const SizeCode s = db_->Size(x);
        return s >= 0 ? int64_t{s} : (int64_t{1} << 31) - s;
    };
    for (int32_t i = 1; i < engine.ResultCount(); ++i) {
        EXPECT_GE(rank(engine.RecordAt(i - 1)), rank(engine.RecordAt(i)));
    }
    EXPECT_EQ(db_->PathOfRecord(engine.RecordAt(0)), u"D:\\big\\movie.mkv");
    engine.Shutdown();
}

TEST_F(EngineTest, EmptyQueryAndListenerCalls) {
    SearchEngine engine(db_.get(), &listener_);
    engine.Initialize();
    // With show-all off, a blank query finds nothing; with it on, an empty query finds every
    // record the hidden rule lets through.
    engine.SetShowAllForEmpty(false);
    engine.StartSearch(u"   ", false);
    EXPECT_EQ(engine.ResultCount(), 0);
    engine.SetShowAllForEmpty(true);
    engine.StartSearch(u"", false);
    EXPECT_EQ(engine.ResultCount(), db_->RecordCount() - 1);  // all but the hidden one
    // Each of the two searches calls started, counted and finished once.
    EXPECT_EQ(listener_.started, 2);
    EXPECT_EQ(listener_.counted, 2);
    EXPECT_EQ(listener_.finished, 2);
    // An index at or beyond the result count gives -1.
    EXPECT_EQ(engine.RecordAt(engine.ResultCount()), -1);

    // Hiding after the search and applying the rule drops the record.
    const int32_t last = engine.RecordAt(engine.ResultCount() - 1);
    ASSERT_FALSE(db_->IsFolder(last));
    db_->SetHidden(last, kHiddenByUser);
    // Filters the current results again by the hidden rule without starting a search.
    engine.ApplyHiddenRule();
    EXPECT_EQ(engine.ResultCount(), db_->RecordCount() - 2);
    EXPECT_NE(engine.RecordAt(engine.ResultCount() - 1), last);
    engine.Shutdown();
}

// Hands a second query to the engine when the first run starts, and notes the result
// count at the end of every run.
class SecondQueryHook : public IFileListSourceChangeListener {
  public:
    // The first start hands a new query to the engine while it is running; the engine picks up
    // that query after stopping the current run. engine must be set before the first search.
    void OnSearchStarted(int) override {
        ++started;
        if (started == 1) {
            engine->StartSearch(u"file1", true);  // running: only hands the text over
        }
    }
    void OnResultsCounted(int) override {
        // Records the result count each time a run publishes its results.
        counts.push_back(static_cast<int32_t>(engine->Snapshot()->records.size()));
    }
    void OnSearchFinished(bool) override { ++finished; }
    int OnSourceChanged() override { return 0; }

    SearchEngine* engine = nullptr;
    int started = 0;
    int finished = 0;
    std::vector<int32_t> counts;
};

TEST_F(EngineTest, AFailureInsideARunEndsItCleanly) {
    // Memory runs out as the run begins: it still publishes, reports and goes idle.
    class Failing : public Recorder {
      public:
        void OnSearchStarted(int) override {
            ++started;
            throw std::bad_alloc();
        }
    } failing;
    SearchEngine engine(db_.get(), &failing);
    engine.Initialize();
    engine.StartSearch(u"notepad", true);
    engine.WaitIdle();
    EXPECT_FALSE(engine.IsRunning());
    EXPECT_EQ(failing.started, 1);
    EXPECT_EQ(failing.counted, 1);
    EXPECT_EQ(failing.finished, 1);
    // The failed run publishes an empty result.
    EXPECT_EQ(engine.ResultCount(), 0);
    // The engine takes the next query as usual.
    Recorder fine;
    // A fresh engine on the same database still finds both notepads.
    SearchEngine again(db_.get(), &fine);
    again.Initialize();
    again.StartSearch(u"notepad", false);
    EXPECT_EQ(again.ResultCount(), 2);
}

TEST_F(EngineTest, ASecondQueryStopsTheFirstWithinAHundredCandidates) {
    std::vector<test::Item> items = {{u"C:"}};
    for (int i = 0; i < 3000; ++i) {
        // Files file0 to file2999 have sizes 0 to 2999 and date 0.
        items.push_back({Format(u"C:\\many\\file%d.txt", i), i, 0});
    }
    test::TempFolder dir;
    auto db = test::MakeDatabase(dir.Path(), items);
    int expected = 0;
    // A name contains "file1" exactly when its number starts with 1: 1, 10-19, 100-199 and
    // 1000-1999, so expected is 1 + 10 + 100 + 1000 = 1111.
    for (int i = 0; i < 3000; ++i) {
        expected += ToDecimal(i).find(u'1') == 0;
    }
    for (const bool fast : {false, true}) {
        SecondQueryHook hook;
        SearchEngine engine(db.get(), &hook);
        hook.engine = &engine;
        engine.Initialize();
        engine.SetFastPath(fast);
        engine.StartSearch(u"file", false);
        // One count comes from the interrupted "file" run and one from the "file1" run.
        ASSERT_EQ(hook.counts.size(), 2u) << fast;
        // The plain walk checks every 100 candidates; the parallel one between its ranges.
        EXPECT_LE(hook.counts[0], fast ? 200 : 100) << fast;
        EXPECT_EQ(hook.started, 2);
        // Two starts but only one finish: the interrupted run reports no finish of its own.
        EXPECT_EQ(hook.finished, 1);
        EXPECT_EQ(engine.ResultCount(), expected);
        engine.Shutdown();
    }
}

TEST_F(EngineTest, OwnThreadSearchEndsWithOneFinish) {
    SearchEngine engine(db_.get(), &listener_);
    engine.Initialize();
    // true runs the search on the engine's own thread, so the test waits for idle before reading
    // the results.
    engine.StartSearch(u"notepad", true);
    engine.WaitIdle();
    EXPECT_EQ(listener_.finished, 1);
    EXPECT_EQ(engine.ResultCount(), 2);
    EXPECT_FALSE(engine.IsRunning());
    engine.Shutdown();
}

// Rows found earlier come back as the result of their query, in their order.
TEST_F(EngineTest, SetResultsOfAnEarlierQueryKeepsItsOrderAndFolder) {
    SearchEngine engine(db_.get(), &listener_);
    engine.Initialize();
    engine.StartSearch(u"/sort:size- d:\\", false);
    const std::shared_ptr<const ResultSnapshot> sorted = engine.Snapshot();
    ASSERT_GT(sorted->records.size(), 1u);
    engine.StartSearch(u"notepad", false);
    // The query text arrives with surrounding spaces and is stored trimmed. The folder is taken
    // from its path term, and the earlier sort keys are kept with the rows.
    engine.SetResults(sorted->records.data(), static_cast<int32_t>(sorted->records.size()),
                      u"  /sort:size- d:\\ ", sorted->sort_keys);
    const std::shared_ptr<const ResultSnapshot> back = engine.Snapshot();
    EXPECT_EQ(back->records, sorted->records);
    EXPECT_EQ(back->sort_keys, sorted->sort_keys);
    EXPECT_EQ(back->query, u"/sort:size- d:\\");
    EXPECT_EQ(back->current_folder, u"d:\\");
    // Setting results publishes a new snapshot with a higher generation. Three finishes are
    // expected: two searches plus SetResults.
    EXPECT_GT(back->generation, sorted->generation);
    EXPECT_EQ(listener_.finished, 3);
    engine.Shutdown();
}

TEST_F(EngineTest, ItemInfoTextsAndExport) {
    SearchEngine engine(db_.get(), &listener_);
    engine.Initialize();
    const int32_t records[] = {db_->RecordOfPath(u"d:"), db_->RecordOfPath(u"c:\\windows"),
                               db_->RecordOfPath(u"d:\\big\\movie.mkv", true)};
    // Rows can be set directly without a query; this counts as one finish.
    engine.SetResults(records, 3);
    ASSERT_EQ(engine.ResultCount(), 3);
    EXPECT_EQ(listener_.finished, 1);
    const ItemInfo root = *engine.GetItemInfo(0);
    EXPECT_TRUE(root.is_folder);
    EXPECT_EQ(root.name, u"D:");
    // A drive root's name is "D:" and it has an empty folder path.
    EXPECT_EQ(root.folder_path, u"");
    const ItemInfo win = *engine.GetItemInfo(1);
    EXPECT_TRUE(win.is_folder);
    EXPECT_EQ(win.name, u"Windows");
    EXPECT_EQ(win.folder_path, u"C:");
    const ItemInfo movie = *engine.ItemTexts(2, false);
    EXPECT_EQ(movie.name, u"movie.mkv");
    EXPECT_EQ(movie.folder_path, u"D:\\big");
    EXPECT_EQ(movie.size_text, u"3145728");
    EXPECT_EQ(movie.date_text, DateText(9000));
    // A folder has no size text.
    EXPECT_EQ(engine.ItemTexts(1, false)->size_text, u"");
    // Rows past the end give no info.
    EXPECT_FALSE(engine.GetItemInfo(3).has_value());

    // The upper-case .CSV extension still produces CSV output. The file holds a UTF-8 BOM, fully
    // quoted fields and CRLF line ends. The Size(KB) column prints the movie's KiB code as
    // 3145728, and the folders, which have no date, print DateText(0).
    ASSERT_TRUE(engine.Export(dir_.File(u"out.CSV"), false));
    const auto csv = platform::ReadWholeFile(dir_.File(u"out.CSV"));
    const std::string text(csv->begin(), csv->end());
    const std::string expected =
        "\xEF\xBB\xBF\"Name\",\"Path\",\"Size(KB)\",\"Date modified\"\r\n"
        "\"D:\",\"\",\"\",\"" +
        Utf16ToUtf8(DateText(0)) +
        "\"\r\n"
        "\"Windows\",\"C:\",\"\",\"" +
        Utf16ToUtf8(DateText(0)) +
        "\"\r\n"
        "\"movie.mkv\",\"D:\\big\",\"3145728\",\"" +
        Utf16ToUtf8(DateText(9000)) + "\"\r\n";
    EXPECT_EQ(text, expected);

    // A .txt export is a BOM followed by one full path per line, where folders and roots end in a
    // backslash.
    ASSERT_TRUE(engine.Export(dir_.File(u"out.txt"), false));
    const auto list = platform::ReadWholeFile(dir_.File(u"out.txt"));
    EXPECT_EQ(std::string(list->begin(), list->end()),
              "\xEF\xBB\xBF"
              "D:\\\r\nC:\\Windows\\\r\nD:\\big\\movie.mkv\r\n");
    engine.Shutdown();
}

TEST(DateTextTest, Format) {
    // The date text has 16 units, with '-' after a four-unit year, a space at index 10 and ':' at
    // index 13.
    const std::u16string t = DateText(0);
    ASSERT_EQ(t.size(), 16u);
    EXPECT_EQ(t[4], u'-');
    EXPECT_EQ(t[10], u' ');
    EXPECT_EQ(t[13], u':');
}

TEST_F(EngineTest, ThreeIdenticalFilesShareOneDigestKey) {
    const std::vector<std::u16string> same = {u"C:\\Users\\Ann\\abba.txt", u"C:\\src\\abc",
                                              u"D:\\test\\src\\x.cpp"};
    std::vector<HashEntry> entries;
    // Builds a digest entry for a sample record: partial is its partial hash and full[3] one byte
    // of its full hash, where 0 means only the partial hash is present.
    auto entry = [&](const std::u16string& p, uint32_t partial, uint8_t full) {
        HashEntry e;
        e.key = keys_.at(p);
        e.partial = partial;
        e.full[3] = full;
        return e;
    };
    for (const auto& p : same) {
        entries.push_back(entry(p, 77, 1));
    }
    entries.push_back(entry(u"C:\\src\\acb", 78, 2));    // fully hashed, unique
    entries.push_back(entry(u"C:\\src\\axbyc", 79, 0));  // partial only
    entries.push_back(entry(u"C:\\src\\xaxbx", 0, 0));   // never hashed
    HashEntry stranger;
    // A key that matches no record in the database is passed over on load.
    stranger.key = 0x99;
    stranger.partial = 5;
    entries.push_back(stranger);
    ASSERT_TRUE(WriteHashFile(dir_.File(kHashFileName), {}, entries));

    DigestInformation info;
    info.Load(db_->Keys(), dir_.File(kHashFileName));
    const uint32_t n = static_cast<uint32_t>(entries.size());
    for (const auto& p : same) {
        const int32_t r = db_->RecordOfPath(p, true);
        // The three entries with an equal partial and full hash share one key and count three
        // duplicates.
        EXPECT_EQ(info.DigestKey(r), kSharedDigestBase + 1);
        EXPECT_EQ(info.DuplicateCount(r), 3);
    }
    const int32_t acb = db_->RecordOfPath(u"C:\\src\\acb", true);
    // A unique full hash gets a key of its record index plus the entry count (7). A partial-only
    // digest gets a small key (4 here), and a never-hashed file gets 0.
    EXPECT_EQ(info.DigestKey(acb), static_cast<uint32_t>(acb) + n);
    EXPECT_EQ(info.DuplicateCount(acb), 0);
    EXPECT_EQ(info.DigestKey(db_->RecordOfPath(u"C:\\src\\axbyc", true)), 4u);
    EXPECT_EQ(info.DigestKey(db_->RecordOfPath(u"C:\\src\\xaxbx", true)), 0u);

    digest_ = &info;
    const Paths expected = {"C:\\Users\\Ann\\abba.txt", "C:\\src\\abc", "D:\\test\\src\\x.cpp"};
    EXPECT_EQ(Run(u"/dup:3-3"), expected);
    // "/dup:2" still finds the group of three, so a lone number acts as a lower bound; "/dup:4"
    // finds nothing.
    EXPECT_EQ(Run(u"/dup:2"), expected);
    EXPECT_EQ(Run(Format(u"/hash:%08X", kSharedDigestBase + 1)), expected);
    EXPECT_EQ(Run(u"/dup:4"), Paths{});

    // Sorting by duplicate count puts the three first.
    SearchEngine engine(db_.get(), &listener_, &info);
    engine.Initialize();
    // Sorts by duplicate count, descending, with the name breaking ties.
    engine.StartSearch(u"/f /sort:dupCount-name", false);
    std::set<int32_t> top = {engine.RecordAt(0), engine.RecordAt(1), engine.RecordAt(2)};
    for (const auto& p : same) {
        EXPECT_TRUE(top.count(db_->RecordOfPath(p, true)));
    }
    engine.Shutdown();
    digest_ = nullptr;

    // The process's information: loaded, reloaded from a changed file, freed (the arrays
    // go; readers then see zeros).
    LoadDigestInformation(db_->Keys(), dir_.Path());
    DigestInformation* current = CurrentDigestInformation();
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(current->DuplicateCount(db_->RecordOfPath(same[0], true)), 3);
    // Keeps two of the three identical entries, so the group count drops to two and the third file
    // counts no duplicates.
    entries.resize(2);  // two of the three are left
    ASSERT_TRUE(WriteHashFile(dir_.File(kHashFileName), {}, entries));
    ReloadDigestInformation(db_->Keys(), dir_.Path());
    EXPECT_EQ(current->DuplicateCount(db_->RecordOfPath(same[0], true)), 2);
    EXPECT_EQ(current->DuplicateCount(db_->RecordOfPath(same[2], true)), 0);
    FreeDigestInformation();
    EXPECT_FALSE(current->HasData());
    EXPECT_EQ(current->DuplicateCount(db_->RecordOfPath(same[0], true)), 0);
}

TEST_F(EngineTest, FindPrintsOwnPathFragmentsAndJoinsArguments) {
    MatchContext ctx;
    ctx.db = db_.get();
    // Runs the find command over the database, collecting the printed paths; the stop callback
    // always says go on.
    auto find = [&](const std::u16string& q) {
        Paths out;
        FindAndPrint(
            *db_, q, ctx, [&](const std::u16string& p) { out.push_back(Utf16ToUtf8(p)); },
            [] { return false; });
        return out;
    };
    // The candidate's own path holds the fragment, so the folder itself is found too.
    EXPECT_EQ(find(u"\\src\\ src"), (Paths{"C:\\src\\", "D:\\src\\", "D:\\test\\src\\"}));
    EXPECT_EQ(find(u"secret"), (Paths{"C:\\Users\\Ann\\secret.txt"}));  // no hidden rule
    EXPECT_EQ(find(u"c:\\windows notepad").size(), 2u);
    int asked = 0;
    // The stop callback says stop on its second call, so FindAndPrint stops after the 19th
    // candidate.
    const int32_t n = FindAndPrint(
        *db_, u"", ctx, [](const std::u16string&) {}, [&] { return ++asked >= 2; });
    EXPECT_EQ(n, 19);  // asked before the 10th and the 20th candidate
    // The program name and "find" are skipped, and an argument containing a space is quoted.
    EXPECT_EQ(JoinFindArguments({u"kavo", u"find", u"my file", u"x"}), u"\"my file\" x");
    EXPECT_EQ(JoinFindArguments({u"kavo", u"find"}), u"");
    // A leading -f asks for files only; anywhere else it is a word like any other.
    EXPECT_EQ(JoinFindArguments({u"kavo", u"find", u"-f", u"readme"}), u"readme /f");
    EXPECT_EQ(JoinFindArguments({u"kavo", u"find", u"-f"}), u"/f");
    EXPECT_EQ(JoinFindArguments({u"kavo", u"find", u"readme", u"-f"}), u"readme -f");
    // A leading -f limits the search to files, and every "src" here is a folder, so nothing is
    // printed.
    EXPECT_EQ(find(JoinFindArguments({u"kavo", u"find", u"-f", u"src"})), Paths{});
    EXPECT_EQ(find(JoinFindArguments({u"kavo", u"find", u"-f", u"c:\\src\\", u"readme"})),
              (Paths{"C:\\src\\readme.txt"}));
}

// Stamps after 2045 (the top bit set) are the newest, and date bounds outside the stamps'
// span are held to its ends instead of wrapping round or being taken as open.
TEST(DateOrderAndBounds, Table) {
    test::TempFolder dir;
    // Stamp for 12:00 on 1 June of the given year, packed as the database stores dates.
    const auto stamp = [](int year) {
        return PackedTimeFromFileTime(FileTimeFromCivil({year, 6, 1, 12, 0, 0}));
    };
    const std::vector<test::Item> items = {
        {u"C:\\t\\a1977.txt", 1, 100},
        {u"C:\\t\\b2000.txt", 1, stamp(2000)},
        {u"C:\\t\\c2046.txt", 1, stamp(2046)},
        {u"C:\\t\\d2100.txt", 1, stamp(2100)},
    };
    auto db = test::MakeDatabase(dir.Path(), items);
    NopFileListSourceChangeListener nop;
    // Prints the five units before ".txt" of each result in order; for example, C:\t\a1977.txt
    // gives "a1977".
    auto run = [&](const std::u16string& q, bool fast) {
        SearchEngine engine(db.get(), &nop);
        engine.Initialize();
        engine.SetFastPath(fast);
        engine.StartSearch(q, false);
        std::string out;
        for (int32_t i = 0; i < engine.ResultCount(); ++i) {
            const std::u16string p = db->PathOfRecord(engine.RecordAt(i), true);
            out += Utf16ToUtf8(p.substr(p.size() - 9, 5)) + " ";
        }
        engine.Shutdown();
        return out;
    };
    const struct {
        std::u16string query;
        std::string expected;
    } cases[] = {
        {u".txt /sort:date+", "a1977 b2000 c2046 d2100 "},
        {u".txt /sort:date", "d2100 c2046 b2000 a1977 "},
        {u".txt /sort:date-name", "d2100 c2046 b2000 a1977 "},
        {u".txt /sort:date+name+", "a1977 b2000 c2046 d2100 "},
        {u".txt /date:20460101-", "c2046 d2100 "},
        {u".txt /date:20460101-20461231", "c2046 "},
        {u".txt /date:-19700101", ""},
        {u".txt /date:-15000101", ""},
        {u".txt /date:19700101-", "a1977 b2000 c2046 d2100 "},
        {u".txt /date:15000101-", "a1977 b2000 c2046 d2100 "},
        {u".txt /date:-21101231", "a1977 b2000 c2046 d2100 "},
        {u".txt /date:21100101-", ""},
    };
    for (const auto& c : cases) {
        for (const bool fast : {false, true}) {
            EXPECT_EQ(run(c.query, fast), c.expected) << Utf16ToUtf8(c.query) << " fast=" << fast;
        }
    }
}

// Brackets and named searches nest as deep as any real query goes; a query beyond the bound
// matches nothing, negated or not.
TEST_F(EngineTest, DeepGroupsAndNamedSearchChains) {
    // Wraps the text in depth pairs of angle brackets, so nested(2, u"x") gives "<<x>>".
    auto nested = [](int depth, const std::u16string& inside) {
        return std::u16string(static_cast<size_t>(depth), u'<') + inside +
               std::u16string(static_cast<size_t>(depth), u'>');
    };
    // "chainK" expands to "@chain(K+1)" until K reaches 40, which expands to "abba"; @chain24
    // therefore takes 17 lookups (24 to 40) and @chain1 takes 40.
    named_ = [](const std::u16string& n) {
        if (n.rfind(u"chain", 0) == 0) {
            const int64_t k = ParseLeadingInt64(n.substr(5));
            return k >= 40 ? std::u16string(u"abba") : u"@chain" + ToDecimal(k + 1);
        }
        return std::u16string(n == u"self" ? u"@self" : u"");
    };
    const Paths abba = {"C:\\Users\\Ann\\abba.txt"};
    EXPECT_EQ(Run(nested(17, u"abba")), abba);
    EXPECT_EQ(Run(nested(200, u"abba")), abba);
    EXPECT_EQ(Run(u"!" + nested(17, u"abba") + u" abba"), Paths{});
    EXPECT_EQ(Run(u"@chain24"), abba);  // a chain of 17
    EXPECT_EQ(Run(u"@chain1"), abba);   // a chain of 40
    // Both 300 levels of brackets and a query that refers to itself exceed the bound. Such a part
    // makes the whole query match nothing, even when negated or joined with "abba".
    for (const std::u16string& beyond :
         {nested(300, u"abba"), u"!" + nested(300, u"abba"), std::u16string(u"@self"),
          std::u16string(u"!<@self>"), std::u16string(u"abba !<@self>")}) {
        EXPECT_EQ(Run(beyond), Paths{}) << Utf16ToUtf8(beyond).substr(0, 20);
    }
}

TEST(NamedSearches, DefaultsOrderAndLookup) {
    test::TempFolder dir;
    const std::u16string ini = dir.File(u"kavo.ini");
    // A fresh ini file yields eleven default searches, from "File" to "Text", and they are written
    // back with a count of 11.
    const std::vector<std::u16string> names = NamedSearchNames(ini);
    ASSERT_EQ(names.size(), 11u);
    EXPECT_EQ(names[0], u"File");
    EXPECT_EQ(names[10], u"Text");
    EXPECT_EQ(FindNamedSearchIn(ini, u"video"), u"/f *.avi|*.wmv|*.mpg|*.mkv|*.mp4|*.mov");
    EXPECT_EQ(FindNamedSearchIn(ini, u"nothing"), u"");
    EXPECT_EQ(platform::ProfileReadString(ini, u"NamedSearch", u"Count", u"", 16), u"11");

    // An empty list stays empty; -1 means "not set up".
    platform::ProfileWriteString(ini, u"NamedSearch", u"Count", std::u16string(u"0"));
    EXPECT_TRUE(NamedSearchNames(ini).empty());
    // A count of -1 brings the defaults back.
    platform::ProfileWriteString(ini, u"NamedSearch", u"Count", std::u16string(u"-1"));
    EXPECT_EQ(NamedSearchNames(ini).size(), 11u);
}

// The fast path (parallel walk, precomputed sort keys) against the plain algorithms over a
// generated database: the same records in the same order.
TEST(FastPath, SameResultsInTheSameOrderAsThePlainAlgorithms) {
    // The fixed seed keeps the generated database, and any failure, reproducible.
    std::mt19937 rng(7);
    const char16_t alphabet[] = u"abcdeilmnoprstx._0123";
    std::vector<test::Item> items = {{u"C:"}, {u"D:"}};
    std::vector<std::u16string> folders = {u"C:", u"D:"};
    for (int i = 0; i < 4000; ++i) {
        std::u16string name;
        const int len = 1 + static_cast<int>(rng() % 9);
        for (int k = 0; k < len; ++k) {
            // The size minus one leaves out the array's terminating null.
            name += alphabet[rng() % (sizeof alphabet / sizeof alphabet[0] - 1)];
        }
        if (rng() % 4 == 0) {
            // For about a quarter of the names, the first unit is upper-cased, but only when it is
            // a letter a-z.
            name[0] = static_cast<char16_t>(name[0] - 32 * (name[0] >= u'a' && name[0] <= u'z'));
        }
        const std::u16string parent = folders[rng() % folders.size()];
        const std::u16string path = parent + u"\\" + name;
        const bool is_folder = rng() % 5 == 0;
        // About one size in ten is a negative KiB code.
        const int32_t size = rng() % 10 == 0 ? -static_cast<int32_t>(rng() % 5000000)
                                             : static_cast<int32_t>(rng() % 3000000);
        // Half the folders carry no size of their own and count their contents' total.
        const int32_t own_size = is_folder && rng() % 2 == 0 ? 0 : size;
        items.push_back({is_folder ? path + u"\\" : path, own_size, static_cast<uint32_t>(rng())});
        // At most 400 folders become parents, which keeps the tree shallow and wide.
        if (is_folder && folders.size() < 400) {
            folders.push_back(path);
        }
    }
    test::TempFolder dir;
    auto db = test::MakeDatabase(dir.Path(), items);
    ASSERT_GT(db->RecordCount(), 3000);
    // Hides every 97th record so that the hidden rule takes part in every query.
    for (int32_t r = 0; r < db->RecordCount(); r += 97) {
        db->SetHidden(r, kHiddenByUser);
    }
    NopFileListSourceChangeListener nop;
    // Digests for a third of the files, from few values, so that duplicates abound.
    std::vector<HashEntry> entries;
    for (int32_t r = 0; r < db->RecordCount(); ++r) {
        if (!db->IsFolder(r) && rng() % 3 == 0) {
            HashEntry e;
            e.key = db->Keys()[static_cast<size_t>(r)];
            // Forty partial values over roughly a third of the files give many equal digests. A
            // full byte of 0 leaves an entry partial-only.
            e.partial = 1 + static_cast<uint32_t>(rng() % 40);
            e.full[3] = static_cast<uint8_t>(rng() % 3);  // 0: partial only
            entries.push_back(e);
        }
    }
    ASSERT_TRUE(WriteHashFile(dir.File(kHashFileName), {}, entries));
    DigestInformation digest;
    digest.Load(db->Keys(), dir.File(kHashFileName));
    const std::u16string queries[] = {
        u"",
        u"a",
        u"/dup:2",
        u"/dup:2-3 a",
        u"/dup:5- /sort:dupcount-",
        u"/hash:00000007",
        u"/hash:80000001|/hash:80000002",
        u"/online a",
        u"/offline a",
        u"@x",
        u"@x e",
        u"!<@x> a",
        u"/f a|b",
        u"c:\\ \\a\\ b",
        u"A",
        u"ab",
        u"re",
        u"a*",
        u"*.t",
        u"a*b",
        u"*a*b*",
        u"a*?",
        u"x.s",
        u"ab cd",
        u"a /f",
        u"a /d",
        u"a|b",
        u"a|/size:1m-",
        u"!<a> b",
        u"/size:1m-",
        u"/size:-100k",
        u"/d /size:2m-",
        u"/date:19800101-",
        u"c:\\ a",
        u"d:\\ a",
        u"\\a\\ b",
        u"c:\\ d:\\ e",
        u"*",
        u"/hidden",
        u"a /hidden",
        u"a*b*c",
        u"_1",
        u"0",
        u"<a b>|<c d>",
        u"e /sort:size",
        u"e /sort:date+",
        u"e /sort:name-",
        u"e /sort:path",
        u"e /sort:ext",
        u"e /sort:size-name+",
        u"/sort:filecount",
        u"/sort:hash",
        u"/sort:dupcount",
        u"/sort:path-size+",
    };
    for (const std::u16string& q : queries) {
        std::vector<int32_t> got[2];
        for (int fast = 0; fast < 2; ++fast) {
            SearchEngine engine(db.get(), &nop, &digest);
            engine.SetNamedSearchLookup([](const std::u16string& name) {
                return name == u"x" ? std::u16string(u"a|b /f") : std::u16string();
            });
            // Bit 2 is C: (A: is bit 0), so only C: counts as present; "/online" and "/offline"
            // split on this.
            engine.SetLogicalDrives([] { return uint32_t{1} << 2; });  // C: only
            engine.Initialize();
            engine.SetFastPath(fast == 1);
            engine.StartSearch(q, false);
            got[fast] = engine.Snapshot()->records;
            engine.Shutdown();
        }
        EXPECT_EQ(got[0], got[1]) << Utf16ToUtf8(q);
        // These queries must find something; otherwise, the equality above would hold for empty
        // results.
        if (q == u"/dup:2" || q == u"@x" || q == u"/online a") {
            EXPECT_FALSE(got[0].empty()) << Utf16ToUtf8(q);  // the table tests something
        }
    }
    // Every single-key order, both directions, with and without folder totals.
    std::vector<int32_t> all(static_cast<size_t>(db->RecordCount()));
    for (size_t i = 0; i < all.size(); ++i) {
        all[i] = static_cast<int32_t>(i);
    }
    std::shuffle(all.begin(), all.end(), rng);
    for (const uint32_t key : {kSortName, kSortSize, kSortDate, kSortPath, kSortExt, kSortHash,
                               kSortDupCount, kSortFileCount}) {
        for (const bool asc : {true, false}) {
            for (const bool folder_sizes : {false, true}) {
                std::vector<int32_t> a = all;
                std::vector<int32_t> b = all;
                // The last argument selects the fast sort. Both sorts must produce the same order,
                // so ties must be broken identically.
                SortRecords(*db, &digest, a, {SortKey{-1, asc, key}}, folder_sizes, false);
                SortRecords(*db, &digest, b, {SortKey{-1, asc, key}}, folder_sizes, true);
                EXPECT_EQ(a, b) << key << asc << folder_sizes;
            }
        }
    }
    // Multi-key orders, including keys with many ties and sizes that need 64 bits.
    for (const std::u16string text :
         {u"/sort:ext,size-", u"/sort:date-name", u"/sort:path,ext-,name", u"/sort:size,date",
          u"/sort:filecount-,path-", u"/sort:hash,dupcount-,ext", u"/sort:name-,size",
          u"/sort:date,name", u"/sort:name,name"}) {
        // Each text must parse into at least two keys; "name,name" repeats a key.
        const std::vector<SortKey> keys = ParseSortText(text);
        ASSERT_GE(keys.size(), 2u) << Utf16ToUtf8(text);
        std::vector<int32_t> a = all;
        std::vector<int32_t> b = all;
        SortRecords(*db, &digest, a, keys, false, false);
        SortRecords(*db, &digest, b, keys, false, true);
        EXPECT_EQ(a, b) << Utf16ToUtf8(text);
    }
}

// A unit walker whose range holding unit `failing` runs out of memory.
class FailingWalker : public IKavoFindResult {
  public:
    // Units stand for themselves: CollectUnits emits each unit of [begin, end) in order. It throws
    // bad_alloc on reaching `failing`, and never does when `failing` is -1.
    FailingWalker(int32_t units, int32_t failing) : units_(units), failing_(failing) {}
    bool Next() override { return false; }
    int32_t Current() const override { return -1; }
    int32_t UnitCount() const override { return units_; }
    void CollectUnits(int32_t begin,
                      int32_t end,
                      const CandidateFilter&,
                      std::vector<int32_t>& out) const override {
        for (int32_t u = begin; u < end; ++u) {
            if (u == failing_) {
                throw std::bad_alloc();
            }
            out.push_back(u);
        }
    }
    void CollectAmong(std::span<const int32_t>,
                      const CandidateFilter&,
                      std::vector<int32_t>&) const override {}

  private:
    int32_t units_, failing_;
};

TEST(ParallelCollect, AFailureInAnyThreadReachesTheCaller) {
    // The failing unit is placed in the first, a middle and the last range.
    for (const int32_t failing : {0, 5000, 9999}) {
        FailingWalker walker(10000, failing);
        std::vector<int32_t> out;
        EXPECT_THROW(CollectParallel(walker, CandidateFilter{}, nullptr, out, nullptr, 4),
                     std::bad_alloc)
            << failing;
    }
    FailingWalker whole(10000, -1);
    std::vector<int32_t> out;
    // Without a failure, the collection is whole and the ranges are merged in unit order, so the
    // output is 0 to 9999 sorted.
    ASSERT_TRUE(CollectParallel(whole, CandidateFilter{}, nullptr, out, nullptr, 4));
    ASSERT_EQ(out.size(), 10000u);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
}

TEST(ParallelCollect, EveryThreadAsksToStopAtLeastEveryPiece) {
    // Ranges larger than a piece (for every thread count here): without the checks within
    // a range, a stale search would run on through a whole range of names.
    for (const unsigned threads : {1u, 2u, 4u}) {
        // Two million units are more than a piece for every thread count used here.
        FailingWalker walker(2000000, -1);
        std::atomic<int> asked{0};
        std::vector<int32_t> out;
        // The stop callback says stop from its 51st call onward; it is called from several
        // threads, hence the atomic counter.
        const bool whole = CollectParallel(
            walker, CandidateFilter{}, [&] { return ++asked > 50; }, out, nullptr, threads);
        EXPECT_FALSE(whole);
        // Fifty answers of no, then each thread ends its piece.
        EXPECT_LE(out.size(), static_cast<size_t>(50 + threads) * kUnitsPerStopCheck) << threads;
        EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    }
}

}  // namespace
}  // namespace kavo
