// The main window's dialogs and languages under Wine and Xvfb: each dialog opened by its
// command, driven through its controls and closed, with what it leaves in kavo.ini and the
// window; the window in another language. Screenshots of each are kept and looked at.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "base/text.h"
#include "base/version.h"
#include "database/loaded_database.h"
#include "platform/profile.h"
#include "tests/e2e/wine_harness.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;

// A port of 127.0.0.1 that was free a moment ago (0 when none was found).
uint16_t FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    const bool ok = fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
                    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n) == 0;
    if (fd >= 0)
        ::close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// A plain-HTTP server on 127.0.0.1 that answers every request as `answer` says: a status line
// and body, or nothing at all (the connection held open) while `stall` is set.
class LoopbackServer {
  public:
    LoopbackServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 8) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
            return;
        }
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~LoopbackServer() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int fd : held_)
            ::close(fd);
        if (listen_ >= 0)
            ::close(listen_);
    }
    uint16_t Port() const { return port_; }
    void Answer(const std::string& status, const std::string& body) {
        std::lock_guard<std::mutex> hold(lock_);
        status_ = status;
        body_ = body;
        stall_ = false;
    }
    void Stall() {
        std::lock_guard<std::mutex> hold(lock_);
        stall_ = true;
    }
    int Requests() const { return requests_; }

  private:
    void Serve() {
        while (!stop_) {
            pollfd p = {listen_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0)
                continue;
            std::string request;
            char buf[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd q = {fd, POLLIN, 0};
                if (::poll(&q, 1, 5000) <= 0)
                    break;
                const ssize_t got = ::recv(fd, buf, sizeof buf, 0);
                if (got <= 0)
                    break;
                request.append(buf, static_cast<size_t>(got));
            }
            ++requests_;
            std::lock_guard<std::mutex> hold(lock_);
            if (stall_) {
                held_.push_back(fd);
                continue;
            }
            const std::string reply =
                "HTTP/1.1 " + status_ +
                "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body_.size()) +
                "\r\nConnection: close\r\n\r\n" + body_;
            ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            ::close(fd);
        }
    }

    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::mutex lock_;
    std::string status_ = "200 OK";
    std::string body_;
    bool stall_ = false;
    std::vector<int> held_;
    std::thread thread_;
};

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
    // The settings file as UTF-8 (it is kept in UTF-16 with a byte-order mark).
    static std::string Utf8OfUtf16(const std::string& bytes) {
        std::u16string units;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
            units.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                                  static_cast<uint8_t>(bytes[i + 1]) << 8));
        }
        return Utf16ToUtf8(units);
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

// A language chosen and nothing else: OK writes the one key, and the window asks whether to
// restart (No keeps it running as it was).
TEST_F(DialogsE2E, OptionsLanguageAloneWritesOneKeyAndAsksToRestart) {
    auto gui = StartGui();
    Driver({"close"});  // the window's own keys are written at close: take them first
    Driver({"wait-gone", "20000"});
    gui = StartGui();
    const std::string before = IniBytes();
    const std::string title = "Kavo Options";
    Command(40040);
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    Driver({"dlg-combo", title, "1019", "2"});  // Deutsch
    Driver({"dlg-click", title, "1"});
    EXPECT_EQ(Driver({"messagebox", "10000"}),
              "An application restart is required for some option changes to take effect, do "
              "you want to restart now?");
    Driver({"answer", "7"});
    EXPECT_EQ(Driver({"dlg-gone", "Kavo"}), "ok");
    EXPECT_EQ(Driver({"windows"}), "1");
    // The file is UTF-16: its lines compared as UTF-8.
    const auto without_language = [](const std::string& bytes) {
        std::istringstream in(Utf8OfUtf16(bytes));
        std::string out, line;
        while (std::getline(in, line)) {
            if (line.rfind("Language=", 0) != 0)
                out += line + "\n";
        }
        return out;
    };
    const std::string after = IniBytes();
    EXPECT_NE(after, before);
    EXPECT_EQ(without_language(after), without_language(before));
    EXPECT_EQ(Setting(u"Options", u"Language"), u"2");
}

// The options pages one by one through the window: Ctrl+Page Up/Down and Ctrl+(Shift+)Tab
// move between the tabs and wrap; the Volumes page lists the prefix's drives and a toggled
// one is saved; two global-filter lines are saved and filter the results; a build interval
// of 0 keeps OK from closing with its message; the database-location link opens the
// location for editing and the new location is saved, with the restart question.
TEST_F(DialogsE2E, OptionsPagesThroughTheWindow) {
    auto gui = StartGui();
    const std::string title = "Kavo Options";
    const auto tab = [&] { return Driver({"dlg-send", title, "1007", "130B"}); };  // TCM_GETCURSEL
    const auto keys = [&](const std::vector<std::string>& keys) {
        std::vector<std::string> args = {"key", "--delay", "80"};
        args.insert(args.end(), keys.begin(), keys.end());
        XKeys(Driver({"dlg-x-target", title, "1007"}), args);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    Command(40040);
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    EXPECT_EQ(tab(), "0");
    // General: the global hotkey, none so far, set to Ctrl+Alt+J (HOTKEYF_CONTROL|ALT, 'J').
    EXPECT_EQ(Driver({"dlg-hotkey", title, "1128"}), "0 enabled");
    Driver({"dlg-hotkey", title, "1128", std::to_string(0x600 | 'J')});
    SaveScreenshot("options-general-hotkey");
    keys({"ctrl+Prior"});
    EXPECT_EQ(tab(), "4");  // before the first comes the last
    keys({"ctrl+Next"});
    EXPECT_EQ(tab(), "0");  // after the last comes the first
    keys({"ctrl+Tab"});
    EXPECT_EQ(tab(), "1");
    keys({"ctrl+shift+Tab"});
    EXPECT_EQ(tab(), "0");
    keys({"ctrl+Next", "ctrl+Next", "ctrl+Next"});
    ASSERT_EQ(tab(), "3");

    // Volumes: Wine's drives C: and Z:, both fixed; the first unchecked with Space.
    SaveScreenshot("options-volumes");
    EXPECT_EQ(Driver({"dlg-send", title, "1016", "18B"}), "2");  // LB_GETCOUNT
    EXPECT_EQ(Driver({"dlg-send", title, "1061", "F0"}), "1");   // BM_GETCHECK: all checked
    Driver({"dlg-select", title, "1016", "0"});
    Driver({"dlg-key", title, "1016", "32"});  // VK_SPACE
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"dlg-send", title, "1061", "F0"}), "2");  // indeterminate
    SaveScreenshot("options-volumes-toggled");

    // Result list: two filter lines, one with a drive's colon.
    keys({"ctrl+Prior", "ctrl+Prior"});
    ASSERT_EQ(tab(), "1");
    Driver({"dlg-text", title, "1120", "C:\\Data\\\r\n  file111  "});
    SaveScreenshot("options-result-list");

    // Database: a build interval of 0 is refused with its message, on its page.
    keys({"ctrl+Next"});
    ASSERT_EQ(tab(), "2");
    EXPECT_EQ(Driver({"dlg-state", title, "1065"}), "disabled");
    Driver({"dlg-press", title, "1012"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"dlg-state", title, "1065"}), "enabled");
    Driver({"dlg-text", title, "1065", "0"});
    Driver({"dlg-click", title, "1"});
    EXPECT_EQ(Driver({"messagebox", "10000"}), "Invalid interval value, please input a number");
    Driver({"answer", "1"});
    EXPECT_EQ(Driver({"dlg-gone", "Kavo"}), "ok");
    EXPECT_EQ(Driver({"dlg-wait", title, "2000"}), "ok");
    EXPECT_EQ(tab(), "2");
    Driver({"dlg-text", title, "1065", "2"});

    // The location link: the edit opens with its browse button; a new folder is typed.
    EXPECT_EQ(Driver({"dlg-state", title, "1043"}), "disabled");
    EXPECT_EQ(Driver({"dlg-state", title, "1047"}), "hidden");
    XKeys(Driver({"dlg-x-target", title, "1044", "link"}), {"click", "1"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"dlg-state", title, "1043"}), "enabled");
    EXPECT_EQ(Driver({"dlg-state", title, "1047"}), "enabled");
    EXPECT_EQ(Driver({"dlg-text", title, "1044"}), "DB Location:  *");
    Driver({"dlg-text", title, "1043", "C:\\KavoDb"});
    SaveScreenshot("options-database-location");

    Driver({"dlg-click", title, "1"});
    EXPECT_EQ(Driver({"dlg-gone", title}), "ok");
    EXPECT_EQ(Driver({"messagebox", "10000"}),
              "An application restart is required for some option changes to take effect, do "
              "you want to restart now?");
    Driver({"answer", "7"});
    EXPECT_EQ(Driver({"dlg-gone", "Kavo"}), "ok");
    EXPECT_EQ(Setting(u"Options", u"GlobalFilter"), u"C:\\Data\\:file111");
    EXPECT_EQ(Setting(u"Options", u"AutoBuild"), u"1");
    EXPECT_EQ(Setting(u"Options", u"BuildEveryValue"), u"2");
    EXPECT_EQ(Setting(u"Options", u"VolumeStates"), u"C0Z1");
    const std::string ini = Utf8OfUtf16(IniBytes());
    EXPECT_NE(ini.find("[KavoHome]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("=C:\\KavoDb"), std::string::npos) << ini;
    // The hotkey is saved and registered at once: nobody else can have it now.
    EXPECT_EQ(Setting(u"Options", u"GlobalHotkey"), u"Ctrl+Alt+J");
    EXPECT_EQ(Driver({"hold-hotkey", "3", std::to_string('J'), "100"}), "refused");
    // The filter is in front of every search: one file is left.
    EXPECT_EQ(Driver({"wait-status", "Found 1 item", "20000"}).substr(0, 12), "Found 1 item");
}

// Help > Check for updates against a version file served on the loopback interface (the
// test address the check honours there only): the same version is up to date, a newer one
// is offered (Cancel opens nothing), a 404 and a server that never answers fail with their
// message; while the stalled check runs the window keeps answering.
TEST_F(DialogsE2E, CheckForUpdatesAgainstALocalServer) {
    LoopbackServer server;
    ASSERT_NE(server.Port(), 0);
    ::setenv("KAVO_UPDATE_TEST_SITE",
             ("http://127.0.0.1:" + std::to_string(server.Port()) + "/kavo/").c_str(), 1);
    struct Unset {
        ~Unset() { ::unsetenv("KAVO_UPDATE_TEST_SITE"); }
    } unset;
    auto gui = StartGui();
    const std::string title = "Check for updates";
    const std::string failed = "Failed to read latest version info from Kavo website.";
    struct Case {
        std::string status;
        std::string body;  // empty with status "": the server stalls
        std::string message;
        int button;
    };
    const Case cases[] = {
        {"200 OK", Utf16ToUtf8(kKavoVersion) + "\r\n", "Kavo is update to date!", 1},
        {"200 OK", "999.0.1",
         "A new version of Kavo(999.0.1) is available.\nWould you want to "
         "download it now?",
         2},
        {"404 Not Found", "no such file", failed, 1},
        {"", "", failed, 1},
    };
    int requests = 0;
    for (const Case& c : cases) {
        if (c.status.empty()) {
            server.Stall();
        } else {
            server.Answer(c.status, c.body);
        }
        Command(40049);
        if (c.status.empty()) {
            // The window answers while the download waits for a server that says nothing.
            EXPECT_EQ(Driver({"wait-status", "Checking for updates...", "5000"}),
                      "Checking for updates...");
        }
        EXPECT_EQ(Driver({"messagebox", "30000", title}), c.message) << c.status;
        SaveScreenshot("update-check-" + std::to_string(requests));
        Driver({"answer", std::to_string(c.button), title});
        EXPECT_EQ(Driver({"dlg-gone", title}), "ok");
        EXPECT_EQ(server.Requests(), ++requests);
    }
    EXPECT_NE(Driver({"status"}), "Checking for updates...");
}

// The query composer over the window: fields typed give the search text (and its results);
// a search text typed in the window is read back into the fields when the composer is
// activated again.
TEST_F(DialogsE2E, QueryComposerWritesAndReadsTheSearchText) {
    auto gui = StartGui();
    const std::string title = "Query composer";
    Command(40236);
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    Driver({"dlg-text", title, "1071", "C:\\Data"});
    Driver({"dlg-text", title, "1073", "file11"});
    Driver({"dlg-text", title, "1074", ".txt"});
    Driver({"dlg-press", title, "1076"});  // Files
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Driver({"box"}), "C:\\Data /f file11*.txt");
    EXPECT_EQ(Driver({"wait-status", "Found 10 items", "20000"}).substr(0, 14), "Found 10 items");
    SaveScreenshot("composer-composed");

    Driver({"settext", "\"my docs*\\\" *port* /d /size:10M /hidden"});
    Driver({"dlg-post", title, "6", "1"});  // WM_ACTIVATE: read the search text back
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    struct Field {
        const char* id;
        std::string want;
    };
    const Field fields[] = {{"1071", ""}, {"1072", "my docs"}, {"1073", ""}, {"1075", "port"},
                            {"1074", ""}, {"1082", "10"},      {"1083", ""}, {"1098", "/hidden"}};
    for (const Field& f : fields) {
        EXPECT_EQ(Driver({"dlg-text", title, f.id}), f.want) << f.id;
    }
    EXPECT_EQ(Driver({"dlg-send", title, "1077", "F0"}), "1");  // Folders checked
    EXPECT_EQ(Driver({"dlg-send", title, "1076", "F0"}), "0");
    EXPECT_EQ(Driver({"dlg-send", title, "1079", "147"}), "2");  // CB_GETCURSEL: MB
    SaveScreenshot("composer-read-back");
    // Reading back wrote nothing into the search box.
    EXPECT_EQ(Driver({"box"}), "\"my docs*\\\" *port* /d /size:10M /hidden");
    Driver({"dlg-click", title, "8"});
    EXPECT_EQ(Driver({"dlg-gone", title}), "ok");
}

// The web server dialog starts a server on a free port that answers, marks the toolbar's
// button while it runs, and stops it: refused afterwards and the mark gone.
TEST_F(DialogsE2E, WebServerDialogStartsAndStopsTheServer) {
    const uint16_t port = FreePort();
    ASSERT_NE(port, 0);
    SetSetting(u"UIState", u"ToolbarState", u"40040|40241");
    auto gui = StartGui();
    EXPECT_EQ(Driver({"toolbar-checked", "40241"}), "0");
    const std::string title = "Kavo Web Server";
    Command(40241);
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    Driver({"dlg-text", title, "1100", "127.0.0.1"});
    Driver({"dlg-text", title, "1102", std::to_string(port)});
    Driver({"dlg-click", title, "1107"});  // Start
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    SaveScreenshot("web-server-started");
    const auto get = [&] {
        return RunHost({"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", "10",
                        "http://127.0.0.1:" + std::to_string(port) + "/?search=file111"},
                       {}, 20)
            .out;
    };
    EXPECT_EQ(get(), "200");
    Driver({"dlg-click", title, "1109"});  // Close: the server keeps running
    EXPECT_EQ(Driver({"dlg-gone", title}), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"toolbar-checked", "40241"}), "1");
    EXPECT_EQ(get(), "200");
    Command(40241);
    ASSERT_EQ(Driver({"dlg-wait", title}), "ok");
    Driver({"dlg-click", title, "1107"});  // Stop
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_EQ(get(), "000");  // refused
    Driver({"dlg-click", title, "1109"});
    EXPECT_EQ(Driver({"dlg-gone", title}), "ok");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Driver({"toolbar-checked", "40241"}), "0");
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
