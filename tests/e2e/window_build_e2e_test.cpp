// Builds from the main window under Wine and Xvfb: the real kavo.exe gui over a database of a
// drive mapped to a host folder, driven by kavo-guidriver.exe. A file added to the drive is
// found after Build in the foreground and in the background and after a console build whose
// reload prompt is accepted; declining keeps the old results and no hidden mark moves to
// another file; closing during a build ends the window with the database whole; a build lock
// held elsewhere gives the refusal and no success; auto-build builds and keeps quiet; the
// window's web server finds what the window finds after its builds and reloads, and ends
// with the window.
// Screenshots go to the build folder's artifacts/.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "database/loaded_database.h"
#include "platform/profile.h"
#include "tests/e2e/wine_harness.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The Build menu's command for drive K: (40180 + the letter's place).
constexpr int kBuildK = 40180 + ('K' - 'A');

// A listening socket on 127.0.0.1 with a port the system chose (-1 when none); the port in
// `port`.
int Listen(uint16_t* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(fd, 4) != 0 || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *port = ntohs(a.sin_port);
    return fd;
}

// Whether something accepts connections on 127.0.0.1:`port`.
bool Answers(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// The body of a GET of 127.0.0.1:`port` + `target`.
std::string HttpGet(uint16_t port, const std::string& target) {
    return RunHost({"curl", "-s", "--max-time", "30", "-g",
                    "http://127.0.0.1:" + std::to_string(port) + target},
                   {}, 40)
        .out;
}

class WindowBuildE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        dbdir_ = WinePath(HostPath(db_));
        ini_ = Utf8ToUtf16(HostPath(db_) + "kavo.ini");
        root_ = HostPath(drive_) + "k";
        fs::create_directories(root_ + "/docs");
        for (const char* name : {"alpha.txt", "beta.txt", "gamma.txt"}) {
            std::ofstream(root_ + "/docs/" + name) << "x";
        }
        EXPECT_TRUE(wine_.MapWalkedDrive('k', root_, HostPath(devices_) + "k.img"));
        // Only K: is built by "Build All".
        SetSetting(u"Options", u"VolumeStates", OnlyDriveBuilt(u'K'));
        ConsoleBuild({"K"});
    }
    void TearDown() override {
        for (int i = 0; i < 4 && Driver({"windows"}) != "0"; ++i) {
            Driver({"answer", "2"});
            Driver({"close"});
            Driver({"wait-gone", "20000"});
        }
    }

    RunResult ConsoleBuild(const std::vector<std::string>& drive = {}) {
        std::vector<std::string> args = {"--dbdir", dbdir_, "build"};
        args.insert(args.end(), drive.begin(), drive.end());
        return wine_.Run("kavo.exe", args, {}, 300);
    }
    std::unique_ptr<BackgroundProgram> StartGui(const std::vector<std::string>& words = {}) {
        std::vector<std::string> args = {WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_,
                                         "gui"};
        args.insert(args.end(), words.begin(), words.end());
        return std::make_unique<BackgroundProgram>(args);
    }
    std::string Driver(const std::vector<std::string>& args, int timeout_s = 90) {
        const RunResult r = wine_.Run("kavo-guidriver.exe", args, {}, timeout_s);
        std::string out = r.out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // The status text once it starts with `prefix` (or whatever it is after `ms`).
    std::string WaitStatus(const std::string& prefix, int ms = 60000) {
        return Driver({"wait-status", prefix, std::to_string(ms)});
    }
    void Command(int id) { Driver({"post", "0x111", std::to_string(id)}); }
    void SetSetting(const char16_t* section, const char16_t* key, const std::u16string& value) {
        platform::ProfileWriteString(ini_, section, key, value);
    }
    std::u16string Setting(const char16_t* section, const char16_t* key) {
        return platform::ProfileReadString(ini_, section, key, u"", 4096);
    }
    // The build lock of the database folder.
    std::string LockName() {
        std::string folder = dbdir_;
        for (char& c : folder) {
            if (c == '\\')
                c = '/';
        }
        return "Global\\" + folder + "|KAVO_BUILD";
    }
    void Screenshot(const std::string& name) { SaveScreenshot(name); }
    // The paths of the records with a hidden mark, read from the saved files.
    std::set<std::string> HiddenPaths() {
        std::unique_ptr<LoadedDatabase> db = LoadedDatabase::Load(Utf8ToUtf16(HostPath(db_)));
        std::set<std::string> out;
        for (int32_t r = 0; r < db->RecordCount(); ++r) {
            if (db->IsHidden(r)) {
                out.insert(Utf16ToUtf8(db->PathOfRecord(r)));
            }
        }
        return out;
    }

    test::TempFolder db_;
    test::TempFolder drive_;
    test::TempFolder devices_;
    test::TempFolder work_;
    std::string dbdir_;
    std::u16string ini_;
    std::string root_;
    WinePrefix wine_;
};

TEST_F(WindowBuildE2E, BuildInTheForegroundAndInTheBackgroundFindsANewFile) {
    SetSetting(u"Options", u"ShowBuiltNotification", u"1");
    auto gui = StartGui({"fresh"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(WaitStatus("Found 0 items").substr(0, 13), "Found 0 items");
    // Enough files that the build is seen at work.
    for (int i = 0; i < 3000; ++i) {
        std::ofstream(root_ + "/docs/filler" + std::to_string(i) + ".dat") << i;
    }
    std::ofstream(root_ + "/docs/fresh-one.txt") << "1";
    Command(kBuildK);  // Build > K:, in the foreground
    // A short build may be over before the driver looks: the picture is kept either way.
    WaitStatus("Building", 5000);
    Screenshot("window-build-foreground");
    EXPECT_EQ(WaitStatus("Found 1 items", 120000).substr(0, 13), "Found 1 items");
    std::this_thread::sleep_for(300ms);
    Screenshot("window-build-completion");
    EXPECT_EQ(Driver({"messagebox", "500"}), "none");
    // In the background the list keeps answering while the build runs.
    SetSetting(u"Options", u"BuildInBackground", u"1");
    SetSetting(u"Options", u"ShowBuiltNotification", u"0");
    std::ofstream(root_ + "/docs/fresh-two.txt") << "2";
    Command(kBuildK);
    Screenshot("window-build-background");
    Driver({"settext", "filler1"});
    EXPECT_EQ(WaitStatus("Found 1,111 items", 30000).substr(0, 17), "Found 1,111 items");
    Driver({"settext", "fresh"});
    EXPECT_EQ(WaitStatus("Found 2 items", 120000).substr(0, 13), "Found 2 items");
    std::this_thread::sleep_for(300ms);
    Screenshot("window-build-background-done");
    EXPECT_EQ(Driver({"messagebox", "500"}), "none");
    // Build All (F7) runs too; the drive folder is no raw volume under Wine, so an
    // all-drive build leaves it as it is and the results stay.
    Command(40018);
    EXPECT_EQ(WaitStatus("Found 2 items", 120000).substr(0, 13), "Found 2 items");
}

TEST_F(WindowBuildE2E, ConsoleBuildPromptKeepsOrReplacesResultsAndHiddenMarksStayPut) {
    // The files' database against the one in memory: a file the folder watcher reports would
    // show without any reload.
    SetSetting(u"Options", u"LiveUpdates", u"0");
    {
        auto gui = StartGui({".txt"});
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        ASSERT_EQ(WaitStatus("Found 3 items").substr(0, 13), "Found 3 items");
        Driver({"key", "40"});               // the first row (alpha.txt) selected
        Driver({"post", "0x111", "40290"});  // Hide Selected Items
        ASSERT_EQ(WaitStatus("Found 2 items", 20000).substr(0, 13), "Found 2 items");
        // The mark survives a reload and a build of the unchanged drive.
        Command(40235);
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(WaitStatus("Found 2 items", 20000).substr(0, 13), "Found 2 items");
        Command(kBuildK);
        WaitStatus("Building", 5000);
        EXPECT_EQ(WaitStatus("Found 2 items", 60000).substr(0, 13), "Found 2 items");
        EXPECT_EQ(HiddenPaths(), (std::set<std::string>{"K:\\docs\\alpha.txt"}));
        // A console build adds a file; declining keeps the old results.
        std::ofstream(root_ + "/docs/zzz-new.txt") << "n";
        ConsoleBuild({"K"});
        EXPECT_EQ(Driver({"messagebox", "30000"}), "Database changed, reload now?");
        Driver({"answer", "2"});
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(Driver({"status"}).substr(0, 13), "Found 2 items");
        // Hiding in the old database now must not write its record numbers over the new
        // files' marks, neither now nor at the exit.
        Driver({"key", "40"});
        Driver({"post", "0x111", "40290"});
        EXPECT_EQ(WaitStatus("Found 1 items", 20000).substr(0, 13), "Found 1 items");
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
    }
    // The walk numbers a folder drive's records anew when its files change, so the build may
    // drop alpha's mark; no mark may land on another file.
    const std::set<std::string> hidden = HiddenPaths();
    for (const std::string& p : hidden) {
        EXPECT_EQ(p, "K:\\docs\\alpha.txt");
    }
    const int shown = 4 - static_cast<int>(hidden.size());
    {
        auto gui = StartGui({".txt"});
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        const std::string found = "Found " + std::to_string(shown) + " items";
        ASSERT_EQ(WaitStatus(found).substr(0, 13), found);
        std::ofstream(root_ + "/docs/zzz-more.txt") << "z";
        ConsoleBuild({"K"});
        EXPECT_EQ(Driver({"messagebox", "30000"}), "Database changed, reload now?");
        Driver({"answer", "1"});
        const std::string more = "Found " + std::to_string(shown + 1) + " items";
        EXPECT_EQ(WaitStatus(more, 30000).substr(0, 13), more);
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
    }
}

TEST_F(WindowBuildE2E, ClosingDuringABuildEndsTheWindowAndLeavesTheDatabaseWhole) {
    for (int i = 0; i < 20000; ++i) {
        const std::string dir = root_ + "/many/d" + std::to_string(i / 500);
        fs::create_directories(dir);
        std::ofstream(dir + "/f" + std::to_string(i) + ".dat");
    }
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(WaitStatus("Found").substr(0, 5), "Found");
    Command(kBuildK);
    WaitStatus("Building", 20000);
    std::this_thread::sleep_for(1500ms);
    const auto t0 = std::chrono::steady_clock::now();
    Driver({"close"});
    EXPECT_EQ(Driver({"wait-gone", "15000"}), "gone");
    EXPECT_TRUE(gui->Exited(15000));
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 16s);
    // Let a build that still saves finish (it holds the build lock), then the files load
    // whole.
    EXPECT_EQ(Driver({"wait-mutex-gone", LockName(), "60000"}), "gone");
    DbStatus status;
    std::unique_ptr<LoadedDatabase> db = LoadedDatabase::Load(Utf8ToUtf16(HostPath(db_)), &status);
    EXPECT_TRUE(status.Ok()) << Utf16ToUtf8(status.reason);
    EXPECT_GE(db->RecordCount(), 5);
    EXPECT_GE(std::stoll(Utf16ToUtf8(Setting(u"Global", u"LastUIEndTime"))),
              std::stoll(Utf16ToUtf8(Setting(u"Global", u"LastUIStartTime"))));
    // The next start asks nothing.
    auto again = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    EXPECT_EQ(WaitStatus("Found").substr(0, 5), "Found");
    EXPECT_EQ(Driver({"messagebox", "500"}), "none");
}

TEST_F(WindowBuildE2E, ABuildLockHeldElsewhereIsRefusedAndNothingReportsSuccess) {
    std::string folder = dbdir_;
    for (char& c : folder) {
        if (c == '\\')
            c = '/';
    }
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(WaitStatus("Found").substr(0, 5), "Found");
    BackgroundProgram holder({WinePrefix::Win32Bin("kavo-guidriver.exe"), "hold-mutex",
                              "Global\\" + folder + "|KAVO_BUILD", "20000"});
    std::this_thread::sleep_for(2s);
    Command(40018);
    EXPECT_EQ(Driver({"messagebox", "20000"}), "A build is in progress, operation canceled.");
    Driver({"answer", "1"});
    std::this_thread::sleep_for(1s);
    EXPECT_EQ(Driver({"status"}).find("success"), std::string::npos);
    EXPECT_EQ(Driver({"messagebox", "500"}), "none");
}

// A standard user's builds through an elevation agent that tells no exit code and built
// nothing: neither Build nor Rebuild All reports success, Rebuild All keeps the database it
// had, and an agent that never answers is left after its time for the next route.
TEST_F(WindowBuildE2E, AnAgentThatBuiltNothingIsNoSuccessAndRebuildAllLosesNothing) {
    auto file = [&](const char* name) {
        std::ifstream in(HostPath(db_) + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string frs = file("kavo.frs");
    const std::string nrs = file("kavo.nrs");
    ASSERT_FALSE(frs.empty());
    // The test agent in the background, until it listens.
    auto start_agent = [&](const std::string& mode) {
        const std::string ready = HostPath(work_) + "agent.ready";
        fs::remove(ready);
        std::thread agent([this, mode] {
            wine_.Run("kavo_indexer_tests.exe",
                      {"--gtest_also_run_disabled_tests", "--gtest_filter=AgentHelper.*"},
                      {{"KAVO_AGENT_MODE", mode},
                       {"KAVO_AGENT_READY", WinePath(HostPath(work_) + "agent.ready")},
                       {"KAVO_AGENT_REQUEST", WinePath(HostPath(work_) + "agent.request")}},
                      120);
        });
        for (int i = 0; i < 600 && !fs::exists(ready); ++i) {
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(fs::exists(ready));
        return agent;
    };
    ::setenv("KAVO_AS_STANDARD_USER", "1", 1);
    ::setenv("KAVO_AGENT_ANSWER_MS", "3000", 1);
    auto gui = StartGui({"txt"});
    ::unsetenv("KAVO_AS_STANDARD_USER");
    ::unsetenv("KAVO_AGENT_ANSWER_MS");
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(WaitStatus("Found 3 items").substr(0, 13), "Found 3 items");
    for (const int command : {kBuildK, 40043 /* Rebuild All */}) {
        std::thread agent = start_agent("fail");
        Command(command);
        const std::string box = Driver({"messagebox", "60000"});
        EXPECT_EQ(box.rfind("The build ended without telling whether it succeeded", 0), 0u) << box;
        EXPECT_NE(box.find("The drive cannot be read: nothing was built."), std::string::npos)
            << box;
        if (command == 40043)
            Screenshot("window-build-agent-unknown");
        Driver({"answer", "1"});
        agent.join();
        EXPECT_EQ(WaitStatus("Found 3 items").substr(0, 13), "Found 3 items") << command;
        EXPECT_EQ(Driver({"status"}).find("success"), std::string::npos);
        EXPECT_EQ(file("kavo.frs"), frs) << command;
        EXPECT_EQ(file("kavo.nrs"), nrs) << command;
        EXPECT_FALSE(fs::exists(HostPath(db_) + "kavo.frs.before-rebuild"));
    }
    // A silent agent: after its time the build goes on by the next route (the elevated
    // build_server, which Wine grants) and ends.
    std::thread agent = start_agent("silent");
    std::ofstream(root_ + "/docs/after-silence.txt") << "s";
    Command(kBuildK);
    EXPECT_EQ(WaitStatus("Found 4 items", 120000).substr(0, 13), "Found 4 items");
    agent.join();
}

TEST_F(WindowBuildE2E, ABuildAskedForAtTheStartRunsAfterTheFirstSearch) {
    SetSetting(u"Options", u"BuildOnStartup", u"1");
    const std::string log = HostPath(db_) + "kavo.build.log";
    auto first_line = [&] {
        std::ifstream in(log);
        std::string line;
        std::getline(in, line);
        return line;
    };
    ASSERT_EQ(first_line().find("--delegate"), std::string::npos);  // the console's build
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(WaitStatus("Found").substr(0, 5), "Found");
    for (int i = 0; i < 40 && first_line().find("--delegate") == std::string::npos; ++i) {
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_NE(first_line().find("--delegate"), std::string::npos) << first_line();
    EXPECT_EQ(WaitStatus("Found", 30000).substr(0, 5), "Found");
}

TEST_F(WindowBuildE2E, AutoBuildBuildsAndKeepsQuietWhileTheLockIsHeld) {
    SetSetting(u"Options", u"AutoBuild", u"1");
    SetSetting(u"Options", u"BuildEveryValue", u"0.1");  // 6 seconds
    SetSetting(u"Options", u"BuildEveryUnit", u"0");
    SetSetting(u"Options", u"BuildInBackground", u"1");
    SetSetting(u"Options", u"ShowBuiltNotification", u"0");
    const std::string log = HostPath(db_) + "kavo.build.log";
    const auto log_time = [&] {
        std::error_code ec;
        return fs::last_write_time(log, ec);
    };
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(WaitStatus("Found").substr(0, 5), "Found");
    // The timer ticks every 10 seconds; the database is older than 6 seconds by then, and
    // the window's build writes its log (the console build's log is replaced).
    const auto first = log_time();
    for (int i = 0; i < 60 && log_time() == first; ++i) {
        std::this_thread::sleep_for(500ms);
    }
    ASSERT_NE(log_time(), first);
    std::ifstream in(log);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find("--delegate"), std::string::npos) << line;
    // With the lock held elsewhere the ticks start nothing and say nothing.
    std::string folder = dbdir_;
    for (char& c : folder) {
        if (c == '\\')
            c = '/';
    }
    std::this_thread::sleep_for(3s);
    BackgroundProgram holder({WinePrefix::Win32Bin("kavo-guidriver.exe"), "hold-mutex",
                              "Global\\" + folder + "|KAVO_BUILD", "20000"});
    std::this_thread::sleep_for(5s);
    const auto before = log_time();
    EXPECT_EQ(Driver({"messagebox", "12000"}), "none");
    EXPECT_EQ(log_time(), before);
    // Released: the builds go on.
    EXPECT_TRUE(holder.Exited(30000));
    for (int i = 0; i < 60 && log_time() == before; ++i) {
        std::this_thread::sleep_for(500ms);
    }
    EXPECT_NE(log_time(), before);
}

TEST_F(WindowBuildE2E, TheWebServerOfTheWindowFindsWhatItFindsAndEndsWithIt) {
    uint16_t port = 0;
    {
        const int fd = Listen(&port);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    SetSetting(u"WebServer", u"Running", u"1");
    SetSetting(u"WebServer", u"ip", u"127.0.0.1");
    SetSetting(u"WebServer", u"port", Utf8ToUtf16(std::to_string(port)));
    {
        auto gui = StartGui({"fresh"});
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        ASSERT_EQ(WaitStatus("Found 0 items").substr(0, 13), "Found 0 items");
        // The server's database is loaded by these requests and kept.
        EXPECT_EQ(HttpGet(port, "/query.json?q=alpha"), "[\"K:/docs/alpha.txt\"]");
        EXPECT_EQ(HttpGet(port, "/query.json?q=fresh"), "[]");
        // Build > K: in the foreground: the window unloads, builds and loads anew.
        std::ofstream(root_ + "/docs/fresh-one.txt") << "1";
        Command(kBuildK);
        EXPECT_EQ(WaitStatus("Found 1 items", 120000).substr(0, 13), "Found 1 items");
        EXPECT_EQ(HttpGet(port, "/query.json?q=fresh"), "[\"K:/docs/fresh-one.txt\"]");
        // A console build and its reload, the new database loaded beside the old one.
        std::ofstream(root_ + "/docs/fresh-two.txt") << "2";
        ConsoleBuild({"K"});
        EXPECT_EQ(Driver({"messagebox", "30000"}), "Database changed, reload now?");
        Driver({"answer", "1"});
        EXPECT_EQ(WaitStatus("Found 2 items", 30000).substr(0, 13), "Found 2 items");
        const std::string two = HttpGet(port, "/query.json?q=fresh");
        EXPECT_NE(two.find("K:/docs/fresh-one.txt"), std::string::npos) << two;
        EXPECT_NE(two.find("K:/docs/fresh-two.txt"), std::string::npos) << two;
        // Closing the window stops the server.
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
        EXPECT_TRUE(gui->Exited(20000));
        EXPECT_FALSE(Answers(port));
    }
    EXPECT_EQ(Utf16ToUtf8(Setting(u"WebServer", u"Running")), "1");
    // With the port taken the window works on and says why there is no server.
    const int taken = Listen(&port);
    ASSERT_GE(taken, 0);
    SetSetting(u"WebServer", u"port", Utf8ToUtf16(std::to_string(port)));
    auto gui = StartGui({"fresh"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    EXPECT_EQ(WaitStatus("Found 2 items").substr(0, 13), "Found 2 items");
    std::this_thread::sleep_for(300ms);
    Screenshot("window-web-server-port-taken");
    EXPECT_EQ(Driver({"messagebox", "500"}), "none");
    ::close(taken);
}

}  // namespace
}  // namespace kavo::e2e
