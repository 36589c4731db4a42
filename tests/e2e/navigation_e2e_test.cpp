// The main window's navigation history under Wine and Xvfb: Back and Forward (command, keys,
// the mouse's extra buttons), Go Up, a large sorted result kept with its entry, and a reload
// of a changed database between. The real kavo.exe gui, driven and read from
// kavo-guidriver.exe in the same prefix.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "database/loaded_database.h"
#include "tests/e2e/wine_harness.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kBlobs = 1100;

// Distinct sizes, so that the size order has no ties.
int32_t BlobSize(int i) {
    return 1000 + (i * 7919) % 100003;
}

std::string BlobPath(int i) {
    std::string n = std::to_string(i);
    return "C:\\Data\\blob" + std::string(4 - n.size(), '0') + n + ".dat";
}

// The test's database; `changed` puts new folders and files first, so that every record
// index of the first database means another record in the second.
std::vector<test::Item> Items(bool changed) {
    std::vector<test::Item> items;
    if (changed) {
        items = {{u"C:"},
                 {u"C:\\Aaa\\blob-new.dat", 900000, 6000},
                 {u"C:\\Aaa\\Abc\\zzz.txt", 1, 6000},
                 {u"C:\\AAb\\blob-small.dat", 1, 6000}};
    }
    const std::vector<test::Item> base = {
        {u"C:"},
        {u"C:\\Windows\\notepad.exe", 200000, 1000},
        {u"C:\\Windows\\System32\\notepad.exe", 180000, 2000},
        {u"C:\\Users\\Ann\\Report 2015.doc", 2000, 3000},
        {u"C:\\Users\\Ann\\report.txt", 1500, 3000},
        {u"C:\\Users\\Bob\\report.xls", 1700, 3100},
        {u"D:"},
        {u"D:\\src\\Readme.md", 10, 4000},
    };
    items.insert(items.end(), base.begin(), base.end());
    for (int i = 0; i < kBlobs; ++i) {
        items.push_back({Utf8ToUtf16(BlobPath(i)), BlobSize(i), 5000});
    }
    return items;
}

class NavigationE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GT(test::MakeDatabase(db_dir_.Path(), Items(false))->RecordCount(), kBlobs);
        dbdir_ = WinePath(HostPath(db_dir_));
    }
    void TearDown() override {
        for (int i = 0; i < 4 && Driver({"windows"}) != "0"; ++i) {
            Driver({"close"});
            Driver({"wait-gone", "8000"});
        }
    }

    std::unique_ptr<BackgroundProgram> StartGui() {
        return std::make_unique<BackgroundProgram>(
            std::vector<std::string>{WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui"});
    }
    std::string Driver(const std::vector<std::string>& args) {
        std::string out = wine_.Run("kavo-guidriver.exe", args, {}, 60).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // Full paths of the first n rows (path cell + "\" + name).
    std::vector<std::string> Paths(int n) {
        std::vector<std::string> paths;
        std::istringstream in(Driver({"rows", std::to_string(n)}));
        for (std::string row; std::getline(in, row);) {
            const size_t tab = row.find('\t');
            const size_t tab2 = row.find('\t', tab + 1);
            paths.push_back(row.substr(tab + 1, tab2 - tab - 1) + "\\" + row.substr(0, tab));
        }
        return paths;
    }
    // Polls until `ready` holds (each look runs the driver), at most `seconds`.
    static bool Eventually(const std::function<bool()>& ready, int seconds = 20) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!ready()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }
    // Waits until the box shows `text` and the list the `rows` (its first rows when
    // `count` is larger), and the list holds `count` rows.
    void ExpectShown(const std::string& text, const std::vector<std::string>& rows, int count) {
        const bool ok = Eventually([&] {
            return Driver({"box"}) == text && Driver({"count"}) == std::to_string(count) &&
                   Paths(static_cast<int>(rows.size())) == rows;
        });
        EXPECT_TRUE(ok) << "box \"" << Driver({"box"}) << "\" expected \"" << text << "\", count "
                        << Driver({"count"}) << " expected " << count;
        if (!ok && !rows.empty()) {
            EXPECT_EQ(Paths(static_cast<int>(rows.size())), rows);
        }
    }
    void Search(const std::string& text, int count) {
        Driver({"settext", text});
        ASSERT_TRUE(Eventually([&] {
            return Driver({"count"}) == std::to_string(count) &&
                   Driver({"status"}).rfind("Found", 0) == 0;
        })) << text;
    }
    void X(const std::vector<std::string>& args) {
        std::vector<std::string> cmd = {"xdotool"};
        cmd.insert(cmd.end(), args.begin(), args.end());
        RunHost(cmd, {{"DISPLAY", XDisplay()}});
    }
    // A point inside the list, below the column headers.
    std::pair<std::string, std::string> ListPoint() {
        std::istringstream at(Driver({"header-point", "0"}));
        int x = 0, y = 0;
        at >> x >> y;
        return {std::to_string(x), std::to_string(y + 60)};
    }
    void Screenshot(const std::string& name) { SaveScreenshot(name); }

    test::TempFolder db_dir_;
    std::string dbdir_;
    WinePrefix wine_;
};

TEST_F(NavigationE2E, BackAndForwardGiveTheEarlierTextsAndRows) {
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found", "30000"}).substr(0, 5), "Found");
    Driver({"key", "40"});  // focus in the list: each finished search is recorded
    ASSERT_EQ(Driver({"focus"}), "list");
    const std::vector<std::string> notepad = {"C:\\Windows\\notepad.exe",
                                              "C:\\Windows\\System32\\notepad.exe"};
    const std::vector<std::string> report = {"C:\\Users\\Ann\\Report 2015.doc",
                                             "C:\\Users\\Ann\\report.txt",
                                             "C:\\Users\\Bob\\report.xls"};
    const std::vector<std::string> readme = {"D:\\src\\Readme.md"};
    Search("notepad", 2);
    Search("report", 3);
    Search("readme", 1);
    // Back through the menu command, then Alt+Left; Forward with the mouse's second extra
    // button.
    Driver({"post", "0x111", "40106"});
    ExpectShown("report", report, 3);
    Screenshot("navigation-back");
    Driver({"key", "37", "alt"});
    ExpectShown("notepad", notepad, 2);
    const auto [x, y] = ListPoint();
    X({"mousemove", x, y, "click", "9"});
    ExpectShown("report", report, 3);
    // The browser's Back key (WM_APPCOMMAND) and Forward by command.
    Driver({"post", "0x319", "0", std::to_string(1 << 16)});
    ExpectShown("notepad", notepad, 2);
    Driver({"post", "0x111", "40105"});
    ExpectShown("report", report, 3);
    Driver({"post", "0x111", "40105"});
    ExpectShown("readme", readme, 1);
    Driver({"post", "0x111", "40105"});  // nothing after the last entry
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ExpectShown("readme", readme, 1);

    // Go Up keeps the other words; Back returns to the folder below.
    Search("c:\\users\\ann\\ report", 2);
    Driver({"post", "0x111", "40158"});
    ExpectShown("c:\\users\\ report", report, 3);
    X({"mousemove", x, y, "click", "8"});
    ExpectShown("c:\\users\\ann\\ report", {report[0], report[1]}, 2);
}

TEST_F(NavigationE2E, ALargeSortedResultComesBackAndAReloadRunsItAgain) {
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found", "30000"}).substr(0, 5), "Found");
    Driver({"key", "40"});
    Search("blob", kBlobs);
    // Size, largest first, by a click on its header.
    std::istringstream at(Driver({"header-point", "2"}));
    std::string hx, hy;
    at >> hx >> hy;
    X({"mousemove", hx, hy, "click", "1"});
    ASSERT_TRUE(Eventually([&] {
        return Driver({"header"}) == " Name\tPath\tSizev\tDate modified";
    })) << Driver({"header"});
    std::vector<int> order(kBlobs);
    for (int i = 0; i < kBlobs; ++i)
        order[static_cast<size_t>(i)] = i;
    std::sort(order.begin(), order.end(), [](int a, int b) { return BlobSize(a) > BlobSize(b); });
    std::vector<std::string> sorted;
    for (int i = 0; i < 12; ++i)
        sorted.push_back(BlobPath(order[static_cast<size_t>(i)]));
    ExpectShown("blob", sorted, kBlobs);
    // Down to the last row, then into the box: leaving the list keeps its place.
    Driver({"key", "35"});  // End
    const std::string view = Driver({"view"});
    EXPECT_NE(view.find("sel=1099-1099"), std::string::npos) << view;
    Driver({"key", "9"});  // Tab
    ASSERT_EQ(Driver({"focus"}), "box");
    Search("notepad", 2);
    Driver({"key", "37", "alt"});  // Back from the box: the typed search is recorded first
    ExpectShown("blob", sorted, kBlobs);
    EXPECT_EQ(Driver({"header"}), " Name\tPath\tSizev\tDate modified");
    EXPECT_EQ(Driver({"view"}), view);
    Driver({"key", "39", "alt"});
    ExpectShown("notepad", {"C:\\Windows\\notepad.exe", "C:\\Windows\\System32\\notepad.exe"}, 2);

    // The database changes under the window: new records before the old ones shift every
    // record index. After the reload Back must show the new database's rows.
    test::TempFolder other;
    ASSERT_GT(test::MakeDatabase(other.Path(), Items(true))->RecordCount(), kBlobs);
    for (const char* file : {"kavo.frs", "kavo.nrs"}) {
        fs::copy_file(HostPath(other) + file, HostPath(db_dir_) + file,
                      fs::copy_options::overwrite_existing);
    }
    Driver({"post", "0x111", "40235"});  // Reload
    ASSERT_TRUE(Eventually([&] {
        return Driver({"status"}).rfind("Found 2 items", 0) == 0 && Driver({"box"}) == "notepad";
    }));
    Driver({"key", "37", "alt"});
    std::vector<std::string> now = {"C:\\Aaa\\blob-new.dat"};
    now.insert(now.end(), sorted.begin(), sorted.end() - 1);
    ExpectShown("blob", now, kBlobs + 2);
    EXPECT_EQ(Driver({"header"}), " Name\tPath\tSizev\tDate modified");
    Driver({"key", "39", "alt"});
    ExpectShown("notepad", {"C:\\Windows\\notepad.exe", "C:\\Windows\\System32\\notepad.exe"}, 2);
    Driver({"key", "37", "alt"});
    ExpectShown("blob", now, kBlobs + 2);

    // A record hidden after its rows were kept stays out when they come back.
    Driver({"key", "40"});  // into the list: the restored focused row, the last, is selected
    Driver({"post", "0x111", "40290"});  // Hide Selected Items
    ASSERT_TRUE(Eventually([&] { return Driver({"count"}) == std::to_string(kBlobs + 1); }));
    Driver({"key", "39", "alt"});
    ExpectShown("notepad", {"C:\\Windows\\notepad.exe", "C:\\Windows\\System32\\notepad.exe"}, 2);
    Driver({"key", "37", "alt"});
    ExpectShown("blob", now, kBlobs + 1);
}

}  // namespace
}  // namespace kavo::e2e
