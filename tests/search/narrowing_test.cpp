#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "search/narrowing.h"
#include "search/search_engine.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

TEST(Narrowing, WhichQueriesSearchWithinWhich) {
    struct Case {
        std::u16string before;
        std::u16string after;
        bool narrows;
    } cases[] = {
        {u"r", u"re", true},
        {u"re", u"rep", true},
        {u"rep", u"report", true},
        {u"re", u"are", true},
        {u"Re", u"rEp", true},
        {u"re", u"re port", true},
        {u"re port", u"report", true},  // "report" holds both terms
        {u"re", u"re", true},
        {u"re", u"r", false},
        {u"re port", u"re", false},
        {u"re", u"x", false},
        {u"c:\\x re", u"c:\\x rep", true},
        {u"c:\\x re", u"d:\\x rep", false},
        {u"re", u"c:\\x rep", false},       // another folder part: not judged
        {u"re /sort:size", u"rep", false},  // the earlier records are not in walker order
        {u"re", u"rep /sort:size", true},
        {u"r*", u"re", false},
        {u"r", u"re*", false},
        {u"r", u"r|e", false},
        {u"r", u"re /f", false},
        {u"r", u"@re", false},
        {u"r", u"<re>", false},
        {u"", u"r", false},
        {u"*", u"r", false},
        {u"r", u"re/hidden", false},  // another hidden rule
    };
    for (const Case& c : cases) {
        const std::optional<NarrowingKey> before = NarrowingKeyOf(c.before, false);
        const std::optional<NarrowingKey> after = NarrowingKeyOf(c.after, false);
        const bool narrows = before && after && Narrows(*before, *after);
        EXPECT_EQ(narrows, c.narrows) << Utf16ToUtf8(c.before) << " -> " << Utf16ToUtf8(c.after);
    }
    // The children of a folder are listed, not searched.
    EXPECT_FALSE(NarrowingKeyOf(u"c:\\x", true));
    EXPECT_FALSE(NarrowingKeyOf(u"\\", false));
}

// A database of random short names, a few hidden. Most names share none of the letters the
// tests type, so that the results stay small beside the name list, as they do in practice
// (a large result is not searched within: the whole walk is cheaper).
std::unique_ptr<LoadedDatabase> RandomDatabase(const std::u16string& folder) {
    std::mt19937 rng(11);
    const std::u16string typed_letters = u"aeioprt._ ";
    const std::u16string other_letters = u"bcdfghklmnsuvwy";
    std::vector<test::Item> items = {{u"C:"}, {u"D:"}};
    std::vector<std::u16string> folders = {u"C:", u"D:"};
    for (int i = 0; i < 24000; ++i) {
        const std::u16string& alphabet = i % 4 == 0 ? typed_letters : other_letters;
        std::u16string name;
        const int len = 1 + static_cast<int>(rng() % 8);
        for (int k = 0; k < len; ++k) {
            name += alphabet[rng() % alphabet.size()];
        }
        if (rng() % 3 == 0) {
            name[0] = static_cast<char16_t>(name[0] - 32 * (name[0] >= u'a' && name[0] <= u'z'));
        }
        const std::u16string path = folders[rng() % folders.size()] + u"\\" + name;
        const bool is_folder = rng() % 6 == 0;
        items.push_back({is_folder ? path + u"\\" : path, static_cast<int32_t>(rng() % 100000),
                         static_cast<uint32_t>(rng())});
        if (is_folder && folders.size() < 300) {
            folders.push_back(path);
        }
    }
    auto db = test::MakeDatabase(folder, items);
    for (int32_t r = 0; r < db->RecordCount(); r += 53) {
        db->SetHidden(r, kHiddenByUser);
    }
    return db;
}

std::vector<int32_t> FreshSearch(const LoadedDatabase& db, const std::u16string& query) {
    NopFileListSourceChangeListener nop;
    SearchEngine engine(&db, &nop);
    engine.Initialize();
    engine.StartSearch(query, false);
    return engine.Snapshot()->records;
}

TEST(Narrowing, SearchesWithinGiveTheWholeSearchesResultsInTheirOrder) {
    test::TempFolder dir;
    auto db = RandomDatabase(dir.Path());
    NopFileListSourceChangeListener nop;
    SearchEngine engine(db.get(), &nop);
    engine.Initialize();
    // What a user types, one key at a time; "!" marks a change of the hidden marks there.
    const std::vector<std::u16string> typed = {
        u"r",
        u"re",
        u"rep",
        u"repo",
        u"rep",
        u"re",
        u"re ",
        u"re p",
        u"re pt",
        u"e",
        u"e /sort:size",
        u"e. /sort:size",
        u"e.t /sort:size",
        u"a",
        u"a!",
        u"at",
        u"c:\\",
        u"c:\\ o",
        u"c:\\ op",
        u"o",
        u"op",
        u"op.",
        u"p",
        u"p /hidden",
        u"pa /hidden",
        u"*",
        u"a",
        u"ai",
        u"ai /f",
        u"ai o",
        u"Ai O",
    };
    int narrowed = 0;
    for (std::u16string query : typed) {
        if (!query.empty() && query.back() == u'!') {
            query.pop_back();
            // A hidden record that the query finds shown again: the earlier result lacks it.
            bool shown = false;
            for (const int32_t r : FreshSearch(*db, query + u" /hidden")) {
                if (db->IsHidden(r) && !shown) {
                    db->Unhide(r);
                    shown = true;
                }
            }
            ASSERT_TRUE(shown) << Utf16ToUtf8(query);
        }
        engine.StartSearch(query, false);
        const std::shared_ptr<const ResultSnapshot> s = engine.Snapshot();
        EXPECT_EQ(s->records, FreshSearch(*db, query)) << Utf16ToUtf8(query);
        EXPECT_TRUE(s->complete);
        narrowed += s->narrowed ? 1 : 0;
    }
    EXPECT_GE(narrowed, 13);  // the table searches within results
    // A sort of the result or results set from outside keep nothing stale.
    engine.StartSearch(u"t", false);
    engine.SortSingle(kSortSize, false);
    engine.StartSearch(u"ti", false);
    EXPECT_EQ(engine.Snapshot()->records, FreshSearch(*db, u"ti"));
    const int32_t one = 5;
    engine.SetResults(&one, 1);
    engine.StartSearch(u"tio", false);
    EXPECT_EQ(engine.Snapshot()->records, FreshSearch(*db, u"tio"));
}

TEST(Narrowing, QueriesTypedFasterThanTheSearchesEndWithTheWholeResult) {
    // Searches on the engine's thread, each stopped by the next: a stopped part is never
    // searched within, and the last result is whole.
    test::TempFolder dir;
    auto db = RandomDatabase(dir.Path());
    NopFileListSourceChangeListener nop;
    SearchEngine engine(db.get(), &nop);
    engine.Initialize();
    for (int round = 0; round < 20; ++round) {
        for (const std::u16string query : {u"r", u"re", u"rep", u"e", u"ep", u"ep.", u"p"}) {
            engine.StartSearch(query, /*on_own_thread=*/true);
        }
        engine.WaitIdle();
        const std::shared_ptr<const ResultSnapshot> s = engine.Snapshot();
        EXPECT_EQ(s->query, u"p");
        EXPECT_TRUE(s->complete);
        EXPECT_EQ(s->records, FreshSearch(*db, u"p"));
    }
}

}  // namespace
}  // namespace kavo
