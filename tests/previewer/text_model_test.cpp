// Text decoding, the line model and the arithmetic of drawing and scrolling text.
#include <gtest/gtest.h>

#include "base/text.h"
#include "previewer/text_model.h"
#include "previewer/texts.h"
#include "tests/previewer/test_files.h"
#include "tests/support/test_support.h"

namespace kavo::preview {
namespace {

// The fallback decoder prefixes its result with "ansi:", so each table row shows whether
// DecodeText used its own decoding or gave up and used the fallback. The expected strings map each
// byte to the code unit of the same value, for example 0xE9 to U+00E9.
std::u16string Latin1(std::string_view b) {
    return u"ansi:" + AsciiToUtf16(b);
}

// The rows show the rules. A UTF-8 BOM is dropped. Invalid, overlong or surrogate UTF-8 sends the
// whole input to the fallback. FF FE selects little-endian UTF-16 and FE FF big-endian UTF-16, and
// an odd last byte is dropped. With `cut` true, a character left incomplete at the end is dropped,
// while the same bytes with `cut` false go to the fallback.
TEST(TextDecode, Table) {
    const struct {
        std::string bytes;
        bool cut;
        std::u16string text;
    } cases[] = {
        {"\xEF\xBB\xBFh\xC3\xA9", false, u"h\u00e9"},
        {"h\xC3\xA9", false, u"h\u00e9"},
        {"h\xE9", false, u"ansi:h\u00e9"},                    // invalid UTF-8
        {"\xC0\x80", false, u"ansi:\u00c0\u0080"},            // overlong
        {"\xED\xA0\x80", false, u"ansi:\u00ed\u00a0\u0080"},  // surrogate
        {std::string("\xFF\xFEh\0\xE9\0", 6), false, u"h\u00e9"},
        {std::string("\xFE\xFF\0h\0\xE9", 6), false, u"h\u00e9"},
        {std::string("\xFF\xFEh\0i", 5), false, u"h"},  // odd length
        {std::string("\xFE\xFF", 2), false, u""},
        {"ab\xE2\x82", true, u"ab"},  // cut inside a character
        {"ab\xE2\x82", false, u"ansi:ab\u00e2\u0082"},
        {"\xEF\xBB\xBF"
         "ab\xF0\x9F",
         true, u"ab"},
        {"", false, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DecodeText(c.bytes, c.cut, Latin1), c.text) << c.bytes;
    }
}

TEST(TextDecode, FastPathsAgreeWithThePlainConverter) {
    // Mixed ASCII runs of every length and multi-byte characters, from a fixed seed.
    const char* pieces[] = {"a",        "abcdefgh",     "abcdefghijklmnopq",
                            "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                            "\n",       "\t1234567"};
    // A fixed seed makes every run build the same 200 texts, so a failure can be repeated.
    uint32_t seed = 12345;
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (int k = 0; k < 40; ++k) {
            // A linear congruential step. Unsigned arithmetic wraps modulo 2^32, so the overflow
            // is defined.
            seed = seed * 1103515245u + 12345u;
            // Taking bits 16 and up avoids the low bits, which cycle quickly in a power-of-two
            // generator. `% 8` then picks one of the eight pieces.
            text += pieces[(seed >> 16) % 8];
        }
        ASSERT_TRUE(IsValidUtf8(text));
        EXPECT_EQ(DecodeText(text, false, Latin1), Utf8ToUtf16(text)) << text;
    }
    // Each bad byte sits right after an ASCII run of 8 or 15 bytes, at index 8 or 15. A block-wise
    // ASCII scan must still catch a non-ASCII byte inside or after a block.
    EXPECT_FALSE(
        IsValidUtf8("abcdefgh\xFF"
                    "abcdefgh"));
    EXPECT_FALSE(IsValidUtf8("abcdefghabcdefg\x80"));
}

// Only "\n" ends a line, and a "\r" right before it is dropped. A lone "\r" stays inside the line.
// A trailing newline yields an empty last line, and empty text is one empty line.
TEST(TextModel, Lines) {
    const struct {
        std::u16string text;
        std::vector<std::u16string> lines;
    } cases[] = {
        {u"a\r\nb\nc", {u"a", u"b", u"c"}}, {u"a\n", {u"a", u""}},          {u"", {u""}},
        {u"a\rb\r", {u"a\rb\r"}},           {u"\r\n\r\n", {u"", u"", u""}},
    };
    for (const auto& c : cases) {
        const TextModel m(c.text);
        ASSERT_EQ(m.LineCount(), c.lines.size()) << Utf16ToUtf8(c.text);
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(m.Line(i), c.lines[i]);
        }
    }
    // The tab after "a" becomes eight spaces, so it is not padded to column 8.
    EXPECT_EQ(ExpandTabs(u"a\tb"), u"a        b");
}

TEST(TextModel, LongFileShowsItsFirstPartAndANote) {
    test::TempFolder dir;
    std::string big(kTextShownBytes + 100, 'x');
    big[10] = '\n';
    big[kTextShownBytes - 3] = '\xC3';
    big[kTextShownBytes - 2] = '\xA9';
    big[kTextShownBytes - 1] = '\xC3';  // a character cut at the end of the shown part
    big[kTextShownBytes] = '\xA9';
    test_files::Write(dir.File(u"big.txt"), big);
    const TextModel m = LoadTextFile(dir.File(u"big.txt"), u"cannot", u"NOTE");
    ASSERT_EQ(m.LineCount(), 4u);
    EXPECT_EQ(m.Line(1).size(), kTextShownBytes - 13);  // the cut character dropped
    EXPECT_EQ(m.Line(1).back(), u'\u00e9');
    EXPECT_EQ(m.Line(2), u"");
    EXPECT_EQ(m.Line(3), u"NOTE");
    // A file that cannot be opened gives one line holding the "cannot" text, with no note.
    const TextModel missing = LoadTextFile(dir.File(u"none.txt"), u"cannot", u"NOTE");
    ASSERT_EQ(missing.LineCount(), 1u);
    EXPECT_EQ(missing.Line(0), u"cannot");
}

TEST(TextLayout, Arithmetic) {
    // The cases show that the step is never below 1, even for zero or negative heights.
    EXPECT_EQ(LineStep(15), 16);
    EXPECT_EQ(LineStep(0), 1);
    EXPECT_EQ(LineStep(-40), 1);
    // For 100 lines, 160 pixels and a step of 16, the maximum position is 99 and the page is 160 /
    // 16 = 10.
    EXPECT_EQ(TextScrollRange(100, 160, 16), (ScrollRange{99, 10}));
    EXPECT_EQ(TextScrollRange(0, 160, 16), (ScrollRange{0, 10}));
    EXPECT_EQ(TextScrollRange(5, -3, 0), (ScrollRange{4, 0}));
    // Lines at y = 0, 16, ... 160 fit 160 pixels; the one at 176 is past it and still drawn.
    EXPECT_EQ(LinesToDraw(0, 100, 160, 16), 12u);
    EXPECT_EQ(LinesToDraw(95, 100, 160, 16), 5u);
    EXPECT_EQ(LinesToDraw(100, 100, 160, 16), 0u);
    // With zero height the line at 0 and the next one are still drawn.
    EXPECT_EQ(LinesToDraw(0, 100, 0, 16), 2u);
}

// With a maximum of 99 and a page of 10, the last position is 99 - 10 + 1 = 90. Paging down from
// 88 stops there, and paging up from 5 stops at 0. kTrack takes the track value and kOther keeps
// the position.
TEST(TextLayout, Scrolling) {
    const ScrollRange r{99, 10};
    const struct {
        ScrollRequest req;
        int pos;
        int track;
        int want;
    } cases[] = {
        {ScrollRequest::kLineDown, 0, 0, 1},  {ScrollRequest::kLineUp, 0, 0, 0},
        {ScrollRequest::kPageDown, 5, 0, 15}, {ScrollRequest::kPageUp, 5, 0, 0},
        {ScrollRequest::kTrack, 5, 42, 42},   {ScrollRequest::kTop, 50, 0, 0},
        {ScrollRequest::kBottom, 0, 0, 90},   {ScrollRequest::kPageDown, 88, 0, 90},
        {ScrollRequest::kOther, 7, 0, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScrollPosition(c.req, c.pos, c.track, r), c.want) << c.pos;
    }
    // The sign is inverted, so a delta of -120 scrolls 3 lines forward.
    EXPECT_EQ(WheelLines(-120, 3), 3);
    EXPECT_EQ(WheelLines(120, 3), -3);
    EXPECT_EQ(WheelLines(0, 3), 0);
}

TEST(Texts, EveryKeyHasItsEnglishText) {
    for (const TextEntry& e : kTexts) {
        EXPECT_EQ(Text(e.key), e.english);
    }
    // An unknown key comes back unchanged as its own text.
    EXPECT_EQ(Text(u"VIEW.FileNotExist"), u"File not exist: ");
    EXPECT_EQ(Text(u"NO.SUCH"), u"NO.SUCH");
}

}  // namespace
}  // namespace kavo::preview
