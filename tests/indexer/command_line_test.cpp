// Command lines are written so that the started program reads back exactly its arguments.
#include <gtest/gtest.h>

#include "indexer/command_line.h"

namespace kavo {
namespace {

struct QuoteCase {
    std::u16string arg;
    std::u16string quoted;
};

TEST(CommandLine, ArgumentsAreQuotedByTheRulesTheStartedProgramReads) {
    const QuoteCase cases[] = {
        {u"build", u"build"},
        {u"", u"\"\""},
        {u"a b", u"\"a b\""},
        {u"C:\\db\\", u"C:\\db\\"},                    // no blank: left as it is
        {u"C:\\my db\\", u"\"C:\\my db\\\\\""},        // the closing quote is not escaped
        {u"C:\\my db\\\\", u"\"C:\\my db\\\\\\\\\""},  // every trailing backslash doubled
        {u"a\"b", u"\"a\\\"b\""},                      // a quote is escaped
        {u"a\\\"b", u"\"a\\\\\\\"b\""},                // backslashes before a quote doubled, +1
        {u"x\" --remoteDrives \"y", u"\"x\\\" --remoteDrives \\\"y\""},
        {u"tab\there", u"\"tab\there\""},
        {u"a\\b c", u"\"a\\b c\""},  // backslashes not before a quote stay single
    };
    for (const QuoteCase& c : cases) {
        EXPECT_EQ(QuoteArgument(c.arg), c.quoted);
    }
}

TEST(CommandLine, EveryArgumentComesBackUnchanged) {
    const std::vector<std::u16string> args = {
        u"build", u"--dbfolder", u"C:\\Users\\ann b\\.kavo\\", u"--delegate", u"D", u"", u"\"",
        u"\\",    u"\\\\\"\\",   u"x\" --remoteDrives \"y",    u"end\\"};
    const std::optional<std::u16string> line =
        BuildCommandLine(u"C:\\Program Files\\kavo.exe", args);
    ASSERT_TRUE(line);
    std::vector<std::u16string> want = {u"C:\\Program Files\\kavo.exe"};
    want.insert(want.end(), args.begin(), args.end());
    EXPECT_EQ(SplitCommandLine(*line), want);
}

TEST(CommandLine, ALineThatDoesNotFitOrAQuotedProgramIsRefusedNeverCut) {
    EXPECT_FALSE(BuildCommandLine(u"C:\\a\"b.exe", {u"build"}));
    EXPECT_FALSE(BuildCommandLine(u"", {u"build"}));
    const std::u16string folder(300, u'x');
    EXPECT_FALSE(BuildCommandLine(u"C:\\kavo.exe", {u"build", folder}, 259));
    EXPECT_TRUE(BuildCommandLine(u"C:\\kavo.exe", {u"build", folder}, 400));
    EXPECT_FALSE(BuildCommandLine(u"C:\\kavo.exe", {std::u16string(u"a\0b", 3)}));
}

}  // namespace
}  // namespace kavo
