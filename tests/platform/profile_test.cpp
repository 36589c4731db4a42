// The private-profile calls: the same cases run natively (our INI implementation) and under
// Wine (the Win32 API), so that the two are known to agree.
#include <gtest/gtest.h>

#include "platform/file.h"
#include "platform/profile.h"
#include "tests/support/test_support.h"

namespace kavo::platform {
namespace {

// Each test gets a fresh temporary folder and a kavo.ini path inside it, so the file starts out
// missing.
class ProfileTest : public ::testing::Test {
  protected:
    test::TempFolder dir;
    // dir is declared before ini, so it is built first and File can be called on it here.
    std::u16string ini = dir.File(u"kavo.ini");

    std::u16string Read(const std::u16string& section,
                        const std::u16string& key,
                        size_t units = 255) {
        // units is the buffer size in UTF-16 units, terminator included. It passes an empty
        // default, so a missing key reads as "".
        return ProfileReadString(ini, section, key, u"", units);
    }
};

// The default is returned for a missing file, a missing key in an existing section, and a missing
// section.
TEST_F(ProfileTest, MissingFileAndKeyGiveTheDefault) {
    EXPECT_EQ(ProfileReadString(ini, u"Options", u"x", u"dflt", 255), u"dflt");
    ASSERT_TRUE(ProfileWriteString(ini, u"Options", u"a", u"1"));
    EXPECT_EQ(ProfileReadString(ini, u"Options", u"x", u"dflt", 255), u"dflt");
    EXPECT_EQ(ProfileReadString(ini, u"Other", u"a", u"", 255), u"");
    // A default loses its trailing spaces, then one pair of quotes.
    const std::pair<std::u16string, std::u16string> defaults[] = {{u"  x  ", u"  x"},
                                                                  {u"\"q\"", u"q"},
                                                                  {u" \"q\" ", u" \"q\""},
                                                                  {u"\tx\t", u"\tx\t"},
                                                                  {u"   ", u" "}};
    // Only spaces are trimmed, and only at the end; leading spaces and tabs stay. The quotes in "
    // \"q\" " survive because after trimming they no longer enclose the whole text.
    for (const auto& [given, read] : defaults) {
        EXPECT_EQ(ProfileReadString(ini, u"Options", u"x", given, 255), read);
    }
}

// A second write whose names differ only in case replaces the same key in the same section. That
// is why only one section name is listed.
TEST_F(ProfileTest, SectionsAndKeysIgnoreCase) {
    ASSERT_TRUE(ProfileWriteString(ini, u"WebServer", u"userName", u"ann"));
    EXPECT_EQ(Read(u"WEBSERVER", u"USERNAME"), u"ann");
    ASSERT_TRUE(ProfileWriteString(ini, u"webserver", u"USERNAME", u"bob"));
    EXPECT_EQ(Read(u"WebServer", u"userName"), u"bob");
    EXPECT_EQ(ProfileSectionNames(ini, 4096).size(), 1u);
}

// Only an outer pair is removed. A lone opening quote and quotes inside the text are kept, and
// non-ASCII text round-trips unchanged.
TEST_F(ProfileTest, OnePairOfQuotesIsStrippedOnRead) {
    struct Case {
        std::u16string stored, read;
    } cases[] = {
        {u"plain", u"plain"},
        {u"\"quoted\"", u"quoted"},
        {u"\"\"twice\"\"", u"\"twice\""},
        {u"\"open", u"\"open"},
        {u"a \"b\" c", u"a \"b\" c"},
        {u"\u00FC\u65E5 unicode", u"\u00FC\u65E5 unicode"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(ProfileWriteString(ini, u"S", u"k", c.stored));
        EXPECT_EQ(Read(u"S", u"k"), c.read);
    }
}

TEST_F(ProfileTest, ReadsAreCutToTheBuffer) {
    const std::u16string longText(300, u'x');
    ASSERT_TRUE(ProfileWriteString(ini, u"S", u"k", longText));
    // 255 units leave room for 254 characters plus the terminator. 301 units fit all 300.
    EXPECT_EQ(Read(u"S", u"k", 255), std::u16string(254, u'x'));
    EXPECT_EQ(Read(u"S", u"k", 301), longText);
}

TEST_F(ProfileTest, DeleteKeyAndSection) {
    ASSERT_TRUE(ProfileWriteString(ini, u"KavoIgnoreFolders", u"Count", u"1"));
    ASSERT_TRUE(ProfileWriteString(ini, u"KavoIgnoreFolders", u"Item_0", u"C:\\x"));
    ASSERT_TRUE(ProfileWriteString(ini, u"Options", u"AutoBuild", u"1"));
    // Writing std::nullopt deletes the key, so the read falls back to "gone".
    ASSERT_TRUE(ProfileWriteString(ini, u"Options", u"AutoBuild", std::nullopt));
    EXPECT_EQ(ProfileReadString(ini, u"Options", u"AutoBuild", u"gone", 255), u"gone");
    ASSERT_TRUE(ProfileDeleteSection(ini, u"KavoIgnoreFolders"));
    EXPECT_EQ(Read(u"KavoIgnoreFolders", u"Item_0"), u"");
    // Options still appears although its only key was deleted: removing a key does not remove its
    // section.
    const auto names = ProfileSectionNames(ini, 4096);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], u"Options");
}

// Names come back in the order the sections were first written, not sorted.
TEST_F(ProfileTest, SectionNamesInFileOrder) {
    for (const char16_t* s : {u"Global", u"Options", u"A_", u"MRU"}) {
        ASSERT_TRUE(ProfileWriteString(ini, s, u"k", u"v"));
    }
    const std::vector<std::u16string> want = {u"Global", u"Options", u"A_", u"MRU"};
    EXPECT_EQ(ProfileSectionNames(ini, 4096), want);
    // A small buffer holds the names that fit whole, then the next one cut to what is left.
    using Names = std::vector<std::u16string>;
    const struct {
        size_t units;
        Names names;
    } cases[] = {
        {2, {}},
        {3, {u"G"}},
        {8, {u"Global"}},
        {9, {u"Global"}},
        {14, {u"Global", u"Optio"}},
        {16, {u"Global", u"Options"}},
        {18, {u"Global", u"Options", u"A"}},
        {20, {u"Global", u"Options", u"A_"}},
        {22, {u"Global", u"Options", u"A_", u"MR"}},
    };
    // The counts fit each name taking its length plus one, plus one more unit at the end. With 14
    // units, "Global" takes 7, leaving 7; two of these go to terminators, so the cut name keeps 5
    // letters, "Optio". With 9 units, nothing is left for a cut name.
    for (const auto& c : cases) {
        EXPECT_EQ(ProfileSectionNames(ini, c.units), c.names) << c.units;
    }
}

// The value is stored as hex, two digits per byte. A last byte sums the data:
// 0x00+0x7F+0x80+0xFF+0x12 = 0x210, whose low byte gives "10".
TEST_F(ProfileTest, BinaryValuesRoundTripWithTheirSize) {
    const uint8_t bytes[] = {0x00, 0x7F, 0x80, 0xFF, 0x12};
    ASSERT_TRUE(ProfileWriteStruct(ini, u"UIState", u"RibbonState", bytes, sizeof bytes));
    auto back = ProfileReadStruct(ini, u"UIState", u"RibbonState", sizeof bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    // The stored form is upper-case hexadecimal with a checksum byte.
    EXPECT_EQ(Read(u"UIState", u"RibbonState"), u"007F80FF1210");
    // Reading with a size other than the stored one fails. So does reading after the checksum
    // digits are changed from 10 to 11.
    EXPECT_FALSE(ProfileReadStruct(ini, u"UIState", u"RibbonState", 4));
    ASSERT_TRUE(ProfileWriteString(ini, u"UIState", u"RibbonState", u"007F80FF1211"));
    EXPECT_FALSE(ProfileReadStruct(ini, u"UIState", u"RibbonState", sizeof bytes));
}

// Writes go elsewhere until Commit. A writer destroyed without Commit leaves the old file intact
// and no "path.tmp" behind. ReadWholeFile gives an empty optional for a missing file.
TEST(FileTest, WriterReplacesInOneStepAndDiscardsOnFailure) {
    test::TempFolder dir;
    const std::u16string path = dir.File(u"kavo.frs");
    ASSERT_TRUE(WriteWholeFile(path, "old", 3));
    {
        FileWriter w;
        ASSERT_TRUE(w.Open(path));
        ASSERT_TRUE(w.Write("new!", 4));
        // Until Commit the old file stands.
        EXPECT_EQ(ReadWholeFile(path)->size(), 3u);
    }  // destroyed without Commit: discarded
    EXPECT_EQ(ReadWholeFile(path)->size(), 3u);
    EXPECT_FALSE(FileExists(path + u".tmp"));
    ASSERT_TRUE(WriteWholeFile(path, "new!", 4));
    EXPECT_EQ(*FileSize(path), 4u);
    EXPECT_TRUE(RemoveFile(path));
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(ReadWholeFile(path));
}

}  // namespace
}  // namespace kavo::platform
