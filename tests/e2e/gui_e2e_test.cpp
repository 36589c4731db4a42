// The main window under Wine and Xvfb: the real kavo.exe gui (and Kavo_Gui.exe) over a
// database the test writes, driven and read from kavo-guidriver.exe in the same prefix,
// typed into with xdotool. Screenshots go to the build folder's artifacts/.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

class GuiE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<test::Item> items = {
            {u"C:"},
            {u"C:\\Windows\\notepad.exe", 200000, 1000},
            {u"C:\\Windows\\System32\\notepad.exe", 180000, 2000},
            {u"C:\\Users\\Ann\\Report 2015.doc", 2000, 3000},
            {u"C:\\Users\\Ann\\report.txt", 1500, 3000},
            {u"C:\\Users\\Ann\\empty.txt", 0, 3500},
            {u"C:\\Users\\Ann\\Makefile", 1023, 3600},
            {u"D:"},
            {u"D:\\src\\Readme.md", 10, 4000},
            {u"D:\\src\\big.iso", 52428800, 4100},
            {u"D:\\src\\huge.vhd", -5242880, 4200},
            {u"D:\\src\\unknown.bin", kUnknownSize, 4300},
        };
        db_ = test::MakeDatabase(db_dir_.Path(), items);
        ASSERT_GT(db_->RecordCount(), 0);
        db_ = nullptr;
        dbdir_ = WinePath(HostPath(db_dir_));
        ini_ = db_dir_.File(u"kavo.ini");
    }
    void TearDown() override {
        // Every main window of the prefix goes, whatever the test left.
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
        return std::make_unique<BackgroundProgram>(args);
    }
    // One line of the driver's answer (the last, without its line break).
    std::string Driver(const std::vector<std::string>& args, int timeout_s = 60) {
        const RunResult r = wine_.Run("kavo-guidriver.exe", args, {}, timeout_s);
        std::string out = r.out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::vector<std::string> Rows(int n) {
        std::vector<std::string> rows;
        std::istringstream in(Driver({"rows", std::to_string(n)}));
        for (std::string line; std::getline(in, line);)
            rows.push_back(line);
        return rows;
    }
    // The paths `kavo find` prints for a query, in its order.
    // The query's words go as separate arguments (one argument with a space is a phrase);
    // folders lose their trailing backslash, as the window shows them.
    std::vector<std::string> FindPaths(const std::string& query) {
        std::vector<std::string> args = {"--dbdir", dbdir_, "find"};
        std::istringstream words(query);
        for (std::string w; words >> w;)
            args.push_back(w);
        const RunResult r = wine_.Run("kavo.exe", args);
        std::vector<std::string> paths;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);)
            paths.push_back(Folderless(line));
        return paths;
    }
    static std::string Folderless(std::string path) {
        if (path.size() > 3 && path.back() == '\\')
            path.pop_back();
        return path;
    }
    std::string Title(const std::string& text) {
        return (text.empty() ? "Kavo" : text + " - Kavo") + " (" + dbdir_ + ")";
    }
    // Full paths of the window's rows: path cell + "\" + name (roots stand alone).
    std::vector<std::string> WindowPaths(int n) {
        std::vector<std::string> paths;
        for (const std::string& row : Rows(n)) {
            const size_t tab = row.find('\t');
            const std::string name = row.substr(0, tab);
            const size_t tab2 = row.find('\t', tab + 1);
            const std::string folder = row.substr(tab + 1, tab2 - tab - 1);
            paths.push_back(Folderless(folder.empty() ? name + "\\" : folder + "\\" + name));
        }
        return paths;
    }
    void SetSetting(const char16_t* section, const char16_t* key, const char16_t* value) {
        platform::ProfileWriteString(ini_, section, key, value);
    }
    std::u16string Setting(const char16_t* section, const char16_t* key) {
        return platform::ProfileReadString(ini_, section, key, u"", 4096);
    }
    // A real click on a column header (with Ctrl held), through the X server.
    void ClickHeader(int n, bool ctrl = false) {
        std::istringstream at(Driver({"header-point", std::to_string(n)}));
        std::string x, y;
        at >> x >> y;
        std::vector<std::string> cmd = {"xdotool"};
        if (ctrl)
            cmd.insert(cmd.end(), {"keydown", "ctrl"});
        cmd.insert(cmd.end(), {"mousemove", x, y, "click", "1"});
        if (ctrl)
            cmd.insert(cmd.end(), {"keyup", "ctrl"});
        RunHost(cmd, {{"DISPLAY", XDisplay()}});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    void Screenshot(const std::string& name) { SaveScreenshot(name); }

    test::TempFolder db_dir_;
    std::unique_ptr<LoadedDatabase> db_;
    std::string dbdir_;
    std::u16string ini_;
    WinePrefix wine_;
};

TEST_F(GuiE2E, LoadsSearchesAsTypedAndSortsLikeFind) {
    // Every search shows its first rows before its whole result, as a long one does; the
    // timing marks tell that it did.
    const std::string trace = HostPath(db_dir_) + "trace.txt";
    ::setenv("KAVO_FIRST_ROWS_AT_ONCE", "1", 1);
    ::setenv("KAVO_GUI_TRACE", WinePath(trace).c_str(), 1);
    auto gui = StartGui();
    ::unsetenv("KAVO_FIRST_ROWS_AT_ONCE");
    ::unsetenv("KAVO_GUI_TRACE");
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    // Everything is listed for the empty search once the database is loaded.
    EXPECT_EQ(Driver({"wait-status", "Found 17 items", "30000"}).substr(0, 14), "Found 17 items");
    EXPECT_EQ(Driver({"count"}), "17");
    EXPECT_EQ(Driver({"title"}), Title(""));
    EXPECT_EQ(Driver({"header"}), " Name^\tPath\tSize\tDate modified");
    // Queries set into the box give find's rows in find's order, the title follows.
    for (const std::string q : {"notepad", "report", "c:\\users\\ann\\ *.txt",
                                "/sort:size- d:", "*.md|*.iso", "nothing"}) {
        Driver({"settext", q});
        const size_t expected = FindPaths(q).size();
        const std::string status =
            Driver({"wait-status", "Found " + std::to_string(expected) + " items", "20000"});
        EXPECT_EQ(status.substr(0, 6), "Found ") << q;
        std::vector<std::string> window = WindowPaths(static_cast<int>(expected));
        std::vector<std::string> find = FindPaths(q);
        if (q.find("/sort:") != std::string::npos) {
            // find prints in name order whatever the query asks; the window sorts.
            ASSERT_FALSE(window.empty());
            EXPECT_EQ(window.front(), "D:\\src\\huge.vhd");
            std::sort(window.begin(), window.end());
            std::sort(find.begin(), find.end());
        }
        EXPECT_EQ(window, find) << q;
        EXPECT_EQ(Driver({"title"}), Title(q));
    }
    // Typed with the keyboard.
    Driver({"settext", ""});
    Driver({"wait-status", "Found 17", "20000"});
    XKeys(Driver({"x-focus-target"}), {"type", "--delay", "40", "readme"});
    EXPECT_EQ(Driver({"wait-status", "Found 1 items", "20000"}).substr(0, 13), "Found 1 items");
    EXPECT_EQ(Driver({"box"}), "readme");
    EXPECT_EQ(WindowPaths(1), FindPaths("readme"));
    Screenshot("gui-search");
    std::ifstream marks(trace);
    int first_rows = 0;
    for (std::string line; std::getline(marks, line);) {
        first_rows += line.find(" first_drawn") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(first_rows, 3);
}

TEST_F(GuiE2E, CellTextsAndHeaderSorts) {
    SetSetting(u"UIState", u"Columns", u"0,4,7,2,9");
    SetSetting(u"Options", u"HumanReadableSize", u"1");
    auto gui = StartGui({"d:\\src\\"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 4 items", "30000"}).substr(0, 13), "Found 4 items");
    // Name order: big.iso, huge.vhd, Readme.md, unknown.bin.
    const std::vector<std::string> rows = Rows(4);
    ASSERT_EQ(rows.size(), 4u);
    auto cells = [](const std::string& row) {
        std::vector<std::string> c;
        std::istringstream in(row);
        for (std::string cell; std::getline(in, cell, '\t');)
            c.push_back(cell);
        return c;
    };
    EXPECT_EQ(cells(rows[0])[1], "50.0 MB");
    EXPECT_EQ(cells(rows[0])[2], "iso");
    EXPECT_EQ(cells(rows[1])[1], "5.00 GB");
    EXPECT_EQ(cells(rows[2])[1], "10 bytes");
    EXPECT_EQ(cells(rows[3])[1], "");          // unknown size
    EXPECT_EQ(cells(rows[3])[4], "4");         // row number
    EXPECT_EQ(cells(rows[0])[3].size(), 16u);  // "YYYY-MM-DD hh:mm"
    // Size: descending first, then ascending; Ctrl+Extension adds a second key.
    ClickHeader(1);
    EXPECT_EQ(cells(Rows(1)[0])[0], "huge.vhd");
    EXPECT_EQ(Driver({"header"}), " Name\tSizev\tExtension\tDate modified\t#");
    ClickHeader(1);
    EXPECT_EQ(cells(Rows(1)[0])[0], "Readme.md");
    ClickHeader(2, true);
    EXPECT_EQ(Driver({"header"}), " Name\tSize^\tExtension^\tDate modified\t#");
    // A column without an order says so and changes nothing.
    ClickHeader(4);
    EXPECT_EQ(Driver({"messagebox", "5000"}), "This column does not support sorting");
    Driver({"answer", "1"});
    EXPECT_EQ(Driver({"header"}), " Name\tSize^\tExtension^\tDate modified\t#");
}

TEST_F(GuiE2E, KeysMoveBetweenBoxAndListAndEscClears) {
    auto gui = StartGui({"notepad"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    Driver({"wait-status", "Found 2 items", "30000"});
    EXPECT_EQ(Driver({"focus"}), "box");
    Driver({"key", "40"});  // Down
    EXPECT_EQ(Driver({"focus"}), "list");
    Driver({"key", "38"});  // Up on the first row
    EXPECT_EQ(Driver({"focus"}), "box");
    Driver({"key", "27"});  // Esc clears
    EXPECT_EQ(Driver({"box"}), "");
    Driver({"wait-status", "Found 17", "20000"});
    Driver({"key", "27"});  // Esc on an empty box closes (CloseByEsc is on by default)
    EXPECT_EQ(Driver({"wait-gone", "15000"}), "gone");
    EXPECT_TRUE(gui->Exited(20000));
}

TEST_F(GuiE2E, SearchBoxCompletesAndUndoesWords) {
    SetSetting(u"NamedSearch", u"Count", u"2");
    SetSetting(u"NamedSearch", u"Name1", u"Music");
    SetSetting(u"NamedSearch", u"Search1", u"*.mp3");
    SetSetting(u"NamedSearch", u"Name2", u"Movies");
    SetSetting(u"NamedSearch", u"Search2", u"*.mkv");
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    Driver({"wait-status", "Found 17", "30000"});
    auto type = [&](const std::string& text) {
        XKeys(Driver({"x-focus-target"}), {"type", "--delay", "40", text});
    };
    auto key = [&](const std::string& name) {
        XKeys(Driver({"x-focus-target"}), {"key", "--delay", "40", name});
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    };
    // The popup's rows once they settle (tab-separated, or "hidden").
    auto popup = [&](const std::string& expected) {
        std::string rows;
        for (int i = 0; i < 25 && (rows = Driver({"popup"})) != expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return rows;
    };
    auto clear = [&] {
        Driver({"settext", ""});
        EXPECT_EQ(popup("hidden"), "hidden");
    };
    // Switch words: "/s" offers two, Tab takes the first.
    type("/s");
    EXPECT_EQ(popup("size\tsort"), "size\tsort");
    key("Tab");
    EXPECT_EQ(Driver({"box"}), "/size:");
    EXPECT_EQ(popup("hidden"), "hidden");
    EXPECT_EQ(Driver({"focus"}), "box");
    // Named searches after a space; Down and Enter go to the popup, not to the list.
    clear();
    type("x @");
    EXPECT_EQ(popup("Music\tMovies"), "Music\tMovies");
    key("Down");
    key("Return");
    EXPECT_EQ(Driver({"box"}), "x @Music");
    EXPECT_EQ(Driver({"focus"}), "box");
    // Esc closes the popup and leaves the text.
    type(" @mo");
    EXPECT_EQ(popup("Movies"), "Movies");
    key("Escape");
    EXPECT_EQ(popup("hidden"), "hidden");
    EXPECT_EQ(Driver({"box"}), "x @Music @mo");
    // None after a letter; none once a word is typed in full.
    clear();
    type("a@");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"popup"}), "hidden");
    clear();
    type("/du");
    EXPECT_EQ(popup("dup"), "dup");
    type("p");
    EXPECT_EQ(popup("hidden"), "hidden");
    // One undo takes back the last word.
    clear();
    type("foo bar");
    key("ctrl+z");
    EXPECT_EQ(Driver({"box"}), "foo");
    key("ctrl+y");
    EXPECT_EQ(Driver({"box"}), "foo bar");
    // Ctrl+Backspace deletes a word, Ctrl+Left moves over one.
    key("ctrl+BackSpace");
    EXPECT_EQ(Driver({"box"}), "foo ");
    type("b");
    key("ctrl+Left");
    type("x");
    EXPECT_EQ(Driver({"box"}), "foo xb");
    // A double click selects a word; one ending in '>' reaches back to its '<'.
    auto click_twice_at = [&](int index) {
        std::istringstream at(Driver({"box-point", std::to_string(index)}));
        int x = 0, y = 0;
        at >> x >> y;
        RunHost({"xdotool", "mousemove", std::to_string(x + 2), std::to_string(y + 4), "click",
                 "--repeat", "2", "--delay", "80", "1"},
                {{"DISPLAY", XDisplay()}});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Driver({"box-sel"});
    };
    Driver({"settext", "abc <foo|bar> d:\\x\\y"});
    EXPECT_EQ(click_twice_at(10), "4 13");
    EXPECT_EQ(click_twice_at(1), "0 3");
    EXPECT_EQ(click_twice_at(17), "17 18");
    // A coloured query with the popup open under its '@'.
    Driver({"settext", "<foo|bar> /size:>1mb d:\\docs\\ "});
    type("@m");
    ASSERT_EQ(popup("Music\tMovies"), "Music\tMovies");
    std::istringstream rect(Driver({"popup-rect"}));
    int px = 0, py = 0, pw = 0, ph = 0, bx = 0, by = 0, bw = 0, bh = 0;
    rect >> px >> py >> pw >> ph >> bx >> by >> bw >> bh;
    // Just right of the @ (unit 30): where the character after it begins.
    std::istringstream next(Driver({"box-point", "31"}));
    int nx = 0, ny = 0;
    next >> nx >> ny;
    EXPECT_NEAR(px, nx, 2);
    EXPECT_GT(px, bx + 100);
    EXPECT_GE(py, by + bh / 2);  // below the text
    EXPECT_LE(py, by + bh + 2);
    EXPECT_GE(pw, 60);
    EXPECT_GE(ph, 2 * 10);
    Screenshot("search-box-completion");
}

TEST_F(GuiE2E, ShowAllOffShowsReady) {
    SetSetting(u"Options", u"ShowAllItemsForEmptySearch", u"0");
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    EXPECT_EQ(Driver({"wait-status", "Ready", "30000"}), "Ready (Total 17 items)");
    EXPECT_EQ(Driver({"count"}), "0");
}

TEST_F(GuiE2E, SecondStartHandsItsTextOver) {
    auto first = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    Driver({"wait-status", "Found", "30000"});
    BackgroundProgram second(
        {WinePrefix::Win32Bin("Kavo_Gui.exe"), "--dbdir", dbdir_, "foo", "bar"});
    EXPECT_TRUE(second.Exited(30000));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_EQ(Driver({"windows"}), "1");
    EXPECT_EQ(Driver({"box"}), "foo bar");
    BackgroundProgram third({WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui", "a|b"});
    EXPECT_TRUE(third.Exited(30000));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Driver({"box"}), "a|b");
    // An existing folder with a space arrives quoted, with one space after it.
    const std::string folder = HostPath(db_dir_) + "Program Files";
    fs::create_directories(folder);
    BackgroundProgram fourth(
        {WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui", WinePath(folder)});
    EXPECT_TRUE(fourth.Exited(30000));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Driver({"box"}), "\"" + WinePath(folder) + "\" ");
    EXPECT_EQ(Driver({"windows"}), "1");
}

// A text longer than typing may fill (here 319 units ending in a negation) is searched whole,
// as it is shown and as `kavo find` searches it.
TEST_F(GuiE2E, ALongTextFromTheCommandLineIsSearchedAsShown) {
    std::vector<std::string> words = {"notepad"};
    for (int i = 0; i < 150; ++i)
        words.push_back("n");
    words.push_back("!notepad");
    std::string joined;
    for (const std::string& w : words)
        joined += (joined.empty() ? "" : " ") + w;
    ASSERT_GT(joined.size(), 300u);
    EXPECT_EQ(FindPaths(joined).size(), 0u);
    auto gui = StartGui(words);
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    EXPECT_EQ(Driver({"wait-status", "Found", "30000"}).substr(0, 13), "Found 0 items");
    EXPECT_EQ(Driver({"box"}), joined);
}

// The start at logon that setup offers (`gui --tray`): the window loads but stays hidden,
// with only its tray icon, whatever the tray settings say; a second such start does nothing.
TEST_F(GuiE2E, ATrayStartStaysHiddenInTheTray) {
    SetSetting(u"Options", u"CloseToTray", u"0");
    auto gui = StartGui({"--tray"});
    for (int i = 0; i < 100 && Driver({"windows"}) != "1"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(Driver({"windows"}), "1");
    EXPECT_EQ(Driver({"wait-status", "Found 17", "30000"}).substr(0, 8), "Found 17");
    EXPECT_EQ(Driver({"visible"}), "0");
    EXPECT_EQ(Driver({"box"}), "");
    BackgroundProgram again({WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui", "--tray"});
    EXPECT_TRUE(again.Exited(30000));
    EXPECT_EQ(Driver({"visible"}), "0");
    EXPECT_EQ(Driver({"windows"}), "1");
    Driver({"post", "0x4FD4"});  // the tray menu's Exit
    EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
}

// The global hotkey, pressed anywhere: the window comes out of the tray with the search box
// focused and its text selected; pressed again in front, it goes back to the tray.
TEST_F(GuiE2E, TheGlobalHotkeySummonsAndPutsAwayTheWindow) {
    SetSetting(u"Options", u"GlobalHotkey", u"Ctrl+Alt+K");
    SetSetting(u"Options", u"CloseToTray", u"1");
    SetSetting(u"Options", u"NoMinimizeNotification", u"1");
    auto gui = StartGui({"report"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 2 items", "30000"}).substr(0, 13), "Found 2 items");
    EXPECT_EQ(Driver({"status2"}), "");  // registered: nothing to say
    Driver({"close"});                   // to the tray
    // Showing a hidden window under Wine without a window manager takes over a second, more
    // on a loaded machine.
    auto visible_becomes = [&](const std::string& want, int tenths = 150) {
        for (int i = 0; i < tenths; ++i) {
            if (Driver({"visible"}) == want)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    ASSERT_TRUE(visible_becomes("0"));
    // The press goes to another window of the prefix with the X keyboard focus, as on a
    // desktop: a key pressed while no window of Wine has the focus never reaches Wine.
    BackgroundProgram other({WinePrefix::Win32Bin("kavo-guidriver.exe"), "focus-window", "120000"});
    bool summoned = false;
    for (int press = 0; press < 3 && !summoned; ++press) {
        for (int i = 0; i < 100; ++i) {
            if (RunHost({"xdotool", "search", "--name", "kavo-focus-window"},
                        {{"DISPLAY", XDisplay()}})
                    .exit_code == 0) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        RunHost({"xdotool", "search", "--name", "kavo-focus-window", "windowfocus", "%1", "sleep",
                 "0.1", "key", "ctrl+alt+k"},
                {{"DISPLAY", XDisplay()}});
        summoned = visible_becomes("1", 80);
    }
    ASSERT_TRUE(summoned);
    EXPECT_EQ(Driver({"focus"}), "box");
    // All of "report" selected (a rich edit counts its closing paragraph mark too).
    const std::string sel = Driver({"box-sel"});
    EXPECT_TRUE(sel == "0 6" || sel == "0 7") << sel;
    Screenshot("gui-global-hotkey");
    RunHost({"xdotool", "key", "ctrl+alt+k"}, {{"DISPLAY", XDisplay()}});
    EXPECT_TRUE(visible_becomes("0"));
    Driver({"post", "0x4FD4"});
    EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
}

// A hotkey another program holds is said once in the status bar.
TEST_F(GuiE2E, AGlobalHotkeyTakenElsewhereIsSaid) {
    SetSetting(u"Options", u"GlobalHotkey", u"Ctrl+Alt+K");
    BackgroundProgram holder(
        {WinePrefix::Win32Bin("kavo-guidriver.exe"), "hold-hotkey", "3", "75", "30000"});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 17", "30000"}).substr(0, 8), "Found 17");
    EXPECT_EQ(Driver({"status2"}), "The global hotkey Ctrl+Alt+K is taken by another program.");
}

TEST_F(GuiE2E, MultiInstanceOpensASecondWindow) {
    SetSetting(u"Options", u"MultiInstance", u"1");
    auto first = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    auto second = StartGui({"x"});
    for (int i = 0; i < 100 && Driver({"windows"}) != "2"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(Driver({"windows"}), "2");
}

TEST_F(GuiE2E, CloseSavesStateAndARestartRestoresIt) {
    {
        auto gui = StartGui();
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        Driver({"wait-status", "Found", "30000"});
        Driver({"settext", "report"});
        Driver({"wait-status", "Found 2", "20000"});
        Driver({"key", "40"});           // focus leaves the box: the search is remembered
        Driver({"key", "187", "ctrl"});  // Ctrl+= zooms in
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
        EXPECT_TRUE(gui->Exited(20000));
    }
    EXPECT_EQ(Setting(u"UIState", u"ZoomScale"), u"120");
    EXPECT_EQ(Setting(u"MRU", u"Item0"), u"report");
    const std::u16string placement = Setting(u"UIState", u"WindowPlacement");
    EXPECT_EQ(std::count(placement.begin(), placement.end(), u','), 4) << Utf16ToUtf8(placement);
    EXPECT_FALSE(Setting(u"UIState", u"Lv_DynColWidths").empty());
    EXPECT_GT(ParseLeadingInt64(Setting(u"Global", u"LastUIEndTime")),
              ParseLeadingInt64(Setting(u"Global", u"LastUIStartTime")) - 1);
    auto again = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    EXPECT_EQ(u"1," + placement.substr(2), Utf8ToUtf16(Driver({"placement"})));
}

TEST_F(GuiE2E, TrayCloseHidesAndExitSaves) {
    SetSetting(u"Options", u"CloseToTray", u"1");
    SetSetting(u"Options", u"NoMinimizeNotification", u"1");
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    Driver({"wait-status", "Found", "30000"});
    Driver({"close"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(Driver({"windows"}), "1");  // hidden, still there
    EXPECT_FALSE(gui->Exited(500));
    Driver({"post", "0x4FD4"});  // the tray menu's Exit
    EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
    EXPECT_FALSE(Setting(u"UIState", u"WindowPlacement").empty());
}

TEST_F(GuiE2E, ADatabaseChangedElsewhereIsReloadedOnOk) {
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 17", "30000"}).substr(0, 8), "Found 17");
    // Another process empties the database and tells every main window.
    wine_.Run("kavo.exe", {"--dbdir", dbdir_, "clean"});
    EXPECT_EQ(Driver({"messagebox", "20000"}), "Database changed, reload now?");
    Driver({"answer", "1"});
    EXPECT_EQ(Driver({"wait-status", "Found 0 items", "30000"}).substr(0, 13), "Found 0 items");
}

// A damaged database is said, with the offer to build it again, instead of showing as an
// empty one; a reload never puts a damaged database in place of a good one.
TEST_F(GuiE2E, ADamagedDatabaseIsSaidAndNeverReplacesAGoodOne) {
    const std::string frs = HostPath(db_dir_) + "kavo.frs";
    const std::string nrs = HostPath(db_dir_) + "kavo.nrs";
    std::string good_frs;
    {
        std::ifstream in(frs, std::ios::binary);
        good_frs.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    {
        auto gui = StartGui();
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        ASSERT_EQ(Driver({"wait-status", "Found 17", "30000"}).substr(0, 8), "Found 17");
        fs::resize_file(frs, 0);  // beside the good kavo.nrs
        Driver({"post", "4fc8"});
        EXPECT_EQ(Driver({"messagebox", "20000"}), "Database changed, reload now?");
        Driver({"answer", "1"});
        std::this_thread::sleep_for(std::chrono::seconds(3));
        Driver({"settext", "notepad"});
        EXPECT_EQ(Driver({"wait-status", "Found 2", "30000"}).substr(0, 7), "Found 2");
        Driver({"close"});
        Driver({"wait-gone", "20000"});
    }
    std::ofstream(frs, std::ios::binary) << good_frs;
    fs::resize_file(nrs, fs::file_size(nrs) / 2);
    auto gui = StartGui();
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    const std::string prompt = Driver({"messagebox", "30000"});
    EXPECT_EQ(prompt.rfind("The database is damaged (kavo.nrs", 0), 0u) << prompt;
    EXPECT_NE(prompt.find("Do you want to build it again now?"), std::string::npos) << prompt;
    Screenshot("gui-damaged-database");
    Driver({"answer", "7"});
    EXPECT_EQ(Driver({"count"}), "0");
}

// Names that would hide their form are shown as they are: a right-to-left override written
// out, a line feed as its picture (and one line in `kavo find`); a path too long for the
// path buffer shows its cut front as "…\\" in the list and in `kavo find` alike.
TEST_F(GuiE2E, NamesAndPathsThatHideTheirFormAreShownAsTheyAre) {
    test::TempFolder other;
    std::u16string deep = u"C:";
    for (int i = 0; i < 60; ++i) {
        deep += u"\\d" + Utf8ToUtf16(std::to_string(1000000000 + i)).substr(1);
    }
    const std::vector<test::Item> items = {
        {u"C:"},
        {u"C:\\rtl_\u202Etxt.exe", 10, 1000},
        {u"C:\\line\nfeed.txt", 5, 1000},
        {deep + u"\\deepfile.txt", 7, 1000},
    };
    ASSERT_GT(test::MakeDatabase(other.Path(), items)->RecordCount(), 0);
    const std::string dbdir = WinePath(HostPath(other));
    BackgroundProgram gui({WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir, "gui", "rtl_"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 1 items", "30000"}).substr(0, 13), "Found 1 items");
    EXPECT_EQ(Rows(1).at(0).substr(0, Rows(1).at(0).find('\t')), "rtl_<U+202E>txt.exe");
    EXPECT_EQ(Driver({"title"}).rfind("rtl_ - Kavo", 0), 0u);
    Driver({"settext", "feed"});
    ASSERT_EQ(Driver({"wait-status", "Found 1 items", "30000"}).substr(0, 13), "Found 1 items");
    EXPECT_EQ(Rows(1).at(0).substr(0, Rows(1).at(0).find('\t')), "line\u240Afeed.txt");
    Driver({"settext", "deepfile"});
    ASSERT_EQ(Driver({"wait-status", "Found 1 items", "30000"}).substr(0, 13), "Found 1 items");
    const std::string row = Rows(1).at(0);
    const std::string path_cell = row.substr(row.find('\t') + 1);
    EXPECT_EQ(path_cell.rfind("\u2026\\d", 0), 0u) << row;
    Screenshot("gui-hidden-forms");
    Driver({"close"});
    Driver({"wait-gone", "20000"});
    // kavo find: one line per path, the cut path marked in front.
    const RunResult r = wine_.Run("kavo.exe", {"--dbdir", dbdir, "find", "feed|deepfile"});
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    for (const std::string& line : lines) {
        if (line.find("deepfile.txt") != std::string::npos) {
            EXPECT_NE(line.rfind("d0", 0), 0u) << line;  // the mark, not the tail, first
            EXPECT_EQ(line.rfind("C:", 0), std::string::npos) << line;
        } else {
            EXPECT_EQ(line.rfind("C:\\line", 0), 0u) << line;
            EXPECT_NE(line.find("feed.txt"), std::string::npos) << line;
        }
    }
}

TEST_F(GuiE2E, HiddenItemsStayHiddenAcrossARestart) {
    {
        auto gui = StartGui({"notepad"});
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        ASSERT_EQ(Driver({"wait-status", "Found 2", "30000"}).substr(0, 7), "Found 2");
        Driver({"key", "40"});               // the first row selected in the list
        Driver({"post", "0x111", "40290"});  // Hide Selected Items
        EXPECT_EQ(Driver({"wait-status", "Found 1 items", "20000"}).substr(0, 13), "Found 1 items");
        EXPECT_TRUE(fs::exists(HostPath(db_dir_) + "kavo.hid"));
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
    }
    auto again = StartGui({"notepad"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    EXPECT_EQ(Driver({"wait-status", "Found 1 items", "30000"}).substr(0, 13), "Found 1 items");
}

// A hidden mark that cannot be written (here a folder stands where the file's replacement
// is written) is said in the status bar, not lost without a word.
TEST_F(GuiE2E, AHiddenMarkThatCannotBeSavedIsSaid) {
    fs::create_directories(HostPath(db_dir_) + "kavo.hid.tmp");
    auto gui = StartGui({"notepad"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    ASSERT_EQ(Driver({"wait-status", "Found 2", "30000"}).substr(0, 7), "Found 2");
    EXPECT_EQ(Driver({"status2"}), "");
    Driver({"key", "40"});
    Driver({"post", "0x111", "40290"});  // Hide Selected Items
    EXPECT_EQ(Driver({"wait-status", "Found 1 items", "20000"}).substr(0, 13), "Found 1 items");
    EXPECT_EQ(Driver({"status2"}).rfind("The hidden marks could not be saved", 0), 0u)
        << Driver({"status2"});
    EXPECT_FALSE(fs::exists(HostPath(db_dir_) + "kavo.hid"));
    Screenshot("gui-hidden-mark-not-saved");
}

TEST_F(GuiE2E, BuildLockHeldGivesTheMessageAndNoWindow) {
    std::string folder = dbdir_;
    for (char& c : folder) {
        if (c == '\\')
            c = '/';
    }
    const std::string name = "Global\\" + folder + "|KAVO_BUILD";
    BackgroundProgram holder(
        {WinePrefix::Win32Bin("kavo-guidriver.exe"), "hold-mutex", name, "30000"});
    std::this_thread::sleep_for(std::chrono::seconds(2));
    auto gui = StartGui();
    EXPECT_EQ(Driver({"messagebox", "30000"}),
              "Kavo build in progress, please run GUI few seconds later.");
    EXPECT_EQ(Driver({"windows"}), "0");
    Driver({"answer", "1"});
    EXPECT_TRUE(gui->Exited(20000));
}

// A second start while the first waits at its start prompt waits for the first's window and
// hands its text over; it is not lost.
TEST_F(GuiE2E, ASecondStartWaitsForTheFirstAtItsStartPrompt) {
    SetSetting(u"Global", u"LastUIStartTime", u"200");
    SetSetting(u"Global", u"LastUIEndTime", u"100");
    auto gui = StartGui();
    EXPECT_NE(Driver({"messagebox", "30000"}).find("didn't shutdown correctly"), std::string::npos);
    BackgroundProgram second(
        {WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui", "Makefile"});
    EXPECT_FALSE(second.Exited(3000));  // waiting, not gone
    Driver({"answer", "7"});
    ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
    EXPECT_TRUE(second.Exited(30000));
    EXPECT_EQ(Driver({"wait-status", "Found 1 items", "30000"}).substr(0, 13), "Found 1 items");
    EXPECT_EQ(Driver({"box"}), "Makefile");
    EXPECT_EQ(Driver({"windows"}), "1");
}

TEST_F(GuiE2E, StartPromptsDoWhatTheirButtonsSay) {
    // An unclean end last time: No starts on the database as it is.
    SetSetting(u"Global", u"LastUIStartTime", u"200");
    SetSetting(u"Global", u"LastUIEndTime", u"100");
    {
        auto gui = StartGui();
        EXPECT_NE(Driver({"messagebox", "30000"}).find("didn't shutdown correctly"),
                  std::string::npos);
        Driver({"answer", "7"});
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        EXPECT_EQ(Driver({"wait-status", "Found 17", "30000"}).substr(0, 8), "Found 17");
        Driver({"close"});
        Driver({"wait-gone", "20000"});
    }
    // Cancel ends without a window and without touching the database.
    SetSetting(u"Global", u"LastUIStartTime", u"300");
    SetSetting(u"Global", u"LastUIEndTime", u"100");
    {
        auto gui = StartGui();
        Driver({"messagebox", "30000"});
        Driver({"answer", "2"});
        EXPECT_TRUE(gui->Exited(20000));
        EXPECT_EQ(Driver({"windows"}), "0");
        EXPECT_TRUE(fs::exists(HostPath(db_dir_) + "kavo.frs"));
    }
    // A database of another format: Cancel keeps its files, OK cleans them.
    SetSetting(u"Global", u"LastUIEndTime", u"400");
    {
        std::fstream frs(HostPath(db_dir_) + "kavo.frs",
                         std::ios::in | std::ios::out | std::ios::binary);
        const char v3[4] = {0, 3, 0, 0};
        frs.write(v3, 4);
    }
    {
        auto gui = StartGui();
        EXPECT_NE(Driver({"messagebox", "30000"}).find("incompatible"), std::string::npos);
        Driver({"answer", "2"});
        EXPECT_TRUE(gui->Exited(20000));
        EXPECT_TRUE(fs::exists(HostPath(db_dir_) + "kavo.frs"));
    }
    {
        auto gui = StartGui();
        Driver({"messagebox", "30000"});
        Driver({"answer", "1"});
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        EXPECT_FALSE(fs::exists(HostPath(db_dir_) + "kavo.frs"));
        EXPECT_FALSE(fs::exists(HostPath(db_dir_) + "kavo.nrs"));
    }
}

// Without database files the window offers to build them after its first search: No
// leaves the folder as it is, Yes builds every drive.
TEST_F(GuiE2E, AnEmptyDatabaseIsBuiltWhenTheUserSaysSo) {
    const std::string frs = HostPath(db_dir_) + "kavo.frs";
    const std::string nrs = HostPath(db_dir_) + "kavo.nrs";
    auto wait_for_database = [&](int ms) {
        for (int waited = 0; waited < ms; waited += 100) {
            if (fs::exists(frs) && fs::exists(nrs)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    };
    fs::remove(frs);
    fs::remove(nrs);
    {
        auto gui = StartGui();
        EXPECT_NE(Driver({"messagebox", "30000"}).find("Database is empty"), std::string::npos);
        Driver({"answer", "7"});
        EXPECT_FALSE(wait_for_database(2000));
        Driver({"close"});
        Driver({"wait-gone", "20000"});
    }
    {
        auto gui = StartGui();
        EXPECT_NE(Driver({"messagebox", "30000"}).find("Database is empty"), std::string::npos);
        Driver({"answer", "6"});
        EXPECT_TRUE(wait_for_database(60000));
        Driver({"close"});
        Driver({"wait-gone", "20000"});
    }
}

// A crash of the window (a thread started in it where no code is): the report with the
// last search and the dump are left in the database folder, and the next start offers to
// clean the database; a window closed normally leaves no such offer.
TEST_F(GuiE2E, ACrashLeavesItsReportAndTheNextStartOffersToClean) {
    // Wine's debugger would otherwise keep the crashed process behind a dialog.
    ASSERT_EQ(wine_.Run("kavo-crashdriver.exe", {"quiet-crashes"}).out, "ok\n");
    const std::string home = HostPath(db_dir_);
    auto report = [&](const std::string& search) {
        return "--------------- gui crashed ---------------\n-- kavo info --\n"
               "Kavo version: 4.4.0, 32 bit\nKavo home: " +
               dbdir_ + "\nPortable: N\n-- Search info --\nLast search: " + search + "\n";
    };
    auto bytes = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    // The report is UTF-8 behind its byte-order mark.
    auto text = [&](const std::string& path) {
        const std::string t = Unix(bytes(path));
        return t.rfind("\xEF\xBB\xBF", 0) == 0 ? t.substr(3) : "(no byte-order mark) " + t;
    };
    auto size = [](const std::string& path) {
        std::error_code ec;
        const auto n = fs::file_size(path, ec);
        return ec ? 0 : n;
    };
    const auto offer = [this] {
        return Driver({"messagebox", "30000"}).find("didn't shutdown correctly") !=
               std::string::npos;
    };
    {
        auto gui = StartGui();
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        ASSERT_EQ(Driver({"wait-status", "Found 17", "30000"}).substr(0, 8), "Found 17");
        XKeys(Driver({"x-focus-target"}), {"type", "--delay", "40", "report"});
        ASSERT_EQ(Driver({"wait-status", "Found 2 items", "20000"}).substr(0, 13), "Found 2 items");
        EXPECT_EQ(wine_.Run("kavo-crashdriver.exe", {"crash", "60000"}).out, "ended c0000005\n");
        EXPECT_TRUE(gui->Exited(20000));
    }
    EXPECT_EQ(text(home + "kavo.gui.log"), report("report"));
    // The dump holds the exception: its code and the address where the thread started.
    const std::string dump = bytes(home + "kavo.gui.mini.dmp");
    auto word = [&](size_t at) -> uint32_t {
        uint32_t v = 0;
        if (at + 4 <= dump.size())
            std::memcpy(&v, dump.data() + at, 4);
        return v;
    };
    ASSERT_EQ(dump.substr(0, 4), "MDMP");
    uint32_t exception = 0;
    for (uint32_t i = 0; i < word(8); ++i) {
        const size_t entry = word(12) + i * 12;
        if (word(entry) == 6)  // the exception stream
            exception = word(entry + 8);
    }
    ASSERT_NE(exception, 0u);
    EXPECT_EQ(word(exception + 8), 0xC0000005u);  // access violation
    EXPECT_EQ(word(exception + 24), 0x10u);       // at the thread's start address
    EXPECT_FALSE(fs::exists(home + "kavo.gui.max.dmp"));
    {
        auto gui = StartGui();
        EXPECT_TRUE(offer());
        Screenshot("gui-crash-prompt");
        Driver({"answer", "7"});  // No: the database stays
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        EXPECT_EQ(Driver({"wait-status", "Found 17", "30000"}).substr(0, 8), "Found 17");
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
        EXPECT_TRUE(gui->Exited(20000));
    }
    // _MAX_DMP asks for the full dump. Wine writes one at a few megabytes a second (hundreds
    // of megabytes for this process): it is seen begun, after the report, and the process
    // is then ended.
    std::ofstream(home + "_MAX_DMP").close();
    {
        auto gui = StartGui({"notepad"});
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        EXPECT_EQ(Driver({"messagebox", "1"}), "none");  // the last end was clean
        ASSERT_EQ(Driver({"wait-status", "Found 2", "30000"}).substr(0, 7), "Found 2");
        wine_.Run("kavo-crashdriver.exe", {"crash", "1000"});
        for (int i = 0; i < 300 && size(home + "kavo.gui.max.dmp") == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_GT(size(home + "kavo.gui.max.dmp"), 0u);
        EXPECT_EQ(text(home + "kavo.gui.log"), report("notepad"));
        gui->Kill();
    }
    {
        auto gui = StartGui();
        EXPECT_TRUE(offer());
        Driver({"answer", "6"});  // Yes: cleaned
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        EXPECT_FALSE(fs::exists(home + "kavo.frs"));
        EXPECT_FALSE(fs::exists(home + "kavo.nrs"));
    }
}

TEST_F(GuiE2E, TheLauncherSaysWhenKavoIsMissing) {
    test::TempFolder alone;
    const std::string launcher = HostPath(alone) + "Kavo_Gui.exe";
    fs::copy_file(WinePrefix::Win32Bin("Kavo_Gui.exe"), launcher);
    BackgroundProgram gui({launcher});
    EXPECT_EQ(Driver({"messagebox", "30000", "Kavo_Gui"}), "Failed to execute kavo.exe");
    Driver({"answer", "1", "Kavo_Gui"});
    EXPECT_TRUE(gui.Exited(20000));
}

// A command line too long to pass on is said as such, not as a missing kavo.exe.
TEST_F(GuiE2E, TheLauncherSaysWhenItsCommandLineIsTooLong) {
    BackgroundProgram gui({WinePrefix::Win32Bin("Kavo_Gui.exe"), std::string(600, 'x')});
    EXPECT_EQ(Driver({"messagebox", "30000", "Kavo_Gui"}).rfind("The command line is too long", 0),
              0u);
    Driver({"answer", "1", "Kavo_Gui"});
    EXPECT_TRUE(gui.Exited(20000));
    EXPECT_EQ(Driver({"windows"}), "0");
}

}  // namespace
}  // namespace kavo::e2e
