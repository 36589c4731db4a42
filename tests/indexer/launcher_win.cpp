// The system's routes under Wine: the plain child with its exit code, and the server
// identity checks against fake servers squatting on the service's and build_server's pipes.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/text.h"
#include "indexer/build_exit_codes.h"
#include "indexer/build_launcher.h"
#include "indexer/build_platform.h"
#include "platform/file.h"
#include "platform/named_pipe_win.h"
#include "platform/unique_handle_win.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

std::vector<std::u16string> Drain(StatusRelay& relay) {
    struct Collect : IStatusInfoListener {
        void OnStatusInfo(const std::u16string& t, const std::u16string&) override {
            lines.push_back(t);
        }
        std::vector<std::u16string> lines;
    } got;
    relay.Close();
    relay.Deliver(got);
    return got.lines;
}

bool Contains(const std::vector<std::u16string>& lines, std::u16string_view part) {
    for (const std::u16string& l : lines) {
        if (l.find(part) != std::u16string::npos) {
            return true;
        }
    }
    return false;
}

TEST(LauncherWin, AChildsLinesAndItsFailingExitCodeReachTheListener) {
    auto routes = SystemBuildRoutesFor(u"kavo.exe");
    StatusRelay relay;
    const RouteResult o =
        routes->RunChild(u"cmd.exe /c \"echo first line& echo second line& exit 3\"", relay);
    EXPECT_EQ(o.outcome, RouteOutcome::kRan);
    EXPECT_EQ(o.exit_code, std::optional<uint32_t>(3));
    const std::vector<std::u16string> lines = Drain(relay);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], u"first line");
    EXPECT_EQ(lines[1], u"second line");
    EXPECT_EQ(lines[2], u"The build process ended with exit code 3; the build did not finish.");
    EXPECT_EQ(CurrentBuildProcess(), 0);

    StatusRelay missing;
    EXPECT_EQ(routes->RunChild(u"\"Z:\\no\\such\\program.exe\" build", missing).outcome,
              RouteOutcome::kFailed);
    EXPECT_EQ(Drain(missing), std::vector<std::u16string>{u"Failed to create build process"});
}

// The window's build through the real kavo.exe as a plain child: with the database folder's
// lock held elsewhere the build refuses, and the window hears "lock held", not success.
TEST(LauncherWin, TheWindowsBuildThroughTheRealChildTellsARefusalByTheLock) {
    test::TempFolder db;
    build::BuildLock lock;
    ASSERT_TRUE(lock.Acquire(build::BuildLockName(db.Path())));
    BuildRequest request;
    request.drive = u'C';
    request.database_folder = db.Path();
    // Under Wine the first process of a server that reaches the desktop starts the desktop
    // process, which inherits that process's pipes: were it the build, its output pipe would
    // never end. This process reaches the desktop first.
    ::GetDesktopWindow();
    auto routes = SystemBuildRoutesFor(KAVO_EXE_PATH);
    std::atomic<bool> stop{false};
    struct Collect : IStatusInfoListener {
        void OnStatusInfo(const std::u16string& t, const std::u16string&) override {
            lines.push_back(t);
        }
        std::vector<std::u16string> lines;
    } got;
    const WindowBuildResult r = RunBuildForWindow(request, got, stop, *routes);
    EXPECT_EQ(r.outcome, WindowBuildOutcome::kLockHeld);
    EXPECT_EQ(r.exit_code, kBuildExitLockHeld);
    EXPECT_TRUE(Contains(got.lines, u"A previous build command is still running."));
    EXPECT_FALSE(platform::FileExists(db.File(u"kavo.build.log")));
    // No stop request is left behind for the next build: the event lives with its build.
    EXPECT_FALSE(build::RequestBuildStop(db.Path()));
}

// A program squatting on a pipe name: it serves one client and records whether a request
// arrived.
class FakeServer {
  public:
    explicit FakeServer(const wchar_t* name)
        : name_(name),
          pipe_(::CreateNamedPipeW(name,
                                   PIPE_ACCESS_DUPLEX,
                                   PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                   1,
                                   512,
                                   512,
                                   0,
                                   nullptr)) {
        thread_ = std::thread([this] {
            if (!::ConnectNamedPipe(pipe_.Get(), nullptr) &&
                ::GetLastError() != ERROR_PIPE_CONNECTED) {
                return;
            }
            connected_ = true;
            char buf[2048];
            DWORD got = 0;
            if (::ReadFile(pipe_.Get(), buf, sizeof buf, &got, nullptr) && got > 0) {
                request_bytes_ = got;
            }
        });
    }
    ~FakeServer() {
        if (thread_.joinable()) {
            // Wake a server still waiting for its client.
            win::FileHandle poke(
                ::CreateFileW(name_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            thread_.join();
        }
    }
    bool Valid() const { return pipe_.Valid(); }
    void Join() { thread_.join(); }
    bool connected() const { return connected_; }
    DWORD request_bytes() const { return request_bytes_; }

  private:
    std::wstring name_;
    win::FileHandle pipe_;
    std::thread thread_;
    bool connected_ = false;
    DWORD request_bytes_ = 0;
};

TEST(LauncherWin, AProgramSquattingOnTheServicePipeIsNotSentTheRequest) {
    FakeServer fake(L"\\\\.\\pipe\\Kavo_Service_3.5.1");
    ASSERT_TRUE(fake.Valid()) << "the build service runs in this prefix";
    auto routes = SystemBuildRoutesFor(u"kavo.exe");
    BuildRequest request;
    request.drive = u'K';
    request.database_folder = u"C:\\db\\";
    StatusRelay relay;
    EXPECT_EQ(routes->RunService(request, relay).outcome, RouteOutcome::kFailed);
    fake.Join();
    EXPECT_TRUE(fake.connected());
    EXPECT_EQ(fake.request_bytes(), 0u);
    EXPECT_TRUE(Contains(Drain(relay), u"served by another program"));
}

TEST(LauncherWin, AProgramSquattingOnTheBuildServerPipeIsNotTrusted) {
    FakeServer fake(L"\\\\.\\pipe\\kavo_server");
    ASSERT_TRUE(fake.Valid());
    test::TempFolder db;
    // The real kavo.exe is started as build_server; it finds the name taken and ends, and
    // the pipe the client reaches belongs to another process.
    auto routes = SystemBuildRoutesFor(KAVO_EXE_PATH);
    StatusRelay relay;
    const RouteOutcome o =
        routes
            ->RunBuildServer(u"build_server --dbfolder \"" + db.Path() + u"\\\" --delegate K",
                             relay)
            .outcome;
    EXPECT_EQ(o, RouteOutcome::kFailed);
    fake.Join();
    EXPECT_TRUE(Contains(Drain(relay), u"served by another process"));
    EXPECT_EQ(CurrentBuildProcess(), 0);
}

}  // namespace
}  // namespace kavo
