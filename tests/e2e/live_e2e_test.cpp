// The live index end to end under Wine and Xvfb: the real kavo.exe gui over a database of a
// drive mapped to a host folder; files created, renamed and deleted at the top of the drive
// (Wine's folder watcher reports the watched folder itself, not the folders below it) appear,
// change and leave in the open window's results without a build; a burst of files ends in the
// rows `kavo find` gives after a fresh build. The time from a file's creation to its row is
// printed (the benchmark under bench/ measures it over many files).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "platform/profile.h"
#include "tests/e2e/server_process.h"
#include "tests/e2e/wine_harness.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class LiveE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        dbdir_ = WinePath(HostPath(db_));
        ini_ = Utf8ToUtf16(HostPath(db_) + "kavo.ini");
        root_ = HostPath(drive_) + "k";
        fs::create_directories(root_ + "/docs");
        for (const char* name : {"alpha.txt", "beta.txt"}) {
            std::ofstream(root_ + "/docs/" + name) << "x";
        }
        std::ofstream(root_ + "/top.txt") << "t";
        EXPECT_TRUE(wine_.MapWalkedDrive('k', root_, HostPath(devices_) + "k.img"));
        platform::ProfileWriteString(ini_, u"Options", u"VolumeStates", OnlyDriveBuilt(u'K'));
        EXPECT_EQ(wine_.Run("kavo.exe", {"--dbdir", dbdir_, "build", "K"}, {}, 300).exit_code, 0);
    }
    void TearDown() override {
        for (int i = 0; i < 4 && Driver({"windows"}) != "0"; ++i) {
            Driver({"close"});
            Driver({"wait-gone", "20000"});
        }
    }
    std::unique_ptr<BackgroundProgram> StartGui(const std::vector<std::string>& words) {
        std::vector<std::string> args = {WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_,
                                         "gui"};
        args.insert(args.end(), words.begin(), words.end());
        return std::make_unique<BackgroundProgram>(args);
    }
    std::string Driver(const std::vector<std::string>& args, int timeout_s = 90) {
        std::string out = wine_.Run("kavo-guidriver.exe", args, {}, timeout_s).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // Polls the list until `ok` holds of its row count; the milliseconds it took, or -1.
    // With a row selected the status shows the selection: `found` false then.
    template <typename Ok>
    double WaitCount(Ok ok, int ms = 20000, bool found = true) {
        const auto t0 = Clock::now();
        while (Clock::now() - t0 < std::chrono::milliseconds(ms)) {
            const std::string c = Driver({"count"});
            if (!c.empty() && std::isdigit(static_cast<unsigned char>(c[0])) && ok(std::stoi(c)) &&
                (!found || Driver({"status"}).rfind("Found", 0) == 0)) {
                return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    // The first cell of each row.
    std::vector<std::string> Names(int n) {
        std::vector<std::string> out;
        std::istringstream in(Driver({"rows", std::to_string(n)}));
        for (std::string line; std::getline(in, line);) {
            out.push_back(line.substr(0, line.find('\t')));
        }
        return out;
    }

    test::TempFolder db_;
    test::TempFolder drive_;
    test::TempFolder devices_;
    std::string dbdir_;
    std::u16string ini_;
    std::string root_;
    WinePrefix wine_;
};

TEST_F(LiveE2E, FilesCreatedRenamedAndDeletedShowInTheOpenWindow) {
    auto gui = StartGui({"live"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 0 items", "30000"}).substr(0, 13), "Found 0 items");
    std::this_thread::sleep_for(1s);  // the watcher starts after the first search
    std::ofstream(root_ + "/live-one.txt") << "1";
    const double created = WaitCount([](int n) { return n == 1; });
    EXPECT_GE(created, 0) << "the created file never showed";
    std::printf("create -> row: %.0f ms\n", created);
    EXPECT_EQ(Names(1), std::vector<std::string>{"live-one.txt"});
    fs::rename(root_ + "/live-one.txt", root_ + "/live-two.txt");
    const auto t0 = Clock::now();
    bool renamed = false;
    while (!renamed && Clock::now() - t0 < 20s) {
        renamed = Names(1) == std::vector<std::string>{"live-two.txt"};
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(renamed) << Driver({"rows", "2"});
    // A search typed meanwhile stays right.
    Driver({"settext", "top"});
    EXPECT_GE(WaitCount([](int n) { return n == 1; }), 0);
    Driver({"settext", "live"});
    EXPECT_GE(WaitCount([](int n) { return n == 1; }), 0);
    fs::remove(root_ + "/live-two.txt");
    EXPECT_GE(WaitCount([](int n) { return n == 0; }), 0) << "the deleted file stayed";
    // The selection follows its file when a new one comes before it, and the list keeps the
    // order the user chose.
    Driver({"settext", ".txt"});
    ASSERT_GE(WaitCount([](int n) { return n == 3; }), 0);
    Driver({"key", "51", "ctrl"});  // Ctrl+3: by the third column, Size, largest first
    std::this_thread::sleep_for(500ms);
    ASSERT_EQ(Driver({"header"}), " Name\tPath\tSizev\tDate modified");
    const std::vector<std::string> sorted = Names(3);
    ASSERT_EQ(sorted.size(), 3u);
    Driver({"select-row", "1"});
    const std::string chosen = sorted[1];
    std::ofstream(root_ + "/biggest.txt") << std::string(100000, 'b');
    ASSERT_GE(WaitCount([](int n) { return n == 4; }, 20000, false), 0)
        << Driver({"count"}) << " rows, status " << Driver({"status"}) << ", "
        << Driver({"rows", "5"});
    std::this_thread::sleep_for(500ms);
    const std::vector<std::string> now = Names(4);
    ASSERT_EQ(now.size(), 4u);
    EXPECT_EQ(now[0], "biggest.txt") << "the size order was kept";
    EXPECT_EQ(now[2], chosen);
    EXPECT_EQ(Driver({"view"}), "top=0 focus=2 sel=2-2");
    SaveScreenshot("live-after-delete");
    // A row the user hides stays hidden across the hand-overs that follow.
    Driver({"post", "0x111", "40290"});  // Hide Selected Items
    ASSERT_GE(WaitCount([](int n) { return n == 3; }, 20000, false), 0);
    std::ofstream(root_ + "/after-hide.txt") << "h";
    ASSERT_GE(WaitCount([](int n) { return n == 4; }, 20000, false), 0);
    const std::vector<std::string> shown = Names(4);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), chosen), 0) << chosen << " shown again";
}

TEST_F(LiveE2E, ABurstEndsInTheRowsOfAFreshBuild) {
    auto gui = StartGui({"burst"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 0 items", "30000"}).substr(0, 13), "Found 0 items");
    std::this_thread::sleep_for(1s);
    const int kFiles = 10000;
    const auto t0 = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
        std::ofstream(root_ + "/burst" + std::to_string(i) + ".dat") << i;
    }
    const double ms = WaitCount([&](int n) { return n >= kFiles; }, 120000);
    std::printf("burst of %d files -> rows: %.0f ms after the last file (%.0f ms in all)\n", kFiles,
                ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    // Whatever the watcher missed (an overflowed read) was built again: either way the
    // window ends with the rows of a fresh build.
    const std::string status = Driver({"status"});
    std::vector<std::string> rows = Names(kFiles + 10);
    SaveScreenshot("live-burst");
    Driver({"close"});
    Driver({"wait-gone", "20000"});
    EXPECT_TRUE(gui->Exited(20000));
    EXPECT_EQ(wine_.Run("kavo.exe", {"--dbdir", dbdir_, "build", "K"}, {}, 300).exit_code, 0);
    std::vector<std::string> find;
    std::istringstream lines(
        Unix(wine_.Run("kavo.exe", {"--dbdir", dbdir_, "find", "burst"}, {}, 120).out));
    for (std::string line; std::getline(lines, line);) {
        find.push_back(line.substr(line.rfind('\\') + 1));
    }
    std::sort(rows.begin(), rows.end());
    std::sort(find.begin(), find.end());
    EXPECT_EQ(find.size(), static_cast<size_t>(kFiles));
    std::vector<std::string> missing;
    std::set_difference(find.begin(), find.end(), rows.begin(), rows.end(),
                        std::back_inserter(missing));
    EXPECT_TRUE(rows == find) << rows.size() << " rows, " << find.size() << " found; missing "
                              << (missing.empty() ? std::string() : missing.front());
    EXPECT_GE(ms, 0) << status;
}

// A build makes the window load the database files again, which hold a drive as its last
// build walked it: what changed on another drive since, and was shown live, stays shown (the
// folders are watched on across the load, and the next index starts with what they saw).
TEST_F(LiveE2E, ChangesOnAnotherDriveOutliveTheReloadAfterABuild) {
    const std::string l_root = HostPath(drive_) + "l";
    fs::create_directories(l_root);
    std::ofstream(l_root + "/seed.txt") << "s";
    ASSERT_TRUE(wine_.MapWalkedDrive('l', l_root, HostPath(devices_) + "l.img"));
    std::u16string states = OnlyDriveBuilt(u'K');
    states[2 * ('L' - 'A') + 1] = u'1';
    platform::ProfileWriteString(ini_, u"Options", u"VolumeStates", states);
    ASSERT_EQ(wine_.Run("kavo.exe", {"--dbdir", dbdir_, "build", "L"}, {}, 300).exit_code, 0);
    auto gui = StartGui({"livekept|afterbuild"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 0 items", "30000"}).substr(0, 13), "Found 0 items");
    std::this_thread::sleep_for(1s);  // the sources start after the load
    std::ofstream(l_root + "/livekept.txt") << "k";
    ASSERT_GE(WaitCount([](int n) { return n == 1; }), 0);
    // Below K:'s top, where Wine's watcher does not look: the build of K: reads it.
    std::ofstream(root_ + "/docs/afterbuild.txt") << "a";
    Driver({"post", "0x111", std::to_string(40180 + ('K' - 'A'))});  // Build > K:
    EXPECT_EQ(Driver({"wait-status", "Found 2 items", "120000"}).substr(0, 13), "Found 2 items");
    std::vector<std::string> rows = Names(2);
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"afterbuild.txt", "livekept.txt"}));
}

// `kavo web` follows the drive too: a file created after its first search is found by the
// next one, without a build.
TEST_F(LiveE2E, TheWebSearchFindsAFileCreatedWhileItRuns) {
    ServerProcess server({KAVO_WINE_RUN, WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "web",
                          "--ip", "127.0.0.1", "--port", "0"},
                         {{"KAVO_WINEPREFIX", WinePrefix::Prefix()}});
    const uint16_t port = server.WaitStarted();
    ASSERT_NE(port, 0) << server.Stop();
    auto count = [&] {
        const std::string body =
            RunHost({"curl", "-s", "--max-time", "20",
                     "http://127.0.0.1:" + std::to_string(port) + "/query.json?q=webfresh"},
                    {}, 30)
                .out;
        // A JSON array of paths.
        if (body.size() < 2 || body.front() != '[') {
            return -1;
        }
        return body == "[]" ? 0 : static_cast<int>(std::count(body.begin(), body.end(), '"') / 2);
    };
    ASSERT_EQ(count(), 0);  // loaded: the feed starts over this database
    std::this_thread::sleep_for(1s);
    std::ofstream(root_ + "/webfresh.txt") << "w";
    const auto t0 = Clock::now();
    int n = 0;
    while ((n = count()) != 1 && Clock::now() - t0 < 20s) {
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(n, 1) << server.Stop();
}

}  // namespace
}  // namespace kavo::e2e
