/*
 * Tests RecentList, a history of at most 16 entries with the newest first. Added text is trimmed,
 * blank text is ignored, and an entry added again moves to the front. Entries with a leading '*'
 * are pinned and never pushed out. Also covered are the numbered menu texts that NumberedItems
 * builds, and a round trip through Settings with Save and Load.
 */
#include "gui/commands/recent_list.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/commands/commands.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

TEST(RecentList, AddMovesAndDrops) {
    RecentList list(kRecentSearches);
    // Seventeen adds into a 16-entry list push out search1, the first one added. The spaces around
    // each text are trimmed before it is stored.
    for (int i = 1; i <= 17; ++i) {
        list.Add(u"  search" + ToDecimal(i) + u" ");
    }
    ASSERT_EQ(list.Items().size(), 16u);
    EXPECT_EQ(list.Items().front(), u"search17");
    EXPECT_EQ(list.Items().back(), u"search2");  // the oldest fell out
    // search9 is already in the list, so it moves to the front and the size stays at 16.
    list.Add(u"search9");
    EXPECT_EQ(list.Items().front(), u"search9");
    EXPECT_EQ(list.Items().size(), 16u);
    list.Add(u"   ");
    EXPECT_EQ(list.Items().size(), 16u);
}

TEST(RecentList, PinnedEntriesSurvive) {
    RecentList list(kRecentOpened);
    list.Add(u"C:\\free");
    // One free entry plus 15 pinned ones fill the list. The next unpinned add can only push out
    // C:\free.
    for (int i = 0; i < 15; ++i) {
        list.Add(u"*C:\\pinned" + ToDecimal(i));
    }
    list.Add(u"C:\\new");
    ASSERT_EQ(list.Items().size(), 16u);
    EXPECT_EQ(list.Items().front(), u"C:\\new");
    for (const std::u16string& e : list.Items()) {
        EXPECT_NE(e, u"C:\\free");
    }
    // Re-adding a pinned entry without its pin moves it and keeps the pin.
    list.Add(u"C:\\pinned3");
    EXPECT_EQ(list.Items().front(), u"*C:\\pinned3");
    // Every entry pinned: nothing falls out and the list never outgrows its 16 menu ids.
    ASSERT_EQ(list.Items()[1], u"C:\\new");
    // Removing C:\new leaves 15 pinned entries, and one more pinned add makes all 16 pinned. After
    // that an unpinned add is refused outright, and the list stays exactly as it was.
    list.RemoveAt(1);
    list.Add(u"*C:\\last");
    ASSERT_EQ(list.Items().size(), 16u);
    const std::vector<std::u16string> pinned = list.Items();
    list.Add(u"C:\\another");
    EXPECT_EQ(list.Items(), pinned);
}

TEST(RecentList, NumberedMenuTexts) {
    const std::vector<std::u16string> entries = {u"a&b", u"2", u"3", u"4",  u"5",  u"6",
                                                 u"7",   u"8", u"9", u"10", u"11", u"12"};
    // Mnemonics run 1 to 9, then 0, then letters A and B. A literal '&' is doubled so it is not
    // taken as a mnemonic. The third argument, 11, marks entry 11 as "(Default)".
    const std::vector<std::u16string> items = NumberedItems(entries, 16, 11);
    ASSERT_EQ(items.size(), 12u);
    EXPECT_EQ(items[0], u"&1 a&&b");
    EXPECT_EQ(items[8], u"&9 9");
    EXPECT_EQ(items[9], u"&0 10");
    EXPECT_EQ(items[10], u"&A 11");  // the 11th
    EXPECT_EQ(items[11], u"&B 12 (Default)");
    // The second argument caps the count, so 12 entries give 8 items.
    EXPECT_EQ(NumberedItems(entries, 8).size(), 8u);
    EXPECT_TRUE(NumberedItems({}, 16).empty());
}

TEST(RecentList, SavedAndLoaded) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    RecentList list(kRecentSearches);
    list.Add(u"one");
    list.Add(u"two");
    // Save writes to the ini file in the temporary folder, and a fresh list loads it back, still
    // newest first.
    list.Save(s);
    RecentList again(kRecentSearches);
    again.Load(s);
    EXPECT_EQ(again.Items(), (std::vector<std::u16string>{u"two", u"one"}));
}

}  // namespace
}  // namespace kavo::gui
