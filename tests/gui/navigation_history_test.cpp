#include "gui/search_box/navigation_history.h"

#include <gtest/gtest.h>

#include <numeric>

#include "base/text.h"

namespace kavo::gui {
namespace {

const std::vector<SortKey> kBySize = {{1, false, kSortSize}};
const std::vector<SortKey> kByDate = {{3, true, kSortDate}};

HistoryState State(const std::u16string& text, std::vector<SortKey> keys = {}, int32_t top = 0) {
    HistoryState s;
    s.text = text;
    s.sort_keys = std::move(keys);
    s.view.top_row = top;
    return s;
}

CachedRows Rows(int32_t n) {
    auto v = std::make_shared<std::vector<int32_t>>(static_cast<size_t>(n));
    std::iota(v->begin(), v->end(), 0);
    return v;
}

TEST(NavigationHistory, StartsWithOneEmptyEntry) {
    NavigationHistory h;
    EXPECT_EQ(h.Size(), 1u);
    EXPECT_EQ(h.Current().state.text, u"");
    EXPECT_EQ(h.Current().CachedRowCount(), -1);
    EXPECT_FALSE(h.CanGoBack());
    EXPECT_FALSE(h.CanGoForward());
    EXPECT_EQ(h.Forward(), nullptr);
}

TEST(NavigationHistory, BackAfterThreeSearchesGivesTheSecondAndAFourthDropsTheThird) {
    NavigationHistory h;
    for (const char16_t* t : {u"a", u"b", u"c"}) {
        EXPECT_TRUE(h.Record(State(t), nullptr));
    }
    ASSERT_EQ(h.Size(), 4u);
    const HistoryEntry* e = h.Back(State(u"c", {}, 7), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->state.text, u"b");
    EXPECT_TRUE(h.RestorePending());
    EXPECT_TRUE(h.RestoreWaitsFor(u"b"));
    EXPECT_FALSE(h.RestoreWaitsFor(u"c"));
    EXPECT_EQ(h.At(3).state.view.top_row, 7);  // the state left behind was recorded
    h.ClearRestorePending();
    EXPECT_TRUE(h.CanGoForward());
    // A fourth search from "b" drops "c".
    EXPECT_TRUE(h.Record(State(u"d"), nullptr));
    ASSERT_EQ(h.Size(), 4u);
    EXPECT_EQ(h.At(2).state.text, u"b");
    EXPECT_EQ(h.At(3).state.text, u"d");
    EXPECT_FALSE(h.CanGoForward());
}

TEST(NavigationHistory, BackTwiceForwardOnce) {
    NavigationHistory h;
    for (const char16_t* t : {u"a", u"b", u"c"}) {
        h.Record(State(t), nullptr);
    }
    EXPECT_EQ(h.Back(State(u"c"), nullptr)->state.text, u"b");
    h.ClearRestorePending();
    EXPECT_EQ(h.Back(State(u"b", {}, 5), nullptr)->state.text, u"a");
    EXPECT_EQ(h.At(2).state.view.top_row, 5);
    // Back again before that restore's search ended: the window's state is not recorded.
    EXPECT_EQ(h.Back(State(u"x", {}, 9), nullptr)->state.text, u"");
    EXPECT_EQ(h.Size(), 4u);
    EXPECT_EQ(h.At(1).state.view.top_row, 0);
    EXPECT_EQ(h.Forward()->state.text, u"a");
    h.ClearRestorePending();
    EXPECT_EQ(h.Forward()->state.text, u"b");
    EXPECT_EQ(h.Size(), 4u);
    EXPECT_EQ(h.Back(State(u"b"), nullptr)->state.text, u"a");
    EXPECT_EQ(h.Back(State(u"a"), nullptr)->state.text, u"");
    EXPECT_EQ(h.Back(State(u""), nullptr), nullptr);  // nothing before the first entry
    EXPECT_EQ(h.Index(), 0u);
}

TEST(NavigationHistory, BackRecordsATextNotYetRecordedAndStepsOverIt) {
    NavigationHistory h;
    h.Record(State(u"a"), nullptr);
    // "b" was typed and searched while the box had focus: not recorded yet.
    const HistoryEntry* e = h.Back(State(u"b"), nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->state.text, u"a");
    ASSERT_EQ(h.Size(), 3u);
    EXPECT_EQ(h.Forward()->state.text, u"b");
    // From the first entry with a new text, Back comes back to the empty entry.
    NavigationHistory fresh;
    ASSERT_NE(fresh.Back(State(u"x"), nullptr), nullptr);
    EXPECT_EQ(fresh.Current().state.text, u"");
}

TEST(NavigationHistory, SameTextUpdatesTheEntry) {
    NavigationHistory h;
    h.Record(State(u"a", {}, 3), nullptr);
    HistoryState s = State(u"a", kBySize, 9);
    s.tree_folder = 42;
    s.view.selection = {{2, 4}};
    EXPECT_FALSE(h.Record(s, nullptr));
    ASSERT_EQ(h.Size(), 2u);
    EXPECT_EQ(h.Current().state.view.top_row, 9);
    EXPECT_EQ(h.Current().state.tree_folder, 42);
    EXPECT_EQ(h.Current().state.sort_keys, kBySize);
    EXPECT_EQ(h.Current().state.view.selection, s.view.selection);
}

TEST(NavigationHistory, CachesSortedResultsOfAtLeast1024Rows) {
    struct Case {
        const char* name;
        std::vector<SortKey> keys;
        int32_t rows;
        int64_t cached;
    } cases[] = {
        {"sorted 1023", kBySize, 1023, -1},
        {"sorted 1024", kBySize, 1024, 1024},
        {"sorted 5000", kByDate, 5000, 5000},
        {"unsorted 5000", {}, 5000, -1},
    };
    for (const Case& c : cases) {
        NavigationHistory h;
        h.Record(State(u"q", c.keys), Rows(c.rows));
        EXPECT_EQ(h.Current().CachedRowCount(), c.cached) << c.name;
        // Only a restore of that entry hands the rows over.
        EXPECT_EQ(h.PresetRows(u"q"), nullptr) << c.name;
    }
}

TEST(NavigationHistory, CacheFollowsTheOrder) {
    NavigationHistory h;
    h.Record(State(u"q", kBySize), Rows(2000));
    const CachedRows first = h.Current().cache;
    ASSERT_TRUE(first);
    // The same keys keep the cache; other keys replace it; no keys drop it.
    h.Record(State(u"q", kBySize), Rows(3000));
    EXPECT_EQ(h.Current().cache, first);
    h.Record(State(u"q", kByDate), Rows(3000));
    EXPECT_EQ(h.Current().CachedRowCount(), 3000);
    // Other keys without their rows at hand (a sort still running): no stale cache stays.
    h.Record(State(u"q", kBySize), nullptr);
    EXPECT_EQ(h.Current().CachedRowCount(), -1);
    h.Record(State(u"q", kBySize), Rows(2500));  // the sort done: cached again
    EXPECT_EQ(h.Current().CachedRowCount(), 2500);
    h.Record(State(u"q"), Rows(2500));
    EXPECT_EQ(h.Current().CachedRowCount(), -1);
}

TEST(NavigationHistory, AtMostFourCachesTheFewestRowsFreedNeverTheCurrent) {
    NavigationHistory h;
    const int32_t sizes[] = {3000, 1500, 4000, 2000, 1200};
    for (int i = 0; i < 5; ++i) {
        h.Record(State(u"q" + ToDecimal(i), kBySize), Rows(sizes[i]));
    }
    EXPECT_EQ(h.CacheCount(), 4u);
    EXPECT_EQ(h.At(2).CachedRowCount(), -1);    // q1, the fewest rows apart from the current
    EXPECT_EQ(h.At(5).CachedRowCount(), 1200);  // the current keeps its cache
    EXPECT_EQ(h.At(1).CachedRowCount(), 3000);
    // Entries dropped by a new search free their caches.
    h.Back(State(u"q4", kBySize), Rows(1200));
    h.Back(State(u"q3", kBySize), Rows(2000));
    h.ClearRestorePending();
    h.Record(State(u"new", kBySize), Rows(1100));
    EXPECT_EQ(h.Size(), 5u);
    EXPECT_EQ(h.CacheCount(), 3u);
}

TEST(NavigationHistory, RestoreHandsTheCacheOnlyToItsOwnSearch) {
    NavigationHistory h;
    h.Record(State(u"big", kBySize), Rows(2048));
    h.Record(State(u"small"), Rows(10));
    const HistoryEntry* e = h.Back(State(u"small"), Rows(10));
    ASSERT_NE(e, nullptr);
    ASSERT_TRUE(h.PresetRows(u"big"));
    EXPECT_EQ(h.PresetRows(u"big")->size(), 2048u);
    EXPECT_EQ(h.PresetRows(u"bigger"), nullptr);  // typed over before the search ran
    h.ClearRestorePending();
    EXPECT_EQ(h.PresetRows(u"big"), nullptr);
    // Forward to an entry without cache: the search runs.
    EXPECT_NE(h.Forward(), nullptr);
    EXPECT_EQ(h.PresetRows(u"small"), nullptr);
    EXPECT_TRUE(h.RestoreWaitsFor(u"small"));
}

TEST(NavigationHistory, DropCachesAfterAReload) {
    NavigationHistory h;
    h.Record(State(u"a", kBySize), Rows(1024));
    h.Record(State(u"b", kByDate), Rows(4096));
    h.UseDatabase(7);  // another database: no cache is good for it
    EXPECT_EQ(h.CacheCount(), 0u);
    h.Record(State(u"b", kByDate), Rows(4096));
    h.UseDatabase(7);  // the same one keeps them
    EXPECT_EQ(h.CacheCount(), 1u);
    h.DropCaches();
    EXPECT_EQ(h.CacheCount(), 0u);
    h.Back(State(u"b", kByDate), nullptr);
    EXPECT_EQ(h.PresetRows(u"a"), nullptr);  // the query runs again on the new database
    EXPECT_EQ(h.Current().state.sort_keys, kBySize);
}

TEST(NavigationHistory, ButtonStates) {
    NavigationHistory h;
    EXPECT_EQ(NavigationButtonStates(h, u""), (NavigationButtons{false, false, false}));
    h.Record(State(u"a"), nullptr);
    EXPECT_EQ(NavigationButtonStates(h, u"c:\\users\\ report"),
              (NavigationButtons{true, false, true}));
    h.Back(State(u"a"), nullptr);
    EXPECT_EQ(NavigationButtonStates(h, u"report"), (NavigationButtons{false, true, false}));
    // Two folder terms make no folder part.
    EXPECT_FALSE(NavigationButtonStates(h, u"c:\\a d:\\b x").up);
}

TEST(SearchInFolder, Texts) {
    struct Case {
        const char16_t* text;
        const char16_t* folder;
        const char16_t* expected;
    } cases[] = {
        // Empty text, plain words, folder in front.
        {u"", u"C:\\Users\\", u"C:\\Users\\"},
        {u"   ", u"C:\\Users\\", u"C:\\Users\\"},
        {u"report", u"C:\\Users\\", u"C:\\Users\\ report"},
        {u"report *.txt", u"C:\\Users", u"C:\\Users report *.txt"},
        // An unquoted folder term is replaced where it stands; the other words stay.
        {u"c:\\windows\\ notepad", u"D:\\src\\", u"D:\\src\\ notepad"},
        {u"report c:\\users\\ann\\ *.txt", u"D:\\", u"report D:\\ *.txt"},
        {u"report c:\\users\\ann", u"D:\\x\\", u"report D:\\x\\"},
        {u"c:\\Program Files\\x abc", u"D:\\", u"D:\\ abc"},
        {u"a|b c:\\x\\ /size:1m", u"E:\\y\\", u"a|b E:\\y\\ /size:1m"},
        {u"\\test\\ report", u"C:\\a\\", u"C:\\a\\ report"},
        // A quoted folder term, first or in the middle, with words after it or against it.
        {u"\"c:\\Program Files\\\" setup", u"D:\\", u"D:\\ setup"},
        {u"setup \"c:\\Program Files\\\" *.exe", u"D:\\", u"setup D:\\ *.exe"},
        {u"\"c:\\Program Files\\\"setup", u"D:\\", u"D:\\ setup"},
        {u"setup\"c:\\Program Files\\\"", u"D:\\", u"setup D:\\"},
        {u"c:<y> z", u"D:\\", u"D:\\ <y> z"},
        {u"c:\"x\"", u"D:\\", u"D:\\ \"x\""},
        // A folder with a space is quoted so that it stays one term.
        {u"report", u"C:\\Program Files", u"\"C:\\Program Files\" report"},
        {u"x c:\\a\\ y", u"C:\\My Files\\", u"x \"C:\\My Files\\\" y"},
        // A drive term counts as the folder term.
        {u"c: report", u"D:\\src\\", u"D:\\src\\ report"},
        // Groups are never the folder term.
        {u"<c:\\a\\ x>", u"D:\\", u"D:\\ <c:\\a\\ x>"},
        // An empty folder removes the folder term and trims.
        {u"c:\\ report", u"", u"report"},
        {u"report c:\\users\\", u"", u"report"},
        {u"a c:\\x\\ b", u"", u"a b"},
        {u"  report ", u"", u"report"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchInFolderText(c.text, c.folder), std::u16string(c.expected))
            << Utf16ToUtf8(c.text) << " in " << Utf16ToUtf8(c.folder);
    }
}

TEST(SearchInFolder, GoUp) {
    struct Case {
        const char16_t* folder;
        const char16_t* parent;
    } parents[] = {
        {u"c:\\a\\b\\", u"c:\\a\\"},
        {u"c:\\a\\b", u"c:\\a\\"},
        {u"c:\\a\\", u"c:\\"},
        {u"c:\\", u""},
        {u"c:", u""},
        {u"\\", u""},
        {u"src\\", u""},
        {u"\\windows\\system32\\", u"\\windows\\"},
    };
    for (const Case& c : parents) {
        EXPECT_EQ(ParentFolder(c.folder), std::u16string(c.parent)) << Utf16ToUtf8(c.folder);
    }
    struct TextCase {
        const char16_t* text;
        const char16_t* up;  // null: no folder part
    } texts[] = {
        {u"c:\\users\\ann\\ report", u"c:\\users\\ report"},
        {u"report c:\\users\\ann\\", u"report c:\\users\\"},
        {u"report \"c:\\Program Files\\Kavo\\\" x", u"report \"c:\\Program Files\\\" x"},
        {u"c:\\ report", u"report"},
        {u"d:\\src", u"d:\\"},
        {u"report", nullptr},
        {u"", nullptr},
    };
    for (const TextCase& c : texts) {
        const std::optional<std::u16string> up = GoUpText(c.text);
        if (!c.up) {
            EXPECT_FALSE(up.has_value()) << Utf16ToUtf8(c.text);
        } else {
            ASSERT_TRUE(up.has_value()) << Utf16ToUtf8(c.text);
            EXPECT_EQ(*up, std::u16string(c.up)) << Utf16ToUtf8(c.text);
        }
    }
}

}  // namespace
}  // namespace kavo::gui
