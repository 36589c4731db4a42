// The quoting checked against the system's own reader of command lines.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "indexer/command_line.h"
#include "platform/wide_win.h"

namespace kavo {
namespace {

// The same arguments as the portable split check, plus one holding a tab. The built line must read
// back identically through the system's CommandLineToArgvW and through SplitCommandLine.
TEST(CommandLineWin, CommandLineToArgvWReadsBackEveryArgument) {
    const std::vector<std::u16string> args = {
        u"build", u"--dbfolder", u"C:\\Users\\ann b\\.kavo\\", u"--delegate", u"D",   u"", u"\"",
        u"\\",    u"\\\\\"\\",   u"x\" --remoteDrives \"y",    u"end\\",      u"a\tb"};
    const std::optional<std::u16string> line =
        BuildCommandLine(u"C:\\Program Files\\kavo.exe", args);
    ASSERT_TRUE(line);
    int argc = 0;
    // The system allocates argv; the strings are copied out before LocalFree releases them.
    LPWSTR* argv = ::CommandLineToArgvW(win::W(*line), &argc);
    ASSERT_NE(argv, nullptr);
    std::vector<std::u16string> got;
    for (int i = 0; i < argc; ++i) {
        got.emplace_back(win::U(argv[i]));
    }
    ::LocalFree(argv);
    std::vector<std::u16string> want = {u"C:\\Program Files\\kavo.exe"};
    want.insert(want.end(), args.begin(), args.end());
    EXPECT_EQ(got, want);
    EXPECT_EQ(SplitCommandLine(*line), want);
}

}  // namespace
}  // namespace kavo
