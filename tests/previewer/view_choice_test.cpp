// The choice of view for a path, over real files, and the binary test.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/text.h"
#include "platform/file.h"
#include "previewer/view_choice.h"
#include "tests/previewer/test_files.h"
#include "tests/support/test_support.h"

namespace kavo::preview {
namespace {

// The real file system, with a lister host that shows the files named "plugin.*".
class RealFacts : public ViewFacts {
  public:
    // Every query goes to the real file system, except ListerShows, which holds for any path
    // containing "plugin.".
    bool Exists(const std::u16string& p) override { return platform::FileExists(p); }
    bool ListerShows(const std::u16string& p) override {
        return p.find(u"plugin.") != std::u16string::npos;
    }
    bool IsFolder(const std::u16string& p) override { return platform::IsDirectory(p); }
    bool LooksBinary(const std::u16string& p) override {
        // The count lets each table row check whether the choice ran the binary scan at all.
        ++binary_tests;
        auto r = OpenFileReader(p);
        return preview::LooksBinary(r.get());
    }
    int binary_tests = 0;
};

TEST(ViewChoice, Table) {
    test::TempFolder dir;
    const std::string text = "plain text\r\nline two\n";
    // Two zero bytes in a row make a file binary, while the single zero in "one-zero" does not.
    const std::string zeros = std::string("ab\0\0cd", 6);
    const struct {
        const char16_t* name;  // created with `bytes` unless empty; "*" names the folder itself
        std::string bytes;
        ViewKind kind;
        const char16_t* key;
        bool binary_test;
    } cases[] = {
        {u"readme", text, ViewKind::kText, u"", true},
        {u"readme0", zeros, ViewKind::kNull, u"VIEW.BinaryFile", true},
        {u"ctl", "a\x03z", ViewKind::kNull, u"VIEW.BinaryFile", true},
        {u"one-zero", std::string("a\0b", 3), ViewKind::kText, u"", true},
        {u"a.b-c", text, ViewKind::kText, u"", true},
        {u"a.b-c0", zeros, ViewKind::kNull, u"VIEW.BinaryFile", true},
        {u"a.log", zeros, ViewKind::kText, u"", false},
        {u"a.JPG", "x", ViewKind::kThumb, u"", false},
        {u"clip.mkv", "x", ViewKind::kThumb, u"", false},
        {u"tool.dll", text, ViewKind::kNull, u"VIEW.BinaryFile", false},
        {u"pack.7z", text, ViewKind::kNull, u"VIEW.ArchiveFile", false},
        {u"song.flac", text, ViewKind::kNull, u"VIEW.AudioFile", false},
        {u"plan.vsd", text, ViewKind::kVisio, u"", false},
        {u"plan.VSDX", text, ViewKind::kVisio, u"", false},
        {u"plan.vs", text, ViewKind::kText, u"", false},
        {u"plugin.txt", text, ViewKind::kLister, u"", false},
        {u"missing.txt", "", ViewKind::kNull, u"VIEW.FileNotExist", false},
        {u"*", "", ViewKind::kFolder, u"", false},
    };
    // The rows show the order of the rules. A "plugin." name goes to the lister. Known extensions
    // decide without scanning: .log is text even with zeros, and case is ignored for extensions.
    // Only names without a plain extension, such as "a.b-c", are scanned.
    for (const auto& c : cases) {
        std::u16string path = dir.File(c.name);
        if (std::u16string(c.name) == u"*") {
            // The folder case drops the last character of dir.Path(), its trailing separator.
            path = dir.Path().substr(0, dir.Path().size() - 1);
        } else if (!c.bytes.empty()) {
            test_files::Write(path, c.bytes);
        }
        // Fresh facts for each row, so binary_tests counts only this choice.
        RealFacts facts;
        const ViewChoice got = ChooseView(path, facts);
        EXPECT_EQ(got.kind, c.kind) << Utf16ToUtf8(c.name);
        EXPECT_EQ(got.text_key, c.key) << Utf16ToUtf8(c.name);
        EXPECT_EQ(facts.binary_tests > 0, c.binary_test) << Utf16ToUtf8(c.name);
    }
    RealFacts facts;
    // An empty path gives kNull with no text key.
    EXPECT_EQ(ChooseView(u"", facts), (ViewChoice{ViewKind::kNull, u""}));
}

// The extension is lower-cased and taken from the last dot only. It is empty when the name has no
// dot, when a dot appears only in a folder name, or when the extension holds '-' or non-ASCII. A
// trailing dot gives ".".
TEST(ViewChoice, PlainExtension) {
    const struct {
        const char16_t* path;
        const char16_t* ext;
    } cases[] = {
        {u"C:\\a\\b.TXT", u".txt"},   {u"C:\\a.d\\b", u""},      {u"C:\\a\\b.b-c", u""},
        {u"C:\\a\\b.tar.gz", u".gz"}, {u"C:\\a\\b.\u00e9", u""}, {u"C:\\a\\b.", u"."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlainExtension(c.path), c.ext) << Utf16ToUtf8(c.path);
    }
}

// Tab, CR, LF, form feed, escape and bytes 0x7F and above count as text, while other control bytes
// below 32 count as binary. Single zeros are allowed, but a pair in a row is binary.
TEST(BinaryTest, Bytes) {
    const struct {
        std::string bytes;
        bool binary;
    } cases[] = {
        {"hello\tworld\r\n\f\x1b[0m", false},  // tab, CR, LF, form feed 12, escape 27
        {std::string("a\0b\0", 4), false},
        {std::string("a\0\0", 3), true},
        {"\x01", true},
        {"\x0b", true},
        {"\x1a", true},
        {"\x1f", true},
        {"\x7f\x80\xff", false},
    };
    for (const auto& c : cases) {
        BinaryScanner s;
        EXPECT_EQ(s.Feed(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()),
                  c.binary)
            << c.bytes.size();
    }
    // The scanner keeps state between Feed calls, so a zero ending one block and a zero starting
    // the next still form a pair.
    BinaryScanner split;  // a zero pair across two blocks
    const uint8_t zero = 0;
    EXPECT_FALSE(split.Feed(&zero, 1));
    EXPECT_TRUE(split.Feed(&zero, 1));
}

TEST(BinaryTest, Files) {
    test::TempFolder dir;
    // A control byte after the first 4 MiB and a bit is not seen; one before it is.
    std::string late(kBinaryTestScan + 8192, 'a');
    late += '\x01';
    std::string early(kBinaryTestScan - 10, 'a');
    early += '\x01';
    test_files::Write(dir.File(u"late"), late);
    test_files::Write(dir.File(u"early"), early);
    EXPECT_FALSE(LooksBinary(OpenFileReader(dir.File(u"late")).get()));
    EXPECT_TRUE(LooksBinary(OpenFileReader(dir.File(u"early")).get()));
    // A missing file, or no reader at all, counts as binary.
    EXPECT_TRUE(LooksBinary(OpenFileReader(dir.File(u"missing")).get()));
    EXPECT_TRUE(LooksBinary(nullptr));
}

}  // namespace
}  // namespace kavo::preview
