#include "gui/commands/recent_list.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

TEST(RecentList, AddMovesAndDrops) {
    RecentList list(kRecentSearches);
    for (int i = 1; i <= 17; ++i) {
        list.Add(u"  search" + ToDecimal(i) + u" ");
    }
    ASSERT_EQ(list.Items().size(), 16u);
    EXPECT_EQ(list.Items().front(), u"search17");
    EXPECT_EQ(list.Items().back(), u"search2");  // the oldest fell out
    list.Add(u"search9");
    EXPECT_EQ(list.Items().front(), u"search9");
    EXPECT_EQ(list.Items().size(), 16u);
    list.Add(u"   ");
    EXPECT_EQ(list.Items().size(), 16u);
}

TEST(RecentList, PinnedEntriesSurvive) {
    RecentList list(kRecentOpened);
    list.Add(u"C:\\free");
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
}

TEST(RecentList, MenuLabels) {
    EXPECT_EQ(RecentList::MenuLabel(0, u"a&b"), u"&1 a&&b");
    EXPECT_EQ(RecentList::MenuLabel(8, u"x"), u"&9 x");
    EXPECT_EQ(RecentList::MenuLabel(10, u"x"), u"&A x");
    EXPECT_EQ(RecentList::MenuLabel(11, u"x", true), u"&B x (Default)");
}

TEST(RecentList, SavedAndLoaded) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    RecentList list(kRecentSearches);
    list.Add(u"one");
    list.Add(u"two");
    list.Save(s);
    RecentList again(kRecentSearches);
    again.Load(s);
    EXPECT_EQ(again.Items(), (std::vector<std::u16string>{u"two", u"one"}));
}

}  // namespace
}  // namespace kavo::gui
