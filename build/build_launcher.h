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
//                build's parameters (build/build_request.h), never a command line
//   build_server this program started elevated ("runas") as `build_server`, which talks back
//                over \\.\pipe\kavo_server
// Each route's output reaches the listener as status lines tagged "BUILD". A refusal or a
// failure reaches it as a status line too; nothing is reported as done that did not run.
//
// Use by the main window:
//   run RunBuildForWindow on a worker thread of its own (the thread procedure then posts
//   UM_BUILD_THREAD_DONE, 0x4FDE, to the window); it returns when the build has
//   ended, or soon after `stop` is set (the build process is then ended with exit code 4
//   and a service build is abandoned, which makes the service end it). The listener is
//   called on that worker thread, so the window's implementation must post to its UI
//   thread. CurrentBuildProcess() and TerminateCurrentBuild() give the window the build
//   process of a child or build_server route (none for the agent and service routes),
//   e.g. to end it when the window closes.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "build/build_request.h"
#include "build/status_info_listener.h"
#include "build/status_relay.h"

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

    virtual RouteOutcome RunChild(const std::u16string& command_line, StatusRelay& relay) = 0;
    virtual RouteOutcome RunAgent(const std::u16string& command_line, StatusRelay& relay) = 0;
    virtual RouteOutcome RunService(const BuildRequest& request, StatusRelay& relay) = 0;
    virtual RouteOutcome RunBuildServer(const std::u16string& parameters, StatusRelay& relay) = 0;
    // Ends the running route at once (from the delivering thread, when asked to stop).
    virtual void Cancel() = 0;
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
};

class BuildLauncher {
  public:
    // `pace`: the pause between lines of a burst (the status bar wants 20 ms, the console 0).
    BuildLauncher(IStatusInfoListener& listener,
                  IBuildRoutes& routes = BuildRoutesForSystem(),
                  std::chrono::milliseconds pace = std::chrono::milliseconds(0));

    // Runs the build to its end, delivering every status line; `stop` (may be null) ends
    // it early.
    LaunchResult Run(const BuildRequest& request, const std::atomic<bool>* stop = nullptr);

  private:
    RouteOutcome RunRoute(BuildRoute route,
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
    kStopped,    // `stop` was set: the build was asked to stop and ended (or was left to
                 // finish its save on its own)
};
struct WindowBuildResult {
    WindowBuildOutcome outcome = WindowBuildOutcome::kNoRoute;
    uint32_t exit_code = 0;  // the build process's exit code, when it was read
};

// The main window's build: runs the launcher for `request` (drive letter or 0 for all,
// remote_drives false, database_folder = the process's settled database folder) with the
// status-bar pace and tells how it ended. Setting `stop` asks the running build to stop at
// its next check and save normally; the build is never ended inside its save.
WindowBuildResult RunBuildForWindow(const BuildRequest& request,
                                    IStatusInfoListener& listener,
                                    std::atomic<bool>& stop);

// The process of the build being relayed by a child or build_server route (a HANDLE on
// Windows), 0 when there is none.
intptr_t CurrentBuildProcess();
// Ends that process with `exit_code`; false when there is none.
bool TerminateCurrentBuild(uint32_t exit_code = 4);

}  // namespace kavo
