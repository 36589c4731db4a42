/*
 * Checks GuiCommandLine, which builds from a program path and the user's arguments a command line
 * that runs kavo.exe from that path's folder, quoted, with "gui" and then the arguments. For
 * "C:\Kavo\Kavo_Gui.exe" with no arguments the result is "\"C:\Kavo\kavo.exe\" gui", and a line
 * longer than the limit gives no result instead of a shortened one.
 */
#include "launcher/gui_command_line.h"

#include <gtest/gtest.h>

namespace kavo::launcher {
namespace {

// Arguments follow after one space and are passed on unchanged, a pipe sign included; empty
// arguments add no trailing space. In the quoted-folder case the backslash before the closing
// quote is doubled, giving \\" at the end.
TEST(GuiCommandLine, Table) {
    struct Case {
        const char16_t* arguments;
        const char16_t* expected;
    } cases[] = {
        {u"", u"\"C:\\Kavo\\kavo.exe\" gui"},
        {u"foo bar", u"\"C:\\Kavo\\kavo.exe\" gui foo bar"},
        // A quoted folder that ends in a backslash keeps it through CommandLineToArgvW.
        {u"\"C:\\Program Files\\\"", u"\"C:\\Kavo\\kavo.exe\" gui \"C:\\Program Files\\\\\""},
        {u"a|b", u"\"C:\\Kavo\\kavo.exe\" gui a|b"},
    };
    for (const Case& c : cases) {
        const std::optional<std::u16string> line =
            GuiCommandLine(u"C:\\Kavo\\Kavo_Gui.exe", c.arguments);
        // ASSERT stops this case before an empty optional would be dereferenced.
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.expected);
    }
}

// The longest accepted line is kCommandLineUnits - 1 units long. One more unit reaches
// kCommandLineUnits, and the whole line is refused rather than cut.
TEST(GuiCommandLine, TooLongIsRefusedNotCut) {
    const std::u16string folder = u"C:\\Kavo\\Kavo_Gui.exe";
    const std::u16string base = u"\"C:\\Kavo\\kavo.exe\" gui ";
    // base is the prefix that the Table test shows for this path, so base plus fits is exactly
    // kCommandLineUnits - 1 units long.
    const std::u16string fits(kCommandLineUnits - 1 - base.size(), u'x');
    EXPECT_TRUE(GuiCommandLine(folder, fits).has_value());
    EXPECT_FALSE(GuiCommandLine(folder, fits + u"x").has_value());
}

}  // namespace
}  // namespace kavo::launcher
