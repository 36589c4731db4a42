// kavo find under Wine, over a database written natively by the test.
#include <gtest/gtest.h>

#include <regex>

#include "base/text.h"
#include "tests/e2e/wine_harness.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {

class FindE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        const std::vector<test::Item> items = {
            {u"C:"},
            {u"C:\\Windows\\notepad.exe", 200000, 1000},
            {u"C:\\Windows\\System32\\notepad.exe", 180000, 2000},
            {u"C:\\Users\\Ann\\Report 2015.doc", 2000, 3000},
            {u"C:\\Users\\Ann\\report.txt", 1500, 3000},
            {u"D:"},
            {u"D:\\src\\Readme.md", 10, 4000},
            {u"D:\\src\\M\u00fcller.txt", 10, 4000},
        };
        db_ = test::MakeDatabase(db_dir_.Path(), items);
        ASSERT_EQ(db_->RecordCount(), 13);
        dbdir_ = WinePath(HostPath(db_dir_));
    }

    RunResult Find(const std::vector<std::string>& words) {
        std::vector<std::string> args = {"--dbdir", dbdir_, "find"};
        args.insert(args.end(), words.begin(), words.end());
        return wine_.Run("kavo.exe", args);
    }

    test::TempFolder db_dir_;
    std::unique_ptr<LoadedDatabase> db_;
    std::string dbdir_;
    WinePrefix wine_;
};

TEST_F(FindE2E, PrintsTheMatchingPathsInNameOrder) {
    struct Case {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"notepad"}, "C:\\Windows\\notepad.exe\nC:\\Windows\\System32\\notepad.exe\n"},
        {{"c:\\windows\\system32", "notepad"}, "C:\\Windows\\System32\\notepad.exe\n"},
        {{"report 2015"}, "C:\\Users\\Ann\\Report 2015.doc\n"},  // one argument: quoted
        {{"report", "2015"}, "C:\\Users\\Ann\\Report 2015.doc\n"},
        {{"2015 report"}, ""},  // quoted, the words keep their order
        {{"*.md"}, "D:\\src\\Readme.md\n"},
        {{"\\src\\"}, "D:\\src\\\nD:\\src\\M\xFCller.txt\nD:\\src\\Readme.md\n"},
        {{"d:", "/d"}, "D:\\\nD:\\src\\\n"},
        {{"nothing"}, ""},
        {{"ller"}, "D:\\src\\M\xFCller.txt\n"},  // a pipe gets the ANSI code page (1252)
        // -f: files only, as the usage says.
        {{"src"}, "D:\\src\\\n"},
        {{"-f", "src"}, ""},
        {{"-f", "readme"}, "D:\\src\\Readme.md\n"},
        {{"-f", "d:\\"}, "D:\\src\\M\xFCller.txt\nD:\\src\\Readme.md\n"},
        // Bounds before the first stamp hold to it instead of wrapping round.
        {{"/date:-19700101"}, ""},
        {{"/date:-15000101", "notepad"}, ""},
        {{"/date:19700101-", "readme"}, "D:\\src\\Readme.md\n"},
        // Groups deeper than sixteen brackets, and what is beyond the bound.
        {{std::string(17, '<') + "readme" + std::string(17, '>')}, "D:\\src\\Readme.md\n"},
        {{"!" + std::string(17, '<') + "readme" + std::string(17, '>'), "/f", "d:\\"},
         "D:\\src\\M\xFCller.txt\n"},
        {{"!" + std::string(300, '<') + "readme" + std::string(300, '>')}, ""},
    };
    for (const Case& c : cases) {
        const RunResult r = Find(c.words);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, c.out) << c.words[0];
    }
}

// Names the ANSI code page cannot show still give one line each: on a pipe with the code
// page's replacement, on the console as they are.
TEST(FindNamesE2E, EveryRecordIsOneLineWhateverItsName) {
    test::TempFolder dir;
    const std::vector<test::Item> items = {
        {u"C:\\d\\emoji\U0001F600.txt", 1, 100},
        {u"C:\\d\\zz.txt", 1, 100},
        {u"C:\\d\\\u6587\u4EF6.txt", 1, 100},
    };
    auto db = test::MakeDatabase(dir.Path(), items);
    const std::string dbdir = WinePath(HostPath(dir));
    WinePrefix wine;
    const RunResult piped = wine.Run("kavo.exe", {"--dbdir", dbdir, "find", "txt"});
    EXPECT_TRUE(
        std::regex_match(piped.out, std::regex("C:\\\\d\\\\emoji\\?+\\.txt\nC:\\\\d\\\\zz\\.txt\n"
                                               "C:\\\\d\\\\\\?+\\.txt\n")))
        << piped.out;
    const RunResult term = wine.RunInTerminal("kavo.exe", {"--dbdir", dbdir, "find", "txt"});
    const std::string text =
        std::regex_replace(std::regex_replace(term.out, std::regex("\x1b\\[[?0-9;]*[A-Za-z]"), ""),
                           std::regex("\r"), "");
    EXPECT_TRUE(std::regex_search(text, std::regex("\nC:\\\\d\\\\zz\\.txt\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("emoji[^\n]*\\.txt\n"))) << text;
    EXPECT_NE(text.find("C:\\d\\\xE6\x96\x87\xE4\xBB\xB6.txt\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Found 3 items"), std::string::npos) << text;
}

TEST_F(FindE2E, TheSummaryGoesToTheConsoleOnly) {
    const RunResult piped = Find({"notepad"});
    EXPECT_EQ(piped.out.find("Found"), std::string::npos);
    const RunResult term = wine_.RunInTerminal("kavo.exe", {"--dbdir", dbdir_, "find", "notepad"});
    EXPECT_NE(term.out.find("C:\\Windows\\notepad.exe"), std::string::npos) << term.out;
    // After the paths, an empty line and the count with the time taken (the terminal's
    // control sequences and carriage returns taken out).
    const std::string text =
        std::regex_replace(std::regex_replace(term.out, std::regex("\x1b\\[[?0-9;]*[A-Za-z]"), ""),
                           std::regex("\r"), "");
    EXPECT_TRUE(
        std::regex_search(text, std::regex("notepad\\.exe\n\nFound 2 items \\([0-9]+ ms\\)\n")))
        << text;
}

}  // namespace
}  // namespace kavo::e2e
