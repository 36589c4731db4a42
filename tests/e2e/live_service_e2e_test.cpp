// The live index of `kavo web` in a process that may not open the volume (told to act as a
// standard user), over a drive its database was built from the MFT of: the journal is
// followed through the real Kavo_Srv.exe, serving its pipe on the console (started from a
// program named devenv.exe) with its one seam, a recorded journal in place of the
// volume's (Wine has no change journal): the journal Windows wrote, and a record the test
// adds while the server runs, reach the web search without a build.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/text.h"
#include "database/database_files.h"
#include "database/record_store.h"
#include "scan/journal_overlay.h"
#include "tests/e2e/server_process.h"
#include "tests/e2e/wine_harness.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kJournalId = 0x01d4b29a6f9cc0e9ull;
constexpr int64_t kListedNextUsn = 29792;

std::vector<uint8_t> RecordedJournal() {
    std::ifstream in(test::SharedDataHostPath("ntfs/dfir-usnjrnlj/usnjrnlj.bin"), std::ios::binary);
    std::vector<uint8_t> j{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    j.resize(kListedNextUsn);
    return j;
}

// Replaces the file at once, so that a reader finds the old journal or the new one.
void WriteJournal(const std::string& path, const std::vector<uint8_t>& j) {
    {
        std::ofstream out(path + ".tmp", std::ios::binary);
        out.write(reinterpret_cast<const char*>(j.data()), static_cast<std::streamsize>(j.size()));
    }
    fs::rename(path + ".tmp", path);
}

TEST(LiveServiceE2E, AJournalTheProcessMayNotReadIsFollowedThroughTheService) {
    test::TempFolder db;
    test::TempFolder drive;
    test::TempFolder work;
    WinePrefix wine;
    wine.MapDrive('q', HostPath(drive));
    // The database of Q: as a build of its MFT leaves it: the root the journal's items hang
    // from, the journal's id, and the position -1 (read the journal from its start).
    {
        RecordStore s;
        LoadRecordStore(db.Path(), s);
        ScanEntry root;
        root.key = 0x0005001000000005ull;  // record 5, sequence 5, drive index 16
        root.name = u"Q:";
        root.is_folder = 1;
        s.AddRecord(root);
        s.Drive(16).journal_id = kJournalId;
        s.Drive(16).next_usn = -1;
        s.Drive(16).serial = 0x5151;
        s.Drive(16).built = 1;
        ASSERT_TRUE(SaveRecordStoreAt(s, false, 0));
    }
    std::vector<uint8_t> journal = RecordedJournal();
    const std::string journal_path = HostPath(work) + "j.bin";
    WriteJournal(journal_path, journal);

    // The service on the console, until the stop file exists.
    const std::string stop = HostPath(work) + "stop";
    ServerProcess service(
        {KAVO_WINE_RUN, WinePrefix::Win32Bin("devenv.exe"), WinePath(stop),
         WinePath(WinePrefix::Win32Bin("Kavo_Srv.exe"))},
        {{"KAVO_WINEPREFIX", WinePrefix::Prefix()},
         {"KAVO_SRV_RECORDED_JOURNAL", std::to_string(kJournalId) + "|" + WinePath(journal_path)}});
    // Made before `service` ends: devenv.exe then ends Kavo_Srv.exe, which a kill of the
    // host process would leave running.
    struct StopService {
        std::string file;
        ~StopService() { std::ofstream(file) << "x"; }
    } stop_service{stop};
    const RunResult waited =
        wine.Run("kavo_service_tests.exe",
                 {"--gtest_also_run_disabled_tests", "--gtest_filter=FollowHelper.*Pipe"}, {}, 90);
    ASSERT_EQ(waited.exit_code, 0) << waited.out;

    ServerProcess web({KAVO_WINE_RUN, WinePrefix::Win32Bin("kavo.exe"), "--dbdir",
                       WinePath(HostPath(db)), "web", "--ip", "127.0.0.1", "--port", "0"},
                      {{"KAVO_WINEPREFIX", WinePrefix::Prefix()}, {"KAVO_AS_STANDARD_USER", "1"}});
    const uint16_t port = web.WaitStarted();
    ASSERT_NE(port, 0) << web.Stop();
    auto found = [&](const std::string& q) {
        const std::string body =
            RunHost({"curl", "-s", "--max-time", "20",
                     "http://127.0.0.1:" + std::to_string(port) + "/query.json?q=" + q},
                    {}, 30)
                .out;
        return body;
    };
    auto wait_for = [&](const std::string& q, const std::string& path) {
        const auto t0 = Clock::now();
        std::string body;
        while (Clock::now() - t0 < 30s) {
            body = found(q);
            if (body.find(path) != std::string::npos) {
                return body;
            }
            std::this_thread::sleep_for(100ms);
        }
        return body;
    };
    // What the journal held when the server started (the web search answers paths with
    // forward slashes).
    std::string body = wait_for("test_file_111.txt", "Q:/test_dir/test_file_111.txt");
    EXPECT_NE(body.find("\"Q:/test_dir/test_file_111.txt\""), std::string::npos) << body;
    EXPECT_NE(body.find("\"Q:/test_dir - Copy/test_file_111.txt\""), std::string::npos) << body;
    // A file created on the volume while the server runs.
    AppendUsnRecord(&journal, (1ull << 48) | 0x4001, 0x0005000000000005ull,
                    0x80000100u /* FILE_CREATE | CLOSE */, 0x20, u"made-while-served.txt");
    WriteJournal(journal_path, journal);
    body = wait_for("made-while-served", "Q:/made-while-served.txt");
    EXPECT_EQ(body, "[\"Q:/made-while-served.txt\"]");
    const std::string dbg = found("test_dir");
    std::printf("test_dir: %s\n", dbg.c_str());
    const std::string out = web.Stop();
    if (HasFailure()) {
        std::printf("test_dir: %s\n", found("test_dir").c_str());
        std::printf("kavo web:\n%s\n", out.c_str());
    }
}

}  // namespace
}  // namespace kavo::e2e
