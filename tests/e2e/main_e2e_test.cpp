// The entry routine and dispatcher of the real kavo.exe under Wine, and of the native kavo.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/text.h"
#include "main/entry.h"
#include "platform/profile.h"
#include "tests/e2e/wine_harness.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {
namespace fs = std::filesystem;

// Written out here, not taken from the program, so that a change of the text is seen.
const std::string kUsage =
    "\nUsage: kavo [Command] [Options]\n\nCommand: build [drive]\n  Description\n    Scan drives "
    "and save file informations to database.\n  Options\n    [drive]       Drive to scan. if not "
    "specified, scan all drives.\n\nCommand: clean\n  Description\n    Empty current "
    "database.\n\nCommand: find [-f] [rootdir] [filepattern]\n  Description\n    Find files "
    "with specified pattern.\n  Options\n    [-f]          Find files only.\n    [rootdir]     "
    "The start location where files are searched for.\n    [filepattern] File name pattern. "
    "Wildcard(*) is supported.\n\nCommand: gui\n  Description\n    Show graphical user "
    "interface to find files or maintain database.\n\nCommand: (EMPTY)\n  Options\n    -v     "
    "       Show version information.\n    -h            Print usage information.\n\n";

// One run of kavo: the arguments that follow --dbdir, and the exact console output expected from
// them.
struct ArgsCase {
    std::vector<std::string> args;
    std::string out;
};

// Every case runs with --dbdir, which the entry routine takes out before dispatching.
const ArgsCase kArgsCases[] = {
    {{}, kUsage},
    {{"-v"}, "\nkavo version: 4.4.0\n"},
    {{"--version"}, "\nkavo version: 4.4.0\n"},
    {{"-v", "x"}, kUsage},
    {{"-x"}, kUsage},
    {{"-h"}, kUsage},
    {{"BUILD"}, "invalid sub command :BUILD\n" + kUsage},
    {{"test"}, ""},
    {{"test", "extra"}, ""},
};

// Each case runs under Wine with the database folder as its Wine path, and each must exit 0. This
// includes the usage and invalid-command cases, so only the output tells them apart. A failure
// names the argument count or the first argument.
TEST(MainE2E, ArgumentsUnderWine) {
    test::TempFolder db;
    WinePrefix wine;
    for (const ArgsCase& c : kArgsCases) {
        std::vector<std::string> args = {"--dbdir", WinePath(HostPath(db))};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = wine.Run("kavo.exe", args);
        EXPECT_EQ(r.exit_code, 0) << c.args.size();
        EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

// The same cases run through the native build with the host path of the folder, and must give the
// same texts as under Wine.
TEST(MainE2E, ArgumentsNatively) {
    test::TempFolder db;
    for (const ArgsCase& c : kArgsCases) {
        std::vector<std::string> argv = {std::string(KAVO_NATIVE_BIN) + "/kavo", "--dbdir",
                                         HostPath(db)};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const RunResult r = RunHost(argv);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.out) << (c.args.empty() ? "(none)" : c.args[0]);
    }
}

// "test" prints nothing. The check is that a --dbdir written with a forward slash on a mapped
// drive letter becomes a folder inside the host folder behind D:.
TEST(MainE2E, DbdirOnAMappedDriveIsCreated) {
    test::TempFolder drive;
    WinePrefix wine;
    wine.MapDrive('d', HostPath(drive));
    const RunResult r = wine.Run("kavo.exe", {"--dbdir", "D:/x", "test"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::is_directory(HostPath(drive) + "x"));
}

// Clean is expected to try a fixed set of database names in a fixed order, and to leave unknown
// files such as other.txt alone. It drops the KavoIgnoreFolders section of kavo.ini and keeps
// Options.
TEST(MainE2E, CleanDeletesTheDatabaseFilesAndTheIgnoreList) {
    test::TempFolder db;
    const std::string dir = HostPath(db);
    for (const char* name : {"FRN_FUID.map", "FUID_FRN.map", "kavo.file.bas", "kavo.file.ext",
                             "kavo.nrs", "kavo.frs", "other.txt"}) {
        std::ofstream(dir + name) << "x";
    }
    // A folder carrying a database file's name makes that one delete fail. Clean reports it and
    // goes on to kavo.frs.
    fs::create_directory(dir + "kavo.hid");  // there, but no file to delete
    const std::u16string ini = db.File(u"kavo.ini");
    ASSERT_TRUE(platform::ProfileWriteString(ini, u"KavoIgnoreFolders", u"Count", u"1"));
    ASSERT_TRUE(platform::ProfileWriteString(ini, u"KavoIgnoreFolders", u"Item_0", u"C:\\x"));
    ASSERT_TRUE(platform::ProfileWriteString(ini, u"Options", u"AutoBuild", u"1"));

    WinePrefix wine;
    const std::string wdir = WinePath(dir);  // ends with a backslash
    const RunResult r = wine.Run("kavo.exe", {"--dbdir", wdir, "clean"});
    EXPECT_EQ(r.exit_code, 0);
    std::string expected;
    for (const char* name : {"FRN_FUID.map", "FUID_FRN.map", "kavo.file.bas", "kavo.file.ext",
                             "kavo.nrs", "kavo.hid", "kavo.frs"}) {
        // Each name is joined straight onto wdir, which works because wdir already ends in a
        // backslash. Each message is followed by an empty line.
        expected += "Deleting " + wdir + name + "\n\n";
        if (std::string(name) == "kavo.hid") {
            expected += "Delete failed..\n\n";
        } else {
            EXPECT_FALSE(fs::exists(dir + name)) << name;
        }
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_TRUE(fs::exists(dir + "other.txt"));
    // Options, which holds AutoBuild, is the one section left.
    EXPECT_EQ(platform::ProfileSectionNames(ini, 4096), std::vector<std::u16string>{u"Options"});

    // On a folder without database files it prints nothing and still drops the section.
    fs::remove(dir + "kavo.hid");
    // The ignore section is written again, this time with nothing to delete. The second clean must
    // still remove it while printing nothing.
    ASSERT_TRUE(platform::ProfileWriteString(ini, u"KavoIgnoreFolders", u"Count", u"0"));
    const RunResult again = wine.Run("kavo.exe", {"--dbdir", wdir, "clean"});
    EXPECT_EQ(again.out, "");
    EXPECT_EQ(platform::ProfileSectionNames(ini, 4096), std::vector<std::u16string>{u"Options"});
}

}  // namespace
}  // namespace kavo::e2e
