/*
 * Tests the one-unit case mapping over the Basic Multilingual Plane, comparison that ignores case,
 * UTF-8 conversion with its replacement of bad input, decimal formatting and parsing, the Format
 * directives and the two display forms of names. Most tests are tables of cases run in a loop, and
 * each failure prints the input that caused it.
 */
#include <gtest/gtest.h>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"

namespace kavo {
namespace {

// Pins simple one-to-one mappings: a unit whose mapping would not round-trip, or that has only a
// multi-unit or special mapping, is expected to map to itself.
TEST(CaseMap, SimpleMappingsOfTheBmp) {
    struct Case {
        char16_t in, lower, upper;
    } cases[] = {
        {u'A', u'a', u'A'},
        {u'z', u'z', u'Z'},
        {u'1', u'1', u'1'},
        {u'\u00DC', u'\u00FC', u'\u00DC'},                       // Ü ü
        {u'\u00FF', u'\u00FF', u'\u0178'},                       // ÿ Ÿ
        {u'\u0130', u'\u0130', u'\u0130'},                       // İ: i would not give it back
        {u'\u0131', u'\u0131', u'I'},                            // dotless ı uppers to I
        {u'\u00DF', u'\u00DF', u'\u00DF'},                       // ß has no simple upper mapping
        {u'\u03A3', u'\u03C3', u'\u03A3'},                       // Σ σ
        {u'\u03C2', u'\u03C2', u'\u03A3'},                       // final ς
        {u'\u0416', u'\u0436', u'\u0416'},                       // Ж ж
        {u'\uFF21', u'\uFF41', u'\uFF21'},                       // fullwidth A
        {u'\u1E9E', u'\u1E9E', u'\u1E9E'},                       // capital sharp s: kept
        {u'\u212A', u'\u212A', u'\u212A'},                       // Kelvin sign: kept
        {u'\u01C5', u'\u01C5', u'\u01C4'},                       // title-case Dž: kept
        {char16_t{0xD83D}, char16_t{0xD83D}, char16_t{0xD83D}},  // surrogates map to themselves
        {u'\u65E5', u'\u65E5', u'\u65E5'},                       // CJK: no case
    };
    for (const Case& c : cases) {
        // The unit is printed in hex, so a failing case names its code point.
        EXPECT_EQ(LowerUnit(c.in), c.lower) << std::hex << static_cast<int>(c.in);
        EXPECT_EQ(UpperUnit(c.in), c.upper) << std::hex << static_cast<int>(c.in);
    }
}

// Names are stored lower-cased with the positions of their capitals: every lowered unit
// must come back as itself.
TEST(CaseMap, EveryLoweredUnitIsRestoredByTheUpperMapping) {
    int lowered = 0;
    // The loop counter is uint32_t because a char16_t counter could never reach 0x10000 and the
    // loop would not end.
    for (uint32_t c = 0; c < 0x10000; ++c) {
        const char16_t u = static_cast<char16_t>(c);
        if (LowerUnit(u) != u) {
            ++lowered;
            // Only units that LowerUnit changes are checked; a unit it leaves alone needs nothing
            // restored.
            EXPECT_EQ(UpperUnit(LowerUnit(u)), u) << std::hex << c;
        }
    }
    // Keeps the loop from passing when nothing is checked, as it would if LowerUnit mapped no unit
    // at all.
    EXPECT_GT(lowered, 1000);
}

TEST(CaseMap, ComparisonsIgnoreCase) {
    EXPECT_TRUE(EqualsIgnoreCase(u"Read Me.TXT", u"read me.txt"));
    EXPECT_TRUE(EqualsIgnoreCase(u"\u00DCBER", u"\u00FCber"));
    EXPECT_FALSE(EqualsIgnoreCase(u"abc", u"abcd"));
    EXPECT_LT(CompareIgnoreCase(u"ABC", u"abd"), 0);
    EXPECT_EQ(CompareIgnoreCase(u"ABC", u"abc"), 0);
    // A string that runs past the other's end sorts after it, so "abc" compares above "AB".
    EXPECT_GT(CompareIgnoreCase(u"abc", u"AB"), 0);
    EXPECT_EQ(Lower(u"Docs\\ÄÖ"), u"docs\\äö");
}

TEST(Text, Utf8RoundTripAndInvalidInput) {
    const std::u16string s = u"a\u00FC\u65E5\U0001F600";
    // The round trip includes a supplementary character, stored as a surrogate pair in UTF-16 and
    // as four bytes in UTF-8.
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(s)), s);
    EXPECT_EQ(Utf16ToUtf8(u"\u00FC"), "\xC3\xBC");
    EXPECT_EQ(Utf8ToUtf16("\xC3"), u"\uFFFD");            // truncated sequence
    // Each byte of the overlong form gets its own U+FFFD, which gives two replacement units here.
    EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");  // overlong form
    // A lone surrogate becomes U+FFFD, whose UTF-8 form is the three bytes checked here.
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t{0xD800})), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(Text, Numbers) {
    EXPECT_EQ(ToDecimal(0), u"0");
    EXPECT_EQ(ToDecimal(-1234567890123LL), u"-1234567890123");
    // INT64_MIN has no positive counterpart, so this checks that the digits come out without
    // overflow.
    EXPECT_EQ(ToDecimal(INT64_MIN), u"-9223372036854775808");
    EXPECT_EQ(ParseInt64(u"-42"), -42);
    EXPECT_EQ(ParseInt64(u"9223372036854775807"), INT64_MAX);
    // One past INT64_MAX is refused rather than wrapped, and ParseInt64 also refuses empty text
    // and trailing characters.
    EXPECT_EQ(ParseInt64(u"9223372036854775808"), std::nullopt);
    EXPECT_EQ(ParseInt64(u""), std::nullopt);
    EXPECT_EQ(ParseInt64(u"1x"), std::nullopt);
    // ParseLeadingInt64 skips leading spaces and stops at the first non-digit; text with no digits
    // gives 0.
    EXPECT_EQ(ParseLeadingInt64(u"  12abc"), 12);
    EXPECT_EQ(ParseLeadingInt64(u"abc"), 0);
    EXPECT_EQ(ParseLeadingInt64(u"-7"), -7);
}

TEST(Format, Directives) {
    struct Case {
        std::u16string got, want;
    } cases[] = {
        {Format(u"Deleting %s\n", std::u16string(u"C:\\x")), u"Deleting C:\\x\n"},
        {Format(u"%c: type: %lu, free: %llu", u'C', 3u, 18446744073709551615ull),
         u"C: type: 3, free: 18446744073709551615"},
        {Format(u"%d|%5d|%-4d|%03d|%I64d", -5, 42, 7, 9, int64_t{-1}), u"-5|   42|7   |009|-1"},
        {Format(u"%x %X %%", 255, 255u), u"ff FF %"},
        {Format(u"%s and %d", std::u16string(u"one")), u"one and %d"},  // missing argument
        {Format(u"%d", std::u16string(u"text")), u"%d"},                // wrong kind
    };
    for (const Case& c : cases) {
        // The comparison goes through UTF-8 so that a failure prints readable strings.
        EXPECT_EQ(Utf16ToUtf8(c.got), Utf16ToUtf8(c.want));
    }
}

// Names as shown: control characters as their pictures, bidirectional controls written out.
TEST(Text, VisibleNames) {
    // pictures swaps control characters for their Unicode pictures (newline to U+240A, NUL to
    // U+2400, DEL to U+2421); visible does the same and also writes bidirectional controls as
    // <U+XXXX>. The NUL case is built with an explicit length of 8, because the literal alone
    // would end at the embedded NUL.
    struct Case {
        std::u16string_view in;
        std::u16string_view pictures;
        std::u16string_view visible;
    } cases[] = {
        {u"plain \u6F22.txt", u"plain \u6F22.txt", u"plain \u6F22.txt"},
        {u"line\nfeed\r\t", u"line\u240Afeed\u240D\u2409", u"line\u240Afeed\u240D\u2409"},
        {u"rtl_\u202Etxt.exe", u"rtl_\u202Etxt.exe", u"rtl_<U+202E>txt.exe"},
        {u"\u200Fa\u2066b\u2069\u061C", u"\u200Fa\u2066b\u2069\u061C",
         u"<U+200F>a<U+2066>b<U+2069><U+061C>"},
        {std::u16string_view(u"nul\0del\x7F", 8), u"nul\u2400del\u2421", u"nul\u2400del\u2421"},
        {u"", u"", u""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ControlPictures(c.in), c.pictures) << Utf16ToUtf8(c.in);
        EXPECT_EQ(VisibleText(c.in), c.visible) << Utf16ToUtf8(c.in);
    }
}

}  // namespace
}  // namespace kavo
