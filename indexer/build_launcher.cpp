/*
 * Hands a build to another process when this one may not scan. The first step comes from the
 * drive, its type and elevation; then the routes are tried in order, each route running on a
 * worker thread while this thread relays its status lines to the listener. A set stop flag turns
 * into repeated stop requests on the database folder. The exit code comes from the route or, when
 * it tells none, from whether the database files changed, and RunBuildForWindow maps the result to
 * the window's outcome.
 */
#include "indexer/build_launcher.h"

#include <thread>

#include "base/format.h"
#include "indexer/build_exit_codes.h"
#include "indexer/command_line.h"
#include "indexer/launcher_texts.h"
#include "platform/file.h"
#include "platform/system.h"
#include "scan/volume_inventory.h"

namespace kavo {

// A single remote or CD-ROM drive goes straight to a child without rights; a fixed or removable
// drive, or all drives (drive 0), needs elevation unless this process already has it; any other
// type is refused.
FirstStep ChooseFirstStep(char16_t drive, uint32_t drive_type, bool elevated) {
    if (drive != 0) {
        switch (drive_type) {
            case scan::kDriveRemote:
            case scan::kDriveCdrom:
                return FirstStep::kChild;
            case scan::kDriveRemovable:
            case scan::kDriveFixed:
                break;
            default:
                return FirstStep::kRefuse;
        }
    }
    return elevated ? FirstStep::kChild : FirstStep::kElevate;
}

std::vector<std::u16string> DelegatedBuildArguments(const BuildRequest& r) {
    // The delegated build finds its database through --dbfolder, and --delegate keeps it from
    // handing itself over again.
    std::vector<std::u16string> args = {u"build", u"--dbfolder", r.database_folder, u"--delegate"};
    if (r.drive != 0) {
        args.push_back(std::u16string(1, r.drive));
    }
    if (r.remote_drives) {
        args.push_back(u"--remoteDrives");
    }
    return args;
}

std::optional<std::u16string> DelegatedCommandLine(const std::u16string& program,
                                                   const BuildRequest& r,
                                                   bool for_agent) {
    // The agent's request carries the line and its zero unit in at most 1,024 bytes.
    const size_t max_units = for_agent ? kMaxRequestBytes / 2 - 1 : kMaxCommandLineUnits;
    // A nullopt here is what RunRoute reports as a command line too long for the route.
    return BuildCommandLine(program, DelegatedBuildArguments(r), max_units);
}

std::u16string BuildServerParameters(const BuildRequest& r) {
    std::vector<std::u16string> args = DelegatedBuildArguments(r);
    // The same arguments with build_server as subcommand, each quoted and joined by single spaces:
    // a parameter string without the program.
    args[0] = u"build_server";
    std::u16string out;
    for (const std::u16string& a : args) {
        if (!out.empty()) {
            out += u' ';
        }
        out += QuoteArgument(a);
    }
    return out;
}

DatabaseFiles DatabaseFilesOf(const std::u16string& folder) {
    // The identities of kavo.frs and kavo.nrs; Run compares them before and after a route that
    // tells no exit code.
    return {platform::IdentityOf(folder + u"kavo.frs"), platform::IdentityOf(folder + u"kavo.nrs")};
}

BuildLauncher::BuildLauncher(IStatusInfoListener& listener,
                             IBuildRoutes& routes,
                             std::chrono::milliseconds pace)
    : listener_(listener), routes_(routes), pace_(pace) {}

void BuildLauncher::Say(const std::u16string& line) {
    listener_.OnStatusInfo(line, kBuildSourceTag);
}

RouteResult BuildLauncher::RunRoute(BuildRoute route,
                                    const BuildRequest& request,
                                    const std::atomic<bool>* stop) {
    const std::u16string program = routes_.ProgramPath();
    std::optional<std::u16string> line;
    // Only the child and the agent take a command line; the service gets the request itself and
    // build_server its parameter string.
    if (route == BuildRoute::kChild || route == BuildRoute::kAgent) {
        line = DelegatedCommandLine(program, request, route == BuildRoute::kAgent);
        if (!line) {
            // When the line fits the general limit but not the agent's smaller one, the agent's
            // own message is said instead.
            if (route == BuildRoute::kAgent &&
                DelegatedCommandLine(program, request, /*for_agent=*/false)) {
                Say(Text(LauncherText::kAgentTooLong));
            } else {
                Say(Format(Text(LauncherText::kCommandLineTooLong), request.database_folder));
            }
            // The route never starts, and its outcome is not kRan, so Run's loop moves on to the
            // next route.
            return RouteOutcome::kFailed;
        }
    }
    StatusRelay relay(pace_);
    RouteResult result;
    // The route runs on a separate thread so its lines reach the listener as they come; result is
    // written there and read only after the join.
    std::thread drain([&] {
        switch (route) {
            case BuildRoute::kChild:
                result = routes_.RunChild(*line, relay);
                break;
            case BuildRoute::kAgent:
                result = routes_.RunAgent(*line, relay);
                break;
            case BuildRoute::kService:
                result = routes_.RunService(request, relay);
                break;
            case BuildRoute::kBuildServer:
                result = routes_.RunBuildServer(BuildServerParameters(request), relay);
                break;
            case BuildRoute::kNone:
                break;
        }
        relay.Close();
    });
    // Once stop is set, the build is asked to stop while its lines go on arriving until it
    // ends: every 50 ms until the request reaches its stop event (the build creates it when it
    // has taken its lock), then every 250 ms in case the build cleared it as it started.
    std::optional<std::chrono::steady_clock::time_point> last_ask;
    bool reached = false;
    relay.Deliver(
        listener_,
        [&] {
            if (stop && stop->load()) {
                const auto now = std::chrono::steady_clock::now();
                const auto period = std::chrono::milliseconds(reached ? 250 : 50);
                if (!last_ask || now - *last_ask >= period) {
                    // Once one request has reached the stop event, reached stays true even when
                    // later ones fail.
                    reached = routes_.RequestStop(request.database_folder) || reached;
                    last_ask = now;
                }
            }
            // Always false: a stop only sends requests, and delivery goes on until the build ends.
            return false;
        },
        std::chrono::milliseconds(50));
    drain.join();
    return result;
}

LaunchResult BuildLauncher::Run(const BuildRequest& request, const std::atomic<bool>* stop) {
    LaunchResult result;
    // The type is asked only for a single drive; for all drives ChooseFirstStep ignores it.
    const uint32_t type = request.drive != 0 ? routes_.DriveType(request.drive) : 0;
    auto stopped = [stop] { return stop && stop->load(); };
    switch (ChooseFirstStep(request.drive, type, routes_.Elevated())) {
        case FirstStep::kRefuse:
            Say(Format(Text(LauncherText::kDriveTypeRefused), request.drive));
            return result;
        case FirstStep::kChild:
            if (stopped()) {
                Say(Text(LauncherText::kStopped));  // asked to stop before it started
                return result;
            }
            result.exit_code = RunRoute(BuildRoute::kChild, request, stop).exit_code;
            result.route_taken = true;
            result.route = BuildRoute::kChild;
            if (stopped()) {
                Say(Text(LauncherText::kStopped));
            }
            return result;
        case FirstStep::kElevate:
            break;
    }
    // A save writes new database files and moves them into place: a route that tells no
    // exit code (the elevation agent) is judged by them.
    const DatabaseFiles files_before = DatabaseFilesOf(request.database_folder);
    // Routes are tried in this order; one whose outcome is not kRan passes to the next, and the
    // first that ran decides the result.
    for (BuildRoute route : {BuildRoute::kAgent, BuildRoute::kService, BuildRoute::kBuildServer}) {
        if (stopped()) {
            break;
        }
        const RouteResult ran = RunRoute(route, request, stop);
        if (ran.outcome != RouteOutcome::kRan) {
            continue;
        }
        result.route_taken = true;
        result.route = route;
        result.exit_code = ran.exit_code;
        // Example: the agent ran, reported no code, and kavo.frs now has a new identity: the build
        // counts as succeeded. Unchanged files leave the code empty, which the window shows as
        // unknown.
        if (!result.exit_code && DatabaseFilesOf(request.database_folder) != files_before) {
            result.exit_code = kBuildExitSucceeded;
        }
        if (stopped()) {
            Say(Text(LauncherText::kStopped));
            return result;
        }
        // The service builds as the system account, which cannot see this user's network
        // drives; they are built here, as this user, without rights.
        if (route == BuildRoute::kService && request.drive == 0 && !request.remote_drives &&
            routes_.NetworkDrivesNeedIndexing()) {
            BuildRequest remote = request;
            remote.remote_drives = true;
            const RouteResult follow = RunRoute(BuildRoute::kChild, remote, stop);
            // The follow-up's code is taken only when the service gave 0 or no code, so a failed
            // service build is never covered by a good network build.
            if (result.exit_code.value_or(0) == 0 && follow.exit_code) {
                result.exit_code = follow.exit_code;
            }
        }
        return result;
    }
    // Reached when a stop came before any route ran, or when no route ran at all.
    Say(Text(stopped() ? LauncherText::kStopped : LauncherText::kNoRoute));
    return result;
}

WindowBuildResult WindowOutcomeOf(const LaunchResult& launch, bool stop_set) {
    WindowBuildResult result;
    // No code is stored as 0; the outcome below still tells that case apart by launch.exit_code.
    result.exit_code = launch.exit_code.value_or(0);
    // A stop explains a build that ended well or stopped, or none at all; it never hides a
    // refusal or a failure of the build that ran.
    const bool failed_or_refused = launch.route_taken && launch.exit_code &&
                                   *launch.exit_code != kBuildExitSucceeded &&
                                   *launch.exit_code != kBuildExitStopped;
    // Example: stop set and exit code 1 gives failed; stop set and no route taken gives stopped;
    // stop set and code 0 gives stopped.
    if (stop_set && !failed_or_refused) {
        result.outcome = WindowBuildOutcome::kStopped;
    } else if (!launch.route_taken) {
        result.outcome = WindowBuildOutcome::kNoRoute;
    } else if (!launch.exit_code) {
        result.outcome = WindowBuildOutcome::kUnknown;
    } else {
        switch (result.exit_code) {
            case kBuildExitSucceeded:
                result.outcome = WindowBuildOutcome::kSucceeded;
                break;
            case kBuildExitLockHeld:
                result.outcome = WindowBuildOutcome::kLockHeld;
                break;
            case kBuildExitStopped:
                result.outcome = WindowBuildOutcome::kStopped;
                break;
            default:
                result.outcome = WindowBuildOutcome::kFailed;
                break;
        }
    }
    return result;
}

WindowBuildResult RunBuildForWindow(const BuildRequest& request,
                                    IStatusInfoListener& listener,
                                    std::atomic<bool>& stop) {
    // Routes owned here rather than by the thread: a worker thread that ends right after its
    // build frees them through this destructor, not through the run-time's thread-exit clean-up.
    const std::unique_ptr<IBuildRoutes> routes = SystemBuildRoutesFor(platform::ProgramPath(32768));
    return RunBuildForWindow(request, listener, stop, *routes);
}

WindowBuildResult RunBuildForWindow(const BuildRequest& request,
                                    IStatusInfoListener& listener,
                                    std::atomic<bool>& stop,
                                    IBuildRoutes& routes) {
    // The window's launcher gives its status relay a pace of 20 ms.
    BuildLauncher launcher(listener, routes, std::chrono::milliseconds(20));
    const LaunchResult r = launcher.Run(request, &stop);
    // The flag is read after the launch, so a stop set while the build ran counts.
    return WindowOutcomeOf(r, stop.load());
}

}  // namespace kavo
