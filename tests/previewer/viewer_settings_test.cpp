// The previewer's home folder, command line, settings and window placement.
#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/profile.h"
#include "previewer/viewer_settings.h"
#include "tests/support/test_support.h"

namespace kavo::preview {
namespace {

TEST(ViewerHome, Rule) {
    // The cases show how the home is built. With the flag true, the home is under the application
    // folder. Otherwise the drive and path join as "C:\Users\ann\.kavo\", with the drive
    // upper-cased and "E:" ignored. With neither a first drive nor a path, the home is the root of
    // the other drive.
    EXPECT_EQ(ComputeViewerHome(u"D:\\app\\", true, u"c:", std::nullopt, u"\\Users\\ann"),
              u"D:\\app\\.kavo\\");
    EXPECT_EQ(ComputeViewerHome(u"D:\\app\\", false, u"c:", u"E:", u"\\Users\\ann"),
              u"C:\\Users\\ann\\.kavo\\");
    EXPECT_EQ(ComputeViewerHome(u"D:\\app\\", false, std::nullopt, u"e:", std::nullopt),
              u"E:\\.kavo\\");
}

// Only the outer pair of quotes is removed: inner doubled quotes stay as written. A lone or
// unpaired quote gives no file, and surrounding spaces are trimmed.
TEST(CommandLine, Table) {
    const struct {
        const char16_t* in;
        const char16_t* file;
    } cases[] = {
        {u"\"C:\\a b\\c.txt\"", u"C:\\a b\\c.txt"},
        {u"C:\\plain.txt", u"C:\\plain.txt"},
        {u"\"\"\"x\"\"\"", u"\"\"x\"\""},
        {u"\"", u""},
        {u"\"C:\\unpaired.txt", u""},
        {u"\"\"", u""},
        {u"", u""},
        {u"  \"C:\\x.txt\"  ", u"C:\\x.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileFromCommandLine(c.in), c.file) << Utf16ToUtf8(c.in);
    }
}

// Exactly five comma-separated integers are needed, and negatives are allowed. Any other count or
// a non-number gives nullopt.
TEST(Placement, ParseAndFormat) {
    EXPECT_EQ(ParsePlacement(u"1,10,20,650,660"), (Placement{1, 10, 20, 650, 660}));
    EXPECT_EQ(ParsePlacement(u"3,-8,-8,1288,1032"), (Placement{3, -8, -8, 1288, 1032}));
    EXPECT_EQ(ParsePlacement(u"1,10,20,650"), std::nullopt);
    EXPECT_EQ(ParsePlacement(u"1,10,20,650,660,7"), std::nullopt);
    EXPECT_EQ(ParsePlacement(u"1,10,x,650,660"), std::nullopt);
    EXPECT_EQ(ParsePlacement(u""), std::nullopt);
    EXPECT_EQ(FormatPlacement({1, -5, 20, 650, 660}), u"1,-5,20,650,660");
}

// On a 1280 x 1024 screen, a first field of 1 or 2 becomes 4, and 3 is kept. A window placed off
// screen keeps its size and is centred. For example, 640 x 640 moves to left (1280 - 640) / 2 =
// 320 and top (1024 - 640) / 2 = 192. A width of 664 gives left 308.
TEST(Placement, Apply) {
    const struct {
        Placement saved;
        Placement want;
    } cases[] = {
        {{1, 10, 20, 650, 660}, {4, 10, 20, 650, 660}},
        {{3, 10, 20, 650, 660}, {3, 10, 20, 650, 660}},
        {{2, 10, 20, 650, 660}, {4, 10, 20, 650, 660}},
        {{1, 1220, 20, 1860, 660}, {4, 320, 192, 960, 832}},  // left beyond width - 64
        {{1, 10, 900, 650, 1540}, {4, 320, 192, 960, 832}},   // top beyond height - 128
        {{1, 10, -1, 650, 639}, {4, 320, 192, 960, 832}},     // top negative
        {{1, -600, 20, 64, 660}, {4, 308, 192, 972, 832}},    // right at 64
        {{1, 10, 20, 650, 64}, {4, 320, 490, 960, 534}},      // bottom at 64
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlacementToApply(c.saved, 1280, 1024), c.want) << FormatPlacement(c.saved).size();
    }
    // At 96 dpi the window is a 640-pixel square, 32 pixels in from the right edge and 120 from
    // the top. At 144 dpi both scale by 1.5, giving a 960 square 48 pixels in. At 192 dpi the 1280
    // square is cut to the screen's width and height.
    EXPECT_EQ(InitialPlacement(1280), (Placement{1, 608, 120, 1248, 760}));
    EXPECT_EQ(InitialPlacement(1280, 1024, 96), (Placement{1, 608, 120, 1248, 760}));
    // Grown with the scaling, never beyond the screen.
    EXPECT_EQ(InitialPlacement(1920, 1200, 144), (Placement{1, 912, 120, 1872, 1080}));
    EXPECT_EQ(InitialPlacement(1280, 1024, 192), (Placement{1, 0, 120, 1280, 1024}));
    EXPECT_EQ(TitleText(u""), u"KvView");
    EXPECT_EQ(TitleText(u"C:\\a.txt"), u"C:\\a.txt - KvView");
    // A right-to-left override character is written out as "<U+202E>" instead of being kept in the
    // title.
    EXPECT_EQ(TitleText(u"C:\\rtl_\u202Etxt.exe"), u"C:\\rtl_<U+202E>txt.exe - KvView");
}

TEST(ViewerSettings, ValuesRoundTrip) {
    test::TempFolder dir;
    // A fresh ini file gives the defaults below.
    const ViewerSettings s(dir.File(u"kavo.ini"));
    EXPECT_EQ(s.File(), u"");
    EXPECT_TRUE(s.AlwaysOnTop());
    EXPECT_EQ(s.WindowPlacement(), std::nullopt);
    EXPECT_EQ(s.ListerFolder(u"D:\\app\\"), u"D:\\app\\lister");
    const std::u16string long_path = u"C:\\" + std::u16string(600, u'd') + u"\\file.txt";
    // Values with quotes, a lone quote, a path of over 600 characters and empty text all come back
    // unchanged.
    const std::u16string values[] = {u"C:\\a.txt", u"\"C:\\quoted\"", u"\"", long_path, u""};
    for (const std::u16string& v : values) {
        ASSERT_TRUE(s.SetFile(v));
        EXPECT_EQ(s.File(), v) << v.size();
    }
    ASSERT_TRUE(s.SetAlwaysOnTop(false));
    EXPECT_FALSE(s.AlwaysOnTop());
    ASSERT_TRUE(s.SetWindowPlacement({1, 2, 3, 400, 500}));
    EXPECT_EQ(s.WindowPlacement(), (Placement{1, 2, 3, 400, 500}));
    // Written directly to the profile, the trailing backslashes are stripped when the folder is
    // read.
    platform::ProfileWriteString(s.IniFile(), u"KvView", u"ListerPath", u"E:\\plugins\\\\");
    EXPECT_EQ(s.ListerFolder(u"D:\\app\\"), u"E:\\plugins");
}

}  // namespace
}  // namespace kavo::preview
