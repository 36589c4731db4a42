// The small dialogs' models: statistics texts, go to row, the tip of the day, the about box
// and the ignored-folders file.
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/dialogs/small_dialogs.h"
#include "platform/profile.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

// Files are all items minus folders, 1234 - 200 giving 1034, and counts get a comma every three
// digits.
TEST(Statistics, CountsAndTime) {
    StatisticsTexts t = MakeStatisticsTexts(1234, 200, std::nullopt);
    EXPECT_EQ(t.all_items, u"1,234");
    EXPECT_EQ(t.folders, u"200");
    EXPECT_EQ(t.files, u"1,034");
    EXPECT_EQ(t.last_build, u"");  // never stamped by a full build
    // The build time is formatted as zero-padded year-month-day and hour:minute:second.
    t = MakeStatisticsTexts(1234567, 1234567, LocalDateTime{2015, 3, 5, 7, 8, 9});
    EXPECT_EQ(t.all_items, u"1,234,567");
    EXPECT_EQ(t.files, u"0");
    EXPECT_EQ(t.last_build, u"2015-03-05 07:08:09");
    EXPECT_EQ(MakeStatisticsTexts(5, 9, std::nullopt).files, u"0");  // never below zero
}

// Each case pairs the typed text and the row count with the row expected back, or nullopt when
// refused. The cases cover trimmed spaces, a leading plus, both bounds, a sign, trailing junk, and
// the largest uint64 next to one more.
TEST(GoToRow, ReadsOnlyRowsInRange) {
    struct Case {
        const char16_t* text;
        uint64_t count;
        std::optional<uint64_t> row;
    } cases[] = {
        {u"1", 10, 1},
        {u" 10 ", 10, 10},
        {u"+3", 10, 3},
        {u"0", 10, std::nullopt},
        {u"11", 10, std::nullopt},
        {u"-1", 10, std::nullopt},
        {u"1x", 10, std::nullopt},
        {u"", 10, std::nullopt},
        {u"1", 0, std::nullopt},  // no results: everything is refused
        {u"18446744073709551615", ~uint64_t{0}, ~uint64_t{0}},
        {u"18446744073709551616", ~uint64_t{0}, std::nullopt},  // does not wrap to 0
        {u"99999999999999999999999", ~uint64_t{0}, std::nullopt},
        {u"4294967297", 10, std::nullopt},  // not 1 after a 32-bit cut
    };
    for (const Case& c : cases) {
        const GoToRowResult r = ParseGoToRow(c.text, c.count);
        EXPECT_EQ(r.row, c.row) << Utf16ToUtf8(c.text) << " of " << c.count;
        // Every refusal gives the same message naming the range, even "1 and 0" when there are no
        // results.
        if (!r.row) {
            EXPECT_EQ(r.message, u"Please enter an integer between 1 and " +
                                     ToDecimalUnsigned(c.count) + u".");
        }
    }
    EXPECT_EQ(GoToRowLabel(0, nullptr), u"Enter Row Number(1 - 0):");
    EXPECT_EQ(GoToRowLabel(1234, nullptr), u"Enter Row Number(1 - 1234):");
    // A translated label is used as given, its %d left unreplaced, with the range appended as for
    // the built-in text.
    const std::u16string translated = u"Zeile %d eingeben";
    EXPECT_EQ(GoToRowLabel(7, &translated), u"Zeile %d eingeben(1 - 7):");
}

TEST(GoToRow, RemembersTheRow) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    // With nothing saved the initial text is 1; a saved row is read back through the same settings
    // file.
    EXPECT_EQ(GoToRowInitialText(s), u"1");
    SaveGoToRow(s, 42);
    EXPECT_EQ(GoToRowInitialText(s), u"42");
}

// The starting index matches the tick modulo the tip count: 1234 gives 4 of 10, and 10 gives 0.
// Next and Prev wrap at both ends.
TEST(TipOfTheDay, StartsAtTheTickAndWraps) {
    ASSERT_EQ(BuiltInTips().size(), 10u);
    TipOfTheDay tips({}, 1234);
    EXPECT_EQ(tips.Count(), 10u);
    EXPECT_EQ(tips.Index(), 4u);
    tips.Next();
    EXPECT_EQ(tips.Index(), 5u);
    TipOfTheDay first({}, 10);
    EXPECT_EQ(first.Index(), 0u);
    first.Prev();
    EXPECT_EQ(first.Index(), 9u);  // Prev on the first shows the last
    first.Next();
    EXPECT_EQ(first.Index(), 0u);
    EXPECT_EQ(first.Title(), u"Did you know...");
    EXPECT_TRUE(StartsWith(first.Text(), u"Boolean Logic Searching."));

    // A supplied list replaces the built-in tips. Tick 1 of 2 selects "*Neu", whose leading star
    // marks news: the star is dropped and the title changes.
    TipOfTheDay language({u"Eins", u"*Neu"}, 1);
    EXPECT_EQ(language.Count(), 2u);
    EXPECT_TRUE(language.IsNews());
    EXPECT_EQ(language.Text(), u"Neu");
    EXPECT_EQ(language.Title(), u"What's New");
}

// A stored index below the count replaces the tick-based 7 and the key is removed; a negative, too
// large, overflowing or non-numeric value keeps 7 and leaves the key.
TEST(TipOfTheDay, DefaultIndexRules) {
    struct Case {
        const char16_t* stored;  // nullptr: no key
        size_t want_index;
        bool key_left;
    } cases[] = {
        {nullptr, 7, false},
        {u"3", 3, false},
        {u"-1", 7, true},
        {u"10", 7, true},
        {u"99999999999999999999", 7, true},
        {u"abc", 7, true},
        {u"2x", 7, true},
        {u"0", 0, false},
    };
    for (const Case& c : cases) {
        // A fresh folder per case keeps keys from earlier cases out.
        test::TempFolder dir;
        const std::u16string ini = dir.File(u"kavo.ini");
        if (c.stored) {
            platform::ProfileWriteString(ini, u"Global", u"DefaultTodIndex", c.stored);
        }
        const Settings s(ini);
        TipOfTheDay tips({}, 7);
        tips.ApplyDefaultIndex(s);
        const std::string what = c.stored ? Utf16ToUtf8(c.stored) : "(none)";
        EXPECT_EQ(tips.Index(), c.want_index) << what;
        EXPECT_EQ(s.KeyExists(nullptr, u"DefaultTodIndex"), c.key_left) << what;
    }
}

// The checkbox is off only for a stored 0; missing, empty or other values count as checked. The
// tip shows at startup only when checked and no build has started.
TEST(TipOfTheDay, StartUpFlag) {
    struct Case {
        const char16_t* stored;
        bool build_started;
        bool checked;
        bool show;
    } cases[] = {
        {nullptr, false, true, true}, {u"1", false, true, true}, {u"0", false, false, false},
        {u"2", false, true, true},    {u"1", true, true, false}, {u"", false, true, true},
    };
    for (const Case& c : cases) {
        test::TempFolder dir;
        const std::u16string ini = dir.File(u"kavo.ini");
        if (c.stored) {
            platform::ProfileWriteString(ini, u"Global", u"ShowTipOnStartup", c.stored);
        }
        const Settings s(ini);
        EXPECT_EQ(ShowTipsAtStartupChecked(s), c.checked);
        EXPECT_EQ(ShowTipAtStartup(s, c.build_started), c.show);
    }
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    SaveShowTipsAtStartup(s, false);
    EXPECT_FALSE(ShowTipAtStartup(s, false));
    EXPECT_EQ(s.ReadText(nullptr, u"ShowTipOnStartup"), u"0");
    SaveShowTipsAtStartup(s, true);
    EXPECT_TRUE(ShowTipAtStartup(s, false));
}

TEST(About, NamesTheVersion) {
    EXPECT_EQ(AboutTitle(), u"About Kavo");
    EXPECT_NE(AboutText().find(u"Kavo " KAVO_VERSION), std::u16string::npos);
}

TEST(IgnoredFolders, FileLines) {
    // No folders give an empty file. Otherwise a fixed prefix comes first, each folder is UTF-8
    // ended by CR LF, and a newline inside a name becomes other bytes so the name stays on one
    // line.
    EXPECT_EQ(IgnoredFoldersFileBytes({}), "");
    const std::u16string folders[] = {u"C:\\a", u"D:\\Ünïcode\\日本", u"E:\\bad\nname"};
    EXPECT_EQ(IgnoredFoldersFileBytes(folders),
              "\xEF\xBB\xBF"
              "C:\\a\r\nD:\\\xC3\x9Cn\xC3\xAF"
              "code\\\xE6\x97\xA5\xE6\x9C\xAC\r\nE:\\bad\xE2\x90\x8Aname\r\n");
    EXPECT_EQ(NoIgnoredFoldersText(), u"No folder containing _kavoignore exists.");
}

}  // namespace
}  // namespace kavo::gui
