#include "base/contains_units.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace kavo {
namespace {

struct Case {
    std::u16string name;
    std::u16string text;
    bool found;
};

TEST(ContainsUnits, Cases) {
    const Case cases[] = {
        {u"", u"", true},
        {u"abc", u"", true},
        {u"", u"a", false},
        {u"report.txt", u"re", true},
        {u"report.txt", u"xt", true},         // at the last start
        {u"report.txt", u"txt.", false},      // would run past the end
        {u"abcdefghijklmnopq", u"pq", true},  // last start of a moved-back block
        {u"abcdefghijklmnopq", u"ab", true},  // first start
        {u"abcdefghijklmnopq", u"hi", true},  // the last start of the first block
        {u"abcdefghijklmnopq", u"ij", true},  // the first start of the second block
        {u"abcdefghijklmnopq", u"qa", false},
        {u"aaaaaaaaaaaaaaaaaab", u"aab", true},  // many first-unit hits, one whole match
        {u"aaaaaaaaaaaaaaaaaaa", u"aab", false},
        {u"r\u00e9sum\u00e9 final.docx", u"\u00e9 f", true},
        {u"librarylibrarylibrary", u"library", true},
        {u"librarylibrarylibrar", u"libraryl", true},
        {u"librarylibrarylibrar", u"rarx", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContainsUnits(c.name, c.text), c.found)
            << std::string(c.name.begin(), c.name.end()) << " / "
            << std::string(c.text.begin(), c.text.end());
    }
}

// Every start of every text of one to four units in names of up to 40 units, each name in an
// allocation of its own length so that a read past its end is caught by the sanitizer.
TEST(ContainsUnits, AgreesWithThePlainFormAtEveryStart) {
    const std::u16string letters = u"abcab";
    for (size_t length = 0; length <= 40; ++length) {
        for (size_t seed = 0; seed < 5; ++seed) {
            auto name = std::make_unique<char16_t[]>(length == 0 ? 1 : length);
            for (size_t i = 0; i < length; ++i) {
                name[i] = letters[(i * 7 + seed * 3 + i / 5) % letters.size()];
            }
            const std::u16string_view view(name.get(), length);
            for (size_t tlen = 1; tlen <= 4; ++tlen) {
                for (size_t start = 0; start + tlen <= length; ++start) {
                    const std::u16string_view in = view.substr(start, tlen);
                    EXPECT_TRUE(ContainsUnits(view, in)) << length << " " << start;
                    std::u16string off(in);
                    off.back() = u'z';
                    EXPECT_EQ(ContainsUnits(view, off), ContainsUnitsPlain(view, off))
                        << length << " " << start;
                }
            }
        }
    }
}

}  // namespace
}  // namespace kavo
