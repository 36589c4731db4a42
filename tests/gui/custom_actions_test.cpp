/*
 * Checks how a custom action's command template becomes a command line for the selected item, and
 * how a command's program is found and judged to run in the command shell. It also checks how
 * actions and named searches are kept in the settings file. ExpandCustomAction puts in the path
 * for %1 and its folder for %~dp1, quoting them by the argument rules. It refuses when a file is
 * needed but none is selected, or when the command shell would read the path's characters. Reading
 * actions writes the defaults the first time and caps the list at 24; named searches are not
 * capped.
 */
#include "gui/commands/custom_actions.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

struct ExpandCase {
    const char16_t* command;
    std::optional<std::u16string> selected;
    const char16_t* expected;  // null: refused
    // Stays kNone for rows that expand.
    ActionRefusal refusal = ActionRefusal::kNone;
};

TEST(CustomActions, Expand) {
    constexpr auto kNoFile = ActionRefusal::kNoFileSelected;
    constexpr auto kUnsafe = ActionRefusal::kUnsafeForCommandShell;
    // The path holds "%" and "&", which the command shell would read; other programs get the path
    // unchanged.
    const std::u16string evil = u"C:\\x%CMDCMDLINE%&calc&\\f.txt";
    // A "[...]" section is kept without its brackets when a file is selected and dropped whole
    // when none is. An unclosed "[" runs to the end, while a "[" inside a section or a stray "]"
    // is plain text. %1 or %~dp1 outside a section with no file selected refuses, and the match
    // ignores case ("%~Dp1").
    const ExpandCase cases[] = {
        // The defaults (environment variables already expanded).
        {u"cmd /K cd /d \"%~dp1\"", u"C:\\Users\\me\\a.txt", u"cmd /K cd /d \"C:\\Users\\me\""},
        {u"cmd /K cd /d \"%~dp1\"", u"C:\\a.txt", u"cmd /K cd /d \"C:\\\""},
        {u"notepad.exe \"%1\"", u"C:\\My Files\\a b.txt", u"notepad.exe \"C:\\My Files\\a b.txt\""},
        {u"C:\\Windows\\explorer.exe /select,\"%1\"", u"D:\\x\\y.txt",
         u"C:\\Windows\\explorer.exe /select,\"D:\\x\\y.txt\""},
        {u"cmd /K cd /d \"%~dp1\"", std::nullopt, nullptr, kNoFile},
        {u"notepad.exe \"%1\"", std::nullopt, nullptr, kNoFile},
        // Optional sections.
        {u"notepad.exe [\"%1\"]", u"C:\\a.txt", u"notepad.exe \"C:\\a.txt\""},
        {u"notepad.exe [\"%1\"]", std::nullopt, u"notepad.exe "},
        {u"app.exe [-f \"%1\"", u"C:\\a.txt", u"app.exe -f \"C:\\a.txt\""},  // runs to the end
        {u"app.exe [-f \"%1\"", std::nullopt, u"app.exe "},
        {u"app.exe a]b [x[y] z", u"C:\\a", u"app.exe a]b x[y z"},  // stray "]", inner "["
        {u"app.exe a]b [x[y] z", std::nullopt, u"app.exe a]b  z"},
        {u"app.exe 100% [%1]", std::nullopt, u"app.exe 100% "},  // a lone "%" is text
        {u"app.exe [%1] %~Dp1", std::nullopt, nullptr, kNoFile},
        {u"app.exe", u"C:\\a&b.txt", u"app.exe"},
        // The path is a value: nothing in it is read again.
        {u"notepad.exe \"%1\"", u"C:\\d\\a [x] b.txt", u"notepad.exe \"C:\\d\\a [x] b.txt\""},
        {u"notepad.exe %1", u"C:\\d\\100%1.txt", u"notepad.exe C:\\d\\100%1.txt"},
        {u"notepad.exe [%1]", u"C:\\[%~dp1]\\x.txt", u"notepad.exe C:\\[%~dp1]\\x.txt"},
        // The folder.
        {u"app.exe %~dp1", u"C:\\f.txt", u"app.exe C:\\"},
        {u"app.exe \"%~dp1\"", u"C:\\f.txt", u"app.exe \"C:\\\\\""},
        {u"app.exe \"%~dp1\\x.txt\"", u"C:\\d\\f.txt", u"app.exe \"C:\\d\\x.txt\""},
        {u"app.exe \"%~dp1\"", u"\\f.txt", u"app.exe \"\\\\\""},
        {u"app.exe \"%~dp1\"", u"f.txt", u"app.exe \"\""},
        {u"app.exe %~dp1", u"f.txt", u"app.exe \"\""},
        {u"app.exe %~dp1", u"\\\\srv\\share\\f.txt", u"app.exe \\\\srv\\share"},
        // Quoting by the argument rules.
        {u"app.exe %1", u"C:\\My Files\\a.txt", u"app.exe \"C:\\My Files\\a.txt\""},
        {u"app.exe %1", u"C:\\My Files\\", u"app.exe \"C:\\My Files\\\\\""},
        {u"app.exe %~dp1\"x y\"", u"C:\\f.txt", u"app.exe C:\\\\\"x y\""},
        {u"app.exe C:\\out\\%1", u"a b", u"app.exe C:\\out\\\\\"a b\""},
        {u"app.exe /x:\\\"%1", u"C:\\f", u"app.exe /x:\\\"C:\\f"},  // \" does not open quotes
        {u"app.exe \"%1\"", u"C:\\a\"b", u"app.exe \"C:\\a\\\"b\""},
        // Backslashes of the path before a quote of the command are doubled.
        {u"app.exe \"\\%1\"", u"C:\\d\\", u"app.exe \"\\C:\\d\\\\\""},
        {u"app.exe %1\\\"x", u"C:\\d\\", u"app.exe C:\\d\\\\\\\"x"},
        // The command shell.
        {u"cmd /K cd /d \"%~dp1\"", evil, nullptr, kUnsafe},
        {u"\"C:\\tools\\run.bat\" \"%1\"", evil, nullptr, kUnsafe},
        {u"C:\\Program Files\\tools\\run.cmd %1", u"C:\\a^b.txt", nullptr, kUnsafe},
        {u"C:\\WINDOWS\\system32\\CMD.EXE /c type \"%1\"", u"C:\\a!b!.txt", nullptr, kUnsafe},
        {u"\"%1\" x", u"C:\\x&y\\run.bat", nullptr, kUnsafe},  // the item is the program
        {u"%1", u"C:\\tools\\run.exe", u"C:\\tools\\run.exe"},
        {u"notepad.exe \"%1\"", evil, u"notepad.exe \"C:\\x%CMDCMDLINE%&calc&\\f.txt\""},
        {u"notepad.exe %1", evil, u"notepad.exe C:\\x%CMDCMDLINE%&calc&\\f.txt"},
        {u"\"C:\\tools\\run.bat\" \"%1\"", u"C:\\My Files\\a.txt",
         u"\"C:\\tools\\run.bat\" \"C:\\My Files\\a.txt\""},
    };
    // For %~dp1 the folder loses its closing backslash, except that a drive root keeps "C:\". With
    // no folder it becomes "", and a path backslash before a quote is doubled.
    for (const ExpandCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.command) + " / " +
                     (c.selected ? Utf16ToUtf8(*c.selected) : std::string("(none)")));
        const ActionCommandLine got = ExpandCustomAction(c.command, c.selected);
        // A refused row expects an empty command line along with its refusal.
        const ActionCommandLine want{c.expected ? c.expected : u"", c.refusal};
        EXPECT_EQ(Utf16ToUtf8(got.command_line), Utf16ToUtf8(want.command_line));
        EXPECT_EQ(got.refusal, want.refusal);
    }
}

TEST(CustomActions, ProgramAndShell) {
    // The program is the first word after leading blanks, tabs included. A quoted one loses its
    // quotes, and an unclosed quote runs to the end.
    const std::pair<const char16_t*, const char16_t*> programs[] = {
        {u"  \"C:\\Program Files\\x.exe\" a", u"C:\\Program Files\\x.exe"},
        {u"notepad.exe \"%1\"", u"notepad.exe"},
        {u"\t\"unclosed b", u"unclosed b"},
        {u"\tcmd\t/c", u"cmd"},
        {u"", u""},
    };
    for (const auto& [command, program] : programs) {
        EXPECT_EQ(ProgramOfCommand(command), program);
    }
    // The shell is judged by the last path part, with "/" also a separator and any case: cmd with
    // or without .exe, or a .bat or .cmd file. Trailing dots and spaces are ignored.
    for (const char16_t* p : {u"cmd", u"CMD.EXE", u"C:\\Windows\\System32\\cmd.exe", u"x/run.BAT",
                              u"run.cmd", u"run.bat. ", u"cmd."}) {
        EXPECT_TRUE(RunsInCommandShell(p)) << Utf16ToUtf8(p);
    }
    for (const char16_t* p :
         {u"notepad.exe", u"cmdx.exe", u"bat", u"C:\\cmd.exe\\notepad.exe", u"run.bat.txt", u""}) {
        EXPECT_FALSE(RunsInCommandShell(p)) << Utf16ToUtf8(p);
    }
}

TEST(CustomActions, DefaultsWrittenOnce) {
    test::TempFolder dir;
    // The settings file does not exist yet, so the first read finds no count.
    const Settings s(dir.File(u"kavo.ini"));
    const std::vector<NamedEntry> defaults = {
        {u"Open path in command prompt", u"cmd /K cd /d \"%~dp1\""},
        {u"Notepad", u"notepad.exe \"%1\""},
        {u"Open path test", u"%WINDIR%\\explorer.exe /select,\"%1\""},
    };
    // The first read returns the three defaults and stores Count 3.
    EXPECT_EQ(ReadCustomActions(s), defaults);
    EXPECT_EQ(s.ReadInteger(settings::kCustomAction, u"Count"), 3);
    // Count -1 makes the next read give the defaults again.
    s.WriteInteger(settings::kCustomAction, u"Count", -1);
    EXPECT_EQ(ReadCustomActions(s), defaults);
    // Count 0 is an empty list; a negative count reads as one.
    for (const int64_t count : {0, -5}) {
        s.WriteInteger(settings::kCustomAction, u"Count", count);
        EXPECT_TRUE(ReadCustomActions(s).empty());
        // Reading leaves the stored count as written.
        EXPECT_EQ(s.ReadInteger(settings::kCustomAction, u"Count"), count);
    }
}

TEST(CustomActions, WrittenAndReadBack) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    // Over 600 characters, to check that a long value is read whole.
    const std::u16string long_command = u"\"C:\\tools\\x.exe\" " + std::u16string(600, u'a');
    std::vector<NamedEntry> many;
    for (int i = 1; i <= 30; ++i) {
        many.push_back({u"n" + ToDecimal(i), i == 1 ? long_command : u"c" + ToDecimal(i)});
    }
    // All 30 are stored, as the key Command30 shows; the cap of 24 applies only on reading.
    WriteNamedEntries(s, settings::kCustomAction, u"Command", many);
    EXPECT_EQ(s.ReadWholeText(settings::kCustomAction, u"Command30"), u"c30");
    const std::vector<NamedEntry> read = ReadCustomActions(s);
    ASSERT_EQ(read.size(), 24u);
    EXPECT_EQ(read[0].value, long_command);  // whole, and the quote rule kept it
    EXPECT_EQ(read[23], (NamedEntry{u"n24", u"c24"}));
    // A shorter list leaves the keys after it.
    WriteNamedEntries(s, settings::kCustomAction, u"Command", {{u"only", u"x.exe"}});
    EXPECT_EQ(ReadCustomActions(s), (std::vector<NamedEntry>{{u"only", u"x.exe"}}));
    // Name2 is left over from the longer list, but Count bounds what is read.
    EXPECT_TRUE(s.KeyExists(settings::kCustomAction, u"Name2"));
    // A huge count is capped.
    s.WriteText(settings::kCustomAction, u"Count", u"99999999999999999999");
    EXPECT_EQ(ReadCustomActions(s).size(), 24u);
}

TEST(CustomActions, NamedSearches) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    // Here too the first read yields the defaults, 11 of them.
    const std::vector<NamedEntry> defaults = ReadNamedSearches(s);
    ASSERT_EQ(defaults.size(), 11u);
    EXPECT_EQ(defaults[0], (NamedEntry{u"File", u"/f"}));
    std::vector<NamedEntry> many;
    for (int i = 1; i <= 30; ++i) {
        many.push_back({u"n" + ToDecimal(i), u"/f *." + ToDecimal(i)});
    }
    WriteNamedEntries(s, settings::kNamedSearch, u"Search", many);
    EXPECT_EQ(ReadNamedSearches(s), many);  // no menu limit here
}

}  // namespace
}  // namespace kavo::gui
