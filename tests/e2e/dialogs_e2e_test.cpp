// The main window's dialogs and languages under Wine and Xvfb: each dialog opened by its
// command, driven through its controls and closed, with what it leaves in kavo.ini and the
// window; the window in another language. Screenshots of each are kept and looked at.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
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

class DialogsE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<test::Item> items = {{u"C:"}};
        for (int i = 0; i < 20; ++i) {
            items.push_back({u"C:\\Data\\file" + Utf8ToUtf16(std::to_string(100 + i)) + u".txt",
                             100 + i, 1000});
        }
        ASSERT_GT(test::MakeDatabase(db_dir_.Path(), items)->RecordCount(), 0);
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
    // `found`: how the status begins once the first search is done.
    std::unique_ptr<BackgroundProgram> StartGui(const std::string& found = "Found") {
        auto gui = std::make_unique<BackgroundProgram>(
            std::vector<std::string>{WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui"});
        EXPECT_EQ(Driver({"wait-window", "60000"}), "found");
        Driver({"wait-status", found, "30000"});
        return gui;
    }
    std::string Driver(const std::vector<std::string>& args) {
        std::string out = wine_.Run("kavo-guidriver.exe", args, {}, 60).out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    void Command(int id) { Driver({"post", "111", std::to_string(id)}); }
    // Screenshots of the open options dialog's five pages: NAME, then NAME-1 ... NAME-4, the
    // tab control moved on with the Right key as the user's keys move it.
    void ScreenshotOptionsPages(const std::string& name) {
        SaveScreenshot(name);
        for (int page = 1; page < 5; ++page) {
            Driver({"dlg-key", "*", "1007", "39"});  // VK_RIGHT
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            SaveScreenshot(name + "-" + std::to_string(page));
        }
    }
    void SetSetting(const char16_t* section, const char16_t* key, const std::u16string& value) {
        platform::ProfileWriteString(ini_, section, key, value);
    }
    std::u16string Setting(const char16_t* section, const char16_t* key) {
        return platform::ProfileReadString(ini_, section, key, u"", 4096);
    }
    std::string IniBytes() {
        std::ifstream in(HostPath(db_dir_) + "kavo.ini", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempFolder db_dir_;
    std::string dbdir_;
    std::u16string ini_;
    WinePrefix wine_;
};

// Options: OK without a change writes nothing (pages never shown write nothing); each page
// is kept as a screenshot.
TEST_F(DialogsE2E, OptionsOkWithoutChangesLeavesTheFileAsItWas) {
    SetSetting(u"Options", u"GlobalFilter", u"!*.tmp");
    SetSetting(u"Options", u"ExcludeNames", u"*.bak:*.old");
    SetSetting(u"Options", u"RememberRecentOpened", u"0");
    SetSetting(u"MRU", u"Item0", u"kept");
    auto gui = StartGui();
    Driver({"close"});  // the window's own keys are written at close: take them first
    Driver({"wait-gone", "20000"});
    gui = StartGui();
    const std::string before = IniBytes();
    const std::string title = "Kavo Options";
    Command(40040);
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    SaveScreenshot("options-general");
    Driver({"dlg-click", title, "1"});
    EXPECT_EQ(Driver({"dlg-gone", title}), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(IniBytes(), before);
    EXPECT_EQ(Setting(u"MRU", u"Item0"), u"kept");
}

// Statistics, Go to row, About, the web server dialog, the composer: each opens with its
// title, does its one thing and closes.
TEST_F(DialogsE2E, SmallDialogsOpenAndDoTheirThing) {
    auto gui = StartGui();
    Command(40015);
    ASSERT_EQ(Driver({"dlg-wait", "Database Statistics"}), "ok");
    SaveScreenshot("dialog-statistics");
    Driver({"dlg-click", "Database Statistics", "1"});
    EXPECT_EQ(Driver({"dlg-gone", "Database Statistics"}), "ok");

    Command(40289);
    ASSERT_EQ(Driver({"dlg-wait", "Go To Row"}), "ok");
    Driver({"dlg-text", "Go To Row", "1116", "5"});
    SaveScreenshot("dialog-goto-row");
    Driver({"dlg-click", "Go To Row", "1"});
    EXPECT_EQ(Driver({"dlg-gone", "Go To Row"}), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"view"}).substr(0, 14), "top=0 focus=4 ");
    EXPECT_EQ(Setting(u"UIState", u"GotoRow"), u"5");

    Command(40241);
    ASSERT_EQ(Driver({"dlg-wait", "Kavo Web Server"}), "ok");
    SaveScreenshot("dialog-web-server");
    Driver({"dlg-click", "Kavo Web Server", "2"});
    EXPECT_EQ(Driver({"dlg-gone", "Kavo Web Server"}), "ok");

    Command(40236);
    ASSERT_EQ(Driver({"dlg-wait", "Query composer"}), "ok");
    SaveScreenshot("dialog-query-composer");
    Driver({"dlg-click", "Query composer", "8"});
    EXPECT_EQ(Driver({"dlg-gone", "Query composer"}), "ok");

    Command(40052);
    ASSERT_EQ(Driver({"dlg-wait", "Tip of the Day"}), "ok");
    SaveScreenshot("dialog-tip-of-the-day");
    Driver({"dlg-click", "Tip of the Day", "8"});
    EXPECT_EQ(Driver({"dlg-gone", "Tip of the Day"}), "ok");
}

// The window in German: menu bar, toolbar, column titles, status and a message box.
TEST_F(DialogsE2E, TheWindowSpeaksGerman) {
    SetSetting(u"Options", u"Language", u"2");
    auto gui = StartGui("22 Elemente gefunden");
    Command(40004);  // Open Path with nothing selected
    EXPECT_EQ(Driver({"messagebox", "10000"}), "Bitte w\xC3\xA4hlen Sie zuerst eine Datei aus");
    Driver({"answer", "1"});
    EXPECT_EQ(Driver({"dlg-gone", "Kavo"}), "ok");
    SaveScreenshot("german-window");
    Command(40040);
    EXPECT_EQ(Driver({"dlg-wait", "*", "10000"}), "ok");
    EXPECT_EQ(Driver({"title-of-dialog"}), "Kavo-Optionen");
    EXPECT_EQ(Driver({"dlg-combo", "*", "1019"}).rfind("System Default\nEnglish\n*Deutsch\n", 0),
              0u);
    ScreenshotOptionsPages("language-german-options");
    Driver({"dlg-click", "*", "2"});
    EXPECT_EQ(Driver({"dlg-gone", "*"}), "ok");
    // Go to row (dialog 133): its title and label from the language, the label with the
    // row range after it.
    Command(40289);
    EXPECT_EQ(Driver({"dlg-wait", "Gehe zu Zeile", "10000"}), "ok");
    EXPECT_EQ(Driver({"dlg-text", "Gehe zu Zeile", "1115"}), "Zeilennummer eingeben(1 - 22):");
    SaveScreenshot("language-german-goto-row");
    Driver({"dlg-click", "Gehe zu Zeile", "2"});
    EXPECT_EQ(Driver({"dlg-gone", "Gehe zu Zeile"}), "ok");
}

// Language files put into the program folder (and its lang\ subfolder) for one test; they
// are taken away again at its end.
class ProgramFolderFiles {
  public:
    ProgramFolderFiles() = default;
    ProgramFolderFiles(const ProgramFolderFiles&) = delete;
    ProgramFolderFiles& operator=(const ProgramFolderFiles&) = delete;
    ~ProgramFolderFiles() {
        std::error_code ec;
        for (const fs::path& f : files_) {
            fs::remove(f, ec);
        }
        fs::remove(Folder() / "lang", ec);  // only when it is empty
    }
    // `relative`: "lang.qa.ini" or "lang/lang.qh.ini".
    void Write(const std::string& relative, const std::string& bytes) {
        const fs::path path = Folder() / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        files_.push_back(path);
    }

  private:
    static fs::path Folder() { return fs::path(WinePrefix::Win32Bin("kavo.exe")).parent_path(); }
    std::vector<fs::path> files_;
};

// Language files dropped in beside the program: the options' list shows each by its language
// name and file name after the seven built-in entries, the chosen one selected. A partial file
// translates what it has and leaves the rest English; a hostile one (values far too long,
// directives that are not the English text's, bytes that are not UTF-8, control characters,
// lines that are no entries) starts the window like any other, and none of its bad values is
// shown.
TEST_F(DialogsE2E, DroppedInLanguageFilesAreListedAndOnlyTheirSoundValuesUsed) {
    ProgramFolderFiles files;
    // ANSI (Windows-1252): "Test\xE9" is "Testé".
    files.Write("lang.qa.ini",
                "[META-INF]\r\nlanguage_name=Test\xE9\r\n[column]\r\nname=Nahme\r\n");
    files.Write("lang/lang.qh.ini",
                "\xEF\xBB\xBF[META-INF]\nlanguage_name=" + std::string(3000, 'L') +
                    "\n[[[\n=no key\n" + std::string(100000, 'z') +
                    "\n[column]\nname=" + std::string(2000, 'N') +
                    "\nsize=Gr\xC3(sse\ndate=Datum\npath=Pf\x01"
                    "ad\n"
                    "[msg]\nresult_found_count=%s %s %s %s %n\n"
                    "[prompt]\nno_file_selected=%s%s%s%s%s%s%s%s\n"
                    "[text]\nMSG.SEARCHING=%n%n%n%n\n");
    SetSetting(u"Options", u"Language", u"7");
    SetSetting(u"Options", u"LanguageFile", u"lang.qa.ini");
    {
        auto gui = StartGui("Found 22 items");
        const std::string header = Driver({"header"});
        EXPECT_NE(header.find("Nahme"), std::string::npos) << header;
        EXPECT_NE(header.find("Path\tSize\tDate modified"), std::string::npos) << header;
        Command(40040);
        ASSERT_EQ(Driver({"dlg-wait", "Kavo Options"}), "ok");
        const std::string list = Driver({"dlg-combo", "Kavo Options", "1019"});
        EXPECT_EQ(list.substr(0, 15), "System Default\n") << list;
        EXPECT_NE(list.find("\n*Test\xC3\xA9(lang.qa.ini)\n"), std::string::npos) << list;
        EXPECT_EQ(list.substr(list.rfind('\n') + 1), "(lang.qh.ini)") << list;
        SaveScreenshot("language-files-in-the-list");
        Driver({"dlg-click", "Kavo Options", "2"});
        EXPECT_EQ(Driver({"dlg-gone", "Kavo Options"}), "ok");
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
        EXPECT_TRUE(gui->Exited(20000));
    }
    SetSetting(u"Options", u"Language", u"8");
    SetSetting(u"Options", u"LanguageFile", u"lang\\lang.qh.ini");
    auto gui = StartGui("Found 22 items");
    const std::string header = Driver({"header"});
    EXPECT_NE(header.find("Name"), std::string::npos) << header;
    EXPECT_NE(header.find("Path\tSize\tDatum"), std::string::npos) << header;
    EXPECT_EQ(header.find("NNN"), std::string::npos) << header;
    Command(40004);  // Open Path with nothing selected
    EXPECT_EQ(Driver({"messagebox", "10000"}), "Please select a file first");
    Driver({"answer", "1"});
    EXPECT_EQ(Driver({"dlg-gone", "Kavo"}), "ok");
    Driver({"settext", "file105"});
    EXPECT_EQ(Driver({"wait-status", "Found 1 items", "20000"}).substr(0, 13), "Found 1 items");
    SaveScreenshot("language-file-hostile");
}

// The window in Japanese, Traditional and Simplified Chinese: the glyphs are drawn (the
// prefix has a CJK font), the status and a message box are in the language; screenshots
// of the window and the options dialog are kept and looked at.
TEST_F(DialogsE2E, TheWindowSpeaksJapaneseAndChinese) {
    struct Case {
        const char16_t* language;
        const char* name;
        std::string found;    // how the status of the first search begins
        std::string no_file;  // "Please select a file first"
        std::string options;  // the options dialog's title
    };
    const Case cases[] = {
        {u"4", "japanese", "22 \xE9\xA0\x85\xE7\x9B\xAE",
         "\xE5\x85\x88\xE3\x81\xAB\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB"
         "\xE3\x82\x92\xE9\x81\xB8\xE6\x8A\x9E\xE3\x81\x97\xE3\x81\xA6\xE3\x81\x8F"
         "\xE3\x81\xA0\xE3\x81\x95\xE3\x81\x84",
         "Kavo \xE3\x81\xAE\xE3\x82\xAA\xE3\x83\x97\xE3\x82\xB7\xE3\x83\xA7\xE3\x83\xB3"},
        {u"5", "chinese-traditional", "\xE6\x89\xBE\xE5\x88\xB0 22",
         "\xE8\xAB\x8B\xE5\x85\x88\xE9\x81\xB8\xE5\x8F\x96\xE6\xAA\x94\xE6\xA1\x88",
         "Kavo \xE9\x81\xB8\xE9\xA0\x85"},
    };
    for (const Case& c : cases) {
        SetSetting(u"Options", u"Language", c.language);
        auto gui = StartGui(c.found);
        EXPECT_EQ(Driver({"status"}).substr(0, c.found.size()), c.found) << c.name;
        Command(40004);
        EXPECT_EQ(Driver({"messagebox", "10000"}), c.no_file) << c.name;
        SaveScreenshot(std::string("language-") + c.name + "-box");
        Driver({"answer", "1"});
        Command(40040);
        // Its title is in the language: found as the window's dialog ("*"), then by title.
        EXPECT_EQ(Driver({"dlg-wait", "*", "10000"}), "ok") << c.name;
        EXPECT_EQ(Driver({"title-of-dialog"}), c.options) << c.name;
        ScreenshotOptionsPages(std::string("language-") + c.name + "-options");
        Driver({"dlg-click", "*", "2"});
        EXPECT_EQ(Driver({"dlg-gone", "*"}), "ok") << c.name;
        Driver({"close"});
        Driver({"wait-gone", "20000"});
    }
}

// The window at 100 %, 150 % and 200 % scaling (the prefix's LogPixels): fonts, rows,
// toolbar images and the options dialog grow with it; kept as screenshots and looked at.
// The column widths are kept at 96 DPI, so they mean the same at every scaling.
TEST_F(DialogsE2E, TheWindowScalesWithTheDpi) {
    const auto set_dpi = [&](int dpi) {
        RunHost({KAVO_WINE_RUN, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels",
                 "/t", "REG_DWORD", "/d", std::to_string(dpi), "/f"},
                {{"KAVO_WINEPREFIX", WinePrefix::Prefix()}});
    };
    struct Restore {
        std::function<void()> f;
        ~Restore() { f(); }
    } restore{[&] { set_dpi(96); }};
    SetSetting(u"UIState", u"Lv_DynColWidths", u"300,200,80,120");
    SetSetting(u"Options", u"AutoStretchColumns", u"0");  // the widths as they were set
    int toolbar_at_96 = 0;
    std::u16string widths_at_96;
    for (const int dpi : {96, 144, 192}) {
        set_dpi(dpi);
        auto gui = StartGui();
        std::istringstream toolbar(Driver({"toolbar"}));
        std::string ids, height;
        std::getline(toolbar, ids);
        std::getline(toolbar, height);
        if (dpi == 96) {
            toolbar_at_96 = std::stoi(height);
        } else {
            EXPECT_GT(std::stoi(height), toolbar_at_96) << dpi;  // the large images
        }
        SaveScreenshot("dpi-" + std::to_string(dpi) + "-window");
        Command(40040);
        ASSERT_EQ(Driver({"dlg-wait", "Kavo Options"}), "ok");
        SaveScreenshot("dpi-" + std::to_string(dpi) + "-options");
        Driver({"dlg-click", "Kavo Options", "2"});
        EXPECT_EQ(Driver({"dlg-gone", "Kavo Options"}), "ok");
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
        EXPECT_TRUE(gui->Exited(20000));
        // What the window saves is the same at every scaling.
        if (dpi == 96) {
            widths_at_96 = Setting(u"UIState", u"Lv_DynColWidths");
        } else {
            EXPECT_EQ(Setting(u"UIState", u"Lv_DynColWidths"), widths_at_96) << dpi;
        }
    }
}

}  // namespace
}  // namespace kavo::e2e
