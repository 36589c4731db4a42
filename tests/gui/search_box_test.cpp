// The search box's logic that needs no window: colouring, completion, the popup rows, word
// moves, the undo history, the context menu.
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/search_box/ac_list.h"
#include "gui/search_box/query_colour.h"
#include "gui/search_box/search_box_model.h"

namespace kavo::gui {
namespace {

using C = QueryColour;
using Strings = std::vector<std::u16string>;

// Each span gives start, length, colour and a flag. The flag is set on group brackets and clear on
// '!' and every other span. The '>' inside "/size:>1mb" belongs to the switch and is not a
// bracket. A quoted path is coloured without its quotes, 17 units from 1. An unquoted path runs on
// past the space to "x" and stops before " abc". A lone '@' or a trailing '!' gets no colour.
TEST(ColourQuery, Table) {
    struct Case {
        std::u16string text;
        std::vector<ColourSpan> spans;
    } cases[] = {
        {u"<foo|bar> /size:>1mb d:\\docs\\ @name",
         {{0, 1, C::kGroup, true},
          {4, 1, C::kBar, false},
          {8, 1, C::kGroup, true},
          {10, 10, C::kSwitch, false},
          {21, 8, C::kPath, false},
          {30, 5, C::kNamedSearch, false}}},
        {u"!<a b>", {{0, 1, C::kGroup, false}, {1, 1, C::kGroup, true}, {5, 1, C::kGroup, true}}},
        {u"x | ! <y>",
         {{2, 1, C::kBar, false},
          {4, 1, C::kGroup, false},
          {6, 1, C::kGroup, true},
          {8, 1, C::kGroup, true}}},
        // Groups are coloured inside, at any depth.
        {u"<a <@x /f>>",
         {{0, 1, C::kGroup, true},
          {3, 1, C::kGroup, true},
          {4, 2, C::kNamedSearch, false},
          {7, 2, C::kSwitch, false},
          {9, 1, C::kGroup, true},
          {10, 1, C::kGroup, true}}},
        {u"<unclosed /d", {{0, 1, C::kGroup, true}, {10, 2, C::kSwitch, false}}},
        {u"\"c:\\program files\\\" x|y", {{1, 17, C::kPath, false}, {21, 1, C::kBar, false}}},
        {u"c:\\Program Files\\x abc", {{0, 18, C::kPath, false}}},
        // A backslash in the first two units alone is no folder term.
        {u"ab\\c c: \\x a:b",
         {{0, 4, C::kPath, false}, {5, 2, C::kPath, false}, {11, 3, C::kPath, false}}},
        {u"@ x @", {}},
        {u"plain words!", {}},
        {u"", {}},
        {u"<>", {{0, 1, C::kGroup, true}, {1, 1, C::kGroup, true}}},
    };
    // Spans come back in text order.
    for (const Case& c : cases) {
        EXPECT_EQ(ColourQuery(c.text), c.spans) << Utf16ToUtf8(c.text);
    }
    EXPECT_EQ(ColourRgb(C::kGroup), 0x00C000u);
    EXPECT_EQ(ColourRgb(C::kPath), 0xFF0000u);  // blue, stored as 0x00BBGGRR
    EXPECT_EQ(ColourRgb(C::kNamedSearch), 0x0000FFu);
    EXPECT_EQ(ColourRgb(C::kSwitch), 0x0080FFu);
    EXPECT_EQ(ColourRgb(C::kBar), 0xFF00FFu);
}

TEST(ColourQuery, DeepGroupsStayInsideTheText) {
    const std::u16string deep = std::u16string(300, u'<') + u"x" + std::u16string(300, u'>');
    const std::vector<ColourSpan> spans = ColourQuery(deep);
    // Only the first kMaxColourDepth levels are coloured, each as one opening and one closing
    // bracket, and none of the spans reach past the end of the text.
    EXPECT_EQ(spans.size(), 2u * kMaxColourDepth);
    for (const ColourSpan& s : spans) {
        EXPECT_LE(s.start + s.length, deep.size());
    }
}

TEST(Completion, TriggerAndRows) {
    const std::unique_ptr<IAcSource> switches = MakeSwitchAcSource();
    // The empty name is listed only while nothing follows the '@'. Any typed prefix filters it
    // out.
    const CSimpleAcSource named({u"Music", u"Movies", u""});
    struct Case {
        std::u16string text;
        size_t caret;
        char16_t trigger;
        Strings rows;
    } cases[] = {
        {u"/s", 2, u'/', {u"size", u"sort"}},
        {u"/S", 2, u'/', {u"size", u"sort"}},
        {u"/d", 2, u'/', {u"date", u"d", u"dup"}},
        {u"/dup", 4, u'/', {}},  // typed in full
        {u"/hid", 4, u'/', {u"hidden"}},
        {u"/x", 2, u'/', {}},
        {u"x <a|/o", 7, u'/', {u"online", u"offline"}},
        {u"c:/s", 4, u'/', {}},  // not after a space, '<' or '|'
        {u"/s x", 4, u'/', {}},  // a space before the caret
        {u"/s x", 2, u'/', {u"size", u"sort"}},
        {u"x @", 3, u'@', {u"Music", u"Movies", u""}},
        {u"x @m", 4, u'@', {u"Music", u"Movies"}},
        {u"x @MU", 5, u'@', {u"Music"}},
        {u"x @music", 8, u'@', {}},
        {u"a@", 2, u'@', {}},
        {u"@", 1, u'@', {u"Music", u"Movies", u""}},
        {u"", 0, u'@', {}},
    };
    for (const Case& c : cases) {
        const IAcSource& source =
            c.trigger == u'/' ? *switches : static_cast<const IAcSource&>(named);
        // Matching ignores case and keeps the source's order, so "/d" lists date, d, dup. A word
        // typed in full gives no rows. The trigger counts only at the start or after a space, '<'
        // or '|', and the caret must still be inside that word.
        EXPECT_EQ(CompletionRows(source, c.text, c.caret, c.trigger), c.rows)
            << Utf16ToUtf8(c.text);
    }
}

TEST(Completion, ChoosingARowReplacesTheWord) {
    struct Case {
        std::u16string text;
        size_t caret;
        char16_t trigger;
        std::u16string choice;
        std::u16string result;
        size_t result_caret;
    } cases[] = {
        {u"/s", 2, u'/', u"size", u"/size:", 6},
        {u"/hid", 4, u'/', u"hidden", u"/hidden", 7},
        {u"a /of b", 4, u'/', u"offline", u"a /offline b", 10},
        {u"x /s:10m y", 4, u'/', u"sort", u"x /sort: y", 8},
        {u"<@mu|b>", 4, u'@', u"Music", u"<@Music|b>", 7},
        {u"q @", 3, u'@', u"Movies", u"q @Movies", 9},
    };
    for (const Case& c : cases) {
        // The chosen text replaces the whole word from the trigger. Any value after the ':' goes
        // too, so "/s:10m" becomes "/sort:". Switches that take a value get a ':' added and others
        // do not. A '|' ends the word. The caret lands after the inserted text.
        const std::optional<ChosenText> r = ChooseCompletion(c.text, c.caret, c.trigger, c.choice);
        ASSERT_TRUE(r) << Utf16ToUtf8(c.text);
        EXPECT_EQ(r->text, c.result) << Utf16ToUtf8(c.text);
        EXPECT_EQ(r->caret, c.result_caret) << Utf16ToUtf8(c.text);
    }
    // No trigger word is at the caret, so there is nothing to replace and nullopt comes back.
    EXPECT_FALSE(ChooseCompletion(u"abc", 3, u'/', u"size"));
}

TEST(AcListState, KeysMoveTheHighlight) {
    AcListState s;
    // After Reset nothing is highlighted. Down and Up wrap at the ends, and PageUp from row 0
    // stays at 0.
    s.Reset(3);
    const std::pair<AcKey, int> moves[] = {
        {AcKey::kDown, 0}, {AcKey::kDown, 1}, {AcKey::kDown, 2}, {AcKey::kDown, 0},
        {AcKey::kUp, 2},   {AcKey::kHome, 0}, {AcKey::kEnd, 2},  {AcKey::kPageUp, 0},
    };
    for (const auto& [key, row] : moves) {
        s.OnKey(key);
        EXPECT_EQ(s.Highlight(), row);
    }
    s.Reset(3);
    s.OnKey(AcKey::kUp);
    EXPECT_EQ(s.Highlight(), 2);  // from nothing up wraps to the last
    // Tab takes the highlighted row, or the first; Enter the highlighted one, or hides.
    AcKeyResult r = s.OnKey(AcKey::kTab);
    EXPECT_TRUE(r.hide);
    EXPECT_EQ(r.choose, 2);
    s.Reset(3);
    // Tab with nothing highlighted takes row 0.
    EXPECT_EQ(s.OnKey(AcKey::kTab).choose, 0);
    s.Reset(3);
    // Enter with nothing highlighted chooses nothing and only hides the list.
    r = s.OnKey(AcKey::kEnter);
    EXPECT_TRUE(r.hide);
    EXPECT_EQ(r.choose, -1);
    r = s.OnKey(AcKey::kEscape);
    EXPECT_TRUE(r.hide);
    EXPECT_EQ(r.choose, -1);
}

TEST(AcListState, PagesScrollTheListToTheHighlight) {
    AcListState s;
    // Twelve rows are visible. PageDown moves 11 rows from nothing and then 12. It stops at 29
    // with the top at 18 = 30 - 12. PageUp from 29 goes to 17, and the view follows the highlight.
    s.Reset(30);
    const struct {
        AcKey key;
        int row;
        int top;
    } steps[] = {
        {AcKey::kPageDown, 11, 0}, {AcKey::kPageDown, 23, 12}, {AcKey::kPageDown, 29, 18},
        {AcKey::kPageUp, 17, 17},  {AcKey::kHome, 0, 0},       {AcKey::kUp, 29, 18},
        {AcKey::kDown, 0, 0},
    };
    for (const auto& st : steps) {
        s.OnKey(st.key);
        EXPECT_EQ(s.Highlight(), st.row);
        EXPECT_EQ(s.Top(), st.top);
    }
    s.ScrollTo(18);
    // RowAt takes a y offset and a row height and adds the top row. 239 / 20 = 11, so it gives 18
    // + 11 = 29. At 240 the row is past the twelve visible rows, and a negative y is outside too,
    // so both give -1.
    EXPECT_EQ(s.RowAt(0, 20), 18);
    EXPECT_EQ(s.RowAt(239, 20), 29);
    EXPECT_EQ(s.RowAt(240, 20), -1);
    EXPECT_EQ(s.RowAt(-1, 20), -1);
    // Scrolling is clamped between 0 and 30 - 12 = 18.
    s.ScrollBy(5);
    EXPECT_EQ(s.Top(), 18);
    s.ScrollBy(-100);
    EXPECT_EQ(s.Top(), 0);
}

TEST(AcPopup, PlacementAndWheel) {
    AcPlacementInput in;
    in.trigger_right = 100;
    in.edit_top = 30;
    in.edit_bottom = 50;
    in.widest_text = 40;
    in.count = 2;
    in.row_height = 20;
    AcPlacement p = PlaceAcPopup(in);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    EXPECT_EQ(p.width, 60 + 2 * 4 + 3);
    // The height is the row count times the row height plus 2, here 2 * 20 + 2 = 42. More than 12
    // rows show 12 and add a 17-pixel scroll bar to the width.
    EXPECT_EQ(p.height, 42);
    EXPECT_FALSE(p.scroll_bar);
    in.count = 13;
    in.widest_text = 90;
    p = PlaceAcPopup(in);
    EXPECT_TRUE(p.scroll_bar);
    EXPECT_EQ(p.width, 90 + 8 + 3 + 17);
    EXPECT_EQ(p.height, 12 * 20 + 2);
    // Kept on the work area: left of its right edge, above the edit without room below.
    in.count = 2;
    in.widest_text = 40;
    in.work_right = 150;
    // With the work area's right edge at 150, the popup of width 71 is moved to 150 - 71.
    EXPECT_EQ(PlaceAcPopup(in).x, 150 - 71);
    in.edit_top = 500;
    in.edit_bottom = 520;
    in.work_bottom = 540;
    // Below the edit, 520 + 42 would pass the work area's bottom at 540, so the popup opens above
    // the edit's top.
    EXPECT_EQ(PlaceAcPopup(in).y, 500 - 42);
    int acc = 120;
    // With 3 rows per wheel notch of 120, each row takes 40. A positive delta scrolls up, giving
    // negative rows. 50 gives one row and keeps 10 for the next call. Zero rows per notch gives 0.
    EXPECT_EQ(WheelRows(acc, 3), -3);
    acc = -120;
    EXPECT_EQ(WheelRows(acc, 3), 3);
    acc = 50;
    EXPECT_EQ(WheelRows(acc, 3), -1);
    EXPECT_EQ(acc, 10);
    acc = 500;
    EXPECT_EQ(WheelRows(acc, 0), 0);
}

TEST(WordEditing, MovesAndDoubleClicks) {
    // Spaces and backslashes separate words. A caret past the end is clamped to the text length.
    EXPECT_EQ(WordLeft(u"foo bar", 7), 4u);
    EXPECT_EQ(WordLeft(u"foo bar", 4), 0u);
    EXPECT_EQ(WordLeft(u"foo bar  ", 9), 4u);
    EXPECT_EQ(WordLeft(u"d:\\docs\\", 8), 3u);
    EXPECT_EQ(WordLeft(u"d:\\docs\\", 3), 0u);
    EXPECT_EQ(WordLeft(u"", 5), 0u);
    EXPECT_EQ(WordRight(u"foo bar", 0), 4u);
    EXPECT_EQ(WordRight(u"foo bar", 4), 7u);
    EXPECT_EQ(WordRight(u"/size:>1mb x", 1), 6u);
    EXPECT_EQ(WordRight(u"ab", 9), 2u);
    const struct {
        std::u16string text;
        size_t pos;
        TextRange range;
    } clicks[] = {
        {u"<foo|bar> x", 6, {0, 9}},
        {u"<foo|bar> x", 1, {0, 4}},
        {u"a b", 1, {1, 2}},
        {u"d:\\docs\\x", 4, {3, 7}},
        {u"<a<b>>", 3, {0, 6}},
        {u"x>", 0, {0, 2}},
        {u"", 0, {0, 0}},
        {u"abc", 7, {0, 3}},
    };
    for (const auto& c : clicks) {
        // Ranges are start and end offsets, end not included. A double-click inside a group can
        // take the whole group from '<' to its '>', nested groups included. A position past the
        // end gives the whole text.
        EXPECT_EQ(WordAt(c.text, c.pos), c.range) << Utf16ToUtf8(c.text);
    }
}

// Types `s` into the history as the box reports it: key, character, change.
void Type(UndoHistory& h, std::u16string& text, std::u16string_view s) {
    // Each character goes through the same three calls the box makes: key, character, then the
    // recorded text with the caret at its end.
    for (const char16_t c : s) {
        h.OnKey(c == u' ' ? EditKey::kSpace : EditKey::kOther, false);
        h.OnChar(c);
        text += c;
        h.Record(text, text.size(), text.size());
    }
}

TEST(UndoHistory, OneUndoTakesBackAWord) {
    UndoHistory h;
    std::u16string text;
    EXPECT_FALSE(h.CanUndo());
    Type(h, text, u"foo bar");
    // The space is saved with the second word's step, so one undo of "foo bar" leaves "foo" with
    // the caret at 3.
    std::optional<UndoHistory::Entry> e = h.Undo();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, u"foo");
    EXPECT_EQ(UndoHistory::SelectionStart(e->selection), 3u);
    EXPECT_EQ(UndoHistory::SelectionEnd(e->selection), 3u);
    EXPECT_EQ(h.Undo()->text, u"");
    EXPECT_FALSE(h.Undo());
    EXPECT_EQ(h.Redo()->text, u"foo");
    EXPECT_EQ(h.Redo()->text, u"foo bar");
    EXPECT_FALSE(h.Redo());
    // Typing after an undo drops what followed.
    text = h.Undo()->text;
    // Typing after the undo clears the redo list, so "foo bar" is gone for good.
    Type(h, text, u"x");
    EXPECT_FALSE(h.CanRedo());
    EXPECT_EQ(h.Undo()->text, u"foo");
    EXPECT_EQ(h.Undo()->text, u"");
}

TEST(UndoHistory, BoundariesOfKeysAndSpecialCharacters) {
    UndoHistory h;
    std::u16string text;
    Type(h, text, u"foo bar");
    // Backspaces in a row count as one step, so one undo brings back all three characters.
    for (int i = 0; i < 3; ++i) {  // Backspace three times: one step
        h.OnKey(EditKey::kBack, false);
        text.pop_back();
        h.Record(text, text.size(), text.size());
    }
    EXPECT_EQ(text, u"foo ");
    EXPECT_EQ(h.Undo()->text, u"foo bar");
    h.Redo();
    // A caret move starts a new word; '@' and '|' too.
    text = u"ab";
    h.Record(text, 2, 2);
    // The caret move starts a new step, so the "x" typed after it undoes alone.
    h.OnKey(EditKey::kLeft, false);
    Type(h, text, u"x");
    EXPECT_EQ(h.Undo()->text, u"ab");
    h.Redo();
    // '@' and '|' each start a new step, so "@n" and "|m" undo one at a time.
    Type(h, text, u"@n|m");
    EXPECT_EQ(h.Undo()->text, u"abx@n");
    EXPECT_EQ(h.Undo()->text, u"abx");
    // Ctrl+Backspace is a boundary every time; so are a paste and a cut.
    UndoHistory g;
    g.Record(u"a b c", 5, 5);
    // Each Ctrl+Backspace is its own step, and Boundary before the recorded paste keeps it apart
    // as well.
    g.OnKey(EditKey::kBack, true);
    g.Record(u"a b ", 4, 4);
    g.OnKey(EditKey::kBack, true);
    g.Record(u"a ", 2, 2);
    g.Boundary();
    g.Record(u"a pasted", 8, 8);
    EXPECT_EQ(g.Undo()->text, u"a ");
    EXPECT_EQ(g.Undo()->text, u"a b ");
    EXPECT_EQ(g.Undo()->text, u"a b c");
    // Size counts 5 after four Record calls and three undos, so undone entries are still counted.
    EXPECT_EQ(g.Size(), 5u);
}

TEST(SearchBoxMenu, ItemsAndStates) {
    std::vector<uint16_t> ids;
    for (const EditMenuItem& i : SearchBoxMenu()) {
        ids.push_back(i.id);
    }
    // The zeros are separators.
    EXPECT_EQ(ids, (std::vector<uint16_t>{40280, 0, 40281, 40282, 40283, 40284, 0, 40285}));
    // Items carry a language key along with their English text.
    EXPECT_EQ(std::u16string(SearchBoxMenu()[0].text_key), u"search_box.undo");
    EXPECT_EQ(std::u16string(SearchBoxMenu()[7].text), u"Select &All");
    EditMenuState s;
    // With no flags set, only Select All is on. With every flag set, Select All turns off and the
    // others turn on.
    EXPECT_FALSE(SearchBoxMenuEnabled(kCmdBoxUndo, s));
    EXPECT_FALSE(SearchBoxMenuEnabled(kCmdBoxCopy, s));
    EXPECT_FALSE(SearchBoxMenuEnabled(kCmdBoxPaste, s));
    EXPECT_TRUE(SearchBoxMenuEnabled(kCmdBoxSelectAll, s));
    s = {true, true, true, true};
    EXPECT_TRUE(SearchBoxMenuEnabled(kCmdBoxUndo, s));
    EXPECT_TRUE(SearchBoxMenuEnabled(kCmdBoxCut, s));
    EXPECT_TRUE(SearchBoxMenuEnabled(kCmdBoxDelete, s));
    EXPECT_TRUE(SearchBoxMenuEnabled(kCmdBoxPaste, s));
    EXPECT_FALSE(SearchBoxMenuEnabled(kCmdBoxSelectAll, s));
    // A CR LF pair becomes one space, and a tab or a lone LF also becomes one space.
    EXPECT_EQ(PlainPasteText(u"a\r\nb\tc\n"), u"a b c ");
}

}  // namespace
}  // namespace kavo::gui
