// Helpers for the end-to-end tests, not tests (run with --gtest_also_run_disabled_tests and
// a --gtest_filter naming one):
//   BuildStopHelper   writes the file KAVO_STOP_READY, then asks the next build of the
//                     database folder KAVO_STOP_DBDIR to stop through its stop event, as the
//                     main window's launcher does, from the moment the build has made it.
//   WindowBuildHelper runs the main window's build (RunBuildForWindow over the real
//                     kavo.exe) of drive KAVO_WINDOW_DRIVE into KAVO_WINDOW_DBDIR and prints
//                     "outcome <name> exit <code>"; when KAVO_WINDOW_STOP_MARKER appears
//                     meanwhile, it sets the build's stop flag as a closing window does;
//                     when KAVO_WINDOW_LEAVE_MARKER appears, it ends at once, leaving the build
//                     without the reader of its output.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "base/text.h"
#include "indexer/build_launcher.h"
#include "indexer/build_platform.h"
#include "platform/file.h"
#include "platform/system.h"

namespace kavo {
namespace {

bool WaitForFile(const std::u16string& path,
                 int hundredths,
                 const std::atomic<bool>* done = nullptr) {
    for (int i = 0; i < hundredths; ++i) {
        if (platform::FileExists(path)) {
            return true;
        }
        if (done != nullptr && done->load()) {
            return false;
        }
        ::Sleep(10);
    }
    return false;
}

TEST(BuildStopHelper, DISABLED_StopTheNextBuild) {
    const std::optional<std::u16string> dbdir = platform::GetEnv(u"KAVO_STOP_DBDIR");
    const std::optional<std::u16string> ready = platform::GetEnv(u"KAVO_STOP_READY");
    ASSERT_TRUE(dbdir && ready);
    ASSERT_TRUE(platform::WriteWholeFile(*ready, "ready", 5));
    // The request reaches the build as soon as it has taken its lock and made its event; it
    // is repeated a little longer, since the build clears a request it finds at its start.
    bool reached = false;
    for (int i = 0; i < 12000 && !reached; ++i) {
        reached = build::RequestBuildStop(*dbdir);
        ::Sleep(5);
    }
    EXPECT_TRUE(reached);
    for (int i = 0; i < 60; ++i) {
        build::RequestBuildStop(*dbdir);
        ::Sleep(5);
    }
}

class Quiet : public IStatusInfoListener {
  public:
    void OnStatusInfo(const std::u16string&, const std::u16string&) override {}
};

const char* Name(WindowBuildOutcome o) {
    switch (o) {
        case WindowBuildOutcome::kSucceeded:
            return "succeeded";
        case WindowBuildOutcome::kFailed:
            return "failed";
        case WindowBuildOutcome::kLockHeld:
            return "lock-held";
        case WindowBuildOutcome::kNoRoute:
            return "no-route";
        case WindowBuildOutcome::kStopped:
            return "stopped";
        case WindowBuildOutcome::kUnknown:
            return "unknown";
    }
    return "?";
}

TEST(WindowBuildHelper, DISABLED_RunOneBuild) {
    const std::optional<std::u16string> dbdir = platform::GetEnv(u"KAVO_WINDOW_DBDIR");
    const std::optional<std::u16string> drive = platform::GetEnv(u"KAVO_WINDOW_DRIVE");
    const std::optional<std::u16string> marker = platform::GetEnv(u"KAVO_WINDOW_STOP_MARKER");
    const std::optional<std::u16string> leave = platform::GetEnv(u"KAVO_WINDOW_LEAVE_MARKER");
    ASSERT_TRUE(dbdir && drive && drive->size() == 1);
    BuildRequest request;
    request.drive = (*drive)[0];
    request.database_folder = *dbdir;
    std::atomic<bool> stop{false};
    std::atomic<bool> done{false};
    std::thread closer([&] {
        if (marker && WaitForFile(*marker, 12000, &done)) {
            stop.store(true);
        }
        if (leave && WaitForFile(*leave, 12000, &done)) {
            ::ExitProcess(0);  // a window whose bounded wait ran out: the build goes on alone
        }
    });
    // Under Wine the first process of a server that reaches the desktop starts the desktop
    // process, which inherits that process's pipes: were it the build, its output pipe would
    // never end. This process reaches the desktop first.
    ::GetDesktopWindow();
    auto routes = SystemBuildRoutesFor(KAVO_EXE_PATH);
    Quiet quiet;
    const WindowBuildResult r = RunBuildForWindow(request, quiet, stop, *routes);
    done.store(true);
    closer.join();
    std::printf("outcome %s exit %u\n", Name(r.outcome), static_cast<unsigned>(r.exit_code));
    std::fflush(stdout);
}

}  // namespace
}  // namespace kavo
