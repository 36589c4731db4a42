/*
 * Checks the text shown in the result list's cells, the status bar and the window title, each as a
 * table of inputs and the exact UTF-16 text expected.
 */
#include "gui/list/cell_text.h"

#include <gtest/gtest.h>

namespace kavo::gui {
namespace {

// PlainSizeText rounds up to whole kilobytes with thousands separators, so 500000000 bytes =
// 488281.25 KB shows "488,282 KB". HumanSizeText keeps bytes below 1024 and otherwise shows three
// digits, cut rather than rounded: 500000000 / 1048576 = 476.8 shows "476 MB", and 1023999 / 1024
// = 999.99 shows "999 KB".
TEST(CellText, SizeTexts) {
    struct Case {
        int64_t bytes;
        const char16_t* plain;
        const char16_t* human;
    } cases[] = {
        {0, u"0 KB", u"0 bytes"},
        {1, u"1 KB", u"1 bytes"},
        {1023, u"1 KB", u"1023 bytes"},
        {1024, u"1 KB", u"1.00 KB"},
        {1536, u"2 KB", u"1.50 KB"},
        {52428800, u"51,200 KB", u"50.0 MB"},
        {500000000, u"488,282 KB", u"476 MB"},
        {1023999, u"1,000 KB", u"999 KB"},
        {5368709120LL, u"5,242,880 KB", u"5.00 GB"},
        {2199023255552LL, u"2,147,483,648 KB", u"2.00 TB"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlainSizeText(c.bytes), c.plain) << c.bytes;
        EXPECT_EQ(HumanSizeText(c.bytes), c.human) << c.bytes;
    }
}

TEST(CellText, SizeCells) {
    // Files show their size; folders only their total and only with folder sizes on; a size
    // the database does not know shows nothing. Codes of 2 GiB and more count kilobytes.
    EXPECT_EQ(SizeCellText(false, 1536, -1, false, true), u"1.50 KB");
    EXPECT_EQ(SizeCellText(false, kUnknownSize, -1, false, true), u"");
    // With the last argument false the plain kilobyte form is used instead of the human one.
    EXPECT_EQ(SizeCellText(false, -4194304, -1, false, false), u"4,194,304 KB");
    EXPECT_EQ(SizeCellText(true, 0, 5000, false, true), u"");
    // A folder total of 5000 bytes shows 5000 / 1024 = 4.88 KB.
    EXPECT_EQ(SizeCellText(true, 0, 5000, true, true), u"4.88 KB");
    EXPECT_EQ(SizeCellText(true, 0, -1, true, true), u"");
}

TEST(CellText, ExtensionsAttributesCounts) {
    // The extension is the text after the last dot, its case kept; a name without a dot, a folder,
    // or a name ending in a dot gives none.
    EXPECT_EQ(ExtensionCellText(u"report.final.PDF", false), u"PDF");
    EXPECT_EQ(ExtensionCellText(u"Makefile", false), u"");
    EXPECT_EQ(ExtensionCellText(u"folder.d", true), u"");
    EXPECT_EQ(ExtensionCellText(u"trailing.", false), u"");
    EXPECT_EQ(AttributesText(0x20 | 0x2 | 0x1), u"AHR");
    EXPECT_EQ(AttributesText(0x10 | 0x4), u"DS");
    EXPECT_EQ(CountCellText(1234567, 65535), u"1,234,567");
    // A count equal to the second argument shows as an empty cell.
    EXPECT_EQ(CountCellText(65535, 65535), u"");
    // Hashes are eight upper-case hex digits padded with zeros; a zero hash shows as empty.
    EXPECT_EQ(HashCellText(0xABC), u"00000ABC");
    EXPECT_EQ(HashCellText(0), u"");
}

TEST(CellText, StatusAndTitle) {
    EXPECT_EQ(ReadyStatusText(1234567), u"Ready (Total 1,234,567 items)");
    EXPECT_EQ(FoundStatusText(7923109, 12), u"Found 7,923,109 items (12) ms");
    EXPECT_EQ(SelectionStatusText(1, u"1 KB"), u"1 item selected, 1 KB");
    EXPECT_EQ(SelectionStatusText(3, u"5 KB"), u"3 items selected, 5 KB");
    // An empty search text gives the bare program name; the third argument is added in parentheses
    // only when the second is true.
    EXPECT_EQ(WindowTitle(u"", false, u"C:\\db\\"), u"Kavo");
    EXPECT_EQ(WindowTitle(u"report", false, u"C:\\db\\"), u"report - Kavo");
    EXPECT_EQ(WindowTitle(u"report", true, u"C:\\db\\"), u"report - Kavo (C:\\db\\)");
    // A U+202E character is written out as "<U+202E>" rather than put into the title as is.
    EXPECT_EQ(WindowTitle(u"a\u202Eb", false, u"C:\\db\\"), u"a<U+202E>b - Kavo");
}

}  // namespace
}  // namespace kavo::gui
