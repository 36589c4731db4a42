#include "gui/search_box/named_search_insert.h"

#include <gtest/gtest.h>

namespace kavo::gui {
namespace {

TEST(NamedSearchInsert, CompletesOrInsertsAtTheCaret) {
    struct Case {
        BoxText before;
        BoxText after;
    };
    const Case cases[] = {
        {{u"@Vid", 4, 4}, {u"@Video", 6, 6}},               // the word being typed
        {{u"abc @Vi|x", 7, 7}, {u"abc @Video|x", 10, 10}},  // up to the next '|'
        {{u"@Vi other", 2, 2}, {u"@Video other", 6, 6}},    // caret inside the word
        {{u"abc", 3, 3}, {u"abc @Video", 10, 10}},          // a space keeps it apart
        {{u"abc ", 4, 4}, {u"abc @Video", 10, 10}},
        {{u"a|", 2, 2}, {u"a|@Video", 8, 8}},
        {{u"", 0, 0}, {u"@Video", 6, 6}},
        {{u"*@x", 1, 1}, {u"* @Video@x", 8, 8}},        // '*' ends the look-back
        {{u"one two", 4, 7}, {u"one @Video", 10, 10}},  // a selection is replaced
        {{u"x@", 2, 2}, {u"x@Video", 7, 7}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(InsertNamedSearch(c.before, u"Video"), c.after)
            << std::string(c.before.text.begin(), c.before.text.end());
    }
}

}  // namespace
}  // namespace kavo::gui
