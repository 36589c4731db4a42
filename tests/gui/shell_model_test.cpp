/*
 * Tests the parts of the shell integration that need no Windows calls: which of the program's own
 * context-menu entries appear for given facts and their texts, the byte layouts of a file drop and
 * an item id list array with their parsers, and the jump list built from recent searches. Each
 * builder is checked against its parser by a round trip, and each layout parser is also fed
 * damaged bytes.
 */
#include "gui/shell/shell_model.h"

#include <gtest/gtest.h>

namespace kavo::gui {
namespace {

// Keeps only the command ids so that menu order compares as plain numbers.
std::vector<uint16_t> Ids(const std::vector<OwnEntry>& entries) {
    std::vector<uint16_t> ids;
    for (const OwnEntry& e : entries) {
        ids.push_back(e.id);
    }
    return ids;
}

TEST(ShellModel, OwnEntriesInMenuOrder) {
    struct Case {
        ShellMenuFacts facts;
        std::vector<uint16_t> ids;
    };
    // The first field of ShellMenuFacts is the item count, the number the failure message prints;
    // kShellOpenPath and kShellCopyFullName appear in every case, while the entries around them
    // depend on the other facts.
    const Case cases[] = {
        {{1, true, false, false, false},
         {kShellOpenPath, kShellSearchContainingFolder, kShellCopyFullName}},
        {{1, true, true, true, true},
         {kShellFindDuplicates, kShellOpenPath, kShellUnhide, kShellLocateInTree,
          kShellCopyFullName}},
        {{1, false, true, true, true}, {kShellOpenPath, kShellCopyFullName}},  // record unknown
        {{3, true, true, false, true}, {kShellOpenPath, kShellCopyFullName}},
        {{3, true, false, true, false}, {kShellOpenPath, kShellUnhide, kShellCopyFullName}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Ids(OwnEntries(c.facts)), c.ids) << c.facts.items;
    }
    // The same entry's text depends on the count: one item gives "item(s)", two give "items".
    EXPECT_EQ(OwnEntries({1, true, false, true, false})[1].text, u"Unhide selected item(s)");
    EXPECT_EQ(OwnEntries({2, true, false, true, false})[1].text, u"Unhide selected items");
    EXPECT_EQ(OwnEntryHelp(kShellOpenPath), u"Show selected item(s) in Windows Explorer");
    // An id without help text gives an empty string, not an error.
    EXPECT_EQ(OwnEntryHelp(kShellUnhide), u"");
}

TEST(ShellModel, DropFilesAndIdListsParseBack) {
    const std::vector<std::u16string> paths = {u"C:\\a b\\[x].txt", u"D:\\\u00e9t\u00e9"};
    const std::vector<uint8_t> drop = MakeDropFiles(paths);
    // The round trip must keep spaces, brackets and non-ASCII letters.
    EXPECT_EQ(ReadDropFiles(drop), paths);
    EXPECT_TRUE(ReadDropFiles(MakeDropFiles({})).empty());
    std::vector<uint8_t> cut = drop;
    cut.resize(cut.size() - 4);  // no closing zeros
    // A list missing its closing zeros is rejected whole rather than read in part.
    EXPECT_TRUE(ReadDropFiles(cut).empty());
    // Two item id lists of one and two items.
    const std::vector<std::vector<uint8_t>> items = {{4, 0, 'a', 'b', 0, 0},
                                                     {3, 0, 'x', 5, 0, 1, 2, 3, 0, 0}};
    // In the lists above each item begins with a two-byte little-endian size that counts those two
    // bytes, so {4,0,'a','b'} is one item, {3,0,'x'} and {5,0,1,2,3} are two, and a zero size ends
    // a list.
    const std::vector<uint8_t> cida = MakeIdListArray(items);
    const std::vector<std::vector<uint8_t>> back = ReadIdListArray(cida);
    // The array read back starts with the parent list, here the empty desktop list, then one list
    // per item, hence three.
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0], (std::vector<uint8_t>{0, 0}));  // the desktop
    EXPECT_EQ(back[1], items[0]);
    EXPECT_EQ(back[2], items[1]);
    std::vector<uint8_t> bad = cida;
    // Raising the item count in the first byte to 200 makes the header claim more offsets than the
    // data holds.
    bad[0] = 200;  // more items than offsets
    EXPECT_TRUE(ReadIdListArray(bad).empty());
}

TEST(ShellModel, JumpListItemsAreOneQuotedArgument) {
    const std::vector<std::u16string> recent = {u"@Video", u"report 2015", u"--dbdir X",
                                                u"C:\\dir\\", u"gone"};
    const std::vector<std::u16string> removed = {u"gone"};
    // Searches named in removed are skipped, so five recent searches give four items.
    const std::vector<JumpItem> items = JumpListItems(recent, removed);
    ASSERT_EQ(items.size(), 4u);
    // A search starting with '@' is passed after a tab, which SearchTextOfArgument strips again.
    EXPECT_EQ(items[0], (JumpItem{u"@Video", u"--search \"\t@Video\""}));
    EXPECT_EQ(items[1], (JumpItem{u"report 2015", u"--search \"report 2015\""}));
    EXPECT_EQ(items[2], (JumpItem{u"--dbdir X", u"--search \"--dbdir X\""}));
    // The trailing backslash is doubled so the closing quote is not read as escaped.
    EXPECT_EQ(items[3], (JumpItem{u"C:\\dir\\", u"--search \"C:\\dir\\\\\""}));
    EXPECT_EQ(SearchTextOfArgument(u"\t@Video"), u"@Video");
    EXPECT_EQ(QuoteArgument(u"a\"b"), u"\"a\\\"b\"");
    EXPECT_EQ(QuoteArgument(u"plain"), u"plain");
    // An empty argument is quoted so it still counts as one argument.
    EXPECT_EQ(QuoteArgument(u""), u"\"\"");
}

// The user's removals leave the recent searches; the rest is committed.
TEST(ShellModel, JumpListRefreshDropsWhatTheUserRemoved) {
    struct Recorder : IJumpListSink {
        std::vector<std::u16string> removed;
        std::vector<std::vector<JumpItem>> commits;
        // RefreshJumpList first asks Begin for the user's removals and drops them from recent
        // before committing.
        std::vector<std::u16string> Begin() override { return removed; }
        void Commit(const std::vector<JumpItem>& items) override { commits.push_back(items); }
    } sink;
    sink.removed = {u"b"};
    std::vector<std::u16string> recent = {u"a", u"b", u"c"};
    RefreshJumpList(sink, recent);
    EXPECT_EQ(recent, (std::vector<std::u16string>{u"a", u"c"}));
    ASSERT_EQ(sink.commits.size(), 1u);
    ASSERT_EQ(sink.commits[0].size(), 2u);
    EXPECT_EQ(sink.commits[0][1].title, u"c");
    recent.clear();
    sink.removed.clear();
    RefreshJumpList(sink, recent);  // no recent searches: an empty list is committed
    // Each refresh commits once, so the second commit is the empty one.
    EXPECT_TRUE(sink.commits[1].empty());
}

TEST(ShellModel, CutPathsAreKnown) {
    // A path starting with the ellipsis character counts as cut; a plain drive path does not.
    EXPECT_TRUE(IsCutPath(u"\u2026\\tail\\name.txt"));
    EXPECT_FALSE(IsCutPath(u"C:\\name.txt"));
}

}  // namespace
}  // namespace kavo::gui
