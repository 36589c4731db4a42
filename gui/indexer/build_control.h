// The main window's build decisions, without a window: whether a build request starts, waits
// for the first search or is refused; what the window shows when a build ends; where the
// completion balloon goes; when the auto-build timer asks for a build and how it backs off;
// whether a reload keeps the old database searchable while the new one loads.
// The window (main_window_build_win.cpp) only carries these decisions out.
#pragma once

#include "gui/commands/commands.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "indexer/build_launcher.h"

namespace kavo::gui {

// --- build requests ----------------------------------------------------------------------------

struct BuildRequestState {
    bool lock_held = false;          // the build lock of the database folder is taken
    bool build_running = false;      // this window's build runs
    bool auto_build_on = false;      // AutoBuild: refusals stay silent
    bool first_search_done = false;  // the first search after the start has completed
    bool closing = false;            // a close was asked for
};

enum class BuildRequestAction {
    kStart,
    kDefer,           // remembered; starts when the first search completes
    kRefuse,          // "A build is in progress, operation canceled."
    kRefuseSilently,  // the same, said by nobody (auto-build on, or closing)
};

BuildRequestAction DecideBuildRequest(const BuildRequestState& s);

// The pending drive: 255 none, 0 all drives, a letter that drive.
inline constexpr char16_t kNoPendingBuild = 255;

// The command of "build drive X" in the Build menu (kCmdBuildDriveFirst for A) and back;
// 0 / none.
uint16_t BuildDriveCommand(char16_t letter);
char16_t DriveOfBuildCommand(uint16_t id);  // 0 when `id` is not a build-drive command

// --- completion ------------------------------------------------------------------------------

enum class CompletionKind {
    kNone,        // nothing to show (the build was stopped because the window closes)
    kStatusPart,  // the status bar's second part: an icon and the text
    kBalloon,     // the balloon tooltip at the search box: title and text
    kMessageBox,  // a message box
};
enum class CompletionIcon { kInfo, kWarning };

struct Completion {
    CompletionKind kind = CompletionKind::kNone;
    CompletionIcon icon = CompletionIcon::kInfo;
    std::u16string title;  // the balloon's title
    std::u16string text;
    bool succeeded = false;  // nothing but a build that ran to its end and saved says so
};

struct CompletionInput {
    WindowBuildOutcome outcome = WindowBuildOutcome::kNoRoute;
    int64_t elapsed_ms = 0;
    std::u16string building_drive;    // Build/BuildingDrive after the build: the drive it was in
    std::u16string last_status;       // the build's last status line (the launcher's reason)
    bool notifications_on = true;     // ShowBuiltNotification
    bool requested_by_timer = false;  // an auto-build: failures go to the status bar, no box
};

// The database files that Rebuild All sets aside (renamed with kSetAsideSuffix) before it
// builds every drive from nothing, and puts back unless that build saved new ones.
inline constexpr const char16_t* kRebuiltFiles[] = {u"kavo.frs", u"kavo.nrs", u"kavo.hid"};
inline constexpr char16_t kSetAsideSuffix[] = u".before-rebuild";
// Sets the files of `folder` aside; false when one could not be (the caller puts back what
// was).
bool SetDatabaseAsideForRebuild(const std::u16string& folder);
// After the rebuild: drops the files set aside (and those of earlier database layouts) when
// it saved new ones (`keep_new`), else puts them back over whatever it left.
void EndRebuildSetAside(const std::u16string& folder, bool keep_new);
// At a start: files left aside by a rebuild that never ended (the process was killed) come
// back when the database files are missing.
void RecoverRebuildSetAside(const std::u16string& folder);

// What the window shows when a build ended (texts translated through the language).
Completion BuildCompletion(const CompletionInput& in);

// --- balloon ---------------------------------------------------------------------------------

struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// The balloon's point: the search edit's top-left corner + (114, 16); when that is off the
// screen (negative, or within 80 pixels of the right or bottom edge, as when the window is
// minimised), the remembered edit position + (114, 16).
ScreenPoint BalloonPoint(ScreenPoint edit_top_left,
                         ScreenPoint remembered_edit,
                         int screen_width,
                         int screen_height);

// --- auto-build ------------------------------------------------------------------------------

// The interval in seconds from BuildEveryValue (a decimal number, "0.05") and BuildEveryUnit
// (0 minutes, 1 hours, 2 days; other units give 0), truncated.
int64_t AutoBuildIntervalSeconds(std::u16string_view value, int64_t unit);
// The timer runs only above 5 seconds.
inline bool AutoBuildTimerRuns(int64_t interval_s) {
    return interval_s > 5;
}
inline constexpr uint32_t kAutoBuildTickMs = 10000;

// Decides at each tick of the auto-build timer whether to ask for a build of all drives.
// A build that did not move the database time (refused, failed, or a save that kept the time)
// makes the planner wait before asking again: 20 s, then twice as long each time, at most an
// hour; a build that moved it ends the waiting. A build never starts while one runs.
class AutoBuildPlanner {
  public:
    static constexpr int64_t kFirstBackoffS = 20;
    static constexpr int64_t kMaxBackoffS = 3600;

    void Configure(bool on, int64_t interval_s);
    bool On() const { return on_ && AutoBuildTimerRuns(interval_s_); }
    int64_t IntervalSeconds() const { return interval_s_; }

    // One tick: times in seconds of one clock (the database time's unit).
    bool ShouldBuild(int64_t now_s, int64_t database_time_s, bool build_running) const;
    // A build this planner asked for is about to start, with the database time before it.
    void OnBuildStarted(int64_t database_time_s);
    // Any build ended and the database time is now `database_time_s`.
    void OnBuildEnded(int64_t now_s, int64_t database_time_s);

    int64_t BackoffSeconds() const { return backoff_s_; }
    int64_t NotBefore() const { return not_before_s_; }

  private:
    bool on_ = false;
    int64_t interval_s_ = 0;
    int64_t time_before_ = -1;  // -1: no build of ours is under way
    int64_t backoff_s_ = 0;
    int64_t not_before_s_ = 0;
};

// --- reload ----------------------------------------------------------------------------------

// Whether the new database loads beside the old one (which stays searchable until the swap):
// yes unless the memory left would not hold a second copy (about twice the files' bytes,
// plus 64 MiB of room).
bool ReloadKeepsOldDatabase(uint64_t database_file_bytes,
                            uint64_t available_address_space,
                            uint64_t available_commit);

enum class ReloadAction {
    kNow,         // load now
    kAfterLoad,   // a load is under way: load again once it ends (the files changed since)
    kAfterBuild,  // this window's build runs: its end reloads anyway
    kIgnore,      // closing
};
ReloadAction DecideReload(bool loading, bool build_running, bool closing);

}  // namespace kavo::gui
