// The launcher's choice of route and its hand-over from one route to the next, over fake
// routes that record what they were asked.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "base/text.h"
#include "indexer/build_exit_codes.h"
#include "indexer/build_launcher.h"
#include "indexer/command_line.h"
#include "platform/file.h"
#include "scan/volume_inventory.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

// Records each status text as UTF-8 and ignores the second string, so a test can compare the
// listener's lines, in order, with what the fake routes pushed and what the launcher added.
class Collect : public IStatusInfoListener {
  public:
    void OnStatusInfo(const std::u16string& text, const std::u16string&) override {
        lines.push_back(Utf16ToUtf8(text));
    }
    std::vector<std::string> lines;
};

// Stands in for every build route: each Run method goes through Take, which logs the route's name
// and what it was given, pushes one greeting line to the relay and returns the result set in
// outcomes. The drive type, elevation, network-drive need and program path are plain fields that
// each test sets before it runs the launcher.
class FakeRoutes : public IBuildRoutes {
  public:
    uint32_t DriveType(char16_t) override { return drive_type; }
    bool Elevated() override { return elevated; }
    bool NetworkDrivesNeedIndexing() override { return network_drives; }
    std::u16string ProgramPath() override { return program; }
    RouteResult RunChild(const std::u16string& line, StatusRelay& relay) override {
        return Take("child", line, relay);
    }
    // The hook runs before Take, so a test can change the database files while the launcher waits
    // for the agent, as a real build would.
    RouteResult RunAgent(const std::u16string& line, StatusRelay& relay) override {
        if (agent_builds) {
            agent_builds();
        }
        return Take("agent", line, relay);
    }
    RouteResult RunService(const BuildRequest& r, StatusRelay& relay) override {
        // The service gets a BuildRequest, not a command line, so the recorded string is the
        // folder followed by the drive letter, or "*" when the drive is 0; for example "C:\my db\"
        // with drive D is recorded as "C:\my db\D".
        return Take("service", r.database_folder + (r.drive ? std::u16string(1, r.drive) : u"*"),
                    relay);
    }
    RouteResult RunBuildServer(const std::u16string& parameters, StatusRelay& relay) override {
        return Take("build_server", parameters, relay);
    }
    // Keeps the last folder asked and counts the requests; Take's wait loop ends early once the
    // count is above zero.
    bool RequestStop(const std::u16string& folder) override {
        stop_folder = folder;
        ++stop_requests;
        return true;
    }

    // Route names are appended in call order, and asked keeps only the latest input per route,
    // which is enough because each launch tries a route at most once in these tests.
    RouteResult Take(const std::string& route, const std::u16string& what, StatusRelay& relay) {
        calls.push_back(route);
        asked[route] = what;
        relay.Push({Utf8ToUtf16(route + " says hello")});
        // Polls every 10 ms, at most 500 times, so the wait is bounded near 5 seconds. The result
        // is always kRan with kBuildExitStopped, and outcomes is not consulted on this path.
        if (run_until_asked_to_stop) {
            // A build that goes on until it is asked to stop, then saves and ends.
            for (int i = 0; i < 500 && stop_requests.load() == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            relay.Push({Utf8ToUtf16(route + " saved and stopped")});
            return RouteResult(RouteOutcome::kRan, kBuildExitStopped);
        }
        // A route with no entry in outcomes counts as run with exit code 0.
        auto it = outcomes.find(route);
        return it == outcomes.end() ? RouteResult(RouteOutcome::kRan, 0u) : it->second;
    }

    uint32_t drive_type = scan::kDriveFixed;
    bool elevated = false;
    bool network_drives = false;
    bool run_until_asked_to_stop = false;
    // Atomic because Take's loop reads it while it waits for the launcher's stop request to set
    // it.
    std::atomic<int> stop_requests{0};
    std::u16string stop_folder;
    // The blank in this path forces quoting in the agent's command line, and its length is what
    // the long-line test changes.
    std::u16string program = u"C:\\Program Files\\Kavo\\kavo.exe";
    // Route name to the result that route returns; routes not listed run with code 0.
    std::map<std::string, RouteResult> outcomes;
    std::function<void()> agent_builds;  // what the agent's build does to the files
    std::vector<std::string> calls;
    std::map<std::string, std::u16string> asked;
};

// Drive 0 stands for a build of all drives, which the service route records as "*".
BuildRequest Request(char16_t drive, std::u16string folder = u"C:\\Users\\ann\\.kavo\\") {
    BuildRequest r;
    r.drive = drive;
    r.database_folder = std::move(folder);
    return r;
}

struct StepCase {
    char16_t drive;
    uint32_t type;
    bool elevated;
    FirstStep step;
};

// The first step depends on drive type and rights. Drive 0 and fixed or removable drives need
// elevation unless already elevated; network and CD-ROM drives go straight to a child; the other
// two types are refused even when elevated.
TEST(BuildLauncher, FirstStepByDriveTypeAndRights) {
    const StepCase cases[] = {
        {0, 0, false, FirstStep::kElevate},
        {0, 0, true, FirstStep::kChild},
        {u'D', scan::kDriveFixed, false, FirstStep::kElevate},
        {u'D', scan::kDriveRemovable, false, FirstStep::kElevate},
        {u'D', scan::kDriveFixed, true, FirstStep::kChild},
        {u'N', scan::kDriveRemote, false, FirstStep::kChild},
        {u'E', scan::kDriveCdrom, false, FirstStep::kChild},
        {u'R', 6, true, FirstStep::kRefuse},   // a RAM disk
        {u'Q', 1, false, FirstStep::kRefuse},  // no root folder
    };
    for (const StepCase& c : cases) {
        // On failure the drive letter is printed; for drive 0 this prints a zero character.
        EXPECT_EQ(ChooseFirstStep(c.drive, c.type, c.elevated), c.step) << char(c.drive);
    }
}

// calls is the expected order of route names; taken and route are the expected LaunchResult
// fields.
struct RouteCase {
    const char* what;
    bool elevated;
    std::map<std::string, RouteResult> outcomes;
    std::vector<std::string> calls;
    bool taken;
    BuildRoute route;
};

// Unelevated launches try agent, then service, then build_server. Both kUnavailable and kFailed
// move on to the next route, and the first route that runs ends the chain.
TEST(BuildLauncher, RoutesAreTriedInOrderUntilOneRunsTheBuild) {
    const RouteOutcome absent = RouteOutcome::kUnavailable;
    const RouteOutcome failed = RouteOutcome::kFailed;
    const RouteCase cases[] = {
        {"elevated: a child, nothing else", true, {}, {"child"}, true, BuildRoute::kChild},
        {"the agent runs it", false, {}, {"agent"}, true, BuildRoute::kAgent},
        {"no agent: the service",
         false,
         {{"agent", absent}},
         {"agent", "service"},
         true,
         BuildRoute::kService},
        {"an agent that refuses: the service",
         false,
         {{"agent", failed}},
         {"agent", "service"},
         true,
         BuildRoute::kService},
        {"nothing but build_server",
         false,
         {{"agent", absent}, {"service", absent}},
         {"agent", "service", "build_server"},
         true,
         BuildRoute::kBuildServer},
        {"a refusing service: build_server",
         false,
         {{"agent", absent}, {"service", failed}},
         {"agent", "service", "build_server"},
         true,
         BuildRoute::kBuildServer},
        {"elevation refused",
         false,
         {{"agent", absent}, {"service", absent}, {"build_server", absent}},
         {"agent", "service", "build_server"},
         false,
         BuildRoute::kNone},
    };
    for (const RouteCase& c : cases) {
        FakeRoutes routes;
        routes.elevated = c.elevated;
        routes.outcomes = c.outcomes;
        Collect got;
        // Drive D keeps the fake's default fixed type, so the first step is elevation unless the
        // case is elevated.
        const LaunchResult r = BuildLauncher(got, routes).Run(Request(u'D'));
        EXPECT_EQ(routes.calls, c.calls) << c.what;
        EXPECT_EQ(r.route_taken, c.taken) << c.what;
        EXPECT_EQ(r.route, c.route) << c.what;
        // Every route's output reaches the listener, without its line end.
        ASSERT_EQ(got.lines.size(), c.calls.size() + (c.taken ? 0 : 1)) << c.what;
        for (size_t i = 0; i < c.calls.size(); ++i) {
            EXPECT_EQ(got.lines[i], c.calls[i] + " says hello");
        }
        if (!c.taken) {
            EXPECT_NE(got.lines.back().find("Nothing was built"), std::string::npos);
        }
    }
}

// The agent gets a full command line with the program path first, the service gets the request
// itself, and build_server gets only parameters. In the parameters the blank folder is quoted and
// its trailing backslash doubled before the closing quote.
TEST(BuildLauncher, EachRouteIsAskedForTheSettledFolderWithoutARedirectionLookup) {
    FakeRoutes routes;
    routes.outcomes = {{"agent", RouteOutcome::kUnavailable},
                       {"service", RouteOutcome::kUnavailable}};
    Collect got;
    BuildLauncher(got, routes).Run(Request(u'D', u"C:\\my db\\"));
    EXPECT_EQ(SplitCommandLine(routes.asked["agent"]),
              (std::vector<std::u16string>{routes.program, u"build", u"--dbfolder", u"C:\\my db\\",
                                           u"--delegate", u"D"}));
    EXPECT_EQ(routes.asked["service"], u"C:\\my db\\D");
    EXPECT_EQ(routes.asked["build_server"],
              u"build_server --dbfolder \"C:\\my db\\\\\" --delegate D");
}

// The first launch, with a 244-character folder and the default program, still runs. In the
// second, the 312-character program path makes the agent's line too long, so the agent is skipped
// without being called, the service is asked instead, and the first status line says why.
TEST(BuildLauncher, ALineTooLongForTheAgentSkipsOnlyTheAgent) {
    FakeRoutes routes;
    Collect got;
    const LaunchResult r =
        BuildLauncher(got, routes).Run(Request(0, u"C:\\" + std::u16string(240, u'x') + u"\\"));
    FakeRoutes long_program;
    long_program.program = u"C:\\" + std::u16string(300, u'p') + u"\\kavo.exe";
    Collect got2;
    BuildLauncher(got2, long_program).Run(Request(0, u"C:\\" + std::u16string(240, u'x') + u"\\"));
    EXPECT_EQ(long_program.calls, (std::vector<std::string>{"service"}));
    EXPECT_NE(got2.lines[0].find("does not fit in a request to the elevation agent"),
              std::string::npos);
    // r belongs to the first launch, so this checks that the 244-character folder alone does not
    // block a route.
    EXPECT_TRUE(r.route_taken);
}

// A network drive never goes through elevation. A drive of type 6 calls no route and produces
// exactly one line naming the drive.
TEST(BuildLauncher, NetworkAndCdromDrivesRunAsAPlainChildAndOtherTypesAreRefused) {
    FakeRoutes routes;
    routes.drive_type = scan::kDriveRemote;
    Collect got;
    EXPECT_TRUE(BuildLauncher(got, routes).Run(Request(u'N')).route_taken);
    EXPECT_EQ(routes.calls, (std::vector<std::string>{"child"}));

    FakeRoutes ram;
    ram.drive_type = 6;
    Collect got2;
    EXPECT_FALSE(BuildLauncher(got2, ram).Run(Request(u'R')).route_taken);
    EXPECT_TRUE(ram.calls.empty());
    ASSERT_EQ(got2.lines.size(), 1u);
    EXPECT_EQ(got2.lines[0],
              "Drive R: is not a fixed, removable, network or CD-ROM drive; it is not built.");
}

// The agent is absent, so the service runs. A child with --remoteDrives follows only when network
// drives need indexing and the request is for all drives; drive D gives just the agent and service
// calls.
TEST(BuildLauncher, AServiceBuildOfAllDrivesIsFollowedByTheNetworkDrivesAsThisUser) {
    for (bool needed : {false, true}) {
        for (char16_t drive : {u'\0', u'D'}) {
            FakeRoutes routes;
            routes.network_drives = needed;
            routes.outcomes = {{"agent", RouteOutcome::kUnavailable}};
            Collect got;
            BuildLauncher(got, routes).Run(Request(drive));
            const bool follow = needed && drive == 0;
            EXPECT_EQ(routes.calls.size(), follow ? 3u : 2u);
            if (follow) {
                EXPECT_EQ(routes.calls.back(), "child");
                EXPECT_EQ(SplitCommandLine(routes.asked["child"]).back(), u"--remoteDrives");
            }
        }
    }
    // An agent's build is not followed: only the service runs as another account.
    FakeRoutes agent;
    agent.network_drives = true;
    Collect got;
    BuildLauncher(got, agent).Run(Request(0));
    EXPECT_EQ(agent.calls, (std::vector<std::string>{"agent"}));
}

// Sets the stop flag on every status line, so the stop comes right after the first route's
// greeting.
class StopAfterFirstLine : public IStatusInfoListener {
  public:
    explicit StopAfterFirstLine(std::atomic<bool>& stop) : stop_(stop) {}
    void OnStatusInfo(const std::u16string& text, const std::u16string&) override {
        lines.push_back(Utf16ToUtf8(text));
        stop_.store(true);
    }
    std::vector<std::string> lines;

  private:
    std::atomic<bool>& stop_;
};

// The agent's greeting sets the stop and the agent then fails. The launcher must not fall through
// to the service, and it reports that it stopped rather than that nothing was built.
TEST(BuildLauncher, StoppingDuringAFailedRouteTriesNoOther) {
    FakeRoutes routes;
    routes.outcomes = {{"agent", RouteOutcome::kFailed}};
    std::atomic<bool> stop{false};
    StopAfterFirstLine got(stop);
    const LaunchResult r = BuildLauncher(got, routes).Run(Request(u'D'), &stop);
    EXPECT_EQ(routes.calls, (std::vector<std::string>{"agent"}));
    EXPECT_FALSE(r.route_taken);
    EXPECT_EQ(got.lines.back(), "The build was stopped.");
}

// A stop asks the build of the request's folder to stop and relays it to its end: nothing
// is cut off, the build's last lines arrive and its exit code is the launch's.
TEST(BuildLauncher, StoppingAsksTheBuildToStopAndRelaysItToItsEnd) {
    // Elevated launches run a child and the others run the agent. Either way the fake waits for
    // RequestStop, and its closing line must arrive before the launcher's own stop line.
    for (bool elevated : {false, true}) {
        FakeRoutes routes;
        routes.elevated = elevated;
        routes.run_until_asked_to_stop = true;
        std::atomic<bool> stop{false};
        StopAfterFirstLine got(stop);
        const LaunchResult r = BuildLauncher(got, routes).Run(Request(u'D'), &stop);
        const std::string route = elevated ? "child" : "agent";
        EXPECT_EQ(routes.calls, (std::vector<std::string>{route}));
        EXPECT_GE(routes.stop_requests.load(), 1);
        // The stop is addressed to the request's database folder, here the default one from
        // Request.
        EXPECT_EQ(routes.stop_folder, u"C:\\Users\\ann\\.kavo\\");
        EXPECT_EQ(got.lines,
                  (std::vector<std::string>{route + " says hello", route + " saved and stopped",
                                            "The build was stopped."}));
        EXPECT_TRUE(r.route_taken);
        EXPECT_EQ(r.exit_code, std::optional<uint32_t>(kBuildExitStopped));
        EXPECT_EQ(WindowOutcomeOf(r, true).outcome, WindowBuildOutcome::kStopped);
    }
}

TEST(BuildLauncher, TheLaunchCarriesTheBuildsExitCode) {
    struct Case {
        const char* what;
        bool network_drives;
        std::map<std::string, RouteResult> outcomes;
        std::optional<uint32_t> code;
    };
    // This converts implicitly to a RouteResult that carries no exit code.
    const RouteResult no_agent = RouteOutcome::kUnavailable;
    const Case cases[] = {
        {"the agent tells none", false, {}, std::nullopt},
        {"the agent's broken build", false, {{"agent", {RouteOutcome::kRan, 1u}}}, 1u},
        {"service: lock held",
         false,
         {{"agent", no_agent}, {"service", {RouteOutcome::kRan, 3u}}},
         3u},
        {"service fine, network follow-up failed",
         true,
         {{"agent", no_agent},
          {"service", {RouteOutcome::kRan, 0u}},
          {"child", {RouteOutcome::kRan, 1u}}},
         1u},
        {"service failed, network follow-up fine",
         true,
         {{"agent", no_agent},
          {"service", {RouteOutcome::kRan, 1u}},
          {"child", {RouteOutcome::kRan, 0u}}},
         1u},
        {"build_server crashed",
         false,
         {{"agent", no_agent},
          {"service", no_agent},
          {"build_server", {RouteOutcome::kRan, 0xC0000005u}}},
         0xC0000005u},
    };
    for (const Case& c : cases) {
        FakeRoutes routes;
        routes.network_drives = c.network_drives;
        routes.outcomes = c.outcomes;
        // emplace does not overwrite, so only cases that name no agent outcome get a code-less
        // kRan agent. Without it the fake's default exit code 0 would replace the "none" of the
        // first case.
        routes.outcomes.emplace("agent", RouteResult(RouteOutcome::kRan));
        Collect got;
        // With drive 0 the network follow-up runs whenever network_drives is set. A nonzero code
        // from either the service or the child becomes the launch's code, whichever of the two
        // failed.
        const LaunchResult r = BuildLauncher(got, routes).Run(Request(0));
        EXPECT_TRUE(r.route_taken) << c.what;
        EXPECT_EQ(r.exit_code, c.code) << c.what;
    }
}

// The elevation agent tells no exit code: the database files tell. New files in place mean
// the build saved; unchanged ones leave the outcome unknown, never a success.
TEST(BuildLauncher, AnUntoldOutcomeIsJudgedByTheDatabaseFiles) {
    test::TempFolder db;
    auto save = [&] {
        for (const char16_t* name : {u"kavo.frs", u"kavo.nrs"}) {
            platform::FileWriter w;
            ASSERT_TRUE(w.Open(db.File(name)) && w.Write("new", 3) && w.Commit());
        }
    };
    // The files exist before any launch, and every save writes the same three bytes. The launcher
    // must therefore notice that the files were rewritten, not that their content changed.
    save();
    for (const bool saves : {false, true}) {
        FakeRoutes routes;
        routes.outcomes.emplace("agent", RouteResult(RouteOutcome::kRan));
        if (saves) {
            // Only in this case does the agent's run replace both files while the launcher waits
            // on it.
            routes.agent_builds = save;
        }
        Collect got;
        const LaunchResult r = BuildLauncher(got, routes).Run(Request(0, db.Path()));
        EXPECT_TRUE(r.route_taken);
        EXPECT_EQ(r.exit_code, saves ? std::optional<uint32_t>(kBuildExitSucceeded) : std::nullopt);
        EXPECT_EQ(WindowOutcomeOf(r, false).outcome,
                  saves ? WindowBuildOutcome::kSucceeded : WindowBuildOutcome::kUnknown);
    }
}

// A stop or an unknown result becomes kStopped, but lock-held and failure codes survive a stop. A
// launch that took no route and was not stopped is kNoRoute. Any other nonzero code counts as
// failed.
TEST(BuildLauncher, TheWindowsOutcomeOfALaunch) {
    struct Case {
        bool taken;
        std::optional<uint32_t> code;
        bool stop;
        WindowBuildOutcome outcome;
    };
    using O = WindowBuildOutcome;
    const Case cases[] = {
        {true, 0u, false, O::kSucceeded},
        {true, std::nullopt, false, O::kUnknown},  // the agent tells no exit code
        {true, kBuildExitFailed, false, O::kFailed},
        {true, kBuildExitBadArguments, false, O::kFailed},
        {true, kBuildExitLockHeld, false, O::kLockHeld},
        {true, kBuildExitStopped, false, O::kStopped},
        {true, kBuildExitNoRoute, false, O::kFailed},
        {true, 0xC0000005u, false, O::kFailed},  // crashed
        {true, 0xFFFFFFFFu, false, O::kFailed},
        {false, std::nullopt, false, O::kNoRoute},
        {false, std::nullopt, true, O::kStopped},
        {true, 0u, true, O::kStopped},
        {true, kBuildExitStopped, true, O::kStopped},
        {true, std::nullopt, true, O::kStopped},
        {true, kBuildExitLockHeld, true, O::kLockHeld},  // a stop hides no refusal
        {true, kBuildExitFailed, true, O::kFailed},      // nor a failure
        {true, 0xC0000005u, true, O::kFailed},
    };
    for (const Case& c : cases) {
        LaunchResult launch;
        launch.route_taken = c.taken;
        launch.exit_code = c.code;
        const WindowBuildResult w = WindowOutcomeOf(launch, c.stop);
        // 99 only marks a missing code in the failure message.
        EXPECT_EQ(w.outcome, c.outcome) << c.taken << " " << c.code.value_or(99) << " " << c.stop;
        // A missing exit code is reported to the window as 0.
        EXPECT_EQ(w.exit_code, c.code.value_or(0));
    }
}

}  // namespace
}  // namespace kavo
