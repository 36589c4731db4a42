/*
 * Tests how the program picks its database folder. It derives a per-user default from drive and
 * home-path values. It chooses between --dbdir, a portable copy and that default. It settles on a
 * redirection saved per program path in the base folder's kavo.ini. It also strips --dbdir from
 * the argument list. Several tests write kavo.ini through SaveRedirection and read it back through
 * ProfileReadString, so they also fix the section, "KavoHome", and key format that
 * SettleDatabaseFolder expects.
 */
#include <gtest/gtest.h>

#include "main/entry.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "process/program_home.h"
#include "tests/support/test_support.h"

namespace kavo {
namespace {

// The home drive wins over the system drive ("e:" beats "d:" in the third case), and the drive
// letter comes out upper-cased. A missing home path leaves the drive root, and with no values at
// all only "\.kavo\" is left. Every result ends in a backslash.
TEST(ProgramHome, DefaultFolder) {
    struct Case {
        std::optional<std::u16string> home_drive, system_drive, home_path;
        std::u16string want;
    } cases[] = {
        {u"c:", std::nullopt, u"\\Users\\ann", u"C:\\Users\\ann\\.kavo\\"},
        {std::nullopt, u"d:", u"\\Users\\bob", u"D:\\Users\\bob\\.kavo\\"},
        {u"e:", u"d:", std::nullopt, u"E:\\.kavo\\"},
        {std::nullopt, std::nullopt, std::nullopt, u"\\.kavo\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComputeDefaultFolder(c.home_drive, c.system_drive, c.home_path), c.want);
    }
}

// --dbdir first; then a portable copy (a kavo.ini beside the programs) keeps everything in
// its program folder; else the per-user folder.
TEST(ProgramHome, BaseFolderOfAPortableCopy) {
    // An empty dbdir stands for no --dbdir given.
    struct Case {
        const char16_t* dbdir;
        bool portable;
        const char16_t* want;
    } cases[] = {
        {u"", false, u"C:\\Users\\ann\\.kavo\\"},
        {u"", true, u"E:\\Kavo\\"},
        {u"D:\\db\\", true, u"D:\\db\\"},
        {u"D:\\db\\", false, u"D:\\db\\"},
    };
    for (const Case& c : cases) {
        // The arguments are the --dbdir value, the program's own folder, whether this is a
        // portable copy, and the per-user folder. A non-empty dbdir wins even over a portable
        // copy, as the last two cases show.
        EXPECT_EQ(ChooseBaseFolder(c.dbdir, u"E:\\Kavo\\", c.portable, u"C:\\Users\\ann\\.kavo\\"),
                  c.want);
    }
    // A fresh folder has no kavo.ini, so it is not a portable copy. Once a two-byte kavo.ini
    // exists beside the programs, it is one.
    test::TempFolder folder;
    EXPECT_FALSE(IsPortableCopy(folder.Path()));
    ASSERT_TRUE(platform::WriteWholeFile(folder.File(u"kavo.ini"), "\xFF\xFE", 2));
    EXPECT_TRUE(IsPortableCopy(folder.Path()));
}

TEST(ProgramHome, RedirectionPerProgramPath) {
    test::TempFolder base;
    const std::u16string program = u"C:\\Tools\\kavo.exe";
    // With nothing saved yet, the settled folder is the base folder itself, unchanged.
    EXPECT_EQ(SettleDatabaseFolder(base.Path(), program), base.Path());

    ASSERT_TRUE(SaveRedirection(base.Path(), program, u"d:\\db"));
    // The stored "d:\db" comes back normalised: the drive is upper-cased and a trailing backslash
    // is added.
    EXPECT_EQ(SettleDatabaseFolder(base.Path(), program), u"D:\\db\\");
    // Another installation keeps its own value.
    EXPECT_EQ(SettleDatabaseFolder(base.Path(), u"C:\\Other\\kavo.exe"), base.Path());

    // "=" cannot stand in a key: it is stored as "#", and found again.
    const std::u16string odd = u"C:\\a=b\\kavo.exe";
    // The raw stored value keeps its lower-case drive; only SettleDatabaseFolder normalises it.
    ASSERT_TRUE(SaveRedirection(base.Path(), odd, u"e:\\x\\"));
    EXPECT_EQ(platform::ProfileReadString(base.File(u"kavo.ini"), u"KavoHome", u"C:\\a#b\\kavo.exe",
                                          u"", 255),
              u"e:\\x\\");
    EXPECT_EQ(SettleDatabaseFolder(base.Path(), odd), u"E:\\x\\");

    // An empty redirection removes the key.
    ASSERT_TRUE(SaveRedirection(base.Path(), program, u""));
    // A sentinel default is used, so a missing key is told apart from an empty value.
    EXPECT_EQ(
        platform::ProfileReadString(base.File(u"kavo.ini"), u"KavoHome", program, u"missing", 255),
        u"missing");
    EXPECT_EQ(SettleDatabaseFolder(base.Path(), program), base.Path());
}

// Only the kavo.ini inside the folder passed as base is consulted. The redirection saved under the
// home folder has no effect here.
TEST(ProgramHome, DbdirUsesTheRedirectionInItsOwnSettings) {
    test::TempFolder dbdir;
    test::TempFolder home;
    const std::u16string program = u"C:\\Tools\\kavo.exe";
    ASSERT_TRUE(SaveRedirection(home.Path(), program, u"h:\\from-home"));
    ASSERT_TRUE(SaveRedirection(dbdir.Path(), program, u"g:\\from-dbdir"));
    EXPECT_EQ(SettleDatabaseFolder(dbdir.Path(), program), u"G:\\from-dbdir\\");
}

// TakeDbdir removes the first --dbdir and its value from the arguments in place. It returns the
// folder with "/" turned into "\" and a trailing backslash added, but the drive is not upper-cased
// ("e:\db\" stays lower-case). A second --dbdir stays in the arguments. A trailing --dbdir with no
// value is dropped and gives "". The match is case-sensitive, so --DBDIR is left alone. After gui,
// only the argument right after it is looked at. In the "--dbdir gui gui t" case, the first "gui"
// is taken as the folder.
TEST(EntryRoutine, TakeDbdir) {
    struct Case {
        std::vector<std::u16string> in;
        std::u16string folder;
        std::vector<std::u16string> rest;
    } cases[] = {
        {{u"kavo", u"--dbdir", u"D:/x", u"build", u"C"}, u"D:\\x\\", {u"kavo", u"build", u"C"}},
        {{u"kavo", u"find", u"--dbdir", u"e:\\db\\", u"x"}, u"e:\\db\\", {u"kavo", u"find", u"x"}},
        {{u"kavo", u"--dbdir", u"a", u"--dbdir", u"b"}, u"a\\", {u"kavo", u"--dbdir", u"b"}},
        {{u"kavo", u"test", u"--dbdir"}, u"", {u"kavo", u"test"}},
        {{u"kavo", u"--DBDIR", u"x"}, u"", {u"kavo", u"--DBDIR", u"x"}},
        // The search text of gui is never read for options: a recent search of a jump list
        // cannot switch databases.
        {{u"kavo", u"gui", u"--dbdir", u"a", u"words"}, u"a\\", {u"kavo", u"gui", u"words"}},
        {{u"kavo", u"gui", u"report", u"--dbdir", u"x"},
         u"",
         {u"kavo", u"gui", u"report", u"--dbdir", u"x"}},
        {{u"kavo", u"gui", u"--search", u"--dbdir", u"x"},
         u"",
         {u"kavo", u"gui", u"--search", u"--dbdir", u"x"}},
        {{u"kavo", u"--dbdir", u"gui", u"gui", u"t"}, u"gui\\", {u"kavo", u"gui", u"t"}},
        {{u"kavo"}, u"", {u"kavo"}},
    };
    // The reference is not const because TakeDbdir edits c.in, which is then compared with c.rest.
    for (Case& c : cases) {
        EXPECT_EQ(TakeDbdir(c.in), c.folder);
        EXPECT_EQ(c.in, c.rest);
    }
}

}  // namespace
}  // namespace kavo
