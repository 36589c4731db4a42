// The main window's commands under Wine and Xvfb, sent as WM_COMMAND the way the menus and
// keys send them: the recent lists, Clean, loading another database location, the named
// searches and custom actions with their dialogs, and the user's keyboard shortcuts with
// their dialog. The real kavo.exe gui, driven and read from kavo-guidriver.exe; the effects
// are read from the window, kavo.ini, the file system and `kavo find`. (The menus' texts,
// states and numbered lists are tested in-process: menus_win_test.cpp.)
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "database/loaded_database.h"
#include "platform/profile.h"
#include "tests/e2e/wine_harness.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;

constexpr int kWmCommand = 0x111;

std::vector<test::Item> Items() {
    return {
        {u"C:"},
        {u"C:\\Windows\\notepad.exe", 200000, 1000},
        {u"C:\\Users\\Ann\\odd [x] name.txt", 2000, 3000},
        {u"C:\\Users\\Ann\\report.txt", 1500, 3000},
        {u"C:\\x%CMDCMDLINE%&calc&\\trap.txt", 10, 3000},
        {u"C:\\f.txt", 10, 3000},
        {u"D:"},
        {u"D:\\src\\Readme.md", 10, 4000},
    };
}

class CommandsE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_GT(test::MakeDatabase(db_dir_.Path(), Items())->RecordCount(), 0);
        dbdir_ = WinePath(HostPath(db_dir_));
        ini_ = db_dir_.File(u"kavo.ini");
    }
    void TearDown() override {
        for (int i = 0; i < 4 && Driver({"windows"}) != "0"; ++i) {
            Driver({"close"});
            Driver({"answer", "2"});
            Driver({"wait-gone", "8000"});
        }
    }
    std::unique_ptr<BackgroundProgram> StartGui(const std::vector<std::string>& words = {}) {
        std::vector<std::string> args = {WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_,
                                         "gui"};
        args.insert(args.end(), words.begin(), words.end());
        auto gui = std::make_unique<BackgroundProgram>(args);
        EXPECT_EQ(Driver({"wait-window", "60000"}), "found");
        EXPECT_EQ(Driver({"wait-status", "Found", "30000"}).substr(0, 5), "Found");
        return gui;
    }
    std::string Driver(const std::vector<std::string>& args, int timeout_s = 60) {
        std::string out = wine_.Run("kavo-guidriver.exe", args, {}, timeout_s).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    void Command(int id) { Driver({"post", "111", std::to_string(id)}); }
    // The text of the message box titled `title` (waits for it), then presses `button`.
    std::string Box(const std::string& title = "Kavo", int button = 1) {
        const std::string text = Driver({"messagebox", "10000", title});
        Driver({"answer", std::to_string(button), title});
        return text;
    }
    std::string Search(const std::string& q) {
        Driver({"settext", q});
        return Driver({"wait-status", "Found", "20000"});
    }
    void SetSetting(const char16_t* section, const char16_t* key, const std::u16string& value) {
        platform::ProfileWriteString(ini_, section, key, value);
    }
    std::u16string Setting(const char16_t* section, const char16_t* key) {
        return platform::ProfileReadString(ini_, section, key, u"", 4096);
    }
    // The value once it is `expected` (a dialog's caller writes after the dialog is gone),
    // or what it is after 5 s.
    std::u16string SettingOnce(const char16_t* section,
                               const char16_t* key,
                               const std::u16string& expected) {
        for (int i = 0; i < 50 && Setting(section, key) != expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return Setting(section, key);
    }
    std::vector<std::string> FindPaths(const std::string& query) {
        std::istringstream in(wine_.Run("kavo.exe", {"--dbdir", dbdir_, "find", query}).out);
        std::vector<std::string> paths;
        for (std::string line; std::getline(in, line);)
            paths.push_back(line);
        return paths;
    }
    void CloseGui(BackgroundProgram& gui) {
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
        EXPECT_TRUE(gui.Exited(20000));
    }

    test::TempFolder db_dir_;
    std::string dbdir_;
    std::u16string ini_;
    WinePrefix wine_;
};

// Recent searches are committed when the box loses the focus: 17 keep the 16 newest, a
// search again moves to the front; the Clear commands empty the lists in kavo.ini.
TEST_F(CommandsE2E, RecentSearchesKeepSixteenNewestFirst) {
    auto gui = StartGui();
    const auto commit = [&](const std::string& q) {
        Search(q);
        Command(40234);  // Select All: the focus goes to the list, the search is committed
        Command(40322);  // back to the box
    };
    for (int i = 1; i <= 17; ++i) {
        commit("search" + std::to_string(i));
    }
    commit("search5");
    CloseGui(*gui);
    EXPECT_EQ(Setting(u"MRU", u"Item0"), u"search5");
    EXPECT_EQ(Setting(u"MRU", u"Item1"), u"search17");
    EXPECT_EQ(Setting(u"MRU", u"ItemF"), u"search2");  // the 16th; search1 fell out
    EXPECT_EQ(Setting(u"MRU", u"ItemG"), u"");
    // Choosing the 2nd recent search sets it; Clear empties the list at once.
    auto again = StartGui();
    Command(40056 + 1);
    EXPECT_EQ(Driver({"box"}), "search17");
    Command(40073);
    // The command is posted: its write is waited for.
    for (int tries = 0; tries < 100 && !Setting(u"MRU", u"Item0").empty(); ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(Setting(u"MRU", u"Item0"), u"");
}

// Commands and what they do to the window or kavo.ini, one row each.
TEST_F(CommandsE2E, CommandsDoWhatTheySay) {
    auto gui = StartGui();
    struct Row {
        int id;
        std::vector<std::string> setup;  // a driver command first, or nothing
        std::vector<std::string> read;   // a driver command that reads the effect
        std::string expected;
    };
    const Row rows[] = {
        {40162, {"settext", "report"}, {"box"}, ""},                       // New Search
        {40234, {}, {"view"}, "top=0 focus=-1 sel=0-12"},                  // Select All
        {40232, {}, {"view"}, "top=0 focus=-1 sel="},                      // Select None
        {40233, {"select-row", "0"}, {"view"}, "top=0 focus=0 sel=1-12"},  // Invert
        {40322, {"key", "40"}, {"focus"}, "box"},                          // focus the search box
        {40106, {"settext", "notepad"}, {"box"}, ""},  // Go Back to the empty search
    };
    for (const Row& r : rows) {
        if (!r.setup.empty()) {
            Driver(r.setup);
        }
        if (!r.setup.empty() && r.setup[0] == "settext") {
            Driver({"wait-status", "Found", "20000"});
        }
        Command(r.id);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(Driver(r.read), r.expected) << r.id;
    }
    // Toggles write their setting at once.
    Command(40239);
    EXPECT_EQ(SettingOnce(u"Options", u"StatusBar", u"0"), u"0");
    Command(40239);
    EXPECT_EQ(SettingOnce(u"Options", u"StatusBar", u"1"), u"1");
    // Export asks for the file with its own title.
    Command(40011);
    EXPECT_EQ(Driver({"dlg-wait", "Export result list file:"}), "ok");
    Driver({"dlg-click", "Export result list file:", "2"});
    EXPECT_EQ(Driver({"dlg-gone", "Export result list file:"}), "ok");
}

// A recent opened item that is gone is offered for removal; Yes removes it.
TEST_F(CommandsE2E, AGoneRecentOpenedItemCanBeRemoved) {
    SetSetting(u"MRO", u"Item0", u"*C:\\no\\such\\file.txt");
    SetSetting(u"MRO", u"Item1", u"C:\\windows\\win.ini");
    auto gui = StartGui();
    Command(40113);
    EXPECT_EQ(Box("Kavo", 6),
              "The file or folder 'C:\\no\\such\\file.txt' cannot be opened. Do you want to remove "
              "it from the Recent list?");
    CloseGui(*gui);
    EXPECT_EQ(Setting(u"MRO", u"Item0"), u"C:\\windows\\win.ini");
    EXPECT_EQ(Setting(u"MRO", u"Item1"), u"");
}

// Commands that only say something: what they say.
TEST_F(CommandsE2E, CommandsSayWhatIsMissing) {
    auto gui = StartGui();
    Command(40016);  // Help Topics without its file
    EXPECT_EQ(Box().rfind("File not found: ", 0), 0u);
    Command(40161);  // no folder held _kavoignore in the last build
    EXPECT_EQ(Box(), "No folder containing _kavoignore exists.");
    Command(40004);  // Open Path with nothing selected
    EXPECT_EQ(Box(), "Please select a file first");
}

// Clean drive C removes C's records only (find agrees); Clean All asks, then empties the
// database; the window reloads by itself.
TEST_F(CommandsE2E, CleanDriveAndCleanAll) {
    auto gui = StartGui();
    Command(40206 + 2);  // clean C
    EXPECT_EQ(Driver({"wait-status", "Found 3 items", "30000"}).substr(0, 13), "Found 3 items");
    EXPECT_TRUE(FindPaths("notepad").empty());
    EXPECT_EQ(FindPaths("readme"), std::vector<std::string>{"D:\\src\\Readme.md"});
    Command(40112);
    EXPECT_EQ(Box("Kavo", 6).rfind("Are you sure you want to clean file database?", 0), 0u);
    EXPECT_EQ(Driver({"wait-status", "Found 0 items", "30000"}).substr(0, 13), "Found 0 items");
    EXPECT_FALSE(fs::exists(HostPath(db_dir_) + "kavo.frs"));
}

// Loading another database location restarts the window on it (the title shows it);
// loading the current one does nothing.
TEST_F(CommandsE2E, LoadingAnotherLocationRestartsOnIt) {
    test::TempFolder other;
    ASSERT_GT(test::MakeDatabase(other.Path(), {{u"E:"}, {u"E:\\only.txt", 1, 1}})->RecordCount(),
              0);
    const std::string other_dir = WinePath(HostPath(other));
    SetSetting(u"RecentDbLocations", u"Item0", Utf8ToUtf16(other_dir));
    auto gui = StartGui();
    const std::string title = Driver({"title"});
    Command(40295);  // the first entry is the current location
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Driver({"title"}), title);
    Command(40296);
    EXPECT_TRUE(gui->Exited(30000));
    // The restarted window is a new process of its own.
    for (int i = 0; i < 100 && Driver({"title"}).find(other_dir) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_NE(Driver({"title"}).find(other_dir), std::string::npos) << Driver({"title"});
    EXPECT_EQ(Driver({"wait-status", "Found 2 items", "30000"}).substr(0, 13), "Found 2 items");
    EXPECT_EQ(Setting(u"RecentDbLocations", u"Item0"), Utf8ToUtf16(other_dir));
}

// Named searches: the defaults are written on first use; the dialog's lines are checked;
// choosing one completes the '@' word in the box.
TEST_F(CommandsE2E, NamedSearchesDialogAndInsertion) {
    auto gui = StartGui();
    Driver({"settext", "@Vid"});
    Command(40081 + 5);  // the 6th default: Video
    EXPECT_EQ(Driver({"box"}), "@Video");
    EXPECT_EQ(Setting(u"NamedSearch", u"Count"), u"11");
    Command(40079);
    const std::string title = "Named Searches Config";
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    const std::string text = Driver({"dlg-text", title, "1010"});
    EXPECT_NE(text.find("Video=/f *.avi|*.wmv|*.mpg|*.mkv|*.mp4|*.mov\r\n"), std::string::npos);
    SaveScreenshot("dialog-named-searches");
    struct Case {
        std::string text;
        std::string problem;  // empty: accepted
    };
    const Case cases[] = {
        {"=x", "=x"},
        {"good=/f\r\nno equals sign\r\n", "no equals sign"},
        {"  Big = size:>1gb \r\n\r\nEmpty=", ""},
    };
    for (const Case& c : cases) {
        Driver({"dlg-text", title, "1010", c.text});
        Driver({"dlg-click", title, "1"});
        if (c.problem.empty()) {
            EXPECT_EQ(Driver({"dlg-gone", title}), "ok");
        } else {
            EXPECT_EQ(Box("Invalid named search config"), c.problem);
        }
    }
    EXPECT_EQ(SettingOnce(u"NamedSearch", u"Count", u"2"), u"2");
    EXPECT_EQ(Setting(u"NamedSearch", u"Name1"), u"Big");
    EXPECT_EQ(Setting(u"NamedSearch", u"Search1"), u"size:>1gb");
    EXPECT_EQ(Setting(u"NamedSearch", u"Name2"), u"Empty");
}

// Custom actions: 25 lines are refused; the program gets the selected path exactly, quoted
// by the argument rules; a path the command shell would read as commands is refused and
// nothing runs; nothing selected is said.
TEST_F(CommandsE2E, CustomActionsGetTheExactPath) {
    test::TempFolder work;
    const std::string recorder = WinePath(WinePrefix::Win32Bin("args_recorder.exe"));
    const std::string out = WinePath(HostPath(work)) + "args.txt";
    auto gui = StartGui();
    Command(40366);
    const std::string title = "Custom Actions Config";
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    EXPECT_NE(Driver({"dlg-text", title, "1010"}).find("Notepad=notepad.exe \"%1\"\r\n"),
              std::string::npos);
    SaveScreenshot("dialog-custom-actions");
    std::string lines;
    for (int i = 0; i < 25; ++i)
        lines += "a" + std::to_string(i) + "=x\r\n";
    Driver({"dlg-text", title, "1010", lines});
    Driver({"dlg-click", title, "1"});
    EXPECT_EQ(Box("Invalid config"), "Custom actions is limited to 24 items");
    Driver({"dlg-text", title, "1010",
            "Record=\"" + recorder + "\" \"" + out +
                "\" \"%1\" [%~dp1]\r\nShell=cmd /c echo "
                "\"%1\"\r\n"});
    Driver({"dlg-click", title, "1"});
    ASSERT_EQ(Driver({"dlg-gone", title}), "ok");
    EXPECT_EQ(SettingOnce(u"CustomAction", u"Count", u"2"), u"2");
    // Nothing selected: the placeholder outside [ ] cannot be filled.
    Command(40340);
    EXPECT_EQ(Box(), "Please select a file first");
    Search("odd");
    Driver({"select-row", "0"});
    Command(40340);
    const std::string host_out = HostPath(work) + "args.txt";
    for (int i = 0; i < 100 && !fs::exists(host_out); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(host_out);
    std::string line, arg1, arg2;
    std::getline(in, line);
    std::getline(in, arg1);
    std::getline(in, arg2);
    EXPECT_EQ(arg1, "C:\\Users\\Ann\\odd [x] name.txt") << line;
    EXPECT_EQ(arg2, "C:\\Users\\Ann") << line;
    // The command shell would run `calc` from this folder's name.
    Search("trap");
    Driver({"select-row", "0"});
    Command(40341);
    const std::string refusal = Box();
    EXPECT_NE(refusal.find("x%CMDCMDLINE%&calc&"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("not run"), std::string::npos) << refusal;
}

// A stored remap works from the start: the new key runs the command, the old one nothing.
TEST_F(CommandsE2E, AStoredShortcutWorksAtStart) {
    SetSetting(u"KeyboardShortcuts", u"Count", u"2");
    SetSetting(u"KeyboardShortcuts", u"Item1", u"40162,9,75");  // New Search: Ctrl+K
    SetSetting(u"KeyboardShortcuts", u"Item2", u"99999,9,76");  // not a command: skipped
    auto gui = StartGui();
    Driver({"settext", "report"});
    Driver({"key", "78", "ctrl"});  // Ctrl+N: no longer New Search
    EXPECT_EQ(Driver({"box"}), "report");
    Driver({"key", "75", "ctrl"});
    EXPECT_EQ(Driver({"box"}), "");
}

// The shortcut dialog: filter, a key set in the hotkey control, OK writes exactly the
// difference; Esc in the hotkey control is a key; Restore defaults writes Count=0.
TEST_F(CommandsE2E, ShortcutDialogWritesTheDifference) {
    auto gui = StartGui();
    const std::string title = "Keyboard Shortcut Config";
    Command(40320);
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    std::istringstream all(Driver({"dlg-list", title, "1122"}));
    std::string first, second;
    std::getline(all, first);
    std::getline(all, second);
    EXPECT_EQ(first, "Global.ShowKavo");  // the global hotkey's row comes first
    EXPECT_EQ(second, "File.OpenPath");
    Driver({"dlg-text", title, "1123", "options"});
    EXPECT_EQ(Driver({"dlg-list", title, "1122"}), "Tools.Options");
    EXPECT_EQ(Driver({"dlg-hotkey", title, "1126"}), "0 disabled");
    Driver({"dlg-select", title, "1122", "0"});
    // Its built-in shortcut, Ctrl+P: HOTKEYF_CONTROL (2) in the high byte, 'P' in the low.
    EXPECT_EQ(Driver({"dlg-hotkey", title, "1126"}), std::to_string((2 << 8) | 'P') + " enabled");
    Driver({"dlg-hotkey", title, "1126", std::to_string((2 << 8) | 'K')});  // Ctrl+K
    SaveScreenshot("dialog-keyboard-shortcuts");
    // The global hotkey, set in its row: Ctrl+Alt+K.
    Driver({"dlg-text", title, "1123", "global"});
    Driver({"dlg-select", title, "1122", "0"});
    Driver({"dlg-hotkey", title, "1126", std::to_string(((2 | 4) << 8) | 'K')});
    Driver({"dlg-click", title, "1"});
    ASSERT_EQ(Driver({"dlg-gone", title}), "ok");
    EXPECT_EQ(SettingOnce(u"Options", u"GlobalHotkey", u"Ctrl+Alt+K"), u"Ctrl+Alt+K");
    EXPECT_EQ(SettingOnce(u"KeyboardShortcuts", u"Count", u"1"), u"1");
    EXPECT_EQ(Setting(u"KeyboardShortcuts", u"Item1"), u"40040,9,75");
    // Esc pressed in the hotkey control becomes the shortcut; the dialog stays.
    Command(40320);
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    Driver({"dlg-text", title, "1123", "newsearch"});
    Driver({"dlg-select", title, "1122", "0"});
    Driver({"dlg-post", title, "111", std::to_string((2 << 16) | 1122)});  // LBN_DBLCLK
    Driver({"dlg-key", title, "1126", "27"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"dlg-wait", title, "100"}), "ok");  // Esc did not cancel the dialog
    EXPECT_EQ(Driver({"dlg-hotkey", title, "1126"}), std::to_string(0x1B) + " enabled");
    // Restore defaults, then OK: nothing differs.
    Driver({"dlg-click", title, "1124"});
    Driver({"dlg-click", title, "1"});
    ASSERT_EQ(Driver({"dlg-gone", title}), "ok");
    EXPECT_EQ(SettingOnce(u"KeyboardShortcuts", u"Count", u"0"), u"0");
    EXPECT_EQ(Setting(u"KeyboardShortcuts", u"Item1"), u"");
}

// The result context menu over real files (a drive of the prefix mapped to a folder): a
// right click on a row that is not selected selects only it, and the shell's menu opens
// over it (kept as a screenshot); Copy Full Name of two rows puts both paths on the
// clipboard, one per line.
TEST_F(CommandsE2E, TheContextMenuOpensOverTheClickedRow) {
    test::TempFolder files;
    for (const char* name : {"a file.txt", "b.txt"}) {
        std::ofstream(HostPath(files) + name) << "x";
    }
    wine_.MapDrive('m', HostPath(files));
    test::TempFolder db;
    ASSERT_GT(test::MakeDatabase(db.Path(),
                                 {{u"M:"}, {u"M:\\a file.txt", 1, 1000}, {u"M:\\b.txt", 1, 1000}})
                  ->RecordCount(),
              0);
    dbdir_ = WinePath(HostPath(db));
    auto gui = StartGui();
    Driver({"settext", "txt"});
    ASSERT_EQ(Driver({"wait-status", "Found 2 items", "20000"}).substr(0, 13), "Found 2 items");
    Driver({"select-row", "0"});
    std::istringstream at(Driver({"row-point", "1"}));
    std::string x, y;
    at >> x >> y;
    RunHost({"xdotool", "mousemove", x, y, "click", "3"}, {{"DISPLAY", XDisplay()}});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(Driver({"view"}), "top=0 focus=1 sel=1-1");
    SaveScreenshot("context-menu");
    RunHost({"xdotool", "key", "Escape"}, {{"DISPLAY", XDisplay()}});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"box"}), "txt");  // Esc closed the menu, not the search
    Driver({"select-row", "0", "1"});
    Command(40023);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"clipboard"}), "M:\\a file.txt||M:\\b.txt");
}

// A jump list item starts the window with its text after --search: the text is searched as
// it is, and nothing in it is read as an option.
TEST_F(CommandsE2E, AJumpListTextIsNeverAnOption) {
    test::TempFolder other;
    auto gui = StartGui({"--search", "--dbdir " + WinePath(HostPath(other))});
    EXPECT_EQ(Driver({"box"}), "--dbdir " + WinePath(HostPath(other)));
    EXPECT_NE(Driver({"title"}).find(dbdir_), std::string::npos);
}

// An open menu with its shortcut texts, kept as a screenshot.
TEST_F(CommandsE2E, AnOpenMenuShowsShortcutTexts) {
    auto gui = StartGui();
    Driver({"post", "112", "61696", "101"});  // WM_SYSCOMMAND SC_KEYMENU 'e': Alt+E
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    SaveScreenshot("menu-edit");
    Driver({"post", "1F"});  // WM_CANCELMODE ends the menu
}

}  // namespace
}  // namespace kavo::e2e
