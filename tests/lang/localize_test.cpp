/*
 * Tests how menu and dialog texts are replaced from a CMUI. PopupLookupId maps a popup's depth and
 * the id it is reached by to the id its text is stored under. MenuItemText and PopupItemText
 * return a translation, or nullopt to leave the item as it is. DialogText does the same for dialog
 * controls.
 */
#include "lang/localize.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace kavo {
namespace {

TEST(Localize, PopupLookupIdByDepth) {
    // Depth 1 keeps the id and each further level subtracts one, up to depth 3. Depth 0, depth 4
    // and id 1 at depth 3 give nullopt.
    EXPECT_EQ(PopupLookupId(1, 40004), 40004);
    EXPECT_EQ(PopupLookupId(2, 40027), 40026);
    EXPECT_EQ(PopupLookupId(3, 40027), 40025);
    EXPECT_EQ(PopupLookupId(4, 40027), std::nullopt);
    EXPECT_EQ(PopupLookupId(0, 40027), std::nullopt);
    EXPECT_EQ(PopupLookupId(3, 1), std::nullopt);
}

TEST(Localize, MenuItems) {
    CMUI l;
    l.SetCommandText(40005, u"Ö&ffnen");
    l.SetCommandText(40004, u"&Pfad öffnen\tStrg+Eingabe");
    l.SetCommandText(40081, u"(Leer)");
    l.SetPopupText(40004, u"&Datei");
    struct Case {
        uint16_t id;
        const char16_t* current;
        const char16_t* expected;  // null: left as it is
    };
    // A translation without a tab keeps the current item's text after its tab, so "\tCtrl+O"
    // survives. A translation with its own tab replaces the whole text. The same id 40081 is left
    // alone when its current text is "&1 Video", and an id with no entry gives nullopt.
    const Case cases[] = {
        {40005, u"&Open\tCtrl+O", u"Ö&ffnen\tCtrl+O"},
        {40005, u"&Open", u"Ö&ffnen"},
        {40004, u"Op&en Path\tCtrl+E", u"&Pfad öffnen\tStrg+Eingabe"},
        {40081, u"(Empty)", u"(Leer)"},
        {40081, u"&1 Video", nullptr},
        {40006, u"&Properties", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<std::u16string> text = MenuItemText(l, c.id, c.current);
        ASSERT_EQ(text.has_value(), c.expected != nullptr) << c.id;
        if (c.expected) {
            EXPECT_EQ(*text, c.expected);
        }
    }
    EXPECT_EQ(PopupItemText(l, 1, 40004), u"&Datei");
    // Depth 2 looks one id lower, so 40005 finds the text stored for 40004, while depth 1 with
    // 40005 finds nothing.
    EXPECT_EQ(PopupItemText(l, 2, 40005), u"&Datei");
    EXPECT_EQ(PopupItemText(l, 1, 40005), std::nullopt);
}

TEST(Localize, DialogTexts) {
    CMUI l;
    l.SetIdText(1109, u"Schließen");
    EXPECT_EQ(DialogText(l, 1109), u"Schließen");
    EXPECT_EQ(DialogText(l, 1110), std::nullopt);
}

}  // namespace
}  // namespace kavo
