// The main window's build decisions: requests, completion texts, the balloon's place, the
// auto-build timer with its back-off, and the reload rules.
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/indexer/build_control.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

TEST(BuildControl, RequestsStartWaitOrAreRefused) {
    struct Case {
        BuildRequestState s;
        BuildRequestAction want;
    } cases[] = {
        {{false, false, false, true, false}, BuildRequestAction::kStart},
        {{false, false, false, false, false}, BuildRequestAction::kDefer},
        {{true, false, false, true, false}, BuildRequestAction::kRefuse},
        {{true, false, true, true, false}, BuildRequestAction::kRefuseSilently},
        {{false, true, false, true, false}, BuildRequestAction::kRefuse},
        {{false, true, true, false, false}, BuildRequestAction::kRefuseSilently},
        // The lock is tested before the first search is waited for.
        {{true, false, false, false, false}, BuildRequestAction::kRefuse},
        {{false, false, false, true, true}, BuildRequestAction::kRefuseSilently},
    };
    for (const Case& c : cases) {
        // Bools stream as 0 or 1, so the message shows a failing row's flags in the order
        // lock_held, build_running, auto_build_on, first_search_done, closing.
        EXPECT_EQ(DecideBuildRequest(c.s), c.want)
            << c.s.lock_held << c.s.build_running << c.s.auto_build_on << c.s.first_search_done
            << c.s.closing;
    }
}

// Commands run from 40180 for A to 40205 for Z, so 'c' maps to 40180 + 2 = 40182 whatever its
// case; a non-letter gives 0, and the reverse gives the uppercase letter, or 0 for 40206, one past
// Z, and for 40018, below A.
TEST(BuildControl, DriveCommands) {
    EXPECT_EQ(BuildDriveCommand(u'A'), 40180);
    EXPECT_EQ(BuildDriveCommand(u'c'), 40182);
    EXPECT_EQ(BuildDriveCommand(u'Z'), 40205);
    EXPECT_EQ(BuildDriveCommand(u'1'), 0);
    EXPECT_EQ(DriveOfBuildCommand(40182), u'C');
    EXPECT_EQ(DriveOfBuildCommand(40205), u'Z');
    EXPECT_EQ(DriveOfBuildCommand(40206), 0);
    EXPECT_EQ(DriveOfBuildCommand(40018), 0);
}

// A success shows a titled balloon when notifications are on, while a request by the timer goes to
// a status part instead, or nowhere for a held lock. A non-empty building_drive overrides the
// outcome, even kSucceeded, with the stopped-unexpectedly message naming that drive and succeeded
// false.
TEST(BuildControl, CompletionTellsTheRealOutcome) {
    using O = WindowBuildOutcome;
    using K = CompletionKind;
    struct Case {
        O outcome;
        const char16_t* building_drive;
        const char16_t* last_status;
        bool notifications;
        bool timer;
        K kind;
        CompletionIcon icon;
        const char16_t* title;
        const char16_t* text;
        bool succeeded;
    } cases[] = {
        {O::kSucceeded, u"", u"", true, false, K::kBalloon, CompletionIcon::kInfo,
         u"Database built successfully", u"Build time: 1234 ms", true},
        {O::kSucceeded, u"", u"", false, true, K::kStatusPart, CompletionIcon::kInfo, u"",
         u"Database built successfully (1234 ms)", true},
        {O::kFailed, u"", u"", true, false, K::kMessageBox, CompletionIcon::kWarning, u"",
         u"Something wrong when building kavo", false},
        {O::kFailed, u"", u"", true, true, K::kStatusPart, CompletionIcon::kWarning, u"",
         u"Something wrong when building kavo", false},
        {O::kFailed, u"K", u"", true, false, K::kMessageBox, CompletionIcon::kWarning, u"",
         u"The build process seems to have stopped unexpectedly.\nYou might need to exclude the "
         u"failed drive K in the options dialog, then perform a build again.",
         false},
        {O::kSucceeded, u"D", u"", true, false, K::kMessageBox, CompletionIcon::kWarning, u"",
         u"The build process seems to have stopped unexpectedly.\nYou might need to exclude the "
         u"failed drive D in the options dialog, then perform a build again.",
         false},
        {O::kLockHeld, u"", u"", true, false, K::kMessageBox, CompletionIcon::kInfo, u"",
         u"A build is in progress, operation canceled.", false},
        {O::kLockHeld, u"", u"", true, true, K::kNone, CompletionIcon::kInfo, u"",
         u"A build is in progress, operation canceled.", false},
        {O::kNoRoute, u"", u"Access denied.", true, false, K::kMessageBox, CompletionIcon::kWarning,
         u"", u"Access denied.", false},
        {O::kNoRoute, u"", u"", true, false, K::kMessageBox, CompletionIcon::kWarning, u"",
         u"Something wrong when building kavo", false},
        {O::kStopped, u"", u"", true, false, K::kNone, CompletionIcon::kInfo, u"", u"", false},
        // A route that told nothing, with files that did not change: never a success.
        {O::kUnknown, u"", u"The drive cannot be read.", true, false, K::kMessageBox,
         CompletionIcon::kWarning, u"",
         u"The build ended without telling whether it succeeded, and the database did not "
         u"change.\nThe drive cannot be read.",
         false},
        {O::kUnknown, u"", u"", true, true, K::kStatusPart, CompletionIcon::kWarning, u"",
         u"The build ended without telling whether it succeeded, and the database did not "
         u"change.",
         false},
    };
    // For kNoRoute a non-empty last_status is the whole text; for kUnknown it is appended on a new
    // line; kStopped reports nothing at all.
    for (const Case& c : cases) {
        CompletionInput in;
        in.outcome = c.outcome;
        // A fixed 1234 ms makes the success texts predictable: "Build time: 1234 ms" in a balloon,
        // "(1234 ms)" in the status part.
        in.elapsed_ms = 1234;
        in.building_drive = c.building_drive;
        in.last_status = c.last_status;
        in.notifications_on = c.notifications;
        in.requested_by_timer = c.timer;
        const Completion got = BuildCompletion(in);
        const std::string label = std::to_string(static_cast<int>(c.outcome)) + " " +
                                  Utf16ToUtf8(c.building_drive) + " " + std::to_string(c.timer);
        EXPECT_EQ(got.kind, c.kind) << label;
        EXPECT_EQ(got.icon, c.icon) << label;
        EXPECT_EQ(got.title, c.title) << label;
        EXPECT_EQ(got.text, c.text) << label;
        EXPECT_EQ(got.succeeded, c.succeeded) << label;
    }
}

// Rebuild All sets the database aside: a rebuild that saved drops the old files, any other
// end (and a start after a rebuild that never ended) puts them back.
TEST(BuildControl, ARebuildLosesNothingUnlessItSaved) {
    test::TempFolder dir;
    auto put = [&](const char16_t* name, const std::string& text) {
        ASSERT_TRUE(platform::WriteWholeFile(dir.File(name), text.data(), text.size()));
    };
    auto read = [&](const char16_t* name) {
        const auto b = platform::ReadWholeFile(dir.File(name));
        // A file that cannot be read yields "(none)", so absence is compared like any content.
        return b ? std::string(b->begin(), b->end()) : std::string("(none)");
    };
    put(u"kavo.frs", "old frs");
    put(u"kavo.nrs", "old nrs");
    put(u"kavo.hid", "old hid");
    // A rebuild that did not save: everything comes back.
    ASSERT_TRUE(SetDatabaseAsideForRebuild(dir.Path()));
    // Once set aside, kavo.frs is gone from its place; "half" stands for what an unfinished
    // rebuild wrote.
    EXPECT_EQ(read(u"kavo.frs"), "(none)");
    put(u"kavo.frs", "half");
    EndRebuildSetAside(dir.Path(), /*keep_new=*/false);
    EXPECT_EQ(read(u"kavo.frs"), "old frs");
    EXPECT_EQ(read(u"kavo.nrs"), "old nrs");
    EXPECT_EQ(read(u"kavo.hid"), "old hid");
    EXPECT_EQ(read(u"kavo.frs.before-rebuild"), "(none)");
    // One that saved: the new files stay, the old ones go.
    ASSERT_TRUE(SetDatabaseAsideForRebuild(dir.Path()));
    put(u"kavo.frs", "new frs");
    put(u"kavo.nrs", "new nrs");
    // FRN_FUID.map, written after the set-aside, is gone once the new files are kept, as is the
    // old kavo.hid that the rebuild did not replace.
    put(u"FRN_FUID.map", "layout of old");
    EndRebuildSetAside(dir.Path(), /*keep_new=*/true);
    EXPECT_EQ(read(u"kavo.frs"), "new frs");
    EXPECT_EQ(read(u"kavo.hid"), "(none)");
    EXPECT_EQ(read(u"kavo.nrs.before-rebuild"), "(none)");
    EXPECT_EQ(read(u"FRN_FUID.map"), "(none)");
    // Killed during a rebuild: the next start finds the files aside and none in place.
    ASSERT_TRUE(SetDatabaseAsideForRebuild(dir.Path()));
    // Nothing is in place after the set-aside, so recovery puts back what the previous round kept:
    // "new frs", not the first "old frs".
    RecoverRebuildSetAside(dir.Path());
    EXPECT_EQ(read(u"kavo.frs"), "new frs");
    EXPECT_EQ(read(u"kavo.nrs"), "new nrs");
    // With files in place (a build of another window ran), nothing set aside is put back.
    ASSERT_TRUE(SetDatabaseAsideForRebuild(dir.Path()));
    put(u"kavo.frs", "rebuilt");
    put(u"kavo.nrs", "rebuilt");
    // kavo.frs and kavo.nrs exist again, so recovery leaves the set-aside files where they are.
    RecoverRebuildSetAside(dir.Path());
    EXPECT_EQ(read(u"kavo.frs"), "rebuilt");
}

TEST(BuildControl, BalloonPointFallsBackWhenOffScreen) {
    // The balloon sits at the edit point plus (114, 16), so {10, 20} gives {124, 36}; when that
    // point is off the 1920 by 1080 screen or within 80 of its right or bottom edge, the
    // remembered {100, 50} plus the same offset, {214, 66}, is used instead, while {-114, 0} lands
    // exactly on x = 0 and is kept.
    const ScreenPoint remembered{100, 50};
    struct Case {
        ScreenPoint edit;
        ScreenPoint want;
    } cases[] = {
        {{10, 20}, {124, 36}},    {{-32000, -32000}, {214, 66}},  // minimised
        {{1750, 20}, {214, 66}},                                  // 1864 is within 80 of 1920
        {{1600, 20}, {1714, 36}}, {{10, 1000}, {214, 66}},        // 1016 is within 80 of 1080
        {{-114, 0}, {0, 16}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BalloonPoint(c.edit, remembered, 1920, 1080), c.want)
            << c.edit.x << "," << c.edit.y;
    }
}

TEST(BuildControl, AutoBuildInterval) {
    struct Case {
        const char16_t* value;
        int64_t unit;
        int64_t seconds;
        bool timer;
    } cases[] = {
        {u"0.05", 0, 3, false},   {u"0.1", 0, 6, true},    {u"10", 0, 600, true},
        {u"1", 1, 3600, true},    {u"1.5", 1, 5400, true}, {u"2", 2, 172800, true},
        {u"1", 3, 0, false},      {u"", 0, 0, false},      {u"x", 1, 0, false},
        {u" 2min", 0, 120, true}, {u"-1", 0, 0, false},    {u"0.0999", 0, 5, false},
    };
    // Units 0, 1 and 2 read the value as minutes, hours and days: 0.1 × 60 = 6, 1.5 × 3600 = 5400,
    // 2 × 86400 = 172800. Unit 3, empty, non-numeric and negative values give 0; a leading space
    // and trailing text are skipped, so " 2min" is 120. Fractions are cut, 0.0999 × 60 = 5.994
    // becomes 5, and the timer runs for 6 seconds but not for 5.
    for (const Case& c : cases) {
        const int64_t s = AutoBuildIntervalSeconds(c.value, c.unit);
        EXPECT_EQ(s, c.seconds) << Utf16ToUtf8(c.value) << " " << c.unit;
        EXPECT_EQ(AutoBuildTimerRuns(s), c.timer) << Utf16ToUtf8(c.value);
    }
}

TEST(BuildControl, AutoBuildAsksWhenDueAndBacksOffWhenTheTimeStandsStill) {
    AutoBuildPlanner p;
    p.Configure(true, 60);
    ASSERT_TRUE(p.On());
    // Not due yet, due, never while a build runs.
    EXPECT_FALSE(p.ShouldBuild(1000, 950, false));
    EXPECT_TRUE(p.ShouldBuild(1010, 950, false));
    EXPECT_FALSE(p.ShouldBuild(1010, 950, true));
    // A build that moved the database time: asked again one interval later.
    p.OnBuildStarted(950);
    EXPECT_FALSE(p.ShouldBuild(1020, 950, false));  // ours is under way
    // The time moved from 950 at the start to 1012, so there is no back-off and the next build is
    // due at 1012 + 60 = 1072, counted from that time rather than from the end at 1015.
    p.OnBuildEnded(1015, 1012);
    EXPECT_EQ(p.BackoffSeconds(), 0);
    EXPECT_FALSE(p.ShouldBuild(1070, 1012, false));
    EXPECT_TRUE(p.ShouldBuild(1072, 1012, false));
    // Builds that leave the time where it was: waits of 20, 40, 80 ... 3600 seconds.
    int64_t now = 1072;
    // Each build that leaves the time at 1012 doubles the wait from 20, and 2560 × 2 = 5120 is
    // capped at 3600.
    const int64_t waits[] = {20, 40, 80, 160, 320, 640, 1280, 2560, 3600, 3600};
    for (const int64_t w : waits) {
        ASSERT_TRUE(p.ShouldBuild(now, 1012, false)) << w;
        p.OnBuildStarted(1012);
        p.OnBuildEnded(now, 1012);
        EXPECT_EQ(p.BackoffSeconds(), w);
        // One second before the wait ends no build is asked; now then moves exactly to the end,
        // where the next ASSERT expects one.
        EXPECT_FALSE(p.ShouldBuild(now + w - 1, 1012, false)) << w;
        now += w;
    }
    // Once the time moves, the waiting ends.
    p.OnBuildStarted(1012);
    // The time now equals the end time, so the back-off resets and the plain 60-second interval
    // applies again.
    p.OnBuildEnded(now, now);
    EXPECT_EQ(p.BackoffSeconds(), 0);
    EXPECT_TRUE(p.ShouldBuild(now + 60, now, false));
    // Off, or an interval of 5 seconds or less: never.
    p.Configure(false, 60);
    EXPECT_FALSE(p.ShouldBuild(now + 1000, 0, false));
    p.Configure(true, 5);
    EXPECT_FALSE(p.ShouldBuild(now + 1000, 0, false));
}

TEST(BuildControl, ReloadRules) {
    // mb is uint64_t, so products such as 4000 * mb = 4194304000 are computed in 64 bits instead
    // of overflowing int.
    const uint64_t mb = 1 << 20;
    // With 300 MB as the first value, 1500 MB passes the address-space check and 600 MB fails it,
    // 4000 MB passes the commit check and 500 MB fails it, and 0 with equal 64 MB values passes
    // both.
    EXPECT_TRUE(ReloadKeepsOldDatabase(300 * mb, 1500 * mb, 4000 * mb));
    EXPECT_FALSE(ReloadKeepsOldDatabase(300 * mb, 600 * mb, 4000 * mb));  // address space
    EXPECT_FALSE(ReloadKeepsOldDatabase(300 * mb, 1500 * mb, 500 * mb));  // commit
    EXPECT_TRUE(ReloadKeepsOldDatabase(0, 64 * mb, 64 * mb));
    // A reload waits for a load when only the first flag is set, for a build whenever the second
    // is set, even with the first, and is ignored when the first and third are set.
    EXPECT_EQ(DecideReload(false, false, false), ReloadAction::kNow);
    EXPECT_EQ(DecideReload(true, false, false), ReloadAction::kAfterLoad);
    EXPECT_EQ(DecideReload(false, true, false), ReloadAction::kAfterBuild);
    EXPECT_EQ(DecideReload(true, true, false), ReloadAction::kAfterBuild);
    EXPECT_EQ(DecideReload(true, false, true), ReloadAction::kIgnore);
}

}  // namespace
}  // namespace kavo::gui
