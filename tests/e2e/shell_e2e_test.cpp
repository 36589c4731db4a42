// The result list's shell context menu under Wine and Xvfb, over real files (a drive of the
// prefix mapped to a host folder), chosen with the keyboard as a user does: the shell's Delete
// with its confirmation box, Unhide that lasts across a restart, and Find duplicates. The
// menu's own entries and their order are tested in-process (shell_win_test.cpp); here each
// choice does its whole job in the real kavo.exe, read back from the window and the disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "database/hash_file.h"
#include "database/loaded_database.h"
#include "search/digest_info.h"
#include "tests/e2e/wine_harness.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;

class ShellE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        host_ = HostPath(files_);
        wine_.MapDrive('m', host_);
    }
    void TearDown() override {
        for (int i = 0; i < 4 && Driver({"windows"}) != "0"; ++i) {
            Driver({"close"});
            Driver({"answer", "2"});
            Driver({"wait-gone", "8000"});
        }
    }
    // Files of drive M: (written on the host) and the database that holds them.
    void MakeFiles(const std::vector<std::string>& names) {
        std::vector<test::Item> items = {{u"M:"}};
        for (const std::string& name : names) {
            std::ofstream(host_ + name) << "content of " << name;
            items.push_back({u"M:\\" + Utf8ToUtf16(name), 20, 1000});
        }
        db_ = test::MakeDatabase(db_dir_.Path(), items);
        ASSERT_GT(db_->RecordCount(), 0);
        dbdir_ = WinePath(HostPath(db_dir_));
    }
    std::unique_ptr<BackgroundProgram> StartGui(const std::string& query,
                                                const std::string& found) {
        auto gui = std::make_unique<BackgroundProgram>(std::vector<std::string>{
            WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui", query});
        EXPECT_EQ(Driver({"wait-window", "60000"}), "found");
        EXPECT_EQ(Driver({"wait-status", found, "30000"}).rfind(found, 0), 0u) << found;
        return gui;
    }
    void CloseGui(BackgroundProgram& gui) {
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
        EXPECT_TRUE(gui.Exited(20000));
    }
    std::string Driver(const std::vector<std::string>& args) {
        std::string out = wine_.Run("kavo-guidriver.exe", args, {}, 60).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    // Opens the context menu over row `row` with a right click, then presses `keys` in it.
    void ChooseInContextMenu(int row, const std::vector<std::string>& keys) {
        std::istringstream at(Driver({"row-point", std::to_string(row)}));
        std::string x, y;
        at >> x >> y;
        RunHost({"xdotool", "mousemove", x, y, "click", "3"}, {{"DISPLAY", XDisplay()}});
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        for (const std::string& key : keys) {
            RunHost({"xdotool", "key", key}, {{"DISPLAY", XDisplay()}});
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
        }
    }
    // The row that shows `name` (the name column), or -1.
    int RowOf(const std::string& name) {
        std::istringstream rows(Driver({"rows", "20"}));
        int i = 0;
        for (std::string line; std::getline(rows, line); ++i) {
            if (line.substr(0, line.find('\t')) == name)
                return i;
        }
        return -1;
    }

    test::TempFolder files_;
    test::TempFolder db_dir_;
    std::string host_;
    std::string dbdir_;
    std::unique_ptr<LoadedDatabase> db_;
    WinePrefix wine_;
};

// Delete in the shell's menu: the shell asks (its confirmation box, owned by the window),
// Yes deletes the file, and its row leaves the results.
TEST_F(ShellE2E, TheShellsDeleteAsksThenTheFileAndItsRowAreGone) {
    MakeFiles({"doomed.txt", "kept.txt"});
    auto gui = StartGui("txt", "Found 2 items");
    const int row = RowOf("doomed.txt");
    ASSERT_GE(row, 0);
    ChooseInContextMenu(row, {"d"});  // "&Delete"
    // The shell's box draws its question itself (no control holds the text): the screenshot
    // shows it.
    ASSERT_EQ(Driver({"dlg-wait", "*", "15000"}), "ok");
    SaveScreenshot("shell-delete-confirmation");
    EXPECT_TRUE(fs::exists(host_ + "doomed.txt"));  // nothing before the answer
    Driver({"answer", "6", "*"});                   // Yes
    EXPECT_EQ(Driver({"wait-status", "Found 1 items", "20000"}).rfind("Found 1 items", 0), 0u);
    EXPECT_FALSE(fs::exists(host_ + "doomed.txt"));
    EXPECT_TRUE(fs::exists(host_ + "kept.txt"));
    EXPECT_EQ(RowOf("kept.txt"), 0);
    CloseGui(*gui);
}

// Unhide from the menu of a hidden result: the mark is gone at once and after a restart.
TEST_F(ShellE2E, UnhideFromTheMenuLastsAcrossARestart) {
    MakeFiles({"shy.txt", "plain.txt"});
    const int32_t shy = db_->RecordOfPath(u"M:\\shy.txt", true);
    ASSERT_GE(shy, 0);
    db_->SetHidden(shy, kHiddenByUser);
    ASSERT_TRUE(db_->SaveHiddenList(db_dir_.Path()));
    {
        auto gui = StartGui("txt", "Found 1 items");
        Driver({"settext", "shy /hidden"});
        ASSERT_EQ(Driver({"wait-status", "Found 1 items", "20000"}).rfind("Found 1 items", 0), 0u);
        ASSERT_EQ(RowOf("shy.txt"), 0);
        // The shell's first entry, Open Path, Unhide.
        ChooseInContextMenu(0, {"Down", "Down", "Down", "Return"});
        Driver({"settext", "txt"});
        EXPECT_EQ(Driver({"wait-status", "Found 2 items", "20000"}).rfind("Found 2 items", 0), 0u);
        CloseGui(*gui);
    }
    auto again = StartGui("txt", "Found 2 items");
    EXPECT_GE(RowOf("shy.txt"), 0);
    CloseGui(*again);
}

// Find duplicates from the menu of a file whose digest is shared: the window searches for
// that digest, and both copies are found.
TEST_F(ShellE2E, FindDuplicatesFromTheMenuSearchesTheSharedDigest) {
    MakeFiles({"one.bin", "two.bin", "lone.bin"});
    std::vector<HashEntry> entries;
    for (const char16_t* name : {u"M:\\one.bin", u"M:\\two.bin", u"M:\\lone.bin"}) {
        const int32_t r = db_->RecordOfPath(name, true);
        ASSERT_GE(r, 0);
        HashEntry e;
        e.key = db_->Key(r);
        e.size = 20;
        e.partial = 7;
        e.full.fill(std::u16string_view(name) == u"M:\\lone.bin" ? 2 : 1);
        entries.push_back(e);
    }
    ASSERT_TRUE(WriteHashFile(db_dir_.Path() + kHashFileName, {}, entries));
    // A query about digests reads the digest file; then one copy by its name.
    auto gui = StartGui("/dup:2-", "Found 2 items");
    Driver({"settext", "two.bin"});
    ASSERT_EQ(Driver({"wait-status", "Found 1 items", "20000"}).rfind("Found 1 items", 0), 0u);
    // The shell's first entry, Find duplicates.
    ChooseInContextMenu(0, {"Down", "Down", "Return"});
    EXPECT_EQ(Driver({"wait-status", "Found 2 items", "20000"}).rfind("Found 2 items", 0), 0u);
    EXPECT_EQ(Driver({"box"}).rfind("/hash:", 0), 0u) << Driver({"box"});
    EXPECT_GE(RowOf("one.bin"), 0);
    EXPECT_GE(RowOf("two.bin"), 0);
    SaveScreenshot("shell-find-duplicates");
    CloseGui(*gui);
}

}  // namespace
}  // namespace kavo::e2e
