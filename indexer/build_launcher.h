// The build launcher: the one place that decides how a build runs and that turns the
// running build's output into status lines.
//
// A build is always a separate `kavo build` process. The launcher reaches it by one of four
// routes, tried in this order:
//   child        a plain child process with redirected output (the caller is elevated, or
//                the drive is a network drive or CD-ROM, which need no rights)
//   agent        an elevation agent outside this system on \\.\pipe\sudo, sent the command
//                line of the build
//   service      the build service Kavo_Srv on \\.\pipe\Kavo_Service_3.5.1, sent the
//                build's parameters (indexer/build_request.h), never a command line
//   build_server this program started elevated ("runas") as `build_server`, which talks back
//                over \\.\pipe\kavo_server
// Each route's output reaches the listener as status lines tagged "BUILD". A refusal or a
// failure reaches it as a status line too; nothing is reported as done that did not run.
//
// Stopping: when the caller's `stop` flag is set, the launcher asks the build to stop through
// the database folder's stop event (indexer/build_platform.h: RequestBuildStop, repeated until
// the build has it) and goes on relaying until the route ends: the build stops at its next
// check, saves normally and exits with the "stopped" code. A build is never ended from here,
// so it is never cut off inside its save.
//
// Use by the main window:
//   run RunBuildForWindow on a worker thread of its own (the thread procedure then posts
//   UM_BUILD_THREAD_DONE, 0x4FDE, to the window); it returns when the build has ended. After
//   setting `stop` the window bounds its own wait: it may exit while the build finishes its
//   save, and the build survives the loss of its output pipe. The listener is called on that
//   worker thread, so the window's implementation must post to its UI thread.
//   CurrentBuildProcess() gives the build process of a child or build_server route (none
//   for the agent and service routes).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "indexer/build_request.h"
#include "indexer/status_info_listener.h"
#include "indexer/status_relay.h"
#include "platform/file.h"

namespace kavo {

enum class BuildRoute { kNone, kChild, kAgent, kService, kBuildServer };

// The first step of the route choice: a named drive of another type than removable, fixed,
// network or CD-ROM is refused; network drives and CD-ROMs, and every build of an elevated
// caller, run as a plain child; the rest needs elevation (agent, service, build_server).
enum class FirstStep { kRefuse, kChild, kElevate };
FirstStep ChooseFirstStep(char16_t drive, uint32_t drive_type, bool elevated);

// How one route ended.
enum class RouteOutcome {
    kUnavailable,  // not there (no agent, no service, elevation refused): try the next route
    kFailed,       // reached but no build ran (refused, not genuine, broken before output):
                   // said with a status line; the next route is tried
    kRan,          // the build ran (its exit code was read and any failure said)
};

// How one route ended, with the build's exit code when the route tells it (the child's and
// build_server's process, the build service's exit reply; the elevation agent tells none).
struct RouteResult {
    RouteResult(RouteOutcome o = RouteOutcome::kUnavailable,
                std::optional<uint32_t> code = std::nullopt)
        : outcome(o), exit_code(code) {}
    RouteOutcome outcome;
    std::optional<uint32_t> exit_code;
};

// What the launcher asks of the system; BuildRoutesForSystem() is the real one, the tests
// give fakes. Each Run* blocks until the route has ended, pushing status lines into the
// relay as the output arrives (it is called on a drain thread, while the launcher delivers
// the lines on its own thread); it does not close the relay.
class IBuildRoutes {
  public:
    virtual ~IBuildRoutes() = default;
    virtual uint32_t DriveType(char16_t letter) = 0;
    // Whether this process may read raw volumes. The seam that lowers trust for the tests
    // (KAVO_AS_STANDARD_USER=1) answers false here; nothing can make it answer true.
    virtual bool Elevated() = 0;
    // True when an all-drive build through the service should be followed by a build of
    // the network drives as this user: Windows 6.0 or later, and a switched-on network
    // drive without the root marker exists.
    virtual bool NetworkDrivesNeedIndexing() = 0;
    virtual std::u16string ProgramPath() = 0;

    virtual RouteResult RunChild(const std::u16string& command_line, StatusRelay& relay) = 0;
    virtual RouteResult RunAgent(const std::u16string& command_line, StatusRelay& relay) = 0;
    virtual RouteResult RunService(const BuildRequest& request, StatusRelay& relay) = 0;
    virtual RouteResult RunBuildServer(const std::u16string& parameters, StatusRelay& relay) = 0;
    // Asks the running build of `database_folder` to stop (from the delivering thread, about
    // every 250 ms while the caller's stop flag is set and the route runs); the route goes on
    // until the build has ended. False when the request did not reach a build (yet).
    virtual bool RequestStop(const std::u16string& database_folder) = 0;
};

// The routes of this system for this thread's launches, for the running program.
IBuildRoutes& BuildRoutesForSystem();
// The same for another program file (the tests start the real kavo.exe from elsewhere).
std::unique_ptr<IBuildRoutes> SystemBuildRoutesFor(const std::u16string& program);

// The arguments of a delegated build (after the program path):
//   build --dbfolder FOLDER --delegate [D] [--remoteDrives]
// --dbfolder passes the settled database folder as it is, so the build does not look up a
// redirection again.
std::vector<std::u16string> DelegatedBuildArguments(const BuildRequest& r);
// The command line of a delegated build of `program`; nullopt when it would not fit in the
// agent's 1,024-byte request (`for_agent`) or in a command line.
std::optional<std::u16string> DelegatedCommandLine(const std::u16string& program,
                                                   const BuildRequest& r,
                                                   bool for_agent);
// The parameters of the elevated build_server: "build_server" and the build's arguments
// after "build", each quoted.
std::u16string BuildServerParameters(const BuildRequest& r);

struct LaunchResult {
    bool route_taken = false;  // false when no route could run the build
    BuildRoute route = BuildRoute::kNone;
    // The build's exit code (indexer/build_exit_codes.h) when the route told it; with the
    // service's network follow-up, the first failing code of the two builds. A route that
    // tells none (the elevation agent) is judged by the database files: new ones in place
    // mean the build saved (kBuildExitSucceeded); unchanged ones leave the outcome unknown.
    std::optional<uint32_t> exit_code;
};

// Which files the database folder's kavo.frs and kavo.nrs are (nullopt: none).
using DatabaseFiles =
    std::pair<std::optional<platform::FileIdentity>, std::optional<platform::FileIdentity>>;
DatabaseFiles DatabaseFilesOf(const std::u16string& folder);

class BuildLauncher {
  public:
    // `pace`: the pause between lines of a burst (the status bar wants 20 ms, the console 0).
    BuildLauncher(IStatusInfoListener& listener,
                  IBuildRoutes& routes = BuildRoutesForSystem(),
                  std::chrono::milliseconds pace = std::chrono::milliseconds(0));

    // Runs the build to its end, delivering every status line; setting `stop` (may be null)
    // asks the build to stop and save, and no further route is tried.
    LaunchResult Run(const BuildRequest& request, const std::atomic<bool>* stop = nullptr);

  private:
    RouteResult RunRoute(BuildRoute route,
                         const BuildRequest& request,
                         const std::atomic<bool>* stop);
    void Say(const std::u16string& line);

    IStatusInfoListener& listener_;
    IBuildRoutes& routes_;
    std::chrono::milliseconds pace_;
};

// How a build started from the main window ended.
enum class WindowBuildOutcome {
    kSucceeded,  // the build ran to its end and saved the database
    kFailed,     // a route was taken but the build failed (the status line said why)
    kLockHeld,   // refused: another build holds this database folder's build lock
    kNoRoute,    // no route could run it (refused drive type, no elevation, ...)
    kStopped,    // stopped on request: the build saved what it had and ended, or `stop` was
                 // set and the build was asked to stop
    kUnknown,    // a route ran the build but told no outcome (the elevation agent tells
                 // none) and the database files did not change: never taken for success
};
struct WindowBuildResult {
    WindowBuildOutcome outcome = WindowBuildOutcome::kNoRoute;
    uint32_t exit_code = 0;  // the build process's exit code, when it was read
};

// The window's outcome of a launch: `stop` set -> kStopped; no route -> kNoRoute; no exit
// code told (the elevation agent tells none) -> kUnknown; then by the exit code: 0
// kSucceeded, the lock-held code kLockHeld, the stopped code kStopped, any other kFailed.
WindowBuildResult WindowOutcomeOf(const LaunchResult& launch, bool stop_set);

// The main window's build: runs the launcher for `request` (drive letter or 0 for all,
// remote_drives false, database_folder = the process's settled database folder) with the
// status-bar pace and tells how it ended. Setting `stop` asks the running build to stop at
// its next check and save normally; the build is never ended inside its save, and this call
// returns when the build has ended.
WindowBuildResult RunBuildForWindow(const BuildRequest& request,
                                    IStatusInfoListener& listener,
                                    std::atomic<bool>& stop);
// The same over the given routes (the tests start the real kavo.exe from elsewhere).
WindowBuildResult RunBuildForWindow(const BuildRequest& request,
                                    IStatusInfoListener& listener,
                                    std::atomic<bool>& stop,
                                    IBuildRoutes& routes);

// The process of the build being relayed by a child or build_server route (a HANDLE on
// Windows), 0 when there is none.
intptr_t CurrentBuildProcess();

}  // namespace kavo
