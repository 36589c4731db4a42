// The journal follow through the service's real pipe: the pipe server Kavo_Srv runs, on a
// thread of this test, and the client source the window uses. The server's follower reads
// the journal Windows wrote (the system under test may have no change journal to give, as
// Wine has none); everything else is the real thing: the pipe, the client's identity, the
// drive check, the stream and the service's stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>
#include <vector>

#include "base/text.h"
#include "live/follow_wire.h"
#include "live/service_follow.h"
#include "platform/named_pipe_win.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "scan/journal_overlay.h"
#include "service/service_win.h"
#include "tests/live/follow_test_support.h"

namespace kavo::service {
namespace {

using live::test::AnyLoss;
using live::test::Dumps;
using live::test::JournalBytes;
using live::test::kJournalId;
using live::test::Sink;

constexpr wchar_t kPipe[] = L"\\\\.\\pipe\\Kavo_Service_3.5.1";

// The pipe server on a thread; every drive's volume answers its journal from the recording.
class Server {
  public:
    Server() : stop_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
        thread_ = std::thread([this] {
            ServePipe(stop_.Get(), {}, [](char16_t, std::u16string*) {
                return std::make_unique<JournalOverlayVolume>(nullptr, JournalBytes(), kJournalId);
            });
        });
        // Listening once the name exists.
        for (int i = 0; i < 200 && !::WaitNamedPipeW(kPipe, 50); ++i) {
            ::Sleep(50);
        }
    }
    ~Server() { Stop(); }
    void Stop() {
        ::SetEvent(stop_.Get());
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    win::KernelHandle stop_;
    std::thread thread_;
};

// A fixed drive that reads as NTFS, and a letter that names no drive.
char16_t NtfsDrive() {
    for (char16_t d = u'C'; d <= u'Z'; ++d) {
        const wchar_t root[] = {static_cast<wchar_t>(d), L':', L'\\', 0};
        wchar_t fs[MAX_PATH + 1] = {};
        if (::GetDriveTypeW(root) == DRIVE_FIXED &&
            ::GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, fs,
                                    MAX_PATH + 1) &&
            std::wstring(fs) == L"NTFS") {
            return d;
        }
    }
    return 0;
}

char16_t NoDrive() {
    const DWORD used = ::GetLogicalDrives();
    for (int i = 25; i >= 2; --i) {
        if ((used & (1u << i)) == 0) {
            return static_cast<char16_t>(u'A' + i);
        }
    }
    return 0;
}

TEST(FollowPipe, TheJournalArrivesThroughThePipeAndAStoppingServiceIsALoss) {
    const char16_t drive = NtfsDrive();
    ASSERT_NE(drive, 0) << "no fixed NTFS drive";
    // What a follower of the volume itself reads.
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    target.drive_letter = drive;
    live::JournalFollower direct(nullptr, target, JournalState{kJournalId, -1}, rules);
    Sink direct_sink;
    JournalOverlayVolume volume(nullptr, JournalBytes(), kJournalId);
    ASSERT_TRUE(direct.ReadOnce(volume, direct_sink));
    const std::vector<std::string> want = Dumps(direct_sink.Changes());
    ASSERT_FALSE(want.empty());

    Server server;
    live::ServiceJournalSource source(drive, JournalState{kJournalId, -1}, {},
                                      live::ServicePipeConnector());
    Sink sink;
    source.Start(sink);
    ASSERT_TRUE(sink.WaitFor([&](const auto& changes, const auto& lost) {
        return changes.size() >= want.size() || !lost.empty();
    }));
    EXPECT_EQ(Dumps(sink.Changes()), want);
    ASSERT_TRUE(sink.Losses().empty()) << Utf16ToUtf8(sink.Losses()[0].detail);
    // The service stops: the follow ends, and the window builds the drive again.
    server.Stop();
    ASSERT_TRUE(sink.WaitFor(AnyLoss));
    EXPECT_EQ(sink.Losses()[0].why, live::SourceLoss::kServiceGone);
    source.Stop();
}

TEST(FollowPipe, ADriveTheServiceWouldNotBuildIsRefusedAndTheWindowWatchesInstead) {
    const char16_t drive = NoDrive();
    ASSERT_NE(drive, 0);
    Server server;
    live::ServiceJournalSource source(drive, JournalState{kJournalId, -1}, {},
                                      live::ServicePipeConnector());
    Sink sink;
    source.Start(sink);
    ASSERT_TRUE(sink.WaitFor(AnyLoss));
    const Sink::Loss lost = sink.Losses()[0];
    EXPECT_EQ(lost.why, live::SourceLoss::kNotStarted);
    EXPECT_NE(lost.detail.find(u"is not a local volume the service builds"), std::u16string::npos)
        << Utf16ToUtf8(lost.detail);
    EXPECT_TRUE(sink.Changes().empty());
    source.Stop();
    // A build request on a new connection is still served (refused here, with a reply).
    win::FileHandle pipe = win::OpenClientPipe(kPipe, 3000, nullptr);
    ASSERT_TRUE(pipe);
    const std::string junk = "xy";
    ASSERT_EQ(win::WritePipeMessage(pipe.Get(), nullptr, junk.data(), junk.size()),
              win::PipeIo::kOk);
    std::string reply;
    ASSERT_EQ(win::ReadPipeMessage(pipe.Get(), nullptr, reply, 65536), win::PipeIo::kOk);
    EXPECT_EQ(reply.substr(0, 1), "R");
}

}  // namespace
}  // namespace kavo::service

namespace kavo::service {
namespace {

// A helper for the end-to-end tests, not a test: follows drives through the installed
// service (whose volumes are the system's own) and checks how each follow ends: none is
// started, so the window watches the drive instead. The drives of KAVO_FOLLOW_DRIVES have
// no change journal the service can read; a letter that names no drive is refused. Run with
// --gtest_also_run_disabled_tests --gtest_filter=FollowHelper.*.
TEST(FollowHelper, DISABLED_TheInstalledServiceAnswersFollowRequests) {
    const std::optional<std::u16string> drives = platform::GetEnv(u"KAVO_FOLLOW_DRIVES");
    ASSERT_TRUE(drives && !drives->empty());
    struct Case {
        char16_t drive;
        const char16_t* detail;
    };
    std::vector<Case> cases;
    for (char16_t d : *drives) {
        cases.push_back({d, u""});
    }
    cases.push_back({NoDrive(), u"is not a local volume the service builds"});
    for (const auto& c : cases) {
        live::ServiceJournalSource source(c.drive, JournalState{kJournalId, -1}, {},
                                          live::ServicePipeConnector());
        Sink sink;
        source.Start(sink);
        ASSERT_TRUE(sink.WaitFor(AnyLoss)) << static_cast<char>(c.drive);
        source.Stop();
        const Sink::Loss lost = sink.Losses()[0];
        EXPECT_EQ(lost.why, live::SourceLoss::kNotStarted) << static_cast<char>(c.drive);
        EXPECT_NE(lost.detail.find(c.detail), std::u16string::npos) << Utf16ToUtf8(lost.detail);
        std::printf("%c: not started: %s\n", static_cast<char>(c.drive),
                    Utf16ToUtf8(lost.detail).c_str());
    }
}

// A helper for the end-to-end tests, not a test: waits up to 60 seconds for a server of
// the service's pipe.
TEST(FollowHelper, DISABLED_WaitsForTheServicePipe) {
    bool there = false;
    for (int i = 0; i < 600 && !there; ++i) {
        there = ::WaitNamedPipeW(kPipe, 100) != FALSE;
        if (!there) {
            ::Sleep(100);
        }
    }
    EXPECT_TRUE(there);
}

}  // namespace
}  // namespace kavo::service
