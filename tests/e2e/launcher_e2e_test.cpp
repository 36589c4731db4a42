// The build launcher's routes end to end under Wine, with the real kavo.exe and
// Kavo_Srv.exe. Every Wine process is an elevated administrator, so kavo is told to act as
// a standard user (KAVO_AS_STANDARD_USER=1, which can only lower trust) and hands its
// build over: to build_server, to a test elevation agent on \\.\pipe\sudo, or to the build
// service installed through the service control manager. The installed service also
// answers a window's requests to follow a drive's change journal.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "tests/e2e/wine_harness.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {
namespace fs = std::filesystem;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class LauncherE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        // A small drive K: a folder with a raw device that does not read as NTFS, so the
        // build walks it.
        drive_root_ = HostPath(drive_) + "root";
        fs::create_directories(drive_root_ + "/docs/deep");
        std::ofstream(drive_root_ + "/docs/deep/report.txt") << "x";
        std::ofstream(drive_root_ + "/readme.md") << "x";
        const std::string device = HostPath(drive_) + "k.img";
        const std::string tools = fs::path(KAVO_WINE_RUN).parent_path().string();
        ASSERT_EQ(RunHost({tools + "/make-fat-device.py", device}).exit_code, 0);
        wine_.MapDrive('k', drive_root_);
        wine_.MapRawDevice('k', device);
        // No service from an earlier run.
        wine_.Run("Kavo_Srv.exe", {"uninstall"});
    }
    RunResult KavoAsStandardUser(const std::vector<std::string>& args) {
        std::vector<std::string> full = {"--dbdir", WinePath(HostPath(db_))};
        full.insert(full.end(), args.begin(), args.end());
        return wine_.Run("kavo.exe", full, {{"KAVO_AS_STANDARD_USER", "1"}}, 120);
    }
    std::string FirstLogLine() {
        const std::string log = ReadText(HostPath(db_) + "kavo.build.log");
        return log.substr(0, log.find('\n'));
    }
    // The console build exits with the handed-over build's code (0; the agent tells none).
    void ExpectBuiltAndFound(const RunResult& r) {
        EXPECT_EQ(r.exit_code, 0) << r.out;
        EXPECT_TRUE(Has(r.out, "Building kavo for drive K ...\n")) << r.out;
        EXPECT_TRUE(Has(r.out, "Drive K build done. (")) << r.out;
        const RunResult find =
            wine_.Run("kavo.exe", {"--dbdir", WinePath(HostPath(db_)), "find", "K:"});
        EXPECT_TRUE(Has(find.out, "K:\\docs\\deep\\report.txt\n")) << find.out;
        EXPECT_TRUE(Has(find.out, "K:\\readme.md\n")) << find.out;
    }
    // Runs the test agent in the background until it listens.
    std::thread StartAgent(const std::string& mode, RunResult* result) {
        const std::string ready = HostPath(work_) + "agent.ready";
        std::thread agent([this, mode, result] {
            *result =
                wine_.Run("kavo_indexer_tests.exe",
                          {"--gtest_also_run_disabled_tests", "--gtest_filter=AgentHelper.*"},
                          {{"KAVO_AGENT_MODE", mode},
                           {"KAVO_AGENT_READY", WinePath(HostPath(work_) + "agent.ready")},
                           {"KAVO_AGENT_REQUEST", WinePath(HostPath(work_) + "agent.request")}},
                          120);
        });
        for (int i = 0; i < 600 && !fs::exists(ready); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(fs::exists(ready));
        return agent;
    }

    test::TempFolder db_;
    test::TempFolder drive_;
    test::TempFolder work_;
    std::string drive_root_;
    WinePrefix wine_;
};

TEST_F(LauncherE2E, WithoutAgentOrServiceTheBuildRunsAsAnElevatedBuildServer) {
    const RunResult r = KavoAsStandardUser({"build", "K"});
    ExpectBuiltAndFound(r);
    EXPECT_TRUE(Has(FirstLogLine(), "kavo.exe\" build_server --dbfolder ")) << FirstLogLine();
    EXPECT_TRUE(Has(FirstLogLine(), " --delegate K")) << FirstLogLine();
}

TEST_F(LauncherE2E, ADelegatedBuildWithoutRightsDoesNotHandItselfOverAgain) {
    const RunResult r = KavoAsStandardUser({"build", "--delegate", "K"});
    EXPECT_TRUE(Has(r.out, "does not hand itself over again. Nothing was built.\n")) << r.out;
    EXPECT_EQ(r.exit_code, 5);  // not run: no route
    EXPECT_FALSE(Has(r.out, "Building kavo")) << r.out;
    EXPECT_FALSE(fs::exists(HostPath(db_) + "kavo.frs"));
    EXPECT_FALSE(fs::exists(HostPath(db_) + "kavo.build.log"));
}

TEST_F(LauncherE2E, AnAgentRunsTheCommandLineItIsSentAndItsOutputReachesTheConsole) {
    RunResult agent_result;
    std::thread agent = StartAgent("run", &agent_result);
    const RunResult r = KavoAsStandardUser({"build", "K"});
    agent.join();
    EXPECT_EQ(agent_result.exit_code, 0) << agent_result.out;
    ExpectBuiltAndFound(r);
    const std::string request = ReadText(HostPath(work_) + "agent.request");
    EXPECT_TRUE(
        Has(request, "kavo.exe\" build --dbfolder " + WinePath(HostPath(db_)) + " --delegate K"))
        << request;
    EXPECT_TRUE(Has(FirstLogLine(), "kavo.exe\" build --dbfolder ")) << FirstLogLine();
}

TEST_F(LauncherE2E, AnAgentThatRefusesOrHangsUpLeadsToTheNextRoute) {
    for (const std::string mode : {"refuse", "close"}) {
        RunResult agent_result;
        std::thread agent = StartAgent(mode, &agent_result);
        const RunResult r = KavoAsStandardUser({"build", "K"});
        agent.join();
        fs::remove(HostPath(work_) + "agent.ready");
        EXPECT_TRUE(Has(r.out, "The elevation agent answered without running the build.\n"))
            << mode << ": " << r.out;
        ExpectBuiltAndFound(r);
        EXPECT_TRUE(Has(FirstLogLine(), " build_server --dbfolder ")) << mode;
    }
}

// An agent that tells no exit code and built nothing is no success on the console either:
// the database files did not change, so the build says so and exits with the failed code.
TEST_F(LauncherE2E, AnAgentThatBuiltNothingIsNoSuccess) {
    RunResult agent_result;
    std::thread agent = StartAgent("fail", &agent_result);
    const RunResult r = KavoAsStandardUser({"build", "K"});
    agent.join();
    EXPECT_EQ(r.exit_code, 1) << r.out;
    EXPECT_TRUE(Has(r.out, "The drive cannot be read: nothing was built.")) << r.out;
    EXPECT_TRUE(Has(r.out,
                    "The build ended without telling whether it succeeded, and the "
                    "database did not change."))
        << r.out;
    EXPECT_FALSE(fs::exists(HostPath(db_) + "kavo.frs"));
}

TEST_F(LauncherE2E, TheInstalledServiceBuildsRefusesHostileRequestsAndIsRemoved) {
    struct Uninstall {
        WinePrefix& wine;
        ~Uninstall() { wine.Run("Kavo_Srv.exe", {"uninstall"}); }
    } uninstall{wine_};
    const RunResult install = wine_.Run("Kavo_Srv.exe", {"install"});
    EXPECT_TRUE(Has(install.out, "Service installed successfully\n")) << install.out;
    ASSERT_TRUE(Has(install.out, "Service started successfully.\n")) << install.out;

    const RunResult r = KavoAsStandardUser({"build", "K"});
    ExpectBuiltAndFound(r);
    // Built by the service's own kavo.exe with the command line it wrote itself.
    EXPECT_TRUE(Has(FirstLogLine(), "kavo.exe\" build --dbfolder ")) << FirstLogLine();

    // Hostile requests, each refused with a reply while the service goes on running.
    const std::string link = HostPath(work_) + "dblink";
    fs::create_directory_symlink(HostPath(db_), link);
    const std::string pwned = "/tmp/kavo-pwned";
    fs::remove(pwned);
    const RunResult hostile =
        wine_.Run("kavo_service_tests.exe",
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=HostileRequests.*"},
                  {{"KAVO_HOSTILE_LINKDIR", WinePath(link) + "\\"}}, 120);
    EXPECT_EQ(hostile.exit_code, 0) << hostile.out;
    EXPECT_FALSE(fs::exists(pwned));
    // The service still builds after them.
    const RunResult again = KavoAsStandardUser({"build", "K"});
    ExpectBuiltAndFound(again);
    EXPECT_TRUE(Has(FirstLogLine(), "kavo.exe\" build --dbfolder ")) << FirstLogLine();

    const RunResult removed = wine_.Run("Kavo_Srv.exe", {"uninstall"});
    EXPECT_TRUE(Has(removed.out, "Service stopped successfully\n")) << removed.out;
    EXPECT_TRUE(Has(removed.out, "Service removed successfully\n")) << removed.out;
    EXPECT_EQ(wine_.Run("Kavo_Srv.exe", {"uninstall"}).out, "Service not installed\n\n");
}

// The follow requests of a window that may not open a volume, answered by the installed
// service: Wine's drives have no change journal, so each follow ends as not started (the
// window then watches the drive), a letter without a drive is refused, and the service goes
// on building after them.
TEST_F(LauncherE2E, TheInstalledServiceAnswersFollowRequestsAndStillBuilds) {
    struct Uninstall {
        WinePrefix& wine;
        ~Uninstall() { wine.Run("Kavo_Srv.exe", {"uninstall"}); }
    } uninstall{wine_};
    const RunResult install = wine_.Run("Kavo_Srv.exe", {"install"});
    ASSERT_TRUE(Has(install.out, "Service started successfully.\n")) << install.out;
    const RunResult follow =
        wine_.Run("kavo_service_tests.exe",
                  {"--gtest_also_run_disabled_tests", "--gtest_filter=FollowHelper.*"},
                  {{"KAVO_FOLLOW_DRIVES", "CK"}}, 120);
    EXPECT_EQ(follow.exit_code, 0) << follow.out;
    EXPECT_TRUE(Has(follow.out, "C: not started: ")) << follow.out;
    EXPECT_TRUE(Has(follow.out, "K: not started: ")) << follow.out;
    EXPECT_TRUE(Has(follow.out, ": not started: drive ")) << follow.out;
    ExpectBuiltAndFound(KavoAsStandardUser({"build", "K"}));
}

}  // namespace
}  // namespace kavo::e2e
