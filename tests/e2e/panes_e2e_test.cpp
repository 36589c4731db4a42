// The panes around the search box and the list under Wine and Xvfb: the toolbar's layout
// (default, stored, large buttons), the folder tree (shown, a folder searched, the splitter
// dragged, kept across a restart). The real kavo.exe gui, read and driven from
// kavo-guidriver.exe; screenshots kept.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "database/loaded_database.h"
#include "gui/commands/commands.h"
#include "gui/toolbar/toolbar_buttons.h"
#include "platform/profile.h"
#include "tests/e2e/wine_harness.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

class PanesE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<test::Item> items = {
            {u"C:"},
            {u"C:\\Windows\\notepad.exe", 200000, 1000},
            {u"C:\\Users\\Ann\\report.txt", 1500, 3000},
            {u"C:\\Users\\Bob\\notes.txt", 1500, 3000},
            {u"D:"},
            {u"D:\\src\\Readme.md", 10, 4000},
        };
        ASSERT_GT(test::MakeDatabase(db_dir_.Path(), items)->RecordCount(), 0);
        dbdir_ = WinePath(HostPath(db_dir_));
        ini_ = db_dir_.File(u"kavo.ini");
    }
    void TearDown() override {
        for (int i = 0; i < 4 && Driver({"windows"}) != "0"; ++i) {
            Driver({"close"});
            Driver({"wait-gone", "8000"});
        }
    }
    std::unique_ptr<BackgroundProgram> StartGui() {
        auto gui = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui"});
        EXPECT_EQ(Driver({"wait-window", "60000"}), "found");
        Driver({"wait-status", "Found", "30000"});
        return gui;
    }
    void Close(BackgroundProgram& gui) {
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
    void Command(int id) { Driver({"post", "111", std::to_string(id)}); }
    void SetSetting(const char16_t* section, const char16_t* key, const std::u16string& value) {
        platform::ProfileWriteString(ini_, section, key, value);
    }
    std::u16string Setting(const char16_t* section, const char16_t* key) {
        return platform::ProfileReadString(ini_, section, key, u"", 4096);
    }
    // The toolbar's button ids (0 separators) and the button height, from the window.
    std::pair<std::string, int> Toolbar() {
        std::istringstream in(Driver({"toolbar"}));
        std::string ids, height;
        std::getline(in, ids);
        std::getline(in, height);
        return {ids, height.empty() ? 0 : std::stoi(height)};
    }

    test::TempFolder db_dir_;
    std::string dbdir_;
    std::u16string ini_;
    WinePrefix wine_;
};

// The default layout (the buttons whose commands the window carries out), a stored layout
// with an unknown id and a custom-action button whose action is gone, large buttons.
TEST_F(PanesE2E, ToolbarLayouts) {
    std::string expected;
    for (const uint16_t id : gui::DefaultToolbar()) {
        const gui::ToolbarButton* b = gui::FindToolbarButton(id);
        const gui::CommandInfo* c = gui::FindCommand(id);
        if (id != 0 && b && !(c && c->available) && id != gui::kToolbarBuildDrives &&
            id != gui::kToolbarCleanDrives) {
            continue;
        }
        expected += (expected.empty() ? "" : " ") + std::to_string(id);
    }
    {
        auto gui = StartGui();
        const auto [ids, height] = Toolbar();
        EXPECT_EQ(ids, expected);
        EXPECT_LT(height, 32);
        SaveScreenshot("toolbar-small");
        Close(*gui);
    }
    // Untrusted stored state: 12345 is skipped; the custom button of a gone action becomes a
    // separator. Large buttons come back as they were left.
    SetSetting(u"UIState", u"ToolbarState", u"40162|12345|0|40371|40005");
    SetSetting(u"UIState", u"CustomCommandNames", u"Gone action");
    SetSetting(u"UIState", u"BigToolbar", u"1");
    auto gui = StartGui();
    const auto [ids, height] = Toolbar();
    EXPECT_EQ(ids, "40162 0 0 40005");
    EXPECT_GE(height, 32);
    SaveScreenshot("toolbar-large");
}

// The folder tree: shown by its command, a folder selected in it is searched, the splitter
// stops at four fifths of the window, and the tree comes back after a restart.
TEST_F(PanesE2E, FolderTreeSearchesAndKeepsItsWidth) {
    {
        auto gui = StartGui();
        Command(gui::kCmdFolderTree);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_NE(Driver({"tree-rect"}), "none");
        // Items: the root, C:, Users, Windows, D: ... (drives are expanded); a click on Users.
        std::istringstream item(Driver({"tree-point", "2"}));
        std::string ix, iy;
        item >> ix >> iy;
        RunHost({"xdotool", "mousemove", ix, iy, "click", "1"}, {{"DISPLAY", XDisplay()}});
        // C:\Users holds Ann, Bob and their two files.
        const std::string status = Driver({"wait-status", "Found 4 items", "20000"});
        EXPECT_EQ(status.substr(0, 13), "Found 4 items") << Driver({"box"});
        EXPECT_NE(Driver({"box"}).find("Users"), std::string::npos) << Driver({"box"});
        SaveScreenshot("folder-tree");
        // Drag the splitter far right: it stops at 4/5 of the client.
        std::istringstream at(Driver({"tree-rect"}));
        int x = 0, y = 0, w = 0, h = 0;
        at >> x >> y >> w >> h;
        const int client = std::stoi(Driver({"client-width"}));
        RunHost({"xdotool", "mousemove", std::to_string(x + w - 2), std::to_string(y + h / 2),
                 "mousedown", "1", "mousemove", std::to_string(x + client),
                 std::to_string(y + h / 2), "mouseup", "1"},
                {{"DISPLAY", XDisplay()}});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::istringstream after(Driver({"tree-rect"}));
        after >> x >> y >> w >> h;
        EXPECT_EQ(w, client * 4 / 5);
        Close(*gui);
    }
    EXPECT_EQ(Setting(u"UIState", u"ShowTree"), u"1");
    const int saved = std::stoi(Utf16ToUtf8(Setting(u"UIState", u"TreePaneWidth")));
    auto gui = StartGui();
    ASSERT_NE(Driver({"tree-rect"}), "none");
    std::istringstream again(Driver({"tree-rect"}));
    int x = 0, y = 0, w = 0, h = 0;
    again >> x >> y >> w >> h;
    EXPECT_EQ(w, saved);
}

// The thumbnail view: rows as tall as the thumbnail size, the file's icon until the shell
// gives a thumbnail (Wine's image factory gives none); kept across a restart.
TEST_F(PanesE2E, ThumbnailView) {
    SetSetting(u"Options", u"ThumbnailSize", u"64");
    {
        auto gui = StartGui();
        Command(gui::kCmdThumbnails);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        EXPECT_EQ(Setting(u"UIState", u"ThumbnailsView"), u"1");
        SaveScreenshot("list-thumbnails");
        Close(*gui);
    }
    auto gui = StartGui();
    EXPECT_EQ(Driver({"count"}), "11");
    Command(gui::kCmdThumbnails);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Setting(u"UIState", u"ThumbnailsView"), u"0");
}

}  // namespace
}  // namespace kavo::e2e
