/*
 * Checks the toolbar's models. They cover the button table and default layout, tooltips built from
 * the live shortcut map, and button states derived from program flags. They also cover parsing and
 * formatting the saved layout with custom actions kept by name, the large-button flag saved apart
 * from the layout, the items of each drop-down menu, and restoring a saved window placement
 * against monitor rectangles. Each model is fed plain inputs, and persistence is exercised through
 * an ini file in a temporary folder.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/commands/commands.h"
#include "gui/commands/shortcut_map.h"
#include "gui/toolbar/drop_downs.h"
#include "gui/toolbar/placement_rules.h"
#include "gui/toolbar/toolbar_buttons.h"
#include "gui/toolbar/toolbar_layout.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

// Gives names for the three virtual-key codes the tooltips below need; any other code yields an
// empty name.
std::u16string KeyName(uint16_t vk) {
    switch (vk) {
        case 0x09:
            return u"Tab";
        case 0x0D:
            return u"Enter";
        case 0x76:
            return u"F7";
        default:
            return {};
    }
}

// Joins command ids in decimal with '|', the same form as the saved toolbar state, so layouts
// compare as strings; an empty list gives an empty string.
std::u16string Joined(std::span<const uint16_t> ids) {
    std::u16string s;
    for (const uint16_t id : ids) {
        s += (s.empty() ? u"" : u"|") + ToDecimal(id);
    }
    return s;
}

// Every button's image index is below kToolbarImageCount and belongs to only one button, and
// looking a button up by its command returns that very table entry; 0 entries in the default
// layout are separators.
TEST(ToolbarButtons, TableAndDefaultLayout) {
    EXPECT_EQ(ToolbarButtons().size(), 27u);
    std::vector<bool> image_used(kToolbarImageCount, false);
    for (const ToolbarButton& b : ToolbarButtons()) {
        ASSERT_LT(b.image, kToolbarImageCount);
        EXPECT_FALSE(image_used[b.image]) << b.command;
        image_used[b.image] = true;
        EXPECT_EQ(FindToolbarButton(b.command), &b);
    }
    EXPECT_EQ(Joined(DefaultToolbar()),
              u"40162|40236|0|40004|40005|40006|40163|0|40023|40028|0|40054|40077|0|40018|"
              u"40010|0|40074|0|40040|40003|0|40001");
    EXPECT_EQ(FindToolbarButton(40054)->kind, ButtonKind::kDropDown);
    EXPECT_EQ(FindToolbarButton(40311)->kind, ButtonKind::kCheck);
    EXPECT_EQ(FindToolbarButton(40162)->image, 16);
}

// A tooltip is the label followed by the command's current shortcut in parentheses, with modifiers
// in Ctrl, Shift, Alt order joined by " + ". A command with no shortcut shows the bare label.
TEST(ToolbarButtons, TooltipsFollowTheShortcuts) {
    ShortcutMap map(AcceleratorTable());
    const ShortcutTextFn shortcut_of = ShortcutTextsOf(map, KeyName);
    const struct {
        uint16_t command;
        std::u16string tip;
    } defaults[] = {
        {kCmdNewSearch, u"New search(Ctrl + N)"},
        {kCmdCopyFullName, u"Copy full name(Ctrl + Shift + Alt + C)"},
        {kCmdOpenPath, u"Open path(Ctrl + Enter)"},
        {kCmdBuildAll, u"Build all(F7)"},
        {kCmdProperties, u"Properties"},
        {kCmdExit, u"Exit"},
    };
    for (const auto& c : defaults) {
        EXPECT_EQ(ButtonTooltip(*FindToolbarButton(c.command), shortcut_of), c.tip);
    }
    // The tooltip is recomputed from the map on each call, so a new key shows at once, and setting
    // an empty combination removes the shortcut from the tooltip.
    ASSERT_TRUE(map.Set(kCmdNewSearch, {kModCtrl | kModShift, 'O'}));
    ASSERT_TRUE(map.Set(kCmdBuildAll, {}));
    EXPECT_EQ(ButtonTooltip(*FindToolbarButton(kCmdNewSearch), shortcut_of),
              u"New search(Ctrl + Shift + O)");
    EXPECT_EQ(ButtonTooltip(*FindToolbarButton(kCmdBuildAll), shortcut_of), u"Build all");
    // A label that is already in parentheses passes through unchanged.
    EXPECT_EQ(ButtonLabel(u"(x)"), u"(x)");
}

TEST(ToolbarButtons, StatesFollowTheProgram) {
    // Returns the state reported for one command, or an all-false state with command 0 when the
    // command is not in the list.
    auto state = [](const ToolbarStateInput& in, uint16_t id) {
        for (const ButtonState& s : ToolbarButtonStates(in)) {
            if (s.command == id) {
                return s;
            }
        }
        return ButtonState{0, false, false};
    };
    ToolbarStateInput in;
    // For each flag that is set, its button's third field follows it. Thumbnails, whose flag stays
    // unset, comes back enabled with a false third field.
    in.tree_shown = in.previewer_open = in.web_server = true;
    EXPECT_EQ(state(in, kCmdFolderTree), (ButtonState{kCmdFolderTree, true, true}));
    EXPECT_EQ(state(in, kCmdPreviewWindow), (ButtonState{kCmdPreviewWindow, true, true}));
    EXPECT_EQ(state(in, kCmdThumbnails), (ButtonState{kCmdThumbnails, true, false}));
    // A running build disables the build, clean and statistics buttons but leaves the folder tree
    // enabled. Only a foreground build also disables the tree, while Options stays enabled
    // throughout.
    in.build_running = true;
    for (const uint16_t id : std::initializer_list<uint16_t>{
             kCmdBuildAll, kToolbarBuildDrives, kToolbarCleanDrives, kCmdShowStatistics}) {
        EXPECT_FALSE(state(in, id).enabled) << id;
    }
    EXPECT_TRUE(state(in, kCmdFolderTree).enabled);
    in.foreground_build = true;
    EXPECT_FALSE(state(in, kCmdFolderTree).enabled);
    EXPECT_TRUE(state(in, kCmdOptions).enabled);
}

// Parsing keeps only known commands and separators, trims spaces around ids, drops repeats and
// falls back to the default layout when nothing valid remains. Custom-action buttons are resolved
// through the saved names against the current actions, so a moved action follows its name and a
// vanished one becomes a separator.
TEST(ToolbarState, ParseHostileInput) {
    const std::vector<std::u16string> actions = {u"Notepad", u"Copy, then paste", u"Shell"};
    const struct {
        std::u16string state, names, want;
    } cases[] = {
        {u"", u"", Joined(DefaultToolbar())},
        {u"junk|||99999|-1|40162x", u"", Joined(DefaultToolbar())},   // nothing valid
        {u"40162|0| 40004 |12345|40004|0", u"", u"40162|0|40004|0"},  // unknown, repeated
        // Actions by name: moved, renamed (a separator), a "," kept as character 27.
        {u"40371|40372|40373|40162", u"Shell,Gone,Copy\x1b then paste", u"40373|0|40372|40162"},
        {u"40371|40371|40162", u"Shell", u"40373|0|40162"},  // no name left: a separator
        {u"40394|40395", u"Notepad", u"40371"},              // 40395 is no custom button
        {u"40371", u"Shell", u"40373"},
        {u"4" + std::u16string(30, u'0') + u"|40001", u"", u"40001"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Joined(ParseToolbarState(c.state, c.names, actions)), c.want)
            << Utf16ToUtf8(c.state);
    }
    // One command followed by 5000 separators is cut to kMostToolbarEntries entries.
    std::u16string huge = u"40001";
    for (int i = 0; i < 5000; ++i) {
        huge += u"|0";
    }
    EXPECT_EQ(ParseToolbarState(huge, u"", actions).size(), kMostToolbarEntries);
}

// Only the names of actions the layout uses are saved, with a comma inside a name written as
// character 27. A custom button whose action index is past the list is saved as a separator, so
// parsing gives the layout back with that entry 0.
TEST(ToolbarState, RoundTrip) {
    const std::vector<std::u16string> actions = {u"a,b", u"Shell", u"c"};
    const std::vector<uint16_t> layout = {kCmdNewSearch,     0,        CustomButtonId(0),
                                          CustomButtonId(2), kCmdExit, CustomButtonId(9)};
    const SavedToolbarState saved = FormatToolbarState(layout, actions);
    EXPECT_EQ(saved.state, u"40162|0|40371|40373|40003|0");  // action 9 is gone
    EXPECT_EQ(saved.names,
              u"a\x1b"
              u"b,c");
    std::vector<uint16_t> back = layout;
    back.back() = 0;
    EXPECT_EQ(ParseToolbarState(saved.state, saved.names, actions), back);
    EXPECT_EQ(SplitCustomCommandNames(u"a\x1b"
                                      u"b,c"),
              (std::vector<std::u16string>{u"a,b", u"c"}));
}

// The large-button flag is written on its own. The layout string is rewritten only once the layout
// has changed, as after ResetLayout, and a fresh config loads the flag back.
TEST(ToolbarState, LargeButtonsPersistOnTheirOwn) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    s.Set(settings::kToolbarState, u"40001|0|40003");
    ToolbarConfig config;
    config.Load(s, {});
    EXPECT_EQ(Joined(config.Layout()), u"40001|0|40003");
    config.SetLarge(true);
    config.Save(s, {});
    EXPECT_TRUE(s.Get(settings::kBigToolbar));
    EXPECT_EQ(s.Get(settings::kToolbarState), u"40001|0|40003");  // layout not rewritten
    config.ResetLayout();
    EXPECT_TRUE(config.LayoutChanged());
    config.Save(s, {});
    EXPECT_EQ(s.Get(settings::kToolbarState), Joined(DefaultToolbar()));
    ToolbarConfig again;
    again.Load(s, {});
    EXPECT_TRUE(again.Large());
}

// Items render as id, text and " (off)" when disabled, with "-" for separators. User text has each
// '&' doubled so it is not taken as a mnemonic, recent entries get &1, &2 mnemonics, and an empty
// list shows a disabled (Empty) item.
TEST(DropDowns, ItemsAndCommands) {
    const std::vector<std::u16string> searches = {u"a&b", u"report"};
    const std::vector<std::u16string> locations = {u"D:\\db", u"E:\\db"};
    const std::vector<BuildDrive> build = {
        {u'C', u"Local Disk (C:)", true}, {u'E', u"R&D", false}, {u'?', u"bad", true}};
    const std::vector<CleanDrive> clean = {{u'C', u"System"}, {u'D', u""}};
    GallerySources s;
    s.recent_searches = searches;
    s.db_locations = locations;
    s.default_db_location = 1;
    s.build_drives = build;
    s.clean_drives = clean;
    auto texts = [](const std::vector<PopupItem>& items) {
        std::vector<std::string> out;
        for (const PopupItem& i : items) {
            out.push_back(i.kind == PopupItem::Kind::kSeparator
                              ? "-"
                              : std::to_string(i.id) + " " + Utf16ToUtf8(i.text) +
                                    (i.enabled ? "" : " (off)"));
        }
        return out;
    };
    using V = std::vector<std::string>;
    EXPECT_EQ(texts(DropDownItems(40054, s)),
              (V{"40056 &1 a&&b", "40057 &2 report", "-", "40073 &Clear"}));
    EXPECT_EQ(texts(DropDownItems(40077, s)), (V{"0 (Empty) (off)", "-", "40079 &Config"}));
    // Build drives put the mnemonic on the drive letter and mark the entries flagged true with a
    // tab and a check sign; the entry with letter '?' is left out.
    EXPECT_EQ(texts(DropDownItems(40010, s)), (V{"40182 Local Disk (&C:)\t\u221A", "40184 &R&&D"}));
    // A clean drive with an empty label is shown by its letter and colon.
    EXPECT_EQ(texts(DropDownItems(40014, s)),
              (V{"40208 System", "40209 D:", "-", "40112 Clean &All"}));
    EXPECT_EQ(texts(DropDownItems(40291, s)), (V{"40292 &Default Location", "40293 &Browse...", "-",
                                                 "40295 &1 D:\\db", "40296 &2 E:\\db (Default)"}));
    // A command with no drop-down gives no items.
    EXPECT_TRUE(DropDownItems(40001, s).empty());
    s.clean_drives = {};
    EXPECT_EQ(texts(CleanDriveMenu(s)), (V{"40110 (Empty) (off)"}));
    std::vector<std::u16string> ten;
    for (int i = 0; i < 10; ++i) {
        ten.push_back(u"action" + ToDecimal(i));
    }
    s.custom_actions = ten;
    // All ten custom actions are listed without a cap, then a separator and Config.
    EXPECT_EQ(DropDownItems(40163, s).size(), 12u);  // all ten, a separator, Config
}

// A saved placement is a show state and four edges. States 0 and 2 restore as 1, and a window on
// any monitor keeps its rectangle even when larger. One off every monitor is centred on the
// primary: 1000 by 600 gives left (1920 - 1000) / 2 = 460 and top (1040 - 600) / 2 = 220, and it
// is shrunk to fit when too big. Zero or negative sizes, overflowing widths and too few numbers
// are refused.
TEST(WindowPlacement, RestoreRules) {
    const Rect primary{0, 0, 1920, 1040};
    const Rect left{-1280, 0, 0, 1024};
    const std::vector<Rect> monitors = {primary, left};
    const struct {
        std::u16string value;
        std::optional<Placement> want;
    } cases[] = {
        {u"1,100,100,900,700", Placement{1, {100, 100, 900, 700}}},
        {u"2,100,100,900,700", Placement{1, {100, 100, 900, 700}}},      // minimised: normal
        {u"0,100,100,900,700", Placement{1, {100, 100, 900, 700}}},      // hidden: normal
        {u"3,-1200,50,-200,650", Placement{3, {-1200, 50, -200, 650}}},  // the left monitor
        {u"3,-5000,0,-4000,600", Placement{3, {460, 220, 1460, 820}}},   // off every screen
        {u"1,0,0,5000,3000", Placement{1, {0, 0, 5000, 3000}}},          // on screen, big
        {u"1,9000,9000,14000,12000", Placement{1, {0, 0, 1920, 1040}}},  // centred, fitted
        {u"1,100,100,100,700", std::nullopt},                            // no width
        {u"1,100,700,900,100", std::nullopt},                            // upside down
        {u"1,-2147483648,0,2147483647,10", std::nullopt},                // absurdly wide
        {u"1,100,100,900", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RestorePlacement(c.value, monitors), c.want) << Utf16ToUtf8(c.value);
    }
    // With no monitors known the saved rectangle is kept as it is.
    EXPECT_EQ(RestorePlacement(u"1,-5000,0,-4000,600", {}), (Placement{1, {-5000, 0, -4000, 600}}));
    // Passing true saves show state 3 whatever the rectangle.
    EXPECT_EQ(PlacementToSave(true, {1, 2, 3, 4}).show, 3);
}

}  // namespace
}  // namespace kavo::gui
