// The options dialog's model: tabs, the language list, what each page reads and writes, the
// restart question, what the main window re-applies, validation and the global filter.
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/dialogs/options_model.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "search/query.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

// Every key of the five pages with a value that is not its default.
const std::pair<const char16_t*, const char16_t*> kNonDefaults[] = {
    {u"Language", u"9"},
    {u"LanguageFile", u"lang\\lang.nl.ini"},
    {u"RibbonUI", u"0"},
    {u"CloseToTray", u"1"},
    {u"StartMinimized", u"1"},
    {u"NoMinimizeNotification", u"1"},
    {u"CloseByEsc", u"0"},
    {u"MultiInstance", u"1"},
    {u"ShowBuiltNotification", u"0"},
    {u"ExplorerStyleList", u"0"},
    {u"ShowFolderSize", u"1"},
    {u"HumanReadableSize", u"0"},
    {u"ShowAllItemsForEmptySearch", u"0"},
    {u"ThumbnailSize", u"64"},
    {u"AutoStretchColumns", u"0"},
    {u"AvoidWakingUpHdds", u"1"},
    {u"ShowInfoTipOnCtrlDown", u"1"},
    {u"DetailedInfoTip", u"1"},
    {u"GlobalFilter", u"/size:1m-:c:\\data\\:*.txt"},
    {u"BuildInBackground", u"1"},
    {u"BuildOnStartup", u"1"},
    {u"AutoBuild", u"1"},
    {u"BuildEveryValue", u"0.5"},
    {u"BuildEveryUnit", u"1"},
    {u"ExcludeHidden", u"1"},
    {u"ExcludeByName", u"1"},
    {u"ExcludeNames", u".git\\:node_modules\\"},
    {u"VolumeStates", u"C0D1E1Q1"},
    {u"RememberRecentSearches", u"0"},
    {u"RememberRecentOpened", u"0"},
    {u"RememberRecentLocations", u"0"},
};

// Inputs the model loads beside the settings file: two language files with nl listed first, a
// database location, and drives C, D and E, which match the VolumeStates entries that
// WriteNonDefaults writes.
OptionsInputs SampleInputs() {
    OptionsInputs in;
    in.language_files = {{u"Nederlands", u"lang\\lang.nl.ini"}, {u"Deutsch", u"lang.de.ini"}};
    in.database_location = u"C:\\Users\\ann\\.kavo\\";
    // Only C carries the two trailing size values; D and E leave them empty.
    in.drives = {
        {u'C', 3, u"System (C:)", u"NTFS", false, 100ull << 30, 40ull << 30},
        {u'D', 3, u"Data (D:)", u"NTFS", false, {}, {}},
        {u'E', 2, u"Stick (E:)", u"FAT32", false, {}, {}},
    };
    return in;
}

// Each test gets its own temporary folder; S() makes a fresh Settings from kavo.ini on every call,
// so reads made after Save see what was written to disk.
class OptionsModelTest : public ::testing::Test {
  protected:
    std::u16string Ini() const { return dir_.File(u"kavo.ini"); }
    Settings S() const { return Settings(Ini()); }
    // The extra UIState key lets the byte comparisons show that keys outside the option pages are
    // left alone.
    void WriteNonDefaults() const {
        for (const auto& [key, value] : kNonDefaults) {
            platform::ProfileWriteString(Ini(), u"Options", key, value);
        }
        platform::ProfileWriteString(Ini(), u"UIState", u"GotoRow", u"7");
    }
    // A missing file reads as no bytes, so before/after comparisons still work.
    std::vector<uint8_t> Bytes() const {
        return platform::ReadWholeFile(Ini()).value_or(std::vector<uint8_t>{});
    }

    test::TempFolder dir_;
};

TEST(OptionsTabs, WrapBothWays) {
    struct Case {
        int current;
        TabKey key;
        bool shift;
        int want;
    } cases[] = {
        {0, TabKey::kTab, false, 1},      {4, TabKey::kTab, false, 0},
        {0, TabKey::kTab, true, 4},       {2, TabKey::kTab, true, 1},
        {4, TabKey::kPageDown, false, 0}, {0, TabKey::kPageUp, false, 4},
        {3, TabKey::kPageUp, false, 2},   {1, TabKey::kPageDown, true, 2},
    };
    for (const Case& c : cases) {
        // With five pages, Tab moves forward and Shift+Tab back, wrapping at both ends (0 with
        // Shift gives 4); PageDown and PageUp go forward and back, and Shift does not reverse
        // PageDown.
        EXPECT_EQ(NextTabIndex(c.current, kOptionsPageCount, c.key, c.shift), c.want)
            << c.current << " " << static_cast<int>(c.key) << " " << c.shift;
    }
    // With zero pages the index comes back as 0.
    EXPECT_EQ(NextTabIndex(0, 0, TabKey::kTab, false), 0);
    ASSERT_EQ(OptionsTabs().size(), 5u);
    EXPECT_EQ(OptionsTabs()[1].dialog_id, 122);
    EXPECT_EQ(std::u16string(OptionsTabs()[4].text), u"&Misc");
}

TEST(OptionsLanguages, ListShowsNameAndFile) {
    const LanguageFileEntry files[] = {{u"Deutsch", u"lang.de.ini"},
                                       {u"Nederlands", u"lang\\lang.nl.ini"}};
    // Seven built-in entries, starting with System Default, come first; then one entry per file in
    // the order given, showing the name and the file's base name in parentheses.
    const std::vector<std::u16string> items = LanguageListItems(files);
    ASSERT_EQ(items.size(), 9u);
    EXPECT_EQ(items[0], u"System Default");
    EXPECT_EQ(items[6], u"简体中文");
    EXPECT_EQ(items[7], u"Deutsch(lang.de.ini)");
    EXPECT_EQ(items[8], u"Nederlands(lang.nl.ini)");
}

TEST_F(OptionsModelTest, ReadsEveryPage) {
    WriteNonDefaults();
    OptionsModel m;
    m.Load(S(), SampleInputs());
    // The index comes from matching the stored LanguageFile among the files found now; nl is
    // first, so it sits at 7, after the seven built-in entries, whatever number was stored.
    EXPECT_EQ(m.general.language, 7);  // the nl file is first in the list found now
    EXPECT_FALSE(m.general.ribbon_ui);
    EXPECT_TRUE(m.general.close_to_tray && m.general.start_minimized);
    EXPECT_FALSE(m.general.close_by_esc);
    EXPECT_TRUE(m.result_list.large_thumbnails);  // 64 is above 48
    // The stored colon-separated filter is shown one term per line, joined with CR LF, and keeps
    // the colons inside /size:1m- and after the drive letter.
    EXPECT_EQ(m.result_list.global_filter, u"/size:1m-\r\nc:\\data\\\r\n*.txt");
    EXPECT_EQ(m.database.build_every_value, u"0.5");
    EXPECT_EQ(m.database.build_every_unit, 1);
    EXPECT_EQ(m.database.exclude_names, u".git\\\r\nnode_modules\\");
    EXPECT_EQ(m.database.location, u"C:\\Users\\ann\\.kavo\\");
    ASSERT_EQ(m.volumes.items.size(), 3u);
    // Each drive's letter is followed by 0 or 1; the stored Q1 matches no listed drive and gives
    // no row.
    EXPECT_FALSE(m.volumes.items[0].checked);  // C0
    EXPECT_TRUE(m.volumes.items[1].checked);   // D1
    EXPECT_TRUE(m.volumes.items[2].checked);   // E1
    EXPECT_FALSE(m.misc.remember_recent_searches);
}

TEST_F(OptionsModelTest, ChangingOnlyTheLanguageLeavesEveryOtherKeyAsItWas) {
    WriteNonDefaults();
    const std::vector<uint8_t> before = Bytes();
    OptionsModel m;
    m.Load(S(), SampleInputs());
    // Every page is marked shown, so each page may write; only values that differ from what was
    // loaded should reach the file.
    for (int p = 0; p < kOptionsPageCount; ++p) {
        m.MarkShown(static_cast<OptionsPage>(p));
    }
    m.general.language = 8;  // Deutsch(lang.de.ini)
    // Validate returns an empty optional when nothing is wrong.
    ASSERT_FALSE(m.Validate());
    const OptionsResult r = m.Save(S());
    EXPECT_TRUE(r.restart_needed);
    // Keys are listed as section/key in the order they are saved; choosing another file-based
    // language rewrites both the index and its file.
    EXPECT_EQ(r.written,
              (std::vector<std::u16string>{u"Options/Language", u"Options/LanguageFile"}));
    // A language change asks for a restart and leaves nothing for the main window to re-apply.
    EXPECT_EQ(r.apply, OptionsApply{});
    EXPECT_EQ(S().Get(settings::kLanguage), 8);
    EXPECT_EQ(S().Get(settings::kLanguageFile), u"lang.de.ini");
    // Putting the two keys back gives the very same file.
    platform::ProfileWriteString(Ini(), u"Options", u"Language", u"9");
    platform::ProfileWriteString(Ini(), u"Options", u"LanguageFile", u"lang\\lang.nl.ini");
    EXPECT_EQ(Bytes(), before);
}

TEST_F(OptionsModelTest, PagesNeverShownWriteNothing) {
    WriteNonDefaults();
    const std::vector<uint8_t> before = Bytes();
    OptionsModel m;
    m.Load(S(), SampleInputs());
    // Only General is marked shown, so edits on the other pages are discarded; General itself is
    // unchanged, so nothing is written.
    m.MarkShown(OptionsPage::kGeneral);
    m.result_list.show_folder_size = false;
    m.database.exclude_hidden = false;
    m.volumes.items[0].checked = true;
    m.misc.remember_recent_opened = true;
    const OptionsResult r = m.Save(S());
    EXPECT_TRUE(r.written.empty());
    EXPECT_FALSE(r.restart_needed);
    EXPECT_EQ(Bytes(), before);
}

TEST_F(OptionsModelTest, LanguageIsChosenByItsFile) {
    platform::ProfileWriteString(Ini(), u"Options", u"Language", u"8");
    platform::ProfileWriteString(Ini(), u"Options", u"LanguageFile", u"LANG\\lang.nl.ini");
    OptionsModel m;
    OptionsInputs in = SampleInputs();
    m.Load(S(), in);  // nl is first now, though it was stored as the second file
    EXPECT_EQ(m.general.language, 7);
    in.language_files = {{u"Deutsch", u"lang.de.ini"}};
    // With the stored file no longer listed, the selection is -1, and saving an untouched -1
    // writes no key.
    m.Load(S(), in);  // the file is gone: nothing selected, nothing written
    EXPECT_EQ(m.general.language, -1);
    m.MarkShown(OptionsPage::kGeneral);
    EXPECT_TRUE(m.Save(S()).written.empty());
    // Picking built-in entry 2 writes only Language, not LanguageFile.
    m.general.language = 2;
    const OptionsResult r = m.Save(S());
    EXPECT_EQ(r.written, std::vector<std::u16string>{u"Options/Language"});
    EXPECT_EQ(S().Get(settings::kLanguage), 2);
}

TEST_F(OptionsModelTest, RestartOnlyForTheOptionsThatNeedIt) {
    struct Case {
        const char* what;
        void (*change)(OptionsModel&);
        bool restart;
    } cases[] = {
        {"language", [](OptionsModel& m) { m.general.language = 2; }, true},
        {"ribbon", [](OptionsModel& m) { m.general.ribbon_ui = false; }, true},
        {"explorer list", [](OptionsModel& m) { m.result_list.explorer_style_list = false; }, true},
        {"location",
         [](OptionsModel& m) {
             // A new location needs a restart, while opening the location editor without giving a
             // new value (the next case) does not.
             m.database.location_editing = true;
             m.database.location = u"  D:\\db  ";
         },
         true},
        {"location shown, not changed", [](OptionsModel& m) { m.database.location_editing = true; },
         false},
        {"build every",
         [](OptionsModel& m) {
             // Periodic building and its interval take effect without a restart.
             m.database.auto_build = true;
             m.database.build_every_value = u"2";
         },
         false},
        {"thumbnails", [](OptionsModel& m) { m.result_list.large_thumbnails = true; }, false},
        {"tray", [](OptionsModel& m) { m.general.close_to_tray = true; }, false},
        {"volumes", [](OptionsModel& m) { m.volumes.items[2].checked = true; }, false},
        {"global hotkey", [](OptionsModel& m) { m.general.global_hotkey = u"Ctrl+Alt+K"; }, false},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh settings file, so a change saved by one case cannot turn the next
        // case into a no-op.
        test::TempFolder dir;
        const Settings s(dir.File(u"kavo.ini"));
        OptionsModel m;
        m.Load(s, SampleInputs());
        for (int p = 0; p < kOptionsPageCount; ++p) {
            m.MarkShown(static_cast<OptionsPage>(p));
        }
        c.change(m);
        // Every case must first pass validation, so a refused value cannot pass as a save that
        // needs no restart.
        ASSERT_FALSE(m.Validate()) << c.what;
        const OptionsResult r = m.Save(s);
        EXPECT_EQ(r.restart_needed, c.restart) << c.what;
    }
}

TEST_F(OptionsModelTest, SaveReportsWhatToApply) {
    OptionsModel m;
    m.Load(S(), SampleInputs());
    for (int p = 0; p < kOptionsPageCount; ++p) {
        m.MarkShown(static_cast<OptionsPage>(p));
    }
    m.result_list.large_thumbnails = true;
    // Blank lines and surrounding spaces are dropped when the edit text is stored, giving the
    // *.txt:/size:1m- checked below.
    m.result_list.global_filter = u"*.txt\r\n\r\n  /size:1m- \r\n";
    m.database.location_editing = true;
    m.database.location = u"D:\\db";
    m.database.build_every_unit = 2;
    m.misc.remember_recent_opened = false;
    m.general.global_hotkey = u"Ctrl+Shift+F12";
    const OptionsResult r = m.Save(S());
    OptionsApply want;
    want.global_hotkey = true;
    want.thumbnail_size = true;
    want.rerun_search = true;
    want.auto_build_timer = true;
    want.remember_recent_opened = true;
    // Each changed option maps to one apply flag; for example, the new build unit sets
    // auto_build_timer and the filter sets rerun_search.
    want.volume_states = true;  // stored empty: the listed drives are written out
    EXPECT_EQ(r.apply, want);
    EXPECT_EQ(r.database_location, std::optional<std::u16string>(u"D:\\db"));
    // Large thumbnails are stored as a size of 96.
    EXPECT_EQ(S().Get(settings::kThumbnailSize), 96);
    EXPECT_EQ(S().Get(settings::kGlobalFilter), u"*.txt:/size:1m-");
    EXPECT_EQ(S().Get(settings::kBuildEveryUnit), 2);
    EXPECT_FALSE(S().Get(settings::kRememberRecentOpened));
    // The listed drives are written in order, each with its checked flag.
    EXPECT_EQ(S().Get(settings::kVolumeStates), u"C1D1E0");
    EXPECT_EQ(S().Get(settings::kGlobalHotkey), u"Ctrl+Shift+F12");
}

TEST_F(OptionsModelTest, IntervalMustBeANumber) {
    struct Case {
        const char16_t* text;
        bool valid;
    } cases[] = {
        {u"", true},          {u"5", true},           {u" 0.5 ", true}, {u".25", true},
        {u"0", false},        {u"0.0", false},        {u"abc", false},  {u"1.2.3", false},
        {u"-3", false},       {u"1e3", false},        {u"1 0", false},  {u".", false},
        {u"999999999", true}, {u"1234567890", false},
    };
    // Accepted: empty text, or a positive plain decimal with at most one point and optional
    // surrounding spaces. Refused: zero, signs, exponents, inner spaces and a lone point.
    // 999999999 passes and 1234567890 does not.
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidBuildInterval(c.text), c.valid) << Utf16ToUtf8(c.text);
    }
    // The bad stored interval is loaded as it is; Validate reports it only once the Database page
    // has been shown and periodic building is on.
    platform::ProfileWriteString(Ini(), u"Options", u"BuildEveryValue", u"x");
    OptionsModel m;
    m.Load(S(), SampleInputs());
    // A bad stored value on a page never shown, or with periodic builds off, keeps nothing.
    EXPECT_FALSE(m.Validate());
    m.MarkShown(OptionsPage::kDatabase);
    EXPECT_FALSE(m.Validate());
    m.database.auto_build = true;
    const std::optional<OptionsProblem> p = m.Validate();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->page, OptionsPage::kDatabase);
    // The problem names the page and the control to focus, along with the message text.
    EXPECT_EQ(p->control_id, 1065);
    EXPECT_EQ(p->message, u"Invalid interval value, please input a number");
    // 0.05 is small but positive, so it passes.
    m.database.build_every_value = u"0.05";
    EXPECT_FALSE(m.Validate());
}

TEST_F(OptionsModelTest, DatabaseLocationThatDoesNotFitIsRefused) {
    struct Case {
        std::u16string location;
        bool accepted;
    } cases[] = {
        {u"D:\\db", true},
        {u"d:", true},
        {u"\\\\server\\share\\kavo", true},
        {u"", true},  // removes the redirection
        {u"db\\here", false},
        {u"D:\\a|b", false},
        {u"D:\\a:b", false},
        {u"D:\\" + std::u16string(kMostDatabaseLocationChars - 3, u'x'), true},
        {u"D:\\" + std::u16string(kMostDatabaseLocationChars - 2, u'x'), false},
    };
    for (const Case& c : cases) {
        OptionsModel m;
        m.Load(S(), SampleInputs());
        m.MarkShown(OptionsPage::kDatabase);
        m.database.location_editing = true;
        m.database.location = c.location;
        const std::optional<OptionsProblem> p = m.Validate();
        // !p holds when Validate found nothing, so it must equal accepted.
        EXPECT_EQ(!p, c.accepted) << Utf16ToUtf8(c.location);
        if (p) {
            EXPECT_EQ(p->control_id, 1043);
            // A refused location is neither shortened nor returned by Save.
            EXPECT_FALSE(m.Save(S()).database_location);  // never cut, never stored
        } else {
            EXPECT_EQ(m.Save(S()).database_location, std::optional<std::u16string>(c.location));
        }
    }
}

TEST(GlobalFilter, LinesKeepTheirOwnColons) {
    struct Case {
        const char16_t* stored;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"", {}},
        {u"a:b", {u"a", u"b"}},
        {u"*.txt:/size:1m-", {u"*.txt", u"/size:1m-"}},
        {u"/SIZE:1m-:/date:0101-0131", {u"/SIZE:1m-", u"/date:0101-0131"}},
        {u"c:\\windows\\:d:", {u"c:\\windows\\", u"d:"}},
        {u"d::x", {u"d:", u"x"}},
        {u"x:y:z", {u"x", u"y", u"z"}},
        {u"/sort:size-:abc /hash:1f", {u"/sort:size-", u"abc /hash:1f"}},
        {u"<a /dup:2>: :b", {u"<a /dup:2>", u"b"}},
        {u"\"c:\\program files\"", {u"\"c:\\program files\""}},
    };
    // Colons join the stored lines, so splitting must keep colons that belong to a term: after a
    // drive letter, inside an option such as /size:1m-, or inside <...>. In d::x the second colon
    // is the separator, and blank pieces are dropped.
    for (const Case& c : cases) {
        // Each stored text is also turned into edit text and back before splitting, and must give
        // the same lines.
        EXPECT_EQ(GlobalFilterLines(c.stored), c.lines) << Utf16ToUtf8(c.stored);
        // Edit text and back gives the same lines.
        EXPECT_EQ(GlobalFilterLines(GlobalFilterStoredText(GlobalFilterEditText(c.stored))),
                  c.lines)
            << Utf16ToUtf8(c.stored);
    }
}

TEST(GlobalFilter, TwoLinesGiveTwoTerms) {
    // Two edit lines become one stored text joined by a colon; GlobalFilterQuery turns that into
    // space-separated terms that go in front of the typed text.
    const std::u16string stored = GlobalFilterStoredText(u"*.txt\r\nreport");
    EXPECT_EQ(stored, u"*.txt:report");
    const std::u16string query = GlobalFilterQuery(stored);
    EXPECT_EQ(query, u"*.txt report");
    const ParsedQuery q = ParseQuery(query + u" " + u"typed");
    EXPECT_EQ(q.terms, (std::vector<std::u16string>{u"*.txt", u"report", u"typed"}));
    // A folder line becomes the parsed query's folder rather than a term, while the size option
    // stays a term.
    const ParsedQuery sized = ParseQuery(GlobalFilterQuery(u"c:\\data\\:/size:1m-"));
    EXPECT_EQ(sized.folder, u"c:\\data\\");
    EXPECT_EQ(sized.simpleName, u"");
    EXPECT_EQ(sized.terms, std::vector<std::u16string>{u"/size:1m-"});
}

}  // namespace
}  // namespace kavo::gui
