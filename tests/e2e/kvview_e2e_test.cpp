// The real KvView.exe under Wine and Xvfb, driven from other programs in the same prefix:
// the hand-over to a running previewer, the messages to main windows, placement and
// always-on-top across a restart, lister plugins, and screenshots of the views.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "tests/e2e/wine_harness.h"

namespace kavo::e2e {
namespace {
namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A plugin's log: UTF-8 with a byte-order mark and CR LF line ends.
std::string ReadLog(const fs::path& p) {
    std::string s = Unix(ReadText(p));
    return s.rfind("\xEF\xBB\xBF", 0) == 0 ? s.substr(3) : s;
}

// The UTF-16 settings file as UTF-8 (ASCII content only).
std::string ReadIni(const fs::path& p) {
    const std::string raw = ReadText(p);
    std::string out;
    for (size_t i = 2; i + 1 < raw.size(); i += 2) {
        if (raw[i] != '\r') {
            out.push_back(raw[i]);
        }
    }
    return out;
}

void WriteBmp(const fs::path& p, int w, int h) {
    const int row = (w * 3 + 3) / 4 * 4;
    std::string data(static_cast<size_t>(row) * h, '\0');
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            char* px = &data[static_cast<size_t>(y) * row + x * 3];
            px[0] = static_cast<char>(x * 255 / w);
            px[1] = static_cast<char>(y * 255 / h);
            px[2] = static_cast<char>(((x / 40 + y / 40) % 2) * 200);
        }
    }
    auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    std::string file = "BM" + u32(54 + data.size()) + u32(0) + u32(54) + u32(40) + u32(w) + u32(h) +
                       u16(1) + u16(24) + u32(0) + u32(data.size()) + u32(2835) + u32(2835) +
                       u32(0) + u32(0) + data;
    std::ofstream(p, std::ios::binary) << file;
}

// One previewer installation in a temporary folder: KvView.exe with its home ".kavo" beside
// it (so that the test's settings are its own) and, when asked, a lister folder.
class KvViewE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() /
                ("kvview-e2e-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(root_ / "app" / ".kavo");
        fs::copy_file(WinePrefix::Win32Bin("KvView.exe"), root_ / "app" / "KvView.exe");
        fs::create_directories(Artifacts());
        // A previewer left over from an earlier failed run would take the hand-over.
        Driver({"close"});
        Driver({"wait-gone", "5000"});
    }
    void TearDown() override {
        Driver({"close"});
        Driver({"wait-gone", "5000"});
        for (auto& f : running_) {
            f.wait();
        }
        fs::remove_all(root_);
    }

    // Under Wine every process runs elevated and no folder can be made writable only by
    // administrators, so KvView.exe rightly refuses every plugin there (see the test below).
    // The plugin tests run the same program built without that one rule.
    void UsePluginTestBuild() {
        fs::copy_file(WinePrefix::Win32Bin("kvview_test_unelevated.exe"),
                      root_ / "app" / "KvView.exe", fs::copy_options::overwrite_existing);
    }

    static fs::path Artifacts() {
        return fs::path(KAVO_NATIVE_BIN) / ".." / "artifacts" / "kvview";
    }

    RunResult RunExe(const fs::path& exe,
                     const std::vector<std::string>& args,
                     int timeout_s = 60) {
        std::vector<std::string> argv = {KAVO_WINE_RUN, exe.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunHost(argv, {{"KAVO_WINEPREFIX", WinePrefix::Prefix()}}, timeout_s);
    }
    RunResult Driver(const std::vector<std::string>& args) {
        return RunExe(WinePrefix::Win32Bin("kvview_driver.exe"), args);
    }
    // Starts the previewer (or a recorder) without waiting for it.
    void Start(const fs::path& exe, const std::vector<std::string>& args) {
        running_.push_back(
            std::async(std::launch::async, [this, exe, args] { return RunExe(exe, args, 120); }));
    }
    void StartViewer(const fs::path& file) { Start(root_ / "app" / "KvView.exe", {Win(file)}); }
    std::string WaitTitle(const std::string& text) {
        const RunResult r = Driver({"wait-title", text, "30000"});
        EXPECT_EQ(r.exit_code, 0) << "title never held " << text << ": " << r.out;
        return r.out;
    }
    std::string State() { return Driver({"state"}).out; }
    void Shot(const std::string& name) {
        EXPECT_EQ(Driver({"shot", Win(Artifacts() / name)}).exit_code, 0) << name;
        EXPECT_GT(fs::file_size(Artifacts() / name), 1000u) << name;
    }
    static std::string Win(const fs::path& p) { return WinePath(p.lexically_normal().string()); }
    fs::path Ini() const { return root_ / "app" / ".kavo" / "kavo.ini"; }

    fs::path root_;
    std::vector<std::future<RunResult>> running_;
};

TEST_F(KvViewE2E, SecondStartHandsOverAndMainWindowsHearOfStartAndEnd) {
    const fs::path a = root_ / "a.txt";
    const fs::path b = root_ / "b.txt";
    std::ofstream(a) << "first file\n";
    std::ofstream(b) << "Second file\n\tafter a tab\nUTF-8: \xC3\xA9t\xC3\xA9 \xE2\x82\xAC\n";
    const fs::path record = root_ / "record.txt";
    Start(WinePrefix::Win32Bin("main_window_recorder.exe"), {Win(record), "60"});
    for (int i = 0; i < 200 && ReadText(record).find("ready") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    StartViewer(a);
    WaitTitle("a.txt - KvView");

    const RunResult second = RunExe(root_ / "app" / "KvView.exe", {Win(b)});
    EXPECT_EQ(second.exit_code, 255);  // -1: handed over
    WaitTitle("b.txt - KvView");
    EXPECT_NE(ReadIni(Ini()).find("File=" + Win(b)), std::string::npos);
    Shot("text.png");

    Driver({"close"});
    EXPECT_EQ(Driver({"wait-gone", "10000"}).exit_code, 0);
    for (int i = 0; i < 100 && ReadText(record).find("visibility 0") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(Unix(ReadText(record)), "ready\nvisibility 1 0\nvisibility 0 0\n");
}

// Many starts at once (the result list's follow mode can cause them) hand their paths to the
// running previewer: the settings file it shares with the main program keeps every section,
// its UTF-16 form and its names outside the ANSI code page.
TEST_F(KvViewE2E, ManyStartsAtOnceLeaveTheSharedSettingsWhole) {
    auto utf16 = [](const std::u16string& text) {
        std::string bytes = "\xFF\xFE";
        for (const char16_t c : text) {
            bytes.push_back(static_cast<char>(c & 0xFF));
            bytes.push_back(static_cast<char>(c >> 8));
        }
        return bytes;
    };
    const std::string name = utf16(u"\u6F22\u5B57");
    std::ofstream(Ini(), std::ios::binary) << utf16(
        u"[Options]\r\nMultiInstance=0\r\nColumns=0,1,2,3\r\n"
        u"[Search]\r\nRecent_1=\u6F22\u5B57 report\r\n");
    std::vector<fs::path> files;
    for (int i = 0; i < 50; ++i) {
        files.push_back(root_ / ("f" + std::to_string(i) + ".txt"));
        std::ofstream(files.back()) << "file " << i << "\n";
    }
    StartViewer(files[0]);
    WaitTitle("f0.txt - KvView");
    for (int i = 1; i < 50; ++i) {
        Start(root_ / "app" / "KvView.exe", {Win(files[static_cast<size_t>(i)])});
    }
    for (size_t i = 1; i < running_.size(); ++i) {
        EXPECT_EQ(running_[i].get().exit_code, 255) << i;  // handed over
    }
    running_.erase(running_.begin() + 1, running_.end());
    const std::string raw = ReadText(Ini());
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(raw.substr(0, 2), "\xFF\xFE");
    EXPECT_NE(raw.find(name.substr(2)), std::string::npos);
    const std::string ini = ReadIni(Ini());
    EXPECT_NE(ini.find("[Options]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("Columns=0,1,2,3"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[Search]"), std::string::npos) << ini;
    EXPECT_NE(ini.find("[KvView]"), std::string::npos) << ini;
}

TEST_F(KvViewE2E, PlacementAndAlwaysOnTopSurviveARestart) {
    const fs::path folder = root_ / "some folder";
    fs::create_directories(folder);
    StartViewer(folder);
    WaitTitle("some folder - KvView");
    // Without a saved placement the window starts where it always does, not on top.
    EXPECT_NE(State().find("topmost 0"), std::string::npos);
    Shot("folder.png");
    ASSERT_EQ(Driver({"move", "100", "150", "700", "650"}).exit_code, 0);
    ASSERT_EQ(Driver({"command", "32771"}).exit_code, 0);
    EXPECT_NE(State().find("rect 100,150,700,650 topmost 1"), std::string::npos) << State();
    Driver({"close"});
    ASSERT_EQ(Driver({"wait-gone", "10000"}).exit_code, 0);
    const std::string ini = ReadIni(Ini());
    EXPECT_NE(ini.find("WindowPlacement=1,100,150,700,650"), std::string::npos) << ini;
    EXPECT_NE(ini.find("AlwaysOnTop=1"), std::string::npos) << ini;

    const fs::path image = root_ / "picture.bmp";
    WriteBmp(image, 1200, 900);
    StartViewer(image);
    WaitTitle("picture.bmp");
    EXPECT_NE(State().find("rect 100,150,700,650 topmost 1"), std::string::npos) << State();
    Shot("image.png");
}

TEST_F(KvViewE2E, ListerPluginsAreOfferedFilesInOrder) {
    UsePluginTestBuild();
    const fs::path lister = root_ / "app" / "lister";
    for (const char* sub : {"b", "A"}) {
        fs::create_directories(lister / sub);
        fs::copy_file(WinePrefix::Win32Bin("test_lister.wlx"), lister / sub / "all.wlx");
    }
    fs::copy_file(WinePrefix::Win32Bin("test_lister.wlx"), lister / "0fail.wlx");
    std::ofstream(lister / "notes.wlx") << "not a DLL";
    fs::create_symlink("..", lister / "A" / "loop");  // a folder loop must not hang the start
    const fs::path one = root_ / "one.txt";
    const fs::path two = root_ / "two.log";
    std::ofstream(one) << "one";
    std::ofstream(two) << "two";

    StartViewer(one);
    WaitTitle("one.txt - KvView");
    EXPECT_NE(State().find("Static:visible:Plugin all.wlx shows " + Win(one)), std::string::npos)
        << State();
    const RunResult second = RunExe(root_ / "app" / "KvView.exe", {Win(two)});
    EXPECT_EQ(second.exit_code, 255);
    WaitTitle("two.log - KvView");
    Shot("plugin.png");
    EXPECT_NE(State().find("Plugin all.wlx shows " + Win(two)), std::string::npos) << State();
    EXPECT_EQ(State().find("shows " + Win(one)), std::string::npos) << State();

    const std::string params =
        "ListSetDefaultParams 272 30 1 " + Win(root_ / "app" / ".kavo") + "\\kvview.listers.ini\n";
    EXPECT_EQ(ReadLog(lister / "A" / "all.wlx.log"),
              "ListGetDetectString 2048\n" + params + "ListLoadW " + Win(one) +
                  " 0\nListCloseWindow Plugin all.wlx shows " + Win(one) + "\nListLoadW " +
                  Win(two) + " 0\n");
    EXPECT_EQ(ReadLog(lister / "b" / "all.wlx.log"), "ListGetDetectString 2048\n" + params);
    // Closing the previewer closes the plugin's window while its host still exists.
    Driver({"close"});
    ASSERT_EQ(Driver({"wait-gone", "10000"}).exit_code, 0);
    EXPECT_NE(ReadLog(lister / "A" / "all.wlx.log")
                  .find("ListLoadW " + Win(two) + " 0\nListCloseWindow Plugin all.wlx shows " +
                        Win(two) + "\n"),
              std::string::npos)
        << ReadLog(lister / "A" / "all.wlx.log");
    EXPECT_EQ(ReadLog(lister / "0fail.wlx.log"),
              "ListGetDetectString 2048\n" + params + "ListLoadW " + Win(one) +
                  " 0 -> none\nListLoadW " + Win(two) + " 0 -> none\n");
}

TEST_F(KvViewE2E, APluginThatOpensNoWindowLeavesTheFileToTheBuiltInViews) {
    UsePluginTestBuild();
    const fs::path lister = root_ / "app" / "lister";
    fs::create_directories(lister);
    fs::copy_file(WinePrefix::Win32Bin("test_lister.wlx"), lister / "fail.wlx");
    const fs::path text = root_ / "plain.txt";
    std::ofstream(text) << "shown by the text view\n";
    StartViewer(text);
    WaitTitle("plain.txt - KvView");
    EXPECT_EQ(State().find("Static"), std::string::npos) << State();
    EXPECT_NE(ReadText(lister / "fail.wlx.log").find("ListLoadW " + Win(text) + " 0 -> none"),
              std::string::npos);
    const fs::path drawing = root_ / "plan.vsd";
    std::ofstream(drawing) << "not really a drawing";
    RunExe(root_ / "app" / "KvView.exe", {Win(drawing)});
    WaitTitle("plan.vsd - KvView");
    EXPECT_NE(State().find("VisioView:visible:"), std::string::npos) << State();
    Shot("drawing-hint.png");
}

TEST_F(KvViewE2E, AnElevatedPreviewerLoadsNoPluginFromAFolderUsersCanWrite) {
    const fs::path lister = root_ / "app" / "lister";
    fs::create_directories(lister);
    fs::copy_file(WinePrefix::Win32Bin("test_lister.wlx"), lister / "all.wlx");
    const fs::path text = root_ / "plain.txt";
    std::ofstream(text) << "shown by the text view\n";
    StartViewer(text);
    WaitTitle("plain.txt - KvView");
    EXPECT_EQ(State().find("Static"), std::string::npos) << State();
    EXPECT_FALSE(fs::exists(lister / "all.wlx.log"));  // never loaded
}

// The previewer at 100 %, 150 % and 200 % scaling: a first start's window grows with the
// scaling, so that the same text fits; its text view kept as a screenshot at each and looked
// at (nothing clipped, nothing overlapping).
TEST_F(KvViewE2E, TextViewAtEachScaling) {
    const fs::path file = root_ / "notes.txt";
    std::ofstream(file) << "The previewer at every scaling.\nSecond line, somewhat longer than "
                           "the first, to see the wrapping.\n";
    DpiScope restore;
    for (const int dpi : {96, 144, 192}) {
        SetPrefixDpi(dpi);
        fs::remove(Ini());  // no saved placement: the window starts at its size for the scaling
        StartViewer(file);
        WaitTitle("notes.txt - KvView");
        Shot("dpi-" + std::to_string(dpi) + "-text.png");
        Driver({"close"});
        EXPECT_EQ(Driver({"wait-gone", "10000"}).exit_code, 0) << dpi;
    }
}

}  // namespace
}  // namespace kavo::e2e
