// The setup program and the portable copy of the win32 build (out/win32/dist), under Wine in
// a prefix of their own, made fresh for this suite: a silent install for every user with the
// build service, one for the current user only, an upgrade, silent uninstalls, and the
// portable zip unpacked and moved. The installer's first page is kept as a screenshot.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/wine_harness.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace std::string_literals;

const std::string kVersion = "4.4.0";

std::string Dist(const std::string& name) {
    return fs::path(WinePrefix::Win32Bin("kavo.exe")).parent_path().parent_path().string() +
           "/dist/" + name;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SetupE2E : public ::testing::Test {
  protected:
    // One fresh prefix for the suite: nothing of the other tests' prefix is in it.
    static void SetUpTestSuite() {
        prefix_ = fs::weakly_canonical(fs::path(KAVO_NATIVE_BIN) / ".." / "setup-wineprefix");
        RunHost({"wineserver", "-k"}, {{"WINEPREFIX", prefix_.string()}}, 60);
        fs::remove_all(prefix_);
        const RunResult r =
            RunHost({KAVO_WINE_RUN, "--setup"}, {{"KAVO_WINEPREFIX", prefix_.string()}}, 300);
        ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    }
    static void TearDownTestSuite() {
        RunHost({"wineserver", "-k"}, {{"WINEPREFIX", prefix_.string()}}, 60);
    }

    void SetUp() override {
        ASSERT_TRUE(fs::exists(Dist("Kavo-Setup-" + kVersion + ".exe")));
        // Drive K: a folder with a small FAT device, so that a build walks it.
        root_ = HostPath(drive_) + "k";
        fs::create_directories(root_ + "/docs");
        std::ofstream(root_ + "/docs/readme-setup.txt") << "x";
        const std::string device = HostPath(drive_) + "k.img";
        const std::string tools = fs::path(KAVO_WINE_RUN).parent_path().string();
        ASSERT_EQ(RunHost({tools + "/make-fat-device.py", device}).exit_code, 0);
        const fs::path devices = prefix_ / "dosdevices";
        fs::remove(devices / "k:");
        fs::remove(devices / "k::");
        fs::create_directory_symlink(root_, devices / "k:");
        fs::create_symlink(device, devices / "k::");
        dbdir_ = WinePath(HostPath(db_));
    }
    void TearDown() override {
        fs::remove(prefix_ / "dosdevices" / "k:");
        fs::remove(prefix_ / "dosdevices" / "k::");
    }

    // A program of this prefix: a Windows path, or a host path of the win32 build.
    RunResult Wine(const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env = {},
                   int timeout_s = 180) {
        std::vector<std::string> argv = {KAVO_WINE_RUN};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> all = env;
        all["KAVO_WINEPREFIX"] = prefix_.string();
        return RunHost(argv, all, timeout_s);
    }
    std::string Driver(const std::vector<std::string>& args) {
        std::vector<std::string> all = {WinePrefix::Win32Bin("kavo-guidriver.exe")};
        all.insert(all.end(), args.begin(), args.end());
        std::string out = Unix(Wine(all, {}, 90).out);
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    std::string Reg(const std::string& key) { return Wine({"reg", "query", key}).out; }
    bool ServiceRunning() {
        return Wine({"sc", "query", "Kavo_Service"}).out.find("RUNNING") != std::string::npos;
    }
    static fs::path C() { return prefix_ / "drive_c"; }
    // The one user profile folder of the prefix (the host user's name).
    static fs::path UserProfile() {
        for (const auto& e : fs::directory_iterator(C() / "users")) {
            const std::string name = e.path().filename().string();
            if (name != "Public" && !fs::is_symlink(e.path())) {
                return e.path();
            }
        }
        return C() / "users" / "unknown";
    }
    // Waits until `path` is gone (an uninstaller runs from a copy of itself).
    static bool WaitGone(const fs::path& path, int seconds = 60) {
        for (int i = 0; i < seconds * 10; ++i) {
            if (!fs::exists(path))
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }
    // The window of the installed Kavo_Gui.exe opens over a database and finds `query`.
    void WindowFinds(const std::string& kavo_gui,
                     const std::string& query,
                     const std::string& shot) {
        // Started in the background: the window it opens outlives it and holds no pipe of ours.
        ASSERT_EQ(RunHost({"sh", "-c", "\"$0\" \"$@\" </dev/null >/dev/null 2>&1 &", KAVO_WINE_RUN,
                           kavo_gui, "--dbdir", dbdir_, query},
                          {{"KAVO_WINEPREFIX", prefix_.string()}})
                      .exit_code,
                  0);
        ASSERT_EQ(Driver({"wait-window", "60000"}), "found");
        EXPECT_EQ(Driver({"wait-status", "Found 1 items", "30000"}).substr(0, 13), "Found 1 items");
        SaveScreenshot(shot);
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "20000"}), "gone");
    }

    static fs::path prefix_;
    test::TempFolder db_;
    test::TempFolder drive_;
    std::string root_;
    std::string dbdir_;
};

fs::path SetupE2E::prefix_;

TEST_F(SetupE2E, ForEveryUserWithTheServiceUpgradedAndUninstalled) {
    const std::string setup = Dist("Kavo-Setup-" + kVersion + ".exe");
    // The first page, looked at; then the installer is ended with its prefix.
    {
        std::thread shown([&] { Wine({setup}, {}, 60); });
        bool found = false;
        for (int i = 0; i < 300 && !found; ++i) {
            found = !RunHost({"xdotool", "search", "--name", "Kavo " + kVersion + " Setup"},
                             {{"DISPLAY", XDisplay()}})
                         .out.empty();
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_TRUE(found);
        std::this_thread::sleep_for(1s);
        SaveScreenshot("setup-first-page");
        RunHost({"wineserver", "-k"}, {{"WINEPREFIX", prefix_.string()}}, 60);
        shown.join();
    }
    const fs::path folder = C() / "Program Files" / "Kavo";
    const fs::path menu =
        C() / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Kavo";
    const std::string key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavo";

    ASSERT_EQ(Wine({setup, "/S"}).exit_code, 0);
    for (const char* file : {"kavo.exe", "Kavo_Gui.exe", "Kavo_Srv.exe", "Digestor.exe",
                             "KvView.exe", "Uninstall.exe"}) {
        EXPECT_TRUE(fs::exists(folder / file)) << file;
    }
    for (const char* link : {"Kavo.lnk", "Digestor.lnk", "Uninstall Kavo.lnk"}) {
        EXPECT_TRUE(fs::exists(menu / link)) << link;
    }
    const std::string entry = Reg(key);
    for (const std::string& part :
         {"DisplayVersion    REG_SZ    " + kVersion, std::string("Publisher    REG_SZ    Tamrik"),
          std::string("UninstallString    REG_SZ    \"C:\\Program Files\\Kavo\\Uninstall.exe\""),
          std::string("EstimatedSize    REG_DWORD"),
          std::string("InstallMode    REG_SZ    machine")}) {
        EXPECT_NE(entry.find(part), std::string::npos) << part << "\n" << entry;
    }
    EXPECT_TRUE(ServiceRunning());

    // A standard user's build goes through the installed service.
    const std::string kavo = "C:\\Program Files\\Kavo\\kavo.exe";
    const RunResult build =
        Wine({kavo, "--dbdir", dbdir_, "build", "K"}, {{"KAVO_AS_STANDARD_USER", "1"}}, 300);
    EXPECT_EQ(build.exit_code, 0) << build.out;
    EXPECT_NE(build.out.find("Drive K build done."), std::string::npos) << build.out;
    EXPECT_NE(Wine({kavo, "--dbdir", dbdir_, "find", "readme-setup"})
                  .out.find("K:\\docs\\readme-setup.txt"),
              std::string::npos);
    WindowFinds("C:\\Program Files\\Kavo\\Kavo_Gui.exe", "readme-setup", "setup-installed-window");

    // An upgrade over it keeps the user's settings and databases.
    const fs::path data = UserProfile() / ".kavo";
    fs::create_directories(data);
    std::ofstream(data / "kavo.ini", std::ios::binary) << "\xFF\xFE[\0O\0]\0"s;
    std::ofstream(data / "kavo.frs", std::ios::binary) << "user's database";
    const std::string run = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    EXPECT_EQ(Reg(run).find("Kavo_Gui.exe"), std::string::npos);
    ASSERT_EQ(Wine({setup, "/S", "/TRAY"}).exit_code, 0);  // and Kavo in the tray at logon
    EXPECT_NE(Reg(run).find("\"C:\\Program Files\\Kavo\\Kavo_Gui.exe\" --tray"), std::string::npos)
        << Reg(run);
    EXPECT_EQ(ReadText((data / "kavo.frs").string()), "user's database");
    EXPECT_EQ(ReadText((data / "kavo.ini").string()), "\xFF\xFE[\0O\0]\0"s);
    EXPECT_TRUE(fs::exists(folder / "kavo.exe"));
    EXPECT_TRUE(ServiceRunning());

    // A silent uninstall removes all but the user's data.
    EXPECT_EQ(Wine({"C:\\Program Files\\Kavo\\Uninstall.exe", "/S"}).exit_code, 0);
    // The uninstaller runs on as a copy of itself after the one started ends: its steps are
    // waited for, not looked at once.
    EXPECT_TRUE(WaitGone(folder));
    EXPECT_TRUE(WaitGone(menu));
    for (int i = 0; i < 300 && Reg(key).find("DisplayName") != std::string::npos; ++i) {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(Reg(key).find("DisplayName"), std::string::npos);
    EXPECT_EQ(Reg(run).find("Kavo_Gui.exe"), std::string::npos);
    EXPECT_FALSE(ServiceRunning());
    EXPECT_EQ(Wine({"sc", "query", "Kavo_Service"}).out.find("Kavo_Service"), std::string::npos);
    EXPECT_EQ(ReadText((data / "kavo.frs").string()), "user's database");
}

TEST_F(SetupE2E, ForTheCurrentUserWithoutTheService) {
    const std::string setup = Dist("Kavo-Setup-" + kVersion + ".exe");
    ASSERT_EQ(Wine({setup, "/S", "/CURRENTUSER"}).exit_code, 0);
    const fs::path folder = UserProfile() / "AppData" / "Local" / "Programs" / "Kavo";
    EXPECT_TRUE(fs::exists(folder / "Kavo_Gui.exe"));
    EXPECT_FALSE(fs::exists(C() / "Program Files" / "Kavo"));
    EXPECT_FALSE(ServiceRunning());
    const std::string key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kavo";
    EXPECT_NE(Reg(key).find("InstallMode    REG_SZ    user"), std::string::npos) << Reg(key);
    const std::string installed = WinePath(folder.string());
    // The window works from there (the build as an administrator, which Wine grants).
    ASSERT_EQ(Wine({installed + "\\kavo.exe", "--dbdir", dbdir_, "build", "K"}, {}, 300).exit_code,
              0);
    WindowFinds(installed + "\\Kavo_Gui.exe", "readme-setup", "setup-per-user-window");
    EXPECT_EQ(Wine({installed + "\\Uninstall.exe", "/S"}).exit_code, 0);
    EXPECT_TRUE(WaitGone(folder));
    EXPECT_EQ(Reg(key).find("DisplayName"), std::string::npos);
}

TEST_F(SetupE2E, APortableCopyKeepsItsSettingsAndDatabaseBesideItsPrograms) {
    test::TempFolder unpacked;
    const std::string at = HostPath(unpacked);
    ASSERT_EQ(
        RunHost({"unzip", "-q", Dist("Kavo-" + kVersion + "-portable.zip"), "-d", at}).exit_code,
        0);
    const std::string copy = at + "Kavo-" + kVersion;
    for (const char* file :
         {"kavo.exe", "Kavo_Gui.exe", "Kavo_Srv.exe", "Digestor.exe", "KvView.exe", "kavo.ini"}) {
        EXPECT_TRUE(fs::exists(copy + "/" + file)) << file;
    }
    const fs::path user_data = UserProfile() / ".kavo" / "kavo.nrs";
    fs::remove(user_data);
    ASSERT_EQ(Wine({WinePath(copy) + "\\kavo.exe", "build", "K"}, {}, 300).exit_code, 0);
    EXPECT_TRUE(fs::exists(copy + "/kavo.frs"));
    EXPECT_TRUE(fs::exists(copy + "/kavo.nrs"));
    EXPECT_FALSE(fs::exists(user_data));
    // Moved elsewhere, it takes its database along.
    const std::string moved = at + "elsewhere";
    fs::rename(copy, moved);
    const RunResult found = Wine({WinePath(moved) + "\\kavo.exe", "find", "readme-setup"});
    EXPECT_NE(found.out.find("K:\\docs\\readme-setup.txt"), std::string::npos) << found.out;
    EXPECT_FALSE(fs::exists(user_data));
}

}  // namespace
}  // namespace kavo::e2e
