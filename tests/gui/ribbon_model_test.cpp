/*
 * Tests the window-free parts of the ribbon. Label and tooltip texts are combined from a built-in
 * English table, an optional language value and the current shortcut text from a ShortcutMap. The
 * command table maps ribbon ids to actions or posted menu commands. Galleries are built from
 * GallerySources. RibbonContext drives enabling and toggle states, each RibbonEvent lists which
 * properties to invalidate, and a saved ribbon state is only accepted within a size range.
 * SetCurrentLanguage sets a current language that later lookups read, so the test puts it back to
 * nullptr when done.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/text.h"
#include "gui/commands/commands.h"
#include "gui/commands/shortcut_map.h"
#include "gui/ribbon/ribbon_commands.h"
#include "gui/ribbon/ribbon_galleries.h"
#include "gui/ribbon/ribbon_rules.h"
#include "lang/ui_text.h"

namespace kavo::gui {
namespace {

// Only the two keys these expectations use get names. Any other key code gives an empty name.
std::u16string KeyName(uint16_t vk) {
    return vk == 0x0D ? u"Enter" : vk == 0x76 ? u"F7" : u"";
}

TEST(RibbonTexts, TooltipTitlesCarryTheCurrentShortcut) {
    ShortcutMap map(AcceleratorTable());
    const ShortcutTextFn shortcut_of = ShortcutTextsOf(map, KeyName);
    auto title = [&](uint16_t id) {
        // No language value is passed, so the English table text is used and the shortcut is
        // appended.
        return RibbonTextOf(id, RibbonText::kTooltipTitle, std::nullopt, shortcut_of);
    };
    // Ids 26 and 27 share one title built from the default accelerator for kCmdOpenPath.
    EXPECT_EQ(title(27), u"Open path (Ctrl + Enter)");
    EXPECT_EQ(title(26), u"Open path (Ctrl + Enter)");
    EXPECT_EQ(title(44), u"Build all (F7)");
    EXPECT_EQ(title(28), std::nullopt);  // no title in the table
    ASSERT_TRUE(map.Set(kCmdOpenPath, {kModCtrl | kModShift, 'O'}));
    // The title follows the map, so a changed shortcut shows up with no other step.
    EXPECT_EQ(title(27), u"Open path (Ctrl + Shift + O)");
    ASSERT_TRUE(map.Set(kCmdOpenPath, {}));
    // With the shortcut cleared, the parentheses go but the space before them stays.
    EXPECT_EQ(title(27), u"Open path ");
    // The English label for 26 is padded with ideographic spaces (U+3000) between and around its
    // words.
    EXPECT_EQ(RibbonTextOf(26, RibbonText::kLabel, std::nullopt, shortcut_of),
              u"\u3000Open\u3000\u3000path\u3000");
    EXPECT_EQ(RibbonTextOf(40, RibbonText::kTooltipDescription, std::nullopt, shortcut_of),
              u"Copy names(with path) of the selected items.");
    // Ids with no entry for the asked part give nullopt, so the caller shows no text.
    EXPECT_EQ(RibbonTextOf(41, RibbonText::kTooltipTitle, std::nullopt, shortcut_of), std::nullopt);
    EXPECT_EQ(RibbonTextOf(6, RibbonText::kLabel, std::nullopt, shortcut_of), std::nullopt);
}

TEST(RibbonTexts, LanguageValueReplacesEnglishWithoutShortcut) {
    const ShortcutTextFn shortcut_of = [](uint16_t) { return std::u16string(u"Alt + Left"); };
    const std::optional<std::u16string> ab = u"A|B";
    // The language value is split on '|' into label, tooltip title and description. "A|B" has no
    // third part, so the description is nullopt.
    EXPECT_EQ(RibbonTextOf(77, RibbonText::kLabel, ab, shortcut_of), u"A");
    EXPECT_EQ(RibbonTextOf(77, RibbonText::kTooltipTitle, ab, shortcut_of), u"B");
    EXPECT_EQ(RibbonTextOf(77, RibbonText::kTooltipDescription, ab, shortcut_of), std::nullopt);
    // English titles get the shortcut; the language title "B" above does not.
    EXPECT_EQ(RibbonTextOf(77, RibbonText::kTooltipTitle, std::nullopt, shortcut_of),
              u"Go back (Alt + Left)");

    auto language = std::make_unique<CMUI>();
    // LanguageRibbonValue looks up the key of the command in the current language and returns the
    // whole value unsplit.
    language->SetText(u"ribbon.command.go_back", u"Zur\u00fcck|Zur\u00fcck gehen|Vorige Suche");
    SetCurrentLanguage(std::move(language));
    EXPECT_EQ(LanguageRibbonValue(77), u"Zur\u00fcck|Zur\u00fcck gehen|Vorige Suche");
    EXPECT_EQ(LanguageRibbonValue(78), std::nullopt);  // English stays for it
    EXPECT_EQ(LanguageRibbonValue(31), std::nullopt);
    // With no current language every lookup gives nullopt, so the English table is used again.
    SetCurrentLanguage(nullptr);
    EXPECT_EQ(LanguageRibbonValue(77), std::nullopt);
}

TEST(RibbonCommandTable, IdsAndActions) {
    std::set<uint16_t> ids;
    for (const RibbonCommand& c : RibbonCommands()) {
        // Ids must be unique, kPost commands must name a non-zero command, and any menu command
        // must be one FindCommand knows.
        EXPECT_TRUE(ids.insert(c.id).second) << c.id;
        if (c.action == RibbonAction::kPost) {
            EXPECT_NE(c.post, 0) << c.id;
        }
        if (c.menu_command != 0) {
            EXPECT_NE(FindCommand(c.menu_command), nullptr) << c.id;
        }
    }
    const struct {
        uint16_t id;
        RibbonExecution want;
    } cases[] = {
        {31, {RibbonAction::kPost, 40340}},     {38, {RibbonAction::kPost, 40347}},
        {39, {RibbonAction::kPost, 40366}},     {55, {RibbonAction::kExit, 0}},
        {43, {RibbonAction::kToggleTree, 0}},   {68, {RibbonAction::kPost, 40112}},
        {53, {RibbonAction::kGallery, 0}},      {47, {RibbonAction::kPost, 40015}},
        {28, {RibbonAction::kOpenSelected, 0}}, {39 + 100, {RibbonAction::kNone, 0}},
    };
    for (const auto& c : cases) {
        // An id missing from the table, such as 139, gives kNone with no command.
        EXPECT_EQ(ExecutionOf(c.id), c.want) << c.id;
    }
    EXPECT_EQ(QuickAccessDefaults().size(), 9u);
}

// Collects only the labels, so whole galleries can be compared at once.
std::vector<std::u16string> Labels(const std::vector<GalleryItem>& items) {
    std::vector<std::u16string> out;
    for (const GalleryItem& i : items) {
        out.push_back(i.label);
    }
    return out;
}

TEST(RibbonGalleries, ItemsLabelsAndCommands) {
    std::vector<std::u16string> named;
    for (int i = 0; i < 30; ++i) {
        named.push_back(u"named" + ToDecimal(i));
    }
    // Thirty named searches exist, but the gallery stops at 24, as the check below shows.
    named[0] = u"apple";
    const std::vector<std::u16string> opened = {u"*C:\\a.txt", u"D:\\b.txt"};
    const std::vector<std::u16string> searches = {std::u16string(40, u'x'), u"abc"};
    const std::vector<std::u16string> db = {u"C:\\db", std::u16string(40, u'd')};
    const std::vector<BuildDrive> build = {{u'C', u"Local Disk (C:)", true},
                                           {u'D', u"Data (D:)", false}};
    const std::vector<CleanDrive> clean = {{u'C', u"System"}, {u'Z', u""}, {u'1', u"bad"}};
    std::vector<std::u16string> actions(10, u"act");
    GallerySources s;
    s.named_searches = named;
    s.recent_opened = opened;
    s.recent_searches = searches;
    s.db_locations = db;
    s.default_db_location = 0;
    s.build_drives = build;
    s.clean_drives = clean;
    s.custom_actions = actions;

    // Labels are padded with trailing spaces: "apple" gets 10. Each item posts its own command;
    // item 23 posts 40104, and index 24 or -1 maps to no command.
    const auto named_items = GalleryItems(Gallery::kNamedSearches, s);
    ASSERT_EQ(named_items.size(), 24u);  // item 25 would post Go Back (40105)
    EXPECT_EQ(named_items[0].label, u"apple" + std::u16string(10, u' '));
    EXPECT_EQ(named_items[23].post, 40104);
    EXPECT_EQ(GalleryItemCommand(Gallery::kNamedSearches, s, 23), 40104);
    EXPECT_EQ(GalleryItemCommand(Gallery::kNamedSearches, s, 24), std::nullopt);
    EXPECT_EQ(GalleryItemCommand(Gallery::kNamedSearches, s, -1), std::nullopt);

    const auto recent = GalleryItems(Gallery::kRecentOpened, s);
    ASSERT_EQ(recent.size(), 2u);
    // The leading '*' is taken off into the pinned flag, and the bare path is used as both label
    // and description.
    EXPECT_TRUE(recent[0].pinned);
    EXPECT_EQ(recent[0].label, u"C:\\a.txt");
    EXPECT_EQ(recent[0].description, u"C:\\a.txt");
    EXPECT_FALSE(recent[1].pinned);
    EXPECT_EQ(recent[1].post, 40114);

    // The 40-unit search is already wide enough and gets no padding, while "abc" gets 15 spaces.
    EXPECT_EQ(
        Labels(GalleryItems(Gallery::kRecentSearches, s)),
        (std::vector<std::u16string>{std::u16string(40, u'x'), u"abc" + std::u16string(15, u' ')}));
    // The build drive marked true gets two spaces and a check mark. Index 2 is past the two
    // drives, so it maps to no command.
    EXPECT_EQ(Labels(GalleryItems(Gallery::kBuild, s)),
              (std::vector<std::u16string>{u"Local Disk (C:)  \u2714", u"Data (D:)"}));
    EXPECT_EQ(GalleryItemCommand(Gallery::kBuild, s, 1), 40183);
    EXPECT_EQ(GalleryItemCommand(Gallery::kBuild, s, 2), std::nullopt);
    // A clean drive with an empty name is shown as its letter and a colon. The entry whose letter
    // is '1' is left out.
    EXPECT_EQ(Labels(GalleryItems(Gallery::kClean, s)),
              (std::vector<std::u16string>{u"System", u"Z:"}));
    EXPECT_EQ(GalleryItemCommand(Gallery::kClean, s, 1), 40231);
    // Item 7 carries ribbon command 38, and its post of 40347 matches what ExecutionOf(38)
    // returns.
    const auto more = GalleryItems(Gallery::kMoreActions, s);
    ASSERT_EQ(more.size(), 8u);  // the first eight of ten
    EXPECT_EQ(more[7].ribbon_command, 38);
    EXPECT_EQ(more[7].post, 40347);
    // default_db_location 0 marks the first location with "(Default)".
    const auto load = GalleryItems(Gallery::kLoadDb, s);
    ASSERT_EQ(load.size(), 2u);
    // "C:\db (Default)" (15) widened by 9 to 24, one space at 32 - 24 = 8 would split the
    // folder: it goes after the text instead.
    EXPECT_EQ(load[0].label, u"C:\\db (Default)" + std::u16string(10, u' '));
    EXPECT_EQ(load[1].label, std::u16string(40, u'd') + u" ");
    EXPECT_EQ(load[0].post, 40295);
}

TEST(RibbonGalleries, WideningAndDpi) {
    const struct {
        size_t length, width, spaces;
    } cases[] = {{5, 25, 10}, {0, 32, 16}, {31, 32, 1}, {32, 32, 0}, {40, 32, 0}, {6, 25, 10}};
    for (const auto& c : cases) {
        EXPECT_EQ(WidenTo(std::u16string(c.length, u'a'), c.width).size(), c.length + c.spaces)
            << c.length;
    }
    EXPECT_EQ(DbLocationLabel(u"C:\\k", false), u"C:\\k" + std::u16string(15, u' '));
    // The label width grows with DPI but is capped at 350 pixels, reached by 144 and still 350 at
    // 192.
    EXPECT_EQ(RecentOpenedLabelPixels(96), 295);
    EXPECT_EQ(RecentOpenedLabelPixels(120), 335);
    EXPECT_EQ(RecentOpenedLabelPixels(144), 350);
    EXPECT_EQ(RecentOpenedLabelPixels(192), 350);
}

TEST(RibbonGalleries, PinAndUnpin) {
    const std::vector<std::u16string> stored = {u"*C:\\a.txt", u"D:\\b.txt", u"E:\\c.txt"};
    const bool pins[] = {false, true, false, true};  // one more than the list
    // Each flag sets or clears the '*' of the entry at its index, and the flag past the end is
    // ignored.
    EXPECT_EQ(ApplyRibbonPins(stored, pins),
              (std::vector<std::u16string>{u"C:\\a.txt", u"*D:\\b.txt", u"E:\\c.txt"}));
    const bool none[] = {true};
    // One true flag keeps the first entry pinned and leaves the other two as they were.
    EXPECT_EQ(ApplyRibbonPins(stored, none), stored);
}

TEST(RibbonRules, EnablingAndToggles) {
    RibbonContext c;
    const struct {
        uint16_t id;
        std::optional<bool> idle_nothing_selected, building_with_selection;
    } cases[] = {
        {27, false, true}, {30, false, true}, {62, false, true}, {44, true, false},
        {45, true, false}, {46, true, false}, {53, true, true},  {47, std::nullopt, std::nullopt},
    };
    for (const auto& k : cases) {
        c = {};
        // Ids 27, 30 and 62 need a selection. Ids 44 to 46 are off while a build runs. Id 53 is
        // always on. Id 47 has no rule and gives nullopt, which leaves its state alone.
        EXPECT_EQ(RibbonEnabled(k.id, c), k.idle_nothing_selected) << k.id;
        c.build_running = c.has_selection = true;
        EXPECT_EQ(RibbonEnabled(k.id, c), k.building_with_selection) << k.id;
    }
    c = {};
    c.can_go_back = true;
    // Id 77 follows can_go_back, but 78 stays off under the same context.
    EXPECT_EQ(RibbonEnabled(77, c), true);
    EXPECT_EQ(RibbonEnabled(78, c), false);
    c.tree_shown = c.search_button = true;
    // Ids 43 and 85 read tree_shown and search_button. Id 27 is no toggle, so it has no boolean
    // value.
    EXPECT_EQ(RibbonBooleanValue(43, c), true);
    EXPECT_EQ(RibbonBooleanValue(85, c), true);
    EXPECT_EQ(RibbonBooleanValue(83, c), false);
    EXPECT_EQ(RibbonBooleanValue(23, c), false);
    EXPECT_EQ(RibbonBooleanValue(54, c), true);
    EXPECT_EQ(RibbonBooleanValue(27, c), std::nullopt);
}

TEST(RibbonRules, Invalidations) {
    using P = RibbonProperty;
    using V = std::vector<RibbonInvalidation>;
    const struct {
        RibbonEvent e;
        uint16_t gallery;
        V want;
    } cases[] = {
        {RibbonEvent::kBuildStateChanged,
         0,
         {{45, P::kEnabled}, {44, P::kEnabled}, {46, P::kEnabled}}},
        {RibbonEvent::kDatabaseLoaded, 0, {{46, P::kItemsSource}}},
        {RibbonEvent::kRecentSearchesChanged, 0, {{53, P::kItemsSource}}},
        {RibbonEvent::kNamedSearchesChanged, 0, {{54, P::kItemsSource}}},
        {RibbonEvent::kDbLocationsChanged, 0, {{49, P::kItemsSource}}},
        {RibbonEvent::kRecentLocationsChanged, 0, {{75, P::kItemsSource}}},
        {RibbonEvent::kCustomActionsChanged, 0, {{30, P::kItemsSource}}},
        {RibbonEvent::kTreeToggled, 0, {{43, P::kBooleanValue}}},
        {RibbonEvent::kPreviewerVisibility, 0, {{60, P::kBooleanValue}}},
        {RibbonEvent::kFolderSizeChanged, 0, {{84, P::kBooleanValue}}},
        {RibbonEvent::kGalleryItemExecuted, 53, {{53, P::kSelectedItem}}},
        {RibbonEvent::kGalleryItemExecuted, 30, {}},
        {RibbonEvent::kNavigationChanged,
         0,
         {{77, P::kEnabled}, {78, P::kEnabled}, {79, P::kEnabled}}},
    };
    for (const auto& c : cases) {
        // The gallery argument only matters for kGalleryItemExecuted. Running item 53 refreshes
        // its selected item, while running item 30 asks for no refresh at all. The order of each
        // list is part of what is checked.
        EXPECT_EQ(InvalidationsFor(c.e, c.gallery), c.want) << static_cast<int>(c.e);
    }
    // A selection change refreshes nine properties.
    EXPECT_EQ(InvalidationsFor(RibbonEvent::kSelectionChanged).size(), 9u);
    const V titles = InvalidationsFor(RibbonEvent::kShortcutsChanged);
    // A shortcut change refreshes tooltip titles that show shortcuts, such as 27, but not the
    // title of id 3.
    EXPECT_NE(std::find(titles.begin(), titles.end(), RibbonInvalidation{27, P::kTooltipTitle}),
              titles.end());
    EXPECT_EQ(std::find(titles.begin(), titles.end(), RibbonInvalidation{3, P::kTooltipTitle}),
              titles.end());
}

TEST(RibbonRules, SavedState) {
    // Only states of 1 to 4095 bytes load. Zero, negative and larger sizes are refused.
    EXPECT_FALSE(RibbonStateLoadable(0));
    EXPECT_TRUE(RibbonStateLoadable(1));
    EXPECT_TRUE(RibbonStateLoadable(4095));
    EXPECT_FALSE(RibbonStateLoadable(4096));
    EXPECT_FALSE(RibbonStateLoadable(-1));
    const std::vector<uint8_t> a = {1, 2, 3};
    const std::vector<uint8_t> b = {1, 2, 4};
    const std::vector<uint8_t> longer = {1, 2, 3, 4};
    // In these cases a save is needed only when the new state differs and has a size
    // RibbonStateLoadable accepts. So an empty new state and one of 5000 bytes are not saved.
    EXPECT_FALSE(RibbonStateNeedsSave(a, a));
    EXPECT_TRUE(RibbonStateNeedsSave(a, b));
    EXPECT_TRUE(RibbonStateNeedsSave(a, longer));
    EXPECT_TRUE(RibbonStateNeedsSave({}, a));
    EXPECT_FALSE(RibbonStateNeedsSave(a, {}));
    EXPECT_FALSE(RibbonStateNeedsSave(a, std::vector<uint8_t>(5000, 1)));
}

}  // namespace
}  // namespace kavo::gui
