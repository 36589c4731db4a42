/*
 * Holds the main window's build decisions as functions of plain values, so they can be tested
 * without a window. Requests, reloads and completions are each settled by checking conditions in a
 * fixed priority order. Rebuild All moves the database files aside before the build;
 * EndRebuildSetAside then either drops the copies or restores them, and RecoverRebuildSetAside
 * restores them at start-up after a rebuild that never finished. Only AutoBuildPlanner keeps
 * state: OnBuildStarted and OnBuildEnded bracket each build and drive its backoff, and ShouldBuild
 * reads that state.
 */
#include "gui/indexer/build_control.h"

#include <algorithm>

#include "base/format.h"
#include "lang/ui_text.h"
#include "platform/file.h"

namespace kavo::gui {

// Order matters: closing silences everything, a busy lock or a running build refuses (silently
// when auto-build is on), and only then can a request wait for the first search. For example, a
// lock held with auto-build off gives kRefuse; nothing running before the first search gives
// kDefer.
BuildRequestAction DecideBuildRequest(const BuildRequestState& s) {
    if (s.closing) {
        return BuildRequestAction::kRefuseSilently;
    }
    if (s.lock_held || s.build_running) {
        return s.auto_build_on ? BuildRequestAction::kRefuseSilently : BuildRequestAction::kRefuse;
    }
    if (!s.first_search_done) {
        return BuildRequestAction::kDefer;
    }
    return BuildRequestAction::kStart;
}

uint16_t BuildDriveCommand(char16_t letter) {
    // Lower case folds to upper: u'c' becomes u'C', giving kCmdBuildDriveFirst + 2.
    if (letter >= u'a' && letter <= u'z') {
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    }
    if (letter < u'A' || letter > u'Z') {
        return 0;
    }
    return static_cast<uint16_t>(kCmdBuildDriveFirst + (letter - u'A'));
}

char16_t DriveOfBuildCommand(uint16_t id) {
    // Exactly 26 ids, one per letter from A to Z, are accepted; every other id maps to 0.
    if (id < kCmdBuildDriveFirst || id >= kCmdBuildDriveFirst + 26) {
        return 0;
    }
    return static_cast<char16_t>(u'A' + (id - kCmdBuildDriveFirst));
}

bool SetDatabaseAsideForRebuild(const std::u16string& folder) {
    for (const char16_t* name : kRebuiltFiles) {
        // The folder is joined to the name with no separator added, so it must already end with
        // one.
        const std::u16string path = folder + name;
        // Missing files are skipped. The first failed rename returns false and leaves the earlier
        // files renamed; the caller undoes that with EndRebuildSetAside(folder, false).
        if (platform::FileExists(path) &&
            !platform::ReplaceFileAtomic(path, path + kSetAsideSuffix)) {
            return false;
        }
    }
    return true;
}

void EndRebuildSetAside(const std::u16string& folder, bool keep_new) {
    if (keep_new) {
        for (const char16_t* name : kRebuiltFiles) {
            // Removal results are ignored; a copy that is already gone changes nothing.
            platform::RemoveFile(folder + name + kSetAsideSuffix);
        }
        // The files of earlier database layouts go with a rebuild, as with a clean.
        for (const char16_t* name :
             {u"FRN_FUID.map", u"FUID_FRN.map", u"kavo.file.bas", u"kavo.file.ext"}) {
            platform::RemoveFile(folder + name);
        }
        return;
    }
    // Whatever a build that did not succeed left in their place is older news than the
    // files set aside.
    for (const char16_t* name : kRebuiltFiles) {
        const std::u16string aside = folder + name + kSetAsideSuffix;
        // Only copies that still exist are moved back, replacing whatever the build wrote under
        // that name.
        if (platform::FileExists(aside)) {
            platform::ReplaceFileAtomic(aside, folder + name);
        }
    }
}

void RecoverRebuildSetAside(const std::u16string& folder) {
    // Recovery happens only when both kavo.frs and kavo.nrs are missing and the set-aside kavo.frs
    // exists; if either live file is present, the copies stay where they are.
    if (platform::FileExists(folder + u"kavo.frs") || platform::FileExists(folder + u"kavo.nrs") ||
        !platform::FileExists(folder + u"kavo.frs" + kSetAsideSuffix)) {
        return;
    }
    EndRebuildSetAside(folder, /*keep_new=*/false);
}

Completion BuildCompletion(const CompletionInput& in) {
    Completion c;
    const std::u16string wrong =
        Tr(u"MSG.BUILD_KAVO_FAILED", u"Something wrong when building kavo");
    // Failures of a timer build go to the status bar: the timer never opens boxes.
    auto failure = [&](std::u16string text) {
        c.icon = CompletionIcon::kWarning;
        c.kind = in.requested_by_timer ? CompletionKind::kStatusPart : CompletionKind::kMessageBox;
        c.text = std::move(text);
    };
    switch (in.outcome) {
        // A stopped build returns the default: kNone, nothing shown, not succeeded.
        case WindowBuildOutcome::kStopped:
            return c;
        case WindowBuildOutcome::kLockHeld:
            c.icon = CompletionIcon::kInfo;
            // A timer request that met the lock shows nothing at all.
            c.kind = in.requested_by_timer ? CompletionKind::kNone : CompletionKind::kMessageBox;
            c.text = Tr(u"MSG.BUILD_IN_PROGRESS", u"A build is in progress, operation canceled.");
            return c;
        case WindowBuildOutcome::kNoRoute:
            failure(in.last_status.empty() ? wrong : in.last_status);
            return c;
        case WindowBuildOutcome::kUnknown: {
            // Told nothing, and the files did not change (the launcher judged them): never a
            // success.
            std::u16string text = Tr(u"MSG.BUILD_OUTCOME_UNKNOWN",
                                     u"The build ended without telling whether it succeeded, "
                                     u"and the database did not change.");
            if (!in.last_status.empty()) {
                text += u"\n" + in.last_status;
            }
            failure(std::move(text));
            return c;
        }
        case WindowBuildOutcome::kFailed:
        case WindowBuildOutcome::kSucceeded:
            break;
    }
    // A drive still recorded as being built after a finished run means the build died partway, and
    // this is reported even when the outcome says kSucceeded.
    if (!in.building_drive.empty()) {
        failure(Format(Tr(u"MSG.BUILD_FAILURE_DETECTED",
                          u"The build process seems to have stopped unexpectedly.\nYou might need "
                          u"to exclude the failed drive %s in the options dialog, then perform a "
                          u"build again."),
                       in.building_drive));
        return c;
    }
    if (in.outcome == WindowBuildOutcome::kFailed) {
        failure(wrong);
        return c;
    }
    c.succeeded = true;
    c.icon = CompletionIcon::kInfo;
    const std::u16string built =
        Tr(u"MSG.DATABASE_BUILT_SUCCESSFULLY", u"Database built successfully");
    // With notifications off, 1500 ms reads "Database built successfully (1500 ms)" in the status
    // bar; with them on, the time goes into the balloon's text under the title.
    if (in.notifications_on) {
        c.kind = CompletionKind::kBalloon;
        c.title = built;
        c.text = Format(Tr(u"MSG.BUILD_TIME", u"Build time: %d ms"), in.elapsed_ms);
    } else {
        c.kind = CompletionKind::kStatusPart;
        c.text = built + Format(u" (%d ms)", in.elapsed_ms);
    }
    return c;
}

ScreenPoint BalloonPoint(ScreenPoint edit_top_left,
                         ScreenPoint remembered_edit,
                         int screen_width,
                         int screen_height) {
    const ScreenPoint p{edit_top_left.x + 114, edit_top_left.y + 16};
    // On a 1920x1080 screen, an edit at (100, 50) gives (214, 66); a point with x at 1840 or more,
    // or y at 1000 or more, counts as off.
    const bool off = p.x < 0 || p.y < 0 || p.x >= screen_width - 80 || p.y >= screen_height - 80;
    if (!off) {
        return p;
    }
    // The fallback point is used without being checked against the screen.
    return {remembered_edit.x + 114, remembered_edit.y + 16};
}

int64_t AutoBuildIntervalSeconds(std::u16string_view value, int64_t unit) {
    int64_t scale = 0;
    switch (unit) {
        case 0:
            scale = 60;
            break;
        case 1:
            scale = 3600;
            break;
        case 2:
            scale = 86400;
            break;
        default:
            // An unknown unit gives 0, which AutoBuildTimerRuns treats as off.
            return 0;
    }
    // A decimal number as wcstod reads it: leading blanks, sign, digits, one point, digits;
    // the rest is ignored. Whole and fraction parts are kept apart so that the product is
    // exact in integers (0.05 minutes is 3 seconds, not 2).
    size_t i = 0;
    while (i < value.size() && (value[i] == u' ' || value[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < value.size() && (value[i] == u'+' || value[i] == u'-')) {
        negative = value[i] == u'-';
        ++i;
    }
    int64_t whole = 0;
    for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
        // Capping at 2^40 keeps whole * 86400 far inside int64 however many digits are typed.
        whole = std::min<int64_t>(whole * 10 + (value[i] - u'0'), int64_t{1} << 40);
    }
    int64_t fraction = 0;
    int64_t denominator = 1;
    if (i < value.size() && value[i] == u'.') {
        for (++i; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
            // Only the first nine fraction digits are kept, so denominator never exceeds 1e9 and
            // fraction * scale cannot overflow.
            if (denominator < 1000000000) {
                fraction = fraction * 10 + (value[i] - u'0');
                denominator *= 10;
            }
        }
    }
    // Any negative value, "-0" included, gives 0; so do an empty string and text without digits.
    if (negative) {
        return 0;
    }
    // Integer division truncates: "1.5" hours is 3600 + 5 * 3600 / 10 = 5400; "0.05" minutes is 5
    // * 60 / 100 = 3.
    return whole * scale + fraction * scale / denominator;
}

void AutoBuildPlanner::Configure(bool on, int64_t interval_s) {
    // The backoff and a build under way are left as they are.
    on_ = on;
    interval_s_ = interval_s;
}

bool AutoBuildPlanner::ShouldBuild(int64_t now_s,
                                   int64_t database_time_s,
                                   bool build_running) const {
    // A build of this planner that has started but not ended (time_before_ >= 0) blocks a second
    // request.
    if (!On() || build_running || time_before_ >= 0) {
        return false;
    }
    if (now_s < not_before_s_) {
        return false;
    }
    // For example, with an interval of 3600, a database time of 1000 and now at 4600, the result
    // is true.
    return now_s - database_time_s >= interval_s_;
}

void AutoBuildPlanner::OnBuildStarted(int64_t database_time_s) {
    // A negative time, such as the -1 of an unreadable file, leaves the build looking like someone
    // else's, so when it ends it counts as moved.
    time_before_ = database_time_s;
}

void AutoBuildPlanner::OnBuildEnded(int64_t now_s, int64_t database_time_s) {
    const bool ours = time_before_ >= 0;
    // A build this planner did not start always counts as moved and clears the backoff.
    const bool moved = ours ? database_time_s != time_before_ : true;
    time_before_ = -1;
    if (moved) {
        backoff_s_ = 0;
        not_before_s_ = 0;
        return;
    }
    // The waits go 20, 40, 80 and so on up to 2560, then stay at 3600.
    backoff_s_ = backoff_s_ == 0 ? kFirstBackoffS : std::min(backoff_s_ * 2, kMaxBackoffS);
    not_before_s_ = now_s + backoff_s_;
}

bool ReloadKeepsOldDatabase(uint64_t database_file_bytes,
                            uint64_t available_address_space,
                            uint64_t available_commit) {
    // For example, 100 MiB of files need 264 MiB of both address space and commit.
    const uint64_t need = database_file_bytes * 2 + (uint64_t{64} << 20);
    return available_address_space >= need && available_commit >= need;
}

ReloadAction DecideReload(bool loading, bool build_running, bool closing) {
    // Closing outranks a running build, and a running build outranks a load under way.
    if (closing) {
        return ReloadAction::kIgnore;
    }
    if (build_running) {
        return ReloadAction::kAfterBuild;
    }
    if (loading) {
        return ReloadAction::kAfterLoad;
    }
    return ReloadAction::kNow;
}

}  // namespace kavo::gui
