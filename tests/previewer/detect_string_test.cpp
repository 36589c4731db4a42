// Detect strings: tokens, parse trees and three-valued answers over real files.
#include <gtest/gtest.h>

#include <fstream>

#include "base/text.h"
#include "previewer/detect_string.h"
#include "tests/support/test_support.h"

namespace kavo::preview {
namespace {

// Wraps each token in braces, so token boundaries show in one comparable string.
std::u16string Joined(const std::vector<std::u16string>& tokens) {
    std::u16string s;
    for (const auto& t : tokens) {
        s += u"{" + t + u"}";
    }
    return s;
}

// Whitespace, including tab and CR LF, separates tokens, and operators such as =, !=, | and & are
// split out. A parenthesised group stays one token even when unbalanced or when it holds a quoted
// ")". A leading ! is its own token, but a ! inside a word is not.
TEST(DetectString, Tokens) {
    const struct {
        const char16_t* in;
        const char16_t* out;
    } cases[] = {
        {u"EXT=\"TXT\" | EXT=\"INI\"", u"{EXT}{=}{\"TXT\"}{|}{EXT}{=}{\"INI\"}"},
        {u"[0]=\"M\"&[1]=\"Z\"", u"{[0]}{=}{\"M\"}{&}{[1]}{=}{\"Z\"}"},
        {u"!(EXT=\"TXT\")", u"{!}{(EXT=\"TXT\")}"},
        {u"SIZE!=5", u"{SIZE}{!=}{5}"},
        {u"FINDI(\"a (b)\")", u"{FINDI}{(\"a (b)\")}"},
        {u"a!b\tc\r\nd", u"{a!b}{c}{d}"},
        {u"((x)", u"{((x)}"},
        {u"\"open", u"{\"open}"},
        {u"", u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Joined(TokenizeDetectString(c.in)), c.out) << Utf16ToUtf8(c.in);
    }
}

// A one-character string compared with an offset becomes its code, so "M" becomes 77. FINDI
// upper-cases its text, while the keyword itself is accepted in lower case. A negative or
// overflowing offset dumps as [?]. MULTIMEDIA adds no condition: alone it gives none, and in an OR
// it is dropped. Unknown words or a lone ! give none.
TEST(DetectString, Trees) {
    const struct {
        const char16_t* in;
        const char16_t* dump;  // empty: no condition
    } cases[] = {
        {u"EXT=\"TXT\" | EXT=\"INI\"", u"OR(EXT = \"TXT\", EXT = \"INI\")"},
        {u"EXT=\"JPG\" & SIZE<100000", u"AND(EXT = \"JPG\", SIZE < 100000)"},
        {u"[0]=\"M\" & [1]=\"Z\"", u"AND([0] = 77, [1] = 90)"},
        {u"FINDI(\"hello\")", u"FINDI \"HELLO\""},
        {u"find(\"hello\")", u"FIND \"hello\""},
        {u"!(EXT=\"TXT\")", u"NOT(EXT = \"TXT\")"},
        {u"(EXT=\"A\" | EXT=\"B\") & SIZE>3", u"AND(OR(EXT = \"A\", EXT = \"B\"), SIZE > 3)"},
        {u"[-5]=0", u"[?] = 0"},
        {u"[99999999999999999999]=0", u"[?] = 0"},
        {u"MULTIMEDIA", u""},
        {u"FORCE | MULTIMEDIA", u""},
        {u"EXT=\"AVI\" | MULTIMEDIA", u"OR(EXT = \"AVI\")"},
        {u"BOGUS=1", u""},
        {u"", u""},
        {u"!", u""},
    };
    for (const auto& c : cases) {
        const auto m = ParseDetectString(c.in);
        // A null result is shown as "", the same as a case that expects no condition.
        EXPECT_EQ(m ? m->Dump() : u"", c.dump) << Utf16ToUtf8(c.in);
    }
}

// 100000 nested parentheses are rejected with nullptr rather than parsed; 10 levels still parse.
TEST(DetectString, DeepNestingIsBounded) {
    std::u16string deep(100000, u'(');
    deep += u"EXT=\"A\"";
    deep += std::u16string(100000, u')');
    EXPECT_EQ(ParseDetectString(deep), nullptr);
    std::u16string ok = u"EXT=\"A\"";
    for (int i = 0; i < 10; ++i) {
        ok = u"(" + ok + u")";
    }
    ASSERT_NE(ParseDetectString(ok), nullptr);
}

class DetectMatch : public ::testing::Test {
  protected:
    // The paths from TempFolder use backslashes, so std::ofstream gets a copy with "/" instead.
    // The caller receives the backslash form, which DetectFileInfo is given.
    std::u16string Write(const std::u16string& name, const std::string& bytes) {
        const std::u16string path = dir_.File(name);
        std::u16string native = path;
        for (auto& c : native) {
            if (c == u'\\')
                c = u'/';
        }
        std::ofstream(Utf16ToUtf8(native), std::ios::binary) << bytes;
        return path;
    }
    test::TempFolder dir_;
};

// Match answers 1 for true, 0 for false and -1 for unknown, shown here with the unknown operator
// ~. EXT compares without case, as b.Ini and small.JPG show, and takes no extension from a dotted
// folder name. FIND is case-sensitive but FINDI is not. Offsets and text are read from the first
// 8192 bytes only, so [8191] is found and "hello" at 8190 is not. A missing file has a size below
// 0. "| " with an unknown gives -1 when the other side is false. "&" with false gives 0 whatever
// the order. NOT of unknown stays -1.
TEST_F(DetectMatch, Table) {
    const std::u16string txt = Write(u"a.txt", "plain");
    const std::u16string ini = Write(u"b.Ini", "x");
    const std::u16string log = Write(u"c.log", "y");
    const std::u16string big_jpg = Write(u"big.jpg", std::string(200000, 'j'));
    const std::u16string small_jpg = Write(u"small.JPG", std::string(100, 'j'));
    const std::u16string mz = Write(u"prog.bin", "MZ\x90");
    const std::u16string hello = Write(u"h.dat", std::string(8000, '.') + "xx HeLLo");
    const std::u16string late = Write(u"late.dat", std::string(8190, '.') + "hello");
    const std::u16string zeros = Write(u"zeros.dat", std::string(10000, '\0'));
    const std::u16string missing = dir_.File(u"missing.txt");
    const std::u16string dotted = dir_.File(u"dir.v2\\noext");
    const struct {
        const char16_t* detect;
        std::u16string file;
        int want;
    } cases[] = {
        {u"EXT=\"TXT\" | EXT=\"INI\"", txt, 1},
        {u"EXT=\"TXT\" | EXT=\"INI\"", ini, 1},
        {u"EXT=\"TXT\" | EXT=\"INI\"", log, 0},
        {u"EXT=\"JPG\" & SIZE<100000", big_jpg, 0},
        {u"EXT=\"JPG\" & SIZE<100000", small_jpg, 1},
        {u"[0]=\"M\" & [1]=\"Z\"", mz, 1},
        {u"[0]=\"M\" & [1]=\"Z\"", txt, 0},
        {u"[0]=77", mz, 1},
        {u"FINDI(\"hello\")", hello, 1},
        {u"FIND(\"hello\")", hello, 0},
        {u"FIND(\"HeLLo\")", hello, 1},
        {u"FIND(\"hello\")", late, 0},  // runs past the first 8192 bytes
        {u"!(EXT=\"TXT\")", txt, 0},
        {u"!(EXT=\"TXT\")", log, 1},
        {u"[9000]=0", zeros, 0},
        {u"[8191]=0", zeros, 1},
        {u"[-5]=0", zeros, 0},
        {u"[-5]=0", txt, 0},
        {u"SIZE>0", missing, 0},
        {u"SIZE<0", missing, 1},
        {u"[0]=0", missing, 0},
        {u"EXT=\"V2\"", dotted, 0},
        {u"EXT>\"TXS\"", txt, 1},
        {u"EXT=\"TXT\" | EXT ~ \"X\"", log, -1},
        {u"EXT ~ \"X\" & EXT=\"TXT\"", log, 0},
        {u"!(EXT ~ \"X\")", log, -1},
    };
    for (const auto& c : cases) {
        const auto m = ParseDetectString(c.detect);
        ASSERT_NE(m, nullptr) << Utf16ToUtf8(c.detect);
        DetectFileInfo info(c.file);
        EXPECT_EQ(m->Match(info), c.want) << Utf16ToUtf8(c.detect) << " on " << Utf16ToUtf8(c.file);
    }
}

// Seeking to 3 GiB minus one and writing one byte gives a file of 3 << 30 = 3221225472 bytes.
// SIZE>2147483647 checks that this size is not cut to a signed 32-bit value.
TEST_F(DetectMatch, SizeOfASparseFileAbove4GiB) {
    const std::u16string path = Write(u"sparse.bin", "");
    std::u16string native = path;
    for (auto& c : native) {
        if (c == u'\\')
            c = u'/';
    }
    {
        std::ofstream f(Utf16ToUtf8(native), std::ios::binary);
        f.seekp((3LL << 30) - 1);
        f.put('x');
    }
    const struct {
        const char16_t* detect;
        int want;
    } cases[] = {
        {u"SIZE>0", 1}, {u"SIZE>2147483647", 1}, {u"SIZE=3221225472", 1}, {u"SIZE<100", 0}};
    for (const auto& c : cases) {
        DetectFileInfo info(path);
        // The result is dereferenced unchecked because each of these strings parses.
        EXPECT_EQ(ParseDetectString(c.detect)->Match(info), c.want) << Utf16ToUtf8(c.detect);
    }
}

// The opener passed in counts its calls and returns no reader. The extension comes from the path
// alone, upper-cased and without opening the file. Size and Head share one open. With no reader,
// Size is -1 and Head is null.
TEST(DetectInfo, OpensTheFileOnceAndOnlyWhenAsked) {
    int opens = 0;
    DetectFileInfo info(u"C:\\x\\photo.jpeg", [&](const std::u16string&) {
        ++opens;
        return std::unique_ptr<FileReader>();
    });
    EXPECT_EQ(info.Extension(), u"JPEG");
    EXPECT_EQ(opens, 0);
    EXPECT_EQ(info.Size(), -1);
    EXPECT_EQ(info.Head(), nullptr);
    EXPECT_EQ(opens, 1);
}

}  // namespace
}  // namespace kavo::preview
