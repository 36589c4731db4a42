// The main window's logic that needs no window: columns and widths, header sorts, group
// marks, zoom, placement, search delay, start arguments, key routing, commands, layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "gui/commands/commands.h"
#include "gui/commands/key_routing.h"
#include "gui/list/columns.h"
#include "gui/list/row_cache.h"
#include "gui/list/sort_keys.h"
#include "gui/window/layout.h"
#include "gui/window/window_state.h"

namespace kavo::gui {
namespace {

// Ids are kept in their listed order, and out-of-range, negative, non-numeric and repeated ids are
// dropped. The default {0, 1, 4, 2} is used when the text is empty or nothing valid remains, as
// with 13,99.
TEST(Columns, ShownColumnsSetting) {
    struct Case {
        const char16_t* value;
        std::vector<int> shown;
    } cases[] = {
        {u"", {0, 1, 4, 2}},      {u"0,1,4,2", {0, 1, 4, 2}},       {u"0,12,-1,x,3", {0, 3}},
        {u"13,99", {0, 1, 4, 2}}, {u"0,7,7,10,11", {0, 7, 10, 11}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseShownColumns(c.value), c.shown) << std::string(c.value, c.value + 0);
    }
    // FormatShownColumns comma-joins the ids. ExtrasMask sets one bit per column needing extra
    // data: here columns 3 and 10 give the type and hash bits, and column 0 adds none.
    EXPECT_EQ(FormatShownColumns({0, 7, 10}), u"0,7,10");
    EXPECT_EQ(ExtrasMask({0, 3, 10}), kExtraType | kExtraHash);
}

// Each comma field gives one entry. Zero, non-numeric text and anything above 32767 give nullopt,
// while 32767 itself is kept.
TEST(Columns, WidthsSetting) {
    const std::vector<std::optional<int>> w = ParseColumnWidths(u"250,0,40000,115,x,1200,32767");
    ASSERT_EQ(w.size(), 7u);
    EXPECT_EQ(w[0], 250);
    EXPECT_FALSE(w[1].has_value());  // 0 and 40000 leave the column as it is
    EXPECT_FALSE(w[2].has_value());
    EXPECT_EQ(w[3], 115);
    EXPECT_FALSE(w[4].has_value());
    EXPECT_EQ(w[5], 1200);  // wide columns of a wide window come back
    EXPECT_EQ(w[6], 32767);
    // Widths are scaled to fill the total: 100 and 300 sum to 400, so scaling to 800 doubles them
    // to 200 and 600. Three 100s into 301 give the leftover 1 to the last column.
    EXPECT_EQ(StretchColumns({100, 300}, 800), (std::vector<int>{200, 600}));
    EXPECT_EQ(StretchColumns({100, 100, 100}, 301), (std::vector<int>{100, 100, 101}));
}

// ApplyHeaderClick edits the keys in place and returns whether they changed; ctrl selects adding a
// key rather than replacing them.
TEST(SortKeys, HeaderClicks) {
    std::vector<SortKey> keys = DefaultSortKeys();
    // Name again: the direction flips.
    ASSERT_TRUE(ApplyHeaderClick(keys, kColName, false));
    // So the default keys start with name ascending.
    EXPECT_FALSE(keys[0].ascending);
    // Another column replaces the keys with its default direction (size: descending).
    ASSERT_TRUE(ApplyHeaderClick(keys, kColSize, false));
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].key, kSortSize);
    EXPECT_FALSE(keys[0].ascending);
    // Ctrl adds a second key; Ctrl on a key moves it last and flips it, twice.
    ASSERT_TRUE(ApplyHeaderClick(keys, kColExt, true));
    ASSERT_TRUE(ApplyHeaderClick(keys, kColSize, true));
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].key, kSortExt);
    EXPECT_EQ(keys[1].key, kSortSize);
    EXPECT_TRUE(keys[1].ascending);
    ASSERT_TRUE(ApplyHeaderClick(keys, kColSize, true));
    EXPECT_EQ(keys[1].key, kSortSize);
    EXPECT_FALSE(keys[1].ascending);
    // A column without an order changes nothing.
    const std::vector<SortKey> before = keys;
    EXPECT_FALSE(ApplyHeaderClick(keys, kColType, false));
    EXPECT_FALSE(ApplyHeaderClick(keys, kColRowNumber, true));
    EXPECT_EQ(keys, before);
    // The keys are written in order, '+' for ascending and '-' for descending. ParseSortText reads
    // back two keys, and the default keys write no term at all.
    EXPECT_EQ(SortTermOfKeys(keys), u"/sort:ext+size-");
    EXPECT_EQ(ParseSortText(SortTermOfKeys(keys)).size(), 2u);
    EXPECT_EQ(SortTermOfKeys(DefaultSortKeys()), u"");
}

// Mark is given rows in order and a predicate saying whether two rows differ. The mark toggles at
// each change, so the runs 1,1 | 2,2,2 | 3 | 1 give false, true, false, true.
TEST(SortKeys, GroupMarksFlipOnChange) {
    const std::vector<int> values = {1, 1, 2, 2, 2, 3, 1};
    GroupMarks marks;
    std::vector<bool> got;
    for (int i = 0; i < 7; ++i) {
        got.push_back(marks.Mark(i, [&](int a, int b) { return values[a] != values[b]; }));
    }
    EXPECT_EQ(got, (std::vector<bool>{false, false, true, true, true, false, true}));
}

// Zoom moves between fixed steps: 90, 100 and 120 around the middle, with ends at 20 and 1400. A
// value between steps, such as 25, goes down to the step below, here 20.
TEST(WindowState, ZoomSteps) {
    EXPECT_EQ(ZoomIn(100), 120);
    EXPECT_EQ(ZoomIn(90), 100);
    EXPECT_EQ(ZoomIn(1300), 1400);
    EXPECT_EQ(ZoomIn(1400), 1400);
    EXPECT_EQ(ZoomOut(100), 90);
    EXPECT_EQ(ZoomOut(120), 100);
    EXPECT_EQ(ZoomOut(20), 20);
    EXPECT_EQ(ZoomOut(25), 20);
    // A stored zoom outside the range falls back to 100, while an in-range non-step value such as
    // 144 is kept. Thumbnail sizes clamp into 32..256.
    EXPECT_EQ(ZoomFromSetting(5), 100);
    EXPECT_EQ(ZoomFromSetting(2000), 100);
    EXPECT_EQ(ZoomFromSetting(144), 144);
    EXPECT_EQ(ClampThumbnailSize(20), 32);
    EXPECT_EQ(ClampThumbnailSize(300), 256);
}

// Inputs -4 and 99 give the same delay as 31, and the loop keeps every input from 0 to 31 within
// 10..60 ms.
TEST(WindowState, SearchDelay) {
    EXPECT_EQ(SearchDelayMs(31), 19);  // 3 * 33 = 99 -> 19
    EXPECT_EQ(SearchDelayMs(0), 60);   // clamped to 300
    EXPECT_EQ(SearchDelayMs(-4), 19);
    EXPECT_EQ(SearchDelayMs(99), 19);
    for (int s = 0; s <= 31; ++s) {
        EXPECT_GE(SearchDelayMs(s), 10);
        EXPECT_LE(SearchDelayMs(s), 60);
    }
}

// Placement text needs exactly five integers. The rectangle given lies off screen to the left, so
// FitPlacement keeps its 1000 by 600 size and centres it: (1280 - 1000) / 2 = 140 and (1024 - 600)
// / 2 = 212.
TEST(WindowState, Placement) {
    EXPECT_FALSE(ParsePlacement(u"1,2,3,4").has_value());
    EXPECT_FALSE(ParsePlacement(u"1,2,3,4,x").has_value());
    const Placement p = *ParsePlacement(u"3,-5000,10,-4000,610");
    const Placement fit = FitPlacement(p, 1280, 1024);
    EXPECT_EQ(fit.show, 3);
    EXPECT_EQ(fit.normal, (Rect{140, 212, 1140, 812}));
    const Placement ok = *ParsePlacement(u"2,100,100,900,700");
    // An on-screen rectangle is kept while show state 2 is returned as 1; FormatPlacement writes
    // the parsed values back unchanged, state 2 included.
    EXPECT_EQ(FitPlacement(ok, 1280, 1024), (Placement{1, {100, 100, 900, 700}}));
    EXPECT_EQ(FormatPlacement(ok), u"2,100,100,900,700");
}

// Arguments are joined with spaces. One that the exists callback accepts is quoted and followed by
// a space, while other text, including text already in quotes, passes through as given.
TEST(WindowState, StartArguments) {
    auto exists = [](const std::u16string& p) { return p == u"C:\\Program Files"; };
    const std::u16string one[] = {u"C:\\Program Files"};
    EXPECT_EQ(JoinStartArguments(one, 1, exists), u"\"C:\\Program Files\" ");
    const std::u16string two[] = {u"foo", u"bar"};
    EXPECT_EQ(JoinStartArguments(two, 2, exists), u"foo bar");
    const std::u16string bar[] = {u"a|b"};
    EXPECT_EQ(JoinStartArguments(bar, 1, exists), u"a|b");
    const std::u16string quoted[] = {u"\"x y\""};
    EXPECT_EQ(JoinStartArguments(quoted, 1, exists), u"\"x y\"");
    // Backslashes become forward slashes and |KAVO_GUI is appended, so each home folder gets its
    // own name. HomeTag ignores letter case but tells different folders apart.
    EXPECT_EQ(InstanceMutexName(u"C:\\Users\\a\\.kavo\\"), u"C:/Users/a/.kavo/|KAVO_GUI");
    EXPECT_EQ(HomeTag(u"C:\\DB\\"), HomeTag(u"c:\\db\\"));
    EXPECT_NE(HomeTag(u"C:\\DB\\"), HomeTag(u"C:\\DB2\\"));
}

// Esc clears a non-empty box. In an empty box it closes the window only when close_by_esc is set
// and otherwise still clears, and in the list it returns focus to the box. Ctrl+A selects the box
// text only when there is some.
TEST(KeyRouting, Table) {
    using enum KeyAction;
    struct Case {
        uint16_t key;
        bool ctrl;
        Focus focus;
        bool box_empty;
        bool first_row;
        bool close_by_esc;
        KeyAction action;
    } cases[] = {
        {0x28, false, Focus::kSearchBox, false, true, true, kFocusList},  // Down
        {0x28, false, Focus::kList, false, true, true, kPass},
        {0x26, false, Focus::kList, false, true, true, kFocusBox},  // Up on row 0
        {0x26, false, Focus::kList, false, false, true, kPass},
        {0x0D, false, Focus::kSearchBox, false, true, true, kFocusList},  // Enter
        {0x0D, false, Focus::kList, false, true, true, kOpenSelection},
        {0x1B, false, Focus::kSearchBox, false, true, false, kClearText},  // Esc
        {0x1B, false, Focus::kList, false, true, false, kFocusBox},
        {0x1B, false, Focus::kSearchBox, true, true, true, kCloseWindow},
        {0x1B, false, Focus::kSearchBox, false, true, true, kClearText},
        {0x1B, false, Focus::kSearchBox, true, true, false, kClearText},
        {'C', true, Focus::kSearchBox, false, true, true, kToBox},
        {'C', true, Focus::kList, false, true, true, kPass},
        {'A', true, Focus::kSearchBox, false, true, true, kSelectAllInBox},
        {'A', true, Focus::kSearchBox, true, true, true, kPass},
        {0x09, false, Focus::kSearchBox, false, true, true, kFocusList},  // Tab
        {0x09, false, Focus::kList, false, true, true, kFocusBox},
        {0x08, false, Focus::kSearchBox, false, true, true, kToBox},
        {'2', true, Focus::kList, false, true, true, kSortByColumn},
        {'7', true, Focus::kList, false, true, true, kPass},  // 4 columns
    };
    // Each case starts from a default KeyState, so the fields not set here keep their defaults.
    for (const Case& c : cases) {
        KeyState s;
        s.key = c.key;
        s.ctrl = c.ctrl;
        s.focus = c.focus;
        s.box_text_empty = c.box_empty;
        s.list_focus_on_first_row = c.first_row;
        s.close_by_esc = c.close_by_esc;
        EXPECT_EQ(RouteKey(s).action, c.action) << "key " << c.key;
    }
    // Ctrl with digit 2 gives column 1, so the digit counts columns from one; the digit 7 case
    // passes because only four columns are shown.
    KeyState s;
    s.key = '2';
    s.ctrl = true;
    EXPECT_EQ(RouteKey(s).column, 1);
    s.key = 0x1B;
    // Esc right after a balloon was shown does nothing, and Enter with completion visible goes to
    // the box instead of moving focus to the list.
    s.balloon_was_shown = true;
    EXPECT_EQ(RouteKey(s).action, KeyAction::kNothing);
    s = KeyState{};
    s.key = 0x0D;
    s.focus = Focus::kSearchBox;
    s.completion_visible = true;
    EXPECT_EQ(RouteKey(s).action, KeyAction::kToBox);
}

// Every menu item is an available command of the table, no id twice, no separator at an
// end or beside another, every accelerator once.
TEST(Commands, MenuBarAndAccelerators) {
    std::set<uint16_t> seen;
    // The walk recurses into popups. It checks that a level is never empty, that separators stay
    // off both ends and off neighbouring positions, and that each command id appears once across
    // the whole bar.
    std::function<void(const std::vector<MenuNode>&)> walk =
        [&](const std::vector<MenuNode>& nodes) {
            ASSERT_FALSE(nodes.empty());
            EXPECT_NE(nodes.front().kind, MenuNode::Kind::kSeparator);
            EXPECT_NE(nodes.back().kind, MenuNode::Kind::kSeparator);
            for (size_t i = 0; i < nodes.size(); ++i) {
                const MenuNode& n = nodes[i];
                if (n.kind == MenuNode::Kind::kPopup) {
                    walk(n.items);
                    // A popup carries the id of its first item.
                    EXPECT_EQ(n.id, n.items.front().id);
                } else if (n.kind == MenuNode::Kind::kCommand) {
                    const CommandInfo* c = FindCommand(n.id);
                    ASSERT_NE(c, nullptr) << n.id;
                    EXPECT_TRUE(c->available) << n.id;
                    EXPECT_TRUE(seen.insert(n.id).second) << n.id;
                } else {
                    EXPECT_NE(nodes[i - 1].kind, MenuNode::Kind::kSeparator);
                }
            }
        };
    // The bar built with false omits Exit and the one built with true holds it once; seen is
    // cleared so each bar is counted alone.
    walk(MenuBar(false));
    EXPECT_EQ(seen.count(kCmdExit), 0u);

    seen.clear();
    walk(MenuBar(true));
    EXPECT_EQ(seen.count(kCmdExit), 1u);
    // No two accelerators share a modifier and key pair, and each points at an available command.
    std::set<std::pair<int, int>> keys;
    for (const auto& [a, id] : AcceleratorTable()) {
        EXPECT_TRUE(keys.insert({a.modifiers, a.key}).second) << id;
        EXPECT_TRUE(FindCommand(id)->available) << id;
    }
    // The accelerator text follows a tab, and no tab is added when it is empty; the & marks the
    // menu's mnemonic letter.
    EXPECT_EQ(MenuText(*FindCommand(kCmdCopyName), u"Ctrl + Shift + C"),
              u"Copy Na&me\tCtrl + Shift + C");
    EXPECT_EQ(MenuText(*FindCommand(kCmdExport), u""), u"E&xport...");
    EXPECT_EQ(MenuHelpText(kCmdGoUp), u"Search parent folder.");
    // MenuHelpText also answers for a raw id that is not in the command checks above, and gives an
    // empty string for a command without help, as Select All shows.
    EXPECT_EQ(MenuHelpText(40026), u"Contains commands for adjusting the font size.");
    // The Search menu ends with the navigation, whose keys are Alt + the arrows.
    for (const MenuNode& popup : MenuBar(false)) {
        // The popup is found by its text key, not by its position in the bar.
        if (popup.text_key == std::u16string(u"search")) {
            const size_t n = popup.items.size();
            ASSERT_GE(n, 3u);
            EXPECT_EQ(popup.items[n - 3].id, kCmdGoBack);
            EXPECT_EQ(popup.items[n - 2].id, kCmdGoForward);
            EXPECT_EQ(popup.items[n - 1].id, kCmdGoUp);
        }
    }
    const auto table = AcceleratorTable();
    for (const auto& [key, id] :
         {std::pair{0x25, kCmdGoBack}, std::pair{0x27, kCmdGoForward}, std::pair{0x26, kCmdGoUp}}) {
        // Each pair must be present as one table entry matching the Alt modifier, the key and the
        // command together.
        EXPECT_NE(std::find_if(table.begin(), table.end(),
                               [&](const auto& a) {
                                   return a.first.modifiers == kModAlt && a.first.key == key &&
                                          a.second == id;
                               }),
                  table.end())
            << id;
    }
    EXPECT_EQ(MenuHelpText(kCmdExport),
              u"Export result file names(with full path) to a text file.");
    EXPECT_EQ(MenuHelpText(kCmdSelectAll), u"");
}

// The filled menus' id ranges overlap neither each other nor a fixed command (but their
// first item, the "(Empty)" placeholder).
TEST(Commands, DynamicRangesStandApart) {
    // Each range reserves capacity ids from first. Two ranges are disjoint when one ends at or
    // before the other begins, and only a range's first id may also be a table command.
    for (const DynamicRange& r : DynamicRanges()) {
        for (const DynamicRange& o : DynamicRanges()) {
            if (&r != &o) {
                EXPECT_TRUE(r.first + r.capacity <= o.first || o.first + o.capacity <= r.first)
                    << r.first << " " << o.first;
            }
        }
        for (const CommandInfo& c : CommandTable()) {
            if (c.id != r.first) {
                EXPECT_FALSE(c.id > r.first && c.id < r.first + r.capacity) << c.id;
            }
        }
        size_t index = 99;
        // The last id of a range, first + capacity - 1, is found with index capacity - 1, and
        // RangeOf maps the range's list back to the same object.
        EXPECT_EQ(FindDynamicRange(static_cast<uint16_t>(r.first + r.capacity - 1), &index), &r);
        EXPECT_EQ(index, r.capacity - 1u);
        EXPECT_EQ(&RangeOf(r.list), &r);
    }
    // The clear commands lie outside every range; the recently opened list holds 16 ids, so its
    // clear command sits at first + 16.
    EXPECT_EQ(FindDynamicRange(kCmdRecentSearchClear), nullptr);
    EXPECT_EQ(FindDynamicRange(kCmdRecentOpenedClear), nullptr);  // one past the 16 opened
    EXPECT_EQ(RangeOf(DynamicList::kRecentOpened).first + 16, kCmdRecentOpenedClear);
}

// Without buttons the edit is inset 2 on every side at the given height, 2..25. The list runs from
// 27 to the status bar, and the status bar takes the bottom 22: 562 - 22 = 540.
TEST(Layout, SearchRowListAndStatus) {
    LayoutInput in;
    in.client_width = 924;
    in.client_height = 562;
    in.edit_height = 23;
    in.status_height = 22;
    const LayoutResult r = ComputeLayout(in);
    EXPECT_EQ(r.edit, (Rect{2, 2, 922, 25}));
    EXPECT_EQ(r.list, (Rect{0, 27, 924, 540}));
    EXPECT_EQ(r.status, (Rect{0, 540, 924, 562}));
    in.search_button = true;
    in.nav_buttons = true;
    const LayoutResult b = ComputeLayout(in);
    // With both button groups the edit starts at 85 and ends 44 + 2 short of the right edge, and
    // the navigation group is 81 wide.
    EXPECT_EQ(b.edit.left, 85);
    EXPECT_EQ(b.edit.right, 924 - 44 - 2);
    EXPECT_EQ(b.nav.right - b.nav.left, 81);
    // Only the second argument changes between the calls, raising the first term from 15 to 23
    // while the added 6 + 4 - 3 stays the same.
    EXPECT_EQ(SearchBoxHeight(15, 100, 12, 2), 15 + 6 + 4 - 3);
    EXPECT_EQ(SearchBoxHeight(15, 150, 12, 2), 23 + 6 + 4 - 3);
}

// The cache has 64 slots, and row 69 (64 + 5) shares row 5's slot here. Put takes the generation
// read when the fill began.
TEST(RowCache, BoundedAndGenerational) {
    RowCache cache(64);
    const uint64_t g = cache.Generation();
    EXPECT_TRUE(cache.Put(g, 5, RowExtras{3, u"Text", u"", u""}));
    EXPECT_TRUE(cache.Filled(5));
    // Row 69 takes row 5's slot: memory stays at 64 slots whatever the row count.
    EXPECT_TRUE(cache.Put(g, 69, RowExtras{4, u"", u"", u""}));
    EXPECT_FALSE(cache.Filled(5));
    RowExtras e;
    ASSERT_TRUE(cache.Get(69, &e));
    EXPECT_EQ(e.icon, 4);
    // A fill of an older generation is dropped.
    const uint64_t g2 = cache.Reset();
    EXPECT_FALSE(cache.Filled(69));
    // After Reset the old generation's fill is refused while the new one is accepted, and Reset
    // has already emptied the filled rows.
    EXPECT_FALSE(cache.Put(g, 7, RowExtras{}));
    EXPECT_TRUE(cache.Put(g2, 7, RowExtras{}));
}

}  // namespace
}  // namespace kavo::gui
